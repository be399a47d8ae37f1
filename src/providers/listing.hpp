#pragma once
// The list_remote frame: what a saved account offers to watch. The frame loads the
// configuration, finds the account, reads its token, builds a client, reads the settings
// its kind's row names and runs the provider's listing, whose rows it replies unchanged.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/remote.hpp"

class TokenStore;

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

// The listings this program has, one line per kind in listing.cpp.
std::span<const ListingEntry> registered_listings();

// The rows of the account `account_id` in the configuration of `config_dir`, by `table`.
asio::awaitable<RemoteItems> list_remote_items(std::span<const ListingEntry> table,
                                               const std::filesystem::path& config_dir, TokenStore& tokens,
                                               const ProviderHosts& hosts, const Clock& clock,
                                               const std::string& account_id);

// The list_remote command: the JSON text of the rows, or the error text.
asio::awaitable<Result<std::string>> list_remote_reply(std::filesystem::path config_dir, TokenStore& tokens,
                                                       const ProviderHosts& hosts, const Clock& clock,
                                                       std::string account_id);

// One page of a paged listing, by page number from 1.
using PageFetch = std::function<asio::awaitable<RemoteItems>(int page)>;
inline constexpr int max_pages = 10;

// Pages 1 to `page_limit`, one after another, stopping after one with fewer than
// `page_size` rows; the first error ends it without rows.
asio::awaitable<RemoteItems> fetch_pages(std::size_t page_size, PageFetch fetch_page, int page_limit = max_pages);
