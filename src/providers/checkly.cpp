#include "providers/checkly.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/text.hpp"
#include "providers/settings.hpp"

namespace checkly {

const ProviderDescriptor descriptor{
    .kind = "checkly",
    .name = "Checkly",
    .api_host = "https://api.checklyhq.com",
    .dashboard_host = "https://app.checklyhq.com",
    .check = &check,
    .listing = ListingSpec{.required = {"account_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"account_id"}, .find = &find_candidates},
};

namespace {

// The whole days below the value, held to the signed 64-bit range; not-a-number is 0.
std::int64_t whole_days(double days) {
  if (std::isnan(days)) return 0;
  const double floored = std::floor(days);
  // 2^63 is the first double past the range; -2^63 is the last one inside it.
  if (floored >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (floored < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(floored);
}

std::vector<Status> read_statuses(const json& value) {
  std::vector<Status> statuses;
  for (const auto& entry : field::array(value)) statuses.push_back(read_status(entry));
  return statuses;
}

auto get_statuses(const RemoteContext& context, const RemoteInput& input) {
  return get(context.http, context.hosts, "/check-statuses", input.value("account_id"), input.token, read_statuses);
}

}  // namespace

Status read_status(const json& value) {
  field::object(value);
  return Status{
      field::text(value, "name"),
      field::text(value, "checkId"),
      field::boolean_or(value, "hasFailures", false),
      field::boolean_or(value, "hasErrors", false),
      field::boolean_or(value, "isDegraded", false),
      field::opt_number(value, "sslDaysRemaining"),
  };
}

CheckOutcome status_outcome(const Status& status) {
  std::string suffix;
  if (status.sslDaysRemaining) {
    suffix = std::string(middle_dot_separator) + "certificate " + std::to_string(whole_days(*status.sslDaysRemaining)) +
             " days left";
  }
  if (status.hasFailures) return {Level::fail, "failing" + suffix, std::nullopt};
  if (status.hasErrors) return {Level::warn, "the check itself errored" + suffix, std::nullopt};
  if (status.isDegraded) return {Level::warn, "degraded" + suffix, std::nullopt};
  return {Level::ok, "passing" + suffix, std::nullopt};
}

HttpRequest api_request(const ProviderHosts& hosts, std::string_view path, const std::string& account_id,
                        const std::string& token) {
  HttpRequest request = bearer_get(hosts.api_of(descriptor) + "/v1" + std::string(path), token);
  // A value with a line break is refused by the client: nothing is sent then.
  request.headers.push_back({"X-Checkly-Account", account_id});
  return request;
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto account_id = require_setting(account.settings, "account_id");
  if (!account_id) co_return account_id.take_error();
  const auto check_id = require_setting(service.settings, "check_id");
  if (!check_id) co_return check_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/checks/" + *check_id;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const auto status = co_await get(context.http, context.hosts, "/check-statuses/" + path_escaped(*check_id),
                                   *account_id, *token, read_status);
  if (!status) co_return unknown_outcome(status.error(), link);
  auto outcome = status_outcome(*status);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto statuses = co_await get_statuses(context, input);
  if (!statuses) co_return statuses.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& status : *statuses) rows.push_back({status.checkId, status.name, std::nullopt, std::nullopt});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto statuses = co_await get_statuses(context, input);
  if (!statuses) co_return statuses.take_error();
  co_return std::vector<Candidate>{{input.value("account_id"), std::string(descriptor.name)}};
}

}  // namespace checkly
