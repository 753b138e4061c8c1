/*
 * Turns URL text into Url objects and turns their fields back into text. Url::parse first trims
 * and cleans the input, then UrlParser reads it one byte at a time through a state machine. Each
 * state may move pointer_ back to re-read a character in the next state, or forward to skip one,
 * and buffer_ carries text from one step to the next. Host text goes to parse_host, which picks an
 * IPv6 literal, an opaque host, or a domain; a domain goes through IDNA and then through IPv4
 * parsing if its last label is a number. Accessors such as href and pathname build their strings
 * from the stored fields.
 */
#include "support/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support/handle.hpp"
#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The end of the input, in place of a character.
constexpr int END = -1;

// ASCII-only tests that ignore the locale. They take int so that END (-1) never matches any of
// them.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Only called on bytes already known to be hex or decimal digits. Example: 'F' is lowered to 'f',
// and 'f' - 'a' + 10 gives 15.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return to_lower(static_cast<char>(c)) - 'a' + 10;
}

// Lowers ASCII letters only; bytes of UTF-8 sequences pass through unchanged.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), to_lower);
  return out;
}

// The size test avoids making two copies when the lengths already differ.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowered(a) == lowered(b);
}

// Having a default port is also what makes a scheme special; see is_special_scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// ---- Percent-encoding ----

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Every set contains all C0 controls and every byte above 0x7E, so DEL and each byte of a
// multi-byte UTF-8 character are always encoded. The sets then nest: SpecialQuery and Path build
// on Query, and Userinfo builds on Path. For example, '`' is in Fragment and Path but not in
// Query.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      // The range '[' to '^' covers '[', '\\', ']' and '^'.
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only for a value outside the enumerators; such a byte is encoded.
  return true;
}

// Bytes rather than code points: every set holds all non-ASCII code points, and encoding
// a code point is encoding each byte of its UTF-8 form.
void percent_encode(std::string& out, char c, EncodeSet set) {
  // The cast matters where char is signed: 0xC3 would otherwise be -61, and shifting it would
  // index outside digits.
  const auto byte = static_cast<unsigned char>(c);
  if (!in_encode_set(byte, set)) {
    out += c;
    return;
  }
  // Upper-case hex digits. Example: byte 0xC3 gives "%C3", from 0xC3 >> 4 = 12 and 0xC3 & 0xF = 3.
  constexpr std::string_view digits = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
  for (const char c : text) percent_encode(out, c, set);
}

// A '%' is decoded only when two hex digits follow it; otherwise it is copied as is. Example:
// "%41b%zz" becomes "Ab%zz". The result can be invalid UTF-8, which parse_host repairs before
// IDNA.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- Hosts ----

bool is_forbidden_host_code_point(char c) {
  // Opaque hosts reject any of these bytes, and domains reject them after IDNA.
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also forbid the other controls, DEL and a literal '%'. A '%' can only remain here if it
// did not form a decodable escape.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// IPv4 numbers may be decimal, octal ("0" first) or hexadecimal ("0x" first). Values
// beyond 32 bits come out as 2^32, which every caller refuses as too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // An empty part fails, but "0x" alone becomes empty only after its prefix is stripped, and then
  // it yields 0.
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t too_large = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (const char c : text) {
    const bool valid = radix == 16 ? is_hex_digit(c) : radix == 10 ? is_digit(c) : c >= '0' && c <= '7';
    if (!valid) return std::nullopt;
    // Saturating at 2^32 keeps value * 16 well inside 64 bits, however long the digit string is.
    // Examples: "0x7F" gives 127 and "010" gives 8.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c)), too_large);
  }
  return value;
}

// Always returns at least one part, and empty parts are kept. Example: "a..b." gives {"a", "",
// "b", ""}.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A single trailing dot is ignored. The all-digits test catches labels such as "09":
// parse_ipv4_number refuses it as bad octal, but it still counts as a number, so parse_ipv4 then
// fails the whole host instead of treating it as a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

// One trailing dot is allowed. There can be at most four parts, every part but the last must fit
// in a byte, and the last part fills the bytes that remain.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers.back();
  // With n numbers, the last must be below 2^(8*(5-n)): 2^32 for one number, 2^8 for four. The
  // saturated value 2^32 therefore always fails.
  if (last >= std::uint64_t{1} << (8 * (5 - numbers.size()))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

// piece is the next 16-bit slot to fill. A "::" reserves one zero piece and sets compress to the
// slot after it, and the pieces parsed after it are later moved to the end of the address.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<int>(text[i]) : END; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // The leading "::" reserves slot 0, so parsing continues at slot 1.
    compress = ++piece;
  }
  while (at(pointer) != END) {
    if (piece == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth one is neither ':' nor the end, so the check below
    // fails.
    while (length < 4 && is_hex_digit(at(pointer))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read are re-read as decimal IPv4 numbers, which need the last two slots;
      // that is why piece may be at most 6.
      pointer -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != END) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) != '.' || numbers_seen >= 4) return std::nullopt;
          ++pointer;
        }
        if (!is_digit(at(pointer))) return std::nullopt;
        while (is_digit(at(pointer))) {
          const auto number = static_cast<std::uint32_t>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single trailing ':' is refused.
      if (at(pointer) == END) return std::nullopt;
    } else if (at(pointer) != END) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Example: "1::2" fills slot 0 with 1, reserves slot 1, and sets compress to 2. The 2 then
    // lands in slot 2, so swaps = 1, and slot 2 is swapped into slot 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 means a single zero piece is never compressed. The strict '>' keeps the first of
  // two runs of equal length.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    // Skips past the whole run, or one piece if there was no run.
    i += std::max<std::size_t>(run, 1);
  }
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After a piece, its trailing ':' has already been written, so a single ':' completes "::".
      // Example: 1:0:0:0:0:0:0:0 gives "1::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    // Lower-case hex without leading zeros, and always at least one digit. Example: 0x0db8 gives
    // "db8" and 0 gives "0".
    for (std::uint16_t value = address[i];; value = static_cast<std::uint16_t>(value >> 4)) {
      piece.insert(piece.begin(), digits[value & 0xF]);
      if (value < 16) break;
    }
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

// Domain to ASCII with the Standard's UTS 46 settings (not transitional, hyphens and DNS
// lengths unchecked, joiners and bidi rules checked, STD3 rules off).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::string result;
  if (std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    // An ASCII name is only lower-cased, "xn--" labels included.
    result = lowered(domain);
  } else {
    // A NUL would cut libidn2's text short; it is a forbidden code point anyway.
    if (domain.find('\0') != std::string::npos) return std::nullopt;
    char* out = nullptr;
    // out is handed to Handle, with idn2_free as its parameter, before the return code is checked.
    const int code = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
    const Handle<char*, idn2_free> owned(out);
    if (code != IDN2_OK) return std::nullopt;
    result = owned.get();
  }
  // The checks apply to both branches, so an ASCII name with a forbidden byte or an empty name
  // also fails.
  if (result.empty() || std::ranges::any_of(result, is_forbidden_domain_code_point)) return std::nullopt;
  return result;
}

// Only controls and non-ASCII bytes are encoded; forbidden host bytes fail instead of being
// escaped.
std::optional<std::string> parse_opaque_host(std::string_view text) {
  if (std::ranges::any_of(text, is_forbidden_host_code_point)) return std::nullopt;
  std::string out;
  percent_encode(out, text, EncodeSet::C0Control);
  return out;
}

// The host parser: the serialised host, or none on failure.
std::optional<std::string> parse_host(std::string_view text, bool is_opaque) {
  // Brackets mean an IPv6 literal, even for an opaque host. The address is written again in
  // compressed form.
  if (text.starts_with('[')) {
    if (!text.ends_with(']') || text.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(text.substr(1, text.size() - 2));
    if (!address) return std::nullopt;
    return '[' + serialise_ipv6(*address) + ']';
  }
  if (is_opaque) return parse_opaque_host(text);
  const auto ascii = domain_to_ascii(to_valid_utf8(percent_decode(text)));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialise_ipv4(*address);
  }
  return ascii;
}

// ---- Windows drive letters (file URLs) ----

bool is_windows_drive_letter(std::string_view text) {
  // Accepts "C:" and "c|". Only ':' counts as normalised.
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The two-character drive must be followed by the end or by '/', '\\', '?' or '#'. Example: "c|/x"
// qualifies and "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// A dot may be written as "%2e" in either case, so "%2E%2e" is a double-dot segment.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// Drops leading and trailing C0 controls and spaces and every tab and line break.
std::string preprocess(std::string_view input) {
  // Every byte up to 0x20 counts, so all C0 controls and the space are trimmed from both ends.
  // Inside the text only tab, CR and LF are removed.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return to_valid_utf8(cleaned);
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// The basic URL parser's state machine, without the state overrides of the URL setters.
class UrlParser {
 public:
  // base may be null; the parser only reads from it. pointer_ is signed so that a state can set it
  // to -1, which the run loop's increment turns into 0.
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // The check comes after each step, so the end of input is seen at least once. If a state steps
  // back at END, the pointer drops below the size and END is delivered again to the next state.
  std::optional<Url> run() {
    for (;; ++pointer_) {
      if (!step()) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return std::move(url_);
    }
  }

 private:
  // The byte at the pointer, or END.
  int c() const {
    const auto here = static_cast<std::size_t>(pointer_);
    // Returning the byte as unsigned keeps bytes from 0x80 up positive, so they never equal END.
    return here < input_.size() ? static_cast<unsigned char>(input_[here]) : END;
  }
  // The text after the current character; used to look one character ahead.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  // Follows url_.scheme_, which can change during parsing, for example when Relative copies the
  // scheme from base.
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }

  // A file path holding only a normalised drive letter such as "C:" keeps it. An empty path stays
  // empty.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  // Only reached from states that are entered when base_ is not null.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // One character (or the end) in the current state; false on failure.
  bool step() {
    const int ch = c();
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(ch)) {
          buffer_ += to_lower(static_cast<char>(ch));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          // Steps back so that NoScheme reads the same first character.
          --pointer_;
        }
        return true;

      case State::Scheme:
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += to_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          // Special schemes branch first; a special scheme equal to the base's allows relative
          // input such as "http:foo".
          url_.scheme_ = std::exchange(buffer_, {});
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            // Example: "mailto:x" reaches here; its path becomes a single string that is not split
            // on '/'.
            url_.opaque_path_ = true;
            url_.path_ = {""};
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // A character that cannot be in a scheme, or the end without a ':', restarts the whole
          // input from index 0 as scheme-less.
          pointer_ = -1;
        }
        return true;

      case State::NoScheme:
        // Without a base there is nothing to resolve against. A base with an opaque path accepts
        // only a fragment.
        if (base_ == nullptr || (base_->opaque_path_ && ch != '#')) return false;
        if (base_->opaque_path_) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          // The '#' itself is consumed by this step, so Fragment starts at the next character.
          state_ = State::Fragment;
        } else {
          state_ = base_->scheme_ == "file" ? State::File : State::Relative;
          --pointer_;
        }
        return true;

      case State::SpecialRelativeOrAuthority:
        if (ch == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          // The first '/' is consumed by this step and the increment skips the second.
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        return true;

      case State::PathOrAuthority:
        if (ch == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::Relative:
        url_.scheme_ = base_->scheme_;
        if (is_slash(ch)) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!open_query_or_fragment(ch) && ch != END) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        return true;

      case State::RelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::Authority;
        } else {
          // A single slash keeps the base's authority but not its path, so the path starts empty.
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // Both slashes are skipped if present; otherwise the character is re-read. The next state
        // then skips any further run of '/' or '\\'.
        if (ch == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;

      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        return true;

      case State::Authority:
        if (ch == '@') {
          // Every '@' but the last belongs to the userinfo. Example: "a@b@c" gives the username
          // "a%40b".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char code : buffer_) {
            // Only the first ':' in all the userinfo separates username from password; later ones
            // are encoded into the password.
            if (code == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode(password_token_seen_ ? url_.password_ : url_.username_, code, EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (ch == END || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          // Moves back to just before the host's first character, so Host re-reads the text that
          // follows the last '@'.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Host:
        // Inside brackets the colons belong to an IPv6 address, not to a port.
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!take_host()) return false;
          state_ = State::Port;
        } else if (ch == END || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return false;
          if (!take_host()) return false;
          state_ = State::PathStart;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Port:
        if (is_digit(ch)) {
          buffer_ += static_cast<char>(ch);
        } else if (ch == END || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (const char digit : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checking after each digit keeps the uint32 from overflowing on long inputs.
              if (port > 65535) return false;
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --pointer_;
        } else {
          return false;
        }
        return true;

      case State::File:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (ch == '/' || ch == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!open_query_or_fragment(ch) && ch != END) {
            url_.query_.reset();
            // Input that starts with its own drive letter replaces the base path instead of
            // resolving against it.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::FileHost:
        if (ch == END || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --pointer_;
          // buffer_ is not cleared here: Path reads the terminator and stores the letter as the
          // first segment, normalising '|' to ':'.
          if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter is the path's first segment, not a host.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = "";
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return false;
            // "localhost" is stored as an empty host.
            if (*host == "localhost") host = "";
            url_.host_ = std::move(host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::PathStart:
        // A leading '/' (or '\\' for special schemes) is consumed here. Any other character is
        // re-read, so the path starts with it.
        if (special()) {
          state_ = State::Path;
          if (ch != '/' && ch != '\\') --pointer_;
        } else if (!open_query_or_fragment(ch) && ch != END) {
          state_ = State::Path;
          if (ch != '/') --pointer_;
        }
        return true;

      case State::Path:
        if (ch == END || is_slash(ch) || ch == '?' || ch == '#') {
          end_path_segment(ch);
        } else {
          // Each byte is encoded as it arrives; whole segments are checked for dots only once they
          // end.
          percent_encode(buffer_, static_cast<char>(ch), EncodeSet::Path);
        }
        return true;

      case State::OpaquePath:
        if (ch == ' ') {
          // Encoded right before a query or fragment, so that the path keeps its last
          // space when the text is parsed again without them.
          const auto next = remaining();
          url_.path_[0] += next.starts_with('?') || next.starts_with('#') ? "%20" : " ";
        } else if (ch != END && !open_query_or_fragment(ch)) {
          // The '?' or '#' that opens a query or fragment is not added to the path.
          percent_encode(url_.path_[0], static_cast<char>(ch), EncodeSet::C0Control);
        }
        return true;

      case State::Query:
        if (ch == '#' || ch == END) {
          // The query is collected raw and encoded in one go once it ends. Special schemes also
          // encode the apostrophe.
          percent_encode(*url_.query_, buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          open_query_or_fragment(ch);
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Fragment:
        if (ch != END) percent_encode(*url_.fragment_, static_cast<char>(ch), EncodeSet::Fragment);
        return true;
    }
    // Reached only for a state value that has no case.
    return false;
  }

  bool take_host() {
    // Hosts of non-special schemes are parsed as opaque hosts.
    auto host = parse_host(buffer_, !special());
    if (!host) return false;
    url_.host_ = std::move(host);
    buffer_.clear();
    return true;
  }

  void end_path_segment(int ch) {
    const bool slash = is_slash(ch);
    // Example: "/a/b/../c" gives {"a", "c"}. A dot segment at the end, as in "/a/..", adds an
    // empty segment so that the path keeps its trailing '/'.
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) url_.path_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path_.emplace_back();
    } else {
      // Only the first segment of a file path is treated as a drive letter, so "C|" becomes "C:".
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path_.push_back(buffer_);
    }
    buffer_.clear();
    open_query_or_fragment(ch);
  }

  // Starts the query or the fragment when `ch` opens one.
  bool open_query_or_fragment(int ch) {
    // Returns false without touching state for any other character, so callers use it to test for
    // '?' and '#'.
    if (ch == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (ch == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else {
      return false;
    }
    return true;
  }

  // input_ is the preprocessed text that pointer_ indexes into.
  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Carries text between steps: the scheme, the userinfo or host, the port digits, a path segment,
  // or a query.
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  // These three stay set for the rest of the run once set.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(preprocess(input), base).run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// The query and fragment are written even when empty, unlike search() and hash().
std::string Url::href() const {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "web+demo:/.//x" from reading as a URL with the host "x".
    out += "/.";
  }
  out += pathname();
  if (query_) out += '?' + *query_;
  if (fragment_) out += '#' + *fragment_;
  return out;
}

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ':' + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(""); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  // An opaque path is stored as a single string in path_[0].
  if (opaque_path_) return path_[0];
  std::string out;
  // Each segment gets a leading '/'. Example: {"a", "b"} gives "/a/b", and an empty path gives "".
  for (const auto& segment : path_) out += '/' + segment;
  return out;
}

// An empty query returns "" with no '?'.
std::string Url::search() const { return query_ && !query_->empty() ? '?' + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string(); }

}  // namespace talvoren::support
