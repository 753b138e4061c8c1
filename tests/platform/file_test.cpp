/*
 * Checks that File::create_new writes a fresh file and fails with EEXIST on an existing path.
 */
#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/temp_dir.hpp"

namespace talvoren::platform {
namespace {

TEST(FileCreateNew, OpensANewFileForWritingAndNeverAnExistingOne) {
  testing::TempDir temp;
  const auto path = temp / "talvoren-1-2-x.zip";
  auto file = File::create_new(path);
  ASSERT_TRUE(file);
  const std::string_view data = "abc";
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(data))));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(testing::read_file(path), "abc");

  // The second call must fail rather than open or truncate, and the reread proves the first
  // content survived.
  EXPECT_EQ(File::create_new(path).error().code, EEXIST);
  EXPECT_EQ(testing::read_file(path), "abc");
}

}  // namespace
}  // namespace talvoren::platform
