#pragma once
// App Store Connect: the review and release state of an app's newest App Store version,
// the signed token that every request to its API carries, and (for connecting an account
// and picking items) the apps an API key can see.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace appstore {

extern const ProviderDescriptor descriptor;

struct VersionAttributes {
  std::optional<std::string> versionString;
  std::optional<std::string> appVersionState;
  std::optional<std::string> appStoreState;
  std::optional<std::string> createdDate;
};

struct Version {
  VersionAttributes attributes;
};

struct Versions {
  std::vector<Version> data;
};

// Reads a versions reply; throws JsonFault.
Versions read_versions(const json& value);

struct AppAttributes {
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
};

struct App {
  std::string id;
  AppAttributes attributes;
};

struct Apps {
  std::vector<App> data;
};

// Reads an apps reply; throws JsonFault.
Apps read_apps(const json& value);

Level app_state_level(std::string_view word);

// The pasted .p8 text as PKCS#8 PEM: its marker lines and every white-space character
// removed wherever they stand, the rest wrapped again at 64 characters.
std::string p8_pem(std::string_view key_text);

// A fresh ES256 token for the App Store Connect API, valid for ten minutes.
Result<std::string> api_token(std::string_view key_id, std::string_view issuer_id, std::string_view key_text,
                              const Clock& clock);

// The version with the greatest createdDate (as text; one without a date is smallest; of
// equal ones the later), or none for an empty list.
const Version* latest_version(const std::vector<Version>& versions);
// Level and detail of a version; no link.
CheckOutcome version_summary(const Version& version);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The first 200 apps the key (`key_id`, `issuer_id`, the .p8 text as token) can see, in
// the provider's order, with their bundle identifier.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate keyed by the issuer id once the key has proved it can read apps.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace appstore
