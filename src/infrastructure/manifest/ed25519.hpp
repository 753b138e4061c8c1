#pragma once

#include <cstdint>
#include <span>

namespace talvoren::infrastructure::manifest {

inline constexpr std::size_t ED25519_KEY_BYTES = 32;
inline constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

// Whether 32 bytes are a valid compressed Edwards point (RFC 8032 decoding: y below p, a
// square root for x exists, and x = 0 only with a clear sign bit). OpenSSL checks this only
// inside verification, where a bad key would look like a bad signature.
bool is_valid_ed25519_point(std::span<const std::uint8_t, ED25519_KEY_BYTES> encoded);

// Pure Ed25519 (RFC 8032, no context, no prehash), cofactorless: S must be below the group
// order, and [S]B - [k]A must encode to R.
bool verify_ed25519(std::span<const std::uint8_t, ED25519_KEY_BYTES> public_key,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, ED25519_SIGNATURE_BYTES> signature);

}  // namespace talvoren::infrastructure::manifest
