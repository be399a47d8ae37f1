#include "providers/postmark.hpp"

#include <string_view>

#include "common/dates.hpp"
#include "common/text.hpp"
#include "providers/hosts.hpp"
#include "providers/mail.hpp"
#include "providers/request.hpp"

namespace postmark {

const ProviderDescriptor descriptor{
    .kind = "postmark",
    .name = "Postmark",
    .api_host = "https://api.postmarkapp.com",
    .dashboard_host = "https://account.postmarkapp.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
    .reuse = {300, 300},
};

namespace {

// A counter that is 0 when absent; null or anything but a whole number is unreadable.
std::uint64_t counter(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? 0 : field::as_u64(*found, key);
}

// Postmark authenticates with a server token in a header of its own, never Authorization.
template <class Read>
auto get(HttpClient& http, const ProviderHosts& hosts, const std::string& path, const std::string& token, Read read) {
  HttpRequest request;
  request.url = hosts.api_of(descriptor) + path;
  request.headers.push_back({"X-Postmark-Server-Token", token, true});
  return send_json(http, std::move(request), std::string(descriptor.name), std::move(read));
}

std::string read_server_name(const json& value) { return field::text(field::object(value), "Name"); }

}  // namespace

Stats read_stats(const json& value) {
  field::object(value);
  return {counter(value, "Sent"), counter(value, "Bounced"), counter(value, "SpamComplaints")};
}

std::string from_date(const Clock& clock) { return utc_date_text(clock.unix_seconds() - 7 * 86'400); }

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service&, const Account& account) {
  std::string link = context.hosts.dashboard_of(descriptor) + "/servers";
  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const auto stats = co_await get(context.http, context.hosts, "/stats/outbound?fromdate=" + from_date(context.clock),
                                  *token, read_stats);
  if (!stats) co_return unknown_outcome(stats.error(), link);
  // Summed as doubles: two counters near the top of their range must not wrap around.
  const double bad = static_cast<double>(stats->bounced) + static_cast<double>(stats->spam_complaints);
  co_return mail::delivery_outcome(bad, stats->sent, "bounced or reported", "this week", std::move(link));
}

asio::awaitable<RemoteItems> list_items(const RemoteContext&, const RemoteInput&) {
  co_return mail::fixed_delivery_item();
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto name = co_await get(context.http, context.hosts, "/server", input.token, read_server_name);
  if (!name) co_return name.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name) + std::string(middle_dot_separator) + *name}};
}

}  // namespace postmark
