/*
 * Fetches and checks the signed manifest. fetch_manifest parses the URL and requires https, and
 * download streams the body through an http::Client under a size cap. check_manifest_body then
 * reads the envelope, checks schema and key id, decodes payload and signature from base64 and the
 * key from hex, and verifies the Ed25519 signature over the payload bytes. Only after that does it
 * parse the manifest JSON. Each stage returns at its first fault with its own message.
 */
#include "infrastructure/manifest/https_manifest_source.hpp"

#include <span>
#include <string_view>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "infrastructure/http/client.hpp"
#include "infrastructure/manifest/ed25519.hpp"
#include "infrastructure/manifest/signed_envelope.hpp"
#include "model/manifest_json.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"

namespace talvoren::infrastructure::manifest {
namespace {

using support::failure;

// The fetch's texts, in one place.
namespace text {
constexpr std::string_view invalid_url = "Nieprawidłowy adres manifestu.";
constexpr std::string_view not_https = "Manifest musi być pobierany przez HTTPS.";
constexpr std::string_view fetch_failed = "Nie udało się pobrać manifestu: {}";
constexpr std::string_view server_error = "Serwer manifestu zwrócił błąd: {}";
constexpr std::string_view too_large = "Manifest przekracza dozwolony rozmiar.";
constexpr std::string_view invalid_envelope = "Nieprawidłowa koperta manifestu: {}";
constexpr std::string_view unknown_schema_or_key = "Nieznana wersja lub klucz manifestu.";
constexpr std::string_view invalid_payload_encoding = "Nieprawidłowe kodowanie manifestu.";
constexpr std::string_view invalid_signature_encoding = "Nieprawidłowe kodowanie podpisu.";
constexpr std::string_view invalid_key = "Nieprawidłowy klucz manifestu.";
constexpr std::string_view invalid_signature_shape = "Nieprawidłowy podpis manifestu.";
constexpr std::string_view bad_signature = "Podpis manifestu jest nieprawidłowy.";
constexpr std::string_view invalid_manifest = "Nieprawidłowa treść manifestu: {}";
}  // namespace text

// Envelopes with any other schema or key id are refused before any decoding or signature work.
constexpr std::uint32_t ACCEPTED_SCHEMA = 1;
constexpr std::string_view ACCEPTED_KEY_ID = "launcher-release-2026";

std::unexpected<std::string> fail(std::string_view message) { return failure(std::string(message)); }

// Sent with every manifest request; the version comes from the build settings.
std::string user_agent() { return "Talvoren-Launcher/" + std::string(build::LAUNCHER_VERSION); }

// The request, its status and declared length, and the whole body, at most MAX_MANIFEST_BYTES.
support::Result<std::string> download(const http::Url& url, const std::optional<std::string>& trusted_pem) {
  // trusted_pem goes into the client options as given, and a failure to create the client ends the
  // download with its error text.
  auto client = http::Client::create({user_agent(), trusted_pem});
  if (!client) return failure(client.error().text());

  std::string body;
  std::optional<std::string> refusal;
  const http::ResponseHandler handler{
      [&](const http::ResponseHead& head) {
        // The head handler runs before any body bytes. A status error or a declared length above
        // the cap stops the transfer and leaves the reason in refusal.
        if (auto status = head.status_error()) {
          refusal = fmt::format(text::server_error, status->text());
          return false;
        }
        if (head.content_length && *head.content_length > MAX_MANIFEST_BYTES) {
          refusal = std::string(text::too_large);
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> data) {
        // The test is a subtraction so the sum cannot overflow, and body.size() never passes the
        // cap. For example, with a 1000-byte cap and 900 bytes held, a 101-byte chunk is refused
        // while 100 fits; this also caps bodies that declare no length.
        if (data.size() > MAX_MANIFEST_BYTES - body.size()) {
          refusal = std::string(text::too_large);
          return false;
        }
        body.append(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
      }};

  const auto transfer = client->get(url, handler);
  if (!transfer) {
    if (transfer.error().kind == http::ErrorKind::Body) {
      // Reading the body whole reports any body failure as a decoding failure.
      return failure(http::Error{http::ErrorKind::Decode, std::nullopt, 0, {}}.text());
    }
    return failure(fmt::format(text::fetch_failed, transfer.error().text()));
  }
  // Stopped comes only from a handler answering false, and each such answer sets refusal first.
  if (*transfer == http::Transfer::Stopped) return failure(*refusal);
  return body;
}

}  // namespace

support::Result<model::Manifest> check_manifest_body(std::string_view body, std::string_view public_key_hex) {
  const auto envelope = read_signed_manifest_envelope(body);
  if (!envelope) return failure(fmt::format(text::invalid_envelope, envelope.error()));
  if (envelope->schema != ACCEPTED_SCHEMA || envelope->key_id != ACCEPTED_KEY_ID) {
    return fail(text::unknown_schema_or_key);
  }

  const auto message = support::decode_base64(envelope->payload);
  if (!message) return fail(text::invalid_payload_encoding);
  const auto signature = support::decode_base64(envelope->signature);
  if (!signature) return fail(text::invalid_signature_encoding);

  // Hex decoding errors pass through unchanged. A key of the wrong length, or one that is not a
  // curve point, gets invalid_key, so a bad built-in key is told apart from a bad signature.
  const auto key = support::decode_hex(public_key_hex);
  if (!key) return failure(key.error());
  if (key->size() != ED25519_KEY_BYTES) return fail(text::invalid_key);
  const std::span<const std::uint8_t, ED25519_KEY_BYTES> key_bytes(key->data(), ED25519_KEY_BYTES);
  if (!is_valid_ed25519_point(key_bytes)) return fail(text::invalid_key);

  // The signature's length is checked after the key, so key faults are reported first.
  if (signature->size() != ED25519_SIGNATURE_BYTES) return fail(text::invalid_signature_shape);
  const std::span<const std::uint8_t, ED25519_SIGNATURE_BYTES> signature_bytes(signature->data(),
                                                                               ED25519_SIGNATURE_BYTES);
  if (!verify_ed25519(key_bytes, *message, signature_bytes)) return fail(text::bad_signature);

  // The manifest is parsed from exactly the bytes the signature covers, not from any other field
  // of the envelope.
  const std::string_view signed_text(reinterpret_cast<const char*>(message->data()), message->size());
  auto manifest = model::read_manifest(signed_text);
  if (!manifest) return failure(fmt::format(text::invalid_manifest, manifest.error()));
  return std::move(*manifest);
}

// The default source trusts the system roots and the key compiled into the build.
HttpsManifestSource::HttpsManifestSource()
    : HttpsManifestSource(std::nullopt, std::string(build::MANIFEST_PUBLIC_KEY)) {}

HttpsManifestSource::HttpsManifestSource(std::optional<std::string> trusted_certificates_pem,
                                         std::string public_key_hex)
    : trusted_certificates_pem_(std::move(trusted_certificates_pem)), public_key_hex_(std::move(public_key_hex)) {}

support::Result<model::Manifest> HttpsManifestSource::fetch_manifest(const std::string& manifest_url) {
  const auto url = http::Url::parse(manifest_url);
  if (!url) return fail(text::invalid_url);
  // scheme() is lower case, so an exact comparison suffices; http and every other scheme are
  // refused before any request.
  if (url->scheme() != "https") return fail(text::not_https);

  const auto body = download(*url, trusted_certificates_pem_);
  if (!body) return failure(body.error());

  return check_manifest_body(*body, public_key_hex_);
}

}  // namespace talvoren::infrastructure::manifest
