// The launcher of a build without a window host (Windows here: its window needs WebView2): the
// elevated mode when its switch is given, else the failed start the window's absence is.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "infrastructure/elevated_mode/elevated_mode.hpp"
#include "presentation/startup.hpp"
#include "presentation/texts.hpp"

int main() {
  if (const auto code = talvoren::infrastructure::run_elevated_mode()) {
    return *code;
  }
  const std::string line =
      fmt::format(talvoren::presentation::text::run_failed, "this build has no window host (WebView2)");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  return talvoren::presentation::STARTUP_FAILED;
}
