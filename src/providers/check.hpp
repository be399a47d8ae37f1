#pragma once
// Checking one configured item: the outcome record, what a check reaches besides its
// inputs, and the entry point that dispatches on the item's kind.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "config/model.hpp"
#include "net/host_lookup.hpp"

class HttpClient;
class TokenStore;
struct ProviderHosts;

struct CheckOutcome {
  Level level = Level::unknown;
  std::string detail;
  std::optional<std::string> url;
};

// The outcome of a check that could not tell: level unknown, the text, the link if any.
inline CheckOutcome unknown_outcome(std::string text, std::optional<std::string> link = std::nullopt) {
  return {Level::unknown, std::move(text), std::move(link)};
}

// Everything a check, a listing or a discovery may use besides its own inputs.
struct CheckContext {
  HttpClient& http;
  TokenStore& tokens;
  const ProviderHosts& hosts;
  const Clock& clock;
  // Host-name lookups of the TCP, DNS and certificate checks.
  HostLookups lookups{};
  // The certificate check's trust roots, a PEM file; empty: the system's store, the roots
  // the HTTP client trusts. Tests point it at their own authority.
  std::string tls_roots_file = {};
  // The network checks' time limit: the DNS check's lookup; the port check's lookup and
  // connects together; a certificate attempt's lookup and connects together, then its
  // handshake alone.
  std::chrono::milliseconds step_limit = std::chrono::seconds(10);
};

asio::awaitable<Result<CheckOutcome>> check_service(const CheckContext& context, const Service& service,
                                                    const Account* account);
