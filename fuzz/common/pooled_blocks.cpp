// libarchive's ZIP reader takes a 256 KiB inflate buffer for every archive it opens. Blocks that
// large lie above the sizes ASan pools: each is a fresh mapping whose shadow is written anew, and
// its release an unmapping that flushes the address translations of every core the process ran
// on, which on a virtual machine costs more than the rest of an input. The fuzz targets link
// libarchive statically with its malloc and free wrapped (fuzz/CMakeLists.txt): a freed block of
// such a size is kept, poisoned so that any use of it is still reported, and handed out again
// for the next request of that size. Nothing else changes hands.

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void* __real_malloc(std::size_t size);
extern "C" void __real_free(void* block);

namespace {

// Above ASan's largest pooled size, and at most a few MiB: what a reader keeps for its work, not
// what an archive's headers ask for.
constexpr std::size_t smallest_kept = 128 * 1024 + 1;
constexpr std::size_t largest_kept = 4 * 1024 * 1024;

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
};

// One block of each size at most; the targets read one archive at a time on one thread.
thread_local std::array<Kept, 4> kept{};

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
  if (size >= smallest_kept && size <= largest_kept) {
    for (Kept& slot : kept) {
      if (slot.block != nullptr && slot.size == size) {
        void* block = slot.block;
        slot = {};
        __asan_unpoison_memory_region(block, size);
        return block;
      }
    }
  }
  return __real_malloc(size);
}

extern "C" void __wrap_free(void* block) {
  if (block == nullptr) {
    return;
  }
  for (const Kept& slot : kept) {
    if (slot.block == block) {
      std::fprintf(stderr, "\nbroken property: a block is freed twice\n");
      __sanitizer_print_stack_trace();
      std::abort();
    }
  }
  // A block that is not a live one of the allocator's (freed already, or never allocated) goes
  // to the allocator, which reports it.
  const std::size_t size = __sanitizer_get_ownership(block) != 0 ? __sanitizer_get_allocated_size(block) : 0;
  if (size >= smallest_kept && size <= largest_kept) {
    for (Kept& slot : kept) {
      if (slot.block == nullptr) {
        __asan_poison_memory_region(block, size);
        slot = {block, size};
        return;
      }
    }
  }
  __real_free(block);
}
