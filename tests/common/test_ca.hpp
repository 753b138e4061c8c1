#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fixtures/throwaway_ca.hpp"

namespace talvoren::testing {

// A throwaway certificate authority made for one test, with one server certificate it
// signed for the names given (subjectAltName form), by default 127.0.0.1 and localhost.
// Nothing is written to disk.
class TestCa {
 public:
  explicit TestCa(const char* server_names = "IP:127.0.0.1,DNS:localhost");
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, for a client to trust.
  const std::string& ca_pem() const { return ca_.certificate_pem(); }

  X509* server_certificate() const { return server_.certificate.get(); }
  EVP_PKEY* server_key() const { return server_.key.get(); }

 private:
  tools::ThrowawayCa ca_;
  tools::ServerCredentials server_;
};

}  // namespace talvoren::testing
