#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/url.hpp"

namespace talvoren::infrastructure::http {

// An absolute URL as the URL Standard parses it. Its serialised form is what gets requested
// and what messages show.
class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  // Resolves a reference (such as a Location header) against this URL.
  std::optional<Url> join(std::string_view reference) const;

  // In lower case.
  const std::string& scheme() const { return parsed_.scheme(); }
  // The serialised host without the port; empty when the URL has none or an empty one.
  std::string host() const { return parsed_.hostname(); }
  const std::string& text() const { return text_; }

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  explicit Url(support::Url parsed) : parsed_(std::move(parsed)), text_(parsed_.href()) {}

  support::Url parsed_;
  std::string text_;
};

}  // namespace talvoren::infrastructure::http
