#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "platform/os_error.hpp"

namespace talvoren::infrastructure {

// Delivers the next bytes of a stream into the buffer, at most its size; 0 at the end. Called from
// one thread at a time, not always the same one; must not throw.
using StreamRead = std::function<platform::OsResult<std::size_t>(std::span<std::byte>)>;
// Takes one block of the stream.
using BlockConsumer = std::function<void(std::span<const std::byte>)>;

// Hands everything `read` delivers to `consume`, block by block in stream order on the calling
// thread, while a second thread already reads the next blocks into the other `buffers`. The
// first failing read ends it with that read's error, after every block before it has been
// consumed; nothing is read after it. With a single buffer, or when no thread can be started,
// the calling thread reads in turn.
platform::OsResult<void> read_ahead(std::span<const std::span<std::byte>> buffers, const StreamRead& read,
                                    const BlockConsumer& consume);

}  // namespace talvoren::infrastructure
