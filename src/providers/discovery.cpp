#include "providers/discovery.hpp"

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
#include "providers/googleplay.hpp"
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
