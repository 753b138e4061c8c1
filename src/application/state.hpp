#pragma once

#include <atomic>
#include <string_view>

#include "application/records.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::application {

// How a run ends that the user cancelled, wherever the cancel is seen.
inline constexpr std::string_view cancelled_text = "Instalacja została anulowana.";

// Shared by the window commands and the running installation. Written only by
// sequentially consistent exchange, read only by loads.
struct ApplicationState {
  std::atomic<bool> cancel{false};
  std::atomic<bool> running{false};
};

// Returns `running` to false however the run ends.
class RunningGuard {
 public:
  explicit RunningGuard(std::atomic<bool>& running) : running_(running) {}
  ~RunningGuard() { running_.exchange(false); }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  std::atomic<bool>& running_;
};

support::Status check_cancelled(const ApplicationState& state);

ProgressUpdate stage_progress_with_detail(const model::ManifestStage& stage, ProgressPhase phase,
                                          std::string detail, double overall);
ProgressUpdate stage_progress_with_description(const model::ManifestStage& stage,
                                               ProgressPhase phase, const std::string& detail,
                                               double overall);
ProgressUpdate stage_progress_with_message(const model::ManifestStage& stage, ProgressPhase phase,
                                           std::string_view message, double overall);

}  // namespace talvoren::application
