// sign-manifest PRIVATE_KEY.pem MANIFEST.json [ENVELOPE.json]
// Checks that the file reads as a manifest, signs its bytes exactly as they are and writes the
// signed envelope that the launcher fetches (to standard output when no output file is named).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "envelope_signer.hpp"
#include "model/manifest_json.hpp"

namespace {

// The tool's texts, in one place.
namespace text {
constexpr std::string_view usage = "usage: sign-manifest PRIVATE_KEY.pem MANIFEST.json [ENVELOPE.json]\n";
constexpr std::string_view cannot_read = "sign-manifest: cannot read {}\n";
constexpr std::string_view not_a_manifest = "sign-manifest: {} is not a valid manifest: {}\n";
constexpr std::string_view failed = "sign-manifest: {}\n";
constexpr std::string_view cannot_write = "sign-manifest: cannot write {}\n";
}  // namespace text

std::optional<std::string> read_whole_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fmt::print(stderr, text::usage);
    return 2;
  }
  const auto pem = read_whole_file(argv[1]);
  if (!pem) {
    fmt::print(stderr, text::cannot_read, argv[1]);
    return 1;
  }
  const auto manifest = read_whole_file(argv[2]);
  if (!manifest) {
    fmt::print(stderr, text::cannot_read, argv[2]);
    return 1;
  }
  // A manifest the launcher would refuse must not be published with a valid signature.
  if (const auto parsed = talvoren::model::read_manifest(*manifest); !parsed) {
    fmt::print(stderr, text::not_a_manifest, argv[2], parsed.error());
    return 1;
  }
  const auto signer = talvoren::tools::EnvelopeSigner::from_pem(*pem);
  if (!signer) {
    fmt::print(stderr, text::failed, signer.error());
    return 1;
  }
  const std::string envelope = signer->envelope(*manifest) + "\n";
  if (argc == 3) {
    std::cout << envelope;
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (!out.write(envelope.data(), static_cast<std::streamsize>(envelope.size())) || !out.flush()) {
    fmt::print(stderr, text::cannot_write, argv[3]);
    return 1;
  }
  return 0;
}
