#pragma once
// A check harness whose providers all answer from one replay server, with a token stored
// for the account under test, and a way to run one provider check.
#include <string>

#include "check_harness.hpp"
#include "http_settings.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"

struct ProviderHarness : CheckHarness {
  ProviderHarness(const ReplayServer& server, const Account& account) : CheckHarness(short_limit()) {
    hosts = with_api_base(default_hosts(), server.base_url());
    if (!tokens.store_secret(account.id, "tok")) throw std::runtime_error("could not store the test token");
  }

  Result<CheckOutcome> check(ProviderCheck check, const Service& service, const Account& account) {
    return run(check(context, service, account));
  }
};
