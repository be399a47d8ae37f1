#pragma once
// A check harness whose providers all answer from one replay server, with a token stored
// for the account under test; it runs provider checks, listings and discoveries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "http_settings.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"

namespace git_cases {

struct ProviderHarness : CheckHarness {
  ProviderHarness(const ReplayServer& server, const Account& account) : CheckHarness(short_limit()) {
    hosts = with_api_base(default_hosts(), server.base_url());
    if (!tokens.store_secret(account.id, "tok")) throw std::runtime_error("could not store the test token");
  }

  Result<CheckOutcome> check(ProviderCheck check, const Service& service, const Account& account) {
    return run(check(context, service, account));
  }
  RemoteItems list(ListItems list, const RemoteInput& input) { return run(list(remote, input)); }
  Candidates find(FindCandidates find, const RemoteInput& input) { return run(find(remote, input)); }

  RemoteContext remote{http, hosts, clock};
};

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

// Put where a member of a documented reply is to be removed.
inline const json gone(json::value_t::discarded);

// `example` with members replaced, or removed where the change is `gone`.
inline json changed(json example, const json& changes) {
  for (const auto& [key, value] : changes.items()) {
    if (value.is_discarded()) example.erase(key);
    else example[key] = value;
  }
  return example;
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

}  // namespace git_cases
