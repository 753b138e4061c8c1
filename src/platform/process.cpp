#include "platform/process.hpp"

// What both systems' sides share: built on the calls each of them makes its own way.
namespace talvoren::platform {

OsResult<ProcessResult> run_process(const ProcessSpec& spec) {
  auto child = start_process(spec);
  if (!child) {
    return std::unexpected(child.error());
  }
  return wait_for_process(*child);
}

}  // namespace talvoren::platform
