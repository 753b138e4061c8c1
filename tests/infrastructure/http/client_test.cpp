/*
 * Runs the HTTPS client end to end against local servers whose certificates come from test CAs.
 * Each fixture test builds a Client, sends a GET through a helper that stores the response head
 * and appends each body piece, then checks the transfer result, the stored head and body, and the
 * requests the server recorded. The shared CA is created once before the suite's first test and
 * freed after its last, so fixture clients and servers all use the same root. The tests cover
 * redirects, status errors, where trust comes from, proxy variables, undecoded bodies and stopping
 * from either handler.
 */
#include "infrastructure/http/client.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <fmt/format.h>

#include <memory>

#include "common/https_server.hpp"
#include "infrastructure/http/root_certificates.hpp"
#include "common/scoped_environment.hpp"
#include "common/temp_dir.hpp"
#include "common/test_ca.hpp"

namespace talvoren::infrastructure::http {
namespace {

using testing::HttpsServer;
using testing::RawTlsServer;
using testing::TestCa;

// Filled by the get helper. head stays empty when the client fails before any final response
// reaches the head handler. body grows by every piece the data handler receives.
struct Collected {
  std::optional<ResponseHead> head;
  std::string body;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Runs before the suite's first test, so ca_ is non-null in every fixture test and helper.
  // TearDownTestSuite frees it after the last test.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  // Passes the test CA's PEM as the second option, the certificates trusted in place of the
  // system's roots. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros need
  // a function that returns void.
  static Client client(std::optional<std::string> user_agent = std::nullopt) {
    auto created = Client::create({std::move(user_agent), ca_->ca_pem()});
    EXPECT_TRUE(created.has_value());
    return std::move(*created);
  }

  // The head handler stores the head and returns continue_after_head, so passing false makes the
  // client stop after the head. The data handler appends every piece and always asks for more.
  // Both lambdas hold out by reference, so out must outlive the call.
  static std::expected<Transfer, Error> get(Client& client, const std::string& url, Collected& out,
                                            bool continue_after_head = true) {
    const auto parsed = Url::parse(url);
    EXPECT_TRUE(parsed.has_value()) << url;
    return client.get(*parsed, {[&](const ResponseHead& head) {
                                  out.head = head;
                                  return continue_after_head;
                                },
                                [&](std::span<const std::uint8_t> data) {
                                  // Each piece arrives as raw bytes, so it is reinterpreted as
                                  // chars to grow the std::string.
                                  out.body.append(reinterpret_cast<const char*>(data.data()), data.size());
                                  return true;
                                }});
  }

  // The TLS handshake fails, so the server sees no request.
  static void expect_handshake_refused(Client& client, const HttpsServer& server) {
    Collected out;
    const auto result = get(client, server.url("/m"), out);
    ASSERT_FALSE(result.has_value());
    // A request failure names the requested URL, in its serialised form.
    EXPECT_EQ(result.error().text(), "error sending request for url (" + server.url("/m") + ")");
    EXPECT_TRUE(server.requests().empty());
  }

  // A client that trusts the system's roots, which do not include a test CA.
  static void expect_refused_with_system_roots(const HttpsServer& server) {
    // Empty options give no user agent and no replacement PEM, so only the system's roots are
    // trusted.
    auto system_roots = Client::create({});
    ASSERT_TRUE(system_roots.has_value());
    expect_handshake_refused(*system_roots, server);
  }

  static TestCa* ca_;
};

TestCa* HttpClientTest::ca_ = nullptr;

TEST_F(HttpClientTest, StreamsTheBodyWithTheDefaultHeadersAndTheUserAgent) {
  // 3 MiB plus 17 bytes, so the body arrives in several pieces and ends in a partial one. i * 31 %
  // 251 repeats every 251 bytes, and 251 divides no power-of-two buffer size, so a dropped,
  // doubled or reordered piece changes the bytes. For example, i = 9 gives 279 % 251 = 28.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
  HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  auto c = client("Talvoren-Launcher/1.1.0");
  Collected out;
  // Url::parse lowercases the scheme and removes "/a/..", so the server sees "/Manifest.json?t=5"
  // with the path's case kept.
  const auto result = get(c, "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/a/../Manifest.json?t=5", out);

  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, Transfer::Complete);
  ASSERT_TRUE(out.head.has_value());
  EXPECT_EQ(out.head->status, 200);
  EXPECT_EQ(out.head->content_length, body.size());
  EXPECT_EQ(out.head->url.text(), server.url("/Manifest.json?t=5"));
  // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print two 3 MiB strings.
  EXPECT_TRUE(out.body == body);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/Manifest.json?t=5");
  // Maps a missing header to "(none)", so an absent header fails a comparison visibly rather than
  // matching an empty value.
  const auto header = [&](const char* name) {
    const auto found = requests[0].headers.find(name);
    return found == requests[0].headers.end() ? std::string("(none)") : found->second;
  };
  EXPECT_EQ(header("User-Agent"), "Talvoren-Launcher/1.1.0");
  EXPECT_EQ(header("Accept"), "*/*");
  // The client asks for no compression, which matches AnEncodedBodyArrivesAsSent below.
  EXPECT_EQ(header("Accept-Encoding"), "(none)");
}

TEST_F(HttpClientTest, SendsNoUserAgentUnlessGivenOne) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  auto c = client();
  Collected out;
  ASSERT_TRUE(get(c, server.url("/"), out).has_value());
  EXPECT_FALSE(server.requests().at(0).headers.contains("User-Agent"));
}

TEST_F(HttpClientTest, AChunkedBodyHasNoAnnouncedLength) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    // A chunked provider sends no Content-Length, and its two writes arrive as "abc" then "defg".
    response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      sink.write("abc", 3);
      sink.write("defg", 4);
      sink.done();
      return true;
    });
  });
  auto c = client();
  Collected out;
  ASSERT_TRUE(get(c, server.url("/"), out).has_value());
  EXPECT_EQ(out.head->content_length, std::nullopt);
  EXPECT_EQ(out.body, "abcdefg");
}

TEST_F(HttpClientTest, StatusErrorsNameTheStatusAndTheUrl) {
  struct Case {
    int status;
    std::optional<std::string> text;  // with "{}" for the URL
  };
  const Case cases[] = {
      {404, "HTTP status client error (404 Not Found) for url ({})"},
      {400, "HTTP status client error (400 Bad Request) for url ({})"},
      {500, "HTTP status server error (500 Internal Server Error) for url ({})"},
      {503, "HTTP status server error (503 Service Unavailable) for url ({})"},
      {204, std::nullopt},
      {302, std::nullopt},  // no Location: a final response like any other
      {399, std::nullopt},
  };
  // Each case gets its own server. The handler holds test by reference, which stays valid because
  // the server is destroyed at the end of the same iteration.
  for (const auto& test : cases) {
    HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
      response.status = test.status;
    });
    auto c = client();
    Collected out;
    const auto result = get(c, server.url("/manifest.json?t=1"), out);
    // A 4xx or 5xx response is still a completed transfer. Only status_error() on the head turns
    // it into an Error.
    ASSERT_TRUE(result.has_value()) << test.status;
    ASSERT_TRUE(out.head.has_value());
    EXPECT_EQ(out.head->status, test.status);
    const auto error = out.head->status_error();
    // Only 4xx and 5xx statuses give an error. 204, a 302 without Location and 399 do not, which
    // shows the check is by range and not by known code.
    ASSERT_EQ(error.has_value(), test.text.has_value()) << test.status;
    if (error) {
      std::string expected = *test.text;
      // Replaces the "{}" placeholder with the URL that was requested.
      expected.replace(expected.find("{}"), 2, server.url("/manifest.json?t=1"));
      EXPECT_EQ(error->text(), expected);
    }
  }
}

TEST_F(HttpClientTest, StatusErrorsShowTheServersOwnReasonPhrase) {
  // The server's own reason phrase is kept when it sends one. 502 with no phrase gets the standard
  // one, and the unregistered 499 gets none, so nothing follows the number.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 404 Nie znaleziono pliku\r\n", "HTTP status client error (404 Nie znaleziono pliku)"},
      {"HTTP/1.1 404 Not Found\r\n", "HTTP status client error (404 Not Found)"},
      {"HTTP/1.1 502\r\n", "HTTP status server error (502 Bad Gateway)"},
      {"HTTP/1.1 499\r\n", "HTTP status client error (499)"},
  };
  for (const auto& [status_line, text] : cases) {
    // Content-Length 0 and Connection: close let the response end without any body.
    RawTlsServer server(*ca_, status_line + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    auto c = client();
    Collected out;
    ASSERT_TRUE(get(c, server.url("/m"), out).has_value());
    ASSERT_TRUE(out.head.has_value());
    // Every case is 4xx or 5xx, so status_error() is non-empty and -> is valid.
    EXPECT_EQ(out.head->status_error()->text(), text + " for url (" + server.url("/m") + ")");
  }
}

// /hop/N redirects to /hop/N+1 until N reaches `redirects`, which answers 200.
std::unique_ptr<HttpsServer> redirect_chain(const TestCa& ca, int redirects) {
  return std::make_unique<HttpsServer>(ca, [redirects](const httplib::Request& request, httplib::Response& response) {
    // Reads N after "/hop/". std::stoi throws on text that is not a number, and only /hop/ paths
    // are ever requested.
    const int hop = std::stoi(request.path.substr(std::string("/hop/").size()));
    if (hop < redirects) {
      // Relative and absolute targets and every redirect status take turns.
      static constexpr int statuses[] = {301, 302, 303, 307, 308};
      // Cycles through the five redirect statuses: hop 0 gets 301 and hop 3 gets 307.
      response.status = statuses[hop % 5];
      // For an even hop the Location is relative, so "1" resolved against "/hop/0" gives "/hop/1".
      // For an odd hop it is absolute, so hop 1 sends "/hop/2".
      response.set_header("Location", hop % 2 == 0 ? std::to_string(hop + 1) : "/hop/" + std::to_string(hop + 1));
      response.set_content("moved", "text/plain");
    } else {
      response.set_content("final", "text/plain");
    }
  });
}

TEST_F(HttpClientTest, FollowsTenRedirectsInARow) {
  // With redirects equal to MAX_REDIRECTS, hops 0 to 9 redirect and hop 10 answers 200. That makes
  // 11 requests.
  const auto server = redirect_chain(*ca_, MAX_REDIRECTS);
  auto c = client();
  Collected out;
  const auto result = get(c, server->url("/hop/0"), out);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(out.body, "final");
  EXPECT_EQ(out.head->url.text(), server->url("/hop/10"));
  EXPECT_EQ(server->requests().size(), 11u);
}

TEST_F(HttpClientTest, RefusesTheEleventhRedirectNamingTheLastUrlReached) {
  // Hop 10 now redirects as well. The client does not follow it, so the error names /hop/10, the
  // last URL requested, and no head is handed over.
  const auto server = redirect_chain(*ca_, MAX_REDIRECTS + 1);
  auto c = client();
  Collected out;
  const auto result = get(c, server->url("/hop/0"), out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "error following redirect for url (" + server->url("/hop/10") + ")");
  EXPECT_FALSE(out.head.has_value());
  EXPECT_EQ(server->requests().size(), 11u);
}

TEST_F(HttpClientTest, RefusesARedirectToPlainHttpNamingTheRefusedAddress) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    // The uppercase scheme shows that the error carries the parsed, lowercased form of the refused
    // Location.
    response.set_redirect("HTTP://127.0.0.1:1/plain?x=1", 302);
  });
  auto c = client();
  Collected out;
  const auto result = get(c, server.url("/manifest.json"), out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "error following redirect for url (http://127.0.0.1:1/plain?x=1)");
  EXPECT_FALSE(out.head.has_value());
}

TEST_F(HttpClientTest, RefusesAPlainHttpRequestBeforeSendingIt) {
  auto c = client();
  Collected out;
  // Fails as a builder error and not as a request error, so no connection is attempted.
  const auto result = get(c, "http://127.0.0.1:1/manifest.json", out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "builder error for url (http://127.0.0.1:1/manifest.json)");
}

TEST_F(HttpClientTest, SendingFailuresNameTheRequestedUrl) {
  // A port where nothing listens any more.
  std::string closed_url;
  {
    // The server is destroyed at the end of the block, so nothing listens on its port afterwards.
    RawTlsServer gone(*ca_, "");
    closed_url = gone.url("/m");
  }
  // Accepts TLS but answers with something that is not an HTTP response.
  RawTlsServer garbage(*ca_, "this is not HTTP\r\n\r\n");
  // Its certificate comes from the test CA, which only the fixture's client trusts.
  HttpsServer untrusted_server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });

  auto c = client();
  // Both a refused connection and a malformed response end as request errors that name the URL.
  for (const auto& url : {closed_url, garbage.url("/m")}) {
    Collected out;
    const auto result = get(c, url, out);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error().text(), "error sending request for url (" + url + ")");
  }

  // The system's roots do not include the test CA.
  expect_refused_with_system_roots(untrusted_server);
}

TEST_F(HttpClientTest, RefusesACertificateThatDoesNotNameTheHost) {
  // The test expects a certificate for this CA to name only "localhost", while server.url uses the
  // address 127.0.0.1.
  const TestCa localhost_only("DNS:localhost");
  HttpsServer server(localhost_only, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  auto created = Client::create({std::nullopt, localhost_only.ca_pem()});
  ASSERT_TRUE(created.has_value());

  expect_handshake_refused(*created, server);

  // The same certificate and CA pass for the name the certificate carries.
  Collected named;
  // Same server, same port and same trust, reached by the name the certificate carries.
  const auto through_name = get(*created, "https://localhost:" + std::to_string(server.port()) + "/m", named);
  ASSERT_TRUE(through_name.has_value()) << through_name.error().text();
  EXPECT_EQ(named.body, "x");
}

// The file name under which OpenSSL looks a CA certificate up in a certificate folder.
std::string hashed_certificate_name(const std::string& pem) {
  // Reads the first PEM certificate, hashes its subject name and formats the hash as eight hex
  // digits plus ".0", the name under which OpenSSL looks a CA up in a hashed folder. The hash is 0
  // if parsing fails. X509_free accepts null.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  const unsigned long hash = certificate == nullptr ? 0 : X509_subject_name_hash(certificate);
  X509_free(certificate);
  BIO_free(bio);
  // For example, a hash of 0x1a2b3c gives "001a2b3c.0".
  return fmt::format("{:08x}.0", hash);
}

TEST_F(HttpClientTest, TheEnvironmentAddsNoTrustToTheSystemRoots) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  const testing::TempDir dir;
  // The CA is written both as a bundle file and as a hashed folder entry, so either variable below
  // would find it if the client read it.
  testing::write_file(dir / "ca.pem", ca_->ca_pem());
  testing::write_file(dir / "certs" / hashed_certificate_name(ca_->ca_pem()), ca_->ca_pem());
  testing::ScopedEnvironment environment;
  environment.set("SSL_CERT_FILE", (dir / "ca.pem").string());
  environment.set("SSL_CERT_DIR", (dir / "certs").string());
  environment.set("CURL_CA_BUNDLE", (dir / "ca.pem").string());

  // Still refused, so none of the three variables adds trust.
  expect_refused_with_system_roots(server);
}

// Windows' own store (and Wine's, which differs) is never read: the client's roots there are the
// Mozilla list of Debian's ca-certificates, built in. This machine's build trusts the system's roots.
TEST(BuiltInRootCertificates, AreTheMozillaRootsOnWindowsAndNoneOnThisSystem) {
  // Outside Windows the build supplies no roots of its own.
  const std::string_view roots = built_in_root_certificates();
#ifndef _WIN32
  EXPECT_TRUE(roots.empty());
#else
  BIO* bio = BIO_new_mem_buf(roots.data(), static_cast<int>(roots.size()));
  // Reads every PEM block. Entries with no certificate have a null x509 and are skipped below.
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(infos, nullptr);
  int certificates = 0;
  int authorities = 0;
  bool isrg_root = false;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509* certificate = sk_X509_INFO_value(infos, i)->x509;
    if (certificate == nullptr) continue;
    ++certificates;
    // A non-zero X509_check_ca result marks a CA certificate.
    if (X509_check_ca(certificate) != 0) ++authorities;
    char subject[256] = {};
    // Writes the subject as a slash-separated line, cut to fit the 256-byte buffer.
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    isrg_root = isrg_root || std::string_view(subject) == "/C=US/O=Internet Security Research Group/CN=ISRG Root X1";
  }
  // Frees the stack together with each X509_INFO and its certificate.
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  BIO_free(bio);
  // Debian 12's list holds well over a hundred roots, each a CA certificate.
  EXPECT_GT(certificates, 100);
  EXPECT_EQ(authorities, certificates);
  EXPECT_TRUE(isrg_root);
#endif
}

TEST_F(HttpClientTest, AnExtraCertificateFileIsTrustedBesidesTheSystemRoots) {
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  // A second CA that neither the system nor the extra file trusts.
  const TestCa other_ca;
  HttpsServer other_server(other_ca, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  const testing::TempDir dir;
  testing::write_file(dir / "extra.pem", ca_->ca_pem());

  ClientOptions options;
  // trusted_certificates_pem is left unset, so the client trusts the system's roots plus this
  // file.
  options.extra_certificates_file = dir / "extra.pem";
  auto created = Client::create(options);
  ASSERT_TRUE(created.has_value());
  Collected out;
  const auto result = get(*created, server.url("/m"), out);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(out.body, "x");
  // other_ca is in neither source, so its server is refused.
  expect_handshake_refused(*created, other_server);

  // Certificates given in place of the system's roots leave the extra file out.
  options.trusted_certificates_pem = other_ca.ca_pem();
  auto replaced = Client::create(options);
  ASSERT_TRUE(replaced.has_value());
  HttpsServer unvisited(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  expect_handshake_refused(*replaced, unvisited);

  // An extra file that cannot be read stops the client from being built.
  ClientOptions missing;
  // A path that does not exist makes Client::create fail with a builder error that carries no URL.
  missing.extra_certificates_file = dir / "missing.pem";
  const auto refused = Client::create(missing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "builder error");
}

TEST_F(HttpClientTest, TestServersAreReachedWhateverProxyTheEnvironmentNames) {
  testing::ScopedEnvironment environment;
  // Every variable points at port 1. The request still succeeds, so the client does not route
  // these requests through them.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment.set(name, "http://127.0.0.1:1");  // nothing listens there
  }
  HttpsServer server(*ca_, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  auto c = client();
  Collected out;
  const auto result = get(c, server.url("/m"), out);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(out.body, "x");
}

TEST_F(HttpClientTest, AnEncodedBodyArrivesAsSent) {
  // Not gzip at all: a client that undid the encoding would fail here.
  RawTlsServer server(*ca_,
                      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\nConnection: close\r\n\r\n"
                      "not gzip");
  auto c = client();
  Collected out;
  const auto result = get(c, server.url("/m"), out);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(out.body, "not gzip");
}

TEST_F(HttpClientTest, ABodyCutShortIsABodyErrorWithoutUrl) {
  // The server announces 100 bytes, sends 9 and closes. The head and the partial body reach the
  // handlers before the Body error, which names no URL.
  RawTlsServer server(*ca_, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this");
  auto c = client();
  Collected out;
  const auto result = get(c, server.url("/m"), out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Body);
  EXPECT_EQ(result.error().text(), "request or response body error");
  EXPECT_EQ(out.head->content_length, 100u);
  EXPECT_EQ(out.body, "only this");
}

TEST_F(HttpClientTest, TheHandlerCanStopAfterTheHeadOrAnyPiece) {
  // The handler holds server by reference, which is valid because it runs only while server
  // exists. The provider announces 1000 bytes. For /stream it writes 5 bytes, then blocks until
  // the server stops.
  HttpsServer server(*ca_, [&server](const httplib::Request& request, httplib::Response& response) {
    // The head goes out, then the body never comes: a client that waited would hang.
    response.set_content_provider(1000, "text/plain", [&server, stream = request.path == "/stream"](
                                                          std::size_t, std::size_t, httplib::DataSink& sink) {
      if (stream) sink.write("first", 5);
      server.hold_until_stopped();
      return false;
    });
  });
  auto c = client();

  Collected after_head;
  // continue_after_head is false, so get returns Stopped at once with an empty body and does not
  // wait for the body.
  auto result = get(c, server.url("/head"), after_head, false);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, Transfer::Stopped);
  EXPECT_EQ(after_head.head->content_length, 1000u);
  EXPECT_EQ(after_head.body, "");

  int pieces = 0;
  // The data handler refuses more after its first piece, so exactly one piece is delivered and the
  // result is Stopped.
  result = c.get(*Url::parse(server.url("/stream")),
                 {[](const ResponseHead&) { return true; }, [&](std::span<const std::uint8_t>) {
                    ++pieces;
                    return false;
                  }});
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, Transfer::Stopped);
  EXPECT_EQ(pieces, 1);
}

TEST_F(HttpClientTest, ErrorKindsHaveTheirFixedTexts) {
  // The fields are kind, URL, status and reason. Each kind has a fixed text, " for url (...)" is
  // added only when a URL is set, and a Status error puts the code and reason in parentheses.
  const std::pair<Error, std::string> cases[] = {
      {{ErrorKind::Builder, std::nullopt, 0, {}}, "builder error"},
      {{ErrorKind::Request, "https://a/", 0, {}}, "error sending request for url (https://a/)"},
      {{ErrorKind::Redirect, "https://a/", 0, {}}, "error following redirect for url (https://a/)"},
      {{ErrorKind::Body, std::nullopt, 0, {}}, "request or response body error"},
      {{ErrorKind::Decode, std::nullopt, 0, {}}, "error decoding response body"},
      {{ErrorKind::Status, "https://a/", 404, "Not Found"}, "HTTP status client error (404 Not Found) for url (https://a/)"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.text(), text);
  }
}

}  // namespace
}  // namespace talvoren::infrastructure::http
