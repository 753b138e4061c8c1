/*
 * Runs one piece of work on a new Win32 thread with a requested stack reservation and blocks until
 * that work returns.
 */
#include "platform/thread.hpp"

#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {
namespace {

DWORD WINAPI run_work(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return 0;
}

}  // namespace

OsResult<void> run_on_thread(std::size_t stack_bytes, std::function<void()> work) {
  // The thread calls the function object in this frame through its address, so the wait below must
  // outlast the call.
  const HANDLE created = ::CreateThread(nullptr, stack_bytes, run_work, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (created == nullptr) {
    return win32::last_error();
  }
  const detail::Descriptor thread(win32::from_handle(created));
  ::WaitForSingleObject(win32::as_handle(thread.get()), INFINITE);
  return {};
}

}  // namespace talvoren::platform
