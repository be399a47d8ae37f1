/*
 * Resolves provider keys to base URLs. default_hosts fills the api and dashboard tables from every
 * registered descriptor. with_api_base points each api entry at one common base. The lookups stop
 * through broken_invariant when a key has no entry.
 */
#include "providers/hosts.hpp"

#include "common/invariant.hpp"
#include "providers/registry.hpp"

namespace {

// An absent key is a broken invariant rather than a recoverable error.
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
const std::string& ProviderHosts::api_of(const ProviderDescriptor& provider) const { return api_of(provider.kind); }
const std::string& ProviderHosts::api_of(const ApiHost& host) const { return api_of(host.key); }
const std::string& ProviderHosts::dashboard_of(const ProviderDescriptor& provider) const {
  return dashboard_of(provider.kind);
}

// emplace keeps the first URL when two descriptors use the same key; providers with an empty host
// get no entry.
ProviderHosts default_hosts() {
  ProviderHosts hosts;
  for (const auto* provider : provider_descriptors()) {
    if (!provider->api_host.empty()) hosts.api.emplace(provider->kind, provider->api_host);
    for (const auto& more : provider->more_api_hosts) hosts.api.emplace(more.key, more.base);
    if (!provider->dashboard_host.empty()) hosts.dashboard.emplace(provider->kind, provider->dashboard_host);
  }
  return hosts;
}

ProviderHosts with_api_base(ProviderHosts hosts, std::string_view base) {
  // Example: base "B" turns key "gitlab" into "B/gitlab". The dashboard table is left as it was.
  for (auto& [key, url] : hosts.api) url = std::string(base) + "/" + key;
  return hosts;
}
