#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::infrastructure {

using Sha256Digest = std::array<std::uint8_t, 32>;

// "sha256:" followed by 64 hexadecimal digits, into the digest they spell.
support::Result<Sha256Digest> parse_integrity(std::string_view integrity);

// The SHA-256 of a file's whole content; fails with the system error text.
support::Result<Sha256Digest> file_sha256(const std::filesystem::path& path);

// Size from the open file's metadata first (a wrong length is never read), then SHA-256.
support::Status verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                            std::string_view integrity);

// verify_file as a background job; a job that fails gives the job's failure text.
support::Status verify_file_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                     std::string_view integrity);

// Checks files one after another with one SHA-256 context and one set of read buffers, so that a
// long list of small files costs little more than their reads. Files of a MiB and more are read
// on a second thread a few blocks ahead of the hash.
class FileVerifier {
 public:
  FileVerifier();
  ~FileVerifier();
  FileVerifier(FileVerifier&&) noexcept;
  FileVerifier& operator=(FileVerifier&&) noexcept;

  // verify_file, with this verifier's context and buffers.
  support::Status verify(const std::filesystem::path& path, std::uint64_t expected_size, std::string_view integrity);
  // verify_file_blocking, with this verifier's context and buffers.
  support::Status verify_blocking(const std::filesystem::path& path, std::uint64_t expected_size,
                                  std::string_view integrity);

  // The context and buffers kept from one file to the next.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace talvoren::infrastructure
