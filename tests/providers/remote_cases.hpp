#pragma once
// A provider's listing or discovery in a test: a replay server that answers by path and
// query, the context the frames hand a routine, and the answer written as the command
// would reply it (or "error: " and the text).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "http_settings.hpp"
#include "provider_cases.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"

namespace deploy_cases {

// Replies keyed by path and query as sent ("/netlify/api/v1/sites?per_page=100&page=2");
// a request for anything else gets 404.
using ReplyMap = std::map<std::string, Reply>;

struct RemoteCase {
  std::string name;
  ReplyMap replies;
  // The JSON reply of the command, or "error: " and the text.
  std::string answer;
  // Every request, path and query, in order.
  std::vector<std::string> requests;
};

struct RemoteBench {
  explicit RemoteBench(const ReplyMap& replies) {
    for (const auto& [target, reply] : replies) {
      const std::string path = target.substr(0, target.find('?'));
      server.on("GET", path, [replies](const RecordedRequest& request) {
        const auto found = replies.find(request.path + (request.query.empty() ? "" : "?" + request.query));
        return found == replies.end() ? Reply{404, {}, "{}"} : found->second;
      });
    }
  }

  template <class Routine>
  std::string answer(Routine routine, RemoteInput input) {
    const RemoteContext context{http, hosts, system_clock()};
    const auto result = run_awaitable(routine(context, input));
    if (!result) return "error: " + result.error();
    return to_json(*result);
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> seen;
    for (const auto& request : server.requests())
      seen.push_back(request.path + (request.query.empty() ? "" : "?" + request.query));
    return seen;
  }

  ReplayServer server;
  HttpClient http{short_limit()};
  ProviderHosts hosts = with_api_base(default_hosts(), server.base_url());

 private:
  static std::string to_json(const std::vector<RemoteItem>& rows) { return remote_items_json(rows); }
  static std::string to_json(const std::vector<Candidate>& rows) { return candidates_json(rows); }
};

template <class Routine>
void expect_remote(Routine routine, const RemoteInput& input, const RemoteCase& expected) {
  SCOPED_TRACE(expected.name);
  RemoteBench bench(expected.replies);
  EXPECT_EQ(bench.answer(routine, input), expected.answer);
  EXPECT_EQ(bench.requests(), expected.requests);
  expect_bearer(bench.server, input.token);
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

}  // namespace deploy_cases
