#include "providers/registry.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/invariant.hpp"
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
#include "providers/neon.hpp"
#include "providers/netlify.hpp"
#include "providers/network.hpp"
#include "providers/posthog.hpp"
#include "providers/postmark.hpp"
#include "providers/railway.hpp"
#include "providers/render.hpp"
#include "providers/resend.hpp"
#include "providers/sentry.hpp"
#include "providers/stripe.hpp"
#include "providers/supabase.hpp"
#include "providers/uptimerobot.hpp"
#include "providers/vercel.hpp"

// Adding a kind: its header above and its descriptor below, one line each.
std::span<const ProviderDescriptor* const> provider_descriptors() {
  static const std::array descriptors{
      &website_descriptor,    &domain_descriptor,    &tls_descriptor,          &tcp_descriptor,
      &dns_descriptor,        &appstore::descriptor, &betterstack::descriptor, &bitbucket::descriptor,
      &buildkite::descriptor, &checkly::descriptor,  &cloudflare::descriptor,  &eas::descriptor,
      &fly::descriptor,       &github::descriptor,   &gitlab::descriptor,      &googleplay::descriptor,
      &jenkins::descriptor,   &neon::descriptor,     &netlify::descriptor,     &posthog::descriptor,
      &postmark::descriptor,  &railway::descriptor,  &render::descriptor,      &resend::descriptor,
      &sentry::descriptor,    &stripe::descriptor,   &supabase::descriptor,    &uptimerobot::descriptor,
      &vercel::descriptor,
  };
  return descriptors;
}

const ProviderDescriptor* find_descriptor(std::string_view kind) {
  const auto all = provider_descriptors();
  const auto found = std::find_if(all.begin(), all.end(), [&](const auto* d) { return d->kind == kind; });
  return found == all.end() ? nullptr : *found;
}

std::string_view provider_name(std::string_view kind) {
  const auto* descriptor = find_descriptor(kind);
  if (descriptor == nullptr) broken_invariant("no name in messages for provider " + std::string(kind));
  return descriptor->name;
}

bool is_accountless_kind(std::string_view kind) {
  const auto* descriptor = find_descriptor(kind);
  return descriptor != nullptr && descriptor->accountless_check != nullptr;
}

namespace {

struct Tables {
  std::vector<AccountlessEntry> accountless;
  std::vector<ProviderEntry> providers;
  std::vector<ListingEntry> listings;
  std::vector<DiscoveryEntry> discoveries;
};

Tables build_tables() {
  Tables tables;
  for (const auto* d : provider_descriptors()) {
    if ((d->accountless_check == nullptr) == (d->check == nullptr))
      broken_invariant("the descriptor of " + std::string(d->kind) + " must have exactly one check");
    if (d->accountless_check != nullptr) tables.accountless.push_back({d->kind, d->accountless_check});
    if (d->check != nullptr) tables.providers.push_back({d->kind, d->check});
    if (d->listing) tables.listings.push_back({d->kind, d->listing->required, d->listing->optional, d->listing->list});
    if (d->discovery) tables.discoveries.push_back({d->kind, d->discovery->required, d->discovery->find});
  }
  return tables;
}

const Tables& tables() {
  static const Tables built = build_tables();
  return built;
}

}  // namespace

CheckTables registered_checks() { return {tables().accountless, tables().providers}; }

std::span<const ListingEntry> registered_listings() { return tables().listings; }

std::span<const DiscoveryEntry> registered_discoveries() { return tables().discoveries; }
