#include "providers/graphql.hpp"

namespace {

// A record given as an array holds exactly its members' values, in declared order: fewer
// leave a member out, and a value past the last member belongs to none.
const json& member_values(const json& record, std::size_t count) {
  if (record.size() != count) throw JsonFault("expected " + std::to_string(count) + " member values");
  return record;
}

const json* unless_null(const json& value) { return value.is_null() ? nullptr : &value; }

// An error as {"message": …} or as [message]. Servers add locations, path and extensions
// to each error object; only the message is read.
GqlError read_gql_error(const json& entry) {
  if (entry.is_array()) return {field::as_text(member_values(entry, 1)[0], "message")};
  return {field::text(entry, "message")};
}

}  // namespace

std::vector<GqlError> read_gql_errors(const json& errors) {
  std::vector<GqlError> list;
  for (const auto& entry : field::array(errors)) list.push_back(read_gql_error(entry));
  return list;
}

GqlMembers gql_members(const json& envelope) {
  if (envelope.is_array()) {
    const json& values = member_values(envelope, 2);
    return {unless_null(values[0]), unless_null(values[1])};
  }
  return {field::optional(field::object(envelope), "data"), field::optional(envelope, "errors")};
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
