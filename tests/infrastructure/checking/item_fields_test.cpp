/*
 * Runs validate_item over a table of items that each differ from an accepted default in one or two
 * fields, and compares the outcome, "ok" or the error text, row by row. The defaults are an https
 * URL, "sha256:" with 64 hex digits, a Zip strategy and no signing policy. A row that expects "ok"
 * therefore shows that its one changed field passes. Rows with two faults show which check runs
 * first, and the policy rows fix how a certificate thumbprint may be written and that the
 * publisher must not be blank.
 */
#include "infrastructure/checking/item_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/manifest_builders.hpp"

namespace talvoren::infrastructure {
namespace {

using model::InstallStrategy;

// 64 hexadecimal digits in mixed case. The "msi with a policy" row accepts it as written, so
// letter case is not checked.
constexpr std::string_view THUMBPRINT = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(ValidateItem, ChecksTheFieldsInOrder) {
  struct Case {
    std::string name;
    std::string url = "https://cdn.example/item";
    std::string integrity = "sha256:" + std::string(64, 'a');
    InstallStrategy::Variant strategy = InstallStrategy::Zip{"${APP_DATA}"};
    std::optional<model::AuthenticodePolicy> policy = std::nullopt;
    std::string expected = "ok";
  };
  // The subject defaults to a non-blank name, so only the thumbprint varies unless a row passes a
  // second argument.
  const auto policy = [](std::string thumbprint, std::string subject = "Talvoren") {
    return model::AuthenticodePolicy{std::move(thumbprint), std::move(subject)};
  };
  std::string paired;  // "01:23:45..." with blanks around
  // The first pair of digits gets a leading blank and every later pair a colon, giving "
  // 01:23:...:EF " of 97 characters (64 digits, 31 colons, 2 blanks); this spelling is accepted.
  for (std::size_t i = 0; i < THUMBPRINT.size(); i += 2) {
    paired += (i == 0 ? " " : ":") + std::string(THUMBPRINT.substr(i, 2));
  }
  paired += " ";
  // Pairs joined by hyphens, "01-23-...-EF". Unlike colons, this spelling is refused.
  std::string hyphenated(THUMBPRINT.substr(0, 2));
  for (std::size_t i = 2; i < THUMBPRINT.size(); i += 2) hyphenated += "-" + std::string(THUMBPRINT.substr(i, 2));
  // The invalid-URL row also carries bad integrity yet expects the URL message, so the URL is
  // checked first. A RAR prefix must be one folder name, with a trailing separator allowed. A
  // prefix that climbs up gets the same refusal text that check_relative_path gives.
  const std::vector<Case> cases = {
      {.name = "scheme in capitals", .url = "HTTPS://cdn.example/item"},
      {.name = "http", .url = "http://cdn.example/item", .expected = "Element it nie używa HTTPS."},
      {.name = "invalid url before malformed integrity", .url = "https://", .integrity = "md5:x",
       .expected = "Nieprawidłowy URL elementu it."},
      {.name = "malformed integrity", .integrity = "md5:x",
       .expected = "Integralność musi używać formatu sha256:<hex>."},
      {.name = "rar prefix of one folder", .strategy = InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"}},
      {.name = "rar prefix with a trailing separator",
       .strategy = InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas\\"}},
      {.name = "rar prefix of two folders",
       .strategy = InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas\\data"},
       .expected = "Prefiks archiwum RAR elementu it musi być nazwą jednego katalogu."},
      {.name = "empty rar prefix", .strategy = InstallStrategy::Rar{"${GTA_INSTALL_DIR}", ""},
       .expected = "Prefiks archiwum RAR elementu it musi być nazwą jednego katalogu."},
      {.name = "rar prefix climbing up", .strategy = InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "..\\gta"},
       .expected = "Niedozwolona ścieżka względna: ..\\gta"},
      {.name = "executable without a policy", .strategy = InstallStrategy::Executable{},
       .expected = "Pakiet it nie ma polityki podpisu cyfrowego."},
      {.name = "msi without a policy", .strategy = InstallStrategy::Msi{},
       .expected = "Pakiet it nie ma polityki podpisu cyfrowego."},
      {.name = "msi with a policy", .strategy = InstallStrategy::Msi{}, .policy = policy(std::string(THUMBPRINT))},
      {.name = "zip with an invalid thumbprint", .policy = policy("AB"),
       .expected = "Element it ma nieprawidłowy odcisk certyfikatu SHA-256."},
      {.name = "thumbprint with colons and blanks", .strategy = InstallStrategy::Executable{},
       .policy = policy(paired)},
      {.name = "thumbprint with hyphens", .strategy = InstallStrategy::Executable{}, .policy = policy(hyphenated),
       .expected = "Element it ma nieprawidłowy odcisk certyfikatu SHA-256."},
      {.name = "thumbprint with a tab", .strategy = InstallStrategy::Executable{},
       .policy = policy(std::string(THUMBPRINT.substr(0, 62)) + "\t" + std::string(THUMBPRINT.substr(62))),
       .expected = "Element it ma nieprawidłowy odcisk certyfikatu SHA-256."},
      {.name = "64 characters that are not hexadecimal", .strategy = InstallStrategy::Executable{},
       .policy = policy(std::string(63, 'a') + "g"),
       .expected = "Element it ma nieprawidłowy odcisk certyfikatu SHA-256."},
      {.name = "blank publisher", .strategy = InstallStrategy::Executable{},
       .policy = policy(std::string(THUMBPRINT), " \u00a0\u2003\t"), .expected = "Element it nie określa wydawcy."},
      {.name = "publisher with blanks around", .strategy = InstallStrategy::Executable{},
       .policy = policy(std::string(THUMBPRINT), " Talvoren ")},
  };
  for (const auto& c : cases) {
    // Every item is named "it", which is why each expected message contains "it".
    auto item = testing::make_item("it", model::ItemCondition::Always, c.strategy);
    item.url = c.url;
    item.integrity = c.integrity;
    item.authenticode = c.policy;
    const auto result = validate_item(item);
    // Streaming the row name tells which row failed, since all rows share one test.
    EXPECT_EQ(result ? "ok" : result.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace talvoren::infrastructure
