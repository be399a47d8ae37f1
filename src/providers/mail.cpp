#include "providers/mail.hpp"

#include <fmt/format.h>

namespace mail {
namespace {

// Fewer emails than this say nothing about deliverability.
constexpr std::uint64_t min_emails = 20;

}  // namespace

CheckOutcome delivery_outcome(double bad, std::uint64_t total, std::string_view noun, std::string_view when,
                              std::string link) {
  if (total < min_emails) {
    return {Level::ok, fmt::format("only {} emails, too few to judge {}", total, when), std::move(link)};
  }
  const double share = bad * 100.0 / static_cast<double>(total);
  const Level level = share >= 10.0 ? Level::fail : share >= 5.0 ? Level::warn : Level::ok;
  return {level, fmt::format("{:.1f}% {} of {} emails {}", share, noun, total, when), std::move(link)};
}

std::vector<RemoteItem> fixed_delivery_item() {
  return {{"delivery", "Delivery", std::nullopt, "Bounces and spam complaints"}};
}

}  // namespace mail
