#include "providers/registry.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "providers/appstore.hpp"
#include "providers/betterstack.hpp"
#include "providers/bitbucket.hpp"
#include "providers/buildkite.hpp"
#include "providers/checkly.hpp"
#include "providers/cloudflare.hpp"
#include "providers/eas.hpp"
#include "providers/expiry.hpp"
#include "providers/fly.hpp"
#include "providers/github.hpp"
#include "providers/gitlab.hpp"
#include "providers/googleplay.hpp"
#include "providers/http.hpp"
#include "providers/jenkins.hpp"
#include "providers/mail.hpp"
#include "providers/neon.hpp"
#include "providers/netlify.hpp"
#include "providers/network.hpp"
#include "providers/posthog.hpp"
#include "providers/railway.hpp"
#include "providers/render.hpp"
#include "providers/sentry.hpp"
#include "providers/stripe.hpp"
#include "providers/supabase.hpp"
#include "providers/uptimerobot.hpp"
#include "providers/vercel.hpp"

// Each check's header is included here and its kind listed once below, one line each,
// in the order of the kinds table: {"http", &check_website} among the account-less
// checks, {"github", &check_github} among the providers.

bool is_accountless_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kinds{"http", "domain", "tls", "tcp", "dns"};
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

CheckTables registered_checks() {
  static const std::vector<AccountlessEntry> accountless{
      {"http", &check_website},
      {"domain", &check_domain},
      {"tls", &check_tls},
      {"tcp", &check_tcp},
      {"dns", &check_dns},
  };
  static const std::vector<ProviderEntry> providers{
      {"appstore", &check_appstore},
      {"betterstack", &betterstack::check},
      {"bitbucket", &bitbucket::check},
      {"buildkite", &buildkite::check},
      {"checkly", &checkly::check},
      {"cloudflare", &cloudflare::check},
      {"eas", &eas::check},
      {"fly", &fly::check},
      {"github", &github::check},
      {"gitlab", &gitlab::check},
      {"googleplay", &check_googleplay},
      {"jenkins", &jenkins::check},
      {"neon", &neon::check},
      {"netlify", &netlify::check},
      {"posthog", &posthog::check},
      {"postmark", &check_postmark},
      {"railway", &railway::check},
      {"render", &render::check},
      {"resend", &check_resend},
      {"sentry", &sentry::check},
      {"stripe", &check_stripe},
      {"supabase", &supabase::check},
      {"uptimerobot", &uptimerobot::check},
      {"vercel", &vercel::check},
  };
  return {accountless, providers};
}
