// The hosting providers' listings and discoveries are reachable from the frames' tables
// with the settings their routines read.
#include <algorithm>

#include <gtest/gtest.h>

#include "providers/cloudflare.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "providers/netlify.hpp"
#include "providers/render.hpp"
#include "providers/vercel.hpp"

namespace {

template <class Entry>
const Entry* entry_for(std::span<const Entry> table, std::string_view kind) {
  const auto found = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.kind == kind; });
  return found == table.end() ? nullptr : &*found;
}

TEST(HostingWiring, ListingsReadTheirAccountSettings) {
  const struct {
    std::string_view kind;
    std::vector<std::string_view> required;
    std::string_view optional;
    ListItems list;
  } cases[] = {
      {"cloudflare", {"account_id"}, "", &cloudflare::list_items},
      {"netlify", {}, "", &netlify::list_items},
      {"render", {"owner_id"}, "", &render::list_items},
      {"vercel", {}, "team_id", &vercel::list_items},
  };
  for (const auto& c : cases) {
    const auto* entry = entry_for(registered_listings(), c.kind);
    ASSERT_NE(entry, nullptr) << c.kind;
    EXPECT_EQ(entry->required, c.required) << c.kind;
    EXPECT_EQ(entry->optional, c.optional) << c.kind;
    EXPECT_EQ(entry->list, c.list) << c.kind;
  }
}

TEST(HostingWiring, DiscoveriesNeedNoOption) {
  const struct {
    std::string_view kind;
    FindCandidates find;
  } cases[] = {
      {"cloudflare", &cloudflare::find_candidates},
      {"netlify", &netlify::find_candidates},
      {"render", &render::find_candidates},
      {"vercel", &vercel::find_candidates},
  };
  for (const auto& c : cases) {
    const auto* entry = entry_for(registered_discoveries(), c.kind);
    ASSERT_NE(entry, nullptr) << c.kind;
    EXPECT_TRUE(entry->required.empty()) << c.kind;
    EXPECT_EQ(entry->find, c.find) << c.kind;
  }
}

}  // namespace
