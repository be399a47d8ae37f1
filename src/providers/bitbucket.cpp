#include "providers/bitbucket.hpp"

#include <algorithm>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace bitbucket {

const ProviderDescriptor descriptor{
    .kind = "bitbucket",
    .name = "Bitbucket",
    .api_host = "https://api.bitbucket.org",
    .dashboard_host = "https://bitbucket.org",
    .check = &check,
    .listing = ListingSpec{.required = {"workspace"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"workspace"}, .find = &find_candidates},
};

namespace {

Named read_named(const json& value) { return {field::text(field::object(value), "name")}; }

std::optional<Named> read_opt_named(const json& object, std::string_view key) {
  const json* value = field::optional(object, key);
  if (value == nullptr) return std::nullopt;
  return read_named(*value);
}

State read_state(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "name"), read_opt_named(object, "result"), read_opt_named(object, "stage")};
}

Target read_target(const json& value) { return {field::opt_text(field::object(value), "ref_name")}; }

Repository read_repository(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "slug"), field::text(object, "name")};
}

// One page of the workspace's repositories, asked with `query`.
asio::awaitable<Result<Page<Repository>>> get_repositories(const RemoteContext& context, const RemoteInput& input,
                                                           QueryPairs query) {
  const std::string url =
      context.hosts.api_of(descriptor) + "/2.0/repositories/" + path_escaped(input.value("workspace"));
  co_return co_await get_json(context.http, std::string(descriptor.name), url, input.token, std::move(query),
                              [](const json& value) { return read_page(value, read_repository); });
}

struct Verdict {
  Level level;
  std::string text;
};

// Bitbucket's state comes in up to three parts; the first row that applies wins.
Verdict verdict(const State& state) {
  if (state.name == "COMPLETED" && state.result) {
    const std::string& result = state.result->name;
    if (result == "SUCCESSFUL") return {Level::ok, "successful"};
    if (result == "FAILED" || result == "ERROR") return {Level::fail, lower_case(result)};
    return {Level::warn, lower_case(result)};
  }
  if (state.stage && (state.stage->name == "PAUSED" || state.stage->name == "HALTED"))
    return {Level::warn, "waiting for approval"};
  if (state.name == "PENDING" || state.name == "IN_PROGRESS") {
    return {Level::running, underscores_to_blanks(lower_case(state.name))};
  }
  return {Level::unknown, lower_case(state.name)};
}

bool ran_for(const Pipeline& pipeline, const std::string& branch) {
  return pipeline.target && pipeline.target->ref_name == branch;
}

}  // namespace

Pipeline read_pipeline(const json& value) {
  const json& object = field::object(value);
  Pipeline pipeline;
  pipeline.build_number = field::u64(object, "build_number");
  pipeline.state = read_state(field::required(object, "state"));
  if (const json* target = field::optional(object, "target")) pipeline.target = read_target(*target);
  return pipeline;
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  auto workspace = require_setting(account.settings, "workspace");
  if (!workspace) co_return workspace.take_error();
  auto repo = require_setting(service.settings, "repo");
  if (!repo) co_return repo.take_error();
  const auto branch = setting_str(service.settings, "branch");

  const std::string pipelines_page =
      context.hosts.dashboard_of(descriptor) + "/" + *workspace + "/" + *repo + "/pipelines";
  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), pipelines_page);

  const std::string url = context.hosts.api_of(descriptor) + "/2.0/repositories/" + path_escaped(*workspace) + "/" +
                          path_escaped(*repo) + "/pipelines/";
  // With a branch the newest of the repository may belong to another one: look further.
  QueryPairs query{{"sort", "-created_on"}, {"pagelen", branch ? "30" : "1"}};
  const auto page = co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query),
                                      [](const json& value) { return read_page(value, read_pipeline); });
  if (!page) co_return unknown_outcome(page.error(), pipelines_page);

  const auto& all = page->values;
  const auto picked = branch
                          ? std::find_if(all.begin(), all.end(), [&](const Pipeline& p) { return ran_for(p, *branch); })
                          : all.begin();
  if (picked == all.end()) co_return unknown_outcome("no pipelines yet", pipelines_page);

  const Verdict judged = verdict(picked->state);
  std::string detail = "#" + std::to_string(picked->build_number) + " " + judged.text;
  if (picked->target && picked->target->ref_name) {
    detail += middle_dot_separator;
    detail += *picked->target->ref_name;
  }
  co_return CheckOutcome{judged.level, std::move(detail),
                         pipelines_page + "/results/" + std::to_string(picked->build_number)};
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  QueryPairs query{{"pagelen", "100"}, {"sort", "-updated_on"}};
  const auto page = co_await get_repositories(context, input, std::move(query));
  if (!page) co_return page.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& repository : page->values)
    rows.push_back({repository.slug, repository.name, std::nullopt, std::nullopt});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  QueryPairs query{{"pagelen", "1"}};
  const auto page = co_await get_repositories(context, input, std::move(query));
  if (!page) co_return page.take_error();
  const std::string& workspace = input.value("workspace");
  co_return std::vector<Candidate>{{workspace, workspace}};
}

}  // namespace bitbucket
