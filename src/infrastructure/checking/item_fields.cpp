/*
 * Checks a manifest item's fields before anything is downloaded. The URL must parse and use https,
 * and the integrity text must parse as a SHA-256 digest. A RAR strip prefix must be exactly one
 * ordinary folder name. Executable and MSI items must carry a signature policy, and any policy
 * needs a 64-digit hex thumbprint and a non-blank publisher text. item_url is shared with
 * validate_item, so a bad URL gives the same message in both.
 */
#include "infrastructure/checking/item_fields.hpp"

#include <cstddef>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "infrastructure/checking/authenticode.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/checking/path_rules.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"
#include "support/windows_path.hpp"

namespace talvoren::infrastructure {
namespace {

using model::InstallStrategy;
using support::failure;
using support::Status;

namespace text {
constexpr std::string_view invalid_url = "Nieprawidłowy URL elementu {}.";
constexpr std::string_view not_https = "Element {} nie używa HTTPS.";
constexpr std::string_view rar_prefix = "Prefiks archiwum RAR elementu {} musi być nazwą jednego katalogu.";
constexpr std::string_view no_policy = "Pakiet {} nie ma polityki podpisu cyfrowego.";
constexpr std::string_view bad_thumbprint = "Element {} ma nieprawidłowy odcisk certyfikatu SHA-256.";
constexpr std::string_view no_publisher = "Element {} nie określa wydawcy.";
}  // namespace text

// A SHA-256 thumbprint is 32 bytes, two hex digits each, counted after normalize_thumbprint strips
// spaces and colons.
constexpr std::size_t thumbprint_digits = 64;

// Only these two strategies must carry a policy; another strategy that gives one still has it
// checked below.
bool needs_policy(const InstallStrategy& strategy) {
  return std::holds_alternative<InstallStrategy::Executable>(strategy.value) ||
         std::holds_alternative<InstallStrategy::Msi>(strategy.value);
}

}  // namespace

support::Result<http::Url> item_url(const model::ManifestItem& item) {
  auto url = http::Url::parse(item.url);
  if (!url) {
    return failure(fmt::format(text::invalid_url, item.id));
  }
  return std::move(*url);
}

Status validate_item(const model::ManifestItem& item) {
  const auto url = item_url(item);
  if (!url) {
    return failure(url.error());
  }
  if (url->scheme() != "https") {
    return failure(fmt::format(text::not_https, item.id));
  }
  if (auto integrity = parse_integrity(item.integrity); !integrity) {
    return failure(integrity.error());
  }
  if (const auto* rar = std::get_if<InstallStrategy::Rar>(&item.strategy.value)) {
    if (auto prefix = check_relative_path(rar->stripPrefix); !prefix) {
      return failure(prefix.error());
    }
    // check_relative_path accepts nested paths such as "a\\b" (two components), so this count
    // narrows the prefix to one folder name.
    if (support::windows_path_components(rar->stripPrefix).size() != 1) {
      return failure(fmt::format(text::rar_prefix, item.id));
    }
  }
  if (needs_policy(item.strategy) && !item.authenticode) {
    return failure(fmt::format(text::no_policy, item.id));
  }
  if (item.authenticode) {
    const auto thumbprint = normalize_thumbprint(item.authenticode->certificateSha256);
    // The length test comes first; decode_hex then rejects a 64-character text holding any non-hex
    // character, e.g. "AB:CD…" becomes "ABCD…" and must still be pure hex.
    if (thumbprint.size() != thumbprint_digits || !support::decode_hex(thumbprint)) {
      return failure(fmt::format(text::bad_thumbprint, item.id));
    }
    // An empty text is contained in every subject, so blank or white-space-only publisher text
    // would accept any signer.
    if (support::trim_unicode_white_space(item.authenticode->subjectContains).empty()) {
      return failure(fmt::format(text::no_publisher, item.id));
    }
  }
  return {};
}

}  // namespace talvoren::infrastructure
