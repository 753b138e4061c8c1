#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "infrastructure/http/error.hpp"
#include "infrastructure/http/url.hpp"

namespace talvoren::infrastructure::http {

// The head of the final response, after redirects.
struct ResponseHead {
  Url url;
  int status = 0;
  std::string reason;  // the phrase as the server sent it; empty when none
  std::optional<std::uint64_t> content_length;

  // The error for a 400-599 status; none for any other.
  std::optional<Error> status_error() const;
};

// The build's extra CA file: empty in a release build.
std::filesystem::path built_in_extra_certificates_file();

struct ClientOptions {
  std::optional<std::string> user_agent;
  // PEM certificates trusted in place of the client's root certificates (the built-in set where the
  // build has one, else the system's).
  std::optional<std::string> trusted_certificates_pem;
  // A PEM file whose certificates are trusted besides the client's roots (ignored when
  // `trusted_certificates_pem` replaces them).
  std::filesystem::path extra_certificates_file = built_in_extra_certificates_file();
};

// What the caller does with a response. Returning false from either callback ends the
// transfer at once; the request then yields Transfer::Stopped. `cancelled`, when given, is asked
// about ten times a second the whole time the request waits (for the connection, the TLS
// handshake, the head or the next piece of the body); true ends it with Transfer::Cancelled.
struct ResponseHandler {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::span<const std::uint8_t>)> on_data;
  std::function<bool()> cancelled{};
};

enum class Transfer { Complete, Stopped, Cancelled };

inline constexpr int MAX_REDIRECTS = 10;

// An HTTPS-only client: every request and every redirect target must use https. Redirects
// are followed, at most MAX_REDIRECTS in a row; no timeouts; no compression is asked for,
// so the body arrives exactly as sent; the default Accept "*/*". One client serves one
// thread at a time.
class Client {
 public:
  static std::expected<Client, Error> create(const ClientOptions& options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends a GET, waits for the final response head, then streams its body to the handler.
  // A body failure yields ErrorKind::Body without a URL.
  std::expected<Transfer, Error> get(const Url& url, const ResponseHandler& handler);

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvoren::infrastructure::http
