#pragma once
// A provider's check, listing and discovery against a replay server that stands in for
// every provider's API, with one account's token stored.
#include <string>

#include "check_harness.hpp"
#include "http_settings.hpp"
#include "providers/remote.hpp"
#include "replay_server.hpp"

struct ReplayedProvider {
  ReplayedProvider(const std::string& account_id, const std::string& token) {
    harness.hosts = with_api_base(default_hosts(), server.base_url());
    (void)harness.tokens.store_secret(account_id, token);
  }

  // The check that check_service picks for the service's kind.
  Result<CheckOutcome> check(const Service& service, const Account& account) {
    return harness.run(check_service(harness.context, service, &account));
  }

  ReplayServer server;
  CheckHarness harness{short_limit()};
  RemoteContext remote{harness.http, harness.hosts, harness.clock};
};
