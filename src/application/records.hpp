#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.hpp"
#include "support/variant_table.hpp"

namespace talvoren::application {

// What one inspection of the computer found.
struct SystemInspection {
  bool gtaInstalled = false;
  std::optional<std::string> gtaPath;
  bool mtaInstalled = false;
  bool mtaCompatible = false;
  std::optional<std::string> mtaVersion;
  std::optional<std::string> mtaPath;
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
  std::string stageId;
  ProgressPhase phase = ProgressPhase::Checking;
  std::string title;
  std::string detail;
  std::uint64_t downloadedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t speedBytesPerSecond = 0;
  double itemProgress = 0.0;
  double overallProgress = 0.0;
  bool operator==(const ProgressUpdate&) const = default;
};

// Where one item install sits within the run, for its overall percentages.
struct ItemProgressContext {
  double overall_base = 0.0;
  std::uint32_t stage_count = 1;
  std::uint32_t item_index = 0;
  std::uint32_t item_count = 1;
  bool operator==(const ItemProgressContext&) const = default;
};

// The payload of the "manifest-ready" event.
struct ManifestReadyPayload {
  std::string release;
  std::vector<model::ManifestStage> stages;
  bool operator==(const ManifestReadyPayload&) const = default;
};

}  // namespace talvoren::application
