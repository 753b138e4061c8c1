#pragma once

#include <string>

#include "application/records.hpp"

namespace talvoren::presentation {

// The JSON texts that cross the window boundary, written compactly.
std::string write_progress_payload(const application::ProgressUpdate& update);
std::string write_manifest_ready_payload(const application::ManifestReadyPayload& payload);
std::string write_inspection(const application::SystemInspection& inspection);

}  // namespace talvoren::presentation
