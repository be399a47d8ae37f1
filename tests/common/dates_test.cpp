#include "common/dates.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseRfc3339, ReadsTheMomentWithItsOffset) {
  constexpr std::int64_t moment = 1'772'856'000;  // 2026-03-07T04:00:00Z
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2026-03-07T04:00:00Z", moment},
      {"2026-03-07T06:00:00+02:00", moment},
      {"2026-03-06T23:30:00-04:30", moment},
      {"2026-03-07t04:00:00z", moment},
      {"2026-03-07T04:00:00.999Z", moment},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-29T00:00:00Z", 1'709'164'800},
      {"2026-03-07", std::nullopt},
      {"2026-03-07T04:00:00", std::nullopt},
      {"2026-03-07 04:00:00Z", std::nullopt},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-07T24:00:00Z", std::nullopt},
      {"2026-03-07T04:00:00.Z", std::nullopt},
      {"2026-03-07T04:00:00+0200", std::nullopt},
      {"2026-03-07T04:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
}

TEST(WholeDays, RoundsTowardsMinusInfinity) {
  const struct {
    std::int64_t seconds, days;
  } cases[] = {{86'399, 0}, {86'400, 1}, {0, 0}, {-1, -1}, {-86'400, -1}, {-86'401, -2}};
  for (const auto& c : cases) EXPECT_EQ(whole_days(c.seconds), c.days) << c.seconds;
}

TEST(UtcDateText, WritesTheUtcCalendarDate) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {1'772'926'200, "2026-03-07"},  // 23:30 UTC
      {-1, "1969-12-31"},
      {-62'135'596'800, "1-01-01"},
      {253'402'300'799, "9999-12-31"},
      {253'402'300'800, ""},
      {-377'705'116'800, "-9999-01-01"},
      {-377'705'116'801, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_date_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
