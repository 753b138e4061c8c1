/*
 * Tests extract_zip and extract_rar against archives built on the fly by test writers,
 * byte-patched copies of real archives and stored fixture archives, checking what lands below the
 * target folder and the exact error text on refusal. ZIP cases share the ExtractZip fixture's
 * temporary folder, while RAR cases run once per RarVersion through ExtractRar and must strip a
 * required top folder passed as prefix. files_below snapshots every regular file and link below a
 * folder so each test compares one map. The later tests drive ArchiveReader directly, compare its
 * output with what bsdtar extracts, and patch recorded CRC32 and BLAKE2sp values with small
 * little-endian and vint helpers to show that a mismatch ends the entry.
 */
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
#include "support/blake2sp.hpp"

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

// The exact text extract_zip returns for a refused entry name; the ZIP tests compare the whole
// error against it, so any change to that message breaks every one of them.
constexpr std::string_view unsafe_path = "Archiwum zawiera niebezpieczną ścieżkę.";
// A Unix symbolic-link mode (type bits 0120000, permissions 0777) turned by unix_mode into ZIP
// attributes; raw_zip entries carrying it are read as links.
constexpr std::uint32_t link_mode = unix_mode(0120777);

// A real RAR archive of the outside test data.
fs::path rar_fixture(const fs::path& name) { return talvoren::testing::fixture_file("rar", name); }

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  // With default options the walk does not descend through a linked folder, so a link below root
  // never takes the snapshot outside it.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The link test comes first because is_regular_file follows a link: a link to a file would
    // otherwise be read through and reported with its target's content.
    if (entry.is_symlink()) {
      // Keys are paths relative to root, e.g. root/sub/deep/f.txt becomes sub/deep/f.txt; folders
      // are not recorded, so empty folders are checked with is_directory instead.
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
  // Each call overwrites the same archive.zip in the test's folder, so a later call replaces the
  // archive an earlier one returned.
  fs::path zip(const std::vector<ArchiveEntrySpec>& entries) {
    const fs::path path = dir / "archive.zip";
    talvoren::testing::write_zip(path, entries);
    return path;
  }
  // For what libarchive's writer cannot make.
  fs::path raw_zip(const std::vector<RawZipEntry>& entries, const std::string& prefix = {}) {
    // prefix is handed to write_raw_zip; FindsStoredNamesAndLinkTextBehindDataPutInFront uses it
    // for bytes ahead of the archive.
    const fs::path path = dir / "raw.zip";
    talvoren::testing::write_raw_zip(path, entries, prefix);
    return path;
  }
  // dir is declared before target, so it is constructed first and target's initializer can build
  // on it.
  TempDir dir;
  // target lies two levels down and is not created here; AnEmptyArchiveLeavesAnEmptyTarget shows
  // that extract_zip creates it.
  fs::path target = dir / "out" / "target";
};

// Runs IsRefusedAndNothingIsWritten once for each name in the Names instantiation, each on a fresh
// ExtractZip fixture.
class HostileZipName : public ExtractZip, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileZipName, IsRefusedAndNothingIsWritten) {
  const fs::path archive = zip({file_entry(GetParam(), "evil")});
  const auto result = extract_zip(archive, target);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), unsafe_path);
  EXPECT_TRUE(files_below(dir / "out").empty());
  // target exists yet is empty, so the refusal comes after target is prepared but before any entry
  // is written.
  EXPECT_TRUE(fs::is_empty(target));
}

// Covers parent steps, POSIX and Windows roots, drive-relative C:b.txt, a .. that climbs past the
// root after a legal step, backslash separators and a UNC share.
INSTANTIATE_TEST_SUITE_P(Names, HostileZipName,
                         ::testing::Values("../b.txt", "/b.txt", "\\b.txt", "C:/b.txt", "C:b.txt",
                                           "a/../../b.txt", "..\\b.txt", "\\\\server\\share\\b.txt"));

TEST_F(ExtractZip, WritesFilesAndFoldersInsideTheTargetOnly) {
  // The older, longer b.txt must be replaced whole; any leftover bytes of it would make the
  // content differ from bee.
  write_file(target / "b.txt", "an older and longer content");
  // a/../b.txt resolves to b.txt inside target, mixed separators split into folders, a leading ./
  // is dropped and an empty entry still yields a zero-length file.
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

// Extraction is not all-or-nothing: the first entry is written and kept, the second is refused and
// the third is never reached.
TEST_F(ExtractZip, StopsAtTheFirstUnsafeEntryKeepingWhatWasWritten) {
  const fs::path archive = zip({file_entry("first.txt", "1"), file_entry("../b.txt", "2"),
                                file_entry("third.txt", "3")});
  EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
  EXPECT_EQ(files_below(target), (std::map<std::string, std::string>{{"first.txt", "1"}}));
}

TEST_F(ExtractZip, WritesASymbolicLinkEntryAsAFileHoldingItsText) {
  // The link text climbs out of target, yet it ends up only as file content, so no link exists for
  // later writes to follow.
  const fs::path archive = zip({symlink_entry("link", "../../outside/passwd")});
  ASSERT_TRUE(extract_zip(archive, target));
  EXPECT_FALSE(fs::is_symlink(target / "link"));
  EXPECT_EQ(read_file(target / "link"), "../../outside/passwd");
}

TEST_F(ExtractZip, ASymbolicLinkEntrysFileHoldsTheStoredBytesExactly) {
  // UTF-8 without the UTF-8 flag, bytes that are no UTF-8 at all, and the same with the flag.
  const std::string utf8 = "żółw/../caf\xC3\xA9";
  const std::string broken = "a\xFF\x80/\xED\xA0\x80";
  // broken is not valid UTF-8; flag 0x0800 marks an entry as UTF-8 and deflated stores the text
  // compressed. In every case the file holds the stored bytes unchanged, and the plain after entry
  // shows that extraction goes on past the links.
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
  // A pre-existing file named empty must be replaced by the empty entry, which is typed as a
  // folder but named without a trailing separator.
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
  // Folders are checked one by one because files_below lists only files and links.
  for (const char* folder : {"real", "back", "typed-as-file"}) {
    EXPECT_TRUE(fs::is_directory(target / folder)) << folder;
  }
}

TEST_F(ExtractZip, FindsStoredNamesAndLinkTextBehindDataPutInFront) {
  // MZ followed by 5000 zero bytes pushes every header away from the file's start; names, folder
  // attributes and link text must still be taken from the right headers.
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
  // PK\x06\x06 is the ZIP64 end-of-central-directory signature; finding it confirms that the
  // writer option really produced ZIP64 before the extraction is judged.
  ASSERT_NE(read_file(archive).find("PK\x06\x06"), std::string::npos);
  const auto result = extract_zip(archive, target);
  ASSERT_TRUE(result) << result.error();
  // The folder d appears only through its children, and the link is again a file holding its
  // target's bytes.
  const std::map<std::string, std::string> expected{{"d/link", "caf\xC3\xA9"}, {"d/f.txt", "f"}};
  EXPECT_EQ(files_below(target), expected);
}

TEST_F(ExtractZip, AnEncryptedEntryFailsBeforeItsFileIsCreatedOrEmptied) {
  const std::string refused = "archiwum: encrypted entries are not supported";
  const std::map<std::string, std::string> kept{{"kept.txt", "precious"}};
  // Each encryption method gets its own TempDir so kept.txt starts out as precious in every round.
  for (const std::string encryption : {"zipcrypt", "aes128", "aes256"}) {
    TempDir out;
    write_file(out / "kept.txt", "precious");
    const fs::path archive = dir / (encryption + ".zip");
    talvoren::testing::write_zip(archive, {file_entry("kept.txt", "secret"), file_entry("new.txt", "new")},
                                 "zip:encryption=" + encryption);
    // Entry 0 is kept.txt itself; the error names the entry's index, and the file on disk keeps
    // its content, so the check runs before the file is opened for writing.
    EXPECT_EQ(error_text(extract_zip(archive, out.path())), "Nie można odczytać wpisu 0 " + refused)
        << encryption;
    EXPECT_EQ(files_below(out.path()), kept) << encryption;
  }
  // The flag alone decides, also for a later entry and for a symbolic link.
  write_file(target / "kept.txt", "precious");
  // Flag 0x0001 marks kept.txt as encrypted although its data is plain; a.txt before it is written
  // and c.txt after it is not.
  const fs::path later = raw_zip({{.name = "a.txt", .data = "a"},
                                  {.name = "kept.txt", .data = "b", .flags = 0x0001},
                                  {.name = "c.txt", .data = "c"}});
  EXPECT_EQ(error_text(extract_zip(later, target)), "Nie można odczytać wpisu 1 " + refused);
  EXPECT_EQ(files_below(target),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"kept.txt", "precious"}}));
  // A link entry carrying the flag is refused the same way, before its text can replace kept.txt.
  const fs::path link =
      raw_zip({{.name = "kept.txt", .data = "x", .attributes = link_mode, .flags = 0x0001}});
  EXPECT_EQ(error_text(extract_zip(link, target)), "Nie można odczytać wpisu 0 " + refused);
  EXPECT_EQ(read_file(target / "kept.txt"), "precious");
}

TEST_F(ExtractZip, ANameWithANulIsUnsafeHoweverTheReaderCutsIt) {
  // libarchive ends a name at its first NUL; the name is judged as stored.
  const std::vector<std::string> names = {std::string("ok.txt\0../../x", 14), std::string("\0", 1),
                                          std::string("dir/\0", 5), std::string("a\0", 2)};
  // Each name is tried with and without the UTF-8 flag, as a file entry and as a folder entry;
  // e.g. ok.txt\0../../x would be cut to ok.txt by the reader, yet it is refused because the
  // stored name holds a NUL.
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    for (const bool flagged : {false, true}) {
      const fs::path archive = raw_zip({{.name = name, .data = "a", .flags = std::uint16_t(flagged ? 0x0800 : 0)},
                                        {.name = name, .attributes = unix_mode(040755)}});
      EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
      // dir/out stays empty in every round, so the refusal comes before anything is written.
      EXPECT_TRUE(files_below(dir / "out").empty());
    }
  }
  // An entry before it is written; the one with the NUL stops the extraction.
  const fs::path archive = raw_zip({{.name = "first.txt", .data = "1"}, {.name = std::string("b\0c", 3), .data = "2"}});
  EXPECT_EQ(error_text(extract_zip(archive, target)), unsafe_path);
  EXPECT_EQ(files_below(target), (std::map<std::string, std::string>{{"first.txt", "1"}}));
}

TEST_F(ExtractZip, AnEmptyArchiveLeavesAnEmptyTarget) {
  // An archive without entries succeeds and still leaves target created as a folder.
  ASSERT_TRUE(extract_zip(zip({}), target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(ExtractZip, ReportsFileSystemAndReaderFailuresWithThePathConcerned) {
  const fs::path archive = zip({file_entry("x/f.txt", "data")});
  // A folder standing where f.txt goes makes creating the file fail with EISDIR; the message
  // carries the full path, the OS text and its number.
  fs::create_directories(target / "x" / "f.txt");
  EXPECT_EQ(error_text(extract_zip(archive, target)),
            "Nie można utworzyć pliku " + (target / "x" / "f.txt").string() +
                ": Is a directory (os error 21)");

  // A plain file named blocker sits where target's parent should be, so preparing target fails
  // with EEXIST.
  write_file(dir / "blocker", "");
  EXPECT_EQ(error_text(extract_zip(archive, dir / "blocker" / "t")),
            "Nie można przygotować katalogu " + (dir / "blocker" / "t").string() +
                ": File exists (os error 17)");

  const fs::path other = dir / "other";
  // Here target itself can be prepared, but x, needed as a folder, already exists as a file.
  write_file(other / "x", "a file where a folder belongs");
  EXPECT_EQ(error_text(extract_zip(archive, other)),
            "Nie można utworzyć katalogu " + (other / "x").string() + ": File exists (os error 17)");

  // A missing archive fails at open, and the message names the archive's path.
  EXPECT_EQ(error_text(extract_zip(dir / "missing.zip", target)),
            "Nie można otworzyć archiwum " + (dir / "missing.zip").string() +
                ": No such file or directory (os error 2)");

  // A broken local header is found when its entry is asked for.
  std::string bytes = read_file(archive);
  // Spoiling the first local header's signature leaves the central directory intact, so opening
  // succeeds and the failure comes only when entry 0 is read.
  bytes.replace(bytes.find("PK\x03\x04"), 4, "XXXX");
  write_file(dir / "broken.zip", bytes);
  const auto broken = extract_zip(dir / "broken.zip", dir / "broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Nie można odczytać wpisu 0 archiwum: ")) << broken.error();

  // Text that is no archive at all fails while the archive is read, with the reader's message
  // after the colon.
  write_file(dir / "junk.zip", "this is not an archive at all");
  EXPECT_TRUE(error_text(extract_zip(dir / "junk.zip", target)).starts_with(
      "Nie można odczytać archiwum " + (dir / "junk.zip").string() + ": "));
}

// A private copy of an archive is extracted under the name of the archive it stands for.
TEST_F(ExtractZip, NamesAPrivateCopyAsTheArchiveItStandsFor) {
  const fs::path shown = dir / "zasoby z wiersza poleceń.zip";
  // The third argument only replaces the path shown in messages; the file actually opened is still
  // the first argument.
  EXPECT_EQ(error_text(extract_zip(dir / "copy-missing.zip", target, shown)),
            "Nie można otworzyć archiwum " + shown.string() + ": No such file or directory (os error 2)");
  write_file(dir / "copy.zip", "this is not an archive at all");
  EXPECT_TRUE(error_text(extract_zip(dir / "copy.zip", target, shown))
                  .starts_with("Nie można odczytać archiwum " + shown.string() + ": "));
  // With a readable archive the shown name changes nothing about what is written.
  ASSERT_TRUE(extract_zip(zip({file_entry("a.txt", "a")}), target, shown));
  EXPECT_EQ(read_file(target / "a.txt"), "a");
}

TEST_F(ExtractZip, ACorruptEntryFailsWithTheReadersErrorKeepingWhatWasWritten) {
  const fs::path archive = zip({file_entry("f.txt", std::string(5000, 'q'))});
  // Change the recorded CRC (data descriptor and central directory) so the data no longer matches.
  std::string bytes = read_file(archive);
  // The libarchive writer puts a data descriptor after the data, and the four bytes after its
  // signature are the CRC32.
  const auto descriptor = bytes.find("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  const std::string crc = bytes.substr(descriptor + 4, 4);
  // Every occurrence of those four bytes is XORed with 0x55, covering both the descriptor and the
  // central directory copy, so the reader sees one consistent but wrong value.
  for (auto at = bytes.find(crc); at != std::string::npos; at = bytes.find(crc, at + 1)) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  }
  write_file(archive, bytes);
  EXPECT_TRUE(error_text(extract_zip(archive, target)).starts_with(
      "Nie można zapisać pliku " + (target / "f.txt").string() + ": ZIP bad CRC"));
  // All 5000 bytes are written before the CRC is compared at the end of the data, so the failed
  // file stays at full size.
  EXPECT_EQ(fs::file_size(target / "f.txt"), 5000U);
}

// ---- RAR ----

constexpr std::string_view prefix = "GTA San Andreas";

// Each test runs for RAR 4 and RAR 5 through the Versions instantiation, and rar() writes
// archive.rar in the version under test.
class ExtractRar : public ::testing::TestWithParam<RarVersion> {
 protected:
  fs::path rar(const std::vector<ArchiveEntrySpec>& entries) {
    const fs::path path = dir / "archive.rar";
    talvoren::testing::write_rar(path, GetParam(), entries);
    return path;
  }
  TempDir dir;
  // target is games/GTA, so a snapshot of games sees anything escaping target by one level.
  fs::path target = dir / "games" / "GTA";
};

TEST_P(ExtractRar, StripsTheTopFolderAndAcceptsEitherSeparator) {
  // The older, longer executable must be fully replaced by exe.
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
  // Parent steps, a leading ./, drive and root prefixes and a colon in a name are refused as
  // paths; a name outside the top folder, including a longer folder name that merely starts with
  // it, gets the top-folder message.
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
  // Nothing is written under games, and nothing outside it at dir/x.
  EXPECT_TRUE(files_below(dir / "games").empty());
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_P(ExtractRar, FoldsOnlyAsciiLettersWhenMatchingTheTopFolder) {
  // ŻÓŁW differs from żółw only in non-ASCII letters, which are not folded, so it does not match;
  // żółW differs only in the ASCII W and does match.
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
  // Hard links and junctions are added only for RAR 5.
  if (GetParam() == RarVersion::Rar5) {
    links.push_back(hardlink_entry("GTA San Andreas/hard", "GTA San Andreas/gta_sa.exe"));
    links.push_back(junction_entry("GTA San Andreas/junction", "C:\\Windows"));
    links.push_back(junction_entry("C:\\junction", "C:\\Windows"));
  }
  for (const ArchiveEntrySpec& link : links) {
    // Each link sits before an ordinary file; even ../outside, which would also fail the path
    // check, gets the link message, so links are judged before names.
    const auto result = extract_rar(rar({link, file_entry("GTA San Andreas/a", "a")}), target, prefix);
    ASSERT_FALSE(result) << link.name;
    EXPECT_EQ(result.error(), "Archiwum RAR zawiera niedozwolone dowiązanie: " + link.name + ".");
  }
  // a is never written, so a link ends extraction before any later entry.
  EXPECT_TRUE(files_below(target).empty());
}

TEST(ExtractRarJunction, IsFoundAtItsOwnPlaceAmongOtherEntries) {
  TempDir dir;
  talvoren::testing::write_rar(dir / "j.rar", RarVersion::Rar5,
                               {directory_entry("GTA San Andreas"), file_entry("GTA San Andreas/a", "a"),
                                junction_entry("GTA San Andreas/models", "C:\\Windows"),
                                file_entry("GTA San Andreas/models/b", "b")});
  // a, before the junction, is written while models/b after it is not, so the refusal comes at the
  // junction's own place in the order.
  EXPECT_EQ(error_text(extract_rar(dir / "j.rar", dir / "t", prefix)),
            "Archiwum RAR zawiera niedozwolone dowiązanie: GTA San Andreas/models.");
  EXPECT_EQ(files_below(dir / "t"), (std::map<std::string, std::string>{{"a", "a"}}));
}

TEST(ExtractRarFileCopy, FailsInPlaceOfWritingAnEmptyFile) {
  TempDir dir;
  talvoren::testing::write_rar(dir / "c.rar", RarVersion::Rar5,
                               {file_entry("GTA San Andreas/a.dat", "original"),
                                file_copy_entry("GTA San Andreas/b.dat", "GTA San Andreas/a.dat")});
  // The file-copy entry must end with an error rather than leave an empty b.dat behind.
  EXPECT_EQ(error_text(extract_rar(dir / "c.rar", dir / "t", prefix)),
            "Nie można rozpakować pliku GTA San Andreas/b.dat: RAR file copy references are not supported");
}

TEST_P(ExtractRar, FailsWhenNoFileWasWritten) {
  const std::string message = "Archiwum RAR nie zawiera plików w katalogu GTA San Andreas.";
  // An archive without entries, or holding only the top folder, writes no file and fails with this
  // message.
  EXPECT_EQ(error_text(extract_rar(rar({}), target, prefix)), message);
  EXPECT_EQ(error_text(extract_rar(rar({directory_entry("GTA San Andreas")}), target, prefix)), message);
  // A file named exactly like the top folder is passed over like the folder.
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas", "top")}), target, prefix)), message);
  // A folder entry with a backslash still creates nested a/b, yet creating folders alone does not
  // count as writing a file.
  EXPECT_EQ(error_text(extract_rar(rar({directory_entry("GTA San Andreas/a\\b")}), target, prefix)), message);
  EXPECT_TRUE(fs::is_directory(target / "a" / "b"));
  EXPECT_TRUE(files_below(target).empty());
}

TEST_P(ExtractRar, ReportsFileSystemFailuresWithThePathConcerned) {
  // A folder standing where f.txt goes gives EISDIR with the full path.
  fs::create_directories(target / "f.txt");
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas/f.txt", "x")}), target, prefix)),
            "Nie można utworzyć pliku " + (target / "f.txt").string() + ": Is a directory (os error 21)");
  // Here the target itself is a plain file, and the message names it as the folder being prepared.
  write_file(dir / "blocker", "");
  EXPECT_EQ(error_text(extract_rar(rar({file_entry("GTA San Andreas/f.txt", "x")}), dir / "blocker", prefix)),
            "Nie można przygotować katalogu GTA:SA " + (dir / "blocker").string() +
                ": File exists (os error 17)");
}

// The texts for a data checksum mismatch that extract_rar and ArchiveReader report where
// libarchive itself does not check.
constexpr std::string_view crc_mismatch = "the entry's data does not match the CRC32 in its header";
constexpr std::string_view blake2sp_mismatch = "the entry's data does not match the BLAKE2sp hash in its header";

// libarchive checks no checksum of stored data, and takes a RAR 5 CRC32 of 0 for none.
TEST_P(ExtractRar, AStoredEntryWhoseCrcDoesNotMatchEndsTheExtraction) {
  const std::string data = "corrupt game data";
  // Two declared values: the real CRC32 with its lowest bit flipped, and 0, which libarchive takes
  // for no checksum; both must fail.
  for (const std::uint32_t declared : {talvoren::testing::crc32(data) ^ 0x01U, 0U}) {
    // A fresh output folder each round, so a.dat and c.dat are judged anew.
    TempDir out;
    auto corrupt = file_entry("GTA San Andreas/b.dat", data);
    corrupt.declared_crc = declared;
    const fs::path archive = rar({file_entry("GTA San Andreas/a.dat", "intact"), corrupt,
                                  file_entry("GTA San Andreas/c.dat", "never reached")});
    EXPECT_EQ(error_text(extract_rar(archive, out.path(), prefix)),
              "Nie można rozpakować pliku GTA San Andreas/b.dat: " + std::string(crc_mismatch))
        << declared;
    // a.dat before the corrupt entry stays, and c.dat after it is never written.
    EXPECT_EQ(read_file(out / "a.dat"), "intact");
    EXPECT_FALSE(fs::exists(out / "c.dat"));
  }
  // An empty file's CRC32 is 0.
  auto empty = file_entry("GTA San Andreas/empty.dat", "");
  // Declaring 0 is correct for empty data, so an empty entry declaring 0 must be accepted and not
  // refused along with the corrupt ones.
  empty.declared_crc = 0;
  ASSERT_TRUE(extract_rar(rar({empty}), target, prefix));
  EXPECT_EQ(read_file(target / "empty.dat"), "");
}

// The bytes 0, 1, … 250, 0, 1, … and their BLAKE2sp, by the reference implementation.
std::string blake2sp_data() {
  // 1000 bytes cycling through 0 to 250, so the value 0 recurs at indexes 251, 502 and 753.
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i % 251);
  }
  return data;
}
// The expected 32-byte digest of blake2sp_data(), compared as raw bytes.
constexpr std::string_view blake2sp_of_data =
    "\x61\x1f\x1a\xf6\x61\x0c\xda\xf6\x74\xec\x2c\x91\x78\xf6\x37\x6e"
    "\xbe\x23\x4e\xf5\x09\x98\xa3\xbe\x3f\x1f\xa6\x98\xfb\x77\x92\x74";

TEST(ExtractRarBlake2sp, AStoredEntryIsCheckedByItsHashRecord) {
  TempDir dir;
  auto entry = file_entry("GTA San Andreas/hashed.dat", blake2sp_data());
  // The digest is stored in the entry's hash record, so the writer puts it into the RAR 5 header.
  entry.blake2sp = std::string(blake2sp_of_data);
  talvoren::testing::write_rar(dir / "good.rar", RarVersion::Rar5, {entry});
  const auto result = extract_rar(dir / "good.rar", dir / "good", prefix);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(dir / "good" / "hashed.dat"), blake2sp_data());

  // Flipping the last bit of the stored digest must fail the entry on the hash alone, and
  // later.dat is never reached.
  entry.blake2sp->back() ^= 0x01;
  talvoren::testing::write_rar(dir / "bad.rar", RarVersion::Rar5,
                               {entry, file_entry("GTA San Andreas/later.dat", "x")});
  EXPECT_EQ(error_text(extract_rar(dir / "bad.rar", dir / "bad", prefix)),
            "Nie można rozpakować pliku GTA San Andreas/hashed.dat: " + std::string(blake2sp_mismatch));
  EXPECT_FALSE(fs::exists(dir / "bad" / "later.dat"));
}

// libarchive finds the archive behind a self-extractor's program; so must the check.
TEST_P(ExtractRar, ChecksTheEntriesOfASelfExtractor) {
  auto corrupt = file_entry("GTA San Andreas/b.dat", "data");
  corrupt.declared_crc = 0x12345678;
  // A 64 KiB program block that starts with MZ and is padded with one repeated byte is placed
  // before the archive.
  const std::string program = "MZ" + std::string(0x10000 - 2, '\x90');
  // The good archive checks that entries behind the program are extracted at all; the bad one
  // checks that the checksum test sees them too.
  const std::string good = read_file(rar({file_entry("GTA San Andreas/a.dat", "sfx")}));
  write_file(dir / "good.exe", program + good);
  const auto result = extract_rar(dir / "good.exe", target, prefix);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(target / "a.dat"), "sfx");
  write_file(dir / "bad.exe", program + read_file(rar({corrupt})));
  EXPECT_EQ(error_text(extract_rar(dir / "bad.exe", target, prefix)),
            "Nie można rozpakować pliku GTA San Andreas/b.dat: " + std::string(crc_mismatch));
}

// Names the two runs Rar4 and Rar5 in the test output.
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
  // Neither failure creates t, so opening and reading the archive come before the target is
  // prepared.
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(ExtractRarFile, RefusesAnEntryWithoutAName) {
  // RAR 5's reader refuses an empty name itself; RAR 4's hands it on.
  TempDir dir;
  // The same file name is rewritten between versions: RAR 4 yields the extractor's own empty-path
  // message, while for RAR 5 the message starts with the reader's entry-0 prefix.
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
  // 2^54 is 18014398509481984 bytes, far past the file's size; named exactly like the top folder,
  // the entry is passed over, and passing over its data must end with the reader's truncation
  // error.
  top.declared_size = std::uint64_t{1} << 54;
  talvoren::testing::write_rar(dir / "s.rar", RarVersion::Rar5, {top, file_entry("GTA San Andreas/a", "a")});
  EXPECT_TRUE(error_text(extract_rar(dir / "s.rar", dir / "t", prefix))
                  .starts_with("Nie można pominąć katalogu GTA San Andreas: Truncated input file (needed "));
}

// ---- real RAR archives ----

// What bsdtar makes of the same archive.
std::map<std::string, std::string> bsdtar_files(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  // Paths are wrapped in single quotes for the shell and stderr is discarded; an exit status other
  // than 0 fails the test.
  const std::string command = "bsdtar -xf '" + archive.string() + "' -C '" + into.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // Keys keep the archive's own top folder, unlike the maps extract_rar produces.
  return files_below(into);
}

TEST(ExtractRarFixture, RefusesRealLinkEntries) {
  // Each case gives the fixture, the name used as top folder, and the link entry whose name must
  // appear in the refusal.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"rar.rar", "test.txt", "testlink"},
      {"rar5_symlink.rar", "file.txt", "symlink.txt"},
      {"rar5_hardlink.rar", "file.txt", "hardlink.txt"},
  };
  for (const auto& [archive, top, link] : cases) {
    TempDir dir;
    EXPECT_EQ(error_text(extract_rar(rar_fixture(archive), dir / "t", top)),
              "Archiwum RAR zawiera niedozwolone dowiązanie: " + link + ".")
        << archive;
  }
}

TEST(ExtractRarFixture, DecodesRealArchivesUpToTheirFirstRefusal) {
  TempDir dir;
  // The fixture's testdir/test.txt is extracted as test.txt before an entry named just test.txt is
  // refused; its bytes must equal what bsdtar wrote.
  EXPECT_EQ(error_text(extract_rar(rar_fixture("rar_windows.rar"), dir / "windows", "testdir")),
            "Archiwum RAR musi zawierać wyłącznie katalog nadrzędny testdir; znaleziono test.txt.");
  const auto windows = bsdtar_files(rar_fixture("rar_windows.rar"), dir / "bsdtar-windows");
  EXPECT_EQ(files_below(dir / "windows"),
            (std::map<std::string, std::string>{{"test.txt", windows.at("testdir/test.txt")}}));

  // In rar_unicode.rar the first refusal is an entry read as a link; the two files written before
  // it must match bsdtar's bytes with the top folder stripped.
  EXPECT_EQ(error_text(extract_rar(rar_fixture("rar_unicode.rar"), dir / "unicode", "表だよ")),
            "Archiwum RAR zawiera niedozwolone dowiązanie: 表だよ/ファイル.");
  const auto unicode = bsdtar_files(rar_fixture("rar_unicode.rar"), dir / "bsdtar-unicode");
  const std::map<std::string, std::string> expected{
      {"新しいフォルダ/新規テキスト ドキュメント.txt", unicode.at("表だよ/新しいフォルダ/新規テキスト ドキュメント.txt")},
      {"漢字長いファイル名long-filename-in-漢字.txt", unicode.at("表だよ/漢字長いファイル名long-filename-in-漢字.txt")},
  };
  EXPECT_EQ(files_below(dir / "unicode"), expected);
}

TEST(ExtractRarFixture, EndsWithTheReadersErrorWhereDebiansLibarchiveCannotRead) {
  TempDir dir;
  // Entry 1 fails with the reader's own text, and the first entry leaves no file behind in t.
  EXPECT_EQ(error_text(extract_rar(rar_fixture("rar4_solid_encrypted.rar"), dir / "t", "a.txt")),
            "Nie można odczytać wpisu 1 archiwum RAR: RAR solid archive support unavailable.");
  EXPECT_TRUE(files_below(dir / "t").empty());
}

// The reader's own decoding: every file of every archive Debian's libarchive reads, compared with
// bsdtar's output.
class ReaderFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ReaderFixture, ExtractsTheSameBytesAsBsdtar) {
  TempDir dir;
  const fs::path archive = rar_fixture(GetParam());
  // Opens the fixture with ArchiveReader directly, so the extractor's path and link rules play no
  // part.
  auto file = platform::File::open_for_reading(archive);
  ASSERT_TRUE(file);
  auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
  ASSERT_TRUE(reader) << reader.error();
  std::map<std::string, std::string> ours;
  for (;;) {
    auto entry = reader->next_entry();
    ASSERT_TRUE(entry) << entry.error();
    // An empty value from next_entry marks the end of the archive.
    if (!*entry) {
      break;
    }
    // Links and folders get placeholder contents and their data is passed over with skip_data.
    if ((*entry)->link || (*entry)->directory) {
      ours[(*entry)->name] = (*entry)->link ? "<link>" : "<dir>";
      ASSERT_TRUE(reader->skip_data());
      continue;
    }
    // Files are written under numbered names, using the map's size as a counter, so entry names
    // need no path handling.
    const fs::path output = dir / "ours" / std::to_string(ours.size());
    fs::create_directories(output.parent_path());
    auto out = platform::File::create_for_writing(output);
    ASSERT_TRUE(out);
    const auto extracted = reader->extract_data(*out);
    ASSERT_TRUE(extracted) << (*entry)->name << ": " << extracted.error();
    ASSERT_TRUE(out->close());
    ours[(*entry)->name] = read_file(output);
  }
  // Only names bsdtar wrote are checked; where ours marks a link, content is not compared, which
  // also covers a hard link that bsdtar writes as a regular file.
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
                           // The test name is the fixture's name up to its first dot, e.g.
                           // rar5_stored.rar gives rar5_stored.
                           std::string name = info.param.substr(0, info.param.find('.'));
                           return name;
                         });

TEST(ReaderFixtureErrors, ADataErrorIsTheReadersTextNotACrash) {
  TempDir dir;
  auto file = platform::File::open_for_reading(rar_fixture("rar_multi_lzss_blocks.rar"));
  ASSERT_TRUE(file);
  auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
  ASSERT_TRUE(reader);
  auto entry = reader->next_entry();
  ASSERT_TRUE(entry && *entry);
  auto out = platform::File::create_for_writing(dir / "out");
  ASSERT_TRUE(out);
  // The first entry fails while decoding, and the reader's CRC text comes back as an error value.
  EXPECT_EQ(error_text(reader->extract_data(*out)), "File CRC error");
}

// ---- checksums of real RAR archives, patched ----

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Writes value least significant byte first, e.g. 0x12345678 as 78 56 34 12.
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast through unsigned char keeps bytes above 0x7F from sign-extending into the high
    // bits.
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])} << (8 * i);
  }
  return value;
}

// Reads a variable-length integer of 7 bits per byte, low group first, a set top bit meaning more
// bytes follow, and advances at past it; e.g. AC 02 gives 0x2C + (2 << 7) = 300. Reading past the
// end throws std::out_of_range from at().
std::uint64_t vint_at(const std::string& bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes.at(at++));
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
}

// The inverse of vint_at: 300 gives AC 02, and the do-while turns 0 into the single byte 00.
std::string vint(std::uint64_t value) {
  std::string out;
  do {
    out.push_back(static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0)));
    value >>= 7;
  } while (value != 0);
  return out;
}

// A RAR 5 file header: where its block starts, its fields after the size, the data's size.
struct Rar5Block {
  // Offset of the block's 4-byte header CRC32.
  std::size_t start = 0;
  // The header bytes after the size vint: type, flags, optional extra and data sizes, then the
  // type's own fields.
  std::string fields;
  // Stays 0 when the data-area flag is clear.
  std::uint64_t data_size = 0;
};

std::vector<Rar5Block> rar5_file_blocks(const std::string& bytes) {
  std::vector<Rar5Block> blocks;
  // Starts after the 8-byte RAR 5 signature and walks block by block.
  for (std::size_t at = 8; at < bytes.size();) {
    const std::size_t start = at;
    // Skips the 4-byte header CRC; vint_at then leaves field at the first byte after the
    // header-size vint.
    std::size_t field = at + 4;
    const auto size = vint_at(bytes, field);
    Rar5Block block{start, bytes.substr(field, size)};
    std::size_t inside = 0;
    const auto type = vint_at(block.fields, inside);
    const auto flags = vint_at(block.fields, inside);
    // Flag 0x01 means an extra-area size follows; it is read only to reach the data size, present
    // when flag 0x02 is set.
    if ((flags & 0x01) != 0) {
      vint_at(block.fields, inside);
    }
    block.data_size = (flags & 0x02) != 0 ? vint_at(block.fields, inside) : 0;
    // The next block starts after this header and its data area.
    at = field + size + block.data_size;
    // Only blocks of type 2, file headers, are collected; the rest are walked past.
    if (type == 2) {
      blocks.push_back(block);
    }
  }
  return blocks;
}

// The header block of `block` replaced by one of `fields`, its CRC32 made right.
std::string with_rar5_fields(const std::string& bytes, const Rar5Block& block, const std::string& fields) {
  // vint_at both moves end past the size vint and returns the header size, so end lands just after
  // the old header, at its data.
  std::size_t end = block.start + 4;
  end += vint_at(bytes, end);
  std::string header = vint(fields.size()) + fields;
  std::string crc(4, '\0');
  // The CRC32 covers the new size vint and the fields, so a header whose size vint changes length
  // stays consistent.
  put_le32(crc, 0, talvoren::testing::crc32(header));
  return bytes.substr(0, block.start) + crc + header + bytes.substr(end);
}

// Where a RAR 5 file header's CRC32 lies among its fields.
std::size_t rar5_crc_field(const std::string& fields) {
  std::size_t at = 0;
  vint_at(fields, at);  // type
  const auto flags = vint_at(fields, at);
  if ((flags & 0x01) != 0) {
    vint_at(fields, at);
  }
  if ((flags & 0x02) != 0) {
    vint_at(fields, at);
  }
  // The file header's own fields follow: file flags, unpacked size, attributes, then a 4-byte time
  // when file flag 0x02 is set.
  const auto file_flags = vint_at(fields, at);
  vint_at(fields, at);  // unpacked size
  vint_at(fields, at);  // attributes
  if ((file_flags & 0x02) != 0) {
    at += 4;
  }
  // File flag 0x04 marks that a data CRC32 is present; without it the returned offset would point
  // at some other field.
  EXPECT_NE(file_flags & 0x04, 0U) << "the header has a CRC32";
  return at;
}

std::string rar5_with_crc(const std::string& bytes, std::size_t entry, std::uint32_t crc) {
  // entry counts file headers only; the header's own CRC is recomputed so only the data check can
  // fail.
  const Rar5Block block = rar5_file_blocks(bytes).at(entry);
  std::string fields = block.fields;
  put_le32(fields, rar5_crc_field(fields), crc);
  return with_rar5_fields(bytes, block, fields);
}

// The file header with a BLAKE2sp hash record added to its extra area, which ends the header.
std::string rar5_with_hash(const std::string& bytes, std::size_t entry, const support::Blake2sp::Digest& hash) {
  const Rar5Block block = rar5_file_blocks(bytes).at(entry);
  std::size_t at = 0;
  const auto type = vint_at(block.fields, at);
  const auto flags = vint_at(block.fields, at);
  // extra is 0 when the header had no extra area; the new record is appended either way.
  const auto extra = (flags & 0x01) != 0 ? vint_at(block.fields, at) : 0;
  const auto data = vint_at(block.fields, at);
  // A hash record: type 2, hash type 0, then the digest bytes; added prefixes it with its size as
  // a vint.
  const std::string record =
      vint(2) + vint(0) + std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
  const std::string added = vint(record.size()) + record;
  // Flag 0x01 is set and the extra size grows by the added bytes; since the extra area is last in
  // the header, the record goes at the end of the fields.
  return with_rar5_fields(bytes, block,
                          vint(type) + vint(flags | 0x01) + vint(extra + added.size()) + vint(data) +
                              block.fields.substr(at) + added);
}

// RAR 4: the CRC32 of the file header's data, and the header's own CRC16 made right.
std::string rar4_with_crc(std::string bytes, std::size_t entry, std::uint32_t crc) {
  std::size_t files = 0;
  // RAR 4 blocks start after the 7-byte marker; each header holds a 2-byte CRC, a type byte,
  // 16-bit flags and a 16-bit size.
  for (std::size_t at = 7; at < bytes.size();) {
    const auto type = static_cast<unsigned char>(bytes[at + 2]);
    const std::size_t flags = le32(bytes, at + 3) & 0xFFFF;
    const std::size_t size = le32(bytes, at + 5) & 0xFFFF;
    // A file header (0x74) always carries a 4-byte packed size at offset 7, other blocks only with
    // flag 0x8000; that many data bytes follow the header.
    const std::uint64_t data = type == 0x74 || (flags & 0x8000) != 0 ? le32(bytes, at + 7) : 0;
    // files counts file headers, so entry picks the nth file rather than the nth block.
    if (type == 0x74 && files++ == entry) {
      // Offset 16 lies past the 7-byte common part, the packed and unpacked sizes and the host
      // byte.
      put_le32(bytes, at + 16, crc);
      // The header CRC16 is the low 16 bits of a CRC32 from the type byte to the header's end,
      // stored little-endian in the first two bytes.
      const std::uint32_t header_crc = talvoren::testing::crc32(std::string_view(bytes).substr(at + 2, size - 2));
      bytes[at] = static_cast<char>(header_crc & 0xFF);
      bytes[at + 1] = static_cast<char>((header_crc >> 8) & 0xFF);
      return bytes;
    }
    at += size + data;
  }
  // Reached only when fewer than entry+1 file headers exist; the test is failed and the bytes come
  // back unchanged.
  ADD_FAILURE() << "no file entry " << entry;
  return bytes;
}

// The data of the first file entry as the reader extracts it, or the reader's error.
support::Result<std::string> first_file_of(const fs::path& archive) {
  TempDir dir;
  auto file = platform::File::open_for_reading(archive);
  auto reader = ArchiveReader::open(std::move(file.value()), ArchiveReader::Format::Rar);
  if (!reader) {
    return support::failure(reader.error());
  }
  for (;;) {
    auto entry = reader->next_entry();
    // Reaching the end yields the no-file-entry text, while a reader error is passed on as it is.
    if (!entry || !*entry) {
      return support::failure(entry ? std::string("no file entry") : entry.error());
    }
    if ((*entry)->directory || (*entry)->link) {
      continue;
    }
    // The output lives in a TempDir removed on return, after its content has been read.
    auto out = platform::File::create_for_writing(dir / "out");
    auto extracted = reader->extract_data(out.value());
    if (!extracted) {
      return support::failure(extracted.error());
    }
    return read_file(dir / "out");
  }
}

std::string first_file_content(const fs::path& archive) {
  auto content = first_file_of(archive);
  EXPECT_TRUE(content) << archive << ": " << content.error();
  // A failure is recorded as a test failure and yields an empty string.
  return content.value_or("");
}

// Stored and compressed, RAR 4 and RAR 5: where libarchive checks, its text comes, elsewhere ours.
TEST(RarFixtureChecksum, ADataChecksumThatDoesNotMatchFailsTheEntry) {
  struct Case {
    std::string archive;
    bool rar5;
    bool zero;  // the CRC32 recorded as 0, which libarchive takes for none
    std::string error;
  };
  // Compressed entries are checked by libarchive, whose texts appear; stored entries and a zero
  // CRC32 give crc_mismatch.
  const std::vector<Case> cases{
      {"rar.rar", false, false, std::string(crc_mismatch)},                  // stored
      {"rar_compress_normal.rar", false, false, "File CRC error"},           // compressed
      {"rar5_stored.rar", true, false, std::string(crc_mismatch)},           // stored
      {"rar5_stored.rar", true, true, std::string(crc_mismatch)},
      {"rar5_compressed.rar", true, false, "Checksum error: CRC32"},         // compressed
      {"rar5_compressed.rar", true, true, std::string(crc_mismatch)},
  };
  for (const auto& [name, rar5, zero, error] : cases) {
    TempDir dir;
    const std::string bytes = read_file(rar_fixture(name));
    // The real content's CRC32 with its top bit flipped, so the declared value is wrong but never
    // 0.
    const std::uint32_t crc =
        zero ? 0 : talvoren::testing::crc32(first_file_content(rar_fixture(name))) ^ 0x8000'0000U;
    write_file(dir / "patched.rar", rar5 ? rar5_with_crc(bytes, 0, crc) : rar4_with_crc(bytes, 0, crc));
    EXPECT_EQ(error_text(first_file_of(dir / "patched.rar")), error) << name << (zero ? " (0)" : "");
  }
}

// No archive at hand records BLAKE2sp for compressed data: one gets the hash record added. That
// libarchive accepts the hash made here is a check of ours against its own.
TEST(RarFixtureChecksum, CompressedDataIsCheckedByItsHashRecord) {
  TempDir dir;
  const std::string bytes = read_file(rar_fixture("rar5_compressed.rar"));
  const std::string content = first_file_content(rar_fixture("rar5_compressed.rar"));
  support::Blake2sp hash;
  // Hashes the content the reader extracts from the unpatched fixture.
  hash.update(std::as_bytes(std::span(content)));
  auto digest = hash.finish();
  write_file(dir / "hashed.rar", rar5_with_hash(bytes, 0, digest));
  const auto good = first_file_of(dir / "hashed.rar");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, content);
  // One flipped bit in the first digest byte must give libarchive's BLAKE2 error.
  digest[0] ^= std::byte{0x01};
  write_file(dir / "wrong.rar", rar5_with_hash(bytes, 0, digest));
  EXPECT_EQ(error_text(first_file_of(dir / "wrong.rar")), "Checksum error: BLAKE2");
}

// What the test-only writer makes reads like a real archive.
TEST(RarWriter, ProducesArchivesTheReaderTakesApart) {
  // Both versions get the same entries, plus a hard link and a junction for RAR 5 only.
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
      // a.txt is the only file, so every extracted file must read alpha.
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
