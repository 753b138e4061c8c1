// The Windows path rules on any text. The input is the RAR top folder, a line feed, then the path.
// check_relative_path, the ZIP enclosed name and the RAR component rules never accept a path that,
// joined to its base, lies outside the base; joining any path never climbs out either.

#include <filesystem>
#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/placing/archives.hpp"
#include "infrastructure/checking/path_rules.hpp"
#include "support/windows_path.hpp"

namespace {

using talvoren::fuzz::check;
using talvoren::fuzz::stays_within;

const std::filesystem::path BASE = "/fuzz/base";

// Plain names only, each a step down (none at all for the base itself).
bool only_names(const std::filesystem::path& path) {
  if (path.is_absolute()) {
    return false;
  }
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return fold(x) == fold(y);
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = talvoren::fuzz::split_lines(talvoren::fuzz::as_text(data, size), 2);
  const std::string_view prefix = lines.size() == 2 ? lines[0] : std::string_view();
  const std::string_view path = lines.back();
  const std::string shown(path);

  if (const auto relative = talvoren::infrastructure::check_relative_path(path)) {
    check(only_names(*relative), "an accepted relative path is plain names", shown);
    check(stays_within(BASE, BASE / *relative), "an accepted relative path stays within its base", shown);
    check(!talvoren::support::is_windows_path_absolute(path), "an accepted relative path is not absolute", shown);
  } else {
    check(!relative.error().empty(), "a refused relative path has a reason");
  }

  // Names reach the ZIP rule from the archive reader, which ends them at their first NUL.
  if (path.find('\0') == std::string_view::npos) {
    if (const auto enclosed = talvoren::support::zip_enclosed_name(path)) {
      check(*enclosed == path, "an enclosed name comes back unchanged", shown);
    }
    const auto joined = talvoren::support::join_windows_relative(BASE, path);
    check(stays_within(BASE, joined), "a joined path stays within its base", shown + " -> " + joined.string());
  }

  if (const auto entry = talvoren::infrastructure::rar_entry_path(path, prefix)) {
    check(only_names(*entry), "an accepted RAR entry path is plain names", shown);
    check(stays_within(BASE, BASE / *entry), "an accepted RAR entry stays within the target", shown);
    const auto components = talvoren::support::windows_path_components(path);
    check(!components.empty() && equal_ascii_case_insensitive(components.front().text, prefix),
          "an accepted RAR entry lies in the top folder", shown);
    check(entry->native().find(':') == std::string::npos, "an accepted RAR entry names no stream", shown);
  } else {
    check(!entry.error().empty(), "a refused RAR entry has a reason");
  }
  return 0;
}
