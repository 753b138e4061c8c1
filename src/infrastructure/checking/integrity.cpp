#include "infrastructure/checking/integrity.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "infrastructure/checking/read_ahead.hpp"
#include "platform/file.hpp"
#include "support/guarded_job.hpp"
#include "support/handle.hpp"
#include "support/hex.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view integrity_format = "Integralność musi używać formatu sha256:<hex>.";
constexpr std::string_view bad_digest = "Nieprawidłowa suma SHA-256.";
constexpr std::string_view digest_length = "Suma SHA-256 musi mieć 32 bajty.";
constexpr std::string_view size_mismatch = "Rozmiar pliku nie odpowiada manifestowi.";
constexpr std::string_view digest_mismatch = "Suma kontrolna SHA-256 jest nieprawidłowa.";
constexpr std::string_view no_sha256 = "SHA-256 is unavailable";
}  // namespace text

// Large enough that a read's system call and the hand-over between the threads cost little
// against hashing the block, small enough that a read in flight keeps the hash waiting briefly.
constexpr std::size_t block_size = 256 * 1024;
// The ring of a file read ahead: half of it (2 MiB, about 1.5 ms of hashing) is the time the
// reading thread has to be scheduled once woken.
constexpr std::size_t read_ahead_blocks = 16;
// Below this a second thread costs about what it saves; such files are read in turn.
constexpr std::uint64_t read_ahead_from = 1024 * 1024;

using DigestContext = support::Handle<EVP_MD_CTX*, EVP_MD_CTX_free>;
using DigestMethod = support::Handle<EVP_MD*, EVP_MD_free>;

// Fetched once: an implicit fetch on every context start costs more than hashing a small file.
const EVP_MD* sha256_method() {
  static const DigestMethod method(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  return method.get();
}

// A file's content as its reads deliver it. A short read that reaches the length from the
// metadata is the end (a regular file reads short only there), which spares each small file the
// read that would return 0; a file that has grown is read on until that empty read.
class FileContent {
 public:
  FileContent(platform::File& file, std::uint64_t size) : file_(file), size_(size) {}

  platform::OsResult<std::size_t> read(std::span<std::byte> buffer) {
    if (ended_) {
      return 0;
    }
    auto count = file_.read(buffer);
    if (count) {
      delivered_ += *count;
      ended_ = *count < buffer.size() && delivered_ == size_;
    }
    return count;
  }

 private:
  platform::File& file_;
  std::uint64_t size_;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
};

}  // namespace

struct FileVerifier::State {
  DigestContext context;
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::vector<std::span<std::byte>> buffers;

  // The first `count` read buffers, made when first needed and kept for the next files.
  std::span<const std::span<std::byte>> buffers_for(std::size_t count) {
    while (blocks.size() < count) {
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size));
      buffers.emplace_back(blocks.back().get(), block_size);
    }
    return std::span(buffers).first(count);
  }
};

namespace {

// SHA-256 of everything the reads deliver, `size` being the length from the metadata.
support::Result<Sha256Digest> hash_content(FileVerifier::State& state, platform::File& file, std::uint64_t size) {
  if (!state.context) {
    state.context.reset(EVP_MD_CTX_new());
  }
  if (!state.context || EVP_DigestInit_ex2(state.context.get(), sha256_method(), nullptr) != 1) {
    throw std::runtime_error(std::string(text::no_sha256));
  }
  EVP_MD_CTX* const context = state.context.get();
  FileContent content(file, size);
  const auto hashed = read_ahead(
      state.buffers_for(size >= read_ahead_from ? read_ahead_blocks : 1),
      [&content](std::span<std::byte> buffer) { return content.read(buffer); },
      [context](std::span<const std::byte> block) { EVP_DigestUpdate(context, block.data(), block.size()); });
  if (!hashed) {
    return support::failure(hashed.error().text());
  }
  Sha256Digest digest{};
  EVP_DigestFinal_ex(context, digest.data(), nullptr);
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
  const auto size = file->size();
  if (!size) {
    return support::failure(size.error().text());
  }
  FileVerifier::State state;
  return hash_content(state, *file, *size);
}

FileVerifier::FileVerifier() = default;
FileVerifier::~FileVerifier() = default;
FileVerifier::FileVerifier(FileVerifier&&) noexcept = default;
FileVerifier& FileVerifier::operator=(FileVerifier&&) noexcept = default;

support::Status FileVerifier::verify(const std::filesystem::path& path, std::uint64_t expected_size,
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
  if (!state_) {
    state_ = std::make_unique<State>();
  }
  const auto digest = hash_content(*state_, *file, *size);
  if (!digest) {
    return support::failure(digest.error());
  }
  if (*digest != *expected) {
    return support::failure(std::string(text::digest_mismatch));
  }
  return {};
}

support::Status FileVerifier::verify_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                              std::string_view integrity) {
  return support::run_guarded_job(
      [this, path = std::filesystem::path(path), expected_size, integrity = std::string(integrity)] {
        return verify(path, expected_size, integrity);
      });
}

support::Status verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                            std::string_view integrity) {
  return FileVerifier().verify(path, expected_size, integrity);
}

support::Status verify_file_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                     std::string_view integrity) {
  return FileVerifier().verify_blocking(path, expected_size, integrity);
}

}  // namespace talvoren::infrastructure
