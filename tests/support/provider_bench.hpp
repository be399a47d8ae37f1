#pragma once
// The surroundings of a provider check in tests: a replay server standing in for every
// provider's API host, tokens kept in memory, and a clock moved by hand.
#include <map>
#include <string>

#include <asio/io_context.hpp>

#include "http_settings.hpp"
#include "manual_clock.hpp"
#include "net/http_client.hpp"
#include "platform/credential_store.hpp"
#include "providers/check.hpp"
#include "providers/hosts.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"
#include "secrets/token_store.hpp"

struct MemoryCredentials final : CredentialStore {
  Result<std::optional<std::string>> read(const std::string& account_id) override {
    const auto it = tokens.find(account_id);
    if (it == tokens.end()) return std::optional<std::string>();
    return std::optional(it->second);
  }
  Status write(const std::string& account_id, const std::string& token) override {
    tokens[account_id] = token;
    return done();
  }
  Status remove(const std::string& account_id) override {
    tokens.erase(account_id);
    return done();
  }
  std::map<std::string, std::string> tokens;
};

struct ProviderBench {
  ReplayServer server;
  MemoryCredentials credentials;
  TokenStore tokens{credentials};
  HttpClient http{short_limit()};
  ProviderHosts hosts = with_api_base(default_hosts(), server.base_url());
  ManualClock clock;
  asio::io_context blocking;
  CheckContext context{http, tokens, hosts, clock, blocking.get_executor()};

  Result<CheckOutcome> check(const Service& service, const Account& account) {
    return run_awaitable(check_service(context, service, &account));
  }
};
