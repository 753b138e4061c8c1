#include "presentation/event_publisher.hpp"

#include <exception>

#include "presentation/payloads.hpp"

namespace talvoren::presentation {
namespace {

// A payload that cannot be written fails the send like the channel would, with its text.
template <class Write>
support::Status send(EventChannel& channel, std::string_view event, Write write) {
  try {
    return channel.emit(event, write());
  } catch (const std::exception& error) {
    return support::failure(error.what());
  }
}

}  // namespace

support::Status WindowEventPublisher::manifest_ready(application::ManifestReadyPayload payload) {
  return send(*channel_, MANIFEST_READY_EVENT,
              [&] { return write_manifest_ready_payload(payload); });
}

support::Status WindowEventPublisher::progress(application::ProgressUpdate update) {
  return send(*channel_, PROGRESS_EVENT, [&] { return write_progress_payload(update); });
}

}  // namespace talvoren::presentation
