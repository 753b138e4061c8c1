// fuzz-seeds OUTPUT_FOLDER FIXTURES_FOLDER
// Writes each fuzz target's seed corpus into OUTPUT_FOLDER/TARGET/: manifests from the tests'
// manifest builders, envelopes signed with the fuzz key, archives from the tests' ZIP and RAR
// writers, the real RAR archives and the URL cases of the shared fixtures, and small texts of
// each reader's own forms.
// fuzz-seeds --drop-fixture-copies CORPUS_FOLDER FIXTURES_FOLDER
// Removes from a corpus to be kept in the repository every input that holds a piece of a shared
// fixture (64 bytes in a row of any of its files): those are others' files, which the
// repository does not carry, and inputs grown from them keep most of their bytes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/archive_writers.hpp"
#include "common/fuzz_support.hpp"
#include "common/manifest_builders.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "envelope_signer.hpp"
#include "platform/registry.hpp"
#include "support/base64.hpp"
#include "support/command_line.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = talvoren::model;
namespace testing = talvoren::testing;
namespace json = talvoren::support::json;

// Each Corpus writes its files into root/target, numbered from 0 in the order of add. Two Corpus
// objects for the same target in one run would start again at seed-0000 and reuse the same names,
// so each target gets one object.
class Corpus {
 public:
  // create_directories also makes any missing parents, so the output root need not exist
  // beforehand.
  Corpus(fs::path root, std::string_view target) : folder_(std::move(root) / target) {
    fs::create_directories(folder_);
  }
  // The number is padded to at least four digits, so the third seed added is seed-0002. Past 9999
  // the names only grow wider.
  void add(std::string_view bytes) { testing::write_file(folder_ / fmt::format("seed-{:04}", next_++), bytes); }

 private:
  fs::path folder_;
  int next_ = 0;
};

// Puts one byte before the rest. For example, with_mode('\1', "ab") gives the three bytes 0x01 'a'
// 'b'. The seeds below use such a leading byte to choose among a target's modes.
std::string with_mode(char mode, std::string_view rest) { return std::string(1, mode) + std::string(rest); }

// A text as FuzzedDataProvider::ConsumeRandomLengthString reads it, ended so that the rest follows.
std::string provider_string(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\\') {
      out += '\\';
    }
  }
  return out + "\\\n";
}

// The first manifest is the builders' default, and payloads.front() below relies on that. The
// second spreads the Executable, Zip, Rar, Copy and Msi strategies and three stage actions over
// four stages, under a prerelease version with build metadata.
std::vector<model::Manifest> manifests() {
  using model::InstallStrategy;
  using model::ItemCondition;
  using model::StageAction;
  auto signed_item = testing::make_item("installer", ItemCondition::GtaMissing,
                                        InstallStrategy::Executable{{"/S", "/D=${GTA_DIR}"}}, 1024);
  // A 64-character certificate hash and a subject give the writer an authenticode policy to write,
  // which the other items leave out.
  signed_item.authenticode = model::AuthenticodePolicy{std::string(64, 'A'), "Rockstar Games"};
  auto listed_item = testing::make_item("mods", ItemCondition::Always, InstallStrategy::Zip{"${APP_DATA}/mods"}, 10);
  listed_item.repository.push_back({"mods/a.txt", 3, "sha256:" + std::string(64, 'b')});
  // This second repository path uses a backslash and size 0, so one item holds both separators and
  // an empty file.
  listed_item.repository.push_back({"mods\\b.txt", 0, "sha256:" + std::string(64, 'c')});
  return {
      testing::make_manifest(),
      testing::make_manifest(
          {testing::make_stage("items", StageAction::ProcessItems{},
                               {listed_item, signed_item,
                                testing::make_item("gta", ItemCondition::GtaMissing,
                                                   InstallStrategy::Rar{"${USER_GAMES}", "GTA San Andreas"}),
                                testing::make_item("copy", ItemCondition::MtaMissingOrOutdated,
                                                   InstallStrategy::Copy{"${MTA_USER_DIR}\\files"}),
                                testing::make_item("msi", ItemCondition::Always,
                                                   InstallStrategy::Msi{{"/qn", "TARGETDIR=${APP_DATA}"}})}),
           testing::make_stage("resources", StageAction::ProcessItems{},
                               {testing::make_item("res", ItemCondition::Always,
                                                   InstallStrategy::Zip{"${MTA_RESOURCES}"})}),
           testing::make_stage("verify", StageAction::VerifyRepository{}),
           testing::make_stage("shortcut", StageAction::DesktopShortcut{"Talvoren RP", "mtasa://1.2.3.4:22003"})},
          "1.2.0-beta.1+build.5"),
  };
}

// The forms the writer does not make: arrays for records, a tag after the content, the
// one-key condition, null for no policy, unknown keys, white space and escapes.
const std::vector<std::string_view> HAND_WRITTEN_MANIFESTS = {
    R"(["2026.01","1.0.0",[["inspect","T","D",["inspect_mta"]]]])",
    R"({"release":"r","minimumLauncherVersion":"1.0.0","extra":[1,{"x":null}],"stages":[{"id":"i","title":"\u0054\n","description":"","action":{"name":"n","connect_url":"mtasa://x","kind":"desktop_shortcut"},"items":[{"id":"a","url":"https://x/a","size":18446744073709551615,"integrity":"sha256:","condition":{"gta_missing":null},"strategy":{"destination":"${APP_DATA}","kind":"zip"},"authenticode":null}]}]})",
    R"({"release":"r","minimumLauncherVersion":"1.0.0","stages":[["s","t","d",{"kind":"process_items"},[["a","u",1,"i","always",["rar","${USER_GAMES}","GTA"],{"certificateSha256":"x","subjectContains":"y"},[["p",1,"i"]]]]]]})",
};

// Every payload goes to five places: raw into the manifest and json corpora, signed into envelope,
// and twice into manifest_body. The body copies are the envelope behind byte 0 and the bare
// payload behind byte 1.
void write_manifest_seeds(const fs::path& root) {
  Corpus json_corpus(root, "json");
  Corpus manifest_corpus(root, "manifest");
  Corpus envelope_corpus(root, "envelope");
  Corpus body_corpus(root, "manifest_body");
  std::vector<std::string> payloads;
  for (const auto& manifest : manifests()) {
    payloads.push_back(talvoren::fuzz::write_manifest(manifest));
  }
  // The hand-written texts are appended after the written ones, so payloads.front() stays the
  // default manifest.
  payloads.insert(payloads.end(), HAND_WRITTEN_MANIFESTS.begin(), HAND_WRITTEN_MANIFESTS.end());
  // The fuzz key is the same in every run, so these envelopes keep verifying against the public
  // key the targets are built with.
  const auto& signer = talvoren::fuzz::fuzz_signer();
  for (const std::string& payload : payloads) {
    manifest_corpus.add(payload);
    json_corpus.add(payload);
    const std::string envelope = signer.envelope(payload);
    envelope_corpus.add(envelope);
    body_corpus.add(with_mode('\0', envelope));
    body_corpus.add(with_mode('\1', payload));
  }
  // Envelopes the check refuses at each of its steps, and the array form.
  const std::string payload = talvoren::support::encode_base64(talvoren::fuzz::as_bytes(payloads.front()));
  const std::string signature = talvoren::support::encode_base64(signer.sign(talvoren::fuzz::as_bytes(payloads.front())));
  // The cases in order are: schema 2, another key id, extra padding on the payload, a too-short
  // signature, and a different payload kept under the first one's signature. Then come the array
  // form, and an object with its keys reordered plus an unknown key.
  const std::vector<std::string> envelopes = {
      talvoren::tools::write_envelope(2, "launcher-release-2026", payload, signature),
      talvoren::tools::write_envelope(1, "other-key", payload, signature),
      talvoren::tools::write_envelope(1, "launcher-release-2026", payload + "=", signature),
      talvoren::tools::write_envelope(1, "launcher-release-2026", payload, "AAAA"),
      talvoren::tools::write_envelope(1, "launcher-release-2026", "e30=", signature),
      fmt::format(R"([1,"launcher-release-2026","{}","{}"])", payload, signature),
      fmt::format(R"({{"signature":"{}","payload":"{}","key_id":"launcher-release-2026","schema":1,"x":[]}})",
                  signature, payload),
  };
  // These also feed the json corpus, but only in envelope form; no bare-payload body copy is made
  // for them.
  for (const std::string& envelope : envelopes) {
    envelope_corpus.add(envelope);
    body_corpus.add(with_mode('\0', envelope));
    json_corpus.add(envelope);
  }
  // Plain JSON for the json target alone: bare scalars, number edges beyond 64-bit and double
  // range, a repeated key, every short escape, and white space around nesting.
  for (const std::string_view document :
       {"null", "true", "[false,-0,0.5e-3,1E+400,18446744073709551616,-9223372036854775808]",
        R"({"a":"\ud83d\ude00\"\\\/\b\f\n\r\t","a":{}})", "  [ [ [ ] ] , { } ]  ", "4294967296"}) {
    json_corpus.add(document);
  }
}

// Seeds for the small text readers. Several of them put more than one case into one input,
// separated by line feeds.
void write_text_seeds(const fs::path& root) {
  Corpus semver(root, "semver");
  // A ladder of versions, one per line, in rising precedence. It exercises prerelease ordering,
  // numeric against text identifiers, and build metadata.
  semver.add("1.0.0\n1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-alpha.beta\n1.0.0-beta\n1.0.0-beta.2\n1.0.0-beta.11\n"
             "1.0.0-rc.1\n1.0.0+build.1\n1.0.0+build.01\n2.0.0\n2.1.1");
  // Edge cases on separate lines: leading zeros, a major at the 64-bit maximum, hyphens inside
  // identifiers, a missing part and a "v" prefix.
  semver.add("0.0.0-0\n18446744073709551615.0.0\n1.2.3-x-y-z.--+b-c\n1.2.3-01\n01.2.3\n1.2\nv1.2.3");

  Corpus base64(root, "base64");
  // Well-formed and malformed base64 side by side, the empty input among them, so both acceptance
  // and refusal paths start covered.
  for (const std::string_view text : {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zh==", "Zm9=", "Zm9v\n", "Z==="}) {
    base64.add(text);
  }
  Corpus hex(root, "hex");
  // The fuzz public key gives one long well-formed hex seed. The others are empty, mixed case, odd
  // length and a non-hex digit.
  for (const std::string_view text : {"", "00ff", "DEADbeef", "abc", "0g", talvoren::fuzz::fuzz_public_key_hex().c_str()}) {
    hex.add(text);
  }

  // Each seed is two lines: a top folder, then a path judged against it. The paths mix both
  // separators, "..", drive letters, colons inside names, and UNC and device prefixes.
  Corpus paths(root, "windows_path");
  for (const std::string_view text :
       {"GTA San Andreas\nGTA San Andreas\\data\\file.txt", "GTA\ngta/models/x.img", "GTA\nGTA\\..\\x",
        "GTA\nGTA\\C:x", "GTA\nGTA\\a:stream", "x\nmods/./a/../b", "x\n..\\x", "x\nC:\\x", "x\nC:x", "x\n\\x",
        "x\n\\\\server\\share\\x", "x\n\\\\?\\UNC\\server\\share\\x", "x\n\\\\?\\C:\\x", "x\n\\\\.\\COM1",
        "x\na//b\\\\c\\", "x\n./a"}) {
    paths.add(text);
  }
  Corpus destinations(root, "destinations");
  for (const std::string_view text :
       {"${APP_DATA}/mods", "${USER_GAMES}\\GTA", "${GTA_INSTALL_DIR}", "${MTA_USER_DIR}/a/../b", "${GTA_DIR}\\..",
        "${MTA_DIR}/x", "${MTA_RESOURCES}", "${APP_DATA}C:\\x", "/S\n/D=${GTA_DIR}\n/VERYSILENT\n${MTA_DIR}\n/gta=x",
        "${APP_DATA}${MTA_RESOURCES}${GTA_DIR}"}) {
    // Every destination text is added four times, behind the mode bytes 0, 3, 4 and 11 ('\13' is
    // octal). Ten texts therefore give forty seeds.
    for (const char choice : {'\0', '\3', '\4', '\13'}) {
      destinations.add(with_mode(choice, text));
    }
  }
}

// Seeds for the command-line, UUID, registry-file, signature-info, UTF-8 and elevated-argument
// targets.
void write_platform_seeds(const fs::path& root) {
  Corpus command_line(root, "command_line");
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--talvoren-elevated-resource-install", "C:\\Users\\Gracz\\Pobrane\\zasoby.zip",
       "C:\\Program Files (x86)\\MTA San Andreas 1.6", "1024", "sha256:00"},
      {"", "a b", "tab\there", "quote\"inside", "trailing\\", "\\\"", "zażółć\u3000gęślą"},
  };
  // Each argument list is added twice: once joined with NUL bytes ({"a","b"} gives "a\0b"), and
  // once as build_command_line quotes it.
  for (const auto& arguments : argument_lists) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      joined += (i == 0 ? std::string() : std::string(1, '\0')) + arguments[i];
    }
    command_line.add(joined);
    command_line.add(talvoren::support::build_command_line(arguments));
  }
  // A hand-written line with runs of backslashes before quotes and doubled quotes, which the
  // quoting in build_command_line may never produce.
  command_line.add(R"(a\\\"b "c""d" \\"e f" g\\)");

  Corpus uuid(root, "uuid");
  talvoren::support::UuidV7Sequence sequence;
  const std::array<std::uint8_t, 10> random{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22};
  // The first UUID of a fresh sequence at this clock with the ten fixed bytes. Only its text is
  // used below.
  const std::string formatted = talvoren::support::format_uuid(sequence.next(1'765'000'000'000, random));
  std::string steps;
  // Each step is the clock as eight little-endian bytes followed by the ten random bytes: 18 bytes
  // a step, 90 bytes for the five steps. The clocks repeat once, step back by one, reach the
  // largest 48-bit value and then 1 << 48, just past it.
  for (const std::uint64_t clock : {1'765'000'000'000ULL, 1'765'000'000'000ULL, 1'764'999'999'999ULL,
                                    0xFFFFFFFFFFFFULL, 1ULL << 48}) {
    for (int i = 0; i < 8; ++i) {
      steps += static_cast<char>((clock >> (8 * i)) & 0xFF);
    }
    steps.append(reinterpret_cast<const char*>(random.data()), random.size());
  }
  std::string plain = formatted;
  std::erase(plain, '-');
  // Six spellings of the same UUID: plain with hyphens, braced, with the urn:uuid: prefix in two
  // cases, and without hyphens bare and braced. Each is followed by a line feed and the same
  // steps.
  for (const std::string& text : {formatted, "{" + formatted + "}", "urn:uuid:" + formatted, plain,
                                  std::string("URN:UUID:") + formatted, "{" + plain + "}"}) {
    uuid.add(text + "\n" + steps);
  }

  // Hives as the store writes them, then as regedit does: UTF-16LE with a byte-order mark, CRLF,
  // hexadecimal lists continued over lines.
  Corpus registry(root, "registry_file");
  {
    const testing::TempDir folder;
    testing::ScopedEnvironment environment;
    environment.set("TALVOREN_REGISTRY_DIR", folder.path().string());
    namespace platform = talvoren::platform;
    // Values go in as UTF-16LE followed by two zero bytes, one UTF-16 NUL, as a string value ends.
    const auto text = [](std::string_view value) {
      auto bytes = talvoren::support::utf8_to_utf16le(value);
      bytes.insert(bytes.end(), 2, std::byte{0});
      return bytes;
    };
    auto key = platform::registry_create_key(platform::HKEY_CURRENT_USER, "SOFTWARE\\Multi Theft Auto: San Andreas",
                                             platform::KEY_WRITE);
    auto other = platform::registry_create_key(platform::HKEY_CURRENT_USER, "Software\\Talvoren\\Zażółć",
                                               platform::KEY_WRITE);
    // Without both keys no hive could be written, so seed making stops with an error instead of
    // adding an empty seed.
    if (!key || !other) {
      throw std::runtime_error("registry seeds: keys cannot be made");
    }
    // Four raw bytes for the REG_DWORD, with the top bit of the last one set, and three for
    // REG_BINARY.
    const std::array<std::byte, 4> dword{std::byte{0x2a}, {}, {}, std::byte{0x80}};
    const std::array<std::byte, 3> binary{std::byte{0}, std::byte{0xff}, std::byte{0x10}};
    (void)platform::registry_set_value(key->key, "GTA:SA Path", platform::REG_SZ, text("C:\\Games\\GTA San Andreas\\"));
    (void)platform::registry_set_value(key->key, "", platform::REG_SZ, text("domyślna \"wartość\""));
    (void)platform::registry_set_value(key->key, "Expand", platform::REG_EXPAND_SZ, text("%APPDATA%\\MTA"));
    (void)platform::registry_set_value(other->key, "Multi", platform::REG_MULTI_SZ, text(std::string("a\0b\0", 4)));
    (void)platform::registry_set_value(other->key, "Count", platform::REG_DWORD, dword);
    (void)platform::registry_set_value(other->key, "Blob", platform::REG_BINARY, binary);
    // The store keeps one file per hive, named after the root key, which here is
    // HKEY_CURRENT_USER.
    const std::string written = testing::read_file(folder / "HKEY_CURRENT_USER.reg");
    registry.add(written);
    // The same hive rewritten with CRLF, then as UTF-16LE behind the FF FE byte-order mark, then
    // as UTF-8 behind EF BB BF. This gives the reader three encodings of identical content.
    std::string crlf;
    for (const char c : written) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const auto wide = talvoren::support::utf8_to_utf16le(crlf);
    registry.add("\xFF\xFE" + std::string(reinterpret_cast<const char*>(wide.data()), wide.size()));
    registry.add("\xEF\xBB\xBF" + written);
  }
  // A hand-written file in regedit's form: a hex(7) list continued over two lines, a comment, the
  // default value as @, a deleted key and a deleted value.
  registry.add("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
               "\"Long\"=hex(7):61,00,00,00,\\\r\n  62,00,00,00,00,00\r\n; comment\r\n@=dword:0000001f\r\n"
               "[-HKEY_CURRENT_USER\\B]\r\n\"gone\"=-\r\n");

  // What the signature query prints, as the powershell.exe stand-in prints it, and the other forms.
  Corpus signature(root, "signature_info");
  // Three answers made by the same JSON writer the program uses, one valid, one unsigned and one
  // with a mismatch. Each answer is added only after the inner braces end the writer.
  for (const auto& [status, thumbprint, subject] :
       {std::tuple{"Valid", "AB:CD:EF 01", "CN=Rockstar Games, O=Rockstar Games, C=US"},
        std::tuple{"NotSigned", "", ""}, std::tuple{"HashMismatch", "00", "CN=Zażółć \"gęślą\""}}) {
    std::string answer;
    {
      json::ObjectWriter object(answer);
      json::write_string(object.key("Status"), status);
      json::write_string(object.key("Thumbprint"), thumbprint);
      json::write_string(object.key("Subject"), subject);
    }
    signature.add(answer);
  }
  // Forms the writer does not make: the array form, and an object with its keys reordered, an
  // unknown key and a null thumbprint.
  signature.add(R"(["Valid","ABCDEF","CN=x"])");
  signature.add(R"({"Subject":"CN=x","Status":"Valid","Extra":[1,2],"Thumbprint":null})");

  // Valid and malformed UTF-8. Each text is added once as is, and once converted to UTF-16LE.
  Corpus utf8(root, "utf8");
  for (const std::string_view text : {"zażółć gęślą jaźń", " \xE3\x80\x80trim\xC2\xA0", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x98",
                                      "\xED\xA0\x80\xED\xB0\x80", "\xC0\xAF\xE0\x80\xAF", "\xF4\x90\x80\x80\xFF"}) {
    utf8.add(text);
    const auto wide = talvoren::support::utf8_to_utf16le(text);
    utf8.add(std::string(reinterpret_cast<const char*>(wide.data()), wide.size()));
  }

  Corpus elevated(root, "elevated_arguments");
  using namespace std::string_literals;
  // The s suffix makes each literal a std::string of its full length. Without it the embedded NULs
  // would cut the text, and the first literal, which begins with one, would be empty. The leading
  // byte then chooses the form of the NUL-separated fields.
  for (const std::string& arguments :
       {"\0@ARCHIVE@\0@MTA@\0@SIZE@\0@SHA@"s, "\0@ARCHIVE@\0@MTA@\0+@SIZE@\0@SHA@\0x"s, "\1@MTA@"s,
        "\1@MTA@\\..\0x"s, "\2--talvoren-elevated-uuid-install\0@MTA@"s}) {
    elevated.add(arguments);
  }
}

// The cases of the URL Standard's shared data: each input, with its base on a second line.
void write_url_seeds(const fs::path& root, const fs::path& fixtures) {
  // This URL is added even when the fixtures have no url folder, so the target never starts from
  // an empty corpus.
  Corpus urls(root, "url");
  urls.add("https://launcher.talvoren.pl/manifest.json?t=1#x");
  if (!fs::exists(fixtures / "url")) {
    return;
  }
  // Reads the top-level "cases" array. Elements that are not objects are skipped, as is any key
  // other than input or base, or a value that is not a string. A case without an input is dropped.
  // A read error ends the loop through value_or(false).
  const auto read_cases = [&](const char* name, auto add_case) {
    const std::string document = testing::read_file(fixtures / "url" / name);
    json::Reader reader(document);
    if (!reader.begin_array("cases")) {
      throw std::runtime_error(fmt::format("{}: not an array", name));
    }
    while (reader.next_element().value_or(false)) {
      if (reader.peek().value_or(json::Kind::Null) != json::Kind::Object) {
        (void)reader.skip_value();
        continue;
      }
      (void)reader.begin_object("case");
      std::optional<std::string> input;
      std::optional<std::string> base;
      while (const auto key = reader.next_key().value_or(std::nullopt)) {
        if ((*key == "input" || *key == "base") && reader.peek().value_or(json::Kind::Null) == json::Kind::String) {
          (*key == "input" ? input : base) = reader.read_string().value_or("");
        } else {
          (void)reader.skip_value();
        }
      }
      if (input) {
        add_case(*input, base);
      }
    }
  };
  read_cases("urltestdata.json", [&](const std::string& input, const std::optional<std::string>& base) {
    // When the case has a base, it goes on a second line; otherwise the input stands alone.
    urls.add(base ? input + "\n" + *base : input);
  });
  read_cases("toascii.json", [&](const std::string& input, const std::optional<std::string>&) {
    // Each case here is a host alone, so it is placed inside an https URL with a path.
    urls.add("https://" + input + "/x");
  });
}

// Writes the archive through `write` into a temporary file and answers its bytes.
std::string archive_bytes(const auto& write) {
  const testing::TempDir folder;
  const fs::path path = folder / "archive";
  write(path);
  return testing::read_file(path);
}

void write_archive_seeds(const fs::path& root, const fs::path& fixtures) {
  using testing::directory_entry;
  using testing::file_entry;
  using testing::file_copy_entry;
  using testing::hardlink_entry;
  using testing::junction_entry;
  using testing::symlink_entry;

  Corpus zip(root, "zip_extract");
  const std::vector<std::vector<testing::ArchiveEntrySpec>> zip_archives = {
      {file_entry("a.txt", "alpha"), directory_entry("folder/"), file_entry("folder/b.txt", std::string(300, 'b'))},
      {file_entry("..\\evil.txt", "x")},
      {file_entry("a/../../evil.txt", "x")},
      {file_entry("C:\\evil.txt", "x")},
      {symlink_entry("link", "/etc/passwd"), file_entry("link/x", "x")},
      {file_entry("dir\\sub\\c.txt", "c"), file_entry("dir/sub/c.txt", "again")},
      {},
  };
  for (const auto& entries : zip_archives) {
    // Each ZIP seed is mode byte 0 followed by the archive. The empty entry list gives an archive
    // with no entries.
    zip.add(with_mode('\0', archive_bytes([&](const fs::path& path) { testing::write_zip(path, entries); })));
  }

  Corpus rar(root, "rar_extract");
  Corpus rar5(root, "rar5_headers");
  const std::string top = "GTA San Andreas";
  const std::vector<std::vector<testing::ArchiveEntrySpec>> rar_archives = {
      {directory_entry(top), file_entry(top + "\\gta_sa.exe", "exe"), directory_entry(top + "\\data"),
       file_entry(top + "/data/x.dat", std::string(200, 'x'))},
      {file_entry(top + "\\..\\evil", "x")},
      {file_entry("Other\\x", "x")},
      {file_entry(top + "\\a:b", "x")},
      {file_entry(top, "top as a file")},
      {directory_entry(top)},
  };
  const std::vector<std::vector<testing::ArchiveEntrySpec>> rar5_only = {
      {file_entry(top + "\\a", "a"), symlink_entry(top + "\\s", "/etc")},
      {file_entry(top + "\\a", "a"), hardlink_entry(top + "\\h", top + "\\a")},
      {junction_entry(top + "\\j", "C:\\Windows")},
      {file_entry(top + "\\a", "a"), file_copy_entry(top + "\\c", top + "\\a")},
  };
  // The shared list goes into both RAR versions. Symlinks, hard links, junctions and file copies
  // are added for RAR 5 only.
  for (const auto version : {testing::RarVersion::Rar4, testing::RarVersion::Rar5}) {
    auto archives = rar_archives;
    if (version == testing::RarVersion::Rar5) {
      archives.insert(archives.end(), rar5_only.begin(), rar5_only.end());
    }
    for (const auto& entries : archives) {
      const std::string bytes =
          archive_bytes([&](const fs::path& path) { testing::write_rar(path, version, entries); });
      // rar_extract reads the top folder first, as a provider string, and the archive from the
      // rest. RAR 5 archives are also added behind mode byte 2, and to rar5_headers bare behind
      // modes 0 and 1.
      rar.add(with_mode('\0', provider_string(top) + bytes));
      if (version == testing::RarVersion::Rar5) {
        rar.add(with_mode('\2', provider_string(top) + bytes));
        rar5.add(with_mode('\0', bytes));
        rar5.add(with_mode('\1', bytes));
      }
    }
  }
  // Archives made by RAR itself: compressed, solid, encrypted, with links. The largest stay out.
  constexpr std::uintmax_t largest_seed = 64 * 1024;
  // Fixture archives up to 64 KiB are taken as they are, so a 65537-byte file is skipped.
  if (!fs::exists(fixtures / "rar")) {
    return;
  }
  for (const auto& entry : fs::directory_iterator(fixtures / "rar")) {
    if (entry.path().extension() != ".rar" || entry.file_size() > largest_seed) {
      continue;
    }
    const std::string bytes = testing::read_file(entry.path());
    // Each fixture archive is paired with three top folders, the empty one included.
    for (const std::string_view folder : {"", "test", "testdir"}) {
      rar.add(with_mode('\0', provider_string(folder) + bytes));
    }
    // The explicit length of 8 keeps the signature's final zero byte. A string_view built from the
    // bare literal would stop at the first zero byte and compare only seven bytes.
    if (bytes.starts_with(std::string_view("Rar!\x1A\x07\x01\x00", 8))) {
      rar5.add(with_mode('\0', bytes));
    }
  }
}

}  // namespace

// The length of a run that counts as a fixture piece. A corpus file shorter than this is never
// removed.
constexpr std::size_t fixture_piece = 64;

// A hash of each run of `fixture_piece` bytes, rolling: the hash of the run at `at + 1` follows
// from the one at `at` in a step.
class RunHashes {
 public:
  // Hashes the first min(64, size) bytes, leaving lead_ as base raised to the count minus one.
  // That is the weight of the run's first byte, which next() takes away.
  explicit RunHashes(std::string_view bytes) : bytes_(bytes) {
    for (std::size_t i = 0; i < fixture_piece && i < bytes.size(); ++i) {
      hash_ = hash_ * base + byte(i);
      lead_ = i == 0 ? 1 : lead_ * base;
    }
  }
  // A 100-byte input gives the runs at 0 through 36, 37 hashes in all. An input of fewer than 64
  // bytes is done from the start.
  bool done() const { return at_ + fixture_piece > bytes_.size(); }
  std::uint64_t hash() const { return hash_; }
  // Removes the leading byte's weight, shifts by base and adds the byte after the run, all modulo
  // 2^64 through unsigned wrap. At the last run no byte follows, so only at_ moves, which makes
  // done() true.
  void next() {
    if (at_ + fixture_piece < bytes_.size()) {
      hash_ = (hash_ - byte(at_) * lead_) * base + byte(at_ + fixture_piece);
    }
    ++at_;
  }

 private:
  static constexpr std::uint64_t base = 1099511628211ULL;
  std::uint64_t byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::uint64_t hash_ = 0;
  std::uint64_t lead_ = 0;
};

// Collects the hash of every run in every fixture file except .md files, searching subfolders. It
// then removes each corpus file that has any run with a collected hash. A match is judged by hash
// alone, and without a fixtures folder nothing is removed.
void drop_fixture_copies(const fs::path& corpus, const fs::path& fixtures) {
  std::unordered_set<std::uint64_t> pieces;
  if (fs::exists(fixtures)) {
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") {
        continue;
      }
      const std::string bytes = testing::read_file(entry.path());
      for (RunHashes runs(bytes); !runs.done(); runs.next()) {
        pieces.insert(runs.hash());
      }
    }
  }
  // Only the corpus folder itself is searched, not folders below it.
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const std::string bytes = testing::read_file(entry.path());
    for (RunHashes runs(bytes); !runs.done(); runs.next()) {
      if (pieces.contains(runs.hash())) {
        fs::remove(entry.path());
        break;
      }
    }
  }
}

int main(int argc, char** argv) {
  // Exactly three arguments after the flag select the pruning mode; any error there prints a
  // message and exits with 1.
  if (argc == 4 && std::string_view(argv[1]) == "--drop-fixture-copies") {
    try {
      drop_fixture_copies(argv[2], argv[3]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "fuzz-seeds: %s\n", error.what());
      return 1;
    }
    return 0;
  }
  // Exit code 2 is for a wrong argument count, 1 for a failure while writing, and 0 for success.
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz-seeds OUTPUT_FOLDER FIXTURES_FOLDER | --drop-fixture-copies CORPUS_FOLDER FIXTURES_FOLDER\n");
    return 2;
  }
  // The targets are written in this order, and the first exception stops the rest, leaving what
  // was already written in place.
  try {
    const fs::path root = argv[1];
    const fs::path fixtures = argv[2];
    write_manifest_seeds(root);
    write_text_seeds(root);
    write_platform_seeds(root);
    write_url_seeds(root, fixtures);
    write_archive_seeds(root, fixtures);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz-seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
