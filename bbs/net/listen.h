// Where a kind of connection listens: "HOST:PORT" parsed, and an acceptor
// bound to it. Shared by every listener (telnet, web, SSH, rlogin).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bbs/net/asio.h"
#include "bbs/net/listen_address.h"


// Opens, binds and listens; a host name (localhost) takes its first
// address. Throws std::runtime_error naming the address on failure.
void listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port);

// "127.0.0.1:2323", "[::1]:2323".
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);
// The address alone, an IPv4-mapped IPv6 address as its IPv4 form.
std::string addressText(const asio::ip::address& address);
