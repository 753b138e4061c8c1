/*
 * Computes a SHA-256 digest with OpenSSL and formats it as prefixed lower-case hex.
 */
#include "common/integrity_text.hpp"

#include <openssl/evp.h>

namespace talvoren::testing {

std::string integrity_of(std::string_view content) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text = "sha256:";
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned char byte : digest) {
    // High nibble first, so byte 0xa5 becomes "a5".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace talvoren::testing
