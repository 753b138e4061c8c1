/*
 * Tests the file-backed registry. Each hive is a text file in the .reg export format inside the
 * folder named by TALVOREN_REGISTRY_DIR, and the Registry fixture points that variable at a
 * temporary sandbox. Tests seed hives by hand or write through registry_create_key and
 * registry_set_value. They read back through read_value, which keeps growing its buffer while a
 * query answers more_data. The cases cover text encodings, the 32-bit view redirection,
 * case-insensitive names, access rights, malformed hives, concurrent writers, file ownership and
 * the default folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "common/unprivileged.hpp"
#include "platform/registry.hpp"
#include "support/utf8.hpp"

namespace talvoren::platform {
namespace {

namespace fs = std::filesystem;

// The byte form of a REG_SZ value: UTF-16LE text plus one two-byte NUL terminator, so "ab" becomes
// 61 00 62 00 00 00.
std::vector<std::byte> sz(std::string_view text) {
  auto data = support::utf8_to_utf16le(text);
  data.insert(data.end(), 2, std::byte{0});
  return data;
}

// Little-endian bytes of a REG_DWORD: 42 gives 2a 00 00 00.
std::vector<std::byte> dword(std::uint32_t value) {
  return {std::byte(value & 0xFF), std::byte((value >> 8) & 0xFF), std::byte((value >> 16) & 0xFF),
          std::byte(value >> 24)};
}

// One value's type and raw bytes; the defaulted == lets EXPECT_EQ compare type and data at once.
struct Read {
  RegistryType type;
  std::vector<std::byte> data;
  bool operator==(const Read&) const = default;
};

// One value through RegOpenKeyExW and RegQueryValueExW, growing the buffer as the call asks.
OsResult<Read> read_value(RegistryHive hive, std::string_view subkey, std::string_view name,
                          RegistryAccess access = KEY_READ) {
  auto key = registry_open_key(hive, subkey, access);
  if (!key) {
    return std::unexpected(key.error());
  }
  // The buffer starts at one byte, so nearly every value goes through the more_data path at least
  // once.
  std::vector<std::byte> buffer(1);
  for (;;) {
    auto answer = registry_query_value(*key, name, buffer);
    if (!answer) {
      return std::unexpected(answer.error());
    }
    if (answer->outcome == RegistryValueQuery::Outcome::complete) {
      // On completion, size is the length of the value, so the buffer is cut to exactly its bytes.
      buffer.resize(answer->size);
      return Read{answer->type, buffer};
    }
    // The query reported the full length it needs, so the next pass retries with a buffer that
    // large.
    buffer.resize(answer->size);
  }
}

OsResult<void> write_value(RegistryHive hive, std::string_view subkey, std::string_view name, RegistryType type,
                           const std::vector<std::byte>& data, RegistryAccess access = KEY_WRITE) {
  // Opens or creates the key with the given access and view, then sets one value; whether the key
  // was new is ignored.
  auto created = registry_create_key(hive, subkey, access);
  if (!created) {
    return std::unexpected(created.error());
  }
  return registry_set_value(created->key, name, type, data);
}

class Registry : public ::testing::Test {
 protected:
  // Every hive file is then the root key's name plus ".reg" inside the sandbox's registry folder.
  Registry() { environment_.set("TALVOREN_REGISTRY_DIR", folder().string()); }
  fs::path folder() const { return sandbox_ / "registry"; }
  fs::path hive(std::string_view name) const { return folder() / (std::string(name) + ".reg"); }

  testing::TempDir sandbox_;
  testing::ScopedEnvironment environment_;
};

TEST_F(Registry, ReadsAHiveWrittenByHandInTheExportFormat) {
  // The text starts with a UTF-8 byte order mark and uses CR LF lines. It holds a ';' comment, a
  // quoted string with escaped quotes and backslashes, the default value '@' and a dword. It also
  // holds hex(2) expandable text, hex(7) multi-text continued over two lines by a trailing
  // backslash, and plain hex.
  testing::write_file(hive("HKEY_LOCAL_MACHINE"),
                      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                      "\r\n"
                      "; seeded by hand\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Rockstar Games\\GTA San Andreas\\Installation]\r\n"
                      "\"ExePath\"=\"\\\"C:\\\\Games\\\\GTA San Andreas\\\\gta_sa.exe\\\"\"\r\n"
                      "@=\"default\"\r\n"
                      "\"Count\"=dword:0000002a\r\n"
                      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                      "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
                      "  62,00,00,00,00,00\r\n"
                      "\"Raw\"=hex:01,ff\r\n");
  const std::string_view key = "SOFTWARE\\Rockstar Games\\GTA San Andreas\\Installation";
  // The 64-bit view takes the key path as written, without redirection.
  const RegistryAccess view = KEY_READ | KEY_WOW64_64KEY;
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "ExePath", view),
            (Read{REG_SZ, sz("\"C:\\Games\\GTA San Andreas\\gta_sa.exe\"")}));
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "", view), (Read{REG_SZ, sz("default")}));
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "Count", view), (Read{REG_DWORD, dword(42)}));
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "Expand", view), (Read{REG_EXPAND_SZ, sz("%A%")}));
  // The hex(7) bytes hold "a", "b" and the closing empty string, which sz rebuilds from "a\0b\0"
  // plus its own terminator.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "Multi", view), (Read{REG_MULTI_SZ, sz(std::string("a\0b\0", 4))}));
  // Plain hex becomes REG_BINARY with its bytes unchanged.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "Raw", view), (Read{REG_BINARY, {std::byte{1}, std::byte{0xFF}}}));
  // Parents of a written key exist; other keys and values do not.
  EXPECT_TRUE(registry_open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rockstar Games", view));
  // Only whole components name a key; a prefix of a key's name is not a key.
  EXPECT_EQ(registry_open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rockstar", view).error(), OsError{ENOENT});
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "Missing", view).error(), OsError{ENOENT});
}

TEST_F(Registry, ReadsAHiveExportedAsUtf16) {
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zażółć]\r\n"
                           "\"Nazwa\"=\"gęś\"\r\n";
  const auto utf16 = support::utf8_to_utf16le(text);
  // A UTF-16LE byte order mark followed by the text's UTF-16LE bytes, so the file contains no
  // UTF-8 text.
  std::string bytes = "\xFF\xFE";
  for (const auto byte : utf16) {
    bytes += static_cast<char>(byte);
  }
  testing::write_file(hive("HKEY_CURRENT_USER"), bytes);
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "Software\\Zażółć", "Nazwa"), (Read{REG_SZ, sz("gęś")}));
}

TEST_F(Registry, TheThirtyTwoBitViewOfSoftwareIsTheWow6432Node) {
  const std::string_view key = "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common";
  // In the 32-bit view, a write under the machine hive's SOFTWARE key lands below
  // SOFTWARE\WOW6432Node, and the 64-bit view finds it at that path.
  ASSERT_TRUE(write_value(HKEY_LOCAL_MACHINE, key, "GTA:SA Path", REG_SZ, sz("C:\\GTA\\"),
                          KEY_WRITE | KEY_WOW64_32KEY));
  const Read written{REG_SZ, sz("C:\\GTA\\")};
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "GTA:SA Path", KEY_READ | KEY_WOW64_32KEY), written);
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All\\Common",
                       "GTA:SA Path", KEY_READ | KEY_WOW64_64KEY),
            written);
  // A path already naming the node is not redirected a second time.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All\\Common",
                       "GTA:SA Path", KEY_READ | KEY_WOW64_32KEY),
            written);
  // Without redirection the plain path holds no such value, and with no view flag the lookup acts
  // like the 64-bit view.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "GTA:SA Path", KEY_READ | KEY_WOW64_64KEY).error(),
            OsError{ENOENT});
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, key, "GTA:SA Path", KEY_READ).error(), OsError{ENOENT});
  // The hive file itself stores the redirected key name.
  EXPECT_NE(testing::read_file(hive("HKEY_LOCAL_MACHINE"))
                .find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Multi Theft Auto: San Andreas All\\Common]"),
            std::string::npos);

  // The current user's hive is the same in both views.
  ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "SOFTWARE\\Multi Theft Auto: San Andreas", "GTA:SA Path", REG_SZ,
                          sz("D:\\"), KEY_WRITE | KEY_WOW64_32KEY));
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "SOFTWARE\\Multi Theft Auto: San Andreas", "GTA:SA Path",
                       KEY_READ | KEY_WOW64_64KEY),
            (Read{REG_SZ, sz("D:\\")}));
}

TEST_F(Registry, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
  // Lookups fold letter case, non-ASCII letters included.
  ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "Software\\Zażółć Gęślą", "Ścieżka", REG_SZ, sz("1")));
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "SOFTWARE\\ZAŻÓŁĆ GĘŚLĄ", "ŚCIEŻKA"), (Read{REG_SZ, sz("1")}));
  auto created = registry_create_key(HKEY_CURRENT_USER, "software\\zażółć gęślą", KEY_WRITE);
  ASSERT_TRUE(created);
  // A third spelling opens the existing key, so created is false.
  EXPECT_FALSE(created->created);
  ASSERT_TRUE(registry_set_value(created->key, "ścieżka", REG_SZ, sz("2")));
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "Software\\Zażółć Gęślą", "Ścieżka"), (Read{REG_SZ, sz("2")}));
  const std::string text = testing::read_file(hive("HKEY_CURRENT_USER"));
  // The file keeps the first spelling of the key and of the value name, and only the data is
  // replaced.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Zażółć Gęślą]\n\"Ścieżka\"=\"2\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ścieżka"), std::string::npos);
}

TEST_F(Registry, AShortBufferAsksForMoreAndReceivesNothing) {
  ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "Software\\T", "v", REG_SZ, sz("abcdef")));
  auto key = registry_open_key(HKEY_CURRENT_USER, "Software\\T", KEY_READ);
  ASSERT_TRUE(key);
  // The 0x55 fill shows the short buffer is left untouched.
  std::vector<std::byte> buffer(4, std::byte{0x55});
  const auto answer = registry_query_value(*key, "v", buffer);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->outcome, RegistryValueQuery::Outcome::more_data);
  // 14 bytes are the six UTF-16 units of "abcdef" plus the two-byte terminator, and the type comes
  // back without the data.
  EXPECT_EQ(answer->size, 14u);
  EXPECT_EQ(answer->type, REG_SZ);
  EXPECT_EQ(buffer, std::vector<std::byte>(4, std::byte{0x55}));
}

TEST_F(Registry, KeysDoOnlyWhatTheirAccessAllows) {
  ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "Software\\T", "v", REG_DWORD, dword(1)));
  auto reading = registry_open_key(HKEY_CURRENT_USER, "Software\\T", KEY_READ);
  ASSERT_TRUE(reading);
  // A key opened for reading refuses a set with EACCES, and a key opened for writing refuses a
  // query the same way.
  EXPECT_EQ(registry_set_value(*reading, "v", REG_DWORD, dword(2)).error(), OsError{EACCES});
  auto writing = registry_open_key(HKEY_CURRENT_USER, "Software\\T", KEY_WRITE);
  ASSERT_TRUE(writing);
  std::vector<std::byte> buffer(16);
  EXPECT_EQ(registry_query_value(*writing, "v", buffer).error(), OsError{EACCES});
  EXPECT_TRUE(registry_close_key(std::move(*writing)));
}

TEST_F(Registry, WrittenValuesReadBackExactly) {
  // Every value must come back byte for byte, including forms a quoted string can't hold. These
  // are text with CR LF, text without its full terminator, an odd byte count, a dword shorter than
  // four bytes, empty binary data, a name with quotes and backslashes, and the default value under
  // the empty name.
  const std::vector<std::pair<std::string, Read>> values = {
      {"plain", {REG_SZ, sz("C:\\Program Files\\\"x\"")}},
      {"with line", {REG_SZ, sz("a\r\nb")}},                // not expressible as a quoted text
      {"no terminator", {REG_SZ, {std::byte{'a'}, std::byte{0}}}},
      {"odd", {REG_SZ, {std::byte{'a'}}}},
      {"expand", {REG_EXPAND_SZ, sz("%LOCALAPPDATA%\\x")}},
      {"multi", {REG_MULTI_SZ, sz(std::string("a\0b\0", 4))}},
      {"count", {REG_DWORD, dword(0xDEADBEEF)}},
      {"short dword", {REG_DWORD, {std::byte{1}}}},
      {"raw", {REG_BINARY, {}}},
      {"\"quoted\\name\"", {REG_SZ, sz("")}},
      {"", {REG_SZ, sz("default")}},
  };
  for (const auto& [name, value] : values) {
    ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "Software\\Types", name, value.type, value.data)) << name;
  }
  for (const auto& [name, value] : values) {
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, "Software\\Types", name), value) << name;
  }
}

TEST_F(Registry, AHiveThatCannotBeReadIsReportedAndNeverOverwritten) {
  // Each text is malformed in one way: no header, a value outside any key, a key under another
  // root, an unclosed quote, a dword wider than 32 bits, a bad hex byte, and a key deletion line.
  const std::vector<std::string> broken = {
      "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=\"1\"\n",  // no header
      "Windows Registry Editor Version 5.00\n\n\"v\"=\"1\"\n",  // value outside a key
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\T]\n",  // other root
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=\"1\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=dword:1234567890\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=hex:1,zz\n",
      "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\Software\\T]\n",
  };
  for (const auto& text : broken) {
    testing::write_file(hive("HKEY_CURRENT_USER"), text);
    // Opening and creating both fail with EBADMSG, and the file keeps its bytes, so a hive that
    // can't be parsed is never written over.
    EXPECT_EQ(registry_open_key(HKEY_CURRENT_USER, "Software", KEY_READ).error(), OsError{EBADMSG}) << text;
    EXPECT_EQ(registry_create_key(HKEY_CURRENT_USER, "Software\\New", KEY_WRITE).error(), OsError{EBADMSG}) << text;
    EXPECT_EQ(testing::read_file(hive("HKEY_CURRENT_USER")), text);
  }
}

TEST_F(Registry, AMissingHiveHasNoKeysUntilOneIsCreated) {
  // With no hive file there are no keys at all.
  EXPECT_EQ(registry_open_key(HKEY_CURRENT_USER, "Software", KEY_READ).error(), OsError{ENOENT});
  auto created = registry_create_key(HKEY_CURRENT_USER, "Software\\A\\B", KEY_WRITE);
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->created);
  EXPECT_EQ(registry_key_path(created->key), "Software\\A\\B");
  // Creating a nested key also creates each parent. The new file uses LF lines with no byte order
  // mark, the version header and a blank line between key sections.
  EXPECT_EQ(testing::read_file(hive("HKEY_CURRENT_USER")),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\A]\n\n[HKEY_CURRENT_USER\\Software\\A\\B]\n");
}

TEST_F(Registry, TwoProcessesWritingOneHiveLoseNeitherValue) {
  // Two forked children each write 40 values into one machine hive at the same time. If one writer
  // replaced the file without the other's values, some reads below would fail.
  constexpr int per_process = 40;
  std::vector<pid_t> children;
  for (const char* writer : {"first", "second"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < per_process; ++i) {
        const std::string name = std::string(writer) + std::to_string(i);
        // A child counts its failed writes and exits 1 if there were any. _exit skips the exit
        // handlers the child inherited from the test program.
        failures += write_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", name, REG_DWORD, dword(i)) ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const char* writer : {"first", "second"}) {
    for (int i = 0; i < per_process; ++i) {
      const std::string name = std::string(writer) + std::to_string(i);
      // The 64-bit view reads the key path exactly as written.
      EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", name, KEY_READ | KEY_WOW64_64KEY),
                (Read{REG_DWORD, dword(static_cast<std::uint32_t>(i))}))
          << name;
    }
  }
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    // Only the hive and its lock file may remain in the folder.
    EXPECT_TRUE(name == "HKEY_LOCAL_MACHINE.reg" || name == "HKEY_LOCAL_MACHINE.reg.lock") << name;
  }
}

TEST_F(Registry, ARootOwnedMachineHiveRefusesWritesFromAnUnprivilegedUser) {
  // The hive must be owned by root, so without root the test is skipped.
  if (!testing::running_as_root()) {
    GTEST_SKIP() << "needs root to own the hive";
  }
  ASSERT_TRUE(write_value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common", "x", REG_SZ,
                          sz("1"), KEY_WRITE | KEY_WOW64_32KEY));
  // Others may read and search the folders but not write them, so the unprivileged user can reach
  // the hive but may not change it.
  fs::permissions(sandbox_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  const std::string before = testing::read_file(hive("HKEY_LOCAL_MACHINE"));
  // Each failed step returns its own code: 1 if the value can't be read, 2 if opening for writing
  // isn't refused with EACCES, 3 if creating a key isn't refused.
  const int code = testing::run_as_unprivileged_user([] {
    const std::string_view key = "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common";
    const RegistryAccess read = KEY_READ | KEY_WOW64_32KEY;
    const RegistryAccess write = KEY_WRITE | KEY_WOW64_32KEY;
    if (!read_value(HKEY_LOCAL_MACHINE, key, "x", read)) return 1;
    const auto opened = registry_open_key(HKEY_LOCAL_MACHINE, key, write);
    if (opened || opened.error() != OsError{EACCES}) return 2;
    const auto created = registry_create_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", write);
    if (created || created.error() != OsError{EACCES}) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // After the refused attempts the hive's bytes are unchanged.
  EXPECT_EQ(testing::read_file(hive("HKEY_LOCAL_MACHINE")), before);
}

// The lock file outlives the write that made it; one made by root (an elevated copy, say) is
// root's, and still serves every user who may write the hive.
TEST_F(Registry, ALockLeftByAnotherUserNeverBlocksAWriteTheHiveAllows) {
  if (!testing::running_as_root()) {
    GTEST_SKIP() << "needs root to leave its lock behind";
  }
  ASSERT_TRUE(write_value(HKEY_CURRENT_USER, "Software\\T", "root", REG_DWORD, dword(1)));
  // The lock becomes 0644, readable but not writable by others, while the folder and the hive are
  // opened to everyone; the user's write must still succeed.
  fs::permissions(hive("HKEY_CURRENT_USER").string() + ".lock", fs::perms(0644));
  fs::permissions(sandbox_.path(), fs::perms(0755));
  fs::permissions(folder(), fs::perms(0777));
  fs::permissions(hive("HKEY_CURRENT_USER"), fs::perms(0666));
  const int code = testing::run_as_unprivileged_user([] {
    const auto written = write_value(HKEY_CURRENT_USER, "Software\\T", "user", REG_DWORD, dword(2));
    // The child exits with the errno of a failed write, or 0.
    return written ? 0 : written.error().code;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "Software\\T", "user"), (Read{REG_DWORD, dword(2)}));
  // The user's value is added while root's value stays.
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, "Software\\T", "root"), (Read{REG_DWORD, dword(1)}));
}

TEST(RegistryDirectory, DefaultsToTheUsersConfigurationFolder) {
  testing::ScopedEnvironment environment;
  environment.unset("TALVOREN_REGISTRY_DIR");
  environment.set("XDG_CONFIG_HOME", "/config/home");
  EXPECT_EQ(registry_directory(), fs::path("/config/home/talvoren/registry"));
  environment.unset("XDG_CONFIG_HOME");
  environment.set("HOME", "/home/ann");
  EXPECT_EQ(registry_directory(), fs::path("/home/ann/.config/talvoren/registry"));
}

}  // namespace
}  // namespace talvoren::platform
