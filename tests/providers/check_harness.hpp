#pragma once
// What the account-less checks need to run in a test: a context with a clock the test
// sets, host-name lookups answered by the test, and the tests' coroutine runner. These
// checks need no account nor replay server, so they keep this thin variant of the
// provider rig (provider_rig.hpp), which builds on it.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "config/model.hpp"
#include "fake_clock.hpp"
#include "net/host_lookup.hpp"
#include "net/http_client.hpp"
#include "providers/check.hpp"
#include "providers/hosts.hpp"
#include "providers/registry.hpp"
#include "run_awaitable.hpp"
#include "secrets/memory_credential_store.hpp"
#include "secrets/token_store.hpp"
#include "test_loop.hpp"

// The names the checks' tests look up, answered here instead of by the machine's resolver:
// "localhost" is the loopback address and no other name resolves.
inline std::optional<Addresses> local_answers(const std::string& host) {
  if (host == "localhost") return Addresses{asio::ip::address_v4::loopback()};
  return std::nullopt;
}

struct CheckHarness {
  explicit CheckHarness(HttpSettings http_settings = {}) : http(test_loop(), std::move(http_settings)) {}

  const std::shared_ptr<MemoryCredentialStore> credentials_store = std::make_shared<MemoryCredentialStore>();
  MemoryCredentialStore& credentials = *credentials_store;
  TokenStore tokens{credentials_store};
  ProviderHosts hosts = default_hosts();
  FakeClock clock;
  HttpClient http;
  CheckContext context{http, tokens, hosts, clock, HostLookups(local_answers)};

  template <class T>
  T run(asio::awaitable<T> work) {
    return run_awaitable(std::move(work));
  }

  // The account-less check of `kind`, as the registry holds it.
  Result<CheckOutcome> check(std::string_view kind, const Settings& settings) {
    const auto* descriptor = find_descriptor(kind);
    if (descriptor == nullptr || descriptor->accountless_check == nullptr)
      throw std::logic_error("no account-less check " + std::string(kind));
    return run(descriptor->accountless_check(context, settings));
  }
};
