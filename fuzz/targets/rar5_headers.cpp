// The RAR reader's walk over a RAR 5 archive's headers (its own scan for junctions and file
// copies, then libarchive's reading) on any bytes after the RAR 5 signature. The first byte
// chooses whether the headers' CRC-32s are made right first, so both readers look further.

#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/placing/archive_reader.hpp"
#include "platform/file.hpp"

using talvoren::fuzz::check;
using talvoren::infrastructure::ArchiveReader;

namespace {

constexpr std::size_t MAX_ENTRIES = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view rest = talvoren::fuzz::as_text(data + 1, size - 1);
  const std::string signature("Rar!\x1A\x07\x01\x00", 8);
  const talvoren::fuzz::Sandbox sandbox;
  sandbox.write_archive((data[0] & 1) != 0 ? talvoren::fuzz::as_rar5_with_header_crcs(rest)
                                           : signature + std::string(rest));
  auto file = talvoren::platform::File::open_for_reading(sandbox.archive());
  check(file.has_value(), "the archive opens");
  auto reader = ArchiveReader::open(std::move(*file), ArchiveReader::Format::Rar);
  if (!reader) {
    check(!reader.error().empty(), "a refused archive has a reason");
    return 0;
  }
  for (std::size_t i = 0; i < MAX_ENTRIES; ++i) {
    const auto entry = reader->next_entry();
    if (!entry) {
      check(!entry.error().empty(), "a refused entry has a reason");
      return 0;
    }
    if (!*entry) {
      return 0;
    }
    if (!reader->skip_data()) {
      return 0;
    }
  }
  return 0;
}
