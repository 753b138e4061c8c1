#include "application/file_jobs.hpp"

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "platform/os_error.hpp"

namespace talvoren::application {
namespace {

// (std::filesystem on mingw refuses to replace an existing file.)
TEST(FileJobs, ACopyReplacesTheTargetAndAFailureIsTheSystemsText) {
  testing::TempDir temp;
  testing::write_file(temp / "file", "new");
  testing::write_file(temp / "target", "older text");
  const auto copied = copy_file_job(temp / "file", temp / "target");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(testing::read_file(temp / "target"), "new");

  // "The file was not found" has the number 2 on both systems.
  const auto missing = copy_file_job(temp / "missing", temp / "target");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), platform::OsError{2}.text());
  EXPECT_EQ(testing::read_file(temp / "target"), "new");
}

}  // namespace
}  // namespace talvoren::application
