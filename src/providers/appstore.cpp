#include "providers/appstore.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/jwt.hpp"
#include "providers/request.hpp"

namespace appstore {

const ProviderDescriptor descriptor{
    .kind = "appstore",
    .name = "App Store Connect",
    .api_host = "https://api.appstoreconnect.apple.com",
    .dashboard_host = "https://appstoreconnect.apple.com",
    .check = &check,
    .listing = ListingSpec{.required = {"key_id", "issuer_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"key_id", "issuer_id"}, .find = &find_candidates},
    .reuse = {300, 300},
};

namespace {

constexpr std::string_view begin_marker = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view end_marker = "-----END PRIVATE KEY-----";

void erase_all(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

VersionAttributes read_attributes(const json& value) {
  field::object(value);
  return VersionAttributes{
      field::opt_text(value, "versionString"),
      field::opt_text(value, "appVersionState"),
      field::opt_text(value, "appStoreState"),
      field::opt_text(value, "createdDate"),
  };
}

App read_app(const json& value) {
  const json& attributes = field::required(value, "attributes");
  return App{field::text(value, "id"),
             AppAttributes{field::opt_text(attributes, "name"), field::opt_text(attributes, "bundleId")}};
}

// The key's apps, asked for with a token signed for this one request.
asio::awaitable<Result<Apps>> get_apps(const RemoteContext& context, const RemoteInput& input, std::string limit) {
  const auto token = api_token(input.value("key_id"), input.value("issuer_id"), input.token, context.clock);
  if (!token) co_return token.take_error();
  QueryPairs query{{"limit", std::move(limit)}};
  co_return co_await get_json(context.http, std::string(descriptor.name), context.hosts.api_of(descriptor) + "/v1/apps",
                              *token, std::move(query), read_apps);
}

std::string state_text(std::string_view word) { return underscores_to_blanks(lower_case(word)); }

}  // namespace

Versions read_versions(const json& value) {
  Versions versions;
  for (const auto& entry : field::array(field::required(value, "data")))
    versions.data.push_back(Version{read_attributes(field::required(entry, "attributes"))});
  return versions;
}

Apps read_apps(const json& value) {
  Apps apps;
  for (const auto& app : field::array(field::required(value, "data"))) apps.data.push_back(read_app(app));
  return apps;
}

Level app_state_level(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Level>, 14> table = {{
      {"ACCEPTED", Level::ok},
      {"READY_FOR_SALE", Level::ok},
      {"READY_FOR_DISTRIBUTION", Level::ok},
      {"WAITING_FOR_REVIEW", Level::running},
      {"IN_REVIEW", Level::running},
      {"PENDING_APPLE_RELEASE", Level::running},
      {"PROCESSING_FOR_APP_STORE", Level::running},
      {"PROCESSING_FOR_DISTRIBUTION", Level::running},
      {"PENDING_DEVELOPER_RELEASE", Level::warn},
      {"WAITING_FOR_EXPORT_COMPLIANCE", Level::warn},
      {"REJECTED", Level::fail},
      {"METADATA_REJECTED", Level::fail},
      {"INVALID_BINARY", Level::fail},
      {"DEVELOPER_REJECTED", Level::fail},
  }};
  return level_of(table, word);
}

std::string p8_pem(std::string_view key_text) {
  std::string body(key_text);
  erase_all(body, begin_marker);
  erase_all(body, end_marker);
  body = remove_ws(body);
  std::string pem(begin_marker);
  pem += '\n';
  for (std::size_t at = 0; at < body.size(); at += 64) {
    pem.append(body, at, 64);
    pem += '\n';
  }
  if (body.empty()) pem += '\n';
  pem += end_marker;
  pem += '\n';
  return pem;
}

Result<std::string> api_token(std::string_view key_id, std::string_view issuer_id, std::string_view key_text,
                              const Clock& clock) {
  const auto key = read_es256_key(p8_pem(key_text));
  if (!key) return error("that isn't a valid App Store Connect .p8 key");
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_seconds());
  const ordered_json header = {{"typ", "JWT"}, {"alg", "ES256"}, {"kid", key_id}};
  const ordered_json claims = {{"iss", issuer_id}, {"iat", now}, {"exp", now + 600}, {"aud", "appstoreconnect-v1"}};
  auto token = sign_jwt(*key, header, claims);
  if (!token) return error("couldn't sign the request with that key");
  return token;
}

const Version* latest_version(const std::vector<Version>& versions) {
  const Version* latest = nullptr;
  for (const auto& version : versions) {
    // std::optional orders none below every text, and texts byte by byte.
    if (latest == nullptr || !(version.attributes.createdDate < latest->attributes.createdDate)) latest = &version;
  }
  return latest;
}

CheckOutcome version_summary(const Version& version) {
  const auto& attributes = version.attributes;
  const std::string word = attributes.appVersionState.value_or(attributes.appStoreState.value_or("UNKNOWN"));
  std::string detail = state_text(word);
  if (attributes.versionString) detail = *attributes.versionString + " " + detail;
  return CheckOutcome{app_state_level(word), std::move(detail), std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto key_id = require_setting(account.settings, "key_id");
  if (!key_id) co_return key_id.take_error();
  const auto issuer_id = require_setting(account.settings, "issuer_id");
  if (!issuer_id) co_return issuer_id.take_error();
  const auto app_id = require_setting(service.settings, "app_id");
  if (!app_id) co_return app_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/apps/" + *app_id + "/distribution";

  const auto key = co_await token_for(context.tokens, account.id);
  if (!key) co_return unknown_outcome(key.error(), link);
  const auto token = api_token(*key_id, *issuer_id, *key, context.clock);
  if (!token) co_return unknown_outcome(token.error(), link);
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/v1", {"apps", *app_id, "appStoreVersions"});
  QueryPairs query{{"limit", "10"}};
  const auto versions =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), read_versions);
  if (!versions) co_return unknown_outcome(versions.error(), link);

  const Version* latest = latest_version(versions->data);
  if (latest == nullptr) co_return unknown_outcome("no version yet", link);
  auto outcome = version_summary(*latest);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto apps = co_await get_apps(context, input, "200");
  if (!apps) co_return apps.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& app : apps->data)
    rows.push_back({app.id, app.attributes.name.value_or("App"), std::nullopt, app.attributes.bundleId});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto apps = co_await get_apps(context, input, "1");
  if (!apps) co_return apps.take_error();
  co_return std::vector<Candidate>{{input.value("issuer_id"), std::string(descriptor.name)}};
}

}  // namespace appstore
