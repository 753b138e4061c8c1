#include "support/blake2sp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "support/hex.hpp"

namespace talvoren::support {
namespace {

std::vector<std::byte> pattern(std::size_t length) {
  std::vector<std::byte> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::byte>(i % 251);
  }
  return bytes;
}

std::string hex_of(const Blake2sp::Digest& digest) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(digest.data());
  return encode_hex(std::span(bytes, digest.size()));
}

// Reference digests of BLAKE2sp (unkeyed, 32 bytes) over the bytes 0, 1, … 250, 0, 1, …: the empty
// input's is the published one; the lengths around a block (64) and a round of the eight leaves
// (512) are where a leaf's turn or a held-back last block would go wrong.
const std::vector<std::pair<std::size_t, std::string>> reference{
    {0, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
    {1, "a6b9eecc25227ad788c99d3f236debc8da408849e9a5178978727a81457f7239"},
    {64, "52603b6cbfad4966cb044cb267568385cf35f21e6c45cf30aed19832cb51e9f5"},
    {65, "fff24d3cc729d395daf978b0157306cb495797e6c8dca1731d2f6f81b849baae"},
    {512, "8d9e357863298dd8364b7caf4234317f8a49f180d788b7abffb521925f1e1ff1"},
    {513, "8a4bc3330497e681f15daf24fc496044a1c32bf0a837a210399e1ae4af7e92be"},
    {1000, "611f1af6610cdaf674ec2c9178f6376ebe234ef50998a3be3f1fa698fb779274"},
    {4103, "fc4dec1ed1e6c64fd11cd349b58c222f6ecd43d0f45e83d986a227ff87ab3a9d"},
};

TEST(Blake2spTest, GivesTheReferenceDigests) {
  for (const auto& [length, expected] : reference) {
    Blake2sp hash;
    hash.update(pattern(length));
    EXPECT_EQ(hex_of(hash.finish()), expected) << length;
  }
}

TEST(Blake2spTest, TheDigestDoesNotDependOnHowTheInputIsCut) {
  const auto bytes = pattern(4103);
  for (const std::size_t piece : {1, 7, 63, 64, 65, 511, 513, 4096}) {
    Blake2sp hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    hash.update({});
    EXPECT_EQ(hex_of(hash.finish()), reference.back().second) << piece;
  }
}

}  // namespace
}  // namespace talvoren::support
