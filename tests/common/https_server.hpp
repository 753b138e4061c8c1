#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/test_ca.hpp"

namespace talvoren::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  httplib::Headers headers;
};

// An HTTPS server on 127.0.0.1 (a free port) with the test CA's certificate, scripted by one
// handler that answers every GET. It stops when destroyed. Constructing one clears the
// proxy variables of the environment, so that the tests' requests reach it directly.
class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpsServer(const TestCa& ca, Handler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by the target, e.g. "/manifest.json".
  std::string url(std::string_view target) const;
  std::vector<RecordedRequest> requests() const;

  // For a content provider that sends the head and then nothing: blocks until the server
  // is being stopped (or a minute has passed), so a client that waits for the body waits.
  void hold_until_stopped() const;

 private:
  httplib::SSLServer server_;
  Handler handler_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

// A TLS server on 127.0.0.1 that answers every connection with the same raw bytes after
// the request head, then closes it: for responses a real server would not send. It clears
// the proxy variables as HttpsServer does.
class RawTlsServer {
 public:
  RawTlsServer(const TestCa& ca, std::string response);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  std::string url(std::string_view target) const;

 private:
  void serve();

  std::string response_;
  void* context_ = nullptr;  // SSL_CTX
  std::intptr_t listener_ = -1;  // the system's socket
  int port_ = 0;
  std::thread thread_;
};

// A listener on 127.0.0.1 that takes connections into its queue and never answers, so a client
// waits for the TLS handshake. It closes by itself after `give_up`, so a client that waits without
// end fails instead of hanging the test.
class SilentServer {
 public:
  explicit SilentServer(std::chrono::seconds give_up = std::chrono::seconds(30));
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(std::string_view target) const;

 private:
  std::intptr_t listener_ = -1;  // the system's socket
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::thread closer_;
};

}  // namespace talvoren::testing
