#pragma once
// Dates as the checks read and write them: RFC 3339 date-times in, UTC calendar dates out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An RFC 3339 date-time ("2026-03-07T04:00:00Z", "2026-03-07T06:00:00.5+02:00") as Unix
// seconds with its offset applied and any fraction dropped; none when it does not parse.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Whole days of 86,400 seconds in a span, rounded towards minus infinity (one second
// before zero is day -1).
std::int64_t whole_days(std::int64_t seconds);

// The UTC calendar date of a Unix second as year-MM-DD; the year without added zeros.
// Empty outside the years -9999 to 9999.
std::string utc_date_text(std::int64_t unix_seconds);
