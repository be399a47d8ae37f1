#pragma once
// The listings: what a saved account of each kind offers to watch, as rows. The
// list_remote command (commands/remote_commands) picks the row by kind and runs it.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/remote.hpp"

struct RemoteItem {
  std::string id;
  std::string name;
  std::optional<std::string> environment_id;
  std::optional<std::string> environment_name;
};

// The reply: a JSON array of {id, name, environment_id, environment_name} in that key
// order, absent values as null.
std::string remote_items_json(const std::vector<RemoteItem>& items);

using RemoteItems = Result<std::vector<RemoteItem>>;

// A provider's listing. It answers all its rows, in the provider's order, or one error
// text, never part of a list; it sorts, filters and de-duplicates nothing.
using ListItems = asio::awaitable<RemoteItems> (*)(const RemoteContext&, const RemoteInput&);

struct ListingEntry {
  std::string_view kind;
  // Account settings read before the listing runs, in this order.
  std::vector<std::string_view> required;
  // An account setting handed over when present; empty when the kind reads none.
  std::string_view optional;
  ListItems list;
};

// One page of a paged listing, by page number from 1.
using PageFetch = std::function<asio::awaitable<RemoteItems>(int page)>;
inline constexpr int max_pages = 10;

// Pages 1 to `page_limit`, one after another, stopping after one with fewer than
// `page_size` rows; the first error ends it without rows.
asio::awaitable<RemoteItems> fetch_pages(std::size_t page_size, PageFetch fetch_page, int page_limit = max_pages);
