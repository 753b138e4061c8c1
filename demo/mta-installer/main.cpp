// The demo's MTA:SA 1.6 installer. It does for the launcher what the real installer does: it
// learns the GTA:SA folder from the "GTA:SA Path" value the launcher wrote (and gives up without
// it), installs "Multi Theft Auto.exe" into "MTA San Andreas 1.6" under the 32-bit program-files
// folder and records that folder as "Last Run Location" under the 1.6 key of HKLM, in the
// registry's 32-bit view as a 32-bit installer does. The same program on both systems: the
// Windows build is what a Windows launcher under Wine downloads and starts elevated.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace {

namespace platform = talvoren::platform;
namespace support = talvoren::support;

constexpr const char* COMMON_KEY = "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common";
constexpr const char* USER_KEY = "SOFTWARE\\Multi Theft Auto: San Andreas";
constexpr const char* VERSION_KEY = "SOFTWARE\\Multi Theft Auto: San Andreas All\\1.6";
constexpr const char* GTA_PATH_VALUE = "GTA:SA Path";

// The installer's texts, in one place.
namespace text {
constexpr std::string_view failed = "MTA:SA 1.6 installer (demo): {}\n";
constexpr std::string_view no_gta_path = "no \"GTA:SA Path\" in the registry; start me from the launcher";
constexpr std::string_view no_gta = "no gta_sa.exe in {}";
constexpr std::string_view no_program_files = "neither ProgramFiles(x86) nor ProgramFiles is set";
constexpr std::string_view cannot_create = "cannot create {}: {}";
constexpr std::string_view cannot_write_into = "cannot write into {}";
constexpr std::string_view cannot_record = "cannot record the installation under HKEY_LOCAL_MACHINE";
constexpr std::string_view installed = "MTA:SA 1.6 (demo) installed in {} for GTA:SA in {}\n";
}  // namespace text

// Started elevated, the installer may have no console to write to (Wine gives a "runas" child
// none): what it says is then lost, never thrown, so that it still ends with its own code.
template <typename... Args>
void say(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
  const std::string line = fmt::format(format, std::forward<Args>(args)...);
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stream));
  static_cast<void>(std::fflush(stream));
}

int fail(int code, std::string_view message) {
  say(stderr, text::failed, message);
  return code;
}

std::optional<std::string> read_string(platform::RegistryHive hive, const char* subkey, const char* name) {
  auto key = platform::registry_open_key(hive, subkey, platform::KEY_READ | platform::KEY_WOW64_32KEY);
  if (!key) return std::nullopt;
  std::vector<std::byte> buffer(2048);
  for (;;) {
    const auto query = platform::registry_query_value(*key, name, buffer);
    if (!query || query->type != platform::REG_SZ) return std::nullopt;
    if (query->outcome == platform::RegistryValueQuery::Outcome::more_data) {
      buffer.resize(query->size);
      continue;
    }
    std::string text = support::utf16le_to_utf8(std::span(buffer).first(query->size));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
}

bool write_string(platform::RegistryHive hive, const char* subkey, const char* name, const std::string& text) {
  auto created = platform::registry_create_key(hive, subkey, platform::KEY_WRITE | platform::KEY_WOW64_32KEY);
  if (!created) return false;
  std::vector<std::byte> data = support::utf8_to_utf16le(text);
  data.push_back(std::byte{0});
  data.push_back(std::byte{0});
  return platform::registry_set_value(created->key, name, platform::REG_SZ, data).has_value();
}

// The value holds the folder the Windows way: backslashes, one at the end.
std::filesystem::path folder_from_value(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return support::path_from_utf8(text).make_preferred();
}

bool write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out.write(content.data(), static_cast<std::streamsize>(content.size())).flush());
}

}  // namespace

int main() {
  auto value = read_string(platform::HKEY_LOCAL_MACHINE, COMMON_KEY, GTA_PATH_VALUE);
  if (!value) value = read_string(platform::HKEY_CURRENT_USER, USER_KEY, GTA_PATH_VALUE);
  if (!value || value->empty()) return fail(1, text::no_gta_path);
  const auto gta = folder_from_value(*value);
  std::error_code error;
  if (!std::filesystem::is_regular_file(gta / "gta_sa.exe", error)) {
    return fail(2, fmt::format(text::no_gta, support::display_path(gta)));
  }

  auto program_files = platform::environment_variable("ProgramFiles(x86)");
  if (!program_files) program_files = platform::environment_variable("ProgramFiles");
  if (!program_files) return fail(3, text::no_program_files);
  const std::filesystem::path target = support::path_from_utf8(*program_files) / "MTA San Andreas 1.6";
  std::filesystem::create_directories(target / "MTA" / "config", error);
  if (error) return fail(4, fmt::format(text::cannot_create, support::display_path(target), error.message()));
  if (!write_file(target / "Multi Theft Auto.exe", "MZ Multi Theft Auto: San Andreas 1.6 (demo)\n") ||
      !write_file(target / "MTA" / "config" / "coreconfig.xml",
                  "<mainconfig><gta_path>" + support::display_path(gta) + "</gta_path></mainconfig>\n")) {
    return fail(4, fmt::format(text::cannot_write_into, support::display_path(target)));
  }

  if (!write_string(platform::HKEY_LOCAL_MACHINE, VERSION_KEY, "Last Run Location", support::display_path(target)) ||
      !write_string(platform::HKEY_LOCAL_MACHINE, COMMON_KEY, GTA_PATH_VALUE, *value)) {
    return fail(5, text::cannot_record);
  }
  say(stdout, text::installed, support::display_path(target), support::display_path(gta));
  return 0;
}
