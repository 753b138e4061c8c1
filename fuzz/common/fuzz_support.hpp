#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/archive_writers.hpp"
#include "common/broken_property.hpp"
#include "envelope_signer.hpp"
#include "model/manifest.hpp"

namespace talvoren::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The text cut at its first NUL: what the file system sees of a path.
std::string_view up_to_nul(std::string_view text);

// The input split at every line feed (at most `limit` pieces; the last one keeps the rest).
std::vector<std::string_view> split_lines(std::string_view text, std::size_t limit);

// The whole manifest in the compact form the writer gives each stage.
std::string write_manifest(const model::Manifest& manifest);

// The fuzz runs' own Ed25519 key, the same in every run, so that the corpora can hold envelopes
// whose signatures verify. It signs nothing but fuzz inputs.
const tools::EnvelopeSigner& fuzz_signer();
const std::string& fuzz_public_key_hex();

// True when `path`, as the file system sees it (cut at a NUL) and with "." and ".." taken
// lexically, is `base` or lies below it.
bool stays_within(const std::filesystem::path& base, const std::filesystem::path& path);

// The RAR 5 signature in front of the bytes (unless they begin with it), and every header's CRC-32
// made right as far as the headers can be followed, so that the readers look past the checksums.
std::string as_rar5_with_header_crcs(std::string_view bytes);

// Up to eight archive entries read from the input: for each a kind (one of `kinds`), a name and
// the content or link target.
std::vector<testing::ArchiveEntrySpec> entries_from(FuzzedDataProvider& input,
                                                    std::span<const testing::EntryKind> kinds);

// This worker's own folder on a memory file system, made on first use and removed when the
// worker ends: below TALVOREN_FUZZ_SCRATCH (scripts/fuzz names a private tmpfs there, or a
// folder on /dev/shm), else below /dev/shm, else below the temporary folder. Inputs that write
// files write them here, so that an input costs no disk work.
const std::filesystem::path& worker_folder();

// The worker's folder for one input: the archive goes in as "archive" (written over), extraction
// into "target", which the check empties again. One at a time; making one starts an input.
class Sandbox {
 public:
  Sandbox();
  std::filesystem::path archive() const { return folder_ / "archive"; }
  std::filesystem::path target() const { return folder_ / "target"; }
  void write_archive(std::string_view bytes) const;

  // Nothing but the archive and the target folder beside each other, and nothing below the target
  // but plain files of one link and folders. Removes the target after the check, and answers the
  // number of plain files that were in it.
  std::size_t check_nothing_written_outside() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace talvoren::fuzz
