// Cases where Windows differs from the POSIX side: share modes, UTF-16 names, the verbatim final
// path, the system's texts and registry types, the search order of a bare name.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/thread.hpp"
#include "platform_child.hpp"
#include "support/utf8.hpp"

// The seam's names first: the system's header turns some of them into macros.
#include <windows.h>

namespace talvoren::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view polish_folder = "Gry/Łódź ąę 𝄞";

TEST(Win32Files, APrivateNewFileDeniesEveryOtherOpenAndAReadingOneDeniesNothing) {
  testing::TempDir temp;
  {
    auto own = File::create_private(temp / "staged.zip");
    ASSERT_TRUE(own);
    const auto other = File::open_for_reading(temp / "staged.zip");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, ERROR_SHARING_VIOLATION);
  }
  testing::write_file(temp / "shared", "x");
  auto reading = File::open_for_reading(temp / "shared");
  ASSERT_TRUE(reading);
  EXPECT_TRUE(File::create_for_writing(temp / "shared"));
  EXPECT_TRUE(::DeleteFileW((temp / "shared").c_str()));
}

TEST(Win32Files, AnUnchangeableFileCanBeReadAndRunButNeitherWrittenNorDeleted) {
  testing::TempDir temp;
  const fs::path program = temp / "installer.exe";
  fs::copy_file(current_executable_path().value(), program);
  {
    auto held = File::open_unchangeable(program);
    ASSERT_TRUE(held) << held.error().text();
    const auto writing = File::create_for_writing(program);
    ASSERT_FALSE(writing);
    EXPECT_EQ(writing.error().code, ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(::DeleteFileW(program.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::MoveFileW(program.c_str(), (temp / "other.exe").c_str()));
    EXPECT_TRUE(File::open_for_reading(program));
    const auto ran = run_process({.program = program, .arguments = {std::string(testing::CHILD_SWITCH), "exit", "3"}});
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->exit_code, 3);
  }
  // Once released, the file is anyone's again.
  EXPECT_TRUE(File::create_for_writing(program));
  EXPECT_TRUE(::DeleteFileW(program.c_str()));
}

TEST(Win32Files, UnicodeNamesSurviveEveryCallIntact) {
  testing::TempDir temp;
  const fs::path folder = (temp.path() / support::path_from_utf8(polish_folder)).make_preferred();
  fs::create_directories(folder);
  ASSERT_TRUE(File::create_new(folder / support::path_from_utf8("zażółć.txt")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(support::display_path(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"zażółć.txt"});

  const auto resolved = final_path(folder);
  ASSERT_TRUE(resolved) << resolved.error().text();
  const std::string text = support::display_path(*resolved);
  EXPECT_EQ(text.substr(text.size() - std::string_view("Gry\\Łódź ąę 𝄞").size()), "Gry\\Łódź ąę 𝄞");
  EXPECT_EQ(support::path_from_utf8(text), *resolved);

  // The program itself from such a folder: its own path and first argument come back as UTF-8.
  const fs::path copy = folder / "talvoren tests.exe";
  fs::copy_file(current_executable_path().value(), copy);
  const auto self = run_process({.program = copy, .arguments = {std::string(testing::CHILD_SWITCH), "self"}});
  ASSERT_TRUE(self) << self.error().text();
  EXPECT_EQ(self->standard_output, support::display_path(copy) + "\n" + support::display_path(copy));
}

TEST(Win32Files, TheFinalPathIsTheSystemsVerbatimFormInTheFoldersOwnLetterCase) {
  testing::TempDir temp;
  fs::create_directories(temp / "Multi Theft Auto");
  // A trailing separator and another letter case name the same folder.
  const auto resolved = final_path(temp / "MULTI THEFT AUTO\\");
  ASSERT_TRUE(resolved) << resolved.error().text();
  const std::string text = support::display_path(*resolved);
  EXPECT_EQ(text.substr(0, 4), "\\\\?\\") << text;
  EXPECT_EQ(text.substr(5, 2), ":\\") << text;
  EXPECT_EQ(support::display_path(resolved->filename()), "Multi Theft Auto") << text;
  EXPECT_TRUE(fs::is_directory(*resolved)) << text;

  // The folders below it are made as below any other folder, a trailing separator too.
  const fs::path below = *resolved / "mods" / "deathmatch" / "resources";
  ASSERT_TRUE(create_folders(below)) << support::display_path(below);
  EXPECT_TRUE(fs::is_directory(temp / "Multi Theft Auto" / "mods" / "deathmatch" / "resources"));
  EXPECT_TRUE(create_folders(below)) << "a second time";
  EXPECT_TRUE(create_folders(support::path_from_utf8(support::display_path(*resolved) + "\\x\\y\\")));
  EXPECT_TRUE(fs::is_directory(temp / "Multi Theft Auto" / "x" / "y"));
  testing::write_file(temp / "Multi Theft Auto" / "file", "x");
  const auto blocked = create_folders(*resolved / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().code, 0);
}

TEST(Win32Errors, TextsComeFromTheSystemInTheSeamsForm) {
  for (const int code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_CANCELLED, ERROR_SHARING_VIOLATION}) {
    const std::string text = OsError{code}.text();
    const std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_TRUE(OsError{ERROR_FILE_EXISTS}.names_existing_file());
  EXPECT_TRUE(OsError{ERROR_ALREADY_EXISTS}.names_existing_file());
  EXPECT_FALSE(OsError{ERROR_FILE_NOT_FOUND}.names_existing_file());
}

// libstdc++'s file-system calls report the C runtime's errno for some failures: their texts must
// be the system's texts of the Windows codes of the same meaning, not of the codes that happen to
// have the errno's number.
TEST(Win32Errors, TheRuntimesErrnoValuesBecomeTheWindowsCodesOfTheSameMeaning) {
  const struct {
    std::errc value;
    int code;
  } cases[] = {
      {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
      {std::errc::permission_denied, ERROR_ACCESS_DENIED},
      {std::errc::file_exists, ERROR_ALREADY_EXISTS},
      {std::errc::invalid_argument, ERROR_INVALID_PARAMETER},
      {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
      {std::errc::no_space_on_device, ERROR_DISK_FULL},
      {std::errc::filename_too_long, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(OsError::from(std::make_error_code(entry.value)).code, entry.code) << static_cast<int>(entry.value);
  }
  // A Windows code stays as it is.
  EXPECT_EQ(OsError::from(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())).code,
            ERROR_SHARING_VIOLATION);

  // A real one: copying onto a folder fails with EINVAL (22, which as a Windows code would be
  // "the device does not recognize the command").
  testing::TempDir temp;
  testing::write_file(temp / "file", "x");
  fs::create_directories(temp / "folder");
  std::error_code error;
  fs::copy_file(temp / "file", temp / "folder", fs::copy_options::overwrite_existing, error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.category(), std::generic_category());
  const std::string text = OsError::from(error).text();
  EXPECT_TRUE(text.ends_with(" (os error 87)")) << text;
}

TEST(Win32Registry, ValuesOfEveryTypeComeBackAsStored) {
  const std::string subkey = "Software\\Talvoren Win32 Test " + std::to_string(current_process_id());
  auto created = registry_create_key(RegistryHive::current_user, subkey, 0x20006 /* KEY_WRITE */);
  ASSERT_TRUE(created) << created.error().text();
  const std::vector<std::byte> expand = [] {
    auto data = support::utf8_to_utf16le("%LOCALAPPDATA%\\Gry");
    data.insert(data.end(), 2, std::byte{0});
    return data;
  }();
  const std::vector<std::byte> number = {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}};
  ASSERT_TRUE(registry_set_value(created->key, "Expand", 2 /* REG_EXPAND_SZ */, expand));
  ASSERT_TRUE(registry_set_value(created->key, "Number", 4 /* REG_DWORD */, number));
  auto key = registry_open_key(RegistryHive::current_user, subkey, 0x20019 /* KEY_READ */);
  ASSERT_TRUE(key);
  std::vector<std::byte> buffer(2048);
  const auto read_expand = registry_query_value(*key, "Expand", buffer);
  ASSERT_TRUE(read_expand);
  EXPECT_EQ(read_expand->type, 2u);
  EXPECT_EQ(std::vector(buffer.begin(), buffer.begin() + read_expand->size), expand);
  const auto read_number = registry_query_value(*key, "Number", buffer);
  ASSERT_TRUE(read_number);
  EXPECT_EQ(read_number->type, 4u);
  EXPECT_EQ(read_number->size, 4u);
  // Writing through a key opened for reading is the system's access denied.
  const auto refused = registry_set_value(*key, "Number", 4, number);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, support::path_from_utf8(subkey).c_str());
}

TEST(Win32Processes, TheSystemFolderComesBeforePathAndANameGetsItsExtension) {
  std::wstring system(MAX_PATH, L'\0');
  system.resize(::GetSystemDirectoryW(system.data(), MAX_PATH));
  testing::TempDir temp;
  fs::create_directories(temp / "bin");
  fs::copy_file(current_executable_path().value(), temp / "bin" / "cmd.exe");
  testing::ScopedEnvironment environment;
  environment.set("PATH", support::display_path(temp / "bin"));
  const auto found = find_program("cmd");
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_TRUE(fs::equivalent(*found, fs::path(system) / "cmd.exe")) << support::display_path(*found);

  // What only PATH has is found there.
  fs::copy_file(current_executable_path().value(), temp / "bin" / "talvoren-only-here.exe");
  const auto on_path = find_program("talvoren-only-here.exe");
  ASSERT_TRUE(on_path);
  EXPECT_TRUE(fs::equivalent(*on_path, temp / "bin" / "talvoren-only-here.exe"));
}

TEST(Win32Threads, TheThreadHasTheStackItAskedFor) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ASSERT_TRUE(run_on_thread(8 * 1024 * 1024, [&] { ::GetCurrentThreadStackLimits(&low, &high); }));
  EXPECT_GE(high - low, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace talvoren::platform
#endif
