#include "providers/jenkins.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "providers/settings.hpp"

namespace jenkins {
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
  std::string text = lower_case(result);
  std::replace(text.begin(), text.end(), '_', ' ');
  return {Level::unknown, std::move(text)};
}

CheckOutcome unknown(std::string text) { return {Level::unknown, std::move(text), std::nullopt}; }

}  // namespace

Build read_build(const json& value) {
  const json& object = field::object(value);
  return {field::u64(object, "number"), field::opt_text(object, "result"), field::opt_boolean(object, "building"),
          field::opt_text(object, "url")};
}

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
  auto token = token_for(context.tokens, account.id);
  if (!token) co_return unknown(token.error());
  auto url = jenkins_url(*host, {"job", *job, "lastBuild", "api", "json"}, "number,result,building,url");
  if (!url) co_return unknown(url.error());
  const auto build =
      co_await jenkins_get(context.http, std::move(url).value(), *username, std::move(token).value(), read_build);
  if (!build) {
    // A job that never ran has no last build: Jenkins answers 404.
    if (build.error().find("doesn't know") != std::string::npos) co_return unknown("no builds yet");
    co_return unknown(build.error());
  }
  co_return build_outcome(*build);
}

}  // namespace jenkins
