#pragma once

// The rules for the paths and names that a manifest gives: where a file may go, what a
// downloaded file may be called.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::infrastructure {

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
