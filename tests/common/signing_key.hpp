#pragma once

#include <string>

#include "envelope_signer.hpp"

namespace talvoren::testing {

// A fresh Ed25519 key pair for one test, with the signer the operators' tool uses.
struct TestSigningKey {
  TestSigningKey();

  std::string private_key_pem;
  tools::EnvelopeSigner signer;
  std::string public_key_hex;
};

}  // namespace talvoren::testing
