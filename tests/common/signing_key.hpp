#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "envelope_signer.hpp"

namespace talvoren::testing {

// A fresh Ed25519 key pair for one test, with the signer the operators' tool uses.
struct TestSigningKey {
  TestSigningKey();

  tools::EnvelopeSigner signer;
  std::string private_key_pem;
  std::string public_key_hex;
};

// Adds the group order L to the scalar half S: [S + L]B = [S]B, so only the check that S is
// below L tells this signature from the genuine one.
std::array<std::uint8_t, 64> with_scalar_plus_group_order(std::array<std::uint8_t, 64> signature);

}  // namespace talvoren::testing
