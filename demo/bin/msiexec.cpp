// Stand-in for the Windows Installer client: `msiexec.exe /i PACKAGE [PROPERTY=VALUE | /switch]...`.
// A package made by the demo is a ZIP of the files to install; they are extracted into the folder
// that the TARGETDIR property names (either separator counts, as on Windows). An entry
// ".msiexec-exit-code" at the top of the package, when there is one, holds the exit code to answer
// once the files are in place; it is not installed itself. Switches such as /qn or /norestart are
// accepted and mean nothing here.
//
// An exit status carries eight bits on POSIX, so the Windows Installer's own codes above 255
// (3010 for a restart, 1603 for a failure) cannot be answered; a package's code must be 0 to 255
// on both systems.
// The stand-in's own failures: 87 (ERROR_INVALID_PARAMETER) for a command line it cannot read,
// 13 (ERROR_INVALID_DATA) for a package it cannot open, 1 when the files cannot be installed.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "infrastructure/placing/archives.hpp"
#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int invalid_command_line = 87;
constexpr int invalid_package = 13;
constexpr int install_failure = 1;
constexpr int largest_exit_code = 255;
constexpr std::string_view exit_code_entry = ".msiexec-exit-code";

// The stand-in's texts, in one place.
namespace text {
constexpr std::string_view refused = "msiexec.exe: {}\n";
constexpr std::string_view usage = "usage: msiexec.exe /i PACKAGE [PROPERTY=VALUE]...";
constexpr std::string_view no_target = "the package needs TARGETDIR";
constexpr std::string_view not_made_new = "{}: cannot be made new";
constexpr std::string_view bad_exit_code = "the package's exit code is not a number from 0 to 255";
constexpr std::string_view not_installed = "{}: {}";
}  // namespace text

int refuse(int code, std::string_view message) {
  fmt::print(stderr, text::refused, message);
  return code;
}

struct CommandLine {
  fs::path package;
  std::map<std::string, std::string> properties;
};

std::optional<CommandLine> read_command_line(std::span<const std::string> arguments) {
  if (arguments.size() < 2 || arguments[0] != "/i") {
    return std::nullopt;
  }
  CommandLine line;
  line.package = talvoren::support::path_from_utf8(arguments[1]);
  for (const std::string_view argument : arguments.subspan(2)) {
    if (argument.starts_with('/')) {
      continue;
    }
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      return std::nullopt;
    }
    line.properties.insert_or_assign(std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1)));
  }
  return line;
}

// Windows takes both separators; POSIX only '/'.
fs::path folder_of(std::string text) {
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  return talvoren::support::path_from_utf8(text);
}

// The package's own exit code, read and removed from the unpacked files; 0 without one.
std::optional<int> take_exit_code(const fs::path& unpacked) {
  const fs::path entry = unpacked / exit_code_entry;
  if (!fs::exists(entry)) {
    return 0;
  }
  std::ifstream in(entry, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  std::error_code ignored;
  fs::remove(entry, ignored);
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (error != std::errc() || end != text.data() + text.size() || code < 0 || code > largest_exit_code) {
    return std::nullopt;
  }
  return code;
}

// The unpacked files into `folder`, replacing older ones, entry by entry: MinGW's fs::copy
// refuses a folder that exists already, and its copy_file keeps a file it should replace.
std::error_code install_files(const fs::path& unpacked, const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator entry(unpacked, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path target = folder / entry->path().lexically_relative(unpacked);
    if (entry->is_directory()) {
      fs::create_directories(target, error);
    } else if (fs::remove(target, error); !error) {
      fs::copy_file(entry->path(), target, error);
    }
  }
  return error;
}

// Removes the unpacked files however the installation ends.
struct Staging {
  fs::path folder;
  ~Staging() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

}  // namespace

int main() {
  // The arguments in UTF-8 on both systems (Windows' argv is in the ANSI code page).
  const auto arguments = talvoren::platform::process_arguments();
  const auto line = read_command_line(std::span<const std::string>(arguments).subspan(arguments.empty() ? 0 : 1));
  if (!line) {
    return refuse(invalid_command_line, text::usage);
  }
  const auto target = line->properties.find("TARGETDIR");
  if (target == line->properties.end() || target->second.empty()) {
    return refuse(install_failure, text::no_target);
  }

  const Staging staging{talvoren::platform::temporary_directory() /
                        ("msiexec-" + std::to_string(talvoren::platform::current_process_id()))};
  // Whatever a killed run of the same process id left there goes first (a link is removed, not
  // followed); the folder is then made new.
  std::error_code staged;
  fs::remove_all(staging.folder, staged);
  if (staged || !fs::create_directory(staging.folder, staged) || staged) {
    return refuse(install_failure, fmt::format(text::not_made_new, talvoren::support::display_path(staging.folder)));
  }
  if (auto unpacked = talvoren::infrastructure::extract_zip(line->package, staging.folder); !unpacked) {
    return refuse(invalid_package, unpacked.error());
  }
  const auto exit_code = take_exit_code(staging.folder);
  if (!exit_code) {
    return refuse(invalid_package, text::bad_exit_code);
  }

  const fs::path folder = folder_of(target->second);
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) {
    error = install_files(staging.folder, folder);
  }
  if (error) {
    return refuse(install_failure,
                  fmt::format(text::not_installed, talvoren::support::display_path(folder), error.message()));
  }
  return *exit_code;
}
