#include "world/server.hpp"

#include <chrono>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

namespace talvoren::demo {
namespace {

// The server's texts, in one place.
namespace text {
constexpr std::string_view no_tls = "the demo server's TLS setup failed";
constexpr std::string_view cannot_listen = "the demo server cannot listen on 127.0.0.1";
constexpr std::string_view port_taken =
    "port {} on 127.0.0.1 is taken; run scripts/run again to move the demo to a free port";
}  // namespace text

constexpr std::size_t PIECE = 16 * 1024;
// The slow ending's pace: one piece every 40 ms, about 400 KiB a second.
constexpr auto SLOW_PAUSE = std::chrono::milliseconds(40);
// How often a stalled response looks whether its client is still there.
constexpr auto STALL_CHECK = std::chrono::milliseconds(50);
// The archive the cut, slow and stalled endings act on: the first download of a fresh run.
constexpr std::string_view DISTURBED_FILE = "gta-sa.rar";

}  // namespace

DemoServer::DemoServer(tools::ServerCredentials credentials, Options options)
    : credentials_(std::move(credentials)),
      server_(std::make_unique<httplib::SSLServer>(credentials_.certificate.get(), credentials_.key.get())),
      options_(std::move(options)) {}

support::Result<std::unique_ptr<DemoServer>> DemoServer::start(const World& world, const Sandbox& sandbox,
                                                               Options options) {
  std::unique_ptr<DemoServer> server(
      new DemoServer(world.ca.issue_server_certificate("IP:127.0.0.1,DNS:localhost"), std::move(options)));
  if (!server->server_->is_valid()) return support::failure(std::string(text::no_tls));
  const auto& requested = server->options_.port;
  if (requested == 0) {
    const int port = server->server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return support::failure(std::string(text::cannot_listen));
    server->port_ = static_cast<std::uint16_t>(port);
  } else {
    // cpp-httplib binds with SO_REUSEPORT: a second demo server would share the port unnoticed.
    if (!port_is_free(requested) || !server->server_->bind_to_port("127.0.0.1", requested)) {
      return support::failure(fmt::format(text::port_taken, requested));
    }
    server->port_ = requested;
  }

  DemoServer* self = server.get();
  const auto listen = [self] {
    self->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
    while (!self->server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto packages = make_packages(world, sandbox, server->options_.ending, server->origin(), server->options_.sources);
  if (!packages) {
    // cpp-httplib lets its socket go only once it has listened: no route yet, so nothing is served.
    listen();
    return support::failure(packages.error());
  }
  server->packages_ = std::move(*packages);

  server->server_->set_logger([self](const httplib::Request& request, const httplib::Response& response) {
    if (self->options_.log) self->options_.log(fmt::format("{} {} {}", request.method, request.path, response.status));
  });
  server->server_->Get("/manifest.json", [self](const httplib::Request&, httplib::Response& response) {
    response.set_content(self->packages_.envelope, "application/json");
  });
  server->server_->Get(R"(/packages/([A-Za-z0-9._-]+))", [self](const httplib::Request& request,
                                                                 httplib::Response& response) {
    const ServedFile* file = self->packages_.find(request.matches[1].str());
    if (file == nullptr) {
      response.status = 404;
      return;
    }
    response.set_content_provider(
        static_cast<std::size_t>(file->size), "application/octet-stream",
        [self, file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // A false return closes the connection, whatever was announced.
          return self->serve_package(*file, offset, length, &sink);
        });
  });
  listen();
  return server;
}

bool DemoServer::serve_package(const ServedFile& file, std::size_t offset, std::size_t length, void* opaque) const {
  auto& sink = *static_cast<httplib::DataSink*>(opaque);
  const bool disturbed = file.name == DISTURBED_FILE;
  const bool slow = disturbed && options_.ending == Ending::SlowDownload;
  // The cut ending announces the whole length and stops halfway.
  const std::size_t cut_at = static_cast<std::size_t>(file.size / 2);
  const bool cut = disturbed && options_.ending == Ending::CutDownload && offset + length > cut_at;
  // The stalled ending sends as much and then nothing, keeping the connection open.
  const bool stalled = disturbed && options_.ending == Ending::StalledDownload && offset + length > cut_at;
  const std::size_t end = cut || stalled ? std::max(offset, cut_at) : offset + length;
  std::ifstream in(file.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> piece(PIECE);
  for (std::size_t at = offset; at < end;) {
    if (stopping_.load()) return false;
    const std::size_t count = std::min(PIECE, end - at);
    if (!in.read(piece.data(), static_cast<std::streamsize>(count))) return false;
    if (!sink.write(piece.data(), count)) return false;
    at += count;
    if (slow) std::this_thread::sleep_for(SLOW_PAUSE);
  }
  if (stalled) {
    // Until the client goes away or the server stops.
    while (!stopping_.load() && sink.is_writable()) std::this_thread::sleep_for(STALL_CHECK);
    return false;
  }
  return !cut;
}

DemoServer::~DemoServer() {
  stopping_.store(true);
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string DemoServer::origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

std::string DemoServer::manifest_url() const { return origin() + "/manifest.json"; }

}  // namespace talvoren::demo
