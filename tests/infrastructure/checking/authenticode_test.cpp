/*
 * Tests verify_authenticode, which asks a powershell.exe found through PATH for a file's signature
 * info and compares it with an expected certificate thumbprint and publisher subject. The
 * VerifyAuthenticode fixture puts a demo-built powershell.exe first on PATH that answers from a
 * catalogue file named by TALVOREN_SIGNATURE_CATALOG; sign() fills that catalogue before each
 * verify(). Outside Windows, PowerShellAnswers writes its own shell-script powershell.exe for each
 * case to test how the output, the exit code, a relative path and a missing executable are
 * handled. normalize_thumbprint is checked on its own at the end.
 */
#include "infrastructure/checking/authenticode.hpp"

#include <gtest/gtest.h>

#include "common/result_text.hpp"
#include "common/scoped_environment.hpp"
#include "common/signature_catalog.hpp"
#include "common/temp_dir.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

namespace fs = std::filesystem;
using testing::error_text;
using testing::TempDir;

// The build fails as soon as the script's length moves from 257 characters, so any edit to
// AUTHENTICODE_SCRIPT must update this number too.
static_assert(AUTHENTICODE_SCRIPT.size() == 257);

constexpr std::string_view THUMBPRINT = "3F2A9C0B7D1E4F5A6B8C9D0E1F2A3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C";
constexpr std::string_view SUBJECT = "CN=Talvoren Studio Sp. z o.o., O=Talvoren Studio, L=Kraków, C=PL";

// Folds a status into one string, "ok" or the error text, so that each table row compares a single
// value.
std::string result_of(const support::Status& status) { return status ? "ok" : status.error(); }

// `certificateSha256` in small letters, a colon between every two digits, blanks around.
std::string written_with_colons(std::string_view thumbprint) {
  // Lower-cases each digit, puts a colon between pairs and blanks around the result: "AB12"
  // becomes "  ab:12 ". The table expects this form to be accepted.
  std::string written = "  ";
  for (std::size_t i = 0; i < thumbprint.size(); i += 2) {
    if (i > 0) written += ':';
    for (const char c : thumbprint.substr(i, 2)) written += static_cast<char>(std::tolower(c));
  }
  return written + " ";
}

// Keeps the capitals and joins the pairs with hyphens: "AB12" becomes "AB-12".
// normalize_thumbprint leaves hyphens in place, so the table expects this form to be refused as a
// certificate mismatch.
std::string written_with_hyphens(std::string_view thumbprint) {
  std::string written;
  for (std::size_t i = 0; i < thumbprint.size(); i += 2) {
    if (i > 0) written += '-';
    written += thumbprint.substr(i, 2);
  }
  return written;
}

// The stand-in powershell.exe first on PATH, answering from a catalogue of this test.
class VerifyAuthenticode : public ::testing::Test {
 protected:
  // PATH is set before any verify, so the lookup finds the demo bin directory's powershell.exe
  // first. The installer lives under a folder name with a blank, so the path must travel intact.
  VerifyAuthenticode() {
    environment_.set("PATH", testing::path_with_first(testing::demo_bin_directory()));
    environment_.set("TALVOREN_SIGNATURE_CATALOG", support::display_path(catalog_.path()));
    testing::write_file(installer_, "MZ installer of Talvoren");
  }

  // Records the signature info that the catalogue-backed powershell.exe will report for the
  // installer's current content.
  void sign(const testing::CatalogEntry& entry) { catalog_.add(installer_, entry); }

  support::Status verify(std::string certificate, std::string subject) {
    return verify_authenticode(installer_, {std::move(certificate), std::move(subject)});
  }

  TempDir temp_;
  testing::ScopedEnvironment environment_;
  testing::SignatureCatalog catalog_{temp_ / "catalog.json"};
  fs::path installer_ = temp_ / "pobrane pliki" / "talvoren-1-2-setup.exe";
};

// The order is shown by the rows. A HashMismatch row with a wrong thumbprint still gets the status
// message, and a valid row with a wrong thumbprint gets the certificate message before the subject
// is looked at. The status must be exactly "Valid". The thumbprint ignores case, blanks and
// colons. The subject matches as a case-insensitive run inside the certificate subject, also for
// non-ASCII letters such as Ó and the Greek final sigma, with no trimming of blanks.
TEST_F(VerifyAuthenticode, JudgesStatusThenThumbprintThenSubject) {
  struct Case {
    std::string name;
    testing::CatalogEntry entry;
    std::string certificate;
    std::string subject;
    std::string expected;
  };
  const std::string thumbprint(THUMBPRINT);
  const std::string subject(SUBJECT);
  const std::vector<Case> cases = {
      {"signed by the expected publisher", {"Valid", thumbprint, subject, {}}, thumbprint, "Talvoren Studio", "ok"},
      {"thumbprint in small letters with colons and blanks", {"Valid", thumbprint, subject, {}},
       written_with_colons(thumbprint), "Talvoren Studio", "ok"},
      {"thumbprint with hyphens", {"Valid", thumbprint, subject, {}}, written_with_hyphens(thumbprint),
       "Talvoren Studio", "Certyfikat instalatora nie zgadza się z manifestem."},
      {"another certificate", {"Valid", std::string(64, 'A'), subject, {}}, thumbprint, "Talvoren Studio",
       "Certyfikat instalatora nie zgadza się z manifestem."},
      {"subject in small letters", {"Valid", thumbprint, subject, {}}, thumbprint, "talvoren studio", "ok"},
      {"a longer run of the subject in capitals", {"Valid", thumbprint, subject, {}}, thumbprint,
       "TALVOREN STUDIO, L=KRAKÓW", "ok"},
      {"blanks the subject does not hold", {"Valid", thumbprint, subject, {}}, thumbprint, " Talvoren Studio ",
       "Wydawca instalatora nie zgadza się z manifestem."},
      {"another publisher", {"Valid", thumbprint, subject, {}}, thumbprint, "Multi Theft Auto",
       "Wydawca instalatora nie zgadza się z manifestem."},
      {"a capital sigma ending a word is the final sigma", {"Valid", thumbprint, "CN=ΟΔΥΣΣΕΑΣ ΠΑΙΧΝΙΔΙΑ, C=GR", {}},
       thumbprint, "οδυσσεας παιχνιδια", "ok"},
      {"and a sigma inside a word is not", {"Valid", thumbprint, "CN=ΟΔΥΣΣΕΑΣ ΠΑΙΧΝΙΔΙΑ, C=GR", {}}, thumbprint,
       "οδυςς", "Wydawca instalatora nie zgadza się z manifestem."},
      {"status in small letters", {"valid", thumbprint, subject, {}}, thumbprint, "Talvoren Studio",
       "Podpis cyfrowy ma status: valid."},
      {"a bad signature names its status first", {"HashMismatch", std::string(64, 'A'), "", {}}, thumbprint,
       "Talvoren Studio", "Podpis cyfrowy ma status: HashMismatch."},
      {"valid without a signer certificate", {"Valid", "", "", {}}, thumbprint, "",
       "Certyfikat instalatora nie zgadza się z manifestem."},
  };
  // Every row signs the same installer again before verifying, so each row's answer is the one
  // that row set up.
  for (const auto& c : cases) {
    sign(c.entry);
    EXPECT_EQ(result_of(verify(c.certificate, c.subject)), c.expected) << c.name;
  }
}

// The answer follows the file's content. Rewriting the installer after signing brings the
// NotSigned status back, as for a file that was never signed.
TEST_F(VerifyAuthenticode, AnUnsignedFileAndAFileChangedAfterSigningAreNotValid) {
  EXPECT_EQ(error_text(verify(std::string(THUMBPRINT), "Talvoren")), "Podpis cyfrowy ma status: NotSigned.");

  sign({"Valid", std::string(THUMBPRINT), std::string(SUBJECT), {}});
  ASSERT_TRUE(verify(std::string(THUMBPRINT), "Talvoren"));
  testing::write_file(installer_, "MZ installer of Talvoren, patched afterwards");
  EXPECT_EQ(error_text(verify(std::string(THUMBPRINT), "Talvoren")), "Podpis cyfrowy ma status: NotSigned.");
}

// A powershell.exe of the test's own, a shell script, that prints a given answer and exits with a
// given code. Not on Windows, where the launcher's own folder (the test program's, which holds the
// stand-in) is searched before PATH.
#ifndef _WIN32
class PowerShellAnswers : public ::testing::Test {
 protected:
  // bin_ starts empty and comes first on PATH. Each case writes its own powershell.exe there, so
  // the one the code finds is always the test's.
  PowerShellAnswers() {
    environment_.set("PATH", testing::path_with_first(bin_.path()));
  }

  // The script prints the answer file verbatim, writes noise to standard error and exits with the
  // given code. The expected results show that standard error is ignored. setup.exe need not
  // exist, because the script never reads it. The 0755 permissions make the script executable.
  support::Status verify_with(std::string_view standard_output, int exit_code) {
    testing::write_file(temp_ / "answer", standard_output);
    testing::write_file(bin_ / "powershell.exe",
                        "#!/bin/sh\ncat '" + (temp_ / "answer").string() + "'\necho noise >&2\nexit " +
                            std::to_string(exit_code) + "\n");
    fs::permissions(bin_ / "powershell.exe", fs::perms(0755));
    return verify_authenticode(temp_ / "setup.exe", {std::string(THUMBPRINT), "Talvoren"});
  }

  TempDir temp_;
  TempDir bin_;
  testing::ScopedEnvironment environment_;
};

// Reading the standard output, a single JSON value is accepted. It may be an object whose Status,
// Thumbprint and Subject are all strings, with other keys allowed, or an array of exactly three
// strings. A trailing line ending is fine. A missing or null field, a duplicated key, an empty
// output or two concatenated values each give the unreadable message. A non-zero exit fails with
// its own message even when the output is valid.
TEST_F(PowerShellAnswers, OnlyOneSignatureInfoOnStandardOutputIsRead) {
  const std::string valid = R"({"Status":"Valid","Thumbprint":")" + std::string(THUMBPRINT) +
                            R"(","Subject":"CN=Talvoren"})";
  const std::string unreadable = "Nieczytelny wynik weryfikacji Authenticode.";
  const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
      {"object with a line ending and an extra key",
       R"({"Extra":1,"Status":"Valid","Thumbprint":")" + std::string(THUMBPRINT) + R"(","Subject":"CN=Talvoren"})" +
           "\r\n",
       0, "ok"},
      {"array form", R"(["Valid",")" + std::string(THUMBPRINT) + R"(","CN=Talvoren"])", 0, "ok"},
      {"array of two", R"(["Valid",")" + std::string(THUMBPRINT) + R"("])", 0, unreadable},
      {"array of four", R"(["Valid",")" + std::string(THUMBPRINT) + R"(","CN=Talvoren",""])", 0, unreadable},
      {"empty output", "", 0, unreadable},
      {"no subject", R"({"Status":"Valid","Thumbprint":")" + std::string(THUMBPRINT) + R"("})", 0, unreadable},
      {"null subject", R"({"Status":"Valid","Thumbprint":")" + std::string(THUMBPRINT) + R"(","Subject":null})", 0,
       unreadable},
      {"status twice", R"({"Status":"Valid","Status":"Valid","Thumbprint":"","Subject":""})", 0, unreadable},
      {"two values", valid + valid, 0, unreadable},
      {"non-zero exit code", valid, 1, "Systemowa weryfikacja podpisu nie powiodła się."},
  };
  for (const auto& [name, output, code, expected] : cases) {
    EXPECT_EQ(result_of(verify_with(output, code)), expected) << name;
  }
}

// PowerShell may start in another folder: the file is named by its full path.
TEST_F(PowerShellAnswers, ARelativeFileTravelsAsItsFullPath) {
  // This script only writes TALVOREN_VERIFY_FILE, the path it was handed, to "seen" and exits 1.
  // The verification result is thrown away because only the path matters here.
  testing::write_file(bin_ / "powershell.exe", "#!/bin/sh\nprintf '%s' \"$TALVOREN_VERIFY_FILE\" > '" +
                                                   (temp_ / "seen").string() + "'\nexit 1\n");
  fs::permissions(bin_ / "powershell.exe", fs::perms(0755));
  // Makes temp_ the current folder, so the relative path resolves beneath it.
  const testing::ScopedCurrentFolder folder(temp_.path());
  static_cast<void>(verify_authenticode("pobrane/setup.exe", {std::string(THUMBPRINT), "Talvoren"}));
  // The expected path is absolute and built from the current folder, although pobrane/setup.exe
  // never exists.
  EXPECT_EQ(testing::read_file(temp_ / "seen"),
            (testing::ScopedCurrentFolder::here() / "pobrane" / "setup.exe").string());
}

TEST_F(PowerShellAnswers, PowerShellThatCannotBeFoundIsNamedBySystemError) {
  // Here PATH holds only bin_, where this test wrote no script, so starting PowerShell fails and
  // the system's error text, os error 2, is wrapped in the message.
  environment_.set("PATH", bin_.path().string());
  EXPECT_EQ(error_text(verify_authenticode(temp_ / "setup.exe", {std::string(THUMBPRINT), "Talvoren"})),
            "Nie można zweryfikować podpisu: No such file or directory (os error 2)");
}

#endif

// Only blanks and colons are dropped. Tabs, hyphens and letter case stay as they were, and an
// empty text stays empty.
TEST(NormalizeThumbprint, RemovesOnlySpacesAndColons) {
  EXPECT_EQ(normalize_thumbprint(" ab:CD ef\t-01: "), "abCDef\t-01");
  EXPECT_EQ(normalize_thumbprint(""), "");
}

}  // namespace
}  // namespace talvoren::infrastructure
