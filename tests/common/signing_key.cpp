/*
 * Makes a fresh Ed25519 key pair for each test and alters the scalar half of a signature.
 */
#include "common/signing_key.hpp"

namespace talvoren::testing {

// The two text fields are read from signer, so signer must stay declared before them in the
// struct.
TestSigningKey::TestSigningKey()
    : signer(tools::EnvelopeSigner::generate()),
      private_key_pem(signer.private_key_pem()),
      public_key_hex(signer.public_key_hex()) {}

std::array<std::uint8_t, 64> with_scalar_plus_group_order(std::array<std::uint8_t, 64> signature) {
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian
  static constexpr std::array<std::uint8_t, 32> order = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // Little-endian addition into bytes 32 to 63: a byte sum of 0x1f0 keeps 0xf0 and carries 1, and
  // the final carry is dropped.
  unsigned carry = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

}  // namespace talvoren::testing
