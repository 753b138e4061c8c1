#include "common/signing_key.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace talvoren::testing {
namespace {

std::string generate_private_key_pem() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  BIO* bio = BIO_new(BIO_s_mem());
  const bool ok = key != nullptr && bio != nullptr &&
                  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::string pem;
  if (ok) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<std::size_t>(length));
  }
  BIO_free(bio);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("test signing key: generation failed");
  return pem;
}

tools::EnvelopeSigner signer_for(const std::string& pem) {
  auto signer = tools::EnvelopeSigner::from_pem(pem);
  if (!signer) throw std::runtime_error(signer.error());
  return std::move(*signer);
}

}  // namespace

TestSigningKey::TestSigningKey()
    : private_key_pem(generate_private_key_pem()),
      signer(signer_for(private_key_pem)),
      public_key_hex(signer.public_key_hex()) {}

std::array<std::uint8_t, 64> with_scalar_plus_group_order(std::array<std::uint8_t, 64> signature) {
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian
  static constexpr std::array<std::uint8_t, 32> order = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  unsigned carry = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

}  // namespace talvoren::testing
