#include "infrastructure/http/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace talvoren::infrastructure::http {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_free(text); }
};

// The URL standard drops leading and trailing C0 controls and spaces, and every tab and
// line break inside, before parsing; libcurl refuses them instead.
std::string preprocess(std::string_view text) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return cleaned;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

struct Parts {
  std::string scheme;
  std::string host;
  std::string text;
};

// Brings libcurl's form to the standard's serialisation and reads it out.
std::optional<Parts> serialise(CURLU* handle) {
  CurlString host;
  std::string lowered;
  if (curl_url_get(handle, CURLUPART_HOST, &host.text, 0) == CURLUE_OK && host.text != nullptr) {
    lowered = ascii_lower(host.text);
    if (curl_url_set(handle, CURLUPART_HOST, lowered.c_str(), 0) != CURLUE_OK) return std::nullopt;
  }
  CurlString scheme;
  CurlString text;
  if (curl_url_get(handle, CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(handle, CURLUPART_URL, &text.text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  return Parts{scheme.text, std::move(lowered), text.text};
}

// libcurl insists on a host; the standard lets a URL of a scheme other than the special ones
// have none ("mtasa:x") or an empty one ("mtasa:///x"). Such a URL is kept as written, its
// scheme in lower case.
std::optional<Parts> hostless(std::string_view text) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) return std::nullopt;
  for (const char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string scheme = ascii_lower(text.substr(0, colon));
  for (const std::string_view special : {"http", "https", "ws", "wss", "ftp", "file"}) {
    if (scheme == special) return std::nullopt;
  }
  const std::string_view rest = text.substr(colon + 1);
  const bool empty_authority = rest.starts_with("//") &&
                               (rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#');
  if (rest.starts_with("//") && !empty_authority) return std::nullopt;
  std::string serialised = scheme + ":" + std::string(rest);
  return Parts{std::move(scheme), "", std::move(serialised)};
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  const UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string cleaned = preprocess(text);
  if (auto parts = hostless(cleaned)) {
    return Url(std::move(parts->scheme), std::move(parts->host), std::move(parts->text));
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, cleaned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto parts = serialise(handle.get());
  if (!parts) return std::nullopt;
  return Url(std::move(parts->scheme), std::move(parts->host), std::move(parts->text));
}

std::optional<Url> Url::join(std::string_view reference) const {
  const UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string cleaned = preprocess(reference);
  // libcurl resolves an empty or fragment-only reference against the base's folder; the
  // standard keeps the base's path and query.
  const bool same_document = cleaned.empty() || cleaned.front() == '#';
  const CURLUcode code =
      same_document
          ? curl_url_set(handle.get(), CURLUPART_FRAGMENT, cleaned.empty() ? nullptr : cleaned.c_str() + 1, 0)
          : curl_url_set(handle.get(), CURLUPART_URL, cleaned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return std::nullopt;
  }
  auto parts = serialise(handle.get());
  if (!parts) return std::nullopt;
  return Url(std::move(parts->scheme), std::move(parts->host), std::move(parts->text));
}

}  // namespace talvoren::infrastructure::http
