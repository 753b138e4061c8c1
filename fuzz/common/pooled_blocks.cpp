// libarchive's ZIP reader takes a 256 KiB inflate buffer for every archive it opens. Blocks that
// large lie above the sizes ASan pools: each is a fresh mapping whose shadow is written anew, and
// its release an unmapping that flushes the address translations of every core the process ran
// on, which on a virtual machine costs more than the rest of an input. The fuzz programs link
// libarchive statically with its malloc, realloc and free wrapped (fuzz/CMakeLists.txt): a
// released block of such a size is emptied, poisoned so that any use of it is still reported, and
// handed out again for a request of that size in a later input. What ASan and libFuzzer would
// have found stays a finding: a second release, a realloc of a released block, and a block handed
// out that is not released by the end of its input and that nothing points to any more (a leak).

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fuzz_support.hpp"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);
extern "C" void __real_free(void* block);

namespace {

// Above ASan's largest pooled size, and at most a few MiB: what a reader keeps for its work.
constexpr std::size_t smallest_kept = 128 * 1024 + 1;
constexpr std::size_t largest_kept = 4 * 1024 * 1024;

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
  std::uint64_t released_in = 0;
};

// A block handed out, held in a form that the leak check does not take for a pointer, so that a
// block lost by its user still shows as leaked.
using Hidden = std::uintptr_t;
Hidden hidden(void* block) { return ~reinterpret_cast<std::uintptr_t>(block); }

// One pool for the program: the fuzz programs read one archive at a time on one thread.
struct Pool {
  std::uint64_t input = 0;
  std::array<Kept, 4> kept{};
  std::array<Hidden, 8> handed_out{};  // blocks of the pool in use now; 0 for none
};
Pool pool;

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "\nbroken property: %s\n", property);
  __sanitizer_print_stack_trace();
  std::abort();
}

Kept* kept_slot(void* block) {
  const auto found = std::ranges::find(pool.kept, block, &Kept::block);
  return found != pool.kept.end() ? &*found : nullptr;
}

// Forgets a block handed out; true when it was one.
bool take_back(void* block) {
  const auto found = std::ranges::find(pool.handed_out, hidden(block));
  if (block == nullptr || found == pool.handed_out.end()) {
    return false;
  }
  *found = 0;
  return true;
}

}  // namespace

void talvoren::fuzz::start_input() {
  ++pool.input;
  const bool outstanding = std::ranges::any_of(pool.handed_out, [](Hidden block) { return block != 0; });
  if (outstanding) {
    // Unreleased after its input: a leak unless something still points to it.
    if (__lsan_do_recoverable_leak_check() != 0) {
      broken("a block handed out again is leaked");
    }
    pool.handed_out.fill(0);
  }
}

extern "C" void* __wrap_malloc(std::size_t size) {
  if (size < smallest_kept || size > largest_kept) {
    return __real_malloc(size);
  }
  const auto free_place = std::ranges::find(pool.handed_out, Hidden{0});
  for (Kept& slot : pool.kept) {
    if (slot.block != nullptr && slot.size == size && slot.released_in < pool.input &&
        free_place != pool.handed_out.end()) {
      void* block = slot.block;
      slot = {};
      if (__sanitizer_get_ownership(block) == 0 || __sanitizer_get_allocated_size(block) != size) {
        broken("a kept block was released behind the pool's back");
      }
      __asan_unpoison_memory_region(block, size);
      *free_place = hidden(block);
      return block;
    }
  }
  return __real_malloc(size);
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
  take_back(block);
  // A block that is not a live one of the allocator's goes to the allocator, which reports it.
  const std::size_t size = __sanitizer_get_ownership(block) != 0 ? __sanitizer_get_allocated_size(block) : 0;
  if (size < smallest_kept || size > largest_kept) {
    __real_free(block);
    return;
  }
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
