#include "infrastructure/checking/integrity.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/file.hpp"
#include "support/background_job.hpp"
#include "support/handle.hpp"
#include "support/hex.hpp"
#include "support/windows_path.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view integrity_format = "Integralność musi używać formatu sha256:<hex>.";
constexpr std::string_view bad_digest = "Nieprawidłowa suma SHA-256.";
constexpr std::string_view digest_length = "Suma SHA-256 musi mieć 32 bajty.";
constexpr std::string_view size_mismatch = "Rozmiar pliku nie odpowiada manifestowi.";
constexpr std::string_view digest_mismatch = "Suma kontrolna SHA-256 jest nieprawidłowa.";
constexpr std::string_view bad_relative_path = "Niedozwolona ścieżka względna: {}";
constexpr std::string_view no_sha256 = "SHA-256 is unavailable";
}  // namespace text

constexpr std::size_t hash_block_size = 128 * 1024;

using DigestContext = support::Handle<EVP_MD_CTX*, EVP_MD_CTX_free>;

// SHA-256 of everything the reads deliver until one returns 0 bytes.
support::Result<Sha256Digest> hash_content(platform::File& file) {
  const DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error(std::string(text::no_sha256));
  }
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(hash_block_size);
  for (;;) {
    auto count = file.read(std::span(buffer.get(), hash_block_size));
    if (!count) {
      return support::failure(count.error().text());
    }
    if (*count == 0) {
      break;
    }
    EVP_DigestUpdate(context.get(), buffer.get(), *count);
  }
  Sha256Digest digest{};
  EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
  return digest;
}

}  // namespace

support::Result<Sha256Digest> parse_integrity(std::string_view integrity) {
  constexpr std::string_view prefix = "sha256:";
  if (!integrity.starts_with(prefix)) {
    return support::failure(std::string(text::integrity_format));
  }
  // Any hexadecimal fault (odd length or a stray character) reads as one message.
  const auto bytes = support::decode_hex(integrity.substr(prefix.size()));
  if (!bytes) {
    return support::failure(std::string(text::bad_digest));
  }
  Sha256Digest digest{};
  if (bytes->size() != digest.size()) {
    return support::failure(std::string(text::digest_length));
  }
  std::ranges::copy(*bytes, digest.begin());
  return digest;
}

support::Result<Sha256Digest> file_sha256(const std::filesystem::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) {
    return support::failure(file.error().text());
  }
  return hash_content(*file);
}

support::Status verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                            std::string_view integrity) {
  const auto expected = parse_integrity(integrity);
  if (!expected) {
    return support::failure(expected.error());
  }
  auto file = platform::File::open_for_reading(path);
  if (!file) {
    return support::failure(file.error().text());
  }
  const auto size = file->size();
  if (!size) {
    return support::failure(size.error().text());
  }
  if (*size != expected_size) {
    return support::failure(std::string(text::size_mismatch));
  }
  const auto digest = hash_content(*file);
  if (!digest) {
    return support::failure(digest.error());
  }
  if (*digest != *expected) {
    return support::failure(std::string(text::digest_mismatch));
  }
  return {};
}

support::Status verify_file_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                     std::string_view integrity) {
  return support::run_background_job(
      [path = std::filesystem::path(path), expected_size, integrity = std::string(integrity)] {
        return verify_file(path, expected_size, integrity);
      });
}

support::Result<std::filesystem::path> check_relative_path(std::string_view path) {
  const auto components = support::windows_path_components(path);
  const bool ordinary = std::ranges::all_of(components, [](const support::WindowsComponent& c) {
    return c.kind == support::WindowsComponentKind::Name;
  });
  // A NUL ends the name the file system sees: "..\0" would pass as a name and act as "..".
  const bool has_nul = path.find('\0') != std::string_view::npos;
  if (support::is_windows_path_absolute(path) || !ordinary || has_nul) {
    return support::failure(fmt::format(text::bad_relative_path, path));
  }
  return support::join_windows_relative(std::filesystem::path(), path);
}

std::filesystem::path append_relative(const std::filesystem::path& base,
                                      const std::filesystem::path& relative) {
  return relative.empty() ? base : base / relative;
}

std::string sanitize_file_name(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-';
    // UTF-8 continuation bytes belong to the character already replaced.
    if (kept) {
      result.push_back(static_cast<char>(byte));
    } else if ((byte & 0xC0) != 0x80) {
      result.push_back('_');
    }
  }
  return result;
}

}  // namespace talvoren::infrastructure
