/*
 * Converts between an argument list and one Windows command-line text. build_command_line quotes
 * only the arguments that need it and escapes them so that split_command_line, which follows the
 * standard splitting rules, gives the same list back.
 */
#include "support/command_line.hpp"

#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

bool needs_quotes(std::string_view argument) {
  if (argument.empty()) {
    return true;
  }
  for (std::size_t i = 0; i < argument.size();) {
    const Utf8Char c = decode_utf8_char(argument, i);
    if (c.length == 0) {
      ++i;  // a broken byte is no white space
      continue;
    }
    if (c.code == '"' || is_unicode_white_space(c.code)) {
      return true;
    }
    i += c.length;
  }
  return false;
}

void append_quoted(std::string& out, std::string_view argument) {
  out += '"';
  // Backslashes are held until the next character shows whether they precede a quote: a\"b is
  // written "a\\\"b", whose three backslashes split back into one backslash and a literal quote.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
      out += '"';
      backslashes = 0;
    } else {
      out.append(backslashes, '\\');
      out += c;
      backslashes = 0;
    }
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

std::string build_command_line(std::span<const std::string> arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    if (needs_quotes(arguments[i])) {
      append_quoted(out, arguments[i]);
    } else {
      out += arguments[i];
    }
  }
  return out;
}

std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < text.size() && is_blank(text[i])) {
      ++i;
    }
    if (i == text.size()) {
      return arguments;
    }
    std::string argument;
    bool quoted = false;
    // Blanks inside quotes belong to the argument, and a lone "" still pushes an empty argument.
    while (i < text.size() && (quoted || !is_blank(text[i]))) {
      std::size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // A backslash run not followed by a quote stays literal; the character after it is read on
        // the next pass of the loop.
        argument.append(backslashes, '\\');
        if (backslashes == 0) {
          argument += text[i];
          ++i;
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
}

}  // namespace talvoren::support
