#pragma once
// GitHub Actions: the one request routine for GitHub's REST API with its own texts, the
// workflow-run records, and the check of a repository's newest run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "providers/descriptor.hpp"
#include "providers/request.hpp"

struct ProviderHosts;

namespace github {

extern const ProviderDescriptor descriptor;

struct Commit {
  std::optional<std::string> message;
};

struct Run {
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::optional<std::string> conclusion;
  std::uint64_t run_number = 0;
  std::optional<std::string> html_url;
  std::optional<Commit> head_commit;
};

struct Runs {
  std::vector<Run> workflow_runs;
};

// Reads the runs reply; throws JsonFault.
Runs read_runs(const json& value);

struct Repository {
  std::string full_name;
  bool is_private = false;
};

struct User {
  std::string login;
  std::optional<std::string> name;
};

// The GET of `path` (from "/") on GitHub's API host with its headers and the query pairs.
HttpRequest api_request(const ProviderHosts& hosts, const std::string& token, std::string_view path, QueryPairs query);
// GitHub's text for a status outside 200 to 299.
std::string status_text(long status);

// One GET of GitHub's API, its 2xx body read strictly with `read`.
template <class Read>
auto get(HttpClient& client, const ProviderHosts& hosts, const std::string& token, std::string_view path,
         QueryPairs query, Read read) -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  return send_json(client, api_request(hosts, token, path, std::move(query)), std::string(descriptor.name),
                   std::move(read), status_text);
}

// Reads `repo`, then `branch` (item); every later failure is an outcome of level unknown
// without a link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The repositories the token can see, by last push, at most ten pages of 100.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The token's user, the one candidate.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace github
