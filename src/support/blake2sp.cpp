/*
 * Computes an unkeyed 32-byte BLAKE2sp digest. Blake2sp::update deals the input, 64 bytes at a
 * time and in turn, to eight leaf nodes. Blake2sp::finish then finishes leaves 0 to 7 in order and
 * feeds their digests to a root node, whose digest is the result. Each Node is a BLAKE2s state
 * that holds back one block and compresses it only when more input arrives, so the true last block
 * can carry the final flag. Nodes differ only by the offset, depth and last-node flag in their
 * starting state.
 */
#include "support/blake2sp.hpp"

#include <algorithm>
#include <bit>

namespace talvoren::support {
namespace {

// Every node's chaining values before its parameters are mixed in; each compression also copies
// them into the upper half of the working vector.
constexpr std::array<std::uint32_t, 8> initial{0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Message word order for each of the ten rounds; compress runs one round per row.
constexpr std::uint8_t sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr std::size_t block_size = 64;
constexpr std::size_t degree = 8;

// Bytes 01 02 03 04 give 0x04030201.
std::uint32_t load_le32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
         std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

void mix(std::array<std::uint32_t, 16>& v, int a, int b, int c, int d, std::uint32_t x,
         std::uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = std::rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = std::rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 7);
}

}  // namespace

// The parameter block of a BLAKE2sp node: a 32-byte digest, no key, fanout 8, depth 2, leaves of
// unlimited length, inner digests of 32 bytes.
Blake2sp::Node::Node(std::uint32_t node_offset, std::uint8_t node_depth, bool last)
    : h(initial), last_node(last) {
  // Byte 0 is the digest length 32, byte 1 the key length 0, byte 2 the fanout 8 and byte 3 the
  // depth 2, so h[0] is xored with 0x02080020.
  h[0] ^= 32U | (degree << 16) | (2U << 24);
  h[2] ^= node_offset;
  h[3] ^= (std::uint32_t{node_depth} << 16) | (32U << 24);
}

void Blake2sp::Node::compress(bool final_block) {
  std::array<std::uint32_t, 16> m{};
  for (std::size_t i = 0; i < m.size(); ++i) {
    m[i] = load_le32(block.data() + 4 * i);
  }
  std::array<std::uint32_t, 16> v{};
  std::copy(h.begin(), h.end(), v.begin());
  std::copy(initial.begin(), initial.end(), v.begin() + 8);
  // The 64-bit byte count must already include this block's bytes; update and finish add them
  // before calling.
  v[12] ^= static_cast<std::uint32_t>(counted);
  v[13] ^= static_cast<std::uint32_t>(counted >> 32);
  if (final_block) {
    // Word 14 marks a node's last block; word 15 is flipped only for the last node of a level,
    // here leaf 7 and the root.
    v[14] = ~v[14];
    if (last_node) {
      v[15] = ~v[15];
    }
  }
  for (const auto& s : sigma) {
    mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (std::size_t i = 0; i < h.size(); ++i) {
    h[i] ^= v[i] ^ v[i + 8];
  }
}

// A full block is compressed only once more input follows: the last one is compressed as final.
void Blake2sp::Node::update(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    if (filled == block.size()) {
      counted += block.size();
      compress(false);
      filled = 0;
    }
    const std::size_t take = std::min(bytes.size(), block.size() - filled);
    std::copy_n(bytes.begin(), take, block.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
    bytes = bytes.subspan(take);
  }
}

Blake2sp::Digest Blake2sp::Node::finish() {
  // Only the real bytes are counted and the rest of the block is zeroed, so a leaf that got no
  // input still compresses one zero block with counter 0.
  counted += filled;
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), std::byte{0});
  compress(true);
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::byte>(h[i / 4] >> (8 * (i % 4)));
  }
  return digest;
}

Blake2sp::Blake2sp()
    : leaves_{Node(0, 0, false), Node(1, 0, false), Node(2, 0, false), Node(3, 0, false),
              Node(4, 0, false), Node(5, 0, false), Node(6, 0, false), Node(7, 0, true)} {}

void Blake2sp::update(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // Each chunk stops at a 64-byte boundary so it reaches one leaf only: at length_ 130 up to 62
    // bytes go to leaf 2, since 130 / 64 = 2 and 2 % 8 = 2.
    const std::size_t into_block = static_cast<std::size_t>(length_ % block_size);
    const std::size_t take = std::min(bytes.size(), block_size - into_block);
    leaves_[static_cast<std::size_t>(length_ / block_size % degree)].update(bytes.first(take));
    length_ += take;
    bytes = bytes.subspan(take);
  }
}

Blake2sp::Digest Blake2sp::finish() {
  // The root takes the eight leaf digests, 256 bytes, as four blocks and holds back the fourth
  // until root.finish.
  Node root(0, 1, true);
  for (Node& leaf : leaves_) {
    const Digest digest = leaf.finish();
    root.update(digest);
  }
  return root.finish();
}

}  // namespace talvoren::support
