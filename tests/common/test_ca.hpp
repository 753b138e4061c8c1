#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace talvoren::testing {

// A throwaway certificate authority made for one test, with one server certificate it
// signed for the names given (subjectAltName form), by default 127.0.0.1 and localhost.
// Nothing is written to disk.
class TestCa {
 public:
  explicit TestCa(const char* server_names = "IP:127.0.0.1,DNS:localhost");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, for a client to trust.
  const std::string& ca_pem() const { return ca_pem_; }

  X509* server_certificate() const { return server_cert_; }
  EVP_PKEY* server_key() const { return server_key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
  X509* server_cert_ = nullptr;
  std::string ca_pem_;
};

}  // namespace talvoren::testing
