/*
 * Runs two Ed25519 checks on OpenSSL. is_valid_ed25519_point decodes a compressed point with
 * BIGNUM arithmetic mod p, and verify_ed25519 passes key, message and signature to EVP's one-shot
 * verify. Each OpenSSL object sits in a support::Handle paired with its free function, so early
 * returns need no cleanup code.
 */
#include "infrastructure/manifest/ed25519.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>

#include "support/handle.hpp"

namespace talvoren::infrastructure::manifest {
namespace {

using Bn = support::Handle<BIGNUM*, BN_free>;
using BnContext = support::Handle<BN_CTX*, BN_CTX_free>;
using PublicKey = support::Handle<EVP_PKEY*, EVP_PKEY_free>;
using DigestContext = support::Handle<EVP_MD_CTX*, EVP_MD_CTX_free>;

Bn new_bn() { return Bn(BN_new()); }

}  // namespace

bool is_valid_ed25519_point(std::span<const std::uint8_t, ED25519_KEY_BYTES> encoded) {
  std::array<std::uint8_t, ED25519_KEY_BYTES> y_bytes{};
  std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
  // The top bit of byte 31 is the sign of x, not part of y; clearing it leaves y as a 255-bit
  // little-endian number.
  const bool x_negative = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;

  const BnContext ctx(BN_CTX_new());
  Bn p = new_bn(), y = new_bn(), d = new_bn(), y2 = new_bn(), u = new_bn(), v = new_bn(), w = new_bn(),
     exponent = new_bn(), legendre = new_bn(), scratch = new_bn();
  // A failed allocation answers false, as does any failed BIGNUM step below, so a resource failure
  // reads as an invalid point.
  if (!ctx || !p || !y || !d || !y2 || !u || !v || !w || !exponent || !legendre || !scratch) return false;

  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  bool ok = BN_set_bit(p.get(), 255) == 1 && BN_sub_word(p.get(), 19) == 1 &&
            BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y.get()) != nullptr;
  // y must be canonical: an encoding of y equal to p or above is refused rather than reduced.
  if (!ok || BN_cmp(y.get(), p.get()) >= 0) return false;

  ok = BN_set_word(scratch.get(), 121666) == 1 &&
       BN_mod_inverse(d.get(), scratch.get(), p.get(), ctx.get()) != nullptr &&
       BN_set_word(scratch.get(), 121665) == 1 &&
       BN_mod_mul(d.get(), d.get(), scratch.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()) == 1 &&
       // x^2 = (y^2 - 1) / (d y^2 + 1)
       BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get()) == 1 &&
       BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()) == 1 &&
       BN_mod_inverse(scratch.get(), v.get(), p.get(), ctx.get()) != nullptr &&
       BN_mod_mul(w.get(), u.get(), scratch.get(), p.get(), ctx.get()) == 1;
  if (!ok) return false;

  if (BN_is_zero(w.get())) {
    return !x_negative;  // x = 0 has no negative form
  }
  // Euler's criterion: w is a square mod p exactly when w^((p-1)/2) = 1.
  ok = BN_sub(exponent.get(), p.get(), BN_value_one()) == 1 && BN_rshift1(exponent.get(), exponent.get()) == 1 &&
       BN_mod_exp(legendre.get(), w.get(), exponent.get(), p.get(), ctx.get()) == 1;
  // For a w that is not a square, the result here is p - 1, so only a result of one is accepted;
  // the root itself is never computed.
  return ok && BN_is_one(legendre.get());
}

bool verify_ed25519(std::span<const std::uint8_t, ED25519_KEY_BYTES> public_key,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, ED25519_SIGNATURE_BYTES> signature) {
  const PublicKey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  const DigestContext context(EVP_MD_CTX_new());
  // The digest and engine are null, as EVP requires for Ed25519, which hashes internally.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // OpenSSL's Ed25519 refuses S >= L itself and compares the encoding of [S]B - [k]A with R.
  static constexpr std::uint8_t no_bytes = 0;
  // An empty span may carry a null data pointer, so the static byte gives OpenSSL a non-null
  // pointer alongside the zero length.
  const std::uint8_t* data = message.empty() ? &no_bytes : message.data();
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

}  // namespace talvoren::infrastructure::manifest
