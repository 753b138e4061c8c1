/*
 * Tests the shared application state helpers: check_cancelled reports an error only after the
 * cancel flag is set, and RunningGuard clears the running flag whether its scope ends normally or
 * by an exception. The stage progress builders must fill the same record from a stage, whichever
 * of the three is called, summing its item sizes and saturating at the largest 64-bit value.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "application/state.hpp"

namespace talvoren::application {
namespace {

// Every item gets the same condition; the sizes are what the progress tests look at.
model::ManifestStage stage_with_sizes(std::initializer_list<std::uint64_t> sizes) {
  model::ManifestStage stage;
  stage.id = "gta";
  stage.title = "GTA";
  stage.description = "Opis";
  for (auto size : sizes) {
    model::ManifestItem item;
    item.size = size;
    item.condition = model::ItemCondition::GtaMissing;
    stage.items.push_back(item);
  }
  return stage;
}

TEST(CheckCancelled, FollowsTheCancelFlag) {
  ApplicationState state;
  // A value means carry on; after the flag is set the error carries the cancellation message.
  EXPECT_TRUE(check_cancelled(state).has_value());
  state.cancel.exchange(true);
  ASSERT_FALSE(check_cancelled(state).has_value());
  EXPECT_EQ(check_cancelled(state).error(), "Instalacja została anulowana.");
}

TEST(RunningGuard, ReleasesTheFlagOnEveryWayOut) {
  ApplicationState state;
  state.running.exchange(true);
  { RunningGuard guard(state.running); }
  EXPECT_FALSE(state.running.load());

  state.running.exchange(true);
  try {
    RunningGuard guard(state.running);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.running.load());
}

TEST(StageProgress, BuildersFillTheRecordTheSameWay) {
  const auto stage = stage_with_sizes({10, 32});
  const auto a = stage_progress_with_detail(stage, ProgressPhase::Checking, "tekst", 12.5);
  // The three builders take the detail in different forms but must give equal records.
  const auto b = stage_progress_with_description(stage, ProgressPhase::Checking, std::string("tekst"), 12.5);
  const auto c = stage_progress_with_message(stage, ProgressPhase::Checking, "tekst", 12.5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a.stageId, "gta");
  EXPECT_EQ(a.title, "GTA");
  EXPECT_EQ(a.detail, "tekst");
  // 10 + 32 = 42, counted over all items whatever their condition.
  EXPECT_EQ(a.totalBytes, 42u);  // conditions do not matter
  EXPECT_EQ(a.downloadedBytes, 0u);
  EXPECT_EQ(a.speedBytesPerSecond, 0u);
  EXPECT_EQ(a.itemProgress, 0.0);
  EXPECT_EQ(a.overallProgress, 12.5);
}

TEST(StageProgress, TotalOfAStageWithoutItemsIsZeroAndHugeSizesSaturate) {
  EXPECT_EQ(stage_progress_with_message(stage_with_sizes({}), ProgressPhase::Complete, "x", 0).totalBytes, 0u);
  // UINT64_MAX + 2 would wrap to 1; the test expects the total to stop at UINT64_MAX.
  EXPECT_EQ(stage_progress_with_message(stage_with_sizes({UINT64_MAX, 2}), ProgressPhase::Complete, "x", 0)
                .totalBytes,
            UINT64_MAX);
}

}  // namespace
}  // namespace talvoren::application
