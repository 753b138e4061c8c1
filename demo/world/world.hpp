#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "envelope_signer.hpp"
#include "fixtures/throwaway_ca.hpp"
#include "support/result.hpp"

namespace talvoren::demo {

// What a demo build of the launcher is configured from, kept in one folder of the build tree:
// the manifest signing key, the CA that signs the demo server's certificates and the port of
// the manifest address. Made once; a build configured with -DTALVOREN_DEMO_WORLD=<folder>
// reads world.cmake from it.
struct World {
  std::filesystem::path folder;
  tools::EnvelopeSigner signer;
  tools::ThrowawayCa ca;
  std::uint16_t port = 0;

  // "https://127.0.0.1:<port>/manifest.json", the address built into the demo launcher.
  std::string manifest_url() const;
  std::filesystem::path ca_file() const { return folder / "ca.pem"; }
};

// Reads the world in `folder`.
support::Result<World> load_world(const std::filesystem::path& folder);

// Reads the world in `folder`, making what it lacks: the key pair and the CA the first time, and
// a new free port when the recorded one is taken by another program. world.cmake is rewritten
// only when something changed, so a build configured from it is not rebuilt for nothing.
support::Result<World> prepare_world(const std::filesystem::path& folder);

// Whether a server could listen on 127.0.0.1 at `port` now.
bool port_is_free(std::uint16_t port);

}  // namespace talvoren::demo
