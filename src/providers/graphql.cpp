#include "providers/graphql.hpp"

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

HttpRequest gql_post(std::string url, std::vector<HttpHeader> headers, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}
