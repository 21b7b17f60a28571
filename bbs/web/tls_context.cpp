#include "bbs/web/tls_context.h"

#include <stdexcept>

std::unique_ptr<ssl::context> serverTlsContext(const std::string& certFile, const std::string& keyFile,
                                               std::string_view certFlag, std::string_view keyFlag) {
  if (certFile.empty() && keyFile.empty()) return nullptr;
  if (certFile.empty() || keyFile.empty()) {
    throw std::runtime_error("HTTPS needs both " + std::string(certFlag) + " and " + std::string(keyFlag));
  }
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
  error_code error;
  context->use_certificate_chain_file(certFile, error);
  if (error) {
    throw std::runtime_error("cannot use the certificate " + certFile + ": " + error.message());
  }
  context->use_private_key_file(keyFile, ssl::context::pem, error);
  if (error) {
    throw std::runtime_error("cannot use the key " + keyFile + ": " + error.message());
  }
  return context;
}
