#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.hpp"
#include "support/variant_table.hpp"

namespace talvoren::application {

// What one inspection of the computer found; also the page's answer to inspect_system.
struct SystemInspection {
  bool gtaInstalled = false;
  std::optional<std::string> gtaPath;  // the GTA:SA folder found
  bool mtaInstalled = false;
  bool mtaCompatible = false;  // the MTA:SA found is a compatible 1.6
  std::optional<std::string> mtaVersion;  // the version text of the MTA:SA found
  std::optional<std::string> mtaPath;     // the MTA:SA folder found
  bool operator==(const SystemInspection&) const = default;
};

// The kind of step a progress record reports.
enum class ProgressPhase { Checking, Verifying, Downloading, Installing, Complete };

inline constexpr support::EnumWord<ProgressPhase> PROGRESS_PHASE_WORDS[] = {
    {ProgressPhase::Checking, "checking"},       {ProgressPhase::Verifying, "verifying"},
    {ProgressPhase::Downloading, "downloading"}, {ProgressPhase::Installing, "installing"},
    {ProgressPhase::Complete, "complete"},
};
inline constexpr support::EnumTable PROGRESS_PHASES(PROGRESS_PHASE_WORDS);

// The phase as the page reads it.
constexpr std::string_view phase_word(ProgressPhase phase) { return PROGRESS_PHASES.word(phase); }

// One step of progress: the payload of the "launcher-progress" event.
struct ProgressUpdate {
  std::string stageId;  // the stage's id, by which the page finds its row
  ProgressPhase phase = ProgressPhase::Checking;
  std::string title;   // the stage's title
  std::string detail;  // the status line under it
  std::uint64_t downloadedBytes = 0;  // of the current download so far
  std::uint64_t totalBytes = 0;       // the workflow's records: all the stage's item sizes added up
  std::uint64_t speedBytesPerSecond = 0;
  // Percent, 0 to 100, of the current step and of the whole run; not finite is written as null.
  double itemProgress = 0.0;
  double overallProgress = 0.0;
  bool operator==(const ProgressUpdate&) const = default;
};

// Where one item install sits within the run, for its overall percentages.
struct ItemProgressContext {
  double overall_base = 0.0;      // the overall percent at the start of the item's stage
  std::uint32_t stage_count = 1;  // stages of the manifest, at least 1
  std::uint32_t item_index = 0;   // within the items the stage installs
  std::uint32_t item_count = 1;   // items the stage installs, at least 1
  bool operator==(const ItemProgressContext&) const = default;
};

// The payload of the "manifest-ready" event: the page replaces its stage list with these.
struct ManifestReadyPayload {
  std::string release;                       // the manifest's release label
  std::vector<model::ManifestStage> stages;  // the manifest's stages whole, with their items
  bool operator==(const ManifestReadyPayload&) const = default;
};

}  // namespace talvoren::application
