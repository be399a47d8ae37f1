// One TLS connection of the certificate check: connect, handshake, read the leaf's dates.
#include <chrono>
#include <memory>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "providers/expiry.hpp"
#include "providers/network.hpp"

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

bool is_address_literal(const std::string& host) {
  asio::error_code not_address;
  asio::ip::make_address(host, not_address);
  return !not_address && host.find('%') == std::string::npos;
}

bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A DNS name a TLS client can present: dot-separated labels of letters, digits, hyphens
// and underscores, none empty or longer than 63, none starting or ending with a hyphen,
// 253 characters at most, one trailing dot allowed, and a last label that is not all
// digits (that would be a malformed address).
bool is_dns_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  bool last_all_digits = false;
  for (std::size_t start = 0; start <= name.size();) {
    const auto end = std::min(name.find('.', start), name.size());
    const auto label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    last_all_digits = true;
    for (const char c : label) {
      if (!is_label_character(c)) return false;
      last_all_digits = last_all_digits && c >= '0' && c <= '9';
    }
    start = end + 1;
  }
  return !last_all_digits;
}

// OpenSSL's own verify texts ("hostname mismatch", "self-signed certificate") do not name
// the reason in words the plain-language texts look for, so the verify result is named here.
std::string rejection_text(SSL* ssl, const asio::error_code& failure) {
  const auto result = SSL_get_verify_result(ssl);
  switch (result) {
    case X509_V_OK: return failure.message();
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "invalid peer certificate: not valid for name";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return "invalid peer certificate: unknown issuer";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "invalid peer certificate: expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "invalid peer certificate: not valid yet";
    default: return fmt::format("invalid peer certificate: {}", X509_verify_cert_error_string(result));
  }
}

std::optional<std::int64_t> unix_seconds(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                            day{static_cast<unsigned>(parts.tm_mday)}};
  if (!date.ok()) return std::nullopt;
  const auto midnight = sys_days{date}.time_since_epoch();
  return duration_cast<seconds>(midnight).count() + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

// The client side of one attempt: TLS 1.2 or 1.3, and the trust roots when verifying,
// AcceptAny when not.
asio::error_code configure(asio::ssl::context& tls, const CheckContext& context, bool verify) {
  asio::error_code failure;
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  tls.set_verify_mode(asio::ssl::verify_peer, failure);
  if (failure) return failure;
  if (!verify) tls.set_verify_callback(AcceptAny{}, failure);
  else if (context.tls_roots_file.empty()) tls.set_default_verify_paths(failure);
  else tls.load_verify_file(context.tls_roots_file, failure);
  return failure;
}

bool name_the_server(SSL* ssl, const std::string& host, bool address, bool verify) {
  if (!address && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
  if (!verify) return true;
  auto* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return address ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                 : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

}  // namespace

bool AcceptAny::operator()(bool, asio::ssl::verify_context&) const { return true; }

// GCC 12 at -O2 reports Asio's coroutine frame, made and freed by its promise's own new and
// sized delete, as a mismatched pair; the report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<CertificateFetch> tls_certificate_expiry(const CheckContext& context, std::string host,
                                                         std::uint16_t port, bool verify) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  if (const auto failure = configure(tls, context, verify)) co_return Rejected{failure.message()};
  const bool address = is_address_literal(host);
  if (!address && !is_dns_name(host)) co_return Failed{"that isn't a valid host name"};

  const auto deadline = std::chrono::steady_clock::now() + context.step_limit;
  auto connected = co_await connect_tcp(context.lookups, host, port, deadline);
  if (const auto* failure = std::get_if<ConnectFailure>(&connected)) {
    if (*failure == ConnectFailure::timed_out) co_return Failed{"timed out connecting"};
    co_return Failed{fmt::format("can't connect to {}:{}", host, port)};
  }
  asio::ssl::stream<tcp::socket> stream(std::move(std::get<tcp::socket>(connected)), tls);
  SSL* ssl = stream.native_handle();
  if (!name_the_server(ssl, host, address, verify)) co_return Rejected{"can't name the server to the TLS session"};

  // The handshake gets a limit of its own from the moment the connection stood: a slow
  // lookup or a silent address before it must not cut a server's handshake short.
  asio::steady_timer timer(co_await asio::this_coro::executor, context.step_limit);
  auto first =
      co_await (stream.async_handshake(asio::ssl::stream_base::client, use_tuple) || timer.async_wait(use_tuple));
  if (first.index() == 1) co_return Failed{"timed out during the TLS handshake"};
  if (const auto [failure] = std::get<0>(first); failure) co_return Rejected{rejection_text(ssl, failure)};

  const std::unique_ptr<X509, decltype(&X509_free)> leaf(SSL_get1_peer_certificate(ssl), &X509_free);
  if (!leaf) co_return Failed{"the server sent no certificate"};
  const auto not_after = unix_seconds(X509_get0_notAfter(leaf.get()));
  if (!not_after) co_return Failed{"unreadable certificate"};
  asio::error_code ignored;
  stream.next_layer().close(ignored);
  co_return Expiry{*not_after};
}
#pragma GCC diagnostic pop
