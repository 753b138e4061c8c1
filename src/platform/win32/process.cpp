#include "platform/process.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/command_line.hpp"

namespace talvoren::platform {
namespace {

using detail::Descriptor;
using win32::as_handle;
using win32::from_handle;

// Handles become inheritable only while one child is created, so that no other child started
// meanwhile on another thread takes them along.
std::mutex inheritance;

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

OsResult<Pipe> make_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
    return win32::last_error();
  }
  return Pipe{Descriptor(from_handle(read_end)), Descriptor(from_handle(write_end))};
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The launcher's environment block with the extra variables added or replaced (names compare
// without regard to case, as Windows does), sorted as the system keeps it.
std::wstring child_environment(const ProcessSpec& spec) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
      const std::wstring_view text(entry);
      // Names of drive variables ("=C:") start with '='.
      const std::wstring_view name = text.substr(0, text.find(L'=', 1));
      bool replaced = false;
      for (const auto& [extra_name, value] : spec.environment) {
        replaced = replaced || same_name(win32::widen(extra_name), name);
      }
      if (!replaced) {
        entries.emplace_back(text);
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : spec.environment) {
    entries.push_back(win32::widen(name) + L"=" + win32::widen(value));
  }
  std::wstring result;
  for (const auto& entry : entries) {
    result += entry;
    result += L'\0';
  }
  result += L'\0';
  return result;
}

std::filesystem::path system_folder(UINT (*query)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT length = query(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size()) {
    return {};
  }
  folder.resize(length);
  return std::filesystem::path(folder);
}

UINT windows_folder(LPWSTR buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }
UINT system32_folder(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program's command line: its path in quotes (the program name's own rule has no escapes,
// and no Windows path holds a quote), then the arguments joined by the standard rules.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.native() + L"\"";
  if (!arguments.empty()) {
    line += L" ";
    line += win32::widen(support::build_command_line(arguments));
  }
  return line;
}

}  // namespace

struct ChildProcessState {
  Descriptor process;
  Descriptor standard_output;
  Descriptor standard_error;
};

// The child is not tied to its handle: releasing it neither waits for it nor ends it.
void release_child_process(ChildProcessState* state) noexcept { delete state; }

OsResult<std::filesystem::path> find_program(const std::filesystem::path& name) {
  // The launcher's folder, the system folder, the Windows folder, then PATH; never the current
  // folder. A name without an extension is looked for as NAME.exe.
  std::filesystem::path file = name;
  if (!file.has_extension()) {
    file += L".exe";
  }
  std::vector<std::filesystem::path> folders;
  if (const auto executable = current_executable_path()) {
    folders.push_back(executable->parent_path());
  }
  folders.push_back(system_folder(system32_folder));
  folders.push_back(system_folder(windows_folder));
  const std::wstring path_variable = win32::widen(environment_variable("PATH").value_or(""));
  std::wstring_view rest = path_variable;
  while (!rest.empty()) {
    const std::size_t separator = rest.find(L';');
    std::wstring_view entry = rest.substr(0, separator);
    // A folder in quotes (it may hold a ';') is the folder without them.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    const std::filesystem::path folder(entry);
    if (folder.is_absolute()) {
      folders.push_back(folder);
    }
    rest = separator == std::wstring_view::npos ? std::wstring_view() : rest.substr(separator + 1);
  }
  for (const auto& folder : folders) {
    if (folder.empty()) {
      continue;
    }
    if (std::filesystem::path candidate = folder / file; is_file(candidate)) {
      return candidate;
    }
  }
  return os_failure(ERROR_FILE_NOT_FOUND);
}

OsResult<ChildProcess> start_process(const ProcessSpec& spec) {
  std::filesystem::path program = spec.program;
  if (!program.has_parent_path() && !program.empty()) {
    auto found = find_program(program);
    if (!found) {
      return std::unexpected(found.error());
    }
    program = std::move(*found);
  }

  Descriptor null_input;
  if (spec.input == ProcessSpec::Input::null_device) {
    null_input.reset(from_handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr)));
    if (!null_input) {
      return win32::last_error();
    }
  }
  Pipe output;
  Pipe error_output;
  if (spec.output == ProcessSpec::Output::capture) {
    auto made_output = make_pipe();
    if (!made_output) {
      return std::unexpected(made_output.error());
    }
    auto made_error = make_pipe();
    if (!made_error) {
      return std::unexpected(made_error.error());
    }
    output = std::move(*made_output);
    error_output = std::move(*made_error);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input ? as_handle(null_input.get()) : ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.write_end ? as_handle(output.write_end.get()) : ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError =
      error_output.write_end ? as_handle(error_output.write_end.get()) : ::GetStdHandle(STD_ERROR_HANDLE);

  std::wstring line = command_line(program, spec.arguments);
  std::wstring environment = child_environment(spec);
  PROCESS_INFORMATION created{};
  {
    const std::lock_guard lock(inheritance);
    const HANDLE passed[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    DWORD previous[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (passed[i] != nullptr && passed[i] != INVALID_HANDLE_VALUE && ::GetHandleInformation(passed[i], &previous[i])) {
        ::SetHandleInformation(passed[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      }
    }
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          spec.creation_flags | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                          nullptr, &startup, &created);
    const DWORD error = ::GetLastError();
    for (int i = 0; i < 3; ++i) {
      if (passed[i] != nullptr && passed[i] != INVALID_HANDLE_VALUE) {
        ::SetHandleInformation(passed[i], HANDLE_FLAG_INHERIT, previous[i] & HANDLE_FLAG_INHERIT);
      }
    }
    if (!started) {
      return os_failure(static_cast<int>(error));
    }
  }
  ::CloseHandle(created.hThread);
  // Only the child holds the writing ends now, so the pipes end when it does.
  output.write_end.reset();
  error_output.write_end.reset();
  auto* state = new ChildProcessState{Descriptor(from_handle(created.hProcess)), std::move(output.read_end),
                                      std::move(error_output.read_end)};
  return ChildProcess(state);
}

namespace {

OsResult<void> read_to_end(Descriptor& pipe, std::string& target) {
  if (!pipe) {
    return {};
  }
  char buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(as_handle(pipe.get()), buffer, sizeof buffer, &count, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) {
        break;
      }
      return win32::last_error();
    }
    if (count == 0) {
      break;
    }
    target.append(buffer, count);
  }
  pipe.reset();
  return {};
}

}  // namespace

OsResult<ProcessResult> wait_for_process(ChildProcess& child) {
  ChildProcessState& state = *child.get();
  ProcessResult result;
  // Both pipes at once: a child that fills one while we wait on the other would never finish.
  OsResult<void> error_read;
  std::thread error_reader([&] { error_read = read_to_end(state.standard_error, result.standard_error); });
  const OsResult<void> output_read = read_to_end(state.standard_output, result.standard_output);
  error_reader.join();
  if (!output_read || !error_read) {
    return std::unexpected(!output_read ? output_read.error() : error_read.error());
  }
  if (::WaitForSingleObject(as_handle(state.process.get()), INFINITE) == WAIT_FAILED) {
    return win32::last_error();
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(as_handle(state.process.get()), &status)) {
    return win32::last_error();
  }
  result.exit_code = signed_exit_code(status);
  return result;
}

bool process_is_running(std::uint32_t process_id) {
  if (process_id == 0) {
    return false;
  }
  const HANDLE opened = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (opened == nullptr) {
    // A process the system will not say anything about is taken to run; a gone one is no
    // parameter the call accepts.
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  }
  const Descriptor process(from_handle(opened));
  DWORD status = 0;
  return !::GetExitCodeProcess(opened, &status) || status == STILL_ACTIVE;
}

OsResult<void> make_executable(const std::filesystem::path& file) {
  // Windows runs any file it can read; only its presence is checked, as the POSIX side does.
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return win32::last_error();
  }
  return {};
}

}  // namespace talvoren::platform
