#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.hpp"

namespace talvoren::infrastructure {

// Reading an archive's own structures, which the launcher checks besides libarchive.

// Reads exactly `buffer.size()` bytes from `offset`; false when that cannot be done.
bool read_at(platform::File& file, std::uint64_t offset, std::span<std::byte> buffer);

}  // namespace talvoren::infrastructure
