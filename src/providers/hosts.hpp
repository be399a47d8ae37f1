#pragma once
// Where each provider lives: its API base (scheme and host, the request paths follow it)
// and its web dashboard. One table, filled from the descriptors, so tests can point any
// provider at a local server.
#include <map>
#include <string>
#include <string_view>

struct ApiHost;
struct ProviderDescriptor;

struct ProviderHosts {
  // Keyed by provider kind; a provider's second API host is under a key of its own.
  std::map<std::string, std::string, std::less<>> api;
  std::map<std::string, std::string, std::less<>> dashboard;
  // The RDAP service the domain check asks (not a provider: --api-base leaves it).
  std::string rdap = "https://rdap.org";

  // Aborts on a key the table lacks: that is a programming error.
  const std::string& api_of(std::string_view key) const;
  const std::string& dashboard_of(std::string_view key) const;
  const std::string& api_of(const ProviderDescriptor& provider) const;
  const std::string& api_of(const ApiHost& host) const;
  const std::string& dashboard_of(const ProviderDescriptor& provider) const;
};

// The descriptors' default hosts.
ProviderHosts default_hosts();
// Every API base becomes base + "/" + key; dashboards stay.
ProviderHosts with_api_base(ProviderHosts hosts, std::string_view base);
