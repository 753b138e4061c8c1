/*
 * Records each progress update with its arrival time under a mutex, and lets a test hook decide
 * the status that is returned.
 */
#include "common/recording_events.hpp"

namespace talvoren::testing {

support::Status RecordingEvents::progress(application::ProgressUpdate update) {
  // The time is taken before the hook runs, so a slow hook does not shift the recorded moment.
  const auto at = std::chrono::steady_clock::now();
  support::Status answer;
  if (on_progress) answer = on_progress(update);
  const std::lock_guard lock(mutex_);
  received_.push_back({std::move(update), at});
  return answer;
}

std::vector<RecordingEvents::Received> RecordingEvents::received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

std::vector<application::ProgressUpdate> RecordingEvents::updates() const {
  std::vector<application::ProgressUpdate> updates;
  for (auto& received : received()) updates.push_back(std::move(received.update));
  return updates;
}

}  // namespace talvoren::testing
