/*
 * Sends HTTPS GET requests through one reused libcurl easy handle, driven by a multi handle so
 * that waiting can be interrupted. `get` follows redirects itself, one hop at a time. For each hop
 * it points the header and write callbacks at a fresh `Exchange` and runs `perform`, which waits
 * in 100 ms slices and asks the cancel callback between them. `Exchange` parses the header lines:
 * the blank line ending the final head either records a redirect target and aborts the hop, or
 * hands the head to the handler, whose body callback then receives the data. Exceptions thrown
 * inside the callbacks are stored and rethrown by `get` once the hop ends.
 */
#include "infrastructure/http/client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <charconv>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>

#include "build_settings.hpp"
#include "infrastructure/http/root_certificates.hpp"
#include "platform/file.hpp"
#include "support/ascii_case.hpp"
#include "support/handle.hpp"

namespace talvoren::infrastructure::http {
namespace {

// `curl_global_init` runs once per process; later calls return the stored outcome, so a failed
// init is never retried.
bool global_init_succeeded() {
  static std::once_flag once;
  static bool succeeded = false;
  std::call_once(once, [] { succeeded = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return succeeded;
}

using EasyHandle = support::Handle<CURL*, curl_easy_cleanup>;
using MultiHandle = support::Handle<CURLM*, curl_multi_cleanup>;

// How long one wait for the transfer lasts before the cancel question is asked again.
constexpr int cancel_poll_ms = 100;

// Only these codes are followed; a 300 or 304 reaches the handler as an ordinary head.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The trailing side also drops CR and LF because libcurl passes each header line with its line
  // ending.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The state of one request-response exchange (one hop of a redirect chain).
struct Exchange {
  CURL* curl = nullptr;
  const ResponseHandler* handler = nullptr;
  const Url* url = nullptr;

  // `status`, `reason` and `location` are reset at every status line, so only the last head's
  // values survive.
  int status = 0;
  std::string reason;
  std::optional<std::string> location;
  // `head_done` is set once the final, non-redirect head has gone to the handler; `stopped` is set
  // when a handler callback returns false or a callback throws.
  bool head_done = false;
  bool stopped = false;
  std::optional<Url> redirect_to;
  std::exception_ptr exception;

  // Returns false to abort the transfer.
  bool on_header_line(std::string_view line) {
    if (head_done) return true;  // trailers
    line = trim(line);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim response may have come before.
      status = 0;
      reason.clear();
      location.reset();
      const auto space = line.find(' ');
      if (space == std::string_view::npos) return true;
      std::string_view rest = line.substr(space + 1);
      const auto code_end = std::min(rest.find(' '), rest.size());
      // For "HTTP/1.1 404 Not Found", `rest` is "404 Not Found", `code_end` is 3, `status` is 404
      // and `reason` is "Not Found". For "HTTP/2 200", `code_end` is `min(npos, 3)` = 3 and
      // `reason` is empty. If parsing fails, `status` stays 0.
      std::from_chars(rest.data(), rest.data() + code_end, status);
      reason = std::string(trim(rest.substr(code_end)));
      return true;
    }
    if (!line.empty()) {
      const auto colon = line.find(':');
      // The header name is matched case-insensitively; with repeated Location headers, the last
      // one wins.
      if (colon != std::string_view::npos && support::equals_ignoring_ascii_case(trim(line.substr(0, colon)), "location")) {
        location = std::string(trim(line.substr(colon + 1)));
      }
      return true;
    }
    // The blank line ends a head.
    if (status >= 100 && status < 200) return true;
    // A redirect without a Location, or with one that `join` cannot resolve, reaches the handler
    // as the final head.
    if (is_redirect_status(status) && location) {
      redirect_to = url->join(*location);
      // Returning false makes libcurl abort the hop; `get` sees `redirect_to` and starts the next
      // hop instead of reporting an error.
      if (redirect_to) return false;
    }
    head_done = true;
    ResponseHead head{*url, status, reason, std::nullopt};
    curl_off_t length = -1;
    // libcurl gives -1 when the length is unknown, and `content_length` then stays empty.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    if (!handler->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool on_data(std::span<const std::uint8_t> data) {
    // Data arriving before the final head, or after the handler stopped, aborts the transfer.
    if (!head_done || stopped) return false;
    if (!handler->on_data(data)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  try {
    // Any return value other than `length` tells libcurl to abort, so 0 is used for that.
    return exchange.on_header_line(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    exchange.exception = std::current_exception();
    exchange.stopped = true;
    return 0;
  }
}

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // A zero-length piece returns 0, which equals its length, so the transfer goes on without
  // calling the handler.
  if (length == 0) return 0;
  try {
    return exchange.on_data({reinterpret_cast<const std::uint8_t*>(data), length}) ? length : 0;
  } catch (...) {
    exchange.exception = std::current_exception();
    exchange.stopped = true;
    return 0;
  }
}

void free_certificate_infos(STACK_OF(X509_INFO) * infos) { sk_X509_INFO_pop_free(infos, X509_INFO_free); }

// Adds the extra certificates to the store libcurl has filled with the system's roots, so
// they are trusted besides those roots rather than in their place.
CURLcode add_extra_certificates(CURL*, void* ssl_context, void* user) {
  // `user` is `&Impl::extra_pem`, set in `create`.
  const auto& pem = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  const support::Handle<BIO*, BIO_free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (store == nullptr || !bio) return CURLE_SSL_CERTPROBLEM;
  const support::Handle<STACK_OF(X509_INFO)*, free_certificate_infos> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
  if (!infos) return CURLE_SSL_CERTPROBLEM;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    // PEM entries without a certificate are skipped.
    if (info->x509 == nullptr) continue;
    if (X509_STORE_add_cert(store, info->x509) != 1) return CURLE_SSL_CERTPROBLEM;
    ++added;
  }
  // A file that yields no certificate at all fails the handshake.
  return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace

std::optional<Error> ResponseHead::status_error() const {
  // Redirects, 1xx and 2xx statuses give no error.
  if (status < 400 || status > 599) return std::nullopt;
  Error error{ErrorKind::Status, url.text(), status, reason};
  // A head without a reason phrase, as HTTP/2 sends, gets the standard phrase for its code.
  if (error.reason.empty()) error.reason = standard_reason_phrase(status);
  return error;
}

struct Client::Impl {
  // The multi handle drives the transfer, so that waiting can be interrupted; it keeps the
  // connections of one request's redirects. Freed after the easy handle.
  MultiHandle multi;
  EasyHandle curl;
  // The root PEM is handed over with `CURL_BLOB_NOCOPY`, and the extra PEM by address. Keeping
  // both strings in the heap-held `Impl` keeps those pointers valid when the `Client` moves.
  std::string user_agent;
  std::string trusted_pem;
  std::string extra_pem;
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::filesystem::path built_in_extra_certificates_file() { return std::string(build::EXTRA_CA_FILE); }

std::expected<Client, Error> Client::create(const ClientOptions& options) {
  // Every setup failure gives this same `Builder` error, with no URL or status.
  const Error builder_error{ErrorKind::Builder, std::nullopt, 0, {}};
  if (!global_init_succeeded()) return std::unexpected(builder_error);
  auto impl = std::make_unique<Impl>();
  impl->multi.reset(curl_multi_init());
  impl->curl.reset(curl_easy_init());
  if (!impl->multi || !impl->curl) return std::unexpected(builder_error);
  CURL* curl = impl->curl.get();

  // `NOSIGNAL` avoids signal-based timeouts. Both requests and redirect targets are limited to
  // https.
  bool ok = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            // Redirects are followed here, so that each target is checked and named in errors.
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            // libcurl has a five-minute connect limit unless told otherwise; the client has none.
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::numeric_limits<long>::max()) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback) == CURLE_OK;
#if LIBCURL_VERSION_NUM >= 0x075700
  // A transfer given up while a name is resolved does not wait for the resolver to finish.
  ok = ok && curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
#endif
  if (ok && options.user_agent) {
    impl->user_agent = *options.user_agent;
    ok = curl_easy_setopt(curl, CURLOPT_USERAGENT, impl->user_agent.c_str()) == CURLE_OK;
  }
  // The roots: those given in place of the system's, else the built-in set where the build has
  // one, else libcurl's own (the system's).
  std::string_view roots = built_in_root_certificates();
  if (options.trusted_certificates_pem) {
    impl->trusted_pem = *options.trusted_certificates_pem;
    roots = impl->trusted_pem;
  }
  // `CAINFO` and `CAPATH` are cleared so that only the blob is trusted.
  if (ok && !roots.empty()) {
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    ok = curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  // The extra file is read only when the roots are not replaced; an unreadable file fails
  // creation.
  if (ok && !options.trusted_certificates_pem && !options.extra_certificates_file.empty()) {
    auto pem = platform::read_whole_file(options.extra_certificates_file);
    if (!pem) return std::unexpected(builder_error);
    impl->extra_pem = std::move(*pem);
    ok = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_certificates) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &impl->extra_pem) == CURLE_OK;
  }
  if (!ok) return std::unexpected(builder_error);
  return Client(std::move(impl));
}

namespace {

// One exchange through the multi handle: its result code, or none when `cancelled` said so first.
std::optional<CURLcode> perform(CURLM* multi, CURL* curl, const std::function<bool()>& cancelled) {
  // A failure to add the handle is reported as a result code, not as a cancellation.
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<CURLcode> result;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // Zero running transfers means this one ended; its result comes from the DONE message, else it
    // stays `CURLE_FAILED_INIT`.
    if (running == 0) {
      int left = 0;
      result = CURLE_FAILED_INIT;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
      }
      break;
    }
    // Breaking here leaves `result` empty, which `get` reports as `Cancelled`.
    if (cancelled && cancelled()) break;
    // The poll returns early on socket activity, otherwise after `cancel_poll_ms`.
    if (curl_multi_poll(multi, nullptr, 0, cancel_poll_ms, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // The handle is removed on every path so that the next hop or request can add it again.
  curl_multi_remove_handle(multi, curl);
  return result;
}

}  // namespace

std::expected<Transfer, Error> Client::get(const Url& url, const ResponseHandler& handler) {
  CURL* curl = impl_->curl.get();
  Url current = url;
  // `redirects` counts the redirects already followed. With `MAX_REDIRECTS` at 10, ten redirects
  // are followed, and an eleventh is refused.
  for (int redirects = 0;; ++redirects) {
    // Redirect targets are also checked before they are followed.
    if (current.scheme() != "https") {
      return std::unexpected(Error{ErrorKind::Builder, current.text(), 0, {}});
    }
    // A fresh `Exchange` per hop keeps one hop's head from leaking into the next; libcurl's
    // pointers to it are reset before each perform.
    Exchange exchange;
    exchange.curl = curl;
    exchange.handler = &handler;
    exchange.url = &current;
    if (curl_easy_setopt(curl, CURLOPT_URL, current.text().c_str()) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange) != CURLE_OK) {
      return std::unexpected(Error{ErrorKind::Builder, current.text(), 0, {}});
    }
    const std::optional<CURLcode> code = perform(impl_->multi.get(), curl, handler.cancelled);
    // Handler exceptions take precedence over every other outcome, cancellation included.
    if (exchange.exception) std::rethrow_exception(exchange.exception);
    if (!code) return Transfer::Cancelled;

    // The redirect is checked before `code`, because aborting the hop makes libcurl report a write
    // error.
    if (exchange.redirect_to) {
      if (redirects == MAX_REDIRECTS) {
        return std::unexpected(Error{ErrorKind::Redirect, current.text(), 0, {}});
      }
      if (exchange.redirect_to->scheme() != "https") {
        // The error names the refused target rather than the URL that redirected to it.
        return std::unexpected(Error{ErrorKind::Redirect, exchange.redirect_to->text(), 0, {}});
      }
      current = *exchange.redirect_to;
      continue;
    }
    // A handler that stopped the transfer gives `Stopped` even though libcurl reports an aborted
    // write.
    if (exchange.stopped) return Transfer::Stopped;
    // No head was delivered, so the connection, the TLS handshake or the head itself failed.
    if (!exchange.head_done) {
      return std::unexpected(Error{ErrorKind::Request, current.text(), 0, {}});
    }
    // The head was delivered but the body failed; this error carries no URL.
    if (*code != CURLE_OK) {
      return std::unexpected(Error{ErrorKind::Body, std::nullopt, 0, {}});
    }
    return Transfer::Complete;
  }
}

}  // namespace talvoren::infrastructure::http
