#include "support/unicode_case.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"

namespace talvoren::support {
namespace {

namespace fs = std::filesystem;

TEST(UnicodeLower, MapsEveryCharacterWithItsContext) {
  const std::pair<std::string, std::string> cases[] = {
      {"Talvoren STUDIO Sp. z O.O.", "talvoren studio sp. z o.o."},
      {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zażółć gęślą jaźń"},
      {"ΟΔΥΣΣΕΑΣ ΠΑΙΧΝΙΔΙΑ", "οδυσσεας παιχνιδια"},  // the sigma before the blank ends its word
      {"ΣΑ", "σα"},
      {"Σ", "σ"},                  // no word before it to end
      {"(Σ)", "(σ)"},
      {"ΑΣ\u0301", "ας\u0301"},  // a mark after it belongs to the word it ends
      {"ΑΣ'Β", "ασ'β"},            // an apostrophe inside a word does not end it
      {"ΑΣ\u4E2D", "ας\u4E2D"},  // a letter without case after it does not continue the word
      {"ROZDZIAŁ Ⅻ Ⓐ", "rozdział ⅻ ⓐ"},  // capitals that are not letters
      {"ⅫΣ ªΣ", "ⅻς ªς"},                // and cased characters that are not letters end a word too
      {"İSTANBUL", "i\u0307stanbul"},  // full mapping: one capital, two small characters
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"X\xFFY", "x\uFFFDy"},
      {"", ""},
  };
  for (const auto& [text, lower] : cases) {
    EXPECT_EQ(unicode_lower(text), lower) << text;
  }
}

// The process's character locale (GTK sets it from the user's settings) renamed: a Turkish or
// Lithuanian name is all that language-specific case rules look at. The data is the C.UTF-8
// locale that Debian's libc-bin ships. On Windows the C runtime has the languages' own locales.
class UnderLocale {
 public:
  explicit UnderLocale(const std::string& name) {
#ifndef _WIN32
    const fs::path own = locales_ / name;
    fs::create_directories(own);
    fs::copy("/usr/lib/locale/C.utf8", own, fs::copy_options::recursive);
    environment_.set("LOCPATH", locales_.path().string());
#endif
    previous_ = std::setlocale(LC_CTYPE, nullptr);
    set_ = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
  }
  ~UnderLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  UnderLocale(const UnderLocale&) = delete;
  UnderLocale& operator=(const UnderLocale&) = delete;
  bool set() const { return set_; }

 private:
#ifndef _WIN32
  testing::TempDir locales_;
  testing::ScopedEnvironment environment_;
#endif
  std::string previous_;
  bool set_ = false;
};

#ifdef _WIN32
constexpr const char* turkic_and_lithuanian[] = {"Turkish", "Azerbaijani", "Lithuanian"};
#else
constexpr const char* turkic_and_lithuanian[] = {"tr_TR.UTF-8", "az_AZ.UTF-8", "lt_LT.UTF-8"};
#endif

TEST(UnicodeLower, IsTheSameInEveryLocale) {
  const std::pair<std::string, std::string> cases[] = {
      {"MULTI THEFT AUTO", "multi theft auto"},
      {"İSTANBUL", "i\u0307stanbul"},
      {"ÌÍĨ", "ìíĩ"},
  };
  for (const std::string locale : turkic_and_lithuanian) {
    SCOPED_TRACE(locale);
    const UnderLocale under(locale);
    ASSERT_TRUE(under.set());
    for (const auto& [text, lower] : cases) {
      EXPECT_EQ(unicode_lower(text), lower) << text;
    }
  }
}

}  // namespace
}  // namespace talvoren::support
