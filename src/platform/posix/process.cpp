/*
 * Starts child processes on POSIX with posix_spawn and waits for them. start_process resolves a
 * bare program name, resets signal handling, and optionally takes input from /dev/null and routes
 * standard output and error into pipes; it hands back a ChildProcess over the pid and the pipes'
 * read ends. wait_for_process drains both pipes until each reaches its end, and only then reaps
 * the child with waitpid, which yields the exit code alongside the captured text.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/posix/search_path.hpp"

extern char** environ;

namespace talvoren::platform {
namespace {

using detail::Descriptor;

// Adapters with the noexcept signature support::Handle needs, so the spawn actions and attributes
// are destroyed on every return from start_process.
int destroy_actions(posix_spawn_file_actions_t* actions) noexcept {
  return ::posix_spawn_file_actions_destroy(actions);
}
int destroy_attributes(posix_spawnattr_t* attributes) noexcept { return ::posix_spawnattr_destroy(attributes); }

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

// Both ends are close-on-exec, so the child keeps only the copies that dup2 places on its standard
// output and error, since those copies drop the flag.
OsResult<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return os_failure(errno);
  }
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

// The launcher's environment with the extra variables of the start added or replaced.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> entries;
  // A variable of this process that spec.environment names is left out, and every extra is
  // appended after the rest in spec order: with PATH=/bin and HOME=/h here and PATH=/x given, the
  // child gets HOME=/h, then PATH=/x. An entry without '=' is compared by its whole text.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [extra_name, value] : spec.environment) {
      replaced = replaced || extra_name == name;
    }
    if (!replaced) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : spec.environment) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// The pointers point into `texts`, which must stay alive and unresized until posix_spawn returns;
// the final null ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

std::int32_t exit_code_of(int status) {
  if (WIFSIGNALED(status)) {
    // A child ended by a signal reports 128 plus the signal number, so signal 15 gives 143.
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

}  // namespace

struct ChildProcessState {
  // The read ends stay empty when output was not captured, which sends wait_for_process straight
  // to waitpid.
  pid_t pid = -1;
  Descriptor standard_output;
  Descriptor standard_error;
};

// The child is not tied to its handle: releasing it neither waits for it nor ends it.
void release_child_process(ChildProcessState* state) noexcept { delete state; }

OsResult<std::filesystem::path> find_program(const std::filesystem::path& name) {
  return search_path(name, SearchOwnFolder::yes);
}

OsResult<ChildProcess> start_process(const ProcessSpec& spec) {
  std::filesystem::path program = spec.program;
  // Only a name with no folder part is searched for; an empty name goes to posix_spawn as it is.
  if (!program.has_parent_path() && !program.empty()) {
    auto found = find_program(program);
    if (!found) {
      return std::unexpected(found.error());
    }
    program = std::move(*found);
  }

  posix_spawn_file_actions_t actions_storage;
  if (const int error = ::posix_spawn_file_actions_init(&actions_storage); error != 0) {
    return os_failure(error);
  }
  const support::Handle<posix_spawn_file_actions_t*, destroy_actions> actions(&actions_storage);
  posix_spawnattr_t attributes_storage;
  if (const int error = ::posix_spawnattr_init(&attributes_storage); error != 0) {
    return os_failure(error);
  }
  const support::Handle<posix_spawnattr_t*, destroy_attributes> attributes(&attributes_storage);

  // The child starts with default signal handling and nothing blocked, whatever this process set.
  sigset_t all_signals;
  sigset_t no_signals;
  ::sigfillset(&all_signals);
  ::sigemptyset(&no_signals);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (spec.input == ProcessSpec::Input::null_device) {
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // These keep the write ends until the function returns, so the parent's copies close then and
  // only the child holds the pipes open; just the read ends move into the state.
  Pipe output;
  Pipe error_output;
  if (spec.output == ProcessSpec::Output::capture) {
    auto made_output = make_pipe();
    auto made_error = make_pipe();
    if (!made_output || !made_error) {
      return std::unexpected(!made_output ? made_output.error() : made_error.error());
    }
    output = std::move(*made_output);
    error_output = std::move(*made_error);
    ::posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), error_output.write_end.get(), STDERR_FILENO);
  }

  std::vector<std::string> argument_texts;
  // The child's argv[0] is the resolved path, not the name the spec gave.
  argument_texts.push_back(program.string());
  argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> environment_texts = child_environment(spec);
  const std::vector<char*> argv = pointers(argument_texts);
  const std::vector<char*> envp = pointers(environment_texts);

  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                                      envp.data());
      error != 0) {
    return os_failure(error);
  }
  auto* state = new ChildProcessState{pid, std::move(output.read_end), std::move(error_output.read_end)};
  return ChildProcess(state);
}

OsResult<ProcessResult> wait_for_process(ChildProcess& child) {
  ChildProcessState& state = *child.get();
  ProcessResult result;
  // Both pipes at once: a child that fills one while we wait on the other would never finish.
  std::string* targets[] = {&result.standard_output, &result.standard_error};
  Descriptor* sources[] = {&state.standard_output, &state.standard_error};
  char buffer[64 * 1024];
  for (;;) {
    pollfd polled[2];
    nfds_t count = 0;
    std::size_t which[2];
    for (std::size_t i = 0; i < 2; ++i) {
      if (sources[i]->valid()) {
        polled[count] = {sources[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count == 0) {
      break;
    }
    // A timeout of -1 waits with no limit; the loop leaves only once both pipes have reached their
    // end.
    if (::poll(polled, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_failure(errno);
    }
    for (nfds_t i = 0; i < count; ++i) {
      // revents also reports hang-up and errors, which the read below turns into an end of pipe or
      // a failure.
      if (polled[i].revents == 0) {
        continue;
      }
      const ssize_t read = ::read(polled[i].fd, buffer, sizeof buffer);
      if (read > 0) {
        targets[which[i]]->append(buffer, static_cast<std::size_t>(read));
      } else if (read == 0) {
        sources[which[i]]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return os_failure(errno);
      }
    }
  }
  int status = 0;
  for (;;) {
    // Retried only on EINTR; status then holds the child's end, which exit_code_of decodes.
    if (::waitpid(state.pid, &status, 0) >= 0) {
      break;
    }
    if (errno != EINTR) {
      return os_failure(errno);
    }
  }
  result.exit_code = exit_code_of(status);
  return result;
}

OsResult<ProcessResult> run_process(const ProcessSpec& spec) {
  auto child = start_process(spec);
  if (!child) {
    return std::unexpected(child.error());
  }
  return wait_for_process(*child);
}

bool process_is_running(std::uint32_t process_id) {
  // kill() would read 0 and ids beyond pid_t as process groups; no process has them.
  if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return false;
  }
  // Any answer but ESRCH counts as running, so a process that refuses the signal with EPERM is
  // still reported alive.
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno != ESRCH;
}

OsResult<void> make_executable(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    return os_failure(errno);
  }
  // 07777 keeps the permission, set-id and sticky bits and drops the file type; only the owner's
  // execute bit is added.
  if (::chmod(file.c_str(), (status.st_mode & 07777) | S_IXUSR) != 0) {
    return os_failure(errno);
  }
  return {};
}

}  // namespace talvoren::platform
