#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "support/handle.hpp"

namespace talvoren::platform {

// Creation flag of the Windows call; accepted and meaningless here (no console windows).
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;

// What to start and how.
struct ProcessSpec {
  // A bare name (no folder) is looked up in the running executable's folder first, then in the
  // folders of PATH; the current folder is never searched. Anything else is used as a path.
  std::filesystem::path program{};
  std::vector<std::string> arguments{};  // without the program itself
  // Added to (or replacing in) the launcher's own environment.
  std::vector<std::pair<std::string, std::string>> environment{};
  enum class Input : std::uint8_t { null_device, inherit };
  Input input = Input::null_device;
  enum class Output : std::uint8_t { capture, inherit };
  Output output = Output::capture;  // both standard output and standard error
  std::uint32_t creation_flags = 0;
};

// How a child ended and, when captured, everything it wrote.
struct ProcessResult {
  std::int32_t exit_code = 0;  // a child killed by signal N reports 128 + N
  std::string standard_output{};
  std::string standard_error{};
};

// A started child. Release without waiting leaves it running on its own.
struct ChildProcessState;
void release_child_process(ChildProcessState* state) noexcept;
using ChildProcess = support::Handle<ChildProcessState*, release_child_process>;

// Starts the child. A name not found fails with ENOENT, a file that cannot be run with its error.
OsResult<ChildProcess> start_process(const ProcessSpec& spec);

// Reads both captured outputs to their end at once (a full pipe never blocks the child) and waits
// for the child to end, with no time limit.
OsResult<ProcessResult> wait_for_process(ChildProcess& child);

// start_process, then wait_for_process.
OsResult<ProcessResult> run_process(const ProcessSpec& spec);

// Where a bare name would be found (see ProcessSpec::program); ENOENT when nowhere.
OsResult<std::filesystem::path> find_program(const std::filesystem::path& name);

// Whether a process of this id runs now (OpenProcess, then GetExitCodeProcess). A process the
// system will not say anything about, one of another user say, counts as running; 0 names none.
bool process_is_running(std::uint32_t process_id);

// Lets the owner run a file (a downloaded installer) before it is started.
OsResult<void> make_executable(const std::filesystem::path& file);

// A 32-bit exit status read as the signed exit code (3221225477 reads -1073741819).
constexpr std::int32_t signed_exit_code(std::uint32_t status) { return static_cast<std::int32_t>(status); }

}  // namespace talvoren::platform
