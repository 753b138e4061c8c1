/*
 * Writes the three JSON payloads sent to the page: progress updates, the manifest-ready event with
 * its stages, and the result of the system inspection. Each payload builds a string through object
 * writers, and the writer's scope closes the object before the string is returned.
 */
#include "presentation/payloads.hpp"

#include "model/manifest_json.hpp"
#include "support/json_writer.hpp"

namespace talvoren::presentation {

namespace json = support::json;

namespace {

std::string with_buffer() {
  std::string out;
  // 128 bytes is only a starting capacity; longer payloads still grow the string.
  out.reserve(128);
  return out;
}

// Absent text becomes JSON null rather than a missing key, so the page always sees every field.
void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    json::write_null(out);
  }
}

}  // namespace

std::string write_progress_payload(const application::ProgressUpdate& update) {
  std::string out = with_buffer();
  {
    json::ObjectWriter object(out);
    json::write_string(object.key("stageId"), update.stageId);
    // The phase is written as its word, not as its enum number.
    json::write_string(object.key("phase"), application::phase_word(update.phase));
    json::write_string(object.key("title"), update.title);
    json::write_string(object.key("detail"), update.detail);
    json::write_u64(object.key("downloadedBytes"), update.downloadedBytes);
    json::write_u64(object.key("totalBytes"), update.totalBytes);
    json::write_u64(object.key("speedBytesPerSecond"), update.speedBytesPerSecond);
    json::write_f64(object.key("itemProgress"), update.itemProgress);
    json::write_f64(object.key("overallProgress"), update.overallProgress);
  }
  return out;
}

std::string write_manifest_ready_payload(const application::ManifestReadyPayload& payload) {
  std::string out = with_buffer();
  {
    json::ObjectWriter object(out);
    json::write_string(object.key("release"), payload.release);
    // The stages array is nested inside the object, and each element is written by the manifest
    // model's own stage writer.
    json::ArrayWriter stages(object.key("stages"));
    for (const auto& stage : payload.stages) {
      model::write_manifest_stage(stage, stages.element());
    }
  }
  return out;
}

std::string write_inspection(const application::SystemInspection& inspection) {
  std::string out = with_buffer();
  {
    json::ObjectWriter object(out);
    json::write_bool(object.key("gtaInstalled"), inspection.gtaInstalled);
    write_optional_text(object.key("gtaPath"), inspection.gtaPath);
    json::write_bool(object.key("mtaInstalled"), inspection.mtaInstalled);
    json::write_bool(object.key("mtaCompatible"), inspection.mtaCompatible);
    write_optional_text(object.key("mtaVersion"), inspection.mtaVersion);
    write_optional_text(object.key("mtaPath"), inspection.mtaPath);
  }
  return out;
}

}  // namespace talvoren::presentation
