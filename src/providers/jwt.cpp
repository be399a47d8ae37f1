#include "providers/jwt.hpp"

#include <array>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

void SigningKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

namespace {

// Never asks for a passphrase: an encrypted key is simply unreadable here (and OpenSSL's
// default would prompt on the terminal).
int no_passphrase(char*, int, int, void*) { return 0; }

// Any unencrypted private key of `type` in PEM, whatever its structure.
EVP_PKEY* decode_private_key(std::string_view pem, const char* type) {
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* decoder =
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, type, EVP_PKEY_KEYPAIR, nullptr, nullptr);
  if (decoder == nullptr) return nullptr;
  OSSL_DECODER_CTX_set_pem_password_cb(decoder, no_passphrase, nullptr);
  auto data = reinterpret_cast<const unsigned char*>(pem.data());
  std::size_t length = pem.size();
  const bool decoded = OSSL_DECODER_from_data(decoder, &data, &length) == 1;
  OSSL_DECODER_CTX_free(decoder);
  ERR_clear_error();
  if (decoded && key != nullptr && EVP_PKEY_is_a(key, type)) return key;
  EVP_PKEY_free(key);
  return nullptr;
}

// Only the PKCS#8 label ("PRIVATE KEY") is read; SEC1 and encrypted forms are not.
EVP_PKEY* decode_pkcs8_key(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  PKCS8_PRIV_KEY_INFO* info = PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio, nullptr, no_passphrase, nullptr);
  BIO_free(bio);
  EVP_PKEY* key = info == nullptr ? nullptr : EVP_PKCS82PKEY(info);
  PKCS8_PRIV_KEY_INFO_free(info);
  ERR_clear_error();
  return key;
}

bool is_p256(EVP_PKEY* key) {
  std::array<char, 64> group{};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(), &length) != 1)
    return false;
  return std::string_view(group.data(), length) == SN_X9_62_prime256v1;
}

Result<std::string> digest_sign(EVP_PKEY* key, std::string_view input) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return error("out of memory");
  std::size_t length = 0;
  std::string signature;
  const auto data = reinterpret_cast<const unsigned char*>(input.data());
  bool signed_ok = EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                   EVP_DigestSign(context, nullptr, &length, data, input.size()) == 1;
  if (signed_ok) {
    signature.resize(length);
    signed_ok =
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length, data, input.size()) == 1;
    signature.resize(length);
  }
  EVP_MD_CTX_free(context);
  ERR_clear_error();
  if (!signed_ok) return error("signing failed");
  return signature;
}

// OpenSSL writes an ECDSA signature as a DER ECDSA-Sig-Value; JWS wants r and s as two
// 32-byte big-endian numbers side by side.
Result<std::string> der_to_raw_p256(const std::string& der) {
  auto data = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &data, static_cast<long>(der.size()));
  if (sig == nullptr) return error("unreadable ECDSA signature");
  std::string raw(64, '\0');
  auto out = reinterpret_cast<unsigned char*>(raw.data());
  const bool fits =
      BN_bn2binpad(ECDSA_SIG_get0_r(sig), out, 32) == 32 && BN_bn2binpad(ECDSA_SIG_get0_s(sig), out + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (!fits) return error("ECDSA signature too long for P-256");
  return raw;
}

}  // namespace

Result<SigningKey> read_es256_key(std::string_view pem) {
  EVP_PKEY* key = decode_pkcs8_key(pem);
  if (key == nullptr) return error("not a private key in PKCS#8 PEM");
  if (!EVP_PKEY_is_a(key, "EC") || !is_p256(key)) {
    EVP_PKEY_free(key);
    return error("not an EC key on P-256");
  }
  return SigningKey(key, JwtAlgorithm::es256);
}

Result<SigningKey> read_rs256_key(std::string_view pem) {
  EVP_PKEY* key = decode_private_key(pem, "RSA");
  if (key == nullptr) return error("not an RSA private key in PEM");
  return SigningKey(key, JwtAlgorithm::rs256);
}

Result<std::string> sign_jwt(const SigningKey& key, const ordered_json& header, const ordered_json& claims) {
  const std::string input = base64url(to_compact_json(header)) + "." + base64url(to_compact_json(claims));
  auto signature = digest_sign(key.key_.get(), input);
  if (signature && key.algorithm() == JwtAlgorithm::es256) signature = der_to_raw_p256(*signature);
  if (!signature) return signature.take_error();
  return input + "." + base64url(*signature);
}

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned v = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += alphabet[(v >> 18) & 0x3F];
    out += alphabet[(v >> 12) & 0x3F];
    if (rest == 2) out += alphabet[(v >> 6) & 0x3F];
  }
  return out;
}
