/*
 * Exercises the manifest JSON reader and the stage writer. read_manifest accepts a manifest, its
 * stages, items and nested records in both object form and positional array form, and skips
 * unknown keys. Each fault becomes one text ending in " at line L column C". The helpers build
 * documents by wrapping one stage or one item in a minimal manifest, and read_whole runs a
 * single-record reader and then demands the end of input. A seeded generator produces random
 * stages whose written form must read back equal, and a fixed case pins the writer's exact key
 * order and escaping.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/manifest_json.hpp"

namespace talvoren::model {
namespace {

using support::json::Reader;

// A minimal valid item in object form. Its last character is the closing brace that item_with
// inserts before, and its "size":5 text is what item_with_size replaces by position.
constexpr std::string_view ITEM =
    R"({"id":"gta","url":"https://cdn.example/gta.rar","size":5,"integrity":"sha256:ab",)"
    R"("strategy":{"kind":"zip","destination":"${APP_DATA}"}})";

// The stage text goes unchanged inside the stages array, so a faulty stage makes the whole
// manifest fail at a position within that stage.
std::string manifest_with_stage(std::string_view stage) {
  return std::string(R"({"release":"2026.12","minimumLauncherVersion":"1.0.0","stages":[)") +
         std::string(stage) + "]}";
}

// Wraps the item in a single ProcessItems stage, so only the item text decides the outcome.
std::string manifest_with_item(std::string_view item) {
  return manifest_with_stage(
      std::string(R"({"id":"s","title":"T","description":"D","action":{"kind":"process_items"},"items":[)") +
      std::string(item) + "]}");
}

// The item with one key replaced or added (the key's text is inserted before the closing brace).
std::string item_with(std::string_view extra) {
  std::string item(ITEM);
  // Inserting at size()-1 keeps the item's final '}' last: with "x":1 the item ends
  // "${APP_DATA}"},"x":1}.
  item.insert(item.size() - 1, "," + std::string(extra));
  return item;
}

// The return type is whatever the given reader returns, so the same helper serves strategies and
// stages.
template <class Read>
auto read_whole(std::string_view document, Read read) -> decltype(read(std::declval<Reader&>())) {
  Reader reader(document);
  auto value = read(reader);
  if (value) {
    // finish() runs only after a successful read, so text left after a valid record becomes the
    // error, while an earlier failure keeps its own text.
    if (auto end = reader.finish(); !end) {
      return support::failure(end.error());
    }
  }
  return value;
}

std::string error_of(const support::Result<Manifest>& result) {
  // Gives the full text with its position, or "ok", so the expected strings can state both
  // outcomes.
  return result ? "ok" : result.error();
}

// The description of a fault without its position.
std::string description_of(const support::Result<Manifest>& result) {
  if (result) {
    return "ok";
  }
  // rfind cuts at the last " at line ", so a quoted value inside the description cannot shorten
  // it. A text with no position gives npos, and the whole text is kept.
  return result.error().substr(0, result.error().rfind(" at line "));
}

// One document covering every record: an unknown top-level key with nested values, a stage without
// items, and conditions both as a string and as an object with a null value. It also has a
// strategy tag written last, a null authenticode, repository files in object and array form, and
// an item in array form with seven elements.
TEST(ReadManifest, ReadsEveryRecordWithItsDefaults) {
  const std::string document = R"({
    "release": "2026.12.1", "minimumLauncherVersion": "1.1.0", "unknown": {"deep": [1, {"x": null}]},
    "stages": [
      {"id": "inspect", "title": "Sprawdzanie", "description": "Opis", "action": {"kind": "inspect_mta"}},
      {"id": "resources", "title": "Zasoby", "description": "", "extra": [],
       "action": {"kind": "desktop_shortcut", "connect_url": "mtasa://1.2.3.4:22003", "name": "Talvoren"},
       "items": [
         {"id": "res", "url": "https://cdn.example/r.rar", "size": 18446744073709551615,
          "integrity": "sha256:00", "condition": {"gta_missing": null},
          "strategy": {"stripPrefix": "top", "destination": "${MTA_RESOURCES}", "kind": "rar"},
          "authenticode": null,
          "repository": [{"path": "a/b.lua", "size": 3, "integrity": "sha256:11"}, ["c.lua", 4, "sha256:22"]]},
         {"id": "setup", "url": "https://cdn.example/s.exe", "size": 0, "integrity": "sha256:33",
          "condition": "mta_missing_or_outdated",
          "strategy": {"kind": "executable", "arguments": ["/S", "/D=${GTA_DIR}"]},
          "authenticode": {"subjectContains": "Multi Theft Auto", "certificateSha256": "AB CD"}},
         ["msi", "https://cdn.example/m.msi", 7, "sha256:44", "always", ["msi", []], null]
       ]}
    ]
  }
  )";
  auto manifest = read_manifest(document);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->release, "2026.12.1");
  EXPECT_EQ(manifest->minimumLauncherVersion, "1.1.0");
  ASSERT_EQ(manifest->stages.size(), 2u);

  const auto& inspect = manifest->stages[0];
  EXPECT_TRUE(std::holds_alternative<StageAction::InspectMta>(inspect.action.value));
  EXPECT_TRUE(inspect.items.empty());

  const auto& resources = manifest->stages[1];
  EXPECT_EQ(resources.action.value,
            StageAction::Variant(StageAction::DesktopShortcut{"Talvoren", "mtasa://1.2.3.4:22003"}));
  ASSERT_EQ(resources.items.size(), 3u);

  const auto& res = resources.items[0];
  // The largest u64 value must come back exact, digit for digit.
  EXPECT_EQ(res.size, 18446744073709551615u);
  EXPECT_EQ(res.condition, ItemCondition::GtaMissing);
  EXPECT_EQ(res.strategy.value, InstallStrategy::Variant(InstallStrategy::Rar{"${MTA_RESOURCES}", "top"}));
  EXPECT_FALSE(res.authenticode.has_value());
  EXPECT_EQ(res.repository, (std::vector<RepositoryFile>{{"a/b.lua", 3, "sha256:11"}, {"c.lua", 4, "sha256:22"}}));

  const auto& setup = resources.items[1];
  EXPECT_EQ(setup.condition, ItemCondition::MtaMissingOrOutdated);
  EXPECT_EQ(setup.strategy.value,
            InstallStrategy::Variant(InstallStrategy::Executable{{"/S", "/D=${GTA_DIR}"}}));
  ASSERT_TRUE(setup.authenticode.has_value());
  // AuthenticodePolicy takes the certificate fingerprint first and the subject text second.
  EXPECT_EQ(*setup.authenticode, (AuthenticodePolicy{"AB CD", "Multi Theft Auto"}));
  EXPECT_TRUE(setup.repository.empty());

  const auto& msi = resources.items[2];
  EXPECT_EQ(msi.id, "msi");
  EXPECT_EQ(msi.condition, ItemCondition::Always);
  // ["msi", []] reads as Msi with an empty argument list.
  EXPECT_EQ(msi.strategy.value, InstallStrategy::Variant(InstallStrategy::Msi{}));
  EXPECT_FALSE(msi.authenticode.has_value());
}

TEST(ReadManifest, AnUnknownKeyIsSkippedWhateverNumberItHolds) {
  // Beyond a double's range: only its form is checked when it is skipped.
  const std::string huge = "1" + std::string(400, '0');
  // An unknown key inside an item holds a number beyond a double's range.
  const std::string item = item_with(R"("x":-1e400)");
  const std::string strategy_unknown = R"("strategy":{"y":1e400,"kind":"zip","destination":"d"})";
  std::string tagged_item(ITEM);
  // Replaces everything from the strategy key to the end, so the item closes with the new strategy
  // and one more brace.
  tagged_item.replace(tagged_item.find("\"strategy\""), std::string::npos, strategy_unknown + "}");
  // The four documents put the oversized number at the top level, inside an array under an unknown
  // key, in an item and in a tagged strategy; each must read.
  for (const std::string& document :
       {std::string(R"({"x":1e400,"release":"r","minimumLauncherVersion":"1","stages":[]})"),
        std::string(R"({"release":"r","minimumLauncherVersion":"1","stages":[],"x":[)") + huge + "]}",
        manifest_with_item(item), manifest_with_item(tagged_item)}) {
    const auto manifest = read_manifest(document);
    EXPECT_TRUE(manifest) << document << ": " << manifest.error();
  }
  // A value that is read is still refused.
  EXPECT_EQ(error_of(read_manifest(R"({"release":1e400})")), "number out of range at line 1 column 16");
  // A number that fills a known field is converted and then refused. In {"release":1e400} the
  // eleven characters before the number put its last digit at column 16, the position reported
  // above.
  EXPECT_EQ(description_of(read_manifest(manifest_with_item(
                R"({"id":"gta","url":"u","size":5,"integrity":"i","strategy":{"destination":1e400,"kind":"zip"}})"))),
            "number out of range");
}

// The whole manifest may be a three-element array. A stage array of four elements leaves out
// items, and an action array may hold only its kind.
TEST(ReadManifest, AcceptsTheArrayFormAndAnEmptyStageList) {
  auto manifest = read_manifest(R"(["r", "1.0.0", [["s", "T", "D", ["verify_repository"]]]])");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->release, "r");
  ASSERT_EQ(manifest->stages.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<StageAction::VerifyRepository>(manifest->stages[0].action.value));
  EXPECT_TRUE(manifest->stages[0].items.empty());

  auto empty = read_manifest(R"({"release":"r","minimumLauncherVersion":"1.0.0","stages":[]})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->stages.empty());
}

// A named document and the exact text that read_manifest must give for it.
struct FaultCase {
  std::string name;
  std::string document;
  std::string expected;  // the whole text
};

TEST(ReadManifest, RepresentativeFaultsCarryTheirPosition) {
  const std::vector<FaultCase> cases = {
      {"empty document", "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"trailing characters",
       R"({"release":"r","minimumLauncherVersion":"1","stages":[]} x)",
       "trailing characters at line 1 column 58"},
      {"missing key", R"({"release":"r",
"stages":[]})",
       "missing field `minimumLauncherVersion` at line 2 column 12"},
      {"duplicate key", R"({"release":"r","release":"r"})", "duplicate field `release` at line 1 column 25"},
      {"wrong type", R"({"release":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {"manifest of the wrong type", R"("manifest")",
       "invalid type: string \"manifest\", expected struct Manifest at line 1 column 10"},
      {"short array", R"(["r", "1.0.0"])",
       "invalid length 2, expected struct Manifest with 3 elements at line 1 column 14"},
      {"too long array", R"(["r", "1.0.0", [], 4])", "trailing characters at line 1 column 20"},
      {"unknown word",
       manifest_with_stage(R"({"id":"s","title":"T","description":"D","action":{"kind":"Inspect_mta"}})"),
       "unknown variant `Inspect_mta`, expected one of `inspect_mta`, `provision_gta`, `ensure_mta`, "
       "`process_items`, `verify_repository`, `desktop_shortcut` at line 1 column 134"},
      {"too deep nesting",
       R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(read_manifest(c.document)), c.expected) << c.name;
  }
}

// Rows pin the reading rules with positions stripped. Items may be absent but not null, and a
// repeated key fails even with an equal value. An action needs a string kind in object form; unit
// actions ignore other keys but refuse extra array elements. Condition names are case-sensitive,
// and a condition object takes exactly one key with a null value. An item array of seven elements
// reads, while six are refused.
TEST(ReadManifest, StageAndItemRules) {
  const std::string stage_start = R"({"id":"s","title":"T","description":"D",)";
  const std::vector<FaultCase> cases = {
      {"stage without items", manifest_with_stage(stage_start + R"("action":{"kind":"ensure_mta"}})"), "ok"},
      {"items null", manifest_with_stage(stage_start + R"("action":{"kind":"ensure_mta"},"items":null})"),
       "invalid type: null, expected a sequence"},
      {"id twice with equal values",
       manifest_with_stage(R"({"id":"s","id":"s","title":"T","description":"D","action":{"kind":"ensure_mta"}})"),
       "duplicate field `id`"},
      {"action kind twice",
       manifest_with_stage(stage_start + R"("action":{"kind":"ensure_mta","kind":"ensure_mta"}})"),
       "duplicate field `kind`"},
      {"action without kind", manifest_with_stage(stage_start + R"("action":{"name":"x"}})"),
       "missing field `kind`"},
      {"action as a string", manifest_with_stage(stage_start + R"("action":"inspect_mta"})"),
       "invalid type: string \"inspect_mta\", expected internally tagged enum StageAction"},
      {"action kind not a string", manifest_with_stage(stage_start + R"("action":{"kind":3}})"),
       "invalid type: integer `3`, expected variant identifier"},
      {"action as an empty array", manifest_with_stage(stage_start + R"("action":[]})"),
       "missing field `kind`"},
      {"unit action with further elements",
       manifest_with_stage(stage_start + R"("action":["inspect_mta","x"]})"), "trailing characters"},
      {"unit action ignores other keys",
       manifest_with_stage(stage_start + R"("action":{"name":"x","kind":"inspect_mta"}})"), "ok"},
      {"shortcut without connect_url",
       manifest_with_stage(stage_start + R"("action":{"kind":"desktop_shortcut","name":"x"}})"),
       "missing field `connect_url`"},
      {"shortcut array too short",
       manifest_with_stage(stage_start + R"("action":["desktop_shortcut","x"]})"),
       "invalid length 1, expected struct variant StageAction::DesktopShortcut with 2 elements"},
      {"stage array too short", manifest_with_stage(R"(["s","T","D"])"),
       "invalid length 3, expected struct ManifestStage with 5 elements"},

      {"item with an extra nested key", manifest_with_item(item_with(R"("extra":{"a":[1,2,{"b":null}]})")), "ok"},
      {"condition in capitals", manifest_with_item(item_with(R"("condition":"GTA_MISSING")")),
       "unknown variant `GTA_MISSING`, expected one of `always`, `gta_missing`, `mta_missing_or_outdated`"},
      {"condition object with a value", manifest_with_item(item_with(R"("condition":{"gta_missing":1})")),
       "invalid type: integer `1`, expected unit variant"},
      {"condition object with two keys",
       manifest_with_item(item_with(R"("condition":{"gta_missing":null,"always":null})")),
       "trailing characters"},
      {"condition as a number", manifest_with_item(item_with(R"("condition":1)")),
       "invalid type: integer `1`, expected enum ItemCondition"},
      {"condition null", manifest_with_item(item_with(R"("condition":null)")),
       "invalid type: null, expected enum ItemCondition"},
      {"repository null", manifest_with_item(item_with(R"("repository":null)")),
       "invalid type: null, expected a sequence"},
      {"authenticode array too short", manifest_with_item(item_with(R"("authenticode":["AB"])")),
       "invalid length 1, expected struct AuthenticodePolicy with 2 elements"},
      {"repository file array too short", manifest_with_item(item_with(R"("repository":[["a",1]])")),
       "invalid length 2, expected struct RepositoryFile with 3 elements"},
      {"item array of seven", manifest_with_item(R"(["i","u",1,"sha256:0","always",["copy","${APP_DATA}"],null])"),
       "ok"},
      {"item array without the policy",
       manifest_with_item(R"(["i","u",1,"sha256:0","always",["copy","${APP_DATA}"]])"),
       "invalid length 6, expected struct ManifestItem with 8 elements"},
      {"item array ending before condition", manifest_with_item(R"(["i","u",1,"sha256:0"])"),
       "invalid length 5, expected struct ManifestItem with 8 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(description_of(read_manifest(c.document)), c.expected) << c.name;
  }
}

// A size must be a plain non-negative integer token that fits in u64. Fractions and exponents
// count as floating point even when whole, and 2^64 overflows into a floating-point value, so both
// report a float. A negative integer is an invalid value rather than a wrong type.
TEST(ReadManifest, SizesMustBeUnsigned64BitIntegers) {
  const auto item_with_size = [](std::string_view size) {
    std::string item(ITEM);
    const auto at = item.find("\"size\":5");
    // 8 is the length of "size":5, so only that key and its value are replaced.
    item.replace(at, 8, "\"size\":" + std::string(size));
    return manifest_with_item(item);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"18446744073709551615", "ok"},
      {"0", "ok"},
      {"5.0", "invalid type: floating point `5.0`, expected u64"},
      {"5e0", "invalid type: floating point `5.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const auto& [size, expected] : cases) {
    EXPECT_EQ(description_of(read_manifest(item_with_size(size))), expected) << size;
  }
}

// Tests read_install_strategy alone. The kind tag may come before or after the other keys, keys
// the variant does not use (such as stripPrefix on zip) are ignored, and a fault inside a value is
// positioned at that value.
TEST(ReadManifest, StrategyTagMayStandAnywhere) {
  const auto strategy = [](std::string_view json) {
    return read_whole(json, [](Reader& r) { return read_install_strategy(r); });
  };
  EXPECT_EQ(strategy(R"({"kind":"zip"})").error(), "missing field `destination` at line 1 column 14");
  EXPECT_EQ(strategy(R"({"destination":"${APP_DATA}\\x","kind":"zip"})").value().value,
            InstallStrategy::Variant(InstallStrategy::Zip{"${APP_DATA}\\x"}));
  EXPECT_EQ(strategy(R"({"kind":"zip","destination":"d","stripPrefix":"p"})").value().value,
            InstallStrategy::Variant(InstallStrategy::Zip{"d"}));
  EXPECT_EQ(strategy(R"(["rar","d","p"])").value().value,
            InstallStrategy::Variant(InstallStrategy::Rar{"d", "p"}));
  // A fault inside a value is reported where that value stands.
  EXPECT_EQ(strategy(R"({"destination":
7,"kind":"copy"})").error(),
            "invalid type: integer `7`, expected a string at line 2 column 1");
  // 29 is the length of "duplicate field `destination`", which cuts off the position.
  EXPECT_EQ(strategy(R"({"destination":"a","destination":"b","kind":"copy"})").error().substr(0, 29),
            "duplicate field `destination`");
  // In {"kind":"msi","arguments":["a",1]} the 1 is the 32nd character.
  EXPECT_EQ(strategy(R"({"kind":"msi","arguments":["a",1]})").error(),
            "invalid type: integer `1`, expected a string at line 1 column 32");
  EXPECT_EQ(strategy(R"({"kind":"tar","destination":"d"})").error(),
            "unknown variant `tar`, expected one of `zip`, `rar`, `copy`, `executable`, `msi` at line 1 column 13");
  // Rar's array form needs destination and stripPrefix after the tag. Only one is given, so the
  // length named is 1.
  EXPECT_EQ(strategy(R"(["rar","d"])").error(),
            "invalid length 1, expected struct variant InstallStrategy::Rar with 2 elements at line 1 column 11");
  EXPECT_EQ(strategy("null").error(),
            "invalid type: null, expected internally tagged enum InstallStrategy at line 1 column 4");
}

// Only whitespace may follow the closing brace, and CR, LF, tab and space are all accepted.
TEST(ReadManifest, WhiteSpaceAfterTheManifestIsAccepted) {
  auto manifest = read_manifest(std::string(R"({"release":"r","minimumLauncherVersion":"1","stages":[]})") + "\r\n\n\t ");
  EXPECT_TRUE(manifest) << manifest.error();
}

// Random edits of a valid manifest check that every failed read yields a text carrying a position.
TEST(ReadManifest, AnyMalformedDocumentGivesOneErrorText) {
  // Mutations of a valid manifest: each read ends with a manifest or one positioned text.
  const std::string valid = manifest_with_item(item_with(R"("repository":[{"path":"a","size":1,"integrity":"x"}])"));
  ASSERT_TRUE(read_manifest(valid));
  // Edits draw from JSON punctuation, digits and number signs, letters of the literals, and a few
  // raw bytes outside printable ASCII.
  const std::string alphabet = "{}[],:\"\\ 0-1.eE+ntfu\x01\xC4\x85\xEF\xBB\xBF";
  // A fixed seed makes the 3000 rounds the same on every run, so a failing document can be
  // reproduced.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string document = valid;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // at ranges over 0..size, so inserting at the end is possible. Erasing then needs the bound
      // check, and resize(at) truncates the tail.
      const auto at = random() % (document.size() + 1);
      switch (random() % 3) {
        case 0: document.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1: if (at < document.size()) document.erase(at, 1); break;
        default: document.resize(at); break;
      }
    }
    auto result = read_manifest(document);
    if (!result) {
      EXPECT_NE(result.error().find(" at line "), std::string::npos) << document;
    }
  }
}

// Stages with every kind of record, for the written form.
class StageGenerator {
 public:
  // Seeded so that a failing round-trip repeats. The braced initialisers below evaluate their
  // calls left to right, which fixes the draw order and so each generated stage for a given seed.
  explicit StageGenerator(unsigned seed) : random_(seed) {}

  ManifestStage stage() {
    ManifestStage stage{text(), text(), text(), action(), {}};
    // pick(4) gives 0..3, so a stage has up to three items.
    for (auto n = pick(4); n > 0; --n) {
      stage.items.push_back(item());
    }
    return stage;
  }

 private:
  // Gives a value in [0, bound).
  std::size_t pick(std::size_t bound) { return random_() % bound; }

  std::string text() {
    // The pieces include a quote, a backslash, control characters, a NUL, multi-byte characters
    // and DEL, so the writer's escaping and the reader's unescaping are both exercised.
    static const std::vector<std::string> pieces = {
        "", "a", "Pobieranie", "zażółć", "\"", "\\", "\n", "\t", "\x1f", std::string(1, '\0'),
        "${APP_DATA}\\x", "😀", "/", "\u2026", "\x7f"};
    std::string out;
    for (auto n = pick(4); n > 0; --n) {
      out += pieces[pick(pieces.size())];
    }
    return out;
  }

  // Zero and UINT64_MAX each come up a third of the time. Otherwise two 32-bit draws from mt19937
  // make a full 64-bit value.
  std::uint64_t number() {
    switch (pick(3)) {
      case 0: return 0;
      case 1: return UINT64_MAX;
      default: return (static_cast<std::uint64_t>(random_()) << 32) | random_();
    }
  }

  // Covers every action kind, with random text for the name and URL of DesktopShortcut.
  StageAction action() {
    switch (pick(6)) {
      case 0: return {StageAction::InspectMta{}};
      case 1: return {StageAction::ProvisionGta{}};
      case 2: return {StageAction::EnsureMta{}};
      case 3: return {StageAction::ProcessItems{}};
      case 4: return {StageAction::VerifyRepository{}};
      default: return {StageAction::DesktopShortcut{text(), text()}};
    }
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto n = pick(3); n > 0; --n) {
      out.push_back(text());
    }
    return out;
  }

  // One of the five strategies; Executable and Msi get up to two arguments each.
  InstallStrategy strategy() {
    switch (pick(5)) {
      case 0: return {InstallStrategy::Zip{text()}};
      case 1: return {InstallStrategy::Rar{text(), text()}};
      case 2: return {InstallStrategy::Copy{text()}};
      case 3: return {InstallStrategy::Executable{texts()}};
      default: return {InstallStrategy::Msi{texts()}};
    }
  }

  ManifestItem item() {
    // The condition is cast from 0, 1 or 2, so this relies on the first three ItemCondition values
    // being 0 to 2.
    ManifestItem item{text(), text(), number(), text(), static_cast<ItemCondition>(pick(3)),
                      strategy(), std::nullopt, {}};
    // Authenticode is set on about half of the items, so both the null form and the object form
    // get written.
    if (pick(2) == 0) {
      item.authenticode = AuthenticodePolicy{text(), text()};
    }
    for (auto n = pick(3); n > 0; --n) {
      item.repository.push_back({text(), number(), text()});
    }
    return item;
  }

  std::mt19937 random_;
};

// 500 random stages must survive a write followed by a read, and read_whole also fails if the
// writer leaves anything after the stage.
TEST(WriteManifestStage, ReadingTheWrittenFormGivesBackAnEqualStage) {
  StageGenerator generator(7);
  for (int i = 0; i < 500; ++i) {
    const ManifestStage stage = generator.stage();
    std::string out;
    write_manifest_stage(stage, out);
    auto back = read_whole(out, [](Reader& r) { return read_manifest_stage(r); });
    ASSERT_TRUE(back) << back.error() << "\n" << out;
    // The comparison uses ManifestStage equality, so every field must match, including text with
    // embedded NUL bytes.
    EXPECT_EQ(*back, stage) << out;
  }
}

// Pins the writer's exact output: compact JSON with no spaces, keys in a fixed order, an empty
// item list written as [] and an absent authenticode written as null.
TEST(WriteManifestStage, WritesEveryKeyInDeclaredOrder) {
  ManifestStage stage{"resources", "Zasoby \"serwera\"", "Linia\ndruga",
                      {StageAction::DesktopShortcut{"Talvoren", "mtasa://1.2.3.4"}}, {}};
  std::string out;
  write_manifest_stage(stage, out);
  // The quotes in the title come out as backslash-quote and the line break as backslash-n, and
  // name precedes connect_url.
  EXPECT_EQ(out,
            R"({"id":"resources","title":"Zasoby \"serwera\"","description":"Linia\ndruga",)"
            R"("action":{"kind":"desktop_shortcut","name":"Talvoren","connect_url":"mtasa://1.2.3.4"},"items":[]})");

  // Rar writes destination, then stripPrefix, and the maximal size is written as its full integer.
  ManifestItem item{"rar", "https://x/r.rar", 18446744073709551615u, "sha256:ab", ItemCondition::GtaMissing,
                    {InstallStrategy::Rar{"${GTA_INSTALL_DIR}", "GTA San Andreas"}}, std::nullopt, {}};
  // Msi with no arguments still writes an empty arguments list, and the policy writes
  // certificateSha256 before subjectContains.
  ManifestItem msi{"msi", "https://x/m.msi", 1, "sha256:cd", ItemCondition::Always,
                   {InstallStrategy::Msi{}}, AuthenticodePolicy{"AB", "Firma"}, {{"a.txt", 2, "sha256:ef"}}};
  ManifestStage items{"gta", "GTA", "", {StageAction::ProvisionGta{}}, {item, msi}};
  out.clear();
  write_manifest_stage(items, out);
  EXPECT_EQ(out,
            R"({"id":"gta","title":"GTA","description":"","action":{"kind":"provision_gta"},"items":[)"
            R"({"id":"rar","url":"https://x/r.rar","size":18446744073709551615,"integrity":"sha256:ab",)"
            R"("condition":"gta_missing","strategy":{"kind":"rar","destination":"${GTA_INSTALL_DIR}",)"
            R"("stripPrefix":"GTA San Andreas"},"authenticode":null,"repository":[]},)"
            R"({"id":"msi","url":"https://x/m.msi","size":1,"integrity":"sha256:cd","condition":"always",)"
            R"("strategy":{"kind":"msi","arguments":[]},"authenticode":{"certificateSha256":"AB",)"
            R"("subjectContains":"Firma"},"repository":[{"path":"a.txt","size":2,"integrity":"sha256:ef"}]}]})");
}

}  // namespace
}  // namespace talvoren::model
