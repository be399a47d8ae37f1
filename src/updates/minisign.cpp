#include "updates/minisign.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

using Bytes = std::vector<unsigned char>;

std::optional<Bytes> from_base64(std::string_view text) {
  // Empty text is empty bytes; libsodium must not be handed the null buffer of an empty vector.
  if (text.empty()) return Bytes{};
  Bytes out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file, a carriage return before each line end dropped and a
// final empty line ignored.
std::optional<std::vector<std::string>> file_lines(std::string_view base64_file) {
  const auto decoded = from_base64(base64_file);
  if (!decoded) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

bool same_id(const unsigned char* id, const MinisignKey& key) { return std::equal(key.id.begin(), key.id.end(), id); }

}  // namespace

Result<MinisignKey> read_minisign_key(std::string_view base64_key_file) {
  if (sodium_init() < 0) return error("libsodium could not be initialised");
  const auto lines = file_lines(base64_key_file);
  const auto line = lines && lines->size() == 2 && (*lines)[0].starts_with(untrusted_prefix) ? from_base64((*lines)[1])
                                                                                             : std::nullopt;
  if (!line || line->size() != 42 || (*line)[0] != 'E' || (*line)[1] != 'd') {
    return error("the update key is not a minisign public key");
  }
  MinisignKey key;
  std::copy_n(line->begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(line->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Status verify_minisign(std::string_view data, std::string_view base64_signature_file, const MinisignKey& key) {
  const auto lines = file_lines(base64_signature_file);
  if (!lines || lines->size() != 4 || !(*lines)[0].starts_with(untrusted_prefix) ||
      !(*lines)[2].starts_with(trusted_prefix)) {
    return error("the signature is not a minisign signature");
  }
  const auto line = from_base64((*lines)[1]);
  const auto global = from_base64((*lines)[3]);
  if (!line || line->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return error("the signature is not a minisign signature");
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(line->data()), 2);
  if (algorithm != "ED" && algorithm != "Ed") return error("the signature uses an unknown algorithm");
  if (!same_id(line->data() + 2, key)) return error("the package was signed with another key");

  const unsigned char* signature = line->data() + 10;
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (algorithm == "ED") {
    crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(signature, message, message_size, key.key.data()) != 0) {
    return error("the package's signature does not verify");
  }
  const auto comment = std::string_view((*lines)[2]).substr(trusted_prefix.size());
  Bytes signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return error("the signature's trusted comment does not verify");
  }
  return done();
}
