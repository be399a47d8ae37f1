#pragma once
// The one way to test a provider: a replay server, the hosts pointed at it, and the
// account under test with its token stored. The rig reaches the kind's check, listing and
// discovery through the registry's descriptor, as the program does, so tests name no
// provider function. A provider's fixture is a test plus this rig.
#include <stdexcept>
#include <string>
#include <utility>

#include "check_harness.hpp"
#include "commands/remote_commands.hpp"
#include "common/json.hpp"
#include "providers/check.hpp"
#include "providers/descriptor.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"

namespace provider_tests {

// The token the rig stores for the account under test unless told another.
inline const std::string stored_token = "tok";

// The registry's descriptor of `kind`; a kind it lacks is a mistake in the test.
inline const ProviderDescriptor& descriptor_of(std::string_view kind) {
  const auto* found = find_descriptor(kind);
  if (found == nullptr) throw std::logic_error("no provider " + std::string(kind));
  return *found;
}

struct ProviderRig : CheckHarness {
  // `token` is stored for the account; an empty token stores none.
  explicit ProviderRig(Account tested, const std::string& token = stored_token) : account(std::move(tested)) {
    hosts = with_api_base(default_hosts(), server.base_url());
    if (!token.empty() && !tokens.store_secret(account.id, token))
      throw std::runtime_error("could not store the test token");
  }

  // An item of the account under test with these settings.
  Service item(Settings settings = {}) const { return {"watched", "", account.kind, account.id, std::move(settings)}; }

  // The check of the item's kind, for the item of `owner` (the account under test unless
  // a test hands another).
  Result<CheckOutcome> check(const Service& service) { return check(service, account); }
  Result<CheckOutcome> check(const Service& service, const Account& owner) {
    return run(descriptor_of(service.kind).check(context, service, owner));
  }
  Result<CheckOutcome> check_settings(Settings settings) { return check(item(std::move(settings))); }
  // The outcome when the provider answers a GET of `path` with `reply`.
  Result<CheckOutcome> answer(const std::string& path, Reply reply, const Service& service) {
    server.on("GET", path, std::move(reply));
    return check(service);
  }

  // The listing and the discovery of the account's kind.
  RemoteItems list(const RemoteInput& input) {
    const auto& listing = descriptor_of(account.kind).listing;
    if (!listing) throw std::logic_error("no listing for " + account.kind);
    return run(listing->list(remote, input));
  }
  Candidates find(const RemoteInput& input) {
    const auto& discovery = descriptor_of(account.kind).discovery;
    if (!discovery) throw std::logic_error("no discovery for " + account.kind);
    return run(discovery->find(remote, input));
  }
  // The discovery as the connect form runs it: the pasted token trimmed and the options read.
  Candidates discover(const std::string& pasted, const json& options = json::object()) {
    return run(discover_candidates(registered_discoveries(), hosts, clock, account.kind, pasted, options));
  }

  ReplayServer server;
  Account account;
  RemoteContext remote{http, hosts, clock};
};

}  // namespace provider_tests
