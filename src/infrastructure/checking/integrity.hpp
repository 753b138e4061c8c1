#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

using Sha256Digest = std::array<std::uint8_t, 32>;

// "sha256:" followed by 64 hexadecimal digits, into the digest they spell.
support::Result<Sha256Digest> parse_integrity(std::string_view integrity);

// The SHA-256 of a file's whole content; fails with the system error text.
support::Result<Sha256Digest> file_sha256(const std::filesystem::path& path);

// Size from the open file's metadata first (a wrong length is never read), then SHA-256.
support::Status verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                            std::string_view integrity);

// verify_file as a background job; a job that fails gives the job's failure text.
// verify_file through a file opened with File::open_unchangeable and handed back still open, so
// that what is run while the handle lives is what was checked (on Windows; see that call).
support::Result<platform::File> verify_file_held(const std::filesystem::path& path, std::uint64_t expected_size,
                                                 std::string_view integrity);
support::Result<platform::File> verify_file_held_blocking(const std::filesystem::path& path,
                                                          std::uint64_t expected_size, std::string_view integrity);

support::Status verify_file_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                     std::string_view integrity);

// A plain relative Windows path of ordinary names, as its components joined into a path (so
// "a\\b" is two names, never one name holding a backslash); the empty text gives an empty path.
support::Result<std::filesystem::path> check_relative_path(std::string_view path);

// `base` followed by a path check_relative_path handed back; an empty one adds nothing (not even
// a trailing separator).
std::filesystem::path append_relative(const std::filesystem::path& base,
                                      const std::filesystem::path& relative);

// Every character other than an ASCII letter, digit or "-" becomes one "_".
std::string sanitize_file_name(std::string_view text);

}  // namespace talvoren::infrastructure
