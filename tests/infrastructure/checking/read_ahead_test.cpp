#include "infrastructure/checking/read_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvoren::infrastructure {
namespace {

// A stream of `length` patterned bytes that hands out at most `chunk` bytes a read, and fails
// instead of its read number `failing_read` (counted from 0) when one is set.
class PatternStream {
 public:
  PatternStream(std::size_t length, std::size_t chunk, std::optional<std::size_t> failing_read = std::nullopt)
      : length_(length), chunk_(chunk), failing_read_(failing_read) {}

  platform::OsResult<std::size_t> read(std::span<std::byte> buffer) {
    if (failing_read_ && reads_++ == *failing_read_) {
      return platform::os_failure(EIO);
    }
    const std::size_t count = std::min({buffer.size(), chunk_, length_ - position_});
    for (std::size_t i = 0; i < count; ++i) {
      buffer[i] = byte_at(position_ + i);
    }
    position_ += count;
    return count;
  }

  static std::byte byte_at(std::size_t position) { return static_cast<std::byte>(position * 31 + position / 251); }

 private:
  std::size_t length_;
  std::size_t chunk_;
  std::optional<std::size_t> failing_read_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
};

struct Ring {
  explicit Ring(std::size_t count, std::size_t size) : storage(count, std::vector<std::byte>(size)) {
    for (auto& buffer : storage) {
      buffers.emplace_back(buffer);
    }
  }
  std::vector<std::vector<std::byte>> storage;
  std::vector<std::span<std::byte>> buffers;
};

struct StreamCase {
  std::size_t buffers;
  std::size_t buffer_size;
  std::size_t length;
  std::size_t chunk;  // the most one read hands out
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.buffers << " buffers of " << c.buffer_size << ", " << c.length << " bytes in reads of " << c.chunk;
}

class ReadAhead : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReadAhead, HandsOverEveryByteInStreamOrder) {
  const StreamCase& c = GetParam();
  Ring ring(c.buffers, c.buffer_size);
  PatternStream stream(c.length, c.chunk);
  std::vector<std::byte> consumed;
  const auto result = read_ahead(
      ring.buffers, [&](std::span<std::byte> buffer) { return stream.read(buffer); },
      [&](std::span<const std::byte> block) {
        EXPECT_FALSE(block.empty());
        consumed.insert(consumed.end(), block.begin(), block.end());
      });
  ASSERT_TRUE(result);
  ASSERT_EQ(consumed.size(), c.length);
  for (std::size_t i = 0; i < consumed.size(); ++i) {
    ASSERT_EQ(consumed[i], PatternStream::byte_at(i)) << "at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAhead,
                         ::testing::Values(StreamCase{1, 64, 1000, 64}, StreamCase{2, 64, 1000, 64},
                                           StreamCase{8, 64, 0, 64}, StreamCase{8, 64, 64 * 8, 64},
                                           // Many times round the ring, short reads among full ones.
                                           StreamCase{8, 64, 100'000, 50}, StreamCase{3, 4096, 1'000'003, 4096},
                                           StreamCase{5, 1, 5000, 1}));

// The reader runs ahead on its own thread; its failure still comes after exactly the blocks
// read before it, as the same error, whether it strikes at once, while the ring is still
// filling or many times round it.
TEST(ReadAheadFailure, EndsAfterTheBlocksBeforeTheFailingRead) {
  for (const std::size_t buffers : {1U, 2U, 8U}) {
    for (const std::size_t failing : {0U, 3U, 50U}) {
      Ring ring(buffers, 16);
      PatternStream stream(100'000, 16, failing);
      std::size_t consumed = 0;
      const auto result = read_ahead(
          ring.buffers, [&](std::span<std::byte> buffer) { return stream.read(buffer); },
          [&](std::span<const std::byte> block) { consumed += block.size(); });
      ASSERT_FALSE(result) << buffers << " buffers, read " << failing;
      EXPECT_EQ(result.error(), platform::OsError{EIO});
      EXPECT_EQ(result.error().text(), "Input/output error (os error 5)");
      EXPECT_EQ(consumed, failing * 16) << buffers << " buffers, read " << failing;
    }
  }
}

// A consumer that throws leaves no reader behind: the call ends with the exception.
TEST(ReadAheadFailure, AThrowingConsumerStopsTheReader) {
  Ring ring(4, 16);
  PatternStream stream(1'000'000, 16);
  int blocks = 0;
  EXPECT_THROW(read_ahead(
                   ring.buffers, [&](std::span<std::byte> buffer) { return stream.read(buffer); },
                   [&](std::span<const std::byte>) {
                     if (++blocks == 10) {
                       throw std::runtime_error("consumer gives up");
                     }
                   }),
               std::runtime_error);
  EXPECT_EQ(blocks, 10);
}

}  // namespace
}  // namespace talvoren::infrastructure
