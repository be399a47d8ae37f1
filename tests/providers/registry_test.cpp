// The lookups the registry builds from the descriptors: one kind once, and every API host
// reachable under the test host's --api-base as URL/<key>.
#include "providers/registry.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "providers/hosts.hpp"

namespace {

TEST(Registry, EachKindIsListedOnce) {
  std::set<std::string_view> kinds;
  for (const auto* provider : provider_descriptors())
    EXPECT_TRUE(kinds.insert(provider->kind).second) << provider->kind;
}

TEST(Registry, ApiBaseReplacesEveryApiHost) {
  const std::string base = "http://127.0.0.1:9";
  const ProviderHosts hosts = with_api_base(default_hosts(), base);
  for (const auto* provider : provider_descriptors()) {
    if (!provider->api_host.empty()) {
      EXPECT_EQ(hosts.api_of(*provider), base + "/" + std::string(provider->kind));
    }
    for (const auto& more : provider->more_api_hosts) {
      EXPECT_EQ(hosts.api_of(more), base + "/" + std::string(more.key));
    }
    if (!provider->dashboard_host.empty()) {
      EXPECT_EQ(hosts.dashboard_of(*provider), provider->dashboard_host);
    }
  }
}

}  // namespace
