/*
 * Answers whether this process runs elevated, and starts a program through the shell's "runas"
 * verb, waiting for it to end and reporting the result as an ElevationOutcome. Each OS handle
 * obtained is wrapped in a detail::Descriptor at once, so it is closed on every return path.
 */
#include "platform/elevation.hpp"

#include <string>

#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"

#include <shellapi.h>

namespace talvoren::platform {
namespace {

// Reads the thread's last error, so it must be called right after the failing call, before any
// other call can overwrite that error.
ElevationOutcome failed(ElevationOutcome::Kind kind) {
  return {.kind = kind, .exit_code = 0, .error = win32::last_os_error()};
}

}  // namespace

bool running_as_administrator() {
  HANDLE token_handle = nullptr;
  // A token that cannot be opened, or a query that fails, counts as not elevated rather than as an
  // error.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_handle)) {
    return false;
  }
  const detail::Descriptor token(win32::from_handle(token_handle));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token_handle, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

ElevationOutcome run_as_administrator(const std::filesystem::path& file, std::string_view parameters) {
  const std::wstring verb = L"runas";
  const std::wstring program = file.native();
  const std::wstring wide_parameters = win32::widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOCLOSEPROCESS asks the shell to return the process handle, which is needed to wait
  // for the program and read its exit code.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = verb.c_str();
  info.lpFile = program.c_str();
  info.lpParameters = wide_parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    // Declining the consent prompt fails with ERROR_CANCELLED; this is reported as cancelled with
    // no error, apart from other launch failures.
    if (::GetLastError() == ERROR_CANCELLED) {
      return {.kind = ElevationOutcome::Kind::cancelled, .exit_code = 0, .error = {}};
    }
    return failed(ElevationOutcome::Kind::start_failed);
  }
  // A successful launch that returns no process handle leaves nothing to wait on, so no exit code
  // is available.
  if (info.hProcess == nullptr) {
    return {.kind = ElevationOutcome::Kind::no_process, .exit_code = 0, .error = {}};
  }
  const detail::Descriptor process(win32::from_handle(info.hProcess));
  if (::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED) {
    return failed(ElevationOutcome::Kind::wait_failed);
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(info.hProcess, &status)) {
    return failed(ElevationOutcome::Kind::exit_code_unreadable);
  }
  // The DWORD status is reinterpreted as signed, so 0xFFFFFFFF becomes -1.
  return {.kind = ElevationOutcome::Kind::exited, .exit_code = static_cast<std::int32_t>(status), .error = {}};
}

}  // namespace talvoren::platform
