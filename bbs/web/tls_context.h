// HTTPS for the listeners that speak HTTP (the web terminal, the console):
// the sysop's certificate chain and key, TLS 1.2 and later.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bbs/web/beast.h"

// Null when neither file is given (plain HTTP). Throws std::runtime_error
// naming the file, or the flag missing when only one is given
// ("HTTPS needs both --web-cert and --web-key").
std::unique_ptr<ssl::context> serverTlsContext(const std::string& certFile, const std::string& keyFile,
                                               std::string_view certFlag, std::string_view keyFlag);
