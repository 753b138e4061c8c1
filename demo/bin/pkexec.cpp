// Stand-in for pkexec on the demo's PATH: "pkexec PROGRAM ARGUMENTS…" runs the program as the same
// user, with the caller's environment and standard streams, and answers its exit code, as a
// prompt the user accepted would. The real pkexec would run it as root with a cleaned
// environment, outside the sandbox. With TALVOREN_DEMO_DECLINE_ELEVATION set it answers 126,
// pkexec's code for a dismissed prompt.

#include <cstdio>
#include <string>
#include <vector>

#include <string_view>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace {

// The stand-in's texts, in one place.
namespace text {
constexpr std::string_view usage = "usage: pkexec PROGRAM [ARGUMENTS…]\n";
constexpr std::string_view not_started = "pkexec: {}: {}\n";
}  // namespace text

}  // namespace

int main(int argc, char** argv) {
  namespace platform = talvoren::platform;
  if (argc < 2) {
    fmt::print(stderr, text::usage);
    return 127;
  }
  if (platform::environment_variable("TALVOREN_DEMO_DECLINE_ELEVATION")) return 126;
  platform::ProcessSpec spec;
  spec.program = argv[1];
  spec.arguments.assign(argv + 2, argv + argc);
  spec.input = platform::ProcessSpec::Input::inherit;
  spec.output = platform::ProcessSpec::Output::inherit;
  const auto result = platform::run_process(spec);
  if (!result) {
    fmt::print(stderr, text::not_started, argv[1], result.error().text());
    return 127;
  }
  return result->exit_code;
}
