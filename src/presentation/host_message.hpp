#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::presentation {

// One message of the host script: {"kind":"invoke","command":…,"args":{…}} or
// {"kind":"window","operation":…}.
struct HostMessage {
  enum class Kind { Invoke, Window } kind = Kind::Invoke;
  std::string name;       // the command or the window operation; a non-string as its JSON text
  std::string arguments;  // JSON text of "args", "{}" when absent
};

support::Result<HostMessage> parse_host_message(std::string_view text);

}  // namespace talvoren::presentation
