#pragma once
// What the listing and discovery frames hand a provider routine, and the HTTP client each
// call builds for itself.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "providers/hosts.hpp"

// Everything a listing or a discovery reaches besides its inputs. It never reads the
// configuration or the credential store.
struct RemoteContext {
  HttpClient& http;
  const ProviderHosts& hosts;
  const Clock& clock;
};

// The values the kind's table row names (account settings for a listing, connect-form
// options for a discovery), each as stored or sent, untrimmed, and the token.
struct RemoteInput {
  // Present values only, in the row's order.
  std::vector<std::pair<std::string, std::string>> values;
  // A stored token as stored; a pasted one trimmed.
  std::string token;

  // A value the row requires. Aborts on a key the row does not name: a programming error.
  const std::string& value(std::string_view key) const;
  // The row's optional value, none when it was absent.
  std::optional<std::string> optional(std::string_view key) const;
};
