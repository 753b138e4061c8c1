/*
 * Removes every space and colon from a thumbprint and keeps all other characters in order, so
 * "AB:CD EF" becomes "ABCDEF".
 */
#include "infrastructure/artifacts/authenticode.hpp"

namespace talvoren::infrastructure {

std::string normalize_thumbprint(std::string_view thumbprint) {
  std::string normalized;
  normalized.reserve(thumbprint.size());
  for (const char c : thumbprint) {
    if (c != ' ' && c != ':') {
      normalized.push_back(c);
    }
  }
  return normalized;
}

}  // namespace talvoren::infrastructure
