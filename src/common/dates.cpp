#include "common/dates.hpp"

#include <chrono>

#include <fmt/format.h>

namespace {

using namespace std::chrono;

constexpr std::int64_t seconds_per_day = 86'400;

// Reads exactly `width` decimal digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, std::string_view any_of) {
  if (pos >= text.size() || any_of.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

// The offset east of UTC in seconds at `pos` ("Z" or "+hh:mm" / "-hh:mm").
std::optional<int> offset(std::string_view text, std::size_t& pos) {
  if (expect(text, pos, "Zz")) return 0;
  if (pos >= text.size()) return std::nullopt;
  const int sign = text[pos] == '-' ? -1 : 1;
  if (!expect(text, pos, "+-")) return std::nullopt;
  const auto hours = digits(text, pos, 2);
  if (!hours || !expect(text, pos, ":")) return std::nullopt;
  const auto minutes = digits(text, pos, 2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  const auto y = digits(text, pos, 4);
  if (!y || !expect(text, pos, "-")) return std::nullopt;
  const auto mo = digits(text, pos, 2);
  if (!mo || !expect(text, pos, "-")) return std::nullopt;
  const auto d = digits(text, pos, 2);
  if (!d || !expect(text, pos, "Tt")) return std::nullopt;
  const auto h = digits(text, pos, 2);
  if (!h || !expect(text, pos, ":")) return std::nullopt;
  const auto mi = digits(text, pos, 2);
  if (!mi || !expect(text, pos, ":")) return std::nullopt;
  const auto s = digits(text, pos, 2);
  if (!s) return std::nullopt;
  if (expect(text, pos, ".")) {
    const auto first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == first) return std::nullopt;
  }
  const auto east = offset(text, pos);
  if (!east || pos != text.size()) return std::nullopt;

  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // A leap second (60) is allowed and lands on the next second, as POSIX time has none.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  return days * seconds_per_day + *h * 3600 + *mi * 60 + *s - *east;
}

std::int64_t whole_days(std::int64_t seconds) {
  const auto days = seconds / seconds_per_day;
  return seconds % seconds_per_day < 0 ? days - 1 : days;
}

std::string utc_date_text(std::int64_t unix_seconds) {
  constexpr std::int64_t earliest = -377'705'116'800;  // -9999-01-01
  constexpr std::int64_t end = 253'402'300'800;        // 10000-01-01
  if (unix_seconds < earliest || unix_seconds >= end) return {};
  const year_month_day date{sys_days{std::chrono::days{whole_days(unix_seconds)}}};
  return fmt::format("{}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}
