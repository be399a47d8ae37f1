#pragma once
// A check harness whose providers all answer from one replay server, with a token stored
// for the account under test; it runs provider checks, listings and discoveries. The
// bench and the fixture own the server as well.
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "commands/remote_commands.hpp"
#include "http_settings.hpp"
#include "providers/check.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"

namespace provider_tests {

// The token the harness stores for the account under test.
inline const std::string stored_token = "tok";

struct ProviderHarness : CheckHarness {
  // `account_id` gets the stored token; an empty id stores none.
  ProviderHarness(const ReplayServer& server, const std::string& account_id) : CheckHarness(short_limit()) {
    hosts = with_api_base(default_hosts(), server.base_url());
    if (!account_id.empty() && !tokens.store_secret(account_id, stored_token))
      throw std::runtime_error("could not store the test token");
  }

  // The check registered for the item's kind, through check_service.
  Result<CheckOutcome> check(const Service& service, const Account& account) {
    return run(check_service(context, service, &account));
  }
  Result<CheckOutcome> check(ProviderCheck check, const Service& service, const Account& account) {
    return run(check(context, service, account));
  }
  RemoteItems list(ListItems list, const RemoteInput& input) { return run(list(remote, input)); }
  Candidates find(FindCandidates find, const RemoteInput& input) { return run(find(remote, input)); }

  RemoteContext remote{http, hosts, clock};
};

// A replay server and a harness pointed at it.
struct ProviderBench {
  explicit ProviderBench(const std::string& account_id) : harness(server, account_id) {}

  Result<CheckOutcome> check(const Service& service, const Account& account) { return harness.check(service, account); }
  // The outcome when the provider answers a GET of `path` with `reply`.
  Result<CheckOutcome> answer(const std::string& path, Reply reply, const Service& service, const Account& account) {
    server.on("GET", path, std::move(reply));
    return check(service, account);
  }

  ReplayServer server;
  ProviderHarness harness;
};

// A test fixture for one provider's account, answered from the bench's server.
class ReplayedProvider : public testing::Test, public ProviderBench {
 protected:
  explicit ReplayedProvider(Account tested) : ProviderBench(tested.id), account(std::move(tested)) {}

  Result<CheckOutcome> run_check(ProviderCheck check, Settings settings) {
    return harness.check(check, Service{"watched", "", account.kind, account.id, std::move(settings)}, account);
  }

  Account account;
};

}  // namespace provider_tests
