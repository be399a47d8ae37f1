#include <asio/this_coro.hpp>

#include "providers/listing.hpp"

#include <algorithm>
#include <utility>

#include "config/file.hpp"
#include "providers/appstore.hpp"
#include "providers/betterstack.hpp"
#include "providers/bitbucket.hpp"
#include "providers/buildkite.hpp"
#include "providers/checkly.hpp"
#include "providers/cloudflare.hpp"
#include "providers/eas.hpp"
#include "providers/fly.hpp"
#include "providers/github.hpp"
#include "providers/gitlab.hpp"
#include "providers/jenkins.hpp"
#include "providers/mail.hpp"
#include "providers/neon.hpp"
#include "providers/netlify.hpp"
#include "providers/posthog.hpp"
#include "providers/railway.hpp"
#include "providers/render.hpp"
#include "providers/request.hpp"
#include "providers/sentry.hpp"
#include "providers/stripe.hpp"
#include "providers/supabase.hpp"
#include "providers/uptimerobot.hpp"
#include "providers/vercel.hpp"
#include "secrets/token_store.hpp"

// Each provider's listing header is included here and its kind listed once below, one
// line each, in alphabetical order: {"fly", {"org"}, {}, &list_fly_items}.

std::span<const ListingEntry> registered_listings() {
  static const std::vector<ListingEntry> listings{
      {"appstore", {"key_id", "issuer_id"}, {}, &list_appstore_items},
      {"betterstack", {}, {}, &betterstack::list_items},
      {"bitbucket", {"workspace"}, {}, &bitbucket::list_items},
      {"buildkite", {"org"}, {}, &buildkite::list_items},
      {"checkly", {"account_id"}, {}, &checkly::list_items},
      {"cloudflare", {"account_id"}, {}, &cloudflare::list_items},
      {"eas", {}, {}, &eas::list_items},
      {"fly", {"org"}, {}, &fly::list_items},
      {"github", {}, {}, &github::list_items},
      {"gitlab", {"host"}, {}, &gitlab::list_items},
      {"jenkins", {"host", "username"}, {}, &jenkins::list_items},
      {"neon", {}, {}, &neon::list_items},
      {"netlify", {}, {}, &netlify::list_items},
      {"posthog", {"host", "project_id"}, {}, &posthog::list_items},
      {"postmark", {}, {}, &list_delivery_items},
      {"railway", {"project_id"}, {}, &railway::list_items},
      {"render", {"owner_id"}, {}, &render::list_items},
      {"resend", {}, {}, &list_delivery_items},
      {"sentry", {"org"}, {}, &sentry::list_items},
      {"stripe", {}, {}, &list_stripe_items},
      {"supabase", {}, {}, &supabase::list_items},
      {"uptimerobot", {}, {}, &uptimerobot::list_items},
      {"vercel", {}, "team_id", &vercel::list_items},
  };
  return listings;
}

std::string remote_items_json(const std::vector<RemoteItem>& items) {
  ordered_json rows = ordered_json::array();
  for (const auto& item : items) {
    ordered_json row;
    row["id"] = item.id;
    row["name"] = item.name;
    row["environment_id"] = text_or_null(item.environment_id);
    row["environment_name"] = text_or_null(item.environment_name);
    rows.push_back(std::move(row));
  }
  return to_compact_json(rows);
}

namespace {

// The settings the row names, as stored; the first required one absent fails.
Result<RemoteInput> read_settings(const ListingEntry& entry, const Settings& settings, std::string token) {
  RemoteInput input{{}, std::move(token)};
  for (const auto key : entry.required) {
    auto value = require_setting(settings, key);
    if (!value) return value.take_error();
    input.values.emplace_back(key, std::move(value).value());
  }
  if (!entry.optional.empty()) {
    if (auto value = setting_str(settings, entry.optional)) input.values.emplace_back(entry.optional, std::move(*value));
  }
  return input;
}

// The first account with exactly that id, copied so the configuration can go.
Result<Account> find_saved_account(const std::filesystem::path& config_dir, const std::string& account_id) {
  auto config = load_config(config_dir);
  if (!config) return config.take_error();
  for (auto& account : config->account) {
    if (account.id == account_id) return std::move(account);
  }
  return error("that account no longer exists");
}

}  // namespace

asio::awaitable<RemoteItems> list_remote_items(std::span<const ListingEntry> table,
                                               const std::filesystem::path& config_dir, TokenStore& tokens,
                                               const ProviderHosts& hosts, const Clock& clock,
                                               const std::string& account_id) {
  auto account = find_saved_account(config_dir, account_id);
  if (!account) co_return account.take_error();
  // The token is read for every kind, also for those refused below.
  auto token = token_for(tokens, account->id);
  if (!token) co_return token.take_error();
  // A client of the call's own, with the defaults these calls want, on the caller's loop.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.kind == account->kind; });
  if (entry == table.end()) co_return unknown_provider(account->kind);
  auto input = read_settings(*entry, account->settings, std::move(token).value());
  if (!input) co_return input.take_error();
  const RemoteContext context{client, hosts, clock};
  co_return co_await entry->list(context, *input);
}

asio::awaitable<Result<std::string>> list_remote_reply(std::filesystem::path config_dir, TokenStore& tokens,
                                                       const ProviderHosts& hosts, const Clock& clock,
                                                       std::string account_id) {
  auto items = co_await list_remote_items(registered_listings(), config_dir, tokens, hosts, clock, account_id);
  if (!items) co_return items.take_error();
  co_return remote_items_json(*items);
}

asio::awaitable<RemoteItems> fetch_pages(std::size_t page_size, PageFetch fetch_page, int page_limit) {
  std::vector<RemoteItem> items;
  for (int page = 1; page <= page_limit; ++page) {
    auto rows = co_await fetch_page(page);
    if (!rows) co_return rows.take_error();
    const std::size_t count = rows->size();
    std::move(rows->begin(), rows->end(), std::back_inserter(items));
    if (count < page_size) break;
  }
  co_return items;
}
