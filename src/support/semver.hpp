#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::support {

// A SemVer 2.0.0 version.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // SemVer 2.0.0 precedence, then the build metadata as a last tie-break, so that only
  // identical versions compare equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  bool operator==(const SemVer&) const = default;
};

// Exactly the SemVer 2.0.0 grammar: no leading "v", no white space, all three numbers.
std::optional<SemVer> parse_semver(std::string_view text);

// The version in SemVer form; gives back the parsed text exactly.
std::string to_string(const SemVer& version);

}  // namespace talvoren::support
