#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvoren::infrastructure::http {

// An absolute URL in its parsed, serialised form: scheme and host in lower case, a default
// port left out, an empty path written as "/". The serialised form is what gets requested
// and what messages show.
class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  // Resolves a reference (such as a Location header) against this URL.
  std::optional<Url> join(std::string_view reference) const;

  const std::string& scheme() const { return scheme_; }
  // Empty when the URL has no host or an empty one ("mtasa:x", "mtasa:///x").
  const std::string& host() const { return host_; }
  const std::string& text() const { return text_; }

  bool operator==(const Url&) const = default;

 private:
  Url(std::string scheme, std::string host, std::string text)
      : scheme_(std::move(scheme)), host_(std::move(host)), text_(std::move(text)) {}

  std::string scheme_;
  std::string host_;
  std::string text_;
};

}  // namespace talvoren::infrastructure::http
