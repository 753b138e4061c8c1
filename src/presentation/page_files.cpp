/*
 * Indexes the embedded page files by path, decompresses them on request and serves them with a
 * content type. HTML responses also carry the content security policy. The policy's connect-src
 * admits the manifest server's origin, which is derived from the https root of the manifest URL.
 */
#include "presentation/page_files.hpp"

#include <brotli/decode.h>

#include <array>
#include <fmt/format.h>
#include <utility>

#include "infrastructure/http/url.hpp"
#include "presentation/texts.hpp"

namespace talvoren::presentation {
namespace {

using support::failure;

constexpr std::string_view DOCUMENT = "/index.html";
constexpr std::string_view HTML = "text/html";

// The host's own origins for local files and for the command channel.
constexpr std::string_view ASSET_ORIGIN = "asset://localhost";
constexpr std::string_view IPC_ORIGIN = "ipc://localhost";

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> CONTENT_TYPES{{
    {".html", HTML},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".txt", "text/plain"},
}};

}  // namespace

PageFileTable index_page_files(std::span<const EmbeddedFile> files) {
  PageFileTable table;
  for (const auto& file : files) {
    // emplace keeps the first file when two share a path; the table points into the span, which
    // must outlive it.
    table.emplace(std::string(file.path), &file);
  }
  return table;
}

support::Result<std::string> decompress(const EmbeddedFile& file) {
  // The output is sized to the recorded size, so a stream that decodes to more does not fit and
  // fails, and a shorter one fails the size check.
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
    return failure(fmt::format(text::damaged_file, file.path));
  }
  return out;
}

support::Result<std::string> content_security_policy(std::string_view manifest_url) {
  const auto url = infrastructure::http::Url::parse(manifest_url);
  const auto root = url ? url->join("/") : std::nullopt;
  // Non-https schemes and any '@' in the text are refused, because the origin goes straight into
  // the policy.
  if (!root || root->scheme() != "https" || root->text().find('@') != std::string::npos) {
    return failure(fmt::format(text::no_https_origin, manifest_url));
  }
  std::string origin = root->text();
  origin.pop_back();  // the "/" of the root path
  return fmt::format(
      "default-src 'self'; img-src 'self' asset: {}; style-src 'self' 'unsafe-inline'; "
      "font-src 'self'; connect-src 'self' ipc: {} {}",
      ASSET_ORIGIN, IPC_ORIGIN, origin);
}

std::string_view content_type_of(std::string_view path) {
  // The first matching suffix wins, and an unknown or missing extension falls back to
  // octet-stream.
  for (const auto& [extension, type] : CONTENT_TYPES) {
    if (path.ends_with(extension)) {
      return type;
    }
  }
  return "application/octet-stream";
}

PageResponse serve_page_file(const PageFileTable& files, std::string_view path,
                             const std::string& policy) {
  if (path == "/") {
    path = DOCUMENT;
  }
  // The lookup uses the path exactly as given, so a query string or an encoded character makes it
  // miss.
  const auto found = files.find(path);
  if (found == files.end()) {
    return {404, "text/plain", "Not Found", {}};
  }
  auto body = decompress(*found->second);
  if (!body) {
    // A damaged stream is answered with 500 and the failure text as its body.
    return {500, "text/plain", std::move(body.error()), {}};
  }
  PageResponse response{200, std::string(content_type_of(path)), std::move(*body), {}};
  // Only text/html responses carry the policy; the others leave it empty, so no header is sent.
  if (response.content_type == HTML) {
    response.content_security_policy = policy;
  }
  return response;
}

}  // namespace talvoren::presentation
