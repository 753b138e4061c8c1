#include "platform/process.hpp"

#include <cerrno>

namespace talvoren::platform {

struct ChildProcessState {};

void release_child_process(ChildProcessState* state) noexcept { delete state; }

OsResult<ChildProcess> start_process(const ProcessSpec&) { return os_failure(ENOSYS); }

OsResult<ProcessResult> wait_for_process(ChildProcess&) { return os_failure(ENOSYS); }

OsResult<ProcessResult> run_process(const ProcessSpec& spec) {
  auto child = start_process(spec);
  if (!child) {
    return std::unexpected(child.error());
  }
  return wait_for_process(*child);
}

OsResult<std::filesystem::path> find_program(const std::filesystem::path&) { return os_failure(ENOSYS); }

OsResult<void> make_executable(const std::filesystem::path&) { return os_failure(ENOSYS); }

}  // namespace talvoren::platform
