#pragma once
// What the providers that answer over GraphQL (Railway, Expo) share: the reply envelope,
// its reader, the rule that turns an envelope into data or an error text, the request body
// and the POST that carries it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"

struct GqlError {
  std::string message;
};

// A GraphQL reply around the data record the query expects.
template <class Data>
struct Gql {
  std::optional<Data> data;
  std::optional<std::vector<GqlError>> errors;
};

// The value of the envelope's `errors` member (not null): every element's `message` in
// reply order. Throws JsonFault on any other shape.
std::vector<GqlError> read_gql_errors(const json& errors);

// The envelope's `data` and `errors` values, each none when missing or null.
struct GqlMembers {
  const json* data = nullptr;
  const json* errors = nullptr;
};

// The envelope as an object, or as the array of its two values [data, errors]; other
// members of the object are skipped. Throws JsonFault on any other shape.
GqlMembers gql_members(const json& envelope);

// Reads the envelope, handing a non-null `data` to `read_data`.
template <class ReadData>
auto read_gql(const json& value, ReadData&& read_data) -> Gql<decltype(read_data(value))> {
  const GqlMembers members = gql_members(value);
  Gql<decltype(read_data(value))> reply;
  if (members.data != nullptr) reply.data = read_data(*members.data);
  if (members.errors != nullptr) reply.errors = read_gql_errors(*members.errors);
  return reply;
}

// A GraphQL connection: the nodes of a list, each wrapped in an edge.
template <class Node>
struct Edge {
  Node node;
};

template <class Node>
struct Connection {
  std::vector<Edge<Node>> edges;
};

// Reads {"edges": [{"node": …}, …]}, each node with `read_node`; throws JsonFault.
template <class ReadNode>
auto read_connection(const json& value, ReadNode&& read_node) -> Connection<decltype(read_node(value))> {
  Connection<decltype(read_node(value))> connection;
  for (const auto& edge : field::array(field::required(value, "edges")))
    connection.edges.push_back({read_node(field::required(edge, "node"))});
  return connection;
}

// Errors win over data: "{name}: {first message}"; then "{name} returned no data".
template <class Data>
Result<Data> gql_data(Gql<Data> reply, std::string_view name) {
  if (reply.errors && !reply.errors->empty()) return error(std::string(name) + ": " + reply.errors->front().message);
  if (!reply.data) return error(std::string(name) + " returned no data");
  return std::move(*reply.data);
}

// The request body: "query" then "variables".
std::string gql_body(std::string_view query, const ordered_json& variables);

// A POST of `body` to `url` as JSON with the given headers, not yet sent.
HttpRequest gql_post(std::string url, std::vector<HttpHeader> headers, std::string body);
