/*
 * Runs work on a new thread with a chosen stack size and joins it, so run_on_thread returns only
 * after work has finished. The work function crosses to the thread as a pointer to the caller's
 * own parameter.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include "support/handle.hpp"

namespace talvoren::platform {
namespace {

void* run_work(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

OsResult<void> run_on_thread(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    return os_failure(error);
  }
  // The attributes are destroyed on every return path below, including the failures.
  const support::Handle<pthread_attr_t*, ::pthread_attr_destroy> attributes_owner(&attributes);
  if (const int error = ::pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
    return os_failure(error);
  }
  pthread_t thread;
  if (const int error = ::pthread_create(&thread, &attributes, run_work, &work); error != 0) {
    return os_failure(error);
  }
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace talvoren::platform
