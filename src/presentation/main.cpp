// The Talvoren launcher: the elevated mode when its switch is given, else the window.
#include <memory>

#include "infrastructure/elevated_mode/elevated_mode.hpp"
#include "presentation/launcher_adapters.hpp"
#include "presentation/startup.hpp"

int main() {
  if (const auto code = talvoren::infrastructure::run_elevated_mode()) {
    return *code;
  }
  talvoren::presentation::run_app(std::make_shared<talvoren::presentation::LauncherAdapters>());
}
