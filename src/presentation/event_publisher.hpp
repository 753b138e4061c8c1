#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "application/ports.hpp"

namespace talvoren::presentation {

// The running window application as the sender of events: queues one event for every page and
// listener and returns without waiting for the page. Safe to call from any thread.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  virtual support::Status emit(std::string_view event, std::string payload_json) = 0;
};

inline constexpr std::string_view MANIFEST_READY_EVENT = "manifest-ready";
inline constexpr std::string_view PROGRESS_EVENT = "launcher-progress";

// The window's side of the events port: each record becomes its JSON payload on the channel.
class WindowEventPublisher final : public application::InstallationEvents {
 public:
  explicit WindowEventPublisher(std::shared_ptr<EventChannel> channel)
      : channel_(std::move(channel)) {}

  support::Status manifest_ready(application::ManifestReadyPayload payload) override;
  support::Status progress(application::ProgressUpdate update) override;

 private:
  std::shared_ptr<EventChannel> channel_;
};

}  // namespace talvoren::presentation
