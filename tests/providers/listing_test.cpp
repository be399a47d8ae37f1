// The paging helper the listings share.
#include "providers/listing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_awaitable.hpp"

namespace {

// Page p holds sizes[p - 1] rows named "p{page}-{row}"; a size of -1 fails that page.
struct PagesCase {
  std::string name;
  std::vector<int> sizes;
  int calls;
  std::size_t rows;
  std::string text;
};

class FetchPages : public testing::TestWithParam<PagesCase> {};

TEST_P(FetchPages, FetchesInOrderUntilAShortPageOrTheTenth) {
  const auto& c = GetParam();
  std::vector<int> asked;
  auto result = run_awaitable(fetch_pages(100, [&](int page) -> asio::awaitable<RemoteItems> {
    asked.push_back(page);
    const int size = c.sizes.at(static_cast<std::size_t>(page - 1));
    if (size < 0) co_return error("page " + std::to_string(page) + " failed");
    std::vector<RemoteItem> rows;
    for (int row = 0; row < size; ++row) {
      rows.push_back({"p" + std::to_string(page) + "-" + std::to_string(row), "", std::nullopt, std::nullopt});
    }
    co_return rows;
  }));
  std::vector<int> expected_pages;
  for (int page = 1; page <= c.calls; ++page) expected_pages.push_back(page);
  EXPECT_EQ(asked, expected_pages);
  if (!c.text.empty()) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.text);
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->size(), c.rows);
  for (std::size_t i = 0; i < c.rows; ++i) {
    EXPECT_EQ((*result)[i].id, "p" + std::to_string(i / 100 + 1) + "-" + std::to_string(i % 100));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FetchPages,
    testing::Values(PagesCase{"full_full_empty", {100, 100, 0}, 3, 200, ""},
                    PagesCase{"short_first_page", {7}, 1, 7, ""},
                    PagesCase{"ten_full_pages_and_no_eleventh", std::vector<int>(11, 100), 10, 1000, ""},
                    PagesCase{"error_drops_what_was_gathered", {100, 100, -1, 100}, 3, 0, "page 3 failed"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
