#pragma once

#include <cstddef>
#include <functional>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end.
// Fails only when the thread cannot be created; `work` must not throw.
OsResult<void> run_on_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace talvoren::platform
