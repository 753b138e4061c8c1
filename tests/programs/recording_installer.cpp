// A downloaded installer for the install step's tests, the same program on both systems: writes
// its arguments, its own path first, one a line, into the file TALVOREN_RECORD_FILE names (none:
// nothing is written), then ends with the code TALVOREN_RECORD_EXIT_CODE holds (none: 0).
//
// With TALVOREN_RECORD_SWAP_ATTEMPTS=1 it then plays another program that tries to swap the file
// it was started from (or the one TALVOREN_RECORD_SWAP_TARGET names), on Windows: it opens the
// file for writing, renames it to a sibling and deletes it, and records each outcome as a line
// "write|rename|delete <error code>" ("ok" when the attempt succeeded; a rename that did is
// undone). On POSIX it records nothing more: no share modes there to deny any of them.

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace {
#ifdef _WIN32
// Below main: the system's header would turn the seam's names into its macros.
std::vector<std::string> swap_attempts(const std::filesystem::path& file);
#else
std::vector<std::string> swap_attempts(const std::filesystem::path&) { return {}; }
#endif
}  // namespace

int main() {
  namespace platform = talvoren::platform;
  if (const auto record = platform::environment_variable("TALVOREN_RECORD_FILE")) {
    std::ofstream out(talvoren::support::path_from_utf8(*record), std::ios::binary | std::ios::trunc);
    // The arguments as the system handed them over, in UTF-8 on both sides.
    for (const auto& argument : platform::process_arguments()) {
      out << argument << '\n';
    }
    if (platform::environment_variable("TALVOREN_RECORD_SWAP_ATTEMPTS") == "1") {
      auto target = platform::current_executable_path();
      if (const auto named = platform::environment_variable("TALVOREN_RECORD_SWAP_TARGET")) {
        target = talvoren::support::path_from_utf8(*named);
      }
      if (!target) {
        return 124;
      }
      for (const auto& outcome : swap_attempts(*target)) {
        out << outcome << '\n';
      }
    }
    if (!out) {
      return 125;
    }
  }
  int code = 0;
  if (const auto wanted = platform::environment_variable("TALVOREN_RECORD_EXIT_CODE")) {
    std::from_chars(wanted->data(), wanted->data() + wanted->size(), code);
  }
  return code;
}

#ifdef _WIN32
#include <windows.h>

namespace {

// The attempt's name and "ok", or the error it failed with, taken before anything else can reset it.
std::string outcome(std::string_view attempt, bool succeeded) {
  const DWORD error = succeeded ? 0 : ::GetLastError();
  return std::string(attempt) + ' ' + (succeeded ? std::string("ok") : std::to_string(error));
}

std::vector<std::string> swap_attempts(const std::filesystem::path& file) {
  std::vector<std::string> outcomes;
  // Sharing everything, so that it is the others' sharing that refuses it; OPEN_EXISTING, so that
  // an open that succeeds leaves the content as it was.
  const HANDLE writing = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  outcomes.push_back(outcome("write", writing != INVALID_HANDLE_VALUE));
  if (writing != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writing);
  }

  const std::wstring sibling = file.wstring() + L".swapped";
  const bool renamed = ::MoveFileExW(file.c_str(), sibling.c_str(), 0);
  outcomes.push_back(outcome("rename", renamed));
  if (renamed) {
    // Back under its name: whoever holds or removes the file finds it where it was.
    ::MoveFileExW(sibling.c_str(), file.c_str(), 0);
  }

  const bool deleted = ::DeleteFileW(file.c_str());
  outcomes.push_back(outcome("delete", deleted));
  return outcomes;
}

}  // namespace
#endif
