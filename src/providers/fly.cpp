/*
 * Reports on an app's Fly.io machines through the Machines API, and lists or discovers an
 * organization's apps. check reads the app setting and the account's token, fetches
 * /v1/apps/{app}/machines and passes the parsed machines to machines_outcome, then attaches the
 * dashboard link. list_items and find_candidates both go through organization_apps, which asks
 * /v1/apps for the typed org. Listing turns each app into a row, while discovery uses only the
 * fact that the reply succeeded. The descriptor registers these entry points and requires org for
 * the listing and the discovery.
 */
#include "providers/fly.hpp"

#include <algorithm>
#include <utility>

#include "common/text.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace fly {

const ProviderDescriptor descriptor{
    .kind = "fly",
    .name = "Fly.io",
    .api_host = "https://api.machines.dev",
    .dashboard_host = "https://fly.io",
    .check = &check,
    .listing = ListingSpec{.required = {"org"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"org"}, .find = &find_candidates},
};

namespace {

Check read_check(const json& value) { return {field::text(field::object(value), "status")}; }

Machine read_machine(const json& value) {
  const json& object = field::object(value);
  // The machine's state is required text, and its checks start empty.
  Machine machine{field::text(object, "state"), {}};
  // Absent means no checks; null is not a list.
  if (const auto found = object.find("checks"); found != object.end()) {
    for (const json& check : field::array(*found)) machine.checks.push_back(read_check(check));
  }
  return machine;
}

// True when any check of any machine has exactly this status; machines without checks never match.
bool any_check(const std::vector<Machine>& machines, std::string_view status) {
  return std::any_of(machines.begin(), machines.end(), [&](const Machine& machine) {
    return std::any_of(machine.checks.begin(), machine.checks.end(),
                       [&](const Check& check) { return check.status == status; });
  });
}

// Only these three states count as in motion. A machine that is "stopped", for instance, lowers
// the started count but leaves the level ok.
bool in_transition(const Machine& machine) {
  return machine.state == "replacing" || machine.state == "starting" || machine.state == "created";
}

std::string api_base(const ProviderHosts& hosts) { return hosts.api_of(descriptor) + "/v1"; }

App read_app(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "name"), field::opt_u64(object, "machine_count")};
}

asio::awaitable<Result<Apps>> organization_apps(const RemoteContext& context, const RemoteInput& input) {
  // A single request with no paging, so listing shows whatever this one reply holds.
  return get_json(context.http, std::string(descriptor.name), api_base(context.hosts) + "/apps", input.token,
                  {{"org_slug", input.value("org")}}, read_apps);
}

// A count of 1 gives "1 machine" and 0 or 3 give "0 machines" and "3 machines"; with no count
// there is no line.
std::optional<std::string> machine_count_line(const std::optional<std::uint64_t>& count) {
  if (!count) return std::nullopt;
  return std::to_string(*count) + " machine" + (*count == 1 ? "" : "s");
}

}  // namespace

Apps read_apps(const json& value) {
  Apps apps;
  // A reply without "apps" is a fault, and each app needs a name; machine_count may be missing.
  for (const json& app : field::array(field::required(value, "apps"))) apps.apps.push_back(read_app(app));
  return apps;
}

std::vector<Machine> read_machines(const json& value) {
  std::vector<Machine> machines;
  for (const json& machine : field::array(value)) machines.push_back(read_machine(machine));
  return machines;
}

// The order of the tests sets the precedence: a critical check fails before a warning check warns,
// and both outrank machines in transition. For example, 3 machines with 2 started and one critical
// check give fail with "2 of 3 machines started", the separator and "a health check is failing".
CheckOutcome machines_outcome(const std::vector<Machine>& machines) {
  if (machines.empty()) return {Level::unknown, "no machines", std::nullopt};
  const auto started = std::count_if(machines.begin(), machines.end(),
                                     [](const Machine& machine) { return machine.state == "started"; });
  // The word "machines" stays plural whatever the count, for example "1 of 1 machines started".
  std::string summary = std::to_string(started) + " of " + std::to_string(machines.size()) + " machines started";
  const auto with = [&](std::string_view note) {
    return summary + std::string(middle_dot_separator) + std::string(note);
  };
  if (any_check(machines, "critical")) return {Level::fail, with("a health check is failing"), std::nullopt};
  if (any_check(machines, "warning")) return {Level::warn, with("a health check is warning"), std::nullopt};
  if (std::any_of(machines.begin(), machines.end(), in_transition)) return {Level::running, summary, std::nullopt};
  const bool checked =
      std::any_of(machines.begin(), machines.end(), [](const Machine& machine) { return !machine.checks.empty(); });
  if (checked) return {Level::ok, with("checks passing"), std::nullopt};
  return {Level::ok, summary, std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto app = require_setting(service.settings, "app");
  if (!app) co_return app.take_error();
  // The link is built before the token is fetched, so every later unknown outcome can carry it.
  const std::string link = context.hosts.dashboard_of(descriptor) + "/apps/" + *app;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  // The app name goes in as a single path segment through escaped_url, rather than being joined
  // into the string by hand.
  const std::string url = escaped_url(api_base(context.hosts), {"apps", *app, "machines"});
  const auto machines = co_await get_json(context.http, std::string(descriptor.name), url, *token, {}, read_machines);
  if (!machines) co_return unknown_outcome(machines.error(), link);
  auto outcome = machines_outcome(*machines);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto apps = co_await organization_apps(context, input);
  if (!apps) co_return apps.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& app : apps->apps) {
    // The app name serves as both the row's value and its label, without the organization.
    rows.push_back({app.name, app.name, std::nullopt, machine_count_line(app.machine_count)});
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  // Reading the apps proves the token can see the organization; the apps themselves
  // are not needed.
  const auto apps = co_await organization_apps(context, input);
  if (!apps) co_return apps.take_error();
  const std::string& org = input.value("org");
  // The single candidate's value is the org, and its label is the provider name, the separator and
  // the org.
  co_return std::vector<Candidate>{{org, std::string(descriptor.name) + std::string(middle_dot_separator) + org}};
}

}  // namespace fly
