#include <asio/this_coro.hpp>

#include "providers/discovery.hpp"

#include <algorithm>
#include <utility>

#include "common/text.hpp"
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
#include "providers/googleplay.hpp"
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

// Each provider's discovery header is included here and its kind listed once below, one
// line each, in alphabetical order: {"fly", {"org"}, &find_fly_candidates}.

std::span<const DiscoveryEntry> registered_discoveries() {
  static const std::vector<DiscoveryEntry> discoveries{
      {"appstore", {"key_id", "issuer_id"}, &find_appstore_candidates},
      {"betterstack", {}, &betterstack::find_candidates},
      {"bitbucket", {"workspace"}, &bitbucket::find_candidates},
      {"buildkite", {}, &buildkite::find_candidates},
      {"checkly", {"account_id"}, &checkly::find_candidates},
      {"cloudflare", {}, &cloudflare::find_candidates},
      {"eas", {}, &eas::find_candidates},
      {"fly", {"org"}, &fly::find_candidates},
      {"github", {}, &github::find_candidates},
      {"gitlab", {"host"}, &gitlab::find_candidates},
      {"googleplay", {}, &find_googleplay_candidates},
      {"jenkins", {"host", "username"}, &jenkins::find_candidates},
      {"neon", {}, &neon::find_candidates},
      {"netlify", {}, &netlify::find_candidates},
      {"posthog", {"host"}, &posthog::find_candidates},
      {"postmark", {}, &find_postmark_candidates},
      {"railway", {}, &railway::find_candidates},
      {"render", {}, &render::find_candidates},
      {"resend", {}, &find_resend_candidates},
      {"sentry", {}, &sentry::find_candidates},
      {"stripe", {}, &find_stripe_candidates},
      {"supabase", {}, &supabase::find_candidates},
      {"uptimerobot", {}, &uptimerobot::find_candidates},
      {"vercel", {}, &vercel::find_candidates},
  };
  return discoveries;
}

std::string candidates_json(const std::vector<Candidate>& candidates) {
  ordered_json rows = ordered_json::array();
  for (const auto& candidate : candidates) {
    ordered_json row;
    row["key"] = candidate.key;
    row["name"] = candidate.name;
    rows.push_back(std::move(row));
  }
  return to_compact_json(rows);
}

Result<std::string> require_option(const json& options, std::string_view key) {
  if (options.is_object()) {
    const auto found = options.find(key);
    if (found != options.end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
      return found->get<std::string>();
    }
  }
  return error("Fill in " + std::string(key) + " first");
}

asio::awaitable<Candidates> discover_candidates(std::span<const DiscoveryEntry> table, const ProviderHosts& hosts,
                                                const Clock& clock, const std::string& kind,
                                                const std::string& token, const json& options) {
  // The token comes first, before the kind is even looked at.
  RemoteInput input{{}, std::string(trim_ws(token))};
  if (input.token.empty()) co_return error("Paste a token first");
  // A client of the call's own, with the defaults these calls want, on the caller's loop.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.kind == kind; });
  if (entry == table.end()) co_return unknown_provider(kind);
  for (const auto key : entry->required) {
    auto value = require_option(options, key);
    if (!value) co_return value.take_error();
    input.values.emplace_back(key, std::move(value).value());
  }
  const RemoteContext context{client, hosts, clock};
  co_return co_await entry->find(context, input);
}

asio::awaitable<Result<std::string>> discover_reply(const ProviderHosts& hosts, const Clock& clock, std::string kind,
                                                    std::string token, json options) {
  auto candidates = co_await discover_candidates(registered_discoveries(), hosts, clock, kind, token, options);
  if (!candidates) co_return candidates.take_error();
  co_return candidates_json(*candidates);
}
