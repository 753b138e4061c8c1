/*
 * Repeats positioned reads until the buffer is full.
 */
#include "infrastructure/placing/archive_bytes.hpp"

namespace talvoren::infrastructure {

bool read_at(platform::File& file, std::uint64_t offset, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto count = file.read_at(offset, buffer);
    // A zero count is the file's end; without this check the loop would never end.
    if (!count || *count == 0) {
      return false;
    }
    offset += *count;
    buffer = buffer.subspan(*count);
  }
  return true;
}

}  // namespace talvoren::infrastructure
