#pragma once

#include <optional>
#include <string>

namespace talvoren::infrastructure::http {

enum class ErrorKind {
  Builder,   // the client could not be set up, or a URL was refused
  Request,   // sending the request or receiving the response head failed
  Redirect,  // a redirect was refused (too many, or not HTTPS)
  Status,    // the response has a 400-599 status
  Body,      // the body failed while being transferred
  Decode,    // reading the body to its end failed
};

// One failure of the HTTP client. Its text is the kind's fixed text, the status where there
// is one, and the URL concerned where there is one.
struct Error {
  ErrorKind kind = ErrorKind::Request;
  std::optional<std::string> url;
  int status = 0;
  std::string reason;  // for Status: the phrase to show

  std::string text() const;
};

// The standard reason phrase of a status code, or an empty text for an unknown code.
std::string standard_reason_phrase(int status);

}  // namespace talvoren::infrastructure::http
