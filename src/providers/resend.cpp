#include "providers/resend.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "providers/hosts.hpp"
#include "providers/mail.hpp"
#include "providers/request.hpp"

namespace resend {

const ProviderDescriptor descriptor{
    .kind = "resend",
    .name = "Resend",
    .api_host = "https://api.resend.com",
    .dashboard_host = "https://resend.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
    .reuse = {300, 300},
};

namespace {

auto get_emails(HttpClient& http, const ProviderHosts& hosts, const std::string& token, std::string limit) {
  return get_json(http, std::string(descriptor.name), hosts.api_of(descriptor) + "/emails", token,
                  {{"limit", std::move(limit)}}, read_emails);
}

bool is_bad_event(const std::optional<std::string>& event) {
  static constexpr std::array<std::string_view, 4> bad{"bounced", "complained", "suppressed", "failed"};
  return event && std::find(bad.begin(), bad.end(), *event) != bad.end();
}

}  // namespace

Emails read_emails(const json& value) {
  Emails emails;
  for (const auto& email : field::array(field::required(field::object(value), "data"))) {
    emails.data.push_back({field::opt_text(field::object(email), "last_event")});
  }
  return emails;
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service&, const Account& account) {
  std::string link = context.hosts.dashboard_of(descriptor) + "/emails";
  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const auto emails = co_await get_emails(context.http, context.hosts, *token, "100");
  if (!emails) co_return unknown_outcome(emails.error(), link);
  const auto bad = std::count_if(emails->data.begin(), emails->data.end(),
                                 [](const Email& email) { return is_bad_event(email.last_event); });
  co_return mail::delivery_outcome(static_cast<double>(bad), emails->data.size(), "bounced or failed", "recently",
                                   std::move(link));
}

asio::awaitable<RemoteItems> list_items(const RemoteContext&, const RemoteInput&) {
  co_return mail::fixed_delivery_item();
}

// Whatever the list holds, a readable one proves the key: an account that never sent
// mail is as good as any.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto emails = co_await get_emails(context.http, context.hosts, input.token, "1");
  if (!emails) co_return emails.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace resend
