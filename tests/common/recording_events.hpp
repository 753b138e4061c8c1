#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "application/ports.hpp"

namespace talvoren::testing {

// Keeps every progress record with the moment it arrived. `on_progress`, when set, decides what
// `progress` answers (and may act, e.g. set a cancel flag); the record is kept either way.
class RecordingEvents final : public application::InstallationEvents {
 public:
  struct Received {
    application::ProgressUpdate update;
    std::chrono::steady_clock::time_point at;
  };

  std::function<support::Status(const application::ProgressUpdate&)> on_progress;

  support::Status manifest_ready(application::ManifestReadyPayload) override { return {}; }
  support::Status progress(application::ProgressUpdate update) override;

  std::vector<Received> received() const;
  std::vector<application::ProgressUpdate> updates() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

}  // namespace talvoren::testing
