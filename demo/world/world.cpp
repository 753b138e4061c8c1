/*
 * Keeps the demo world's files in one folder: the manifest signing key, the CA certificate and
 * key, the recorded port and the generated world.cmake. prepare_world makes what is missing and
 * replaces an unparsable or busy port with a free one. It then reads everything back through
 * load_world and writes world.cmake again only when its text differs. load_world on its own only
 * reads and validates. Files go through write_text, which writes a .new sibling and renames it
 * over the target, and ports are tested with cpp-httplib clients and servers on 127.0.0.1.
 */
#include "world/world.hpp"

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "support/utf8.hpp"

namespace talvoren::demo {
namespace {

// The world's texts, in one place.
namespace text {
constexpr std::string_view cannot_protect = "cannot protect {}: {}";
constexpr std::string_view cannot_write = "cannot write {}";
constexpr std::string_view cannot_write_because = "cannot write {}: {}";
constexpr std::string_view cannot_create = "cannot create {}: {}";
// The folder appears twice: once as the incomplete world and once as the argument of the command
// that makes it.
constexpr std::string_view incomplete = "the demo world {} is incomplete; make it with: talvoren-demo-server world {}";
constexpr std::string_view of_folder = "{}: {}";
constexpr std::string_view no_port = "{}: the port file holds no port";
constexpr std::string_view no_free_port = "no free port on 127.0.0.1";
}  // namespace text

// These names are the folder's fixed layout. CA_FILE must stay equal to the name World::ca_file
// builds, or world.cmake would name a file nobody writes.
constexpr const char* KEY_FILE = "manifest-key.pem";
constexpr const char* CA_FILE = "ca.pem";
constexpr const char* CA_KEY_FILE = "ca-key.pem";
constexpr const char* PORT_FILE = "port";
constexpr const char* SETTINGS_FILE = "world.cmake";

// Reads the whole file as raw bytes. The result is nullopt when the file cannot be opened or the
// read hits a stream error, so an empty file still yields an empty string.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// OwnerOnly limits the file to owner read and write, for the two private keys.
enum class Readers { Everyone, OwnerOnly };

support::Status write_text(const std::filesystem::path& path, std::string_view text,
                           Readers readers = Readers::Everyone) {
  // The text goes to path plus ".new" and is renamed over path only once it is fully flushed, so a
  // reader never sees half a file. For example, port.new is written and then becomes port.
  const auto partial = std::filesystem::path(path).concat(".new");
  std::error_code error;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (readers == Readers::OwnerOnly) {
      // Before the first byte: private keys are never readable by others, not even briefly.
      std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   error);
      if (error) return support::failure(fmt::format(text::cannot_protect, support::display_path(partial), error.message()));
    }
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      return support::failure(fmt::format(text::cannot_write, support::display_path(partial)));
    }
  }
  // On failure the .new file is left in place and an error naming the final path is returned.
  std::filesystem::rename(partial, path, error);
  if (error) return support::failure(fmt::format(text::cannot_write_because, support::display_path(path), error.message()));
  return {};
}

// Trailing newlines, carriage returns and spaces are dropped, so "8443\n" gives 8443. Leading
// spaces, a sign, other trailing text, 0 and values above 65535 all give none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Binds `port` (0: any free one) on 127.0.0.1 and lets it go again; the port bound, or none.
// cpp-httplib closes its socket only when it stops listening, so the probe listens briefly.
std::optional<std::uint16_t> probe_port(std::uint16_t port) {
  httplib::Server probe;
  // bound starts as the requested port; for 0 it becomes the port the system picked.
  int bound = port;
  if (port == 0) {
    bound = probe.bind_to_any_port("127.0.0.1");
    if (bound <= 0 || bound > 65535) return std::nullopt;
  } else if (!probe.bind_to_port("127.0.0.1", port)) {
    return std::nullopt;
  }
  // stop is called only after is_running turns true, so it ends a listening server, and the socket
  // is released by the time join returns.
  std::thread listening([&probe] { probe.listen_after_bind(); });
  while (!probe.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  probe.stop();
  listening.join();
  return static_cast<std::uint16_t>(bound);
}

// The port is released again before this returns, so it is free only as of the probe.
// DemoServer::start checks a requested port once more before binding.
std::optional<std::uint16_t> pick_free_port() { return probe_port(0); }

// Produces three CMake set() lines. generic_string gives the CA path forward-slash separators
// inside the quoted string.
std::string settings_text(const World& world) {
  return fmt::format(
      "# Made by talvoren-demo-server; read by a build configured with -DTALVOREN_DEMO_WORLD=<this folder>.\n"
      "set(TALVOREN_DEMO_MANIFEST_URL \"{}\")\n"
      "set(TALVOREN_DEMO_MANIFEST_PUBLIC_KEY \"{}\")\n"
      "set(TALVOREN_DEMO_EXTRA_CA_FILE \"{}\")\n",
      world.manifest_url(), world.signer.public_key_hex(), world.ca_file().generic_string());
}

}  // namespace

// Built from the recorded port alone. It takes the same form DemoServer::manifest_url builds from
// the bound port, so the two agree when the server runs on the world's port.
std::string World::manifest_url() const { return fmt::format("https://127.0.0.1:{}/manifest.json", port); }

bool port_is_free(std::uint16_t port) {
  // cpp-httplib binds with SO_REUSEPORT, so a bind alone would succeed beside another demo server
  // and the two would share the connections: a port where anything answers is taken too.
  httplib::Client client("127.0.0.1", port);
  // Any answer, or any failure other than a connection error such as a timeout, marks the port
  // taken. Only a refused connection goes on to the bind probe, which must also succeed.
  client.set_connection_timeout(std::chrono::seconds(2));
  const auto answer = client.Get("/");
  if (answer || answer.error() != httplib::Error::Connection) return false;
  return probe_port(port).has_value();
}

support::Result<World> load_world(const std::filesystem::path& folder) {
  // All four files are read before any is parsed, so any missing one yields the single incomplete
  // message. world.cmake is not needed to load a world.
  const auto key = read_text(folder / KEY_FILE);
  const auto ca = read_text(folder / CA_FILE);
  const auto ca_key = read_text(folder / CA_KEY_FILE);
  const auto port_text = read_text(folder / PORT_FILE);
  if (!key || !ca || !ca_key || !port_text) {
    const std::string shown = support::display_path(folder);
    return support::failure(fmt::format(text::incomplete, shown, shown));
  }
  auto signer = tools::EnvelopeSigner::from_pem(*key);
  if (!signer) return support::failure(fmt::format(text::of_folder, support::display_path(folder), signer.error()));
  auto authority = tools::ThrowawayCa::from_pem(*ca, *ca_key);
  if (!authority) return support::failure(fmt::format(text::of_folder, support::display_path(folder), authority.error()));
  const auto port = parse_port(*port_text);
  if (!port) return support::failure(fmt::format(text::no_port, support::display_path(folder)));
  // The folder is stored absolute, so ca_file and the CA path in world.cmake do not depend on the
  // working directory.
  return World{std::filesystem::absolute(folder), std::move(*signer), std::move(*authority), *port};
}

support::Result<World> prepare_world(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return support::failure(fmt::format(text::cannot_create, support::display_path(folder), error.message()));

  // An existing key is kept untouched even if it is damaged; load_world below reports that.
  if (!std::filesystem::exists(folder / KEY_FILE)) {
    if (auto written = write_text(folder / KEY_FILE, tools::EnvelopeSigner::generate().private_key_pem(),
                                  Readers::OwnerOnly); !written) {
      return support::failure(written.error());
    }
  }
  // If either CA file is missing, both are generated again, since a certificate and its key only
  // work as a pair.
  if (!std::filesystem::exists(folder / CA_FILE) || !std::filesystem::exists(folder / CA_KEY_FILE)) {
    const auto ca = tools::ThrowawayCa::generate("Talvoren demo CA");
    if (auto written = write_text(folder / CA_KEY_FILE, ca.key_pem(), Readers::OwnerOnly); !written) return support::failure(written.error());
    if (auto written = write_text(folder / CA_FILE, ca.certificate_pem()); !written) return support::failure(written.error());
  }
  const auto recorded = read_text(folder / PORT_FILE);
  const auto port = recorded ? parse_port(*recorded) : std::nullopt;
  // The port is replaced when the file is missing or unparsable, or when its port is busy. For
  // example, a recorded 8443 that another program answers on becomes whatever pick_free_port
  // finds, and world.cmake then changes with it.
  if (!port || !port_is_free(*port)) {
    const auto free_port = pick_free_port();
    if (!free_port) return support::failure(std::string(text::no_free_port));
    if (auto written = write_text(folder / PORT_FILE, fmt::format("{}\n", *free_port)); !written) {
      return support::failure(written.error());
    }
  }

  // Reading back through load_world validates both what was just written and what earlier runs
  // left.
  auto world = load_world(folder);
  if (!world) return world;
  const std::string settings = settings_text(*world);
  // A missing world.cmake reads as nullopt, which never equals the text, so the file is then
  // written.
  if (read_text(folder / SETTINGS_FILE) != settings) {
    if (auto written = write_text(folder / SETTINGS_FILE, settings); !written) return support::failure(written.error());
  }
  return world;
}

}  // namespace talvoren::demo
