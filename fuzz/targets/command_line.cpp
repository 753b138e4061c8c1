// The Windows command-line rules: the arguments of the input (separated by NULs, which no command
// line can hold) are built into one text whose splitting gives them back; and the input as a
// command line splits into arguments that build and split to the same list again.

#include <string>
#include <vector>

#include "common/fuzz_support.hpp"
#include "support/command_line.hpp"

using talvoren::fuzz::check;
using talvoren::support::build_command_line;
using talvoren::support::split_command_line;

namespace {

std::string listed(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) {
    out += "[" + argument + "]";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = talvoren::fuzz::as_text(data, size);

  std::vector<std::string> arguments;
  if (!text.empty()) {
    for (std::size_t start = 0;;) {
      const auto end = text.find('\0', start);
      arguments.emplace_back(text.substr(start, end - start));
      if (end == std::string_view::npos) {
        break;
      }
      start = end + 1;
    }
  }
  const std::string built = build_command_line(arguments);
  check(split_command_line(built) == arguments, "splitting what was built gives the arguments back",
        listed(arguments) + " -> " + built);

  if (text.find('\0') == std::string_view::npos) {
    const auto split = split_command_line(text);
    const std::string again = build_command_line(split);
    check(split_command_line(again) == split, "a split command line builds and splits to itself",
          std::string(text) + " -> " + again);
  }
  return 0;
}
