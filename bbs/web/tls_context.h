// The TLS a listener that serves browsers offers: TLS 1.3, and TLS 1.2
// with forward-secret AEAD ciphers only (no CBC: LUCKY13 and its kin), no
// renegotiation, no compression. Shared by every HTTPS listener (the web
// terminal's, the sysop's console).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bbs/web/beast.h"

// The context for the certificate chain and key (PEM files); throws
// std::runtime_error naming the file that cannot be used.
std::unique_ptr<ssl::context> makeTlsContext(const std::string& certFile, const std::string& keyFile);

// As the sysop's two options give them: null when neither file is given
// (plain HTTP); throws std::runtime_error naming the flag missing when only
// one is ("HTTPS needs both --web-cert and --web-key"), or the file.
std::unique_ptr<ssl::context> serverTlsContext(const std::string& certFile, const std::string& keyFile,
                                               std::string_view certFlag, std::string_view keyFlag);

// The Strict-Transport-Security header's value that an HTTPS answer carries:
// browsers that have seen it call this host over HTTPS only, for a year.
constexpr const char* kStrictTransportSecurity = "max-age=31536000";
