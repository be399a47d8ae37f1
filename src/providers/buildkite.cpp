#include "providers/buildkite.hpp"

#include <utility>

#include "common/text.hpp"
#include "net/http_client.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace buildkite {

const ProviderDescriptor descriptor{
    .kind = "buildkite",
    .name = "Buildkite",
    .api_host = "https://api.buildkite.com",
    .dashboard_host = "https://buildkite.com",
    .check = &check,
    .listing = ListingSpec{.required = {"org"}, .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

// The check names both slugs where the listing and discovery only know the organization.
std::string check_status_text(long status) {
  if (status == 404) return "Buildkite 404: check the organization and pipeline slugs, and the token's access";
  return status_text(status);
}

// One GET carrying only the bearer header (no Accept of its own), its 2xx body read
// strictly with `read`.
template <class Read>
auto get(HttpClient& client, std::string url, const std::string& token, QueryPairs query, Read read, StatusText text_of)
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  return send_and_read(client, bearer_get(std::move(url), token, std::move(query)), std::string(descriptor.name),
                       std::move(read), std::move(text_of));
}

std::string api_base(const ProviderHosts& hosts) { return hosts.api_of(descriptor) + "/v2"; }

Build read_build(const json& value) {
  const json& object = field::object(value);
  return {field::u64(object, "number"), field::text(object, "state"), field::opt_text(object, "message"),
          field::opt_text(object, "web_url")};
}

Level state_level(std::string_view state) {
  if (state == "passed") return Level::ok;
  if (state == "failed") return Level::fail;
  if (state == "running" || state == "creating" || state == "scheduled") return Level::running;
  if (state == "blocked" || state == "canceled" || state == "canceling") return Level::warn;
  return Level::unknown;
}

// Up to the first line feed, a carriage return before it dropped; nothing trimmed.
std::string_view message_line(const std::optional<std::string>& message) {
  if (!message) return {};
  std::string_view line = *message;
  const auto end = line.find('\n');
  if (end == std::string_view::npos) return line;
  line = line.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Both records are a slug and a name.
template <class Record>
std::vector<Record> read_slugged(const json& value) {
  std::vector<Record> records;
  for (const json& entry : field::array(value)) {
    const json& object = field::object(entry);
    records.push_back({field::text(object, "slug"), field::text(object, "name")});
  }
  return records;
}

constexpr std::size_t page_size = 100;

asio::awaitable<RemoteItems> pipeline_page(const RemoteContext& context, const RemoteInput& input, int page) {
  QueryPairs query{{"per_page", std::to_string(page_size)}, {"page", std::to_string(page)}};
  const std::string url = escaped_url(api_base(context.hosts), {"organizations", input.value("org"), "pipelines"});
  const auto pipelines = co_await get(context.http, url, input.token, std::move(query), read_pipelines, status_text);
  if (!pipelines) co_return pipelines.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& pipeline : *pipelines) rows.push_back({pipeline.slug, pipeline.name, std::nullopt, std::nullopt});
  co_return rows;
}

}  // namespace

std::vector<Build> read_builds(const json& value) {
  std::vector<Build> builds;
  for (const json& build : field::array(value)) builds.push_back(read_build(build));
  return builds;
}

std::vector<Pipeline> read_pipelines(const json& value) { return read_slugged<Pipeline>(value); }

std::vector<Organization> read_organizations(const json& value) { return read_slugged<Organization>(value); }

std::string status_text(long status) {
  switch (status) {
    case 401: return "Buildkite rejected the token";
    case 403: return "The token needs the read_organizations, read_pipelines and read_builds scopes";
    case 404: return "Buildkite 404: check the organization slug and that the token can read it";
    default: return "Buildkite API " + std::to_string(status);
  }
}

CheckOutcome newest_build(const std::vector<Build>& builds) {
  if (builds.empty()) return unknown_outcome("no builds yet");
  const Build& build = builds.front();
  std::string detail = "#" + std::to_string(build.number) + " " + build.state;
  detail += middle_dot_separator;
  detail += message_line(build.message);
  return {state_level(build.state), std::move(detail), build.web_url};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto org = require_setting(account.settings, "org");
  if (!org) co_return org.take_error();
  const auto pipeline = require_setting(service.settings, "pipeline");
  if (!pipeline) co_return pipeline.take_error();
  const auto branch = setting_str(service.settings, "branch");

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());
  QueryPairs query{{"per_page", "1"}};
  if (branch) query.emplace_back("branch", *branch);
  const std::string url =
      escaped_url(api_base(context.hosts), {"organizations", *org, "pipelines", *pipeline, "builds"});
  const auto builds = co_await get(context.http, url, *token, std::move(query), read_builds, check_status_text);
  if (!builds) co_return unknown_outcome(builds.error());
  co_return newest_build(*builds);
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  co_return co_await fetch_pages(page_size, [&](int page) { return pipeline_page(context, input, page); });
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto organizations = co_await get(context.http, api_base(context.hosts) + "/organizations", input.token, {},
                                          read_organizations, status_text);
  if (!organizations) co_return organizations.take_error();
  if (organizations->empty()) co_return error("This token can't see any organization");
  std::vector<Candidate> candidates;
  for (const auto& organization : *organizations) candidates.push_back({organization.slug, organization.name});
  co_return candidates;
}

}  // namespace buildkite
