#include "infrastructure/placing/archive_bytes.hpp"

#include <limits>

namespace talvoren::infrastructure {

bool read_exact(platform::File& file, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto count = file.read(buffer);
    if (!count || *count == 0) {
      return false;
    }
    buffer = buffer.subspan(*count);
  }
  return true;
}

bool read_at(platform::File& file, std::uint64_t offset, std::span<std::byte> buffer) {
  return offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
         file.seek(static_cast<std::int64_t>(offset), platform::File::SeekFrom::Start) &&
         read_exact(file, buffer);
}

}  // namespace talvoren::infrastructure
