#include "common/https_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/ssl.h>

#include <chrono>
#include <stdexcept>

#include "common/scoped_environment.hpp"
#include "platform/environment.hpp"

namespace talvoren::testing {
namespace {

// libcurl sends requests through a proxy named in the environment, and a proxy cannot
// reach the test servers on this machine's 127.0.0.1. Cleared before any server thread runs
// and before the test's first request.
void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    // Only names that are set are removed.
    if (platform::environment_variable(name)) put_environment_variable(name, std::nullopt);
  }
}

// The sockets of both systems: a descriptor on POSIX, a SOCKET (Winsock started first) on Windows.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
Socket open_socket() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  // Winsock is started once, on the first call; if that fails every call returns INVALID_SOCKET.
  return started ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)
                 : INVALID_SOCKET;
}
Socket accept_connection(Socket listener) { return ::accept(listener, nullptr, nullptr); }
void close_socket(Socket socket) { ::closesocket(socket); }
// A listener blocked in accept wakes only when it is closed.
void stop_listening(Socket listener) { ::closesocket(listener); }
void release_listener(Socket) {}
#else
using Socket = int;
constexpr Socket no_socket = -1;
Socket open_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Socket accept_connection(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
void close_socket(Socket socket) { ::close(socket); }
// Makes a blocked accept return with an error while the descriptor stays open; release_listener
// closes it later.
void stop_listening(Socket listener) { ::shutdown(listener, SHUT_RDWR); }
void release_listener(Socket listener) { ::close(listener); }
#endif

// Sockets are kept as intptr_t in the class, and this turns one back.
Socket socket_of(std::intptr_t stored) { return static_cast<Socket>(stored); }

// A listening socket on 127.0.0.1 at a free port, which `port` receives.
std::intptr_t listen_on_loopback(int& port, const char* failure) {
  const Socket listener = open_socket();
  // A zeroed port asks for any free port; getsockname below reads back the one given.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == no_socket || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(failure);
  }
  port = ntohs(address.sin_port);
  return static_cast<std::intptr_t>(listener);
}

}  // namespace

HttpsServer::HttpsServer(const TestCa& ca, Handler handler)
    : server_(ca.server_certificate(), ca.server_key()), handler_(std::move(handler)) {
  clear_proxy_environment();
  if (!server_.is_valid()) throw std::runtime_error("test HTTPS server: invalid TLS setup");
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    {
      // Recorded before the handler runs, so a handler that blocks still shows up in requests().
      const std::lock_guard lock(mutex_);
      requests_.push_back({request.method, request.target, request.headers});
    }
    handler_(request, response);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTPS server: cannot bind");
  // Bound before the thread starts, so url() is valid as soon as the constructor returns.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop that comes before the accept loop runs would be lost.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  {
    const std::lock_guard lock(mutex_);
    // Set and announced before stop(), so a handler blocked in hold_until_stopped returns and the
    // join below can finish.
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_.stop();
  thread_.join();
}

std::string HttpsServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::hold_until_stopped() const {
  std::unique_lock lock(mutex_);
  // Returns once the destructor begins, or after one minute at most.
  stopping_changed_.wait_for(lock, std::chrono::minutes(1), [this] { return stopping_; });
}

RawTlsServer::RawTlsServer(const TestCa& ca, std::string response) : response_(std::move(response)) {
  clear_proxy_environment();
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // The context is freed and the constructor throws if either the certificate or the key is
  // refused.
  if (context == nullptr || SSL_CTX_use_certificate(context, ca.server_certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context, ca.server_key()) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("raw TLS server: TLS setup");
  }
  context_ = context;
  listener_ = listen_on_loopback(port_, "raw TLS server: cannot listen");
  thread_ = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
  stop_listening(socket_of(listener_));
  thread_.join();
  release_listener(socket_of(listener_));
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string RawTlsServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void RawTlsServer::serve() {
  for (;;) {
    const Socket connection = accept_connection(socket_of(listener_));
    // accept fails once stop_listening ran, ending the loop.
    if (connection == no_socket) return;  // the listener was shut down
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    // OpenSSL takes a Windows socket through its int too.
    SSL_set_fd(ssl, static_cast<int>(connection));
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // Reads until the blank line that ends the request head, or until the peer closes or errors.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int received = SSL_read(ssl, buffer, sizeof buffer);
        if (received <= 0) break;
        head.append(buffer, static_cast<std::size_t>(received));
      }
      // The fixed response is sent whatever arrived, even if the head was cut short.
      SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
      SSL_shutdown(ssl);
    }
    // Freed and closed on every path, including a failed handshake.
    SSL_free(ssl);
    close_socket(connection);
  }
}

SilentServer::SilentServer(std::chrono::seconds give_up) {
  clear_proxy_environment();
  listener_ = listen_on_loopback(port_, "silent server: cannot listen");
  // Closing the listener resets the connections still in its queue.
  closer_ = std::thread([this, give_up] {
    std::unique_lock lock(mutex_);
    stopping_changed_.wait_for(lock, give_up, [this] { return stopping_; });
    close_socket(socket_of(listener_));
  });
}

SilentServer::~SilentServer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  // The listener is closed by the closer thread, so joining it is the whole cleanup.
  closer_.join();
}

std::string SilentServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

}  // namespace talvoren::testing
