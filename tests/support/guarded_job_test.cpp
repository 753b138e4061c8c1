#include "support/guarded_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace talvoren::support {
namespace {

// A run of digits in GoogleTest's regular expressions: its own simple syntax where the system has
// no POSIX ones (Windows).
#if GTEST_USES_SIMPLE_RE
#define DIGITS "\\d+"
#else
#define DIGITS "[0-9]+"
#endif

TEST(GuardedJob, PassesTheJobsResultOn) {
  EXPECT_EQ(run_guarded_job([]() -> Result<int> { return 7; }), 7);
  EXPECT_EQ(run_guarded_job([]() -> Status { return failure("x"); }).error(), "x");
}

TEST(GuardedJob, AJobThatThrowsEndsAsAFailedJob) {
  const Status with_message = run_guarded_job([]() -> Status { throw std::runtime_error("boom"); });
  EXPECT_THAT(with_message.error(), ::testing::MatchesRegex("task " DIGITS " panicked with message \"boom\""));
  const Status without = run_guarded_job([]() -> Status { throw 42; });
  EXPECT_THAT(without.error(), ::testing::MatchesRegex("task " DIGITS " panicked"));
}

TEST(GuardedJob, JobsOfDifferentKindsGetDifferentNumbers) {
  const Status first = run_guarded_job([]() -> Status { throw 1; });
  const Result<int> second = run_guarded_job([]() -> Result<int> { throw 2; });
  EXPECT_NE(first.error(), second.error());
}

}  // namespace
}  // namespace talvoren::support
