#pragma once
// Jenkins, on the account's own server: the last build of a job, the jobs at the top
// level, and the proof that an address, a user name and an API token work together.
// Every request goes to an address built from the account's `host` with basic
// authentication (the user name, and the token as password).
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

namespace jenkins {

extern const ProviderDescriptor descriptor;

struct Build {
  std::uint64_t number = 0;
  std::optional<std::string> result;
  std::optional<bool> building;
  std::optional<std::string> url;
};

// A top-level item of the server; its class tells jobs from folders.
struct Job {
  std::string name;
  std::optional<std::string> class_name;
};

struct Jobs {
  std::vector<Job> jobs;
};

// The server's root, read only to prove that address and credentials work.
struct Root {
  std::optional<std::string> nodeName;
};

// Read replies; throw JsonFault.
Build read_build(const json& value);
Jobs read_jobs(const json& value);
Root read_root(const json& value);

inline constexpr std::string_view invalid_address = "the Jenkins address isn't valid";

// The host text (trimmed) read as a browser reads an address (backslashes of http and
// https as slashes, a blank in the path as %20, a default port left out), with the
// segments appended, each as one percent-encoded path segment ("." and ".." left out), and
// the query pair tree={tree}. Scheme, user information, port, path prefix and any query of
// the host stay. A text that is not an absolute address that can take path segments, such
// as a name and a port without a scheme, gives "the Jenkins address isn't valid"; one
// without a host (a file address) is left to the client, which cannot send to it.
Result<std::string> api_url(std::string_view host, const std::vector<std::string>& segments, std::string_view tree);

// The host part of an address that api_url accepts: lower case, a domain in its
// ASCII form, an IPv6 address in brackets; no scheme, port or path.
std::string host_name(std::string_view host);

// One GET of `url` with basic authentication, through the shared request layer under
// the name "Jenkins" (statuses worded by `text_of` when given); the 2xx body read
// strictly with `read`.
template <class Read>
auto get(HttpClient& client, std::string url, std::string user, std::string token, Read read, StatusText text_of = {})
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  HttpRequest request;
  request.url = std::move(url);
  request.basic_auth = BasicAuth{std::move(user), std::move(token)};
  return send_json(client, std::move(request), std::string(descriptor.name), std::move(read), std::move(text_of));
}

// Level, detail and link of a last build.
CheckOutcome build_outcome(const Build& build);

// Reads `host`, `username` (account), then `job` (item); every later failure is an
// outcome of level unknown without a link, but a job without builds is "no builds yet".
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The jobs at the top level of the account's server, folders and multibranch projects
// left out.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate, the user name, once the server has answered with those credentials.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace jenkins
