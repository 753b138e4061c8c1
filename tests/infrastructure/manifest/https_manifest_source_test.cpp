/*
 * Drives HttpsManifestSource::fetch_manifest against local TLS servers and checks each outcome
 * down to the exact error text. The cases cover URL validation before any request, transport and
 * HTTP status failures, trust roots, redirect limits and resolution, the body size limit, and the
 * order in which the signed envelope is checked. The fixture runs a single HttpsServer whose
 * response body is swapped through serve() under a mutex, because the handler runs on the server's
 * thread. Envelopes are built either by the signing key's own envelope() or by hand with
 * envelope_text, so malformed variants can be produced.
 */
#include "infrastructure/manifest/https_manifest_source.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "common/https_server.hpp"
#include "common/signing_key.hpp"
#include "common/test_ca.hpp"
#include "model/manifest_json.hpp"
#include "support/base64.hpp"
#include "support/json_writer.hpp"

namespace talvoren::infrastructure::manifest {
namespace {

using support::json::string_value;
using testing::HttpsServer;
using testing::RawTlsServer;
using testing::TestCa;
using testing::TestSigningKey;

const std::string MANIFEST =
    R"({"release":"2026.03","minimumLauncherVersion":"1.0.0","stages":[)"
    R"({"id":"inspect_mta","title":"Sprawdzanie MTA","description":"Szukamy MTA:SA 1.6","action":{"kind":"inspect_mta"}}]})";

// A view over the text's bytes with no copy; the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An envelope with its values written as given: `schema` is raw JSON.
std::string envelope_text(std::string_view schema, std::string_view key_id, std::string_view payload,
                          std::string_view signature, std::string_view extra = {}) {
  // Only schema is inserted raw; the other values go through string_value. extra goes just before
  // the closing brace, so it must begin with a comma.
  return std::string(R"({"schema":)") + std::string(schema) + R"(,"key_id":)" + string_value(key_id) +
         R"(,"payload":)" + string_value(payload) + R"(,"signature":)" + string_value(signature) +
         std::string(extra) + "}";
}

class ManifestFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new TestCa();
    key_ = new TestSigningKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete ca_;
  }

  // The handler locks mutex_ because serve() writes body_ from the test thread. mutex_ and body_
  // are declared before server_, so they exist before the server starts and are destroyed only
  // after it stops.
  ManifestFetchTest()
      : server_(*ca_, [this](const httplib::Request&, httplib::Response& response) {
          const std::lock_guard lock(mutex_);
          response.set_content(body_, "application/json");
        }) {}

  void serve(std::string body) {
    const std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }

  // A new source per call, trusting only the test CA and checking signatures with the given hex
  // key, which defaults to the shared signing key.
  static HttpsManifestSource source(std::string public_key_hex = key_->public_key_hex) {
    return HttpsManifestSource(ca_->ca_pem(), std::move(public_key_hex));
  }

  support::Result<model::Manifest> fetch() { return source().fetch_manifest(server_.url("/manifest.json?t=1")); }

  static std::string signature_of(std::string_view payload) {
    return support::encode_base64(key_->signer.sign(bytes_of(payload)));
  }
  // The signature is made over the raw payload bytes, while the envelope carries their base64
  // form.
  static std::string signed_envelope(std::string_view payload, std::string_view schema = "1",
                                     std::string_view key_id = "launcher-release-2026") {
    return envelope_text(schema, key_id, support::encode_base64(bytes_of(payload)), signature_of(payload));
  }

  static model::Manifest expected_manifest() { return model::read_manifest(MANIFEST).value(); }

  static TestCa* ca_;
  static TestSigningKey* key_;
  std::mutex mutex_;
  std::string body_;
  HttpsServer server_;
};

TestCa* ManifestFetchTest::ca_ = nullptr;
TestSigningKey* ManifestFetchTest::key_ = nullptr;

TEST_F(ManifestFetchTest, YieldsTheSignedManifest) {
  serve(key_->signer.envelope(MANIFEST));
  const auto manifest = fetch();
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(*manifest, expected_manifest());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The query string must reach the server unchanged.
  EXPECT_EQ(requests[0].target, "/manifest.json?t=1");
  EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "Talvoren-Launcher/1.1.0");
  // No Accept-Encoding header is sent, so the server has no reason to compress the body.
  EXPECT_FALSE(requests[0].headers.contains("Accept-Encoding"));
}

TEST_F(ManifestFetchTest, RequestsTheParsedUrlWhenTheSchemeIsInCapitals) {
  serve(key_->signer.envelope(MANIFEST));
  // An upper-case scheme is accepted, and the "/x/../" segment is resolved before sending, so the
  // server sees /manifest.json.
  const auto manifest =
      source().fetch_manifest("HTTPS://127.0.0.1:" + std::to_string(server_.port()) + "/x/../manifest.json?t=2");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(server_.requests().at(0).target, "/manifest.json?t=2");
}

TEST_F(ManifestFetchTest, RefusesUrlsBeforeAnyRequest) {
  serve(key_->signer.envelope(MANIFEST));
  const std::string port = std::to_string(server_.port());
  // Non-HTTPS schemes get the HTTPS error, while missing schemes, missing hosts, port 99999 (above
  // 65535) and the empty string get the invalid-address error.
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + port + "/manifest.json", "Manifest musi być pobierany przez HTTPS."},
      {"ftp://127.0.0.1:" + port + "/manifest.json", "Manifest musi być pobierany przez HTTPS."},
      {"127.0.0.1:" + port + "/manifest.json", "Nieprawidłowy adres manifestu."},
      {"/manifest.json", "Nieprawidłowy adres manifestu."},
      {"https://", "Nieprawidłowy adres manifestu."},
      {"https://127.0.0.1:99999/manifest.json", "Nieprawidłowy adres manifestu."},
      {"", "Nieprawidłowy adres manifestu."},
  };
  for (const auto& [url, message] : cases) {
    const auto manifest = source().fetch_manifest(url);
    ASSERT_FALSE(manifest.has_value()) << url;
    EXPECT_EQ(manifest.error(), message) << url;
  }
  // A valid envelope is being served, yet no case reaches the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ManifestFetchTest, TransportFailuresCarryTheClientsText) {
  std::string closed_url;
  {
    // The server is destroyed at the end of this block, so nothing listens at closed_url any more.
    RawTlsServer gone(*ca_, "");
    closed_url = gone.url("/manifest.json");
  }
  // Announces 100 bytes, sends fewer, then closes, so the body ends early. Unlike the other cases,
  // this error carries no prefix.
  RawTlsServer cut_short(*ca_, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"schema\"");
  HttpsServer not_found(*ca_, [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  HttpsServer failing(*ca_, [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  HttpsServer to_plain_http(*ca_, [](const httplib::Request&, httplib::Response& response) {
    // A redirect from HTTPS down to plain HTTP is refused as a redirect error, and the message
    // names the target.
    response.set_redirect("http://127.0.0.1:1/manifest.json", 301);
  });

  const std::pair<std::string, std::string> cases[] = {
      {closed_url, "Nie udało się pobrać manifestu: error sending request for url (" + closed_url + ")"},
      {to_plain_http.url("/manifest.json"),
       "Nie udało się pobrać manifestu: error following redirect for url (http://127.0.0.1:1/manifest.json)"},
      {not_found.url("/manifest.json?t=9"), "Serwer manifestu zwrócił błąd: HTTP status client error (404 Not Found) "
                                            "for url (" + not_found.url("/manifest.json?t=9") + ")"},
      {failing.url("/m"), "Serwer manifestu zwrócił błąd: HTTP status server error (503 Service Unavailable) for url (" +
                              failing.url("/m") + ")"},
      {cut_short.url("/m"), "error decoding response body"},
  };
  for (const auto& [url, message] : cases) {
    const auto manifest = source().fetch_manifest(url);
    ASSERT_FALSE(manifest.has_value()) << url;
    EXPECT_EQ(manifest.error(), message);
  }
}

TEST_F(ManifestFetchTest, TrustsOnlyTheSystemRootsByDefault) {
  serve(key_->signer.envelope(MANIFEST));
  const std::string url = server_.url("/manifest.json");
  // The default constructor trusts only the system roots. The test CA is not among them, so the
  // TLS handshake fails and the request fails to send.
  const auto manifest = HttpsManifestSource().fetch_manifest(url);
  ASSERT_FALSE(manifest.has_value());
  EXPECT_EQ(manifest.error(), "Nie udało się pobrać manifestu: error sending request for url (" + url + ")");
}

TEST_F(ManifestFetchTest, FollowsTenRedirectsButNotEleven) {
  const std::string envelope = key_->signer.envelope(MANIFEST);
  for (const int redirects : {10, 11}) {
    HttpsServer chain(*ca_, [&](const httplib::Request& request, httplib::Response& response) {
      // The path "/n" is hop n. With redirects = 10, paths /0 through /9 each redirect and /10
      // serves the envelope. With 11, /10 redirects once more, which is the eleventh redirect and
      // is refused.
      const int hop = std::stoi(request.path.substr(1));
      if (hop < redirects) {
        response.set_redirect("/" + std::to_string(hop + 1), 302);
      } else {
        response.set_content(envelope, "application/json");
      }
    });
    const auto manifest = source().fetch_manifest(chain.url("/0"));
    if (redirects == 10) {
      ASSERT_TRUE(manifest.has_value()) << manifest.error();
    } else {
      ASSERT_FALSE(manifest.has_value());
      EXPECT_EQ(manifest.error(),
                "Nie udało się pobrać manifestu: error following redirect for url (" + chain.url("/10") + ")");
    }
  }
}

// Each target is resolved against the address reached and requested in its parsed form.
TEST_F(ManifestFetchTest, FollowsRelativeAndSchemeRelativeRedirectsAsParsed) {
  const std::string envelope = key_->signer.envelope(MANIFEST);
  HttpsServer moving(*ca_, [&](const httplib::Request& request, httplib::Response& response) {
    if (request.target == "/start") {
      // A scheme-relative target with the same host, whose path holds non-ASCII letters and a
      // space; the next request must carry them percent-encoded as UTF-8.
      response.set_redirect("//" + request.get_header_value("Host") + "/przeniesiony/żółw plik.json", 301);
    } else if (request.target == "/przeniesiony/%C5%BC%C3%B3%C5%82w%20plik.json") {
      // The backslash acts as a slash, so "..\manifest.json" resolved against /przeniesiony/...
      // becomes /manifest.json, and "ą" in the query is percent-encoded.
      response.set_redirect("..\\manifest.json?t=ą", 302);
    } else {
      response.set_content(envelope, "application/json");
    }
  });
  const auto manifest = source().fetch_manifest(moving.url("/start"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  std::vector<std::string> targets;
  for (const auto& request : moving.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/start", "/przeniesiony/%C5%BC%C3%B3%C5%82w%20plik.json",
                                               "/manifest.json?t=%C4%85"}));
}

TEST_F(ManifestFetchTest, ANoContentAnswerIsAnEmptyEnvelope) {
  HttpsServer no_content(*ca_, [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  const auto manifest = source().fetch_manifest(no_content.url("/manifest.json"));
  ASSERT_FALSE(manifest.has_value());
  // A 204 has no body, so the envelope parser fails on empty input at column 0.
  EXPECT_EQ(manifest.error(), "Nieprawidłowa koperta manifestu: EOF while parsing a value at line 1 column 0");
}

// A valid envelope padded with white space to `size` bytes.
std::string padded_envelope(const tools::EnvelopeSigner& signer, std::size_t size) {
  std::string body = signer.envelope(MANIFEST);
  body.resize(size, ' ');
  return body;
}

TEST_F(ManifestFetchTest, LimitsTheBodyToFiveMebibytes) {
  struct Case {
    std::size_t size;
    bool announce_length;
    bool send_body;
    bool accepted;
  };
  const Case cases[] = {
      {MAX_MANIFEST_BYTES, true, true, true},
      {MAX_MANIFEST_BYTES, false, true, true},
      // Refused on the announced length alone: the body never comes, so reading it would hang.
      {MAX_MANIFEST_BYTES + 1, true, false, false},
      {MAX_MANIFEST_BYTES + 1, false, true, false},
  };
  for (const auto& test : cases) {
    const std::string body = padded_envelope(key_->signer, test.size);
    HttpsServer* self = nullptr;
    HttpsServer server(*ca_, [&](const httplib::Request&, httplib::Response& response) {
      if (test.announce_length) {
        response.set_content_provider(body.size(), "application/json",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        if (!test.send_body) {
                                          self->hold_until_stopped();
                                          return false;
                                        }
                                        // At most 64 KiB is written per call; the server keeps
                                        // asking from the next offset until the announced length
                                        // is sent.
                                        sink.write(body.data() + offset, std::min<std::size_t>(length, 65536));
                                        return true;
                                      });
      } else {
        // Chunked sending has no Content-Length, so the limit must be enforced while the body is
        // read.
        response.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset == body.size()) {
            sink.done();
          } else {
            sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 65536));
          }
          return true;
        });
      }
    });
    self = &server;
    const auto manifest = source().fetch_manifest(server.url("/manifest.json"));
    if (test.accepted) {
      ASSERT_TRUE(manifest.has_value()) << test.size << " " << manifest.error();
      EXPECT_EQ(*manifest, expected_manifest());
    } else {
      ASSERT_FALSE(manifest.has_value()) << test.size;
      EXPECT_EQ(manifest.error(), "Manifest przekracza dozwolony rozmiar.");
    }
  }
}

struct EnvelopeCase {
  std::string name;
  std::string body;
  // The message is the exact expected error; nullopt means the body must yield
  // expected_manifest().
  std::optional<std::string> message;  // nullopt: accepted
};

TEST_F(ManifestFetchTest, ChecksTheEnvelopeInOrder) {
  const std::string payload = support::encode_base64(bytes_of(MANIFEST));
  const std::string signature = signature_of(MANIFEST);
  // Serves errors reported at the document's end: for text T, the column is T.size().
  const auto with_column = [](std::string text, const std::string& document) {
    return text + " at line 1 column " + std::to_string(document.size());
  };
  const std::string missing_signature =
      R"({"schema":1,"key_id":"launcher-release-2026","payload":")" + payload + "\"}";
  const std::string short_array = R"([1,"launcher-release-2026",")" + payload + "\"]";
  const std::string long_array = R"([1,"launcher-release-2026",")" + payload + R"(",")" + signature + "\",5]";
  // Cuts at the first '=', dropping all padding.
  const std::string unpadded = payload.substr(0, payload.find('='));
  ASSERT_NE(unpadded, payload) << "the test manifest needs a length that base64 pads";
  std::string with_line_break = payload;
  // The payload must be longer than 40 characters for this insert.
  with_line_break.insert(40, "\n");
  const auto signature_bytes = key_->signer.sign(bytes_of(MANIFEST));
  // Drops or appends one byte, giving 63- and 64+1-byte signatures that decode as base64 but have
  // the wrong length.
  const std::vector<std::uint8_t> short_signature(signature_bytes.begin(), signature_bytes.end() - 1);
  std::vector<std::uint8_t> long_signature(signature_bytes.begin(), signature_bytes.end());
  long_signature.push_back(0);
  std::string changed = MANIFEST;
  // Changes the release in the payload while keeping the signature over the original text.
  changed.replace(changed.find("2026.03"), 7, "2026.04");

  // The cases follow the check order: JSON shape and field types first, then schema and key id,
  // then payload base64, signature base64, signature length, the signature check, and finally
  // parsing the payload as a manifest. "payload and signature both bad" shows payload decoding
  // comes first. Extra fields, any key order, the array form and trailing white space are
  // accepted; a byte-order mark is not.
  const EnvelopeCase cases[] = {
      {"valid", envelope_text("1", "launcher-release-2026", payload, signature), std::nullopt},
      {"fifth key", envelope_text("1", "launcher-release-2026", payload, signature, R"(,"comment":{"a":[1]})"),
       std::nullopt},
      {"fifth key beyond a double's range",
       envelope_text("1", "launcher-release-2026", payload, signature, R"(,"comment":1e400)"), std::nullopt},
      {"fifth key below a double's range",
       envelope_text("1", "launcher-release-2026", payload, signature, R"(,"comment":[-1e400])"), std::nullopt},
      {"keys in another order",
       R"({"signature":")" + signature + R"(","payload":")" + payload + R"(","key_id":"launcher-release-2026","schema":1})",
       std::nullopt},
      {"array form", R"([1,"launcher-release-2026",")" + payload + R"(",")" + signature + "\"]", std::nullopt},
      {"white space after", envelope_text("1", "launcher-release-2026", payload, signature) + " \r\n\t ",
       std::nullopt},
      {"missing signature", missing_signature,
       "Nieprawidłowa koperta manifestu: " + with_column("missing field `signature`", missing_signature)},
      {"duplicate key", R"({"schema":1,"schema":1})",
       "Nieprawidłowa koperta manifestu: duplicate field `schema` at line 1 column 21"},
      {"short array", short_array,
       "Nieprawidłowa koperta manifestu: " +
           with_column("invalid length 3, expected struct SignedManifestEnvelope with 4 elements", short_array)},
      {"long array", long_array,
       "Nieprawidłowa koperta manifestu: trailing characters at line 1 column " +
           std::to_string(long_array.size() - 1)},
      {"null", "null",
       "Nieprawidłowa koperta manifestu: invalid type: null, expected struct SignedManifestEnvelope at line 1 "
       "column 4"},
      {"not an object", R"("envelope")",
       "Nieprawidłowa koperta manifestu: invalid type: string \"envelope\", expected struct SignedManifestEnvelope "
       "at line 1 column 10"},
      {"byte-order mark", "\xEF\xBB\xBF" + envelope_text("1", "launcher-release-2026", payload, signature),
       "Nieprawidłowa koperta manifestu: expected value at line 1 column 1"},
      {"schema 1.0", R"({"schema":1.0})",
       "Nieprawidłowa koperta manifestu: invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
      {"schema -1", R"({"schema":-1})",
       "Nieprawidłowa koperta manifestu: invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {"schema 2^32", R"({"schema":4294967296})",
       "Nieprawidłowa koperta manifestu: invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {"schema 2^64", R"({"schema":18446744073709551616})",
       "Nieprawidłowa koperta manifestu: invalid value: integer `18446744073709551616`, expected u32 at line 1 "
       "column 30"},
      {"schema below -2^63", R"({"schema":-9223372036854775809})",
       "Nieprawidłowa koperta manifestu: invalid value: integer `-9223372036854775809`, expected u32 at line 1 "
       "column 30"},
      {"schema 1e400", R"({"schema":1e400})",
       "Nieprawidłowa koperta manifestu: number out of range at line 1 column 15"},
      {"schema 2", signed_envelope(MANIFEST, "2"), "Nieznana wersja lub klucz manifestu."},
      {"key id in other case", signed_envelope(MANIFEST, "1", "Launcher-Release-2026"),
       "Nieznana wersja lub klucz manifestu."},
      {"payload without padding", envelope_text("1", "launcher-release-2026", unpadded, signature),
       "Nieprawidłowe kodowanie manifestu."},
      {"payload with a line break", envelope_text("1", "launcher-release-2026", with_line_break, signature),
       "Nieprawidłowe kodowanie manifestu."},
      {"payload and signature both bad", envelope_text("1", "launcher-release-2026", unpadded, "%%%%"),
       "Nieprawidłowe kodowanie manifestu."},
      {"signature without padding",
       envelope_text("1", "launcher-release-2026", payload, signature.substr(0, signature.find('='))),
       "Nieprawidłowe kodowanie podpisu."},
      {"63-byte signature", envelope_text("1", "launcher-release-2026", payload, support::encode_base64(short_signature)),
       "Nieprawidłowy podpis manifestu."},
      {"65-byte signature", envelope_text("1", "launcher-release-2026", payload, support::encode_base64(long_signature)),
       "Nieprawidłowy podpis manifestu."},
      {"scalar not below the group order",
       envelope_text("1", "launcher-release-2026", payload,
                     support::encode_base64(testing::with_scalar_plus_group_order(signature_bytes))),
       "Podpis manifestu jest nieprawidłowy."},
      {"one payload character changed",
       envelope_text("1", "launcher-release-2026", support::encode_base64(bytes_of(changed)), signature),
       "Podpis manifestu jest nieprawidłowy."},
      {"signed by another key", TestSigningKey().signer.envelope(MANIFEST), "Podpis manifestu jest nieprawidłowy."},
      {"signed payload that is not a manifest", signed_envelope(R"({"release":"2026.03"})"),
       "Nieprawidłowa treść manifestu: missing field `minimumLauncherVersion` at line 1 column 21"},
      {"signed payload with trailing characters", signed_envelope(MANIFEST + "x"),
       "Nieprawidłowa treść manifestu: trailing characters at line 1 column " + std::to_string(MANIFEST.size() + 1)},
      {"signed payload with white space after", signed_envelope(MANIFEST + "\n  \n"), std::nullopt},
  };
  // Every case is served in turn by the same server; serve() replaces the body before each fetch.
  for (const auto& test : cases) {
    serve(test.body);
    const auto manifest = fetch();
    if (!test.message) {
      ASSERT_TRUE(manifest.has_value()) << test.name << ": " << manifest.error();
      EXPECT_EQ(*manifest, expected_manifest()) << test.name;
    } else {
      ASSERT_FALSE(manifest.has_value()) << test.name;
      EXPECT_EQ(manifest.error(), *test.message) << test.name;
    }
  }
}

// A valid envelope is served, so each failure comes from the key. Bad hex is reported in
// decode_hex's own words. 62 and 66 digits decode to 31 and 33 bytes and are refused for their
// length.
TEST_F(ManifestFetchTest, ChecksTheKeyAfterTheBase64Texts) {
  serve(key_->signer.envelope(MANIFEST));
  const std::pair<std::string, std::string> cases[] = {
      {std::string(63, '0') + "z", "Invalid character 'z' at position 63"},
      {std::string(63, '0'), "Odd number of digits"},
      {std::string(62, '0'), "Nieprawidłowy klucz manifestu."},
      {std::string(66, '0'), "Nieprawidłowy klucz manifestu."},
      {"", "Nieprawidłowy klucz manifestu."},
      // y = 2: no x fits, so these 32 bytes are not a point
      {"02" + std::string(62, '0'), "Nieprawidłowy klucz manifestu."},
      // y = 3 is a point, but not the signer's
      {"03" + std::string(62, '0'), "Podpis manifestu jest nieprawidłowy."},
  };
  for (const auto& [key, message] : cases) {
    const auto manifest = source(key).fetch_manifest(server_.url("/manifest.json"));
    ASSERT_FALSE(manifest.has_value()) << key;
    EXPECT_EQ(manifest.error(), message) << key;
  }

  // Bad base64 is reported before a bad key.
  serve(envelope_text("1", "launcher-release-2026", "Zg", "Zg=="));
  EXPECT_EQ(source("02" + std::string(62, '0')).fetch_manifest(server_.url("/m")).error(),
            "Nieprawidłowe kodowanie manifestu.");
}

}  // namespace
}  // namespace talvoren::infrastructure::manifest
