#pragma once
// Google Play: the state of the release on one track of an Android app, read inside an
// edit of the Android Publisher API, with OAuth access tokens granted for a service-account
// key and kept for reuse; connecting an account proves the key can get such a token.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

class HttpClient;
struct ProviderHosts;

namespace googleplay {

extern const ProviderDescriptor descriptor;
// Google's OAuth token endpoint, the second API host.
inline constexpr ApiHost token_host{"googleplay-oauth", "https://oauth2.googleapis.com"};

struct ServiceAccount {
  std::string client_email;
  std::string private_key;
  std::optional<std::string> token_uri;
};

struct Grant {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
};

struct Edit {
  std::string id;
};

struct Release {
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::vector<std::string> versionCodes;
  std::optional<double> userFraction;
};

struct Track {
  std::vector<Release> releases;
};

struct AccessToken {
  std::string access_token;
  std::string client_email;
};

// Reply readers; each throws JsonFault.
ServiceAccount read_service_account(const json& value);
Grant read_grant(const json& value);
Edit read_edit(const json& value);
Track read_track(const json& value);

// An access token for the Android Publisher API for a service-account key file's text:
// the cached one while more than a minute of it is left, else a new grant from the key's
// token endpoint (the standard one when the key names none).
asio::awaitable<Result<AccessToken>> access_token(HttpClient& http, const ProviderHosts& hosts, const Clock& clock,
                                                  std::string_view key_text);
// Empties that cache. The program never does: tests do, so that none sees another's tokens.
void forget_access_tokens();

// The first "halted" release, else the first "inProgress", "completed" or "draft", in that
// order of preference; none when no release has one of these states.
const Release* pick_release(const std::vector<Release>& releases);
// Level and detail of a release; no link.
CheckOutcome release_summary(const Release& release);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// One candidate, keyed by the key file's client_email, once the key has an access token
// (from the cache the checks share, or a new grant that then stays there).
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace googleplay
