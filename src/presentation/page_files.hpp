#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::presentation {

// One file of the page's build, compiled into the executable as one brotli stream.
struct EmbeddedFile {
  std::string_view path;  // absolute: "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

// Every file the page's build produced, sorted by path (generated at build time).
std::span<const EmbeddedFile> embedded_page_files();

// The embedded files by path.
using PageFileTable = std::map<std::string, const EmbeddedFile*, std::less<>>;
PageFileTable index_page_files(std::span<const EmbeddedFile> files);

support::Result<std::string> decompress(const EmbeddedFile& file);

// The page's content security policy; the manifest server's origin comes from the manifest URL.
support::Result<std::string> content_security_policy(std::string_view manifest_url);

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // sent as a header when not empty
};

// The answer to one request of the page's origin: "/" is the document, HTML carries the policy.
PageResponse serve_page_file(const PageFileTable& files, std::string_view path,
                             const std::string& policy);

std::string_view content_type_of(std::string_view path);

}  // namespace talvoren::presentation
