/*
 * Holds helpers shared by the workflow. check_cancelled turns the shared cancel flag into the
 * cancelled failure text. The progress builders all fill the record in stage_progress_with_detail;
 * the two other forms only convert their text first.
 */
#include "application/state.hpp"

#include <cstdint>
#include <numeric>

namespace talvoren::application {

support::Status check_cancelled(const ApplicationState& state) {
  if (state.cancel.load()) {
    return support::failure(std::string(cancelled_text));
  }
  return {};
}

ProgressUpdate stage_progress_with_detail(const model::ManifestStage& stage, ProgressPhase phase,
                                          std::string detail, double overall) {
  // The download counters, speed and itemProgress stay 0; callers set itemProgress themselves when
  // they need it.
  ProgressUpdate update;
  update.stageId = stage.id;
  update.phase = phase;
  update.title = stage.title;
  update.detail = std::move(detail);
  // Every item counts, whether or not its condition selects it.
  update.totalBytes = std::accumulate(
      stage.items.begin(), stage.items.end(), std::uint64_t{0},
      [](std::uint64_t sum, const model::ManifestItem& item) {
        // Saturate: hostile sizes must not wrap around to a small total.
        std::uint64_t next = sum + item.size;
        // An unsigned sum that wraps ends up below the running sum. For example, UINT64_MAX - 1
        // plus 5 gives 3, which is less, so the total becomes UINT64_MAX and stays there.
        return next < sum ? UINT64_MAX : next;
      });
  update.overallProgress = overall;
  return update;
}

ProgressUpdate stage_progress_with_description(const model::ManifestStage& stage,
                                               ProgressPhase phase, const std::string& detail,
                                               double overall) {
  return stage_progress_with_detail(stage, phase, detail, overall);
}

ProgressUpdate stage_progress_with_message(const model::ManifestStage& stage, ProgressPhase phase,
                                           std::string_view message, double overall) {
  return stage_progress_with_detail(stage, phase, std::string(message), overall);
}

}  // namespace talvoren::application
