#include "providers/graphql.hpp"

namespace {

HttpHeader json_content() { return {"Content-Type", "application/json"}; }

}  // namespace

std::optional<std::vector<GqlError>> read_gql_errors(const json& envelope) {
  const json* errors = field::optional(envelope, "errors");
  if (errors == nullptr) return std::nullopt;
  std::vector<GqlError> list;
  // Servers add locations, path and extensions to each error; only the message is read.
  for (const auto& entry : field::array(*errors)) list.push_back(GqlError{field::text(entry, "message")});
  return list;
}

std::string gql_body(std::string_view query, const ordered_json& variables) {
  ordered_json body;
  body["query"] = query;
  body["variables"] = variables;
  return to_compact_json(body);
}

HttpRequest railway_request(const ProviderHosts& hosts, const std::string& token, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = hosts.api_of("railway") + "/graphql/v2";
  // Railway's project tokens go in a header of their own; nothing else authorises.
  request.headers = {{"Project-Access-Token", token, true}, json_content()};
  request.body = std::move(body);
  return request;
}

std::string railway_status_text(long status) { return api_status_text(provider_name("railway"), status); }

HttpRequest expo_request(const ProviderHosts& hosts, const std::string& token, std::string_view query,
                         const ordered_json& variables) {
  HttpRequest request;
  request.method = "POST";
  request.url = hosts.api_of("eas") + "/graphql";
  request.headers = {bearer(token), json_content()};
  request.body = gql_body(query, variables);
  return request;
}
