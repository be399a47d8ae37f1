/*
 * Reports a repository's latest meaningful GitHub Actions run, and lists or discovers what a token
 * can see. check reads repo and the optional branch, fetches ten runs, skips the skipped and
 * neutral ones, and turns the first remaining run into a level, a detail and a link to the run.
 * api_request builds a GET with the bearer token and GitHub's Accept and API-version headers, and
 * status_text turns failing statuses into plain words. Listing pages through /user/repos sorted by
 * push, and discovery reads /user to name a single candidate.
 */
#include "providers/github.hpp"

#include <algorithm>
#include <initializer_list>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/settings.hpp"

namespace github {

const ProviderDescriptor descriptor{
    .kind = "github",
    .name = "GitHub",
    .api_host = "https://api.github.com",
    .dashboard_host = "https://github.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Commit read_commit(const json& value) { return {field::opt_text(field::object(value), "message")}; }

Run read_run(const json& value) {
  const json& object = field::object(value);
  Run run;
  run.name = field::opt_text(object, "name");
  run.status = field::opt_text(object, "status");
  run.conclusion = field::opt_text(object, "conclusion");
  // run_number is required; every other field of a run may be missing.
  run.run_number = field::u64(object, "run_number");
  run.html_url = field::opt_text(object, "html_url");
  // A run without head_commit keeps none, which later leaves the commit line out of the detail.
  if (const json* commit = field::optional(object, "head_commit")) run.head_commit = read_commit(*commit);
  return run;
}

bool is_one_of(const std::optional<std::string>& word, std::initializer_list<std::string_view> words) {
  // A missing word never matches, so runs without a conclusion or status fall through to the
  // unknown cases.
  return word && std::find(words.begin(), words.end(), *word) != words.end();
}

// Skipped and neutral runs say nothing about the repository's health.
bool counts(const Run& run) { return !is_one_of(run.conclusion, {"skipped", "neutral"}); }

// Conclusions not listed here, such as "stale", give unknown.
Level completed_level(const std::optional<std::string>& conclusion) {
  if (is_one_of(conclusion, {"success"})) return Level::ok;
  if (is_one_of(conclusion, {"failure", "timed_out", "startup_failure"})) return Level::fail;
  if (is_one_of(conclusion, {"cancelled", "action_required"})) return Level::warn;
  return Level::unknown;
}

Level run_level(const Run& run) {
  // A completed run takes its level from the conclusion, in-flight statuses are running, and a
  // missing or other status is unknown.
  if (is_one_of(run.status, {"completed"})) return completed_level(run.conclusion);
  if (is_one_of(run.status, {"queued", "in_progress", "waiting", "pending", "requested"})) return Level::running;
  return Level::unknown;
}

std::string run_detail(const Run& run) {
  // The word prefers the conclusion, then the status, then "unknown", with underscores turned into
  // blanks. For example, run 42 with conclusion "timed_out", name "CI" and commit "Fix
  // build\nmore" gives "#42 timed out", the separator, "CI", the separator and "Fix build".
  const std::string word = underscores_to_blanks(run.conclusion.value_or(run.status.value_or("unknown")));
  std::string detail = "#" + std::to_string(run.run_number) + " " + word;
  detail += middle_dot_separator;
  detail += run.name.value_or("workflow");
  // A null pointer stands for no commit or no message. A commit line is added only when first_line
  // returns non-empty text.
  const std::string* message = run.head_commit && run.head_commit->message ? &*run.head_commit->message : nullptr;
  if (const std::string line = first_line(message); !line.empty()) {
    detail += middle_dot_separator;
    detail += line;
  }
  return detail;
}

std::vector<Repository> read_repositories(const json& value) {
  std::vector<Repository> repositories;
  for (const json& item : field::array(value)) {
    const json& object = field::object(item);
    // Each repository needs both full_name and the private flag, or reading fails.
    repositories.push_back({field::text(object, "full_name"), field::boolean(object, "private")});
  }
  return repositories;
}

User read_user(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "login"), field::opt_text(object, "name")};
}

}  // namespace

Runs read_runs(const json& value) {
  Runs runs;
  // A reply without workflow_runs is a fault, not an empty list.
  for (const json& run : field::array(field::required(field::object(value), "workflow_runs")))
    runs.workflow_runs.push_back(read_run(run));
  return runs;
}

// The caller's path is appended to the API host as given, and the query pairs are passed through.
HttpRequest api_request(const ProviderHosts& hosts, const std::string& token, std::string_view path, QueryPairs query) {
  HttpRequest request = bearer_get(hosts.api_of(descriptor) + std::string(path), token, std::move(query));
  request.headers.push_back({"Accept", "application/vnd.github+json"});
  request.headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
  return request;
}

std::string status_text(long status) {
  switch (status) {
    case 401: return "GitHub rejected the token";
    case 403:
    // 403 and 429 share one text because the status alone doesn't tell a missing permission from a
    // used-up rate limit.
    case 429: return "GitHub refused: the token lacks access or the rate limit is used up";
    case 404: return "GitHub can't find that repository, or the token can't see it";
    // Any other status is reported by its number, for example "GitHub API 500".
    default: return "GitHub API " + std::to_string(status);
  }
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  auto repo = require_setting(service.settings, "repo");
  if (!repo) co_return repo.take_error();
  const auto branch = setting_str(service.settings, "branch");

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());

  // Only ten runs are read, so ten skipped or neutral runs in a row end in "no workflow runs yet".
  QueryPairs query{{"per_page", "10"}};
  if (branch) query.emplace_back("branch", *branch);
  const auto runs =
      co_await get(context.http, context.hosts, *token, "/repos/" + *repo + "/actions/runs", query, read_runs);
  if (!runs) co_return unknown_outcome(runs.error());

  const auto& all = runs->workflow_runs;
  // The first run in the reply's order that is not skipped or neutral is the one judged.
  const auto run = std::find_if(all.begin(), all.end(), counts);
  // With no run to link, the outcome points to the repository's Actions page instead.
  if (run == all.end())
    co_return CheckOutcome{Level::unknown, "no workflow runs yet",
                           context.hosts.dashboard_of(descriptor) + "/" + *repo + "/actions"};
  // The link is the run's html_url and stays empty when the reply has none.
  co_return CheckOutcome{run_level(*run), run_detail(*run), run->html_url};
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  constexpr std::size_t page_size = 100;
  // Each page asks for 100 repositories with a 1-based page number chosen by fetch_pages; a failed
  // page returns its error.
  co_return co_await fetch_pages(page_size, [&](int page) -> asio::awaitable<RemoteItems> {
    QueryPairs query{{"sort", "pushed"}, {"per_page", std::to_string(page_size)}, {"page", std::to_string(page)}};
    const auto repositories =
        co_await get(context.http, context.hosts, input.token, "/user/repos", query, read_repositories);
    if (!repositories) co_return repositories.take_error();
    std::vector<RemoteItem> rows;
    for (const auto& repository : *repositories)
      rows.push_back(
          {repository.full_name, repository.full_name, std::nullopt, repository.is_private ? "Private" : "Public"});
    co_return rows;
  });
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto user = co_await get(context.http, context.hosts, input.token, "/user", {}, read_user);
  if (!user) co_return user.take_error();
  // A user without a display name is labelled with their login.
  co_return std::vector<Candidate>{{user->login, user->name.value_or(user->login)}};
}

}  // namespace github
