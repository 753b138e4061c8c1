#pragma once

#include <memory>

#include "presentation/commands.hpp"

namespace talvoren::presentation {

// Exit code of a launcher that could not start its window.
inline constexpr int STARTUP_FAILED = 101;

// Builds the application context, runs the window application until its window closes and
// ends the process: 0 after a normal end, 101 with one line on standard error otherwise.
// Ends at once, whatever an installation's worker is doing.
[[noreturn]] void run_app(std::shared_ptr<AdapterFactory> adapters);

}  // namespace talvoren::presentation
