/*
 * Builds the OpenSSL server context for HTTPS from a certificate chain and a key. serverTlsContext
 * decides from the two paths whether TLS is wanted at all, and makeTlsContext sets the protocol
 * limits before it loads the files. Each failure is thrown as a runtime_error, so a caller never
 * receives a half-configured context.
 */
#include "bbs/web/tls_context.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace {

// TLS 1.2's suites: ECDHE key exchange, AES-GCM or ChaCha20-Poly1305.
// TLS 1.3's suites are all AEAD, and OpenSSL's defaults stand.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

std::unique_ptr<ssl::context> makeTlsContext(const std::string& certFile, const std::string& keyFile) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
    throw std::runtime_error("OpenSSL refuses the TLS versions and ciphers of HTTPS");
  }
  // With server preference on, the order of kTls12Ciphers decides which suite a TLS 1.2 client
  // gets.
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                  SSL_OP_CIPHER_SERVER_PREFERENCE);
  error_code error;
  context->use_certificate_chain_file(certFile, error);
  if (error) throw std::runtime_error("cannot use the certificate " + certFile + ": " + error.message());
  // The certificate goes in first: OpenSSL then checks the key against it, and a key of another
  // certificate fails here.
  context->use_private_key_file(keyFile, ssl::context::pem, error);
  if (error) throw std::runtime_error("cannot use the key " + keyFile + ": " + error.message());
  return context;
}

std::unique_ptr<ssl::context> serverTlsContext(const std::string& certFile, const std::string& keyFile,
                                               std::string_view certFlag, std::string_view keyFlag) {
  if (certFile.empty() && keyFile.empty()) return nullptr;
  if (certFile.empty() || keyFile.empty()) {
    throw std::runtime_error("HTTPS needs both " + std::string(certFlag) + " and " + std::string(keyFlag));
  }
  return makeTlsContext(certFile, keyFile);
}
