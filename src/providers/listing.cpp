#include "providers/listing.hpp"

#include <iterator>
#include <utility>

std::string remote_items_json(const std::vector<RemoteItem>& items) {
  ordered_json rows = ordered_json::array();
  for (const auto& item : items) {
    ordered_json row;
    row["id"] = item.id;
    row["name"] = item.name;
    row["environment_id"] = text_or_null(item.environment_id);
    row["environment_name"] = text_or_null(item.environment_name);
    rows.push_back(std::move(row));
  }
  return to_compact_json(rows);
}

asio::awaitable<RemoteItems> fetch_pages(std::size_t page_size, PageFetch fetch_page, int page_limit) {
  std::vector<RemoteItem> items;
  for (int page = 1; page <= page_limit; ++page) {
    auto rows = co_await fetch_page(page);
    if (!rows) co_return rows.take_error();
    const std::size_t count = rows->size();
    std::move(rows->begin(), rows->end(), std::back_inserter(items));
    if (count < page_size) break;
  }
  co_return items;
}
