#pragma once
// What the account-less checks need to run in a test: a context with a clock the test
// sets, host-name lookups answered by the test, and a private io_context that runs the checks.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "test_loop.hpp"
#include "common/clock.hpp"
#include "config/model.hpp"
#include "net/host_lookup.hpp"
#include "net/http_client.hpp"
#include "platform/credential_store.hpp"
#include "providers/check.hpp"
#include "providers/hosts.hpp"
#include "secrets/token_store.hpp"

struct NoCredentials final : CredentialStore {
  Result<std::optional<std::string>> read(const std::string&) override { return std::optional<std::string>{}; }
  Status write(const std::string&, const std::string&) override { return done(); }
  Status remove(const std::string&) override { return done(); }
};

// Wall time stays where the test puts it; each reading of the monotonic clock moves it on
// by `step`, so a check's measured time is exactly one step.
struct FakeClock final : Clock {
  std::int64_t now = std::time(nullptr);
  std::chrono::steady_clock::duration step{};
  mutable std::chrono::steady_clock::time_point steady{};

  std::int64_t unix_seconds() const override { return now; }
  std::chrono::steady_clock::time_point steady_now() const override { return std::exchange(steady, steady + step); }
};

// The names the checks' tests look up, answered here instead of by the machine's resolver:
// "localhost" is the loopback address and no other name resolves.
inline std::optional<Addresses> local_answers(const std::string& host) {
  if (host == "localhost") return Addresses{asio::ip::address_v4::loopback()};
  return std::nullopt;
}

struct CheckHarness {
  explicit CheckHarness(HttpSettings http_settings = {}) : http(test_loop(), std::move(http_settings)) {}

  NoCredentials credentials;
  TokenStore tokens{credentials};
  ProviderHosts hosts = default_hosts();
  FakeClock clock;
  asio::io_context io;
  HttpClient http;
  CheckContext context{http, tokens, hosts, clock, HostLookups(local_answers)};

  template <class T>
  T run(asio::awaitable<T> work) {
    std::optional<T> result;
    auto keep = [&result, work = std::move(work)]() mutable -> asio::awaitable<void> {
      result.emplace(co_await std::move(work));
    };
    asio::co_spawn(io, std::move(keep), [](std::exception_ptr thrown) {
      if (thrown) std::rethrow_exception(thrown);
    });
    io.restart();
    io.run();
    return std::move(*result);
  }
};
