#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// The "runas" start through the elevation prompt, the wait with no time limit and the exit code.
// On Windows: ShellExecuteExW with "runas". On POSIX: already running as administrator (root),
// the program is started directly; otherwise through the desktop's prompt, `pkexec FILE ARGS...`
// found on PATH. `parameters` is a Windows command-line text; POSIX splits it back into
// arguments by the standard rules.
struct ElevationOutcome {
  enum class Kind : std::uint8_t {
    exited,          // `exit_code` holds the child's code
    cancelled,       // the user declined the prompt
    start_failed,    // the program (or the prompt) could not be started: `error`
    no_process,      // started, but no process to wait for
    wait_failed,     // `error`
    exit_code_unreadable,  // `error`
  };
  Kind kind = Kind::exited;
  std::int32_t exit_code = 0;
  OsError error;
};

ElevationOutcome run_as_administrator(const std::filesystem::path& file, std::string_view parameters);

// Whether the process already has administrator rights.
bool running_as_administrator();

}  // namespace talvoren::platform
