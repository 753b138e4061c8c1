#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fixtures/throwaway_ca.hpp"
#include "support/result.hpp"
#include "world/endings.hpp"
#include "world/packages.hpp"
#include "world/sandbox.hpp"
#include "world/world.hpp"

namespace httplib {
class SSLServer;
}

namespace talvoren::demo {

// The demo's HTTPS server on 127.0.0.1: the signed manifest at /manifest.json and its packages
// at /packages/<name>, with a certificate made at start by the world's CA. Stops when destroyed.
class DemoServer {
 public:
  struct Options {
    Ending ending = Ending::Complete;
    std::uint16_t port = 0;  // 0: any free port
    std::function<void(std::string_view)> log;  // one line per request, when set
    PackageSources sources{};
  };

  // Binds the port, writes the packages into the sandbox and starts serving.
  static support::Result<std::unique_ptr<DemoServer>> start(const World& world, const Sandbox& sandbox,
                                                            Options options);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const;
  std::string manifest_url() const;
  const DemoPackages& packages() const { return packages_; }

 private:
  DemoServer(tools::ServerCredentials credentials, Options options);
  // Sends the file's bytes from `offset`; false ends the response where it stands.
  bool serve_package(const ServedFile& file, std::size_t offset, std::size_t length, void* sink) const;

  tools::ServerCredentials credentials_;
  std::unique_ptr<httplib::SSLServer> server_;
  Options options_;
  DemoPackages packages_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace talvoren::demo
