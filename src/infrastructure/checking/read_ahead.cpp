#include "infrastructure/checking/read_ahead.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace talvoren::infrastructure {
namespace {

// The buffers as a ring that the reads fill in stream order and the consumer empties in the same
// order. One read runs at a time, on whichever side takes it: the reading thread runs ahead
// until the ring is full and then sleeps until half of it is free, so it is woken once per half
// ring rather than once per block; a consumer that finds the ring empty while no read is under
// way reads the next block itself instead of waiting for the reading thread to be scheduled.
class Ring {
 public:
  Ring(std::span<const std::span<std::byte>> buffers, const StreamRead& read)
      : buffers_(buffers), read_(read), results_(buffers.size()) {}

  // The reading thread's loop: reads ahead until the stream ends or `stop`.
  void run_reader() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || ended_) {
        return;
      }
      if (reading_ || filled_ - consumed_ == buffers_.size()) {
        reader_waits_ = true;
        free_space_.wait(lock, [&] { return stopped_ || ended_ || (!reading_ && half_free()); });
        reader_waits_ = false;
        continue;
      }
      read_next(lock);
      if (consumer_waits_) {
        filled_space_.notify_one();
      }
    }
  }

  // The consumer's loop, on the calling thread.
  platform::OsResult<void> drain(const BlockConsumer& consume) {
    for (std::uint64_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex_);
        while (filled_ <= index) {
          if (!reading_ && !ended_) {
            read_next(lock);
            wake_reader();
          } else {
            consumer_waits_ = true;
            filled_space_.wait(lock);
            consumer_waits_ = false;
          }
        }
      }
      const std::size_t slot = index % buffers_.size();
      if (!results_[slot]) {
        return std::unexpected(results_[slot].error());
      }
      if (*results_[slot] == 0) {
        return {};
      }
      consume(buffers_[slot].first(*results_[slot]));
      const std::lock_guard lock(mutex_);
      consumed_ = index + 1;
      wake_reader();
    }
  }

  // Ends the reading thread's loop after the read it may be making.
  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    free_space_.notify_one();
  }

 private:
  bool half_free() const { return filled_ - consumed_ <= buffers_.size() / 2; }

  void wake_reader() {
    if (reader_waits_ && !reading_ && half_free()) {
      free_space_.notify_one();
    }
  }

  // Reads into the next free buffer, without the lock while the read runs.
  void read_next(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t index = filled_;
    const std::size_t slot = index % buffers_.size();
    reading_ = true;
    lock.unlock();
    auto result = read_(buffers_[slot]);
    lock.lock();
    reading_ = false;
    ended_ = !result || *result == 0;
    results_[slot] = std::move(result);
    filled_ = index + 1;
  }

  std::span<const std::span<std::byte>> buffers_;
  const StreamRead& read_;
  std::vector<platform::OsResult<std::size_t>> results_;
  std::mutex mutex_;
  std::condition_variable free_space_;
  std::condition_variable filled_space_;
  std::uint64_t filled_ = 0;    // blocks read
  std::uint64_t consumed_ = 0;  // blocks consumed
  bool reading_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  bool reader_waits_ = false;
  bool consumer_waits_ = false;
};

}  // namespace

platform::OsResult<void> read_ahead(std::span<const std::span<std::byte>> buffers, const StreamRead& read,
                                    const BlockConsumer& consume) {
  Ring ring(buffers, read);
  if (buffers.size() < 2) {
    return ring.drain(consume);
  }
  // Joins the reader however the consuming ends, a throwing consumer included.
  struct Reader {
    Ring& ring;
    std::thread thread;
    ~Reader() {
      if (thread.joinable()) {
        ring.stop();
        thread.join();
      }
    }
  };
  Reader reader{ring, {}};
  try {
    reader.thread = std::thread([&ring] { ring.run_reader(); });
  } catch (const std::system_error&) {
    // Without a second thread the consumer makes every read itself.
  }
  return ring.drain(consume);
}

}  // namespace talvoren::infrastructure
