/*
 * Checks that create_new_file makes an empty file only when the name is free, and reports each
 * refusal's errno as an OsError.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "common/temp_dir.hpp"
#include "platform/new_file.hpp"

namespace talvoren::platform {
namespace {

TEST(CreateNewFile, CreatesAnEmptyFileOnlyWhereNothingHasTheName) {
  testing::TempDir temp;
  const auto path = temp / "probe.dll";
  ASSERT_TRUE(create_new_file(path));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // An existing file is neither replaced nor truncated.
  testing::write_file(path, "keep");
  EXPECT_EQ(create_new_file(path).error().code, EEXIST);
  EXPECT_EQ(testing::read_file(path), "keep");

  // A folder also holds the name, so it gives EEXIST. A nonexistent parent gives ENOENT, whose
  // text carries the system message and the number.
  EXPECT_EQ(create_new_file(temp.path()).error().code, EEXIST);
  EXPECT_EQ(create_new_file(temp / "missing" / "probe.dll").error(), OsError{ENOENT});
  EXPECT_EQ(OsError{ENOENT}.text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace talvoren::platform
