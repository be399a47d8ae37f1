/*
 * Reads the release state of one track of an Android app through the Android Publisher API. check
 * turns the service-account key stored as the account's token into an access token. It opens an
 * edit on the package, reads the track inside it, and deletes the edit whatever the read gave. It
 * then picks one release and summarizes it. After the package setting is read, every failure
 * becomes an unknown outcome linking to the Play console. find_candidates only proves that a key
 * can obtain an access token.
 */
#include "providers/googleplay.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "common/text.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace googleplay {

// more_api_hosts puts the OAuth token host into the api host table beside the publisher API, so
// both can be redirected together.
const ProviderDescriptor descriptor{
    .kind = "googleplay",
    .name = "Google Play",
    .api_host = "https://androidpublisher.googleapis.com",
    .dashboard_host = "https://play.google.com",
    .more_api_hosts = {token_host},
    .check = &check,
    .discovery = DiscoverySpec{.find = &find_candidates},
    .reuse = {300, 300},
};

namespace {

// A list that may be left out (giving an empty list) but is never null.
const json* list_or_absent(const json& value, std::string_view key) {
  const auto it = field::object(value).find(key);
  if (it == value.end()) return nullptr;
  // A present value that is null or not an array goes to field::array rather than counting as
  // absent.
  return &field::array(*it);
}

// The fields follow Release's order: name, status, versionCodes, userFraction. Each version code
// must itself be text.
Release read_release(const json& value) {
  Release release{
      field::opt_text(value, "name"), field::opt_text(value, "status"), {}, field::opt_number(value, "userFraction")};
  if (const auto* codes = list_or_absent(value, "versionCodes"))
    for (const auto& code : *codes) release.versionCodes.push_back(field::as_text(code, "versionCodes"));
  return release;
}

// Example: userFraction 0.255 rounds 25.5 to 26 and gives "rolling out (26%)". A missing fraction
// gives plain "rolling out".
std::string rollout_text(const std::optional<double>& fraction) {
  if (!fraction) return "rolling out";
  const double percent = std::round(*fraction * 100.0) + 0.0;  // + 0.0 turns -0 into 0
  return fmt::format("rolling out ({:.0f}%)", percent);
}

HttpRequest open_edit_request(const std::string& edits, const std::string& access_token) {
  HttpRequest request;
  request.method = "POST";
  request.url = edits;
  request.headers = {bearer(access_token), {"Content-Type", "application/json"}};
  // The POST carries an empty JSON object; the reply's id names the new edit.
  request.body = "{}";
  return request;
}

HttpRequest delete_edit_request(const std::string& edit_url, const std::string& access_token) {
  HttpRequest request;
  request.method = "DELETE";
  request.url = edit_url;
  request.headers = {bearer(access_token)};
  return request;
}

}  // namespace

// client_email and private_key are required; token_uri may be absent, and access_token then uses
// the configured token host.
ServiceAccount read_service_account(const json& value) {
  return ServiceAccount{field::text(value, "client_email"), field::text(value, "private_key"),
                        field::opt_text(value, "token_uri")};
}

// expires_in may be absent; access_token then assumes its default lifetime.
Grant read_grant(const json& value) {
  return Grant{field::text(value, "access_token"), field::opt_u64(value, "expires_in")};
}

Edit read_edit(const json& value) { return Edit{field::text(value, "id")}; }

Track read_track(const json& value) {
  Track track;
  if (const auto* releases = list_or_absent(value, "releases"))
    for (const auto& release : *releases) track.releases.push_back(read_release(release));
  return track;
}

// State wins over position. For [completed, inProgress] the inProgress release is returned even
// though it comes second. A release with no status never matches.
const Release* pick_release(const std::vector<Release>& releases) {
  for (const std::string_view wanted : {"halted", "inProgress", "completed", "draft"})
    for (const auto& release : releases)
      if (release.status == wanted) return &release;
  return nullptr;
}

CheckOutcome release_summary(const Release& release) {
  // pick_release hands over only the four states above, so what is left is a draft.
  const std::string status = release.status.value_or("");
  CheckOutcome outcome{Level::unknown, "draft, not released", std::nullopt};
  if (status == "halted") outcome = {Level::fail, "rollout halted", std::nullopt};
  else if (status == "inProgress") outcome = {Level::running, rollout_text(release.userFraction), std::nullopt};
  else if (status == "completed") outcome = {Level::ok, "live", std::nullopt};

  // The prefix is the release name, else "build " and the first version code. Example: no name,
  // versionCodes ["57","58"], status completed gives "build 57 live".
  std::string prefix;
  if (release.name) prefix = *release.name;
  else if (!release.versionCodes.empty()) prefix = "build " + release.versionCodes.front();
  if (!prefix.empty()) outcome.detail = prefix + " " + outcome.detail;
  return outcome;
}

// GCC 12 at -O2 reports Asio's coroutine frame, made and freed by its promise's own new and
// sized delete, as a mismatched pair; the report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  // A missing package is an error rather than an outcome; the track defaults to "production".
  const auto package = require_setting(service.settings, "package");
  if (!package) co_return package.take_error();
  const std::string track = setting_str(service.settings, "track").value_or("production");
  // The console link is built first so that every unknown outcome below can carry it.
  const std::string link = context.hosts.dashboard_of(descriptor) + "/console/";

  // The account's stored token is the key file's text, which access_token turns into a bearer
  // token.
  const auto key = co_await token_for(context.tokens, account.id);
  if (!key) co_return unknown_outcome(key.error(), link);
  const auto access = co_await access_token(context.http, context.hosts, context.clock, *key);
  if (!access) co_return unknown_outcome(access.error(), link);

  const std::string name(descriptor.name);
  const std::string edits =
      escaped_url(context.hosts.api_of(descriptor) + "/androidpublisher/v3", {"applications", *package, "edits"});
  const auto edit = co_await send_json(context.http, open_edit_request(edits, access->access_token), name, read_edit);
  if (!edit) co_return unknown_outcome(edit.error(), link);
  // The edit URL is the edits URL plus the returned id; the delete below needs it whether or not
  // the read succeeds.
  const std::string edit_url = edits + "/" + edit->id;
  const std::string track_url = escaped_url(edit_url, {"tracks", track});
  const auto read = co_await get_json(context.http, name, track_url, access->access_token, {}, read_track);
  // The edit is deleted whatever the read gave; how the deletion went changes nothing.
  co_await context.http.send(delete_edit_request(edit_url, access->access_token));
  // The read's failure is reported only after the delete has been sent.
  if (!read) co_return unknown_outcome(read.error(), link);

  const Release* release = pick_release(read->releases);
  if (release == nullptr) co_return unknown_outcome("no release on that track", link);
  auto outcome = release_summary(*release);
  // release_summary leaves the link empty; the console link is set here.
  outcome.url = link;
  co_return outcome;
}
#pragma GCC diagnostic pop

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto access = co_await access_token(context.http, context.hosts, context.clock, input.token);
  if (!access) co_return access.take_error();
  const std::string& email = access->client_email;
  // input.token is the key file's text. The candidate is keyed by client_email and labelled with
  // the provider name, middle_dot_separator and the same address.
  co_return std::vector<Candidate>{{email, std::string(descriptor.name) + std::string(middle_dot_separator) + email}};
}

}  // namespace googleplay
