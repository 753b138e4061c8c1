/*
 * Enforces the path and name rules for manifest data. check_relative_path accepts only relative
 * Windows paths whose every component is an ordinary name, and rebuilds them from those
 * components. append_relative joins such a result onto a base folder. sanitize_file_name reduces
 * free text to ASCII letters, digits and hyphens for use as a file name.
 */
#include "infrastructure/checking/path_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/windows_path.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view bad_relative_path = "Niedozwolona ścieżka względna: {}";
}  // namespace text

}  // namespace

support::Result<std::filesystem::path> check_relative_path(std::string_view path) {
  const auto components = support::windows_path_components(path);
  // A single component of any kind other than Name fails the whole path.
  const bool ordinary = std::ranges::all_of(components, [](const support::WindowsComponent& c) {
    return c.kind == support::WindowsComponentKind::Name;
  });
  // A NUL ends the name the file system sees: "..\0" would pass as a name and act as "..".
  const bool has_nul = path.find('\0') != std::string_view::npos;
  if (support::is_windows_path_absolute(path) || !ordinary || has_nul) {
    return support::failure(fmt::format(text::bad_relative_path, path));
  }
  return support::join_windows_relative(std::filesystem::path(), path);
}

std::filesystem::path append_relative(const std::filesystem::path& base,
                                      const std::filesystem::path& relative) {
  // Skipping the join keeps `base` unchanged, since joining an empty path would add a trailing
  // separator.
  return relative.empty() ? base : base / relative;
}

std::string sanitize_file_name(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-';
    // UTF-8 continuation bytes belong to the character already replaced.
    if (kept) {
      result.push_back(static_cast<char>(byte));
    } else if ((byte & 0xC0) != 0x80) {
      result.push_back('_');
    }
  }
  return result;
}

}  // namespace talvoren::infrastructure
