// libarchive's ZIP reader takes a 256 KiB inflate buffer for every archive it opens. Blocks that
// large lie above the sizes ASan pools: each is a fresh mapping whose shadow is written anew, and
// its release an unmapping that flushes the address translations of every core the process ran
// on, which on a virtual machine costs more than the rest of an input. The fuzz programs link
// libarchive statically with its malloc, realloc and free wrapped (fuzz/CMakeLists.txt): a block
// of such a size that malloc gave out is, once released, emptied and poisoned, so that any use of
// it is still reported, and handed out again for a request of that size in a later input. What
// ASan and libFuzzer would have found stays a finding of the same input: a second release, a
// realloc of a released block, and a block handed out again that is never released and that
// nothing points to any more (a leak, which libFuzzer's own leak check finds). What the pool
// gives up: a stale pointer of an earlier input into a block handed out again is not told from
// the block's new use.

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/broken_property.hpp"
#include "common/pooled_blocks.hpp"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);
extern "C" void __real_free(void* block);
extern "C" void __real___lsan_disable();
extern "C" void __real___lsan_enable();

namespace {

using talvoren::fuzz::broken;

// Above ASan's largest pooled size, and at most a few MiB: what a reader keeps for its work.
constexpr std::size_t smallest_kept = 128 * 1024 + 1;
constexpr std::size_t largest_kept = 4 * 1024 * 1024;

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
  std::uint64_t released_in = 0;
};

// A block given out, held in a form that the leak check does not take for a pointer, so that a
// block lost by its user still shows as leaked.
using Hidden = std::uintptr_t;
Hidden hidden(void* block) { return ~reinterpret_cast<std::uintptr_t>(block); }

// A block handed out again passes no allocator hook, so libFuzzer would not count it: a small
// allocation of the allocator's own stands for it, made when it is handed out and released with
// it. A block that is lost leaves its token allocated, which has libFuzzer look for the leak.
struct GivenOut {
  Hidden block = 0;  // 0 for none
  void* token = nullptr;
};

// One pool for the program: the fuzz programs read one archive at a time on one thread.
struct Pool {
  std::uint64_t input = 0;
  // While above 0, libFuzzer runs an input again with the leak check off: blocks allocated then
  // are never looked at by the leak check, so none of them is kept.
  int leak_check_off = 0;
  std::array<Kept, 4> kept{};
  std::array<GivenOut, 16> given_out{};  // blocks of the size range malloc gave out
};
Pool pool;

bool in_range(std::size_t size) { return size >= smallest_kept && size <= largest_kept; }

Kept* kept_slot(void* block) {
  const auto found = std::ranges::find(pool.kept, block, &Kept::block);
  return found != pool.kept.end() ? &*found : nullptr;
}

// Forgets a block given out, releasing its token; true when it was one.
bool take_back(void* block) {
  const auto found = std::ranges::find(pool.given_out, hidden(block), &GivenOut::block);
  if (block == nullptr || found == pool.given_out.end()) {
    return false;
  }
  __real_free(found->token);
  *found = {};
  return true;
}

}  // namespace

void talvoren::fuzz::start_input() { ++pool.input; }

extern "C" void __wrap___lsan_disable() {
  ++pool.leak_check_off;
  __real___lsan_disable();
}

extern "C" void __wrap___lsan_enable() {
  --pool.leak_check_off;
  __real___lsan_enable();
}

extern "C" void* __wrap_malloc(std::size_t size) {
  if (!in_range(size) || pool.leak_check_off > 0) {
    return __real_malloc(size);
  }
  const auto place = std::ranges::find(pool.given_out, Hidden{0}, &GivenOut::block);
  if (place == pool.given_out.end()) {
    return __real_malloc(size);
  }
  for (Kept& slot : pool.kept) {
    if (slot.block != nullptr && slot.size == size && slot.released_in < pool.input) {
      void* token = __real_malloc(1);
      if (token == nullptr) {
        break;
      }
      void* block = slot.block;
      slot = {};
      if (__sanitizer_get_ownership(block) == 0 || __sanitizer_get_allocated_size(block) != size) {
        broken("a kept block was released behind the pool's back");
      }
      __asan_unpoison_memory_region(block, size);
      *place = {hidden(block), token};
      return block;
    }
  }
  void* block = __real_malloc(size);
  if (block != nullptr) {
    *place = {hidden(block), nullptr};
  }
  return block;
}

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
  if (block != nullptr && kept_slot(block) != nullptr) {
    broken("a released block is reallocated");
  }
  take_back(block);
  return __real_realloc(block, size);
}

extern "C" void __wrap_free(void* block) {
  if (block == nullptr) {
    return;
  }
  if (kept_slot(block) != nullptr) {
    broken("a block is released twice");
  }
  // Only what malloc gave out here is kept; anything else goes to the allocator, which judges it.
  if (!take_back(block)) {
    __real_free(block);
    return;
  }
  const std::size_t size = __sanitizer_get_allocated_size(block);
  // The oldest kept block makes room when every place is taken.
  Kept* place = std::ranges::min_element(pool.kept, {}, [](const Kept& slot) {
    return slot.block == nullptr ? 0 : slot.released_in + 1;
  });
  if (place->block != nullptr) {
    void* evicted = place->block;
    __asan_unpoison_memory_region(evicted, place->size);
    *place = {};
    __real_free(evicted);
  }
  // Emptied, so that what it held neither keeps another block alive for the leak check nor
  // carries over into the next input.
  std::memset(block, 0, size);
  __asan_poison_memory_region(block, size);
  *place = {block, size, pool.input};
}
