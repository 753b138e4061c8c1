/*
 * Runs one job when the platform tests start their own program with CHILD_SWITCH, so process tests
 * get a child whose behaviour they control. run_platform_child reads the arguments, picks the job
 * from the third one, writes to the standard streams and returns the exit code. Any other start
 * returns nothing, and the tests run instead.
 */
#include "platform_child.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::testing {
namespace {

// Writes the bytes raw, without formatting or a terminator; the count fwrite returns is not
// checked.
void write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

std::optional<int> run_platform_child() {
  const std::vector<std::string> arguments = platform::process_arguments();
  // Index 0 is the program, 1 the switch and 2 the job, so fewer than three arguments can't be a
  // child start.
  if (arguments.size() < 3 || arguments[1] != CHILD_SWITCH) {
    return std::nullopt;
  }
  const std::string_view job = arguments[2];
#ifdef _WIN32
  // Bytes as they are: no line feed becomes CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  if (job == "echo") {
    for (std::size_t i = 3; i < arguments.size(); ++i) {
      write(stdout, arguments[i] + "|");
    }
    write(stderr, platform::environment_variable("TALVOREN_X").value_or("<unset>"));
    return 0;
  }
  if (job == "exit" && arguments.size() == 4) {
    std::uint32_t status = 0;
    // An unparsable N leaves status at 0, because from_chars does not touch the value on failure.
    std::from_chars(arguments[3].data(), arguments[3].data() + arguments[3].size(), status);
    // The status as the system keeps it: all 32 bits on Windows, the low 8 on POSIX.
    return static_cast<int>(status);
  }
  if (job == "flood") {
    // Standard error is flushed before standard output gets anything, so the parent must take more
    // than a pipe holds from standard error while output is still to come.
    write(stderr, std::string(300000, 'e'));
    std::fflush(stderr);
    write(stdout, std::string(500000, 'o'));
    return 0;
  }
  if (job == "self") {
    write(stdout, support::display_path(platform::current_executable_path().value()) + "\n" + arguments[0]);
    return 0;
  }
  if (job == "input") {
    std::size_t count = 0;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
      count += read;
    }
    write(stdout, std::to_string(count));
    return 0;
  }
  // Status 2 marks an unknown job, or an exit job with the wrong number of arguments.
  return 2;
}

}  // namespace talvoren::testing
