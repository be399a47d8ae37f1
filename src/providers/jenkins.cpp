#include "providers/jenkins.hpp"

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/settings.hpp"

namespace jenkins {

const ProviderDescriptor descriptor{
    .kind = "jenkins",
    .name = "Jenkins",
    .check = &check,
    .listing = ListingSpec{.required = {"host", "username"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"host", "username"}, .find = &find_candidates},
};

namespace {

struct State {
  Level level;
  std::string text;
};

State build_state(const Build& build) {
  if (build.building.value_or(false)) return {Level::running, "building"};
  if (!build.result) return {Level::unknown, "no result yet"};
  const std::string& result = *build.result;
  if (result == "SUCCESS") return {Level::ok, "success"};
  if (result == "FAILURE") return {Level::fail, "failure"};
  if (result == "ABORTED") return {Level::warn, "aborted"};
  if (result == "UNSTABLE") return {Level::warn, "unstable"};
  return {Level::unknown, underscores_to_blanks(lower_case(result))};
}

// A job that never ran has no last build: Jenkins answers 404.
std::string last_build_status_text(long status) {
  if (status == 404) return "no builds yet";
  return status_text(descriptor.name, status);
}

Job read_job(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "name"), field::opt_text(object, "_class")};
}

// Folders and multibranch projects hold jobs of their own; the class words are compared
// exactly, anywhere in the class name.
bool is_container(const Job& job) {
  const std::string_view class_name = job.class_name ? std::string_view(*job.class_name) : std::string_view();
  return class_name.find("Folder") != std::string_view::npos ||
         class_name.find("MultiBranch") != std::string_view::npos;
}

// The server's JSON API root with the given selection, at the `host` and as the
// `username` the frame handed over.
template <class Read>
auto root_get(const RemoteContext& context, const RemoteInput& input, std::string_view tree, Read read)
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  auto url = api_url(input.value("host"), {"api", "json"}, tree);
  if (!url) co_return url.take_error();
  co_return co_await get(context.http, std::move(url).value(), input.value("username"), input.token, read);
}

}  // namespace

Build read_build(const json& value) {
  const json& object = field::object(value);
  return {field::u64(object, "number"), field::opt_text(object, "result"), field::opt_boolean(object, "building"),
          field::opt_text(object, "url")};
}

Jobs read_jobs(const json& value) {
  Jobs jobs;
  for (const json& job : field::array(field::required(value, "jobs"))) jobs.jobs.push_back(read_job(job));
  return jobs;
}

Root read_root(const json& value) { return {field::opt_text(field::object(value), "nodeName")}; }

CheckOutcome build_outcome(const Build& build) {
  State state = build_state(build);
  return {state.level, "#" + std::to_string(build.number) + " " + state.text, build.url};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto host = require_setting(account.settings, "host");
  if (!host) co_return host.take_error();
  const auto username = require_setting(account.settings, "username");
  if (!username) co_return username.take_error();
  const auto job = require_setting(service.settings, "job");
  if (!job) co_return job.take_error();

  // The token comes before the address, so a missing token is what the item shows.
  auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());
  auto url = api_url(*host, {"job", *job, "lastBuild", "api", "json"}, "number,result,building,url");
  if (!url) co_return unknown_outcome(url.error());
  const auto build = co_await get(context.http, std::move(url).value(), *username, std::move(token).value(), read_build,
                                  last_build_status_text);
  if (!build) co_return unknown_outcome(build.error());
  co_return build_outcome(*build);
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto jobs = co_await root_get(context, input, "jobs[name,_class]", read_jobs);
  if (!jobs) co_return jobs.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& job : jobs->jobs) {
    if (!is_container(job)) rows.push_back({job.name, job.name, std::nullopt, std::nullopt});
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto root = co_await root_get(context, input, "nodeName", read_root);
  if (!root) co_return root.take_error();
  co_return std::vector<Candidate>{{input.value("username"), host_name(input.value("host"))}};
}

}  // namespace jenkins
