#include "providers/mail.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "common/dates.hpp"
#include "common/text.hpp"
#include "providers/request.hpp"

namespace {

// Fewer emails than this say nothing about deliverability.
constexpr std::uint64_t min_emails = 20;

// A counter that is 0 when absent; null or anything but a whole number is unreadable.
std::uint64_t counter(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? 0 : field::as_u64(*found, key);
}

// Postmark authenticates with a server token in a header of its own, never Authorization.
template <class Read>
auto postmark_get(HttpClient& http, const ProviderHosts& hosts, const std::string& path, const std::string& token,
                  Read read) {
  HttpRequest request;
  request.url = hosts.api_of("postmark") + path;
  request.headers.push_back({"X-Postmark-Server-Token", token, true});
  return send_json(http, std::move(request), std::string(provider_name("postmark")), std::move(read));
}

auto get_resend_emails(HttpClient& http, const ProviderHosts& hosts, const std::string& token, std::string limit) {
  return get_json(http, std::string(provider_name("resend")), hosts.api_of("resend") + "/emails", token,
                  {{"limit", std::move(limit)}}, read_resend_emails);
}

// The level and detail for `bad` of `total` emails; `noun` says what counted as bad and
// `when` ends the detail.
CheckOutcome delivery_outcome(double bad, std::uint64_t total, std::string_view noun, std::string_view when,
                              std::string link) {
  if (total < min_emails) {
    return {Level::ok, fmt::format("only {} emails, too few to judge {}", total, when), std::move(link)};
  }
  const double share = bad * 100.0 / static_cast<double>(total);
  const Level level = share >= 10.0 ? Level::fail : share >= 5.0 ? Level::warn : Level::ok;
  return {level, fmt::format("{:.1f}% {} of {} emails {}", share, noun, total, when), std::move(link)};
}

bool is_bad_event(const std::optional<std::string>& event) {
  static constexpr std::array<std::string_view, 4> bad{"bounced", "complained", "suppressed", "failed"};
  return event && std::find(bad.begin(), bad.end(), *event) != bad.end();
}

std::string read_server_name(const json& value) { return field::text(field::object(value), "Name"); }

}  // namespace

PostmarkStats read_postmark_stats(const json& value) {
  field::object(value);
  return {counter(value, "Sent"), counter(value, "Bounced"), counter(value, "SpamComplaints")};
}

ResendEmails read_resend_emails(const json& value) {
  ResendEmails emails;
  for (const auto& email : field::array(field::required(field::object(value), "data"))) {
    emails.data.push_back({field::opt_text(field::object(email), "last_event")});
  }
  return emails;
}

std::string postmark_from_date(const Clock& clock) { return utc_date_text(clock.unix_seconds() - 7 * 86'400); }

asio::awaitable<Result<CheckOutcome>> check_postmark(const CheckContext& context, const Service&,
                                                     const Account& account) {
  std::string link = context.hosts.dashboard_of("postmark") + "/servers";
  const auto token = token_for(context.tokens, account.id);
  if (!token) co_return CheckOutcome{Level::unknown, token.error(), link};
  const auto stats = co_await postmark_get(context.http, context.hosts,
                                           "/stats/outbound?fromdate=" + postmark_from_date(context.clock), *token,
                                           read_postmark_stats);
  if (!stats) co_return CheckOutcome{Level::unknown, stats.error(), link};
  // Summed as doubles: two counters near the top of their range must not wrap around.
  const double bad = static_cast<double>(stats->bounced) + static_cast<double>(stats->spam_complaints);
  co_return delivery_outcome(bad, stats->sent, "bounced or reported", "this week", std::move(link));
}

asio::awaitable<Result<CheckOutcome>> check_resend(const CheckContext& context, const Service&,
                                                   const Account& account) {
  std::string link = context.hosts.dashboard_of("resend") + "/emails";
  const auto token = token_for(context.tokens, account.id);
  if (!token) co_return CheckOutcome{Level::unknown, token.error(), link};
  const auto emails = co_await get_resend_emails(context.http, context.hosts, *token, "100");
  if (!emails) co_return CheckOutcome{Level::unknown, emails.error(), link};
  const auto bad = std::count_if(emails->data.begin(), emails->data.end(),
                                 [](const ResendEmail& email) { return is_bad_event(email.last_event); });
  co_return delivery_outcome(static_cast<double>(bad), emails->data.size(), "bounced or failed", "recently",
                             std::move(link));
}

asio::awaitable<Candidates> find_postmark_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto name = co_await postmark_get(context.http, context.hosts, "/server", input.token, read_server_name);
  if (!name) co_return name.take_error();
  co_return std::vector<Candidate>{
      {"", std::string(provider_name("postmark")) + std::string(middle_dot_separator) + *name}};
}

// Whatever the list holds, a readable one proves the key: an account that never sent
// mail is as good as any.
asio::awaitable<Candidates> find_resend_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto emails = co_await get_resend_emails(context.http, context.hosts, input.token, "1");
  if (!emails) co_return emails.take_error();
  co_return std::vector<Candidate>{{"", std::string(provider_name("resend"))}};
}

std::vector<RemoteItem> fixed_delivery_item() {
  return {{"delivery", "Delivery", std::nullopt, "Bounces and spam complaints"}};
}

asio::awaitable<RemoteItems> list_delivery_items(const RemoteContext&, const RemoteInput&) {
  co_return fixed_delivery_item();
}
