#include "platform/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::platform {
namespace {

// Windows' own bits inside an access mask.
constexpr RegistryAccess key_query_value = 0x0001;
constexpr RegistryAccess key_set_value = 0x0002;
constexpr RegistryAccess key_create_sub_key = 0x0004;

constexpr std::string_view header = "Windows Registry Editor Version 5.00";
constexpr std::string_view wow64_node = "WOW6432Node";

// A hive that cannot be read as registry text.
constexpr int unreadable_hive = EBADMSG;

int close_descriptor(int descriptor) noexcept { return ::close(descriptor); }
using Descriptor = support::Handle<int, close_descriptor, -1>;

// ---- names ----

// Case-insensitive comparison key: every character upper-cased by the simple Unicode mapping.
std::string fold(std::string_view name) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const support::Utf8Char c = support::decode_utf8_char(name, i);
    if (c.length == 0) {
      out += name[i++];
      continue;
    }
    const char32_t upper = utf8 != static_cast<locale_t>(nullptr)
                               ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c.code), utf8))
                               : c.code;
    support::append_utf8(out, upper);
    i += c.length;
  }
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

// A subkey text as its components; empty components (doubled or edge backslashes) are dropped.
std::vector<std::string> components_of(std::string_view subkey) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= subkey.size()) {
    const std::size_t end = std::min(subkey.find('\\', start), subkey.size());
    if (end > start) {
      parts.emplace_back(subkey.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      out += '\\';
    }
    out += parts[i];
  }
  return out;
}

// The 32-bit view of HKLM\SOFTWARE is HKLM\SOFTWARE\WOW6432Node; HKCU is not redirected.
std::vector<std::string> apply_view(RegistryHive hive, std::vector<std::string> parts, RegistryAccess access) {
  const bool wants_32_bit = (access & KEY_WOW64_32KEY) != 0 && (access & KEY_WOW64_64KEY) == 0;
  if (hive == RegistryHive::local_machine && wants_32_bit && !parts.empty() && same_name(parts[0], "SOFTWARE") &&
      (parts.size() == 1 || !same_name(parts[1], wow64_node))) {
    parts.insert(parts.begin() + 1, std::string(wow64_node));
  }
  return parts;
}

// ---- the hive in memory ----

struct Value {
  std::string name;
  RegistryType type = REG_NONE;
  std::vector<std::byte> data;
};

struct Key {
  std::string path;  // below the root, as first written
  std::string folded;
  std::vector<Value> values;
};

struct Hive {
  std::vector<Key> keys;  // in file order

  Key* find(std::string_view folded_path) {
    for (auto& key : keys) {
      if (key.folded == folded_path) {
        return &key;
      }
    }
    return nullptr;
  }

  // A key exists when it is written down or lies above one that is.
  bool exists(const std::string& folded_path) {
    if (folded_path.empty() || find(folded_path) != nullptr) {
      return true;
    }
    const std::string prefix = folded_path + '\\';
    return std::ranges::any_of(keys, [&](const Key& key) { return key.folded.starts_with(prefix); });
  }

  Key& add(std::string path) {
    std::string folded = fold(path);
    if (Key* existing = find(folded)) {
      return *existing;
    }
    keys.push_back(Key{std::move(path), std::move(folded), {}});
    return keys.back();
  }
};

// ---- reading the text ----

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to eight hexadecimal digits as a number.
std::optional<std::uint32_t> hex_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : digits) {
    if (hex_digit(c) < 0) {
      return std::nullopt;
    }
    number = number * 16 + static_cast<std::uint32_t>(hex_digit(c));
  }
  return number;
}

class Parser {
 public:
  Parser(std::string_view root, std::string_view text) : root_(root), text_(text) {}

  std::optional<Hive> parse() {
    std::vector<std::string> lines = logical_lines();
    std::size_t i = 0;
    while (i < lines.size() && trimmed(lines[i]).empty()) {
      ++i;
    }
    if (i == lines.size() || trimmed(lines[i]) != header) {
      return std::nullopt;
    }
    Hive hive;
    Key* current = nullptr;
    for (++i; i < lines.size(); ++i) {
      const std::string_view line = trimmed(lines[i]);
      if (line.empty() || line.front() == ';') {
        continue;
      }
      if (line.front() == '[') {
        const auto path = key_path(line);
        if (!path) {
          return std::nullopt;
        }
        current = &hive.add(*path);
        continue;
      }
      if (current == nullptr || !value_line(line, *current)) {
        return std::nullopt;
      }
    }
    return hive;
  }

 private:
  static std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    return line;
  }

  // Lines, with a hexadecimal list continued by a trailing backslash joined to the next.
  std::vector<std::string> logical_lines() const {
    std::vector<std::string> lines;
    bool continuing = false;
    std::size_t start = 0;
    while (start <= text_.size()) {
      const std::size_t end = std::min(text_.find('\n', start), text_.size());
      std::string_view line = trimmed(text_.substr(start, end - start));
      start = end + 1;
      const bool hex_line = continuing || line.find("=hex") != std::string_view::npos;
      const bool continues = hex_line && line.ends_with('\\');
      if (continues) {
        line.remove_suffix(1);
      }
      if (continuing) {
        lines.back() += line;
      } else {
        lines.emplace_back(line);
      }
      continuing = continues;
    }
    return lines;
  }

  std::optional<std::string> key_path(std::string_view line) const {
    if (line.size() < 2 || line.back() != ']' || line[1] == '-') {
      return std::nullopt;  // deletions have no place in a stored hive
    }
    const std::string_view full = line.substr(1, line.size() - 2);
    const std::string_view head = full.substr(0, full.find('\\'));
    if (!same_name(head, root_)) {
      return std::nullopt;
    }
    const auto parts = components_of(full.substr(head.size()));
    return join(parts, parts.size());
  }

  // A quoted text with \\ and \" escapes, from `at`; moves `at` past the closing quote.
  static std::optional<std::string> quoted(std::string_view line, std::size_t& at) {
    if (at >= line.size() || line[at] != '"') {
      return std::nullopt;
    }
    std::string out;
    for (++at; at < line.size(); ++at) {
      const char c = line[at];
      if (c == '"') {
        ++at;
        return out;
      }
      if (c == '\\' && at + 1 < line.size() && (line[at + 1] == '\\' || line[at + 1] == '"')) {
        ++at;
      }
      out += line[at];
    }
    return std::nullopt;
  }

  static std::optional<std::vector<std::byte>> hex_bytes(std::string_view list) {
    std::vector<std::byte> bytes;
    std::size_t at = 0;
    const auto skip_blanks = [&] {
      while (at < list.size() && (list[at] == ' ' || list[at] == '\t')) {
        ++at;
      }
    };
    skip_blanks();
    if (at == list.size()) {
      return bytes;
    }
    for (;;) {
      skip_blanks();
      unsigned value = 0;
      std::size_t digits = 0;
      while (at < list.size() && hex_digit(list[at]) >= 0 && digits < 3) {
        value = value * 16 + static_cast<unsigned>(hex_digit(list[at]));
        ++at;
        ++digits;
      }
      if (digits == 0 || digits > 2) {
        return std::nullopt;
      }
      bytes.push_back(static_cast<std::byte>(value));
      skip_blanks();
      if (at == list.size()) {
        return bytes;
      }
      if (list[at] != ',') {
        return std::nullopt;
      }
      ++at;
    }
  }

  static bool value_line(std::string_view line, Key& key) {
    std::string name;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else {
      auto parsed = quoted(line, at);
      if (!parsed) {
        return false;
      }
      name = std::move(*parsed);
    }
    if (at >= line.size() || line[at] != '=') {
      return false;
    }
    const std::string_view data = trimmed(line.substr(at + 1));
    Value value{std::move(name), REG_NONE, {}};
    if (data.starts_with('"')) {
      std::size_t end = 0;
      auto text = quoted(data, end);
      if (!text || !trimmed(data.substr(end)).empty()) {
        return false;
      }
      value.type = REG_SZ;
      value.data = support::utf8_to_utf16le(*text);
      value.data.insert(value.data.end(), 2, std::byte{0});
    } else if (data.starts_with("dword:")) {
      const auto number = hex_number(data.substr(6));
      if (!number) {
        return false;
      }
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<std::byte>((*number >> shift) & 0xFF));
      }
      value.type = REG_DWORD;
    } else if (data.starts_with("hex")) {
      std::string_view rest = data.substr(3);
      value.type = REG_BINARY;
      if (rest.starts_with('(')) {
        const std::size_t close = rest.find(')');
        const auto type = close == std::string_view::npos ? std::nullopt : hex_number(rest.substr(1, close - 1));
        if (!type) {
          return false;
        }
        value.type = *type;
        rest = rest.substr(close + 1);
      }
      if (!rest.starts_with(':')) {
        return false;
      }
      auto bytes = hex_bytes(rest.substr(1));
      if (!bytes) {
        return false;
      }
      value.data = std::move(*bytes);
    } else {
      return false;  // deletions ("name"=-) and anything else
    }
    for (auto& existing : key.values) {
      if (same_name(existing.name, value.name)) {
        existing = std::move(value);
        return true;
      }
    }
    key.values.push_back(std::move(value));
    return true;
  }

  std::string_view root_;
  std::string_view text_;
};

// ---- writing the text ----

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The text of a REG_SZ that reads back byte for byte from a quoted form, if there is one.
std::optional<std::string> plain_text(const Value& value) {
  const auto& data = value.data;
  if (value.type != REG_SZ || data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != std::byte{0} ||
      data[data.size() - 2] != std::byte{0}) {
    return std::nullopt;
  }
  const auto body = std::span(data).first(data.size() - 2);
  std::string text = support::utf16le_to_utf8(body);
  const std::vector<std::byte> back = support::utf8_to_utf16le(text);
  if (!std::ranges::equal(back, body) || text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

std::string hex_list(std::span<const std::byte> data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) {
      out += ',';
    }
    out += fmt::format("{:02x}", std::to_integer<unsigned>(data[i]));
  }
  return out;
}

std::string serialise(RegistryHive hive, const Hive& content) {
  std::string out(header);
  out += "\n";
  for (const auto& key : content.keys) {
    out += fmt::format("\n[{}{}{}]\n", registry_hive_name(hive), key.path.empty() ? "" : "\\", key.path);
    for (const auto& value : key.values) {
      out += value.name.empty() ? std::string("@") : fmt::format("\"{}\"", escaped(value.name));
      out += '=';
      if (auto text = plain_text(value)) {
        out += fmt::format("\"{}\"", escaped(*text));
      } else if (value.type == REG_DWORD && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
          number = (number << 8) | std::to_integer<std::uint32_t>(value.data[static_cast<std::size_t>(i)]);
        }
        out += fmt::format("dword:{:08x}", number);
      } else if (value.type == REG_BINARY) {
        out += "hex:" + hex_list(value.data);
      } else {
        out += fmt::format("hex({:x}):", value.type) + hex_list(value.data);
      }
      out += '\n';
    }
  }
  return out;
}

// ---- files ----

std::filesystem::path hive_file(RegistryHive hive) {
  return registry_directory() / fmt::format("{}.reg", registry_hive_name(hive));
}

OsResult<Hive> load(RegistryHive hive) {
  const std::filesystem::path file = hive_file(hive);
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor) {
    if (errno == ENOENT) {
      return Hive{};  // a missing file is a hive with no keys
    }
    return os_failure(errno);
  }
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_failure(errno);
    }
    if (count == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  // regedit writes UTF-16LE with a byte-order mark; people write UTF-8.
  std::string text;
  if (bytes.starts_with("\xFF\xFE")) {
    text = support::utf16le_to_utf8(std::as_bytes(std::span(bytes)).subspan(2));
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else {
    text = std::move(bytes);
  }
  auto parsed = Parser(registry_hive_name(hive), text).parse();
  if (!parsed) {
    return os_failure(unreadable_hive);
  }
  return std::move(*parsed);
}

// Writing a hive needs write permission on its file, or on its folder while it has none.
OsResult<void> check_writable(RegistryHive hive) {
  const std::filesystem::path file = hive_file(hive);
  if (::euidaccess(file.c_str(), W_OK) == 0) {
    return {};
  }
  if (errno != ENOENT) {
    return os_failure(errno);
  }
  std::filesystem::path folder = file.parent_path();
  while (::euidaccess(folder.c_str(), F_OK) != 0 && folder.has_relative_path()) {
    folder = folder.parent_path();  // folders still to be made need the nearest existing one
  }
  if (::euidaccess(folder.c_str(), W_OK | X_OK) != 0) {
    return os_failure(errno);
  }
  return {};
}

// Under the hive's lock: reads the file afresh, lets `change` alter it, and when it did, writes
// a temporary file and renames it over the hive, so no reader ever sees half a file.
template <class Change>
OsResult<void> update(RegistryHive hive, Change change) {
  if (auto writable = check_writable(hive); !writable) {
    return writable;
  }
  const std::filesystem::path file = hive_file(hive);
  std::error_code made;
  std::filesystem::create_directories(file.parent_path(), made);
  if (made) {
    return os_failure(made.value());
  }
  const std::filesystem::path lock_path = file.string() + ".lock";
  // The lock file outlives this write and may belong to another user (root's elevated copy).
  // A lock needs no write access: whoever may write the hive only has to read the lock file.
  const Descriptor lock(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) {
    return os_failure(errno);
  }
  static_cast<void>(::fchmod(lock.get(), 0644));  // whatever the umask; refused harmlessly to others
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return os_failure(errno);
    }
  }
  auto content = load(hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  auto changed = change(*content);
  if (!changed) {
    return std::unexpected(changed.error());
  }
  if (!*changed) {
    return {};
  }

  std::string temporary = file.string() + ".XXXXXX";
  const Descriptor output(::mkstemp(temporary.data()));
  if (!output) {
    return os_failure(errno);
  }
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return os_failure(error);
  };
  struct stat previous {};
  if (::stat(file.c_str(), &previous) == 0) {
    ::fchmod(output.get(), previous.st_mode & 07777);
    // Root writing someone's hive leaves it theirs; for anyone else this changes nothing.
    static_cast<void>(::fchown(output.get(), previous.st_uid, previous.st_gid));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(output.get(), 0666 & ~mask);
  }
  const std::string text = serialise(hive, *content);
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t count = ::write(output.get(), text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fsync(output.get()) != 0) {
    return fail(errno);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    return fail(errno);
  }
  return {};
}

std::filesystem::path home_folder() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) {
    return *home;
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

struct RegistryKeyState {
  RegistryHive hive;
  std::string path;  // after view redirection
  std::string folded;
  RegistryAccess access;
};

void release_registry_key(RegistryKeyState* state) noexcept { delete state; }

std::string_view registry_hive_name(RegistryHive hive) {
  return hive == RegistryHive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::filesystem::path registry_directory() {
  if (auto folder = environment_variable("TALVOREN_REGISTRY_DIR"); folder && !folder->empty()) {
    return *folder;
  }
  std::filesystem::path config;
  if (auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    config = *xdg;
  } else {
    config = home_folder() / ".config";
  }
  return config / "talvoren" / "registry";
}

std::string registry_key_path(const RegistryKey& key) { return key.get()->path; }

OsResult<RegistryKey> registry_open_key(RegistryHive hive, std::string_view subkey, RegistryAccess access) {
  const auto parts = apply_view(hive, components_of(subkey), access);
  const std::string path = join(parts, parts.size());
  const std::string folded = fold(path);
  auto content = load(hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  if (!content->exists(folded)) {
    return os_failure(ENOENT);
  }
  if ((access & (key_set_value | key_create_sub_key)) != 0) {
    if (auto writable = check_writable(hive); !writable) {
      return std::unexpected(writable.error());
    }
  }
  const Key* stored = content->find(folded);
  return RegistryKey(new RegistryKeyState{hive, stored != nullptr ? stored->path : path, folded, access});
}

OsResult<CreatedRegistryKey> registry_create_key(RegistryHive hive, std::string_view subkey,
                                                 RegistryAccess access) {
  const auto parts = apply_view(hive, components_of(subkey), access);
  if (std::ranges::any_of(parts, [](const std::string& part) { return part.find_first_of("\r\n") != std::string::npos; })) {
    return os_failure(EINVAL);
  }
  const std::string path = join(parts, parts.size());
  const std::string folded = fold(path);
  bool created = false;
  auto updated = update(hive, [&](Hive& content) -> OsResult<bool> {
    created = !content.exists(folded);
    if (!created) {
      return false;
    }
    for (std::size_t count = 1; count <= parts.size(); ++count) {
      content.add(join(parts, count));
    }
    return true;
  });
  if (!updated) {
    return std::unexpected(updated.error());
  }
  return CreatedRegistryKey{RegistryKey(new RegistryKeyState{hive, path, folded, access}), created};
}

OsResult<RegistryValueQuery> registry_query_value(const RegistryKey& key, std::string_view name,
                                                  std::span<std::byte> buffer) {
  const RegistryKeyState& state = *key.get();
  if ((state.access & key_query_value) == 0) {
    return os_failure(EACCES);
  }
  auto content = load(state.hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  const Key* stored = content->find(state.folded);
  if (stored == nullptr) {
    return os_failure(ENOENT);
  }
  const std::string folded_name = fold(name);
  for (const auto& value : stored->values) {
    if (fold(value.name) != folded_name) {
      continue;
    }
    const auto size = static_cast<std::uint32_t>(value.data.size());
    if (buffer.size() < value.data.size()) {
      return RegistryValueQuery{RegistryValueQuery::Outcome::more_data, value.type, size};
    }
    std::ranges::copy(value.data, buffer.begin());
    return RegistryValueQuery{RegistryValueQuery::Outcome::complete, value.type, size};
  }
  return os_failure(ENOENT);
}

OsResult<void> registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type,
                                  std::span<const std::byte> data) {
  const RegistryKeyState& state = *key.get();
  if ((state.access & key_set_value) == 0) {
    return os_failure(EACCES);
  }
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return os_failure(EINVAL);
  }
  return update(state.hive, [&](Hive& content) -> OsResult<bool> {
    if (!content.exists(state.folded)) {
      return os_failure(ENOENT);
    }
    Key& stored = content.add(state.path);
    Value value{std::string(name), type, std::vector<std::byte>(data.begin(), data.end())};
    for (auto& existing : stored.values) {
      if (same_name(existing.name, name)) {
        value.name = existing.name;  // names keep the case they were first written in
        existing = std::move(value);
        return true;
      }
    }
    stored.values.push_back(std::move(value));
    return true;
  });
}

OsResult<void> registry_close_key(RegistryKey key) {
  if (!key) {
    return os_failure(EBADF);
  }
  key.reset();
  return {};
}

}  // namespace talvoren::platform
