#pragma once
// A provider's listing or discovery in a test: its answer as the command would reply it,
// tables of replies and the answer each must give, and servers of paged replies.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_loop.hpp"
#include "check_harness.hpp"
#include "commands/remote_commands.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "http_settings.hpp"
#include "provider_cases.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"

namespace provider_tests {

// The answer as one text for exact comparison: the JSON the page would get, or "error: "
// and the error text.
inline std::string as_text(const RemoteItems& rows) {
  return rows ? remote_items_json(*rows) : "error: " + rows.error();
}
inline std::string as_text(const Candidates& candidates) {
  return candidates ? candidates_json(*candidates) : "error: " + candidates.error();
}
// A command's reply, already JSON.
inline std::string as_text(const Result<std::string>& reply) { return reply ? *reply : "error: " + reply.error(); }

// One reply to a listing or a discovery and the whole answer it must give, as_text.
struct AnswerCase {
  std::string name;
  Reply reply;
  std::string answer;
};

// Serves each case's reply to GET `path`, then runs the routine once per case.
inline void expect_answers(ReplayServer& server, const std::string& path, std::span<const AnswerCase> cases,
                           const std::function<std::string()>& run) {
  for (const auto& c : cases) {
    server.on("GET", path, c.reply);
    EXPECT_EQ(run(), c.answer) << c.name;
  }
}

// The listing registered for `kind`, handed `input` as the frame would hand it.
inline std::string listed(CheckHarness& harness, std::string_view kind, const RemoteInput& input) {
  const auto listings = registered_listings();
  const auto entry = std::find_if(listings.begin(), listings.end(), [&](const auto& e) { return e.kind == kind; });
  if (entry == listings.end()) return "no listing for " + std::string(kind);
  const RemoteContext context{harness.http, harness.hosts, harness.clock};
  return as_text(harness.run(entry->list(context, input)));
}

// The whole discover command: token trimming, options and the registered discovery.
inline std::string discovered(const ProviderHosts& hosts, const std::string& kind, const std::string& token,
                              const json& options) {
  return as_text(run_awaitable(discover_command(hosts, system_clock(), kind, token, options)));
}

// A request's path and query as sent ("/netlify/api/v1/sites?per_page=100&page=2").
inline std::string target_of(const RecordedRequest& request) {
  return request.path + (request.query.empty() ? "" : "?" + request.query);
}

// Replies keyed by path and query as sent; a request for anything else gets 404.
using ReplyMap = std::map<std::string, Reply>;

struct RemoteCase {
  std::string name;
  ReplyMap replies;
  // The answer, as_text.
  std::string answer;
  // Every request, path and query, in order.
  std::vector<std::string> requests;
};

// A replay server that answers by path and query, and the context the frames hand a routine.
struct RemoteBench {
  explicit RemoteBench(const ReplyMap& replies) {
    for (const auto& [target, reply] : replies) {
      const std::string path = target.substr(0, target.find('?'));
      server.on("GET", path, [replies](const RecordedRequest& request) {
        const auto found = replies.find(target_of(request));
        return found == replies.end() ? Reply{404, {}, "{}"} : found->second;
      });
    }
  }

  template <class Routine>
  std::string answer(Routine routine, RemoteInput input) {
    const RemoteContext context{http, hosts, system_clock()};
    return as_text(run_awaitable(routine(context, input)));
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) seen.push_back(target_of(request));
    return seen;
  }

  ReplayServer server;
  HttpClient http{test_loop(), short_limit()};
  ProviderHosts hosts = with_api_base(default_hosts(), server.base_url());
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

// One reply to a discovery and what it gives: one candidate, or the error text.
struct CandidateCase {
  const char* name;
  Reply reply;
  std::string key;
  std::string candidate;
  std::string error;
};

inline void expect_candidate(const Candidates& found, const CandidateCase& c) {
  if (c.error.empty()) {
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    ASSERT_EQ(found->size(), 1u) << c.name;
    EXPECT_EQ(found->front().key, c.key) << c.name;
    EXPECT_EQ(found->front().name, c.candidate) << c.name;
  } else {
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_EQ(found.error(), c.error) << c.name;
  }
}

}  // namespace provider_tests
