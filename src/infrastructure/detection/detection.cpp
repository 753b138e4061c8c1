/*
 * Finds where GTA:SA and MTA:SA are installed and which MTA:SA version is there, for the
 * EnvironmentInspector port. Each game is looked for in a fixed order: registry values first, then
 * the launcher's own folder under LOCALAPPDATA, then folders under the Program Files roots. The
 * first hit wins even if its executable is missing. Registry reads go through
 * read_registry_string, which tries the 32-bit view and then the 64-bit view and turns a file path
 * into its folder. inspect_environment then checks the chosen folder for the executable itself,
 * and judges MTA:SA compatible only when it is installed and its version starts with "1.6".
 */
#include "infrastructure/detection/detection.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <system_error>
#include <vector>

#include "model/game_layout.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "support/utf8.hpp"
#include "support/windows_path.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;

// Both spellings are tried as explicit subkeys, on top of the two registry views that
// read_registry_string tries for each.
constexpr std::array<std::string_view, 2> gta_keys = {
    "SOFTWARE\\Rockstar Games\\GTA San Andreas\\Installation",
    "SOFTWARE\\WOW6432Node\\Rockstar Games\\GTA San Andreas\\Installation",
};
constexpr std::string_view gta_value = "ExePath";
// Newest first, so a machine with several MTA:SA registrations reports the 1.6 one; each version
// is appended to both key bases below.
constexpr std::array<std::string_view, 3> mta_versions = {"1.6", "1.5", "1.4"};
constexpr std::array<std::string_view, 2> mta_key_bases = {
    "SOFTWARE\\Multi Theft Auto: San Andreas All",
    "SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All",
};
constexpr std::string_view mta_value = "Last Run Location";
using model::gta_executable;
using model::mta_executable;
constexpr std::string_view version_file = "version.txt";
constexpr std::array<std::string_view, 2> gta_program_files = {
    model::gta_folder,
    "Steam\\steamapps\\common\\Grand Theft Auto San Andreas",
};
// A Program Files location whose version is taken from this table, not read from any file in the
// folder.
struct MtaCandidate {
  std::string_view folder;
  std::string_view version;
};
// Searched in this order, each entry under both roots, so the 1.5 folder is only reported when
// neither 1.6 folder exists under either root.
constexpr std::array<MtaCandidate, 3> mta_program_files = {{
    {"MTA San Andreas 1.6", "1.6"},
    {"Multi Theft Auto\\MTA San Andreas 1.6", "1.6"},
    {"MTA San Andreas 1.5", "1.5"},
}};
constexpr std::array<std::string_view, 2> program_files_variables = {"ProgramFiles", "ProgramFiles(x86)"};
// Carries the executable's path into PowerShell, whose command reads it back through $env, so the
// path never becomes part of the command text.
constexpr std::string_view version_variable = "TALVOREN_VERSION_FILE";
// Compared as a prefix: "1.6.0" and "1.6" match, "1.5.9" does not.
constexpr std::string_view compatible_version = "1.6";

// Only the first try's size; query_string grows the buffer to the size the registry reports and
// asks again.
constexpr std::size_t registry_buffer_bytes = 2048;

// The product-version query, one argument per item.
constexpr std::array<std::string_view, 5> version_query = {
    "-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
    "(Get-Item -LiteralPath $env:TALVOREN_VERSION_FILE).VersionInfo.ProductVersion",
};

// Errors from status count as absent rather than failing, which keeps the inspection from ever
// failing.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

bool is_existing_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return fs::exists(status) && !fs::is_directory(status);
}

// A folder holds the program when the program is an existing file inside it. The empty folder
// (a blank registry value) names no folder, so nothing is looked for in the current one.
bool holds(const fs::path& folder, std::string_view program) {
  return !folder.empty() && is_existing_file(folder / program);
}

fs::path join(const fs::path& root, std::string_view windows_relative) {
  return support::join_windows_relative(root, windows_relative);
}

// One string value through one view; none for a missing key or value or another type.
std::optional<std::string> query_string(platform::RegistryHive hive, std::string_view subkey,
                                        std::string_view value_name, platform::RegistryAccess access) {
  auto key = open_registry_key(hive, subkey, access);
  if (!key) {
    return std::nullopt;
  }
  std::vector<std::byte> buffer(registry_buffer_bytes);
  platform::RegistryValueQuery answer;
  // Loops rather than retrying once, because the value can grow between the query that reports its
  // size and the next one.
  for (;;) {
    auto queried = platform::registry_query_value(*key, value_name, buffer);
    if (!queried) {
      return std::nullopt;
    }
    answer = *queried;
    if (answer.outcome != platform::RegistryValueQuery::Outcome::more_data) {
      break;
    }
    buffer.resize(answer.size);
  }
  // Other types, such as binary or numeric values, give no string even when the value exists.
  if (answer.type != platform::REG_SZ && answer.type != platform::REG_EXPAND_SZ &&
      answer.type != platform::REG_MULTI_SZ) {
    return std::nullopt;
  }
  // REG_EXPAND_SZ is taken as stored: its variables are not expanded.
  std::string text = support::utf16le_to_utf8(std::span(buffer).first(answer.size));
  // Terminators stored with the value are dropped, e.g. "abc\0" becomes "abc".
  while (!text.empty() && text.back() == '\0') {
    text.pop_back();
  }
  if (answer.type == platform::REG_MULTI_SZ) {
    // The inner separators become line feeds: "a\0b\0\0" ends as "a\nb".
    std::ranges::replace(text, '\0', '\n');
  }
  return text;
}

// Anything that cannot be read as text, a folder of that name included, gives no version.
std::optional<std::string> read_version_file(const fs::path& file) {
  const auto content = platform::read_whole_file(file);
  if (!content || !support::is_valid_utf8(*content)) {
    return std::nullopt;
  }
  const std::string_view trimmed = support::trim_unicode_white_space(*content);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

struct MtaChoice {
  fs::path folder;
  std::optional<std::string> version;
};

// Each subkey is tried in HKEY_LOCAL_MACHINE before HKEY_CURRENT_USER, and the plain key before
// the WOW6432Node one; the first value present wins.
std::optional<fs::path> registry_gta_folder() {
  for (const auto subkey : gta_keys) {
    for (const auto hive : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
      if (auto folder = read_registry_string(hive, subkey, gta_value)) {
        return folder;
      }
    }
  }
  return std::nullopt;
}

// Version is the outer loop, so a 1.5 entry in either hive only counts when no 1.6 entry exists
// anywhere; the version reported is the key's, not one read from the files.
std::optional<MtaChoice> registry_mta_folder() {
  for (const auto version : mta_versions) {
    for (const auto base : mta_key_bases) {
      const std::string subkey = std::string(base) + "\\" + std::string(version);
      for (const auto hive : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
        if (auto folder = read_registry_string(hive, subkey, mta_value)) {
          return MtaChoice{std::move(*folder), std::string(version)};
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> choose_gta(const std::optional<fs::path>& local_app_data) {
  if (auto folder = registry_gta_folder()) {
    return folder;
  }
  if (local_app_data) {
    const fs::path folder = join(*local_app_data, model::gta_folder);
    if (holds(folder, gta_executable)) {
      return folder;
    }
  }
  return find_under_program_files(gta_program_files);
}

// The launcher's own copy reports version.txt when that holds text, else the executable's product
// version, else none.
std::optional<MtaChoice> choose_mta(const std::optional<fs::path>& local_app_data) {
  if (auto choice = registry_mta_folder()) {
    return choice;
  }
  if (local_app_data) {
    const fs::path folder = join(*local_app_data, model::launcher_data_folder) / model::own_client_folder;
    if (holds(folder, mta_executable)) {
      auto version = read_version_file(folder / version_file);
      if (!version) {
        version = read_product_version(folder / mta_executable);
      }
      return MtaChoice{folder, std::move(version)};
    }
  }
  for (const auto& candidate : mta_program_files) {
    // find_under_program_files takes a list; passing one candidate at a time keeps each found
    // folder paired with its version.
    const std::array<std::string_view, 1> one = {candidate.folder};
    if (auto folder = find_under_program_files(one)) {
      return MtaChoice{std::move(*folder), std::string(candidate.version)};
    }
  }
  return std::nullopt;
}

}  // namespace

platform::OsResult<platform::RegistryKey> open_registry_key(platform::RegistryHive hive, std::string_view subkey,
                                                            platform::RegistryAccess access) {
  return platform::registry_open_key(hive, subkey, access);
}

std::optional<fs::path> read_registry_string(platform::RegistryHive hive, std::string_view subkey,
                                             std::string_view value_name) {
  std::optional<std::string> text;
  // The 32-bit view first; the 64-bit view is only asked when the 32-bit one gives no string
  // value.
  for (const auto access : {platform::KEY_READ | platform::KEY_WOW64_32KEY, platform::KEY_READ | platform::KEY_WOW64_64KEY}) {
    text = query_string(hive, subkey, value_name, access);
    if (text) {
      break;
    }
  }
  if (!text) {
    return std::nullopt;
  }
  // Surrounding quotes are stripped: "\"D:\\Games\\gta_sa.exe\"" becomes D:\Games\gta_sa.exe, and
  // a value made only of quotes becomes the empty path, which holds later treats as no folder.
  const std::size_t first = text->find_first_not_of('"');
  const std::size_t last = text->find_last_not_of('"');
  const fs::path path = first == std::string::npos ? fs::path() : fs::path(text->substr(first, last - first + 1));
  if (is_existing_file(path)) {
    if (!path.has_parent_path()) {
      return std::nullopt;
    }
    return path.parent_path();
  }
  // A folder, or a path that does not exist, is returned as stored; callers check it for the
  // executable.
  return path;
}

std::optional<fs::path> first_existing_path(const fs::path& root, std::span<const std::string_view> candidates) {
  for (const auto candidate : candidates) {
    fs::path path = join(root, candidate);
    if (path_exists(path)) {
      return path;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_under_program_files(std::span<const std::string_view> candidates) {
  for (const auto variable : program_files_variables) {
    // An unset variable skips that root.
    if (const auto root = platform::environment_variable(variable)) {
      if (auto found = first_existing_path(*root, candidates)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_product_version(const fs::path& file) {
  platform::ProcessSpec spec;
  spec.program = "powershell.exe";
  spec.arguments.assign(version_query.begin(), version_query.end());
  // The full path makes the lookup independent of PowerShell's working folder.
  spec.environment.emplace_back(version_variable, platform::full_path(file).string());
  spec.input = platform::ProcessSpec::Input::null_device;
  spec.output = platform::ProcessSpec::Output::capture;
  spec.creation_flags = platform::CREATE_NO_WINDOW;
  const auto ended = platform::run_process(spec);
  // A start failure, a non-zero exit, or output that is not UTF-8 all count as an unknown version.
  if (!ended || ended->exit_code != 0 || !support::is_valid_utf8(ended->standard_output)) {
    return std::nullopt;
  }
  const std::string_view version = support::trim_unicode_white_space(ended->standard_output);
  if (version.empty()) {
    return std::nullopt;
  }
  return std::string(version);
}

application::SystemInspection inspect_environment() {
  std::optional<fs::path> local_app_data;
  // Without LOCALAPPDATA only the registry and Program Files are searched.
  if (auto value = platform::environment_variable("LOCALAPPDATA")) {
    local_app_data = fs::path(*value);
  }
  application::SystemInspection inspection;
  if (const auto gta = choose_gta(local_app_data)) {
    inspection.gtaPath = gta->string();
    // Checked again because a registry folder is taken without looking for the executable.
    inspection.gtaInstalled = holds(*gta, gta_executable);
  }
  if (const auto mta = choose_mta(local_app_data)) {
    inspection.mtaPath = mta->folder.string();
    inspection.mtaVersion = mta->version;
    inspection.mtaInstalled = holds(mta->folder, mta_executable);
    // An unknown version is never compatible.
    inspection.mtaCompatible =
        inspection.mtaInstalled && mta->version && mta->version->starts_with(compatible_version);
  }
  return inspection;
}

application::SystemInspection EnvironmentDetector::inspect_environment() {
  return infrastructure::inspect_environment();
}

}  // namespace talvoren::infrastructure
