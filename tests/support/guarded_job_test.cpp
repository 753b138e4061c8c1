/*
 * Checks that run_guarded_job passes a job's value or failure through unchanged. Anything the job
 * throws becomes a failure naming a task number, with the message added when the thrown object
 * carries one.
 */
#include "support/guarded_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace talvoren::support {
namespace {

TEST(GuardedJob, PassesTheJobsResultOn) {
  EXPECT_EQ(run_guarded_job([]() -> Result<int> { return 7; }), 7);
  EXPECT_EQ(run_guarded_job([]() -> Status { return failure("x"); }).error(), "x");
}

TEST(GuardedJob, AJobThatThrowsEndsAsAFailedJob) {
  const Status with_message = run_guarded_job([]() -> Status { throw std::runtime_error("boom"); });
  EXPECT_THAT(with_message.error(), ::testing::MatchesRegex("task [0-9]+ panicked with message \"boom\""));
  const Status without = run_guarded_job([]() -> Status { throw 42; });
  EXPECT_THAT(without.error(), ::testing::MatchesRegex("task [0-9]+ panicked"));
}

// Neither job's exception has a message, so the two texts can differ only by their numbers.
TEST(GuardedJob, JobsOfDifferentKindsGetDifferentNumbers) {
  const Status first = run_guarded_job([]() -> Status { throw 1; });
  const Result<int> second = run_guarded_job([]() -> Result<int> { throw 2; });
  EXPECT_NE(first.error(), second.error());
}

}  // namespace
}  // namespace talvoren::support
