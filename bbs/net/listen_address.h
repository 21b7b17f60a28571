// "HOST:PORT" as the command line gives it; free of Asio, so that the
// program's headers do not bring the system's terminal macros along.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Splits "HOST:PORT" (an IPv6 host in brackets); nullopt when malformed.
std::optional<std::pair<std::string, uint16_t>> parseListenAddress(std::string_view text);
