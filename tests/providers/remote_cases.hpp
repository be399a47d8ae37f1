#pragma once
// A provider's listing or discovery in a test: its answer as the command would reply it,
// the one case record (the provider's replies and the answer they must give), and servers
// of paged replies.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "replay_server.hpp"

namespace provider_tests {

// The answer as one text for exact comparison: the JSON the page would get, or "error: "
// and the error text.
inline std::string as_text(const RemoteItems& rows) {
  return rows ? remote_items_json(*rows) : "error: " + rows.error();
}
inline std::string as_text(const Candidates& candidates) {
  return candidates ? candidates_json(*candidates) : "error: " + candidates.error();
}

// A request's path and query as sent ("/netlify/api/v1/sites?per_page=100&page=2").
inline std::string target_of(const RecordedRequest& request) {
  return request.path + (request.query.empty() ? "" : "?" + request.query);
}

// Replies keyed by path and query as sent.
using ReplyMap = std::map<std::string, Reply>;

// What the provider answers in a case: replies by path and query, or the one reply to the
// one path the test serves.
struct Replies {
  Replies(Reply reply) : one(std::move(reply)) {}
  Replies(ReplyMap replies) : by_target(std::move(replies)) {}
  Replies(std::initializer_list<ReplyMap::value_type> replies) : by_target(replies) {}

  std::optional<Reply> one;
  ReplyMap by_target;
};

// One listing or discovery case: the provider's replies and the whole answer, as_text.
struct RemoteCase {
  std::string name;
  Replies replies;
  std::string answer;
  // Every request, path and query, in order (where the test checks them).
  std::vector<std::string> requests = {};
};

// Serves the case's one reply to `method` requests for `path`, or each reply by path and
// query to GET requests; a GET of anything else gets 404.
inline void serve(ReplayServer& server, const Replies& replies, const std::string& path = {},
                  const std::string& method = "GET") {
  if (replies.one) server.on(method, path, *replies.one);
  for (const auto& [target, reply] : replies.by_target) {
    server.on("GET", target.substr(0, target.find('?')), [map = replies.by_target](const RecordedRequest& request) {
      const auto found = map.find(target_of(request));
      return found == map.end() ? Reply{404, {}, "{}"} : found->second;
    });
  }
}

// Serves each case's replies at `path`, then runs the routine once per case.
inline void expect_answers(ReplayServer& server, const std::string& path, std::span<const RemoteCase> cases,
                           const std::function<std::string()>& run) {
  for (const auto& c : cases) {
    serve(server, c.replies, path);
    EXPECT_EQ(run(), c.answer) << c.name;
  }
}

// Every request the server received, path and query, in order.
inline std::vector<std::string> targets_seen(const ReplayServer& server) {
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) seen.push_back(target_of(request));
  return seen;
}

// Runs the listing or the discovery of the account's kind on a rig of its own that stores
// no token (the input carries it), serving the case's replies.
template <class Routine>
void expect_remote_case(const Account& account, const RemoteInput& input, const RemoteCase& expected, Routine routine) {
  SCOPED_TRACE(expected.name);
  ProviderRig rig(account, "");
  serve(rig.server, expected.replies);
  EXPECT_EQ(as_text(routine(rig)), expected.answer);
  EXPECT_EQ(targets_seen(rig.server), expected.requests);
  expect_bearer(rig.server, input.token);
}
inline void expect_listing(const Account& account, const RemoteInput& input, const RemoteCase& expected) {
  expect_remote_case(account, input, expected, [&](ProviderRig& rig) { return rig.list(input); });
}
inline void expect_discovery(const Account& account, const RemoteInput& input, const RemoteCase& expected) {
  expect_remote_case(account, input, expected, [&](ProviderRig& rig) { return rig.find(input); });
}

// Test pages of many records: `record(n)` is the JSON of record n; the records from `first`
// on are joined with commas.
template <class Record>
std::string numbered_records(int first, int count, Record record) {
  std::string records;
  for (int n = first; n < first + count; ++n) records += (n == first ? "" : ",") + record(n);
  return records;
}

// The reply the command gives for rows 0 to count - 1, `row(n)` being row n.
template <class Row>
std::string numbered_rows(int count, Row row) {
  std::vector<RemoteItem> rows;
  for (int n = 0; n < count; ++n) rows.push_back(row(n));
  return remote_items_json(rows);
}

// The page a paged listing asked for: the number after "page=" in the query, 0 without.
inline int page_asked(const RecordedRequest& request) {
  const std::string& query = request.query;
  const auto at = query.rfind("page=");
  if (at == std::string::npos || (at > 0 && query[at - 1] != '&')) return 0;
  return std::stoi(query.substr(at + 5));
}

// Page N of GET `path` answers pages[N - 1]; later pages answer an empty array.
inline void serve_pages(ReplayServer& server, const std::string& path, std::vector<Reply> pages) {
  server.on("GET", path, [pages = std::move(pages)](const RecordedRequest& request) {
    const auto page = static_cast<std::size_t>(page_asked(request));
    return page >= 1 && page <= pages.size() ? pages[page - 1] : json_reply("[]");
  });
}

// The ids of the rows, in order.
inline std::vector<std::string> ids_of(const std::vector<RemoteItem>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

// A listing's rows by id, or its error text when `error` is not empty.
inline void expect_rows(const RemoteItems& rows, const std::vector<std::string>& ids, const std::string& error,
                        const char* name) {
  if (error.empty()) {
    ASSERT_TRUE(rows.ok()) << name << ": " << rows.error();
    EXPECT_EQ(ids_of(*rows), ids) << name;
  } else {
    ASSERT_FALSE(rows.ok()) << name;
    EXPECT_EQ(rows.error(), error) << name;
  }
}

}  // namespace provider_tests
