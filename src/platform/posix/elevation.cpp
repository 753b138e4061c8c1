/*
 * Starts a program with administrator rights on POSIX: as root it runs the program itself,
 * otherwise it runs pkexec with the program's absolute path followed by the arguments split from
 * the Windows-style parameter text. Either way the child shares this process's input and output
 * and is waited for without limit. Its exit code is then mapped onto ElevationOutcome, with
 * pkexec's own codes turned into cancelled or start_failed.
 */
#include "platform/elevation.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/posix/search_path.hpp"
#include "platform/process.hpp"
#include "support/command_line.hpp"

namespace talvoren::platform {
namespace {

// pkexec's answers about itself; any other code is the program's own.
constexpr std::int32_t pkexec_dismissed = 126;
// These two codes are read as pkexec's only when pkexec was started; a program run directly as
// root keeps 126 and 127 as its own exit codes.
constexpr std::int32_t pkexec_not_authorised = 127;

ElevationOutcome failed(ElevationOutcome::Kind kind, OsError error) {
  return {.kind = kind, .exit_code = 0, .error = error};
}

}  // namespace

bool running_as_administrator() { return ::geteuid() == 0; }

ElevationOutcome run_as_administrator(const std::filesystem::path& file, std::string_view parameters) {
  ProcessSpec spec;
  spec.input = ProcessSpec::Input::inherit;
  spec.output = ProcessSpec::Output::inherit;
  std::vector<std::string> arguments = support::split_command_line(parameters);
  // Decided once and reused after the wait, so the exit code is translated only when pkexec stood
  // in front of the program.
  const bool through_prompt = !running_as_administrator();
  if (through_prompt) {
    auto pkexec = search_path("pkexec", SearchOwnFolder::no);
    if (!pkexec) {
      return failed(ElevationOutcome::Kind::start_failed, pkexec.error());
    }
    spec.program = std::move(*pkexec);
    // pkexec wants the program as an absolute path.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // Like the Windows call, a file that is not there fails before any prompt is shown.
    if (::access((error ? file : absolute).c_str(), F_OK) != 0) {
      return failed(ElevationOutcome::Kind::start_failed, OsError{errno});
    }
    spec.arguments.push_back((error ? file : absolute).string());
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  } else {
    spec.program = file;
    spec.arguments = std::move(arguments);
  }

  auto child = start_process(spec);
  if (!child) {
    return failed(ElevationOutcome::Kind::start_failed, child.error());
  }
  auto ended = wait_for_process(*child);
  if (!ended) {
    return failed(ElevationOutcome::Kind::wait_failed, ended.error());
  }
  if (through_prompt && ended->exit_code == pkexec_dismissed) {
    return {.kind = ElevationOutcome::Kind::cancelled, .exit_code = 0, .error = {}};
  }
  if (through_prompt && ended->exit_code == pkexec_not_authorised) {
    return failed(ElevationOutcome::Kind::start_failed, OsError{EACCES});
  }
  return {.kind = ElevationOutcome::Kind::exited, .exit_code = ended->exit_code, .error = {}};
}

}  // namespace talvoren::platform
