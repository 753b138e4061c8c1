#include "common/test_ca.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace talvoren::testing {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  require(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  require(X509_add_ext(cert, extension, -1) == 1, "adding extension");
  X509_EXTENSION_free(extension);
}

X509* new_certificate(const char* common_name, EVP_PKEY* key, long serial) {
  X509* cert = X509_new();
  require(cert != nullptr, "certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  require(X509_set_pubkey(cert, key) == 1, "public key");
  return cert;
}

}  // namespace

TestCa::TestCa(const char* server_names) {
  ca_key_ = new_key();
  ca_cert_ = new_certificate("Talvoren test CA", ca_key_, 1);
  require(X509_set_issuer_name(ca_cert_, X509_get_subject_name(ca_cert_)) == 1, "issuer");
  add_extension(ca_cert_, ca_cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca_cert_, ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca_cert_, ca_cert_, NID_subject_key_identifier, "hash");
  require(X509_sign(ca_cert_, ca_key_, EVP_sha256()) > 0, "signing the CA");

  server_key_ = new_key();
  server_cert_ = new_certificate("127.0.0.1", server_key_, 2);
  require(X509_set_issuer_name(server_cert_, X509_get_subject_name(ca_cert_)) == 1, "issuer");
  add_extension(server_cert_, ca_cert_, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server_cert_, ca_cert_, NID_key_usage, "critical,digitalSignature");
  add_extension(server_cert_, ca_cert_, NID_ext_key_usage, "serverAuth");
  add_extension(server_cert_, ca_cert_, NID_subject_alt_name, server_names);
  add_extension(server_cert_, ca_cert_, NID_authority_key_identifier, "keyid");
  require(X509_sign(server_cert_, ca_key_, EVP_sha256()) > 0, "signing the server certificate");

  BIO* bio = BIO_new(BIO_s_mem());
  require(bio != nullptr && PEM_write_bio_X509(bio, ca_cert_) == 1, "writing PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  ca_pem_.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);
}

TestCa::~TestCa() {
  X509_free(server_cert_);
  EVP_PKEY_free(server_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
}

}  // namespace talvoren::testing
