#include "support/windows_path.hpp"

#include <gtest/gtest.h>

namespace talvoren::support {

// Found by argument-dependent lookup, so it lives beside the type.
void PrintTo(const WindowsComponent& component, std::ostream* out) {
  *out << static_cast<int>(component.kind) << ":" << component.text;
}

namespace {

using Kind = WindowsComponentKind;

struct ComponentsCase {
  std::string_view path;
  std::vector<WindowsComponent> expected;
};

void PrintTo(const ComponentsCase& test_case, std::ostream* out) { *out << test_case.path; }

class WindowsPathComponents : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(WindowsPathComponents, SplitsLikeTheWindowsParser) {
  EXPECT_EQ(windows_path_components(GetParam().path), GetParam().expected) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathComponents,
    ::testing::Values(
        ComponentsCase{"", {}},
        ComponentsCase{"mods\\deathmatch", {{Kind::Name, "mods"}, {Kind::Name, "deathmatch"}}},
        ComponentsCase{"a//b/", {{Kind::Name, "a"}, {Kind::Name, "b"}}},
        ComponentsCase{"a/./b", {{Kind::Name, "a"}, {Kind::Name, "b"}}},
        ComponentsCase{".\\a", {{Kind::CurrentDir, "."}, {Kind::Name, "a"}}},
        ComponentsCase{"a\\..\\b", {{Kind::Name, "a"}, {Kind::ParentDir, ".."}, {Kind::Name, "b"}}},
        ComponentsCase{"/a", {{Kind::Root, "/"}, {Kind::Name, "a"}}},
        ComponentsCase{"\\.\\a", {{Kind::Root, "\\"}, {Kind::Name, "a"}}},
        ComponentsCase{"C:a", {{Kind::Prefix, "C:"}, {Kind::Name, "a"}}},
        ComponentsCase{"c:/a", {{Kind::Prefix, "c:"}, {Kind::Root, "/"}, {Kind::Name, "a"}}},
        ComponentsCase{"1:a", {{Kind::Name, "1:a"}}},
        ComponentsCase{"ab:c/d:e", {{Kind::Name, "ab:c"}, {Kind::Name, "d:e"}}},
        ComponentsCase{"\\\\server\\share\\a",
                       {{Kind::Prefix, "\\\\server\\share"}, {Kind::Root, "\\"}, {Kind::Name, "a"}}},
        ComponentsCase{"\\\\.\\COM1", {{Kind::Prefix, "\\\\.\\COM1"}}},
        // After a verbatim prefix only the backslash separates.
        ComponentsCase{"\\\\?\\C:\\a/b",
                       {{Kind::Prefix, "\\\\?\\C:"}, {Kind::Root, "\\"}, {Kind::Name, "a/b"}}}));

TEST(WindowsPath, AbsoluteNeedsAPrefixWithARootOrAPrefixOtherThanADrive) {
  for (std::string_view path : {"C:\\a", "C:/", "\\\\server\\share", "\\\\?\\x", "\\\\.\\pipe"}) {
    EXPECT_TRUE(is_windows_path_absolute(path)) << path;
  }
  for (std::string_view path : {"", "a", "C:a", "\\a", "/a", "..\\a"}) {
    EXPECT_FALSE(is_windows_path_absolute(path)) << path;
  }
}

TEST(WindowsPath, ZipEnclosedNameRefusesEverythingThatLeavesTheStart) {
  for (std::string_view name : {"../b.txt", "/b.txt", "\\b.txt", "C:/b.txt", "C:b.txt", "a/../../b",
                                "\\\\server\\share\\b", "..", "./../b"}) {
    EXPECT_EQ(zip_enclosed_name(name), std::nullopt) << name;
  }
  // The file system would see a NUL as the end of the name.
  for (std::string_view name : {std::string_view("ok.txt\0../../x", 14), std::string_view("\0", 1),
                                std::string_view("a\0", 2)}) {
    EXPECT_EQ(zip_enclosed_name(name), std::nullopt) << ::testing::PrintToString(std::string(name));
  }
  for (std::string_view name : {"a/../b.txt", "./a", "a/b/", "a\\b", "a/./../b", ""}) {
    EXPECT_EQ(zip_enclosed_name(name), name) << name;
  }
}

TEST(WindowsPath, JoinsComponentsNeverABackslashInsideAName) {
  const std::filesystem::path base = "/base";
  EXPECT_EQ(join_windows_relative(base, "a\\b/c"), base / "a" / "b" / "c");
  EXPECT_EQ(join_windows_relative(base, "a/../b.txt"), base / "b.txt");
  EXPECT_EQ(join_windows_relative(base, ".\\a//b\\"), base / "a" / "b");
  EXPECT_EQ(join_windows_relative(base, ""), base);
  // A ".." never removes what the base itself holds.
  EXPECT_EQ(join_windows_relative(base, "../x"), base / "x");
  // After a verbatim prefix "/" is part of a name on Windows; joined here it would be a
  // separator, so it never begins an absolute path or climbs out of the base.
  EXPECT_EQ(join_windows_relative(base, "\\\\?\\\\/0"), base / "0");
  EXPECT_EQ(join_windows_relative(base, "\\\\?\\C:\\a/../../b/./c"), base / "b" / "c");
}

}  // namespace
}  // namespace talvoren::support
