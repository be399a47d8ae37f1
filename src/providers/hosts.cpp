#include "providers/hosts.hpp"

#include "common/invariant.hpp"

namespace {

const std::string& lookup(const std::map<std::string, std::string, std::less<>>& table, std::string_view key) {
  const auto it = table.find(key);
  if (it == table.end()) {
    broken_invariant("no host configured for " + std::string(key));
  }
  return it->second;
}

}  // namespace

const std::string& ProviderHosts::api_of(std::string_view key) const { return lookup(api, key); }
const std::string& ProviderHosts::dashboard_of(std::string_view key) const { return lookup(dashboard, key); }

ProviderHosts default_hosts() {
  ProviderHosts hosts;
  hosts.api = {
      {"appstore", "https://api.appstoreconnect.apple.com"},
      {"betterstack", "https://uptime.betterstack.com"},
      {"bitbucket", "https://api.bitbucket.org"},
      {"buildkite", "https://api.buildkite.com"},
      {"checkly", "https://api.checklyhq.com"},
      {"cloudflare", "https://api.cloudflare.com"},
      {"eas", "https://api.expo.dev"},
      {"fly", "https://api.machines.dev"},
      {"github", "https://api.github.com"},
      {"gitlab", "https://gitlab.com"},
      {"googleplay", "https://androidpublisher.googleapis.com"},
      {"googleplay-oauth", "https://oauth2.googleapis.com"},
      {"neon", "https://console.neon.tech"},
      {"netlify", "https://api.netlify.com"},
      {"posthog", "https://us.posthog.com"},
      {"postmark", "https://api.postmarkapp.com"},
      {"railway", "https://backboard.railway.com"},
      {"render", "https://api.render.com"},
      {"resend", "https://api.resend.com"},
      {"sentry", "https://sentry.io"},
      {"stripe", "https://api.stripe.com"},
      {"supabase", "https://api.supabase.com"},
      {"uptimerobot", "https://api.uptimerobot.com"},
      {"vercel", "https://api.vercel.com"},
  };
  hosts.dashboard = {
      {"appstore", "https://appstoreconnect.apple.com"},
      {"betterstack", "https://uptime.betterstack.com"},
      {"bitbucket", "https://bitbucket.org"},
      {"buildkite", "https://buildkite.com"},
      {"checkly", "https://app.checklyhq.com"},
      {"cloudflare", "https://dash.cloudflare.com"},
      {"eas", "https://expo.dev"},
      {"fly", "https://fly.io"},
      {"github", "https://github.com"},
      {"googleplay", "https://play.google.com"},
      {"neon", "https://console.neon.tech"},
      {"netlify", "https://app.netlify.com"},
      {"postmark", "https://account.postmarkapp.com"},
      {"railway", "https://railway.com"},
      {"render", "https://dashboard.render.com"},
      {"resend", "https://resend.com"},
      {"sentry", "https://sentry.io"},
      {"stripe", "https://dashboard.stripe.com"},
      {"supabase", "https://supabase.com"},
      {"uptimerobot", "https://dashboard.uptimerobot.com"},
      {"vercel", "https://vercel.com"},
  };
  return hosts;
}

ProviderHosts with_api_base(ProviderHosts hosts, std::string_view base) {
  for (auto& [key, url] : hosts.api) url = std::string(base) + "/" + key;
  return hosts;
}
