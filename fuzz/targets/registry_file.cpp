// The registry store's reading of a hive file a user may have edited. The input is the file of
// HKEY_CURRENT_USER. It either opens, or fails as a hive that cannot be read; when it opens, the
// values its lines name read the same before and after the store writes a value of its own into
// it (which rewrites the whole file), and the value written reads back.

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/fuzz_support.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "platform/registry.hpp"

namespace {

using talvoren::fuzz::check;
namespace platform = talvoren::platform;

constexpr std::size_t MAX_PROBES = 12;
constexpr std::string_view PROBE_KEY = "Fuzz Probe";

struct Probe {
  std::string key;
  std::string value;
};

// What a query answers: the error's code, or the type and data.
using Answer = std::variant<int, std::pair<platform::RegistryType, std::vector<std::byte>>>;

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The keys and value names the text mentions, found roughly: a probe of a name that is no value
// answers "not found" before and after alike.
std::vector<Probe> probes_of(std::string_view text) {
  std::vector<Probe> probes;
  std::string key;
  for (const std::string_view raw : talvoren::fuzz::split_lines(text, 4096)) {
    const std::string_view line = trimmed(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view path = line.substr(1, line.size() - 2);
      const auto separator = path.find('\\');
      key = separator == std::string_view::npos ? std::string() : std::string(path.substr(separator + 1));
      probes.push_back({key, ""});
    } else if (!line.empty() && line.front() == '"') {
      std::string name;
      for (std::size_t at = 1; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '\\' || line[at + 1] == '"')) {
          ++at;
        }
        name += line[at];
      }
      probes.push_back({key, name});
    }
    if (probes.size() >= MAX_PROBES) {
      break;
    }
  }
  return probes;
}

Answer query(const Probe& probe) {
  auto key = platform::registry_open_key(platform::HKEY_CURRENT_USER, probe.key, platform::KEY_READ);
  if (!key) {
    return key.error().code;
  }
  std::vector<std::byte> buffer;
  for (;;) {
    auto answer = platform::registry_query_value(*key, probe.value, buffer);
    if (!answer) {
      return answer.error().code;
    }
    if (answer->outcome == platform::RegistryValueQuery::Outcome::complete) {
      buffer.resize(answer->size);
      return std::pair(answer->type, buffer);
    }
    buffer.resize(answer->size);
  }
}

bool is_probe_key(const std::string& key) {
  std::string folded;
  for (const char c : key) {
    if (c != '\\' || (!folded.empty() && folded.back() != '\\')) {
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  while (!folded.empty() && folded.back() == '\\') folded.pop_back();
  return folded == "fuzz probe";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = talvoren::fuzz::as_text(data, size);
  const talvoren::testing::TempDir folder;
  talvoren::testing::ScopedEnvironment environment;
  environment.set("TALVOREN_REGISTRY_DIR", folder.path().string());
  talvoren::testing::write_file(folder / "HKEY_CURRENT_USER.reg", text);

  const auto root = platform::registry_open_key(platform::HKEY_CURRENT_USER, "", platform::KEY_READ);
  if (!root) {
    check(root.error().code == EBADMSG, "a hive file that does not open cannot be read as a hive",
          root.error().text());
    return 0;
  }

  const std::vector<Probe> probes = probes_of(text);
  std::vector<Answer> before;
  for (const Probe& probe : probes) {
    before.push_back(query(probe));
  }

  auto created = platform::registry_create_key(platform::HKEY_CURRENT_USER, PROBE_KEY,
                                               platform::KEY_READ | platform::KEY_WRITE);
  check(created.has_value(), "a key can be added to a hive that reads", created ? "" : created.error().text());
  const std::array<std::byte, 4> written{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  const auto set = platform::registry_set_value(created->key, "probe", platform::REG_DWORD, written);
  check(set.has_value(), "a value can be written into a hive that reads", set ? "" : set.error().text());

  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (is_probe_key(probes[i].key)) {
      continue;
    }
    check(query(probes[i]) == before[i], "a write keeps every value of the hive as it was",
          probes[i].key + " / " + probes[i].value);
  }
  const Answer probe = query({std::string(PROBE_KEY), "probe"});
  check(probe == Answer(std::pair(platform::REG_DWORD, std::vector<std::byte>(written.begin(), written.end()))),
        "the value written reads back");
  return 0;
}
