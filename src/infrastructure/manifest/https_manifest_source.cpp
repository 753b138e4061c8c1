#include "infrastructure/manifest/https_manifest_source.hpp"

#include <span>
#include <string_view>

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
constexpr std::string_view INVALID_URL = "Nieprawidłowy adres manifestu.";
constexpr std::string_view NOT_HTTPS = "Manifest musi być pobierany przez HTTPS.";
constexpr std::string_view FETCH_FAILED = "Nie udało się pobrać manifestu: ";
constexpr std::string_view SERVER_ERROR = "Serwer manifestu zwrócił błąd: ";
constexpr std::string_view TOO_LARGE = "Manifest przekracza dozwolony rozmiar.";
constexpr std::string_view INVALID_ENVELOPE = "Nieprawidłowa koperta manifestu: ";
constexpr std::string_view UNKNOWN_SCHEMA_OR_KEY = "Nieznana wersja lub klucz manifestu.";
constexpr std::string_view INVALID_PAYLOAD_ENCODING = "Nieprawidłowe kodowanie manifestu.";
constexpr std::string_view INVALID_SIGNATURE_ENCODING = "Nieprawidłowe kodowanie podpisu.";
constexpr std::string_view INVALID_KEY = "Nieprawidłowy klucz manifestu.";
constexpr std::string_view INVALID_SIGNATURE_SHAPE = "Nieprawidłowy podpis manifestu.";
constexpr std::string_view BAD_SIGNATURE = "Podpis manifestu jest nieprawidłowy.";
constexpr std::string_view INVALID_MANIFEST = "Nieprawidłowa treść manifestu: ";
}  // namespace text

constexpr std::uint32_t ACCEPTED_SCHEMA = 1;
constexpr std::string_view ACCEPTED_KEY_ID = "launcher-release-2026";

std::unexpected<std::string> fail(std::string_view message, std::string_view detail = {}) {
  return failure(std::string(message) + std::string(detail));
}

std::string user_agent() { return "Talvoren-Launcher/" + std::string(build::LAUNCHER_VERSION); }

// The request, its status and declared length, and the whole body, at most MAX_MANIFEST_BYTES.
support::Result<std::string> download(const http::Url& url, const std::optional<std::string>& trusted_pem) {
  auto client = http::Client::create({user_agent(), trusted_pem});
  if (!client) return failure(client.error().text());

  std::string body;
  std::optional<std::string> refusal;
  const http::ResponseHandler handler{
      [&](const http::ResponseHead& head) {
        if (auto status = head.status_error()) {
          refusal = std::string(text::SERVER_ERROR) + status->text();
          return false;
        }
        if (head.content_length && *head.content_length > MAX_MANIFEST_BYTES) {
          refusal = std::string(text::TOO_LARGE);
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> data) {
        if (data.size() > MAX_MANIFEST_BYTES - body.size()) {
          refusal = std::string(text::TOO_LARGE);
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
    return fail(text::FETCH_FAILED, transfer.error().text());
  }
  if (*transfer == http::Transfer::Stopped) return failure(*refusal);
  return body;
}

}  // namespace

support::Result<model::Manifest> check_manifest_body(std::string_view body, std::string_view public_key_hex) {
  const auto envelope = read_signed_manifest_envelope(body);
  if (!envelope) return fail(text::INVALID_ENVELOPE, envelope.error());
  if (envelope->schema != ACCEPTED_SCHEMA || envelope->key_id != ACCEPTED_KEY_ID) {
    return fail(text::UNKNOWN_SCHEMA_OR_KEY);
  }

  const auto message = support::decode_base64(envelope->payload);
  if (!message) return fail(text::INVALID_PAYLOAD_ENCODING);
  const auto signature = support::decode_base64(envelope->signature);
  if (!signature) return fail(text::INVALID_SIGNATURE_ENCODING);

  const auto key = support::decode_hex(public_key_hex);
  if (!key) return failure(key.error());
  if (key->size() != ED25519_KEY_BYTES) return fail(text::INVALID_KEY);
  const std::span<const std::uint8_t, ED25519_KEY_BYTES> key_bytes(key->data(), ED25519_KEY_BYTES);
  if (!is_valid_ed25519_point(key_bytes)) return fail(text::INVALID_KEY);

  if (signature->size() != ED25519_SIGNATURE_BYTES) return fail(text::INVALID_SIGNATURE_SHAPE);
  const std::span<const std::uint8_t, ED25519_SIGNATURE_BYTES> signature_bytes(signature->data(),
                                                                               ED25519_SIGNATURE_BYTES);
  if (!verify_ed25519(key_bytes, *message, signature_bytes)) return fail(text::BAD_SIGNATURE);

  const std::string_view signed_text(reinterpret_cast<const char*>(message->data()), message->size());
  auto manifest = model::read_manifest(signed_text);
  if (!manifest) return fail(text::INVALID_MANIFEST, manifest.error());
  return std::move(*manifest);
}

HttpsManifestSource::HttpsManifestSource()
    : HttpsManifestSource(std::nullopt, std::string(build::MANIFEST_PUBLIC_KEY)) {}

HttpsManifestSource::HttpsManifestSource(std::optional<std::string> trusted_certificates_pem,
                                         std::string public_key_hex)
    : trusted_certificates_pem_(std::move(trusted_certificates_pem)), public_key_hex_(std::move(public_key_hex)) {}

support::Result<model::Manifest> HttpsManifestSource::fetch_manifest(const std::string& manifest_url) {
  const auto url = http::Url::parse(manifest_url);
  if (!url) return fail(text::INVALID_URL);
  if (url->scheme() != "https") return fail(text::NOT_HTTPS);

  const auto body = download(*url, trusted_certificates_pem_);
  if (!body) return failure(body.error());

  return check_manifest_body(*body, public_key_hex_);
}

}  // namespace talvoren::infrastructure::manifest
