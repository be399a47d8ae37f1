#include "providers/listing.hpp"

#include <iterator>
#include <utility>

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
#include "providers/sentry.hpp"
#include "providers/stripe.hpp"
#include "providers/supabase.hpp"
#include "providers/uptimerobot.hpp"
#include "providers/vercel.hpp"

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
