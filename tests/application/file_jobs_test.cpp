#include "application/file_jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "common/temp_dir.hpp"
#include "platform/os_error.hpp"

namespace talvoren::application {
namespace {

namespace fs = std::filesystem;

// The runtime reports this failure as an errno (EINVAL); on Windows the text is the system's text
// of the Windows code of that meaning (87), not of the code numbered like the errno.
TEST(FileJobs, ACopyOntoAFolderFailsWithTheSystemsTextForAnInvalidArgument) {
  testing::TempDir temp;
  testing::write_file(temp / "file", "x");
  fs::create_directories(temp / "folder");
  const auto copied = copy_file_job(temp / "file", temp / "folder");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), platform::OsError::from(std::make_error_code(std::errc::invalid_argument)).text());
}

TEST(FileJobs, ACopyReplacesTheTargetsContent) {
  testing::TempDir temp;
  testing::write_file(temp / "file", "new");
  testing::write_file(temp / "target", "older text");
  ASSERT_TRUE(copy_file_job(temp / "file", temp / "target"));
  EXPECT_EQ(testing::read_file(temp / "target"), "new");
}

}  // namespace
}  // namespace talvoren::application
