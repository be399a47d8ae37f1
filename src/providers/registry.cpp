#include "providers/registry.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "providers/appstore.hpp"
#include "providers/bitbucket.hpp"
#include "providers/expiry.hpp"
#include "providers/github.hpp"
#include "providers/gitlab.hpp"
#include "providers/googleplay.hpp"
#include "providers/http.hpp"
#include "providers/mail.hpp"
#include "providers/neon.hpp"
#include "providers/network.hpp"
#include "providers/sentry.hpp"
#include "providers/stripe.hpp"
#include "providers/supabase.hpp"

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
      {"bitbucket", &bitbucket::check},
      {"github", &github::check},
      {"gitlab", &gitlab::check},
      {"googleplay", &check_googleplay},
      {"neon", &neon::check},
      {"postmark", &check_postmark},
      {"resend", &check_resend},
      {"sentry", &sentry::check},
      {"stripe", &check_stripe},
      {"supabase", &supabase::check},
  };
  return {accountless, providers};
}
