/*
 * Tests the desktop shortcut writer by pointing USERPROFILE at a profile inside a temporary
 * directory, calling the creator, and reading back the .url file from that profile's Desktop
 * folder to compare it with the exact expected text. SetUp makes the Desktop folder before any
 * call. desktop_entries lists what ended up there, so refused calls can be shown to have written
 * nothing. The expected icon line is the path of the running test program, so the comparison holds
 * wherever the tests run.
 */
#include "infrastructure/client_files/shortcut.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result_text.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using talvoren::testing::error_text;
using talvoren::testing::read_file;
using talvoren::testing::ScopedEnvironment;
using talvoren::testing::TempDir;

// Refusals are checked against these texts whole, so any change to the wording must be made here
// too.
constexpr std::string_view bad_address = "Manifest zawiera nieprawidłowy adres serwera.";
constexpr std::string_view bad_scheme = "Manifest zawiera niedozwolony protokół skrótu.";

class CreateShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(desktop);
    // The profile folder name holds a non-ASCII letter, so the writer has to find the Desktop
    // through a variable whose text goes beyond ASCII.
    environment.set("USERPROFILE", support::display_path(profile));
  }

  // Four lines, each ending in CR LF: the section header, the address, the icon file taken from
  // the current executable, and icon index 0.
  std::string expected_content(std::string_view url) const {
    return "[InternetShortcut]\r\nURL=" + std::string(url) + "\r\nIconFile=" +
           support::display_path(platform::current_executable_path().value()) + "\r\nIconIndex=0\r\n";
  }

  // Every entry directly inside Desktop; its size shows whether nothing, or nothing extra, was
  // written.
  std::vector<fs::path> desktop_entries() const {
    return {fs::directory_iterator(desktop), fs::directory_iterator()};
  }

  TempDir dir;
  fs::path profile = dir / "Użytkownik";
  fs::path desktop = profile / "Desktop";
  ScopedEnvironment environment;
  DesktopShortcutCreator creator;
};

TEST_F(CreateShortcut, WritesFourCrLfLinesWithTheAddressAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Talvoren", "mtasa://127.0.0.1:22003"},
      {"Talvoren-RP-2", "MTASA://Serwer.Talvoren.pl:22003/ścieżka?x=1"},
  };
  for (const auto& [name, url] : cases) {
    ASSERT_TRUE(creator.create_shortcut(name, url)) << url;
    EXPECT_EQ(read_file(desktop / (name + ".url")), expected_content(url)) << url;
  }
  // Two distinct names give exactly two files, so no temporary or stray file is left beside them.
  EXPECT_EQ(desktop_entries().size(), 2u);
}

TEST_F(CreateShortcut, NamesTheFileAfterTheSanitisedName) {
  ASSERT_TRUE(create_shortcut("Talvoren RP – zażółć 1.0", "mtasa://serwer.talvoren.pl"));
  ASSERT_TRUE(create_shortcut("", "mtasa://serwer.talvoren.pl"));
  // Each character outside ASCII letters and digits becomes one underscore, and a multi-byte
  // letter still counts as one character: " – " gives three, "żółć " gives five, and the dot in
  // 1.0 gives one.
  EXPECT_TRUE(fs::is_regular_file(desktop / "Talvoren_RP___za_____1_0.url"));
  // An empty name is not refused; the file is then named by its extension alone.
  EXPECT_TRUE(fs::is_regular_file(desktop / ".url"));
}

TEST_F(CreateShortcut, ASecondRunOverwritesTheFirst) {
  ASSERT_TRUE(create_shortcut("Talvoren", "mtasa://bardzo-dluga-nazwa-serwera.talvoren.pl:22003"));
  ASSERT_TRUE(create_shortcut("Talvoren", "mtasa://1.2.3.4"));
  // The second address is shorter, and no tail of the first is left, so the file is replaced
  // rather than written over in place.
  EXPECT_EQ(read_file(desktop / "Talvoren.url"), expected_content("mtasa://1.2.3.4"));
}

TEST_F(CreateShortcut, RefusesAddressesBeforeTouchingTheDisk) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"mtasa:x", bad_scheme},
      {"mtasa:///x", bad_scheme},
      {"mtasa://", bad_scheme},
      {"https://serwer.talvoren.pl", bad_scheme},
      {"http://1.2.3.4:22003", bad_scheme},
      {"mtasa-x://1.2.3.4", bad_scheme},
      {"nie adres", bad_address},
      {"", bad_address},
  };
  // Not even the missing profile is noticed: the address is judged first.
  environment.unset("USERPROFILE");
  // A known scheme with no host after "//" counts as a wrong scheme just like another scheme,
  // while text with no scheme at all is a bad address.
  for (const auto& [url, message] : cases) {
    EXPECT_EQ(error_text(create_shortcut("Talvoren", url)), message) << url;
  }
  // No refused call created the file, even partly.
  EXPECT_TRUE(desktop_entries().empty());
}

// The file is written line by line: a control character in the address would start lines of
// its own, such as an icon fetched from another computer (which hands it the user's credentials).
TEST_F(CreateShortcut, RefusesAnAddressHoldingAControlCharacter) {
  // Every case holds a byte below 0x20 or the 0x7F byte; the NUL case needs its explicit length of
  // 13, because a plain literal would end before the NUL.
  const std::vector<std::string> cases{
      "mtasa://host\r\nIconIndex=5",
      "mtasa://host\nIconFile=\\\\host\\share\\x.ico",
      "mtasa://1.2.3.4\r\nURL=https://elsewhere.example",
      "mtasa://host\r",
      "mtasa://ho\tst:22003",
      std::string("mtasa://host\0", 13),
      "mtasa://host/\x7f",
      "mtasa://host/\x1b[2J",
  };
  for (const auto& url : cases) {
    EXPECT_EQ(error_text(create_shortcut("Talvoren", url)), bad_address) << url;
  }
  EXPECT_TRUE(desktop_entries().empty());
  // Characters above U+007F are no line break: the address is written as given, in UTF-8.
  const std::string spaced = "mtasa://serwer.talvoren.pl/zażółć\u00a0\u2028";
  ASSERT_TRUE(create_shortcut("Talvoren", spaced));
  EXPECT_EQ(read_file(desktop / "Talvoren.url"), expected_content(spaced));
}

TEST_F(CreateShortcut, NeedsTheProfileAndItsDesktopFolder) {
  environment.unset("USERPROFILE");
  // With USERPROFILE unset, the expected result is the profile message, not an OS error.
  EXPECT_EQ(error_text(create_shortcut("Talvoren", "mtasa://1.2.3.4")), "Nie znaleziono profilu użytkownika.");

  environment.set("USERPROFILE", support::display_path(dir / "bez-pulpitu"));
  // The profile exists but has no Desktop folder inside it.
  fs::create_directories(dir / "bez-pulpitu");
#ifdef _WIN32
  // Wine's wording differs from Windows': the code and the form are compared.
  EXPECT_TRUE(error_text(create_shortcut("Talvoren", "mtasa://1.2.3.4")).ends_with(" (os error 3)"));
#else
  // The OS error for the missing folder is passed up as is.
  EXPECT_EQ(error_text(create_shortcut("Talvoren", "mtasa://1.2.3.4")), "No such file or directory (os error 2)");
#endif
  // The writer does not create a missing Desktop.
  EXPECT_FALSE(fs::exists(dir / "bez-pulpitu" / "Desktop"));
}

}  // namespace
}  // namespace talvoren::infrastructure
