/*
 * Signs manifests with an Ed25519 key through OpenSSL and wraps them in a JSON envelope. A signer
 * is made by parsing a PEM private key or by generating one. It holds the key through a shared_ptr
 * to Key, so copies of a signer share one EVP_PKEY. envelope signs the manifest's exact bytes,
 * then writes the schema, key id, base64 payload and base64 signature as one JSON object. The key
 * can also be exported as PEM, or its public half as hex.
 */
#include "envelope_signer.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <string_view>

#include "support/base64.hpp"
#include "support/handle.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"

namespace talvoren::tools {

namespace {

// The signer's texts, in one place.
namespace text {
constexpr std::string_view unreadable_key = "cannot read the private key";
constexpr std::string_view not_pem = "the private key is not a PEM private key";
constexpr std::string_view not_ed25519 = "the private key is not an Ed25519 key";
constexpr std::string_view no_key = "Ed25519 key generation failed";
constexpr std::string_view unwritable_key = "cannot write the Ed25519 private key";
constexpr std::string_view no_signature = "Ed25519 signing failed";
constexpr std::string_view unreadable_public_key = "cannot read the Ed25519 public key";
}  // namespace text

using MemoryBio = support::Handle<BIO*, BIO_free>;
using DigestContext = support::Handle<EVP_MD_CTX*, EVP_MD_CTX_free>;
}  // namespace

// Keeps the OpenSSL type out of the header; the handle frees the key when the last signer sharing
// it goes away.
struct EnvelopeSigner::Key {
  support::Handle<EVP_PKEY*, EVP_PKEY_free> pkey;
};

std::string write_envelope(std::uint64_t schema, std::string_view key_id, std::string_view payload_base64,
                           std::string_view signature_base64) {
  std::string out;
  {
    // The writer lives in its own scope so that it is done with out before out is returned.
    support::json::ObjectWriter object(out);
    support::json::write_u64(object.key("schema"), schema);
    support::json::write_string(object.key("key_id"), key_id);
    support::json::write_string(object.key("payload"), payload_base64);
    support::json::write_string(object.key("signature"), signature_base64);
  }
  return out;
}

support::Result<EnvelopeSigner> EnvelopeSigner::from_pem(std::string_view pem) {
  // A read-only memory BIO over pem's bytes; pem must stay alive while the key is parsed.
  const MemoryBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return support::failure(std::string(text::unreadable_key));
  auto key = std::make_shared<Key>();
  key->pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key->pkey) return support::failure(std::string(text::not_pem));
  // Any PEM private key type parses above, so this check rejects everything that is not Ed25519,
  // such as an RSA key.
  if (EVP_PKEY_get_id(key->pkey.get()) != EVP_PKEY_ED25519) return support::failure(std::string(text::not_ed25519));
  return EnvelopeSigner(std::move(key));
}

EnvelopeSigner EnvelopeSigner::generate() {
  auto key = std::make_shared<Key>();
  // A null library context and property string take OpenSSL's defaults.
  key->pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key->pkey) throw std::runtime_error(std::string(text::no_key));
  return EnvelopeSigner(std::move(key));
}

std::string EnvelopeSigner::private_key_pem() const {
  const MemoryBio bio(BIO_new(BIO_s_mem()));
  // The null cipher writes the key unencrypted, which is the form from_pem reads.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error(std::string(text::unwritable_key));
  }
  char* data = nullptr;
  // data points inside the BIO, so the returned string copies it before bio is freed at the end of
  // scope.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::array<std::uint8_t, 64> EnvelopeSigner::sign(std::span<const std::uint8_t> message) const {
  // length starts at the buffer's capacity, and OpenSSL sets it to the size it wrote; an Ed25519
  // signature is 64 bytes, which the check below confirms.
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  // Gives a non-null pointer for an empty message, since an empty span's data may be null.
  static constexpr std::uint8_t no_bytes = 0;
  const DigestContext context(EVP_MD_CTX_new());
  // Ed25519 signs in one shot: the digest is null because the algorithm hashes internally, and
  // EVP_DigestSign takes the whole message at once.
  const bool ok = context &&
                  EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
                  EVP_DigestSign(context.get(), signature.data(), &length,
                                 message.empty() ? &no_bytes : message.data(), message.size()) == 1 &&
                  length == signature.size();
  if (!ok) throw std::runtime_error(std::string(text::no_signature));
  return signature;
}

std::string EnvelopeSigner::public_key_hex() const {
  std::array<std::uint8_t, 32> raw{};
  std::size_t length = raw.size();
  // A raw Ed25519 public key is 32 bytes, which encode as 64 hex digits.
  if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), raw.data(), &length) != 1 || length != raw.size()) {
    throw std::runtime_error(std::string(text::unreadable_public_key));
  }
  return support::encode_hex(raw);
}

std::string EnvelopeSigner::envelope(std::string_view manifest) const {
  // The signature covers the bytes as given, and the same bytes go base64-encoded into payload, so
  // a verifier checks exactly what it decodes.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  const auto signature = sign(bytes);
  return write_envelope(ENVELOPE_SCHEMA, ENVELOPE_KEY_ID, support::encode_base64(bytes),
                        support::encode_base64(signature));
}

}  // namespace talvoren::tools
