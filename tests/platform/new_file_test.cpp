#include <gtest/gtest.h>

#include <cerrno>

#include "common/temp_dir.hpp"
#include "platform/new_file.hpp"

namespace talvoren::platform {
namespace {

TEST(CreateNewFile, CreatesAnEmptyFileOnlyWhereNothingHasTheName) {
  testing::TempDir temp;
  const auto path = temp / "probe.dll";
  ASSERT_FALSE(create_new_file(path));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // An existing file is neither replaced nor truncated.
  testing::write_file(path, "keep");
  EXPECT_EQ(create_new_file(path).value(), EEXIST);
  EXPECT_EQ(testing::read_file(path), "keep");

  EXPECT_EQ(create_new_file(temp.path()).value(), EEXIST);
  EXPECT_EQ(create_new_file(temp / "missing" / "probe.dll").value(), ENOENT);
}

}  // namespace
}  // namespace talvoren::platform
