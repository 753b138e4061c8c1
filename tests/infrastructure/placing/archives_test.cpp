#include "infrastructure/placing/archives.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "common/archive_writers.hpp"
#include "common/fixtures.hpp"
#include "common/result_text.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/placing/archive_reader.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using talvoren::testing::ArchiveEntrySpec;
using talvoren::testing::directory_entry;
using talvoren::testing::dos_folder;
using talvoren::testing::file_copy_entry;
using talvoren::testing::file_entry;
using talvoren::testing::hardlink_entry;
using talvoren::testing::junction_entry;
using talvoren::testing::RawZipEntry;
using talvoren::testing::RarVersion;
using talvoren::testing::read_file;
using talvoren::testing::symlink_entry;
using talvoren::testing::error_text;
using talvoren::testing::TempDir;
using talvoren::testing::unix_mode;
using talvoren::testing::write_file;

constexpr std::string_view unsafe_path = "Archiwum zawiera niebezpieczną ścieżkę.";
constexpr std::uint32_t link_mode = unix_mode(0120777);

const fs::path fixtures = talvoren::testing::fixtures_dir() / "rar";

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) {
      files[entry.path().lexically_relative(root).string()] = "<link>";
    } else if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(root).string()] = read_file(entry.path());
    }
  }
  return files;
}

// ---- ZIP ----

class ExtractZip : public ::testing::Test {
 protected:
  fs::path zip(const std::vector<ArchiveEntrySpec>& entries) {
    const fs::path path = dir / "archive.zip";
    talvoren::testing::write_zip(path, entries);
    return path;
  }
  // For what libarchive's writer cannot make.
  fs::path raw_zip(const std::vector<RawZipEntry>& entries, const std::string& prefix = {}) {
    const fs::path path = dir / "raw.zip";
    talvoren::testing::write_raw_zip(path, entries, prefix);
    return path;
  }
  TempDir dir;
  fs::path target = dir / "out" / "target";
};

class HostileZipName : public ExtractZip, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileZipName, IsRefusedAndNothingIsWritten) {
  const fs::path archive = zip({file_entry(GetParam(), "evil")});
  const auto result = extract_zip(archive, target);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), unsafe_path);
  EXPECT_TRUE(files_below(dir / "out").empty());
  EXPECT_TRUE(fs::is_empty(target));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileZipName,
                         ::testing::Values("../b.txt", "/b.txt", "\\b.txt", "C:/b.txt", "C:b.txt",
                                           "a/../../b.txt", "..\\b.txt", "\\\\server\\share\\b.txt"));

TEST_F(ExtractZip, WritesFilesAndFoldersInsideTheTargetOnly) {
  write_file(target / "b.txt", "an older and longer content");
  const fs::path archive = zip({
      file_entry("a/../b.txt", "bee"),
      file_entry("sub\\deep/f.txt", "deep file"),
      directory_entry("empty/"),
      file_entry("./zażółć.txt", "polish"),
      file_entry("empty.bin", ""),
  });
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{
      {"b.txt", "bee"}, {"sub/deep/f.txt", "deep file"}, {"zażółć.txt", "polish"}, {"empty.bin", ""}};
  EXPECT_EQ(files_below(target), expected);
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_FALSE(fs::exists(target / "a"));  // ".." is resolved in the name, not on disk
}

TEST_F(ExtractZip, StopsAtTheFirstUnsafeEntryKeepingWhatWasWritten) {
  const fs::path archive = zip({file_entry("first.txt", "1"), file_entry("../b.txt", "2"),
                                file_entry("third.txt", "3")});
  EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
  EXPECT_EQ(files_below(target), (std::map<std::string, std::string>{{"first.txt", "1"}}));
}

TEST_F(ExtractZip, WritesASymbolicLinkEntryAsAFileHoldingItsText) {
  const fs::path archive = zip({symlink_entry("link", "../../outside/passwd")});
  ASSERT_TRUE(extract_zip(archive, target));
  EXPECT_FALSE(fs::is_symlink(target / "link"));
  EXPECT_EQ(read_file(target / "link"), "../../outside/passwd");
}

TEST_F(ExtractZip, ASymbolicLinkEntrysFileHoldsTheStoredBytesExactly) {
  // UTF-8 without the UTF-8 flag, bytes that are no UTF-8 at all, and the same with the flag.
  const std::string utf8 = "żółw/../caf\xC3\xA9";
  const std::string broken = "a\xFF\x80/\xED\xA0\x80";
  const fs::path archive = raw_zip({
      {.name = "utf8", .data = utf8, .attributes = link_mode},
      {.name = "broken", .data = broken, .attributes = link_mode},
      {.name = "flagged", .data = broken, .attributes = link_mode, .flags = 0x0800},
      {.name = "deflated", .data = utf8, .attributes = link_mode, .deflated = true},
      {.name = "after", .data = "plain"},
  });
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{
      {"utf8", utf8}, {"broken", broken}, {"flagged", broken}, {"deflated", utf8}, {"after", "plain"}};
  EXPECT_EQ(files_below(target), expected);
  // libarchive's own writer stores the target's bytes without the flag as well.
  ASSERT_TRUE(extract_zip(zip({symlink_entry("lib", utf8), file_entry("x", "y")}), dir / "other"));
  EXPECT_EQ(read_file(dir / "other" / "lib"), utf8);
}

TEST_F(ExtractZip, AFolderIsDecidedByTheNameAsStored) {
  write_file(target / "empty", "to be replaced");
  const fs::path archive = raw_zip({
      // Typed as folders, named as files: files holding their data.
      {.name = "notdir", .data = "payload", .attributes = dos_folder, .host = 0},
      {.name = "unixdir", .data = "more", .attributes = unix_mode(040755)},
      {.name = "empty", .attributes = unix_mode(040755) | dos_folder},
      // Named as folders: folders, whatever their type.
      {.name = "real/", .attributes = unix_mode(040755)},
      {.name = "back\\", .attributes = dos_folder, .host = 0},
      {.name = "typed-as-file/", .attributes = unix_mode(0100644)},
      {.name = "real/inside", .data = "in"},
  });
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{
      {"notdir", "payload"}, {"unixdir", "more"}, {"empty", ""}, {"real/inside", "in"}};
  EXPECT_EQ(files_below(target), expected);
  for (const char* folder : {"real", "back", "typed-as-file"}) {
    EXPECT_TRUE(fs::is_directory(target / folder)) << folder;
  }
}

TEST_F(ExtractZip, FindsStoredNamesAndLinkTextBehindDataPutInFront) {
  const fs::path archive =
      raw_zip({{.name = "a.txt", .data = "a"},
               {.name = "notdir", .data = "payload", .attributes = dos_folder, .host = 0},
               {.name = "link", .data = "caf\xC3\xA9", .attributes = link_mode}},
              "MZ" + std::string(5000, '\0'));
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{
      {"a.txt", "a"}, {"notdir", "payload"}, {"link", "caf\xC3\xA9"}};
  EXPECT_EQ(files_below(target), expected);
}

TEST_F(ExtractZip, ReadsFoldersAndLinksOfAZip64Archive) {
  const fs::path archive = dir / "zip64.zip";
  talvoren::testing::write_zip(
      archive, {directory_entry("d/"), symlink_entry("d/link", "caf\xC3\xA9"), file_entry("d/f.txt", "f")},
      "zip:zip64");
  ASSERT_NE(read_file(archive).find("PK\x06\x06"), std::string::npos);
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{{"d/link", "caf\xC3\xA9"}, {"d/f.txt", "f"}};
  EXPECT_EQ(files_below(target), expected);
}

TEST_F(ExtractZip, AnEncryptedEntryFailsBeforeItsFileIsCreatedOrEmptied) {
  const std::string refused = "archiwum: encrypted entries are not supported";
  const std::map<std::string, std::string> kept{{"kept.txt", "precious"}};
  for (const std::string encryption : {"zipcrypt", "aes128", "aes256"}) {
    TempDir out;
    write_file(out / "kept.txt", "precious");
    const fs::path archive = dir / (encryption + ".zip");
    talvoren::testing::write_zip(archive, {file_entry("kept.txt", "secret"), file_entry("new.txt", "new")},
                                 "zip:encryption=" + encryption);
    EXPECT_EQ(error_text(extract_zip(archive, out.path())), "Nie można odczytać wpisu 0 " + refused)
        << encryption;
    EXPECT_EQ(files_below(out.path()), kept) << encryption;
  }
  // The flag alone decides, also for a later entry and for a symbolic link.
  write_file(target / "kept.txt", "precious");
  const fs::path later = raw_zip({{.name = "a.txt", .data = "a"},
                                  {.name = "kept.txt", .data = "b", .flags = 0x0001},
                                  {.name = "c.txt", .data = "c"}});
  EXPECT_EQ(error_text(extract_zip(later, target)), "Nie można odczytać wpisu 1 " + refused);
  EXPECT_EQ(files_below(target),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"kept.txt", "precious"}}));
  const fs::path link =
      raw_zip({{.name = "kept.txt", .data = "x", .attributes = link_mode, .flags = 0x0001}});
  EXPECT_EQ(error_text(extract_zip(link, target)), "Nie można odczytać wpisu 0 " + refused);
  EXPECT_EQ(read_file(target / "kept.txt"), "precious");
}

TEST_F(ExtractZip, ANameWithANulIsUnsafeHoweverTheReaderCutsIt) {
  // libarchive ends a name at its first NUL; the name is judged as stored.
  const std::vector<std::string> names = {std::string("ok.txt\0../../x", 14), std::string("\0", 1),
                                          std::string("dir/\0", 5), std::string("a\0", 2)};
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    for (const bool flagged : {false, true}) {
      const fs::path archive = raw_zip({{.name = name, .data = "a", .flags = std::uint16_t(flagged ? 0x0800 : 0)},
                                        {.name = name, .attributes = unix_mode(040755)}});
      EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
      EXPECT_TRUE(files_below(dir / "out").empty());
    }
  }
  // An entry before it is written; the one with the NUL stops the extraction.
  const fs::path archive = raw_zip({{.name = "first.txt", .data = "1"}, {.name = std::string("b\0c", 3), .data = "2"}});
  EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
  EXPECT_EQ(files_below(target), (std::map<std::string, std::string>{{"first.txt", "1"}}));
}

TEST_F(ExtractZip, AnEmptyArchiveLeavesAnEmptyTarget) {
  ASSERT_TRUE(extract_zip(zip({}), target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(ExtractZip, ReportsFileSystemAndReaderFailuresWithThePathConcerned) {
  const fs::path archive = zip({file_entry("x/f.txt", "data")});
  fs::create_directories(target / "x" / "f.txt");
  EXPECT_EQ(error_text(extract_zip(archive, target)),
            "Nie można utworzyć pliku " + (target / "x" / "f.txt").string() +
                ": Is a directory (os error 21)");

  write_file(dir / "blocker", "");
  EXPECT_EQ(error_text(extract_zip(archive, dir / "blocker" / "t")),
            "Nie można przygotować katalogu " + (dir / "blocker" / "t").string() +
                ": File exists (os error 17)");

  const fs::path other = dir / "other";
  write_file(other / "x", "a file where a folder belongs");
  EXPECT_EQ(error_text(extract_zip(archive, other)),
            "Nie można utworzyć katalogu " + (other / "x").string() + ": File exists (os error 17)");

  EXPECT_EQ(error_text(extract_zip(dir / "missing.zip", target)),
            "Nie można otworzyć archiwum " + (dir / "missing.zip").string() +
                ": No such file or directory (os error 2)");

  // A broken local header is found when its entry is asked for.
  std::string bytes = read_file(archive);
  bytes.replace(bytes.find("PK\x03\x04"), 4, "XXXX");
  write_file(dir / "broken.zip", bytes);
  const auto broken = extract_zip(dir / "broken.zip", dir / "broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Nie można odczytać wpisu 0 archiwum: ")) << broken.error();

  write_file(dir / "junk.zip", "this is not an archive at all");
  EXPECT_TRUE(error_text(extract_zip(dir / "junk.zip", target)).starts_with(
      "Nie można odczytać archiwum " + (dir / "junk.zip").string() + ": "));
}

// A private copy of an archive is extracted under the name of the archive it stands for.
TEST_F(ExtractZip, NamesAPrivateCopyAsTheArchiveItStandsFor) {
  const fs::path shown = dir / "zasoby z wiersza poleceń.zip";
  EXPECT_EQ(error_text(extract_zip(dir / "copy-missing.zip", target, shown)),
            "Nie można otworzyć archiwum " + shown.string() + ": No such file or directory (os error 2)");
  write_file(dir / "copy.zip", "this is not an archive at all");
  EXPECT_TRUE(error_text(extract_zip(dir / "copy.zip", target, shown))
                  .starts_with("Nie można odczytać archiwum " + shown.string() + ": "));
  ASSERT_TRUE(extract_zip(zip({file_entry("a.txt", "a")}), target, shown));
  EXPECT_EQ(read_file(target / "a.txt"), "a");
}

TEST_F(ExtractZip, ACorruptEntryFailsWithTheReadersErrorKeepingWhatWasWritten) {
  const fs::path archive = zip({file_entry("f.txt", std::string(5000, 'q'))});
  // Change the recorded CRC (data descriptor and central directory) so the data no longer matches.
  std::string bytes = read_file(archive);
  const auto descriptor = bytes.find("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  const std::string crc = bytes.substr(descriptor + 4, 4);
  for (auto at = bytes.find(crc); at != std::string::npos; at = bytes.find(crc, at + 1)) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  }
  write_file(archive, bytes);
  EXPECT_TRUE(error_text(extract_zip(archive, target)).starts_with(
      "Nie można zapisać pliku " + (target / "f.txt").string() + ": ZIP bad CRC"));
  EXPECT_EQ(fs::file_size(target / "f.txt"), 5000U);
}

// ---- RAR ----

constexpr std::string_view prefix = "GTA San Andreas";

class ExtractRar : public ::testing::TestWithParam<RarVersion> {
 protected:
  fs::path rar(const std::vector<ArchiveEntrySpec>& entries) {
    const fs::path path = dir / "archive.rar";
    talvoren::testing::write_rar(path, GetParam(), entries);
    return path;
  }
  TempDir dir;
  fs::path target = dir / "games" / "GTA";
};

TEST_P(ExtractRar, StripsTheTopFolderAndAcceptsEitherSeparator) {
  write_file(target / "gta_sa.exe", "an older and longer executable");
  const fs::path archive = rar({
      directory_entry("GTA San Andreas"),
      file_entry("GTA San Andreas\\gta_sa.exe", "exe"),
      directory_entry("GTA San Andreas/data"),
      file_entry("GTA San Andreas/data\\x.dat", "dat"),
      file_entry("gta san andreas/./y.txt", "folded"),
      file_entry("GTA San Andreas//z.txt", "zed"),
      directory_entry("GTA San Andreas/empty"),
  });
  const auto result = extract_rar(archive, target, prefix);
  ASSERT_TRUE(result) << result.error();
  const std::map<std::string, std::string> expected{
      {"gta_sa.exe", "exe"}, {"data/x.dat", "dat"}, {"y.txt", "folded"}, {"z.txt", "zed"}};
  EXPECT_EQ(files_below(target), expected);
  EXPECT_TRUE(fs::is_directory(target / "empty"));
}

TEST_P(ExtractRar, RefusesNamesOutsideTheTopFolder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"GTA San Andreas/../x", "Archiwum RAR zawiera niedozwoloną ścieżkę: GTA San Andreas/../x."},
      {"./GTA San Andreas/x", "Archiwum RAR zawiera niedozwoloną ścieżkę: ./GTA San Andreas/x."},
      {"C:/GTA San Andreas/x", "Archiwum RAR zawiera niedozwoloną ścieżkę: C:/GTA San Andreas/x."},
      {"/GTA San Andreas/x", "Archiwum RAR zawiera niedozwoloną ścieżkę: /GTA San Andreas/x."},
      {"GTA San Andreas/a.txt:stream",
       "Archiwum RAR zawiera niedozwoloną ścieżkę: GTA San Andreas/a.txt:stream."},
      {"readme.txt",
       "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny GTA San Andreas; znaleziono readme.txt."},
      {"GTA San Andreas 2/x",
       "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny GTA San Andreas; znaleziono GTA San "
       "Andreas 2/x."},
  };
  for (const auto& [name, message] : cases) {
    const fs::path archive = rar({file_entry(name, "x")});
    const auto result = extract_rar(archive, target, prefix);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), message);
  }
  EXPECT_TRUE(files_below(dir / "games").empty());
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_P(ExtractRar, FoldsOnlyAsciiLettersWhenMatchingTheTopFolder) {
  const fs::path archive = rar({file_entry("ŻÓŁW/a.txt", "x")});
  EXPECT_EQ(error_text(extract_rar(archive, target, "żółw")),
            "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny żółw; znaleziono ŻÓŁW/a.txt.");
  const fs::path folded = rar({file_entry("żółW/a.txt", "x")});
  EXPECT_TRUE(extract_rar(folded, target, "żółw"));
  EXPECT_EQ(read_file(target / "a.txt"), "x");
}

TEST_P(ExtractRar, RefusesLinksBeforeLookingAtTheirNames) {
  std::vector<ArchiveEntrySpec> links{symlink_entry("GTA San Andreas/link", "../../etc"),
                                      symlink_entry("../outside", "x")};
  if (GetParam() == RarVersion::Rar5) {
    links.push_back(hardlink_entry("GTA San Andreas/hard", "GTA San Andreas/gta_sa.exe"));
    links.push_back(junction_entry("GTA San Andreas/junction", "C:\\Windows"));
    links.push_back(junction_entry("C:\\junction", "C:\\Windows"));
  }
  for (const ArchiveEntrySpec& link : links) {
    const auto result = extract_rar(rar({link, file_entry("GTA San Andreas/a", "a")}), target, prefix);
    ASSERT_FALSE(result) << link.name;
    EXPECT_EQ(result.error(), "Archiwum RAR zawiera niedozwolone dowiązanie: " + link.name + ".");
  }
  EXPECT_TRUE(files_below(target).empty());
}

TEST(ExtractRarJunction, IsFoundAtItsOwnPlaceAmongOtherEntries) {
  TempDir dir;
  talvoren::testing::write_rar(dir / "j.rar", RarVersion::Rar5,
                               {directory_entry("GTA San Andreas"), file_entry("GTA San Andreas/a", "a"),
                                junction_entry("GTA San Andreas/models", "C:\\Windows"),
                                file_entry("GTA San Andreas/models/b", "b")});
  EXPECT_EQ(error_text(extract_rar(dir / "j.rar", dir / "t", prefix)),
            "Archiwum RAR zawiera niedozwolone dowiązanie: GTA San Andreas/models.");
  EXPECT_EQ(files_below(dir / "t"), (std::map<std::string, std::string>{{"a", "a"}}));
}

TEST(ExtractRarFileCopy, FailsInPlaceOfWritingAnEmptyFile) {
  TempDir dir;
  talvoren::testing::write_rar(dir / "c.rar", RarVersion::Rar5,
                               {file_entry("GTA San Andreas/a.dat", "original"),
                                file_copy_entry("GTA San Andreas/b.dat", "GTA San Andreas/a.dat")});
  EXPECT_EQ(error_text(extract_rar(dir / "c.rar", dir / "t", prefix)),
            "Nie można rozpakować pliku GTA San Andreas/b.dat: RAR file copy references are not supported");
}

TEST_P(ExtractRar, FailsWhenNoFileWasWritten) {
  const std::string message = "Archiwum RAR nie zawiera plików w katalogu GTA San Andreas.";
  EXPECT_EQ(error_text(extract_rar(rar({}), target, prefix)), message);
  EXPECT_EQ(error_text(extract_rar(rar({directory_entry("GTA San Andreas")}), target, prefix)), message);
  // A file named exactly like the top folder is passed over like the folder.
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas", "top")}), target, prefix)), message);
  EXPECT_EQ(error_text(extract_rar(rar({directory_entry("GTA San Andreas/a\\b")}), target, prefix)), message);
  EXPECT_TRUE(fs::is_directory(target / "a" / "b"));
  EXPECT_TRUE(files_below(target).empty());
}

TEST_P(ExtractRar, ReportsFileSystemFailuresWithThePathConcerned) {
  fs::create_directories(target / "f.txt");
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas/f.txt", "x")}), target, prefix)),
            "Nie można utworzyć pliku " + (target / "f.txt").string() + ": Is a directory (os error 21)");
  write_file(dir / "blocker", "");
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas/f.txt", "x")}), dir / "blocker", prefix)),
            "Nie można przygotować katalogu GTA:SA " + (dir / "blocker").string() +
                ": File exists (os error 17)");
}

INSTANTIATE_TEST_SUITE_P(Versions, ExtractRar, ::testing::Values(RarVersion::Rar4, RarVersion::Rar5),
                         [](const auto& info) {
                           return std::string(info.param == RarVersion::Rar4 ? "Rar4" : "Rar5");
                         });

TEST(ExtractRarFile, ReportsAMissingOrUnreadableArchive) {
  TempDir dir;
  EXPECT_EQ(error_text(extract_rar(dir / "missing.rar", dir / "t", prefix)),
            "Nie można otworzyć archiwum RAR " + (dir / "missing.rar").string() +
                ": No such file or directory (os error 2)");
  write_file(dir / "junk.rar", "not a rar archive");
  EXPECT_TRUE(error_text(extract_rar(dir / "junk.rar", dir / "t", prefix))
                  .starts_with("Nie można odczytać archiwum RAR " + (dir / "junk.rar").string() + ": "));
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(ExtractRarFile, RefusesAnEntryWithoutAName) {
  // RAR 5's reader refuses an empty name itself; RAR 4's hands it on.
  TempDir dir;
  talvoren::testing::write_rar(dir / "e.rar", RarVersion::Rar4, {file_entry("", "x")});
  EXPECT_EQ(error_text(extract_rar(dir / "e.rar", dir / "t", prefix)), "Archiwum RAR zawiera pustą ścieżkę.");
  talvoren::testing::write_rar(dir / "e.rar", RarVersion::Rar5, {file_entry("", "x")});
  EXPECT_TRUE(error_text(extract_rar(dir / "e.rar", dir / "t", prefix)).starts_with(
      "Nie można odczytać wpisu 0 archiwum RAR: "));
}

TEST(ExtractRarFile, AnEntryDeclaringMoreDataThanTheArchiveHoldsEndsWithTheReadersError) {
  // The reader asks to skip the entry's data in pieces until it is all skipped: a made-up size of
  // 2^54 bytes must end at the end of the file, not in an endless row of requests.
  TempDir dir;
  auto top = file_entry("GTA San Andreas", "top");
  top.declared_size = std::uint64_t{1} << 54;
  talvoren::testing::write_rar(dir / "s.rar", RarVersion::Rar5, {top, file_entry("GTA San Andreas/a", "a")});
  EXPECT_TRUE(error_text(extract_rar(dir / "s.rar", dir / "t", prefix))
                  .starts_with("Nie można pominąć katalogu GTA San Andreas: Truncated input file (needed "));
}

// ---- real RAR archives ----

// What bsdtar makes of the same archive.
std::map<std::string, std::string> bsdtar_files(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  const std::string command = "bsdtar -xf '" + archive.string() + "' -C '" + into.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return files_below(into);
}

TEST(ExtractRarFixture, RefusesRealLinkEntries) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"rar.rar", "test.txt", "testlink"},
      {"rar5_symlink.rar", "file.txt", "symlink.txt"},
      {"rar5_hardlink.rar", "file.txt", "hardlink.txt"},
  };
  for (const auto& [archive, top, link] : cases) {
    TempDir dir;
    EXPECT_EQ(error_text(extract_rar(fixtures / archive, dir / "t", top)),
              "Archiwum RAR zawiera niedozwolone dowiązanie: " + link + ".")
        << archive;
  }
}

TEST(ExtractRarFixture, DecodesRealArchivesUpToTheirFirstRefusal) {
  TempDir dir;
  EXPECT_EQ(error_text(extract_rar(fixtures / "rar_windows.rar", dir / "windows", "testdir")),
            "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny testdir; znaleziono test.txt.");
  const auto windows = bsdtar_files(fixtures / "rar_windows.rar", dir / "bsdtar-windows");
  EXPECT_EQ(files_below(dir / "windows"),
            (std::map<std::string, std::string>{{"test.txt", windows.at("testdir/test.txt")}}));

  EXPECT_EQ(error_text(extract_rar(fixtures / "rar_unicode.rar", dir / "unicode", "表だよ")),
            "Archiwum RAR zawiera niedozwolone dowiązanie: 表だよ/ファイル.");
  const auto unicode = bsdtar_files(fixtures / "rar_unicode.rar", dir / "bsdtar-unicode");
  const std::map<std::string, std::string> expected{
      {"新しいフォルダ/新規テキスト ドキュメント.txt", unicode.at("表だよ/新しいフォルダ/新規テキスト ドキュメント.txt")},
      {"漢字長いファイル名long-filename-in-漢字.txt", unicode.at("表だよ/漢字長いファイル名long-filename-in-漢字.txt")},
  };
  EXPECT_EQ(files_below(dir / "unicode"), expected);
}

TEST(ExtractRarFixture, EndsWithTheReadersErrorWhereDebiansLibarchiveCannotRead) {
  TempDir dir;
  EXPECT_EQ(error_text(extract_rar(fixtures / "rar4_solid_encrypted.rar", dir / "t", "a.txt")),
            "Nie można odczytać wpisu 1 archiwum RAR: RAR solid archive support unavailable.");
  EXPECT_TRUE(files_below(dir / "t").empty());
}

// The reader's own decoding: every file of every archive Debian's libarchive reads, compared with
// bsdtar's output.
class ReaderFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ReaderFixture, ExtractsTheSameBytesAsBsdtar) {
  TempDir dir;
  const fs::path archive = fixtures / GetParam();
  auto file = platform::File::open_for_reading(archive);
  ASSERT_TRUE(file);
  auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
  ASSERT_TRUE(reader) << reader.error();
  std::map<std::string, std::string> ours;
  for (;;) {
    auto entry = reader->next_entry();
    ASSERT_TRUE(entry) << entry.error();
    if (!*entry) {
      break;
    }
    if ((*entry)->link || (*entry)->directory) {
      ours[(*entry)->name] = (*entry)->link ? "<link>" : "<dir>";
      ASSERT_TRUE(reader->skip_data());
      continue;
    }
    const fs::path output = dir / "ours" / std::to_string(ours.size());
    fs::create_directories(output.parent_path());
    auto out = platform::File::create_for_writing(output);
    ASSERT_TRUE(out);
    const auto extracted = reader->extract_data(*out);
    ASSERT_TRUE(extracted) << (*entry)->name << ": " << extracted.error();
    ASSERT_TRUE(out->close());
    ours[(*entry)->name] = read_file(output);
  }
  for (const auto& [name, content] : bsdtar_files(archive, dir / "bsdtar")) {
    ASSERT_TRUE(ours.contains(name)) << name;
    if (ours[name] != "<link>") {
      EXPECT_EQ(ours[name], content) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, ReaderFixture,
                         ::testing::Values("rar.rar", "rar_compress_normal.rar", "rar_windows.rar",
                                           "rar_unicode.rar", "rar_binary_data.rar", "rar5_stored.rar",
                                           "rar5_compressed.rar", "rar5_solid.rar",
                                           "rar5_multiple_files.rar", "rar5_symlink.rar",
                                           "rar5_hardlink.rar", "rar5_win32.rar"),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           return name;
                         });

TEST(ReaderFixtureErrors, ADataErrorIsTheReadersTextNotACrash) {
  TempDir dir;
  auto file = platform::File::open_for_reading(fixtures / "rar_multi_lzss_blocks.rar");
  ASSERT_TRUE(file);
  auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
  ASSERT_TRUE(reader);
  auto entry = reader->next_entry();
  ASSERT_TRUE(entry && *entry);
  auto out = platform::File::create_for_writing(dir / "out");
  ASSERT_TRUE(out);
  EXPECT_EQ(error_text(reader->extract_data(*out)), "File CRC error");
}

// What the test-only writer makes reads like a real archive.
TEST(RarWriter, ProducesArchivesTheReaderTakesApart) {
  for (const RarVersion version : {RarVersion::Rar4, RarVersion::Rar5}) {
    TempDir dir;
    std::vector<ArchiveEntrySpec> entries{directory_entry("top"), file_entry("top/a.txt", "alpha"),
                                          symlink_entry("top/s", "a.txt")};
    if (version == RarVersion::Rar5) {
      entries.push_back(hardlink_entry("top/h", "top/a.txt"));
      entries.push_back(junction_entry("top/j", "C:\\x"));
    }
    talvoren::testing::write_rar(dir / "w.rar", version, entries);
    auto file = platform::File::open_for_reading(dir / "w.rar");
    ASSERT_TRUE(file);
    auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
    ASSERT_TRUE(reader) << reader.error();
    std::vector<std::string> seen;
    for (;;) {
      auto entry = reader->next_entry();
      ASSERT_TRUE(entry) << entry.error();
      if (!*entry) {
        break;
      }
      const auto& e = **entry;
      seen.push_back(e.name + (e.directory ? " dir" : "") + (e.link ? " link" : ""));
      if (!e.directory && !e.link) {
        auto out = platform::File::create_for_writing(dir / "a");
        ASSERT_TRUE(out);
        ASSERT_TRUE(reader->extract_data(*out));
        EXPECT_EQ(read_file(dir / "a"), "alpha");
      } else {
        ASSERT_TRUE(reader->skip_data());
      }
    }
    std::vector<std::string> expected{"top dir", "top/a.txt", "top/s link"};
    if (version == RarVersion::Rar5) {
      expected.push_back("top/h link");
      expected.push_back("top/j dir link");  // a junction is a folder that is a link
    }
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace talvoren::infrastructure
