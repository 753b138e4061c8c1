#pragma once

#include <optional>
#include <string_view>

namespace talvoren::testing {

// The switch that makes the platform test program a child of its own tests; the next argument
// names the job:
//   echo ARGS...  writes each argument and "|" to standard output, TALVOREN_X to standard error
//   exit N        ends with the 32-bit status N (decimal)
//   flood         writes 300000 "e" to standard error, then 500000 "o" to standard output
//   self          writes its own executable's path, a line feed and its first argument
//   input         reads standard input to its end and writes how many bytes it held
inline constexpr std::string_view CHILD_SWITCH = "--talvoren-platform-child";

// The job's exit code when this start is a child's, nothing otherwise.
std::optional<int> run_platform_child();

}  // namespace talvoren::testing
