#include "world/sandbox.hpp"

#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::demo {

std::filesystem::path stand_in_folder() { return TALVOREN_DEMO_BIN_DIR; }

std::vector<std::pair<std::string, std::string>> Sandbox::environment() const {
  std::string path = stand_in_folder().string();
  if (const auto inherited = platform::environment_variable("PATH"); inherited && !inherited->empty()) {
    path += ":" + *inherited;
  }
  // The three XDG variables point at config, data and cache below web_view_data; create makes
  // web_view_data but not these subfolders.
  return {
      {"TALVOREN_REGISTRY_DIR", registry().string()},
      {"LOCALAPPDATA", local_app_data().string()},
      {"USERPROFILE", profile().string()},
      {"ProgramFiles", program_files().string()},
      {"ProgramFiles(x86)", program_files_x86().string()},
      {"TALVOREN_SIGNATURE_CATALOG", signature_catalogue().string()},
      {"XDG_CONFIG_HOME", (web_view_data() / "config").string()},
      {"XDG_DATA_HOME", (web_view_data() / "data").string()},
      {"XDG_CACHE_HOME", (web_view_data() / "cache").string()},
      {"PATH", path},
      // libcurl would send requests for the demo server to a proxy that the user's environment
      // names, and no proxy reaches this machine's 127.0.0.1.
      {"no_proxy", "127.0.0.1,localhost"},
      {"NO_PROXY", "127.0.0.1,localhost"},
  };
}

namespace {

// The sandbox's texts, in one place.
namespace text {
// The first {} is filled with display_path of the folder, and the second, where present, with the
// error_code's message.
constexpr std::string_view not_a_sandbox = "{} is not a demo sandbox; choose an empty or new folder";
constexpr std::string_view cannot_empty = "cannot empty the sandbox {}: {}";
constexpr std::string_view cannot_create = "cannot create {}: {}";
constexpr std::string_view cannot_write_into = "cannot write into {}";
constexpr std::string_view cannot_write = "cannot write {}";
}  // namespace text

// Marks a folder as a sandbox, so that only a sandbox is ever emptied, never a folder named by
// mistake.
constexpr const char* MARKER = ".talvoren-demo-sandbox";

}  // namespace

support::Status Sandbox::create(bool fresh) const {
  std::error_code error;
  // With an error, exists returns false, so an unreadable root counts as absent here.
  const bool present = std::filesystem::exists(root_, error);
  // A non-empty root without the marker is refused before anything is removed. A new path, an
  // empty folder or a marked sandbox passes.
  if (present && !std::filesystem::is_empty(root_, error) && !std::filesystem::exists(root_ / MARKER, error)) {
    return support::failure(fmt::format(text::not_a_sandbox, support::display_path(root_)));
  }
  // fresh removes the whole root, marker included, which is why the marker is written after
  // create_directories and not before.
  if (fresh && present) {
    std::filesystem::remove_all(root_, error);
    if (error) return support::failure(fmt::format(text::cannot_empty, support::display_path(root_), error.message()));
  }
  std::filesystem::create_directories(root_, error);
  if (error) return support::failure(fmt::format(text::cannot_create, support::display_path(root_), error.message()));
  // Opening the ofstream creates the empty marker, or truncates an existing one. A failed open
  // means the root cannot be written into.
  if (!std::ofstream(root_ / MARKER)) return support::failure(fmt::format(text::cannot_write_into, support::display_path(root_)));
  // desktop also makes profile on its way. The first failure stops the loop, and folders made
  // before it stay.
  for (const auto& folder : {registry(), local_app_data(), desktop(), program_files(), program_files_x86(),
                             web_view_data(), served()}) {
    std::filesystem::create_directories(folder, error);
    if (error) return support::failure(fmt::format(text::cannot_create, support::display_path(folder), error.message()));
  }
  return {};
}

// The file is truncated and written in binary, so lines end in a bare newline. Only flush is
// checked, but a failed open also shows there, because the stream stays failed.
support::Status Sandbox::write_environment_file(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& [name, value] : environment()) out << name << '=' << value << '\n';
  if (!out.flush()) return support::failure(fmt::format(text::cannot_write, support::display_path(file)));
  return {};
}

}  // namespace talvoren::demo
