#include "providers/gitlab.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.hpp"
#include "net/url.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace gitlab {
namespace {

Pipeline read_pipeline(const json& value) {
  const json& object = field::object(value);
  return {field::u64(object, "id"), field::text(object, "status"), field::opt_text(object, "ref"),
          field::opt_text(object, "web_url")};
}

// Plain http to another machine would show the token to everyone on the way. An address
// the client cannot use is left to it: it sends nothing and reports the provider
// unreachable.
bool sends_in_clear(const std::string& url) {
  const CurlUrl parsed = parse_http_url(url);
  if (!parsed) return false;
  static constexpr std::array<std::string_view, 4> loopback{"localhost", "127.0.0.1", "[::1]", "::1"};
  const Origin origin = origin_of(*parsed);
  return origin.scheme == "http" && std::find(loopback.begin(), loopback.end(), origin.host) == loopback.end();
}

Level status_level(std::string_view status) {
  if (status == "success") return Level::ok;
  if (status == "failed") return Level::fail;
  if (status == "canceled" || status == "canceling" || status == "manual") return Level::warn;
  static constexpr std::array<std::string_view, 6> running{"created", "waiting_for_resource", "preparing",
                                                           "pending", "running",              "scheduled"};
  if (std::find(running.begin(), running.end(), status) != running.end()) return Level::running;
  return Level::unknown;
}

std::string pipeline_detail(const Pipeline& pipeline) {
  std::string word = pipeline.status;
  std::replace(word.begin(), word.end(), '_', ' ');
  std::string detail = "#" + std::to_string(pipeline.id) + " " + word;
  if (pipeline.ref) {
    detail += middle_dot_separator;
    detail += *pipeline.ref;
  }
  return detail;
}

CheckOutcome unknown(std::string text) { return {Level::unknown, std::move(text), std::nullopt}; }

}  // namespace

std::vector<Pipeline> read_pipelines(const json& value) {
  std::vector<Pipeline> pipelines;
  for (const json& pipeline : field::array(value)) pipelines.push_back(read_pipeline(pipeline));
  return pipelines;
}

Result<std::string> api_base(std::string_view host) {
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  std::string base = std::string(host) + "/api/v4";
  if (sends_in_clear(base)) return error("the host must start with https://");
  return base;
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  auto host = require_setting(account.settings, "host");
  if (!host) co_return host.take_error();
  auto project = require_setting(service.settings, "project_id");
  if (!project) co_return project.take_error();
  const auto branch = setting_str(service.settings, "branch");

  const auto token = token_for(context.tokens, account.id);
  if (!token) co_return unknown(token.error());
  const auto base = api_base(*host);
  if (!base) co_return unknown(base.error());

  QueryPairs query{{"per_page", "1"}, {"order_by", "id"}, {"sort", "desc"}};
  if (branch) query.emplace_back("ref", *branch);
  const auto pipelines = co_await get_json(context.http, std::string(provider_name("gitlab")),
                                           *base + "/projects/" + *project + "/pipelines", *token,
                                           std::move(query), read_pipelines);
  if (!pipelines) co_return unknown(pipelines.error());
  if (pipelines->empty()) co_return unknown("no pipelines yet");
  const Pipeline& newest = pipelines->front();
  co_return CheckOutcome{status_level(newest.status), pipeline_detail(newest), newest.web_url};
}

}  // namespace gitlab
