// talvoren-demo-server: the local world the demo launcher runs against.
//
//   talvoren-demo-server world FOLDER
//       makes the demo world in FOLDER once (manifest key, CA, port) and prints its manifest
//       address; a build configured with -DTALVOREN_DEMO_WORLD=FOLDER is the demo launcher.
//   talvoren-demo-server serve --world FOLDER --sandbox FOLDER [--ending WORD] [--port N] [--keep-sandbox]
//                              [--mta-installer FILE] [--voice-msi FILE]
//       prepares the sandbox (emptied first unless --keep-sandbox), writes the packages and
//       serves them on the world's port (or N; 0 for any free one) until interrupted. Once it
//       listens it writes the sandbox's variables to FOLDER/environment, one NAME=VALUE a line.
//       A Windows launcher under Wine is served the Windows build of the MTA:SA installer
//       (--mta-installer) and a real Windows Installer package as the MSI item (--voice-msi).
//   talvoren-demo-server endings
//       lists the endings, one "WORD  DESCRIPTION" a line.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "world/endings.hpp"
#include "world/sandbox.hpp"
#include "world/server.hpp"
#include "world/world.hpp"

namespace {

namespace demo = talvoren::demo;

// The server program's texts, in one place.
namespace text {
constexpr std::string_view usage =
    "usage: talvoren-demo-server world FOLDER\n"
    "       talvoren-demo-server serve --world FOLDER --sandbox FOLDER [--ending WORD] [--port N] "
    "[--keep-sandbox] [--mta-installer FILE] [--voice-msi FILE]\n"
    "       talvoren-demo-server endings\n";
constexpr std::string_view failed = "talvoren-demo-server: {}\n";
constexpr std::string_view manifest_url = "{}\n";
constexpr std::string_view ending = "{:<20} {}\n";
constexpr std::string_view log_line = "demo server: {}\n";
constexpr std::string_view serving = "demo server: serving {} (ending: {})\n";
}  // namespace text

volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

int usage() {
  fmt::print(stderr, text::usage);
  return 2;
}

int fail(const std::string& message) {
  fmt::print(stderr, text::failed, message);
  return 1;
}

int make_world(const std::filesystem::path& folder) {
  const auto world = demo::prepare_world(folder);
  if (!world) return fail(world.error());
  fmt::print(text::manifest_url, world->manifest_url());
  return 0;
}

int list_endings() {
  for (const auto& info : demo::ENDINGS) {
    fmt::print(text::ending, info.word, info.description);
  }
  return 0;
}

struct ServeOptions {
  std::filesystem::path world;
  std::filesystem::path sandbox;
  demo::Ending ending = demo::Ending::Complete;
  std::optional<std::uint16_t> port;
  bool keep_sandbox = false;
  demo::PackageSources sources{};
};

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char digit : text) value = value * 10 + static_cast<unsigned>(digit - '0');
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ServeOptions> read_serve_options(const std::vector<std::string_view>& arguments) {
  ServeOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--keep-sandbox") {
      options.keep_sandbox = true;
    } else if (argument == "--world" && has_value) {
      options.world = arguments[++i];
    } else if (argument == "--sandbox" && has_value) {
      options.sandbox = arguments[++i];
    } else if (argument == "--ending" && has_value) {
      const auto ending = demo::ending_from_word(arguments[++i]);
      if (!ending) return std::nullopt;
      options.ending = *ending;
    } else if (argument == "--mta-installer" && has_value) {
      options.sources.mta_installer = std::filesystem::absolute(arguments[++i]);
    } else if (argument == "--voice-msi" && has_value) {
      options.sources.voice_msi = std::filesystem::absolute(arguments[++i]);
    } else if (argument == "--port" && has_value) {
      options.port = parse_port(arguments[++i]);
      if (!options.port) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.world.empty() || options.sandbox.empty()) return std::nullopt;
  return options;
}

int serve(const ServeOptions& options) {
  const auto world = demo::load_world(options.world);
  if (!world) return fail(world.error());
  const demo::Sandbox sandbox(std::filesystem::absolute(options.sandbox));
  if (auto created = sandbox.create(!options.keep_sandbox); !created) return fail(created.error());

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  demo::DemoServer::Options server_options;
  server_options.ending = options.ending;
  server_options.port = options.port.value_or(world->port);
  server_options.sources = options.sources;
  server_options.log = [](std::string_view line) {
    fmt::print(text::log_line, line);
    std::fflush(stdout);
  };
  const auto server = demo::DemoServer::start(*world, sandbox, server_options);
  if (!server) return fail(server.error());
  if (auto written = sandbox.write_environment_file(sandbox.root() / "environment"); !written) {
    return fail(written.error());
  }
  const std::string_view ending = demo::ending_word(options.ending);
  fmt::print(text::serving, (*server)->manifest_url(), ending);
  std::fflush(stdout);
  while (interrupted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "world") return make_world(arguments[1]);
  if (arguments.size() == 1 && arguments[0] == "endings") return list_endings();
  if (!arguments.empty() && arguments[0] == "serve") {
    const auto options = read_serve_options({arguments.begin() + 1, arguments.end()});
    if (!options) return usage();
    return serve(*options);
  }
  return usage();
}
