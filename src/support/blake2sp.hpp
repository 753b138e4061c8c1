#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace talvoren::support {

// BLAKE2sp with a 32-byte digest and no key: eight BLAKE2s leaves, which take the input's 64-byte
// blocks in turn, under one BLAKE2s root (the hash RAR 5 records for a file's data). The platform's
// libraries offer no tree mode of BLAKE2s.
class Blake2sp {
 public:
  using Digest = std::array<std::byte, 32>;

  Blake2sp();
  void update(std::span<const std::byte> bytes);
  // The digest of everything given so far; the hash is not to be updated afterwards.
  Digest finish();

 private:
  // One BLAKE2s node of the tree, holding back its last block until it is finished.
  struct Node {
    std::array<std::uint32_t, 8> h{};
    std::array<std::byte, 64> block{};
    std::size_t filled = 0;
    std::uint64_t counted = 0;
    bool last_node = false;

    Node(std::uint32_t node_offset, std::uint8_t node_depth, bool last);
    void update(std::span<const std::byte> bytes);
    Digest finish();
    void compress(bool final_block);
  };

  std::array<Node, 8> leaves_;
  std::uint64_t length_ = 0;
};

}  // namespace talvoren::support
