/*
 * Parses one message posted by the host script into its kind, its name and its argument text,
 * reading the object in a single pass.
 */
#include "presentation/host_message.hpp"

#include "presentation/texts.hpp"
#include "support/json_reader.hpp"

namespace talvoren::presentation {

namespace json = support::json;

support::Result<HostMessage> parse_host_message(std::string_view text) {
  json::Reader reader(text);
  if (auto opened = reader.begin_object("a host message"); !opened) {
    return support::failure(opened.error());
  }
  HostMessage message;
  message.arguments = "{}";
  std::optional<std::string> kind;
  bool named = false;
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return support::failure(key.error());
    }
    if (!*key) {
      break;
    }
    // The value's start offset lets a skipped value be copied out as its JSON text.
    const std::size_t start = reader.offset();
    if (**key == "kind") {
      auto word = reader.read_string();
      if (!word) {
        return support::failure(word.error());
      }
      kind = std::move(*word);
      // continue skips the copy below, since read_string has already consumed the value.
      continue;
    }
    if (auto skipped = reader.skip_value(); !skipped) {
      return support::failure(skipped.error());
    }
    std::string value(text.substr(start, reader.offset() - start));
    if (**key == "command" || **key == "operation") {
      // A string name as its text; anything else stays JSON text and matches no name.
      json::Reader name_reader(value);
      auto name = name_reader.read_string();
      // A string name is unescaped; a non-string such as 5 keeps its JSON text "5", which matches
      // no command. A repeated key overwrites the earlier value.
      message.name = name ? std::move(*name) : std::move(value);
      named = true;
    } else if (**key == "args") {
      message.arguments = std::move(value);
    }
  }
  if (auto finished = reader.finish(); !finished) {
    return support::failure(finished.error());
  }
  // kind is checked only after the whole object is read, so key order does not matter; a missing
  // kind or any other word fails.
  if (kind == "invoke") {
    message.kind = HostMessage::Kind::Invoke;
  } else if (kind == "window") {
    message.kind = HostMessage::Kind::Window;
  } else {
    return support::failure(std::string(text::no_call_kind));
  }
  if (!named) {
    return support::failure(std::string(text::no_command));
  }
  return message;
}

}  // namespace talvoren::presentation
