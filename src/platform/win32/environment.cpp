/*
 * Reads process-level facts from Windows: environment variables, the temporary folder, the process
 * ID, the executable's path and the argument list. Text crosses the API as UTF-16 and is converted
 * with win32::widen and narrow. Reading a variable and reading the executable path both retry with
 * a larger buffer until the whole value fits.
 */
#include "platform/environment.hpp"

#include <string>

#include "platform/win32/wide_text.hpp"
#include "support/command_line.hpp"

namespace talvoren::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win32::widen(name);
  // Starts at 256 characters. A longer value makes the call return the size it needs, and the loop
  // tries again with that size.
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared just before this call, so a zero return can be told apart: a
    // missing variable versus one that is set but empty.
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // An empty value is set all the same.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    // On success the count excludes the NUL, so it is below the buffer size; when the buffer is
    // too small the call returns the size needed, NUL included, which is never below it. Example:
    // a 300-character value read into 256 returns 301, the buffer grows to 301, and the next call
    // returns 300.
    if (length < value.size()) {
      value.resize(length);
      return win32::narrow(value);
    }
    value.resize(length);  // the size needed, its NUL included
  }
}

std::filesystem::path temporary_directory() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  // Zero means failure, and a result above the buffer size is the size needed; both fall back to a
  // fixed folder instead of failing.
  if (length == 0 || length > folder.size()) {
    return std::filesystem::path(L"C:\\Windows\\Temp");
  }
  folder.resize(length);
  return std::filesystem::path(folder);
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

OsResult<std::filesystem::path> current_executable_path() {
  // No length limit: the buffer grows while the name does not fit.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return win32::last_error();
    }
    // A truncated name fills the buffer exactly, so a length equal to the size means it did not
    // fit. The buffer then doubles: 260, 520, 1040.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  const std::string line = win32::narrow(::GetCommandLineW());
  // The program name has a rule of its own: quotes only delimit it, backslashes are literal.
  std::size_t end = 0;
  std::string program;
  // For "C:\A B\x.exe" -v the name is C:\A B\x.exe and splitting starts at " -v". With no closing
  // quote, the rest of the line is the name.
  if (!line.empty() && line[0] == '"') {
    const std::size_t closing = line.find('"', 1);
    program = line.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
    end = closing == std::string::npos ? line.size() : closing + 1;
  } else {
    end = line.find_first_of(" \t");
    if (end == std::string::npos) {
      end = line.size();
    }
    program = line.substr(0, end);
  }
  std::vector<std::string> arguments{std::move(program)};
  // Only the text after the program name goes through the standard argument rules.
  for (auto& argument : support::split_command_line(std::string_view(line).substr(end))) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace talvoren::platform
