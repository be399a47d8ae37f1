#include "providers/uptimerobot.hpp"

#include <utility>

#include "net/url.hpp"
#include "providers/request.hpp"

namespace uptimerobot {

const ProviderDescriptor descriptor{
    .kind = "uptimerobot",
    .name = "UptimeRobot",
    .api_host = "https://api.uptimerobot.com",
    .dashboard_host = "https://dashboard.uptimerobot.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

constexpr std::string_view refused = "request refused";
constexpr std::size_t page_size = 50;

Monitor read_monitor(const json& value) {
  field::object(value);
  return Monitor{field::u64(value, "id"), field::text(value, "friendly_name"), field::opt_text(value, "url"),
                 field::u8(value, "status")};
}

// A refused key comes inside a 2xx reply; other statuses have no words of their own.
std::string status_text(long status) { return api_status_text(descriptor.name, status); }

asio::awaitable<RemoteItems> monitor_rows(const RemoteContext& context, std::string key, std::uint64_t offset) {
  const auto monitors = co_await fetch_monitors(context.http, context.hosts, std::move(key), std::nullopt, offset);
  if (!monitors) co_return monitors.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& monitor : *monitors) {
    rows.push_back({std::to_string(monitor.id), monitor.friendly_name, std::nullopt, monitor.url});
  }
  co_return rows;
}

}  // namespace

Reply read_reply(const json& value) {
  Reply reply{field::text(value, "stat"), std::nullopt, std::nullopt};
  if (const auto* failure = field::optional(value, "error")) {
    field::object(*failure);
    reply.error = Failure{field::opt_text(*failure, "message")};
  }
  if (const auto* monitors = field::optional(value, "monitors")) {
    reply.monitors.emplace();
    for (const auto& monitor : field::array(*monitors)) reply.monitors->push_back(read_monitor(monitor));
  }
  return reply;
}

asio::awaitable<Result<std::vector<Monitor>>> fetch_monitors(HttpClient& client, const ProviderHosts& hosts,
                                                             std::string key, std::optional<std::string> monitors,
                                                             std::uint64_t offset) {
  std::vector<std::pair<std::string, std::string>> fields{{"api_key", std::move(key)},
                                                          {"format", "json"},
                                                          {"limit", std::to_string(page_size)},
                                                          {"offset", std::to_string(offset)}};
  if (monitors) fields.emplace_back("monitors", std::move(*monitors));
  HttpRequest request;
  request.method = "POST";
  request.url = hosts.api_of(descriptor) + "/v2/getMonitors";
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  // The client sends the body to this host only: a redirect elsewhere gets an empty one.
  request.body = form_body(fields);

  const auto reply =
      co_await send_and_read(client, std::move(request), std::string(descriptor.name), read_reply, status_text);
  if (!reply) co_return reply.take_error();
  if (reply->stat != "ok") {
    const auto& failure = reply->error;
    const std::string why = failure && failure->message ? *failure->message : std::string(refused);
    co_return error(std::string(descriptor.name) + ": " + why);
  }
  co_return std::move(reply->monitors).value_or(std::vector<Monitor>{});
}

CheckOutcome monitor_result(std::uint8_t status) {
  switch (status) {
    case 0: return {Level::unknown, "paused", std::nullopt};
    case 2: return {Level::ok, "up", std::nullopt};
    case 8: return {Level::warn, "seems down", std::nullopt};
    case 9: return {Level::fail, "down", std::nullopt};
    default: return {Level::unknown, "not checked yet", std::nullopt};
  }
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  auto monitor_id = require_setting(service.settings, "monitor_id");
  if (!monitor_id) co_return monitor_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/";

  auto key = co_await token_for(context.tokens, account.id);
  if (!key) co_return unknown_outcome(key.error(), link);
  const auto monitors =
      co_await fetch_monitors(context.http, context.hosts, std::move(key).value(), std::move(monitor_id).value(), 0);
  if (!monitors) co_return unknown_outcome(monitors.error(), link);
  if (monitors->empty()) co_return unknown_outcome("UptimeRobot doesn't know that monitor", link);
  auto outcome = monitor_result(monitors->front().status);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  co_return co_await fetch_pages(page_size, [&](int page) {
    return monitor_rows(context, input.token, static_cast<std::uint64_t>(page - 1) * page_size);
  });
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto monitors = co_await fetch_monitors(context.http, context.hosts, input.token, std::nullopt, 0);
  if (!monitors) co_return monitors.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace uptimerobot
