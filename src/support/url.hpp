#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::support {

// A URL as the WHATWG URL Standard's basic URL parser makes it, with the getters of the
// Standard's URL object. Every text is ASCII: whatever needed it is percent-encoded, and
// an international domain name is in its ASCII form.
class Url {
 public:
  // Parses `input`, a UTF-8 text (an ill-formed sequence counts as U+FFFD), on its own or
  // as a reference relative to `base`. None when the Standard's parser fails.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The scheme in lower case, without the colon.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  // A host, possibly the empty host ("file:///x", "mtasa:///x"); none for "mtasa:x".
  bool has_host() const { return host_.has_value(); }

  std::string href() const;
  std::string protocol() const { return scheme_ + ':'; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // with the port when there is one
  std::string hostname() const;  // the serialised host, "" when there is none
  std::string port() const;      // "" when none or the scheme's default
  std::string pathname() const;
  std::string search() const;  // "?" and the query, "" when the query is empty or none
  std::string hash() const;    // "#" and the fragment, "" when it is empty or none

  bool operator==(const Url&) const = default;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised: domain, IPv4, [IPv6], opaque or empty
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // an opaque path is one element
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace talvoren::support
