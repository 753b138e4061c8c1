/*
 * Wraps support::Url so every http::Url holds a successful parse; parse and join both answer
 * nullopt when the parser refuses the text.
 */
#include "infrastructure/http/url.hpp"

namespace talvoren::infrastructure::http {

std::optional<Url> Url::parse(std::string_view text) {
  auto parsed = support::Url::parse(text);
  if (!parsed) return std::nullopt;
  return Url(std::move(*parsed));
}

std::optional<Url> Url::join(std::string_view reference) const {
  auto parsed = support::Url::parse(reference, &parsed_);
  if (!parsed) return std::nullopt;
  return Url(std::move(*parsed));
}

}  // namespace talvoren::infrastructure::http
