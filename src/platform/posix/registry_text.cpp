/*
 * Reads and writes registry-export text for one hive. read_hive_text picks the encoding from the
 * byte-order mark and passes UTF-8 text to Parser. Parser joins continued hex lines, requires the
 * header, and then turns each key line into a key through Hive::add and each value line into a
 * value of the current key. write_hive_text writes the header, then every key in stored order.
 * Each value takes the most readable form that reads back to the same bytes: a quoted string, a
 * dword, or a hex list.
 */
#include "platform/posix/registry_text.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "platform/posix/registry_names.hpp"
#include "support/utf8.hpp"

namespace talvoren::platform::registry {
namespace {

// Compared after trimming blanks and a trailing carriage return, and nothing else, so the header's
// case and wording must match exactly.
constexpr std::string_view header = "Windows Registry Editor Version 5.00";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to eight hexadecimal digits as a number.
std::optional<std::uint32_t> hex_number(std::string_view digits) {
  // More than eight digits could overflow 32 bits and is refused; "ffffffff" gives 4294967295.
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
    // Blank lines may come before the header; anything else there makes the text no hive.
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
        // A key line that repeats an earlier path reopens that same key through add, so the values
        // of both sections are merged.
        current = &hive.add(*path);
        continue;
      }
      // A value line before any key line makes the whole text unreadable.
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
    // Dropping '\r' lets CRLF files read like LF files.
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
      // Only lines of a hex value can continue. A continuation line is trimmed before it is
      // joined, so "hex:01,\" followed by "  02" gives "hex:01,02".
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
    // "[-...]" is a deletion line and is refused; size 2 also lets "[]" through to fail the root
    // check.
    if (line.size() < 2 || line.back() != ']' || line[1] == '-') {
      return std::nullopt;  // deletions have no place in a stored hive
    }
    const std::string_view full = line.substr(1, line.size() - 2);
    // The head is the text before the first backslash and must be the root, ignoring case. Empty
    // components drop out when the path is rebuilt: "[HKEY_CURRENT_USER\A\\B\]" gives "A\B", and
    // "[HKEY_CURRENT_USER]" gives the empty path of the root key.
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
    // "hex:" with nothing after it is an empty value.
    if (at == list.size()) {
      return bytes;
    }
    for (;;) {
      skip_blanks();
      unsigned value = 0;
      std::size_t digits = 0;
      // Reading stops at three digits so that "123" counts as too long and is refused; a single
      // digit such as "f" gives 0x0f.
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
      // A trailing comma, as in "01,", reaches the next round with no digits and fails there.
      if (list[at] != ',') {
        return std::nullopt;
      }
      ++at;
    }
  }

  static bool value_line(std::string_view line, Key& key) {
    std::string name;
    std::size_t at = 0;
    // "@" names the default value, which is stored with an empty name.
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
      // Anything but blanks after the closing quote refuses the line.
      if (!text || !trimmed(data.substr(end)).empty()) {
        return false;
      }
      value.type = REG_SZ;
      // Stored as UTF-16LE with a two-byte NUL: "ab" becomes 61 00 62 00 00 00.
      value.data = support::utf8_to_utf16le(*text);
      value.data.insert(value.data.end(), 2, std::byte{0});
    } else if (data.starts_with("dword:")) {
      const auto number = hex_number(data.substr(6));
      if (!number) {
        return false;
      }
      // Little-endian: dword:01020304 is stored as 04 03 02 01.
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<std::byte>((*number >> shift) & 0xFF));
      }
      value.type = REG_DWORD;
    } else if (data.starts_with("hex")) {
      std::string_view rest = data.substr(3);
      value.type = REG_BINARY;
      if (rest.starts_with('(')) {
        const std::size_t close = rest.find(')');
        // The type is written in hex: hex(7) is REG_MULTI_SZ. "hex()" and a missing ")" both fail.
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
    // A later line with the same name replaces the earlier value entirely, its spelling included,
    // unlike Hive::set.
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

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Escapes exactly the two characters that quoted undoes.
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The text of a REG_SZ that reads back byte for byte from a quoted form, if there is one.
std::optional<std::string> plain_text(const Value& value) {
  // A quoted form is used only when the data is an even number of bytes ending in a two-byte NUL,
  // re-encoding the decoded text gives back the same bytes, and the text has no NUL, CR or LF,
  // which would be cut off or split the line. Example: 61 00 00 00 gives "a"; 61 00 00 00 00 00
  // holds a NUL and is written as hex.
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
    // Every byte is written as two lowercase digits on a single line; the reader accepts such a
    // line without any continuations.
    out += fmt::format("{:02x}", std::to_integer<unsigned>(data[i]));
  }
  return out;
}

}  // namespace

std::optional<Hive> read_hive_text(std::string_view root, std::string_view bytes) {
  // regedit writes UTF-16LE with a byte-order mark; people write UTF-8.
  if (bytes.starts_with("\xFF\xFE")) {
    // The two bytes of the UTF-16LE mark are skipped and the rest is converted to UTF-8 before
    // parsing.
    const std::string text = support::utf16le_to_utf8(std::as_bytes(std::span(bytes)).subspan(2));
    return Parser(root, text).parse();
  }
  // A UTF-8 mark is dropped so the header check sees the text itself.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  return Parser(root, bytes).parse();
}

std::string write_hive_text(std::string_view root, const Hive& hive) {
  std::string out(header);
  out += "\n";
  for (const auto& key : hive.keys) {
    // The root key, whose path is empty, is written as "[HKEY_CURRENT_USER]" with no backslash; a
    // blank line comes before each key.
    out += fmt::format("\n[{}{}{}]\n", root, key.path.empty() ? "" : "\\", key.path);
    for (const auto& value : key.values) {
      out += value.name.empty() ? std::string("@") : fmt::format("\"{}\"", escaped(value.name));
      out += '=';
      if (auto text = plain_text(value)) {
        out += fmt::format("\"{}\"", escaped(*text));
      } else if (value.type == REG_DWORD && value.data.size() == 4) {
        std::uint32_t number = 0;
        // Rebuilds the number from its little-endian bytes: 04 03 02 01 gives 01020304.
        for (int i = 3; i >= 0; --i) {
          number = (number << 8) | std::to_integer<std::uint32_t>(value.data[static_cast<std::size_t>(i)]);
        }
        out += fmt::format("dword:{:08x}", number);
      } else if (value.type == REG_BINARY) {
        out += "hex:" + hex_list(value.data);
      } else {
        // Any other type keeps its number in lowercase hex, e.g. REG_MULTI_SZ as "hex(7):", and
        // REG_SZ data that has no plain text as "hex(1):".
        out += fmt::format("hex({:x}):", value.type) + hex_list(value.data);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace talvoren::platform::registry
