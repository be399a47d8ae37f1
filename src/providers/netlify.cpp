/*
 * Judges a Netlify site by the newest deploy the API returns, and gives account connection the
 * token's user and the sites it can read. check reads site_id and fetches one deploy via get_json
 * with read_deploys. It turns that deploy into a level through state_level and a detail through
 * deploy_detail, linking to the deploy's admin page when Netlify sent one. list_items pages
 * through /sites with fetch_pages; find_candidates reads /user.
 */
#include "providers/netlify.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace netlify {

const ProviderDescriptor descriptor{
    .kind = "netlify",
    .name = "Netlify",
    .api_host = "https://api.netlify.com",
    .dashboard_host = "https://app.netlify.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Deploy read_deploy(const json& value) {
  // Called only for its check, so an entry that is not an object fails before any field is read.
  field::object(value);
  return Deploy{
      field::text(value, "id"),
      field::text(value, "state"),
      field::opt_text(value, "branch"),
      field::opt_text(value, "title"),
      field::opt_text(value, "error_message"),
      field::opt_text(value, "admin_url"),
  };
}

}  // namespace

std::vector<Deploy> read_deploys(const json& value) {
  std::vector<Deploy> deploys;
  // The deploy reply is a bare JSON array, not an object wrapping one.
  for (const auto& entry : field::array(value)) deploys.push_back(read_deploy(entry));
  return deploys;
}

Level state_level(std::string_view state) {
  // The array size must equal the entry count. Most in-progress states count as running,
  // "pending_review" and "rejected" count as warn, and only "error" counts as fail.
  static constexpr std::array<std::pair<std::string_view, Level>, 15> table{{
      {"ready", Level::ok},
      {"new", Level::running},
      {"accepted", Level::running},
      {"enqueued", Level::running},
      {"building", Level::running},
      {"uploading", Level::running},
      {"uploaded", Level::running},
      {"preparing", Level::running},
      {"prepared", Level::running},
      {"processing", Level::running},
      {"processed", Level::running},
      {"retrying", Level::running},
      {"pending_review", Level::warn},
      {"rejected", Level::warn},
      {"error", Level::fail},
  }};
  return level_of(table, state);
}

std::string deploy_detail(const Deploy& deploy) {
  const std::string* message = deploy.error_message ? &*deploy.error_message : nullptr;
  // The title is used only when there is no error message at all. For example, error_message ""
  // with title "Fix" yields an empty message line, not "Fix".
  if (message == nullptr && deploy.title) message = &*deploy.title;
  return deploy_detail_line({underscores_to_blanks(deploy.state), deploy.branch ? std::string_view(*deploy.branch) : "",
                             first_line(message)});
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto site_id = require_setting(service.settings, "site_id");
  if (!site_id) co_return site_id.take_error();

  const auto token = co_await token_for(context.tokens, account.id);
  // There is no link on these outcomes, because the link needs admin_url from the reply.
  if (!token) co_return unknown_outcome(token.error());
  QueryPairs query{{"per_page", "1"}};
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/api/v1", {"sites", *site_id, "deploys"});
  const auto deploys =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), read_deploys);
  if (!deploys) co_return unknown_outcome(deploys.error());
  // Unlike Neon, a site with no deploys is unknown rather than ok.
  if (deploys->empty()) co_return unknown_outcome("no deploys yet");

  const Deploy& latest = deploys->front();
  std::optional<std::string> link;
  // For example, admin_url "A" and id "d1" give the link "A/deploys/d1"; without admin_url the
  // outcome carries no link.
  if (latest.admin_url) link = *latest.admin_url + "/deploys/" + latest.id;
  co_return CheckOutcome{state_level(latest.state), deploy_detail(latest), std::move(link)};
}

namespace {

struct Site {
  std::string id;
  std::string name;
};

struct User {
  std::string id;
  std::optional<std::string> full_name;
  std::optional<std::string> email;
};

std::vector<RemoteItem> read_site_rows(const json& value) {
  std::vector<RemoteItem> rows;
  for (const auto& site : field::array(value))
    rows.push_back({field::text(site, "id"), field::text(site, "name"), std::nullopt, std::nullopt});
  return rows;
}

User read_user(const json& value) {
  return User{field::text(value, "id"), field::opt_text(value, "full_name"), field::opt_text(value, "email")};
}

// Used as both the fetch_pages page size and the per_page query, so the two stay in step.
constexpr std::size_t sites_per_page = 100;

}  // namespace

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const std::string url = context.hosts.api_of(descriptor) + "/api/v1/sites";
  co_return co_await fetch_pages(sites_per_page, [&](int page) {
    QueryPairs query{{"per_page", std::to_string(sites_per_page)}, {"page", std::to_string(page)}};
    return get_json(context.http, std::string(descriptor.name), url, input.token, std::move(query), read_site_rows);
  });
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto user = co_await get_json(context.http, std::string(descriptor.name),
                                      context.hosts.api_of(descriptor) + "/api/v1/user", input.token, {}, read_user);
  if (!user) co_return user.take_error();
  // The label falls back from full_name to email to "Netlify"; for example, with no full name and
  // email "x", the label is "x".
  co_return std::vector<Candidate>{{user->id, user->full_name.value_or(user->email.value_or("Netlify"))}};
}

}  // namespace netlify
