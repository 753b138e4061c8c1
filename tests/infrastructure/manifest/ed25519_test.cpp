/*
 * Checks is_valid_ed25519_point and verify_ed25519 against fixed keys and signatures: which
 * 32-byte encodings decode to a curve point, that published vectors verify, that any changed bit
 * breaks verification, and that a signature whose scalar is raised by the group order is refused.
 * The built-in manifest key must itself be a valid point.
 */
#include "infrastructure/manifest/ed25519.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "build_settings.hpp"
#include "common/signing_key.hpp"
#include "support/hex.hpp"

namespace talvoren::infrastructure::manifest {
namespace {

// value() assumes the hex is valid. Decoded bytes fill the array from the start, and any bytes
// left over keep their zero value.
std::array<std::uint8_t, 32> key_of(std::string_view hex) {
  const auto bytes = support::decode_hex(hex).value();
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Same as key_of, but for the 64-byte signature form.
std::array<std::uint8_t, 64> signature_of(std::string_view hex) {
  const auto bytes = support::decode_hex(hex).value();
  std::array<std::uint8_t, 64> signature{};
  std::copy(bytes.begin(), bytes.end(), signature.begin());
  return signature;
}

TEST(Ed25519PointTest, AcceptsOnlyDecompressiblePoints) {
  const std::pair<std::string, bool> cases[] = {
      // RFC 8032 test keys
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", true},
      // y = 3 has a square root for x; y = 2 and y = 7 have none
      {"0300000000000000000000000000000000000000000000000000000000000000", true},
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
      {"0700000000000000000000000000000000000000000000000000000000000000", false},
      // y = 1 is x = 0, which has no negative form
      {"0100000000000000000000000000000000000000000000000000000000000000", true},
      {"0100000000000000000000000000000000000000000000000000000000000080", false},
      // y = p is not below p
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
  };
  // The hex is streamed on failure so the failing case can be identified.
  for (const auto& [hex, valid] : cases) {
    EXPECT_EQ(is_valid_ed25519_point(key_of(hex)), valid) << hex;
  }
}

TEST(Ed25519PointTest, TheBuiltInKeyIsAPoint) {
  // The key compiled into the build must decode to exactly 32 bytes and be a point; otherwise no
  // manifest could ever verify.
  const auto key = support::decode_hex(build::MANIFEST_PUBLIC_KEY);
  ASSERT_TRUE(key.has_value()) << key.error();
  ASSERT_EQ(key->size(), 32u);
  EXPECT_TRUE(is_valid_ed25519_point(std::span<const std::uint8_t, 32>(key->data(), 32)));
}

TEST(Ed25519VerifyTest, VerifiesTheRfc8032Vectors) {
  const auto key = key_of("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  auto signature = signature_of(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  std::vector<std::uint8_t> message = {0x72};
  EXPECT_TRUE(verify_ed25519(key, message, signature));

  // Flipping a bit of the message, then restoring it and flipping a bit of the signature, must
  // each make verification fail. This shows both inputs are covered.
  message[0] ^= 1;
  EXPECT_FALSE(verify_ed25519(key, message, signature));
  message[0] ^= 1;
  signature[0] ^= 1;
  EXPECT_FALSE(verify_ed25519(key, message, signature));

  const auto empty_key = key_of("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto empty_signature = signature_of(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
      "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // An empty message span is valid input; this vector signs zero bytes.
  EXPECT_TRUE(verify_ed25519(empty_key, {}, empty_signature));
}

TEST(Ed25519VerifyTest, RefusesAScalarNotBelowTheGroupOrder) {
  const testing::TestSigningKey key;
  const std::string text = R"({"release":"x"})";
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const auto signature = key.signer.sign(message);
  const auto public_key = key_of(key.public_key_hex);
  ASSERT_TRUE(verify_ed25519(public_key, message, signature));
  // The altered signature is refused even though its scalar is the same value modulo the group
  // order, so verification requires the scalar to be below that order.
  EXPECT_FALSE(verify_ed25519(public_key, message, testing::with_scalar_plus_group_order(signature)));
}

}  // namespace
}  // namespace talvoren::infrastructure::manifest
