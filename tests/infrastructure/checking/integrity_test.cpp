/*
 * Tests how a manifest's "sha256:<hex>" integrity text is parsed and how files are checked against
 * a size and that digest. parse_integrity is run over a table of accepted and refused texts, each
 * with its exact message. verify_file and verify_file_blocking are shown to report a malformed
 * integrity before opening the file, and a size from metadata before reading anything. A single
 * FileVerifier then checks large, small, changed, missing and empty files in turn, to show that no
 * digest or size carries over between files.
 */
#include "infrastructure/checking/integrity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/integrity_text.hpp"
#include "common/result_text.hpp"
#include "common/temp_dir.hpp"
#include "support/hex.hpp"

namespace talvoren::infrastructure {
namespace {

using talvoren::testing::error_text;
using talvoren::testing::integrity_of;
using talvoren::testing::TempDir;
using talvoren::testing::write_file;

// These messages are compared verbatim with the errors returned, so they must match the production
// text character for character.
constexpr std::string_view format_message = "Integralność musi używać formatu sha256:<hex>.";
constexpr std::string_view bad_digest = "Nieprawidłowa suma SHA-256.";
constexpr std::string_view digest_length = "Suma SHA-256 musi mieć 32 bajty.";
constexpr std::string_view size_mismatch = "Rozmiar pliku nie odpowiada manifestowi.";
constexpr std::string_view digest_mismatch = "Suma kontrolna SHA-256 jest nieprawidłowa.";

// SHA-256 of "abc".
constexpr std::string_view abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Casts each character to unsigned char before std::toupper, as that function requires for
// non-negative values.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return result;
}

// One parse case. An empty error means the text must be accepted.
struct IntegrityCase {
  std::string text;
  std::string_view error;  // empty: accepted
};

// Lets gtest show a case by its integrity text instead of its raw bytes.
void PrintTo(const IntegrityCase& test_case, std::ostream* out) { *out << test_case.text; }

class ParseIntegrity : public ::testing::TestWithParam<IntegrityCase> {};

// An accepted text must decode to the digest of "abc", which is checked through its first byte
// 0xba and its last byte 0xad, the first and last digit pairs of abc_hex.
TEST_P(ParseIntegrity, AcceptsOnlyTheExactForm) {
  const auto parsed = parse_integrity(GetParam().text);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ((*parsed)[0], 0xba);
    EXPECT_EQ((*parsed)[31], 0xad);
  } else {
    ASSERT_FALSE(parsed) << GetParam().text;
    EXPECT_EQ(parsed.error(), GetParam().error);
  }
}

// Only the exact lower-case "sha256:" prefix is taken, in any case of hex digits. With 63 digits,
// an odd count, the parse gets the bad-digest message before any length check. With 62 digits,
// that is 31 bytes, or with 66 digits, or with none, it gets the 32-byte message. A non-hex letter
// or a blank also gives the bad-digest message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntegrity,
    ::testing::Values(
        IntegrityCase{"sha256:" + std::string(abc_hex), {}},
        IntegrityCase{"sha256:" + upper(abc_hex), {}},
        IntegrityCase{"sha256:BA7816bf" + std::string(abc_hex.substr(8)), {}},
        IntegrityCase{"SHA256:" + std::string(abc_hex), format_message},
        IntegrityCase{"sha-256:" + std::string(abc_hex), format_message},
        IntegrityCase{"sha256", format_message},
        IntegrityCase{"", format_message},
        IntegrityCase{"sha256:" + std::string(abc_hex.substr(1)), bad_digest},
        IntegrityCase{"sha256:" + std::string(abc_hex.substr(2)), digest_length},
        IntegrityCase{"sha256:", digest_length},
        IntegrityCase{"sha256:" + std::string(abc_hex) + "00", digest_length},
        IntegrityCase{"sha256:g" + std::string(abc_hex.substr(1)), bad_digest},
        IntegrityCase{"sha256: " + std::string(abc_hex.substr(1)), bad_digest}));

// Each test gets a fresh temporary folder, so files of one test never meet another's.
class VerifyFile : public ::testing::Test {
 protected:
  TempDir dir;
};

// "abd" has the same 3-byte size as "abc", so the size check passes and only the digest comparison
// refuses it. Both variants accept upper-case hex.
TEST_F(VerifyFile, AcceptsTheRightFileAndRefusesADifferentDigest) {
  write_file(dir / "a.bin", "abc");
  EXPECT_TRUE(verify_file(dir / "a.bin", 3, "sha256:" + std::string(abc_hex)));
  EXPECT_TRUE(verify_file_blocking(dir / "a.bin", 3, "sha256:" + upper(abc_hex)));
  write_file(dir / "b.bin", "abd");
  EXPECT_EQ(error_text(verify_file(dir / "b.bin", 3, "sha256:" + std::string(abc_hex))), digest_mismatch);
  EXPECT_EQ(error_text(verify_file_blocking(dir / "b.bin", 3, "sha256:" + std::string(abc_hex))),
            digest_mismatch);
}

// A 4-byte file checked against 3 bytes fails on size alone.
TEST_F(VerifyFile, ComparesTheSizeBeforeReadingAnything) {
  write_file(dir / "a.bin", "abcd");
  EXPECT_EQ(error_text(verify_file(dir / "a.bin", 3, "sha256:" + std::string(abc_hex))), size_mismatch);
  // A folder opens and has a metadata length, but every read of it fails: a wrong length is
  // reported without a read, the right length reaches the read and its error.
  const auto folder = dir / "folder";
  std::filesystem::create_directory(folder);
  // A folder's st_size is used as its length. With length + 1 the size check fails without
  // reading. With the exact length the check reaches the read and returns its system error, os
  // error 21. Together they show the size comes from metadata first.
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  const auto length = static_cast<std::uint64_t>(status.st_size);
  const std::string valid = "sha256:" + std::string(abc_hex);
  EXPECT_EQ(error_text(verify_file(folder, length + 1, valid)), size_mismatch);
  EXPECT_EQ(error_text(verify_file(folder, length, valid)), "Is a directory (os error 21)");
}

TEST_F(VerifyFile, ReportsAMalformedIntegrityBeforeAMissingFile) {
  // Three hex digits are malformed, and that is reported even though the file is missing, so
  // parsing comes before opening.
  EXPECT_EQ(error_text(verify_file(dir / "missing", 3, "sha256:abc")), bad_digest);
  EXPECT_EQ(error_text(verify_file(dir / "missing", 3, "sha256:" + std::string(abc_hex))),
            "No such file or directory (os error 2)");
}

TEST_F(VerifyFile, HashesEmptyFilesAndExactMultiplesOfTheBlock) {
  write_file(dir / "empty", "");
  EXPECT_TRUE(verify_file(dir / "empty", 0, integrity_of("")));

  // 262144 bytes, two whole blocks of 131072, with a pattern that shifts by i / 131072 so the two
  // blocks differ. Adding one byte then leaves a final partial block of a single byte.
  std::string content(2 * 131072, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i * 7 + i / 131072);
  }
  write_file(dir / "blocks", content);
  EXPECT_TRUE(verify_file(dir / "blocks", content.size(), integrity_of(content)));
  write_file(dir / "blocks+1", content + "x");
  EXPECT_TRUE(verify_file(dir / "blocks+1", content.size() + 1, integrity_of(content + "x")));
}

// Files of a MiB and more are read ahead on a second thread; one verifier checks a list of
// files of every kind in turn with the same context and buffers, so nothing of one file may leak
// into the next one's digest or size.
TEST_F(VerifyFile, OneVerifierChecksLargeAndSmallFilesInTurn) {
  // 5 MiB plus 17 bytes, past the size at which reading ahead starts, so the digest does not end
  // on a block boundary.
  std::string large(5 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>(i * 13 + i / 4093);
  }
  std::string changed = large;
  // Flips one bit near the end, which keeps the size and changes only the digest.
  changed[large.size() - 3] ^= 1;
  const std::string exact(4 * 1024 * 1024, 'e');
  write_file(dir / "large", large);
  write_file(dir / "changed", changed);
  write_file(dir / "exact", exact);
  write_file(dir / "small", "abc");
  write_file(dir / "empty", "");

  // Large, small, failing and passing checks alternate on the same verifier. A later pass after a
  // mismatch, and the size check one byte short, show that nothing stays over from the previous
  // file.
  FileVerifier verifier;
  EXPECT_TRUE(verifier.verify(dir / "large", large.size(), integrity_of(large)));
  EXPECT_TRUE(verifier.verify(dir / "small", 3, "sha256:" + std::string(abc_hex)));
  EXPECT_EQ(error_text(verifier.verify(dir / "changed", large.size(), integrity_of(large))), digest_mismatch);
  EXPECT_TRUE(verifier.verify_blocking(dir / "exact", exact.size(), integrity_of(exact)));
  EXPECT_EQ(error_text(verifier.verify(dir / "large", large.size() - 1, integrity_of(large))), size_mismatch);
  EXPECT_EQ(error_text(verifier.verify(dir / "missing", 3, integrity_of("abc"))),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(verifier.verify(dir / "empty", 0, integrity_of("")));
  EXPECT_TRUE(verifier.verify(dir / "changed", changed.size(), integrity_of(changed)));
  EXPECT_EQ(error_text(verifier.verify(dir / "small", 3, integrity_of("abd"))), digest_mismatch);
  EXPECT_TRUE(verify_file(dir / "large", large.size(), integrity_of(large)));
  // The raw digest from file_sha256, hex-encoded with the prefix, must equal the integrity text
  // made for the same content.
  const auto digest = file_sha256(dir / "changed");
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ("sha256:" + support::encode_hex(*digest), integrity_of(changed));
}

}  // namespace
}  // namespace talvoren::infrastructure
