// sign-manifest PRIVATE_KEY.pem MANIFEST.json [ENVELOPE.json]
// Checks that the file reads as a manifest, signs its bytes exactly as they are and writes the
// signed envelope that the launcher fetches (to standard output when no output file is named).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "envelope_signer.hpp"
#include "model/manifest_json.hpp"

namespace {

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
    std::cerr << "usage: sign-manifest PRIVATE_KEY.pem MANIFEST.json [ENVELOPE.json]\n";
    return 2;
  }
  const auto pem = read_whole_file(argv[1]);
  if (!pem) {
    std::cerr << "sign-manifest: cannot read " << argv[1] << "\n";
    return 1;
  }
  const auto manifest = read_whole_file(argv[2]);
  if (!manifest) {
    std::cerr << "sign-manifest: cannot read " << argv[2] << "\n";
    return 1;
  }
  // A manifest the launcher would refuse must not be published with a valid signature.
  if (const auto parsed = talvoren::model::read_manifest(*manifest); !parsed) {
    std::cerr << "sign-manifest: " << argv[2] << " is not a valid manifest: " << parsed.error() << "\n";
    return 1;
  }
  const auto signer = talvoren::tools::EnvelopeSigner::from_pem(*pem);
  if (!signer) {
    std::cerr << "sign-manifest: " << signer.error() << "\n";
    return 1;
  }
  const std::string envelope = signer->envelope(*manifest) + "\n";
  if (argc == 3) {
    std::cout << envelope;
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (!out.write(envelope.data(), static_cast<std::streamsize>(envelope.size())) || !out.flush()) {
    std::cerr << "sign-manifest: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
