#pragma once
// What Postmark and Resend share: each account is watched for its delivery health (the
// share of recent mail that bounced, was reported as spam or failed), so discovery only
// proves the token and the listing offers one fixed row.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "providers/check.hpp"
#include "providers/listing.hpp"

namespace mail {

// The level and detail for `bad` of `total` emails; `noun` says what counted as bad and
// `when` ends the detail.
CheckOutcome delivery_outcome(double bad, std::uint64_t total, std::string_view noun, std::string_view when,
                              std::string link);

// The one row either kind lists: its delivery health. No request is made.
std::vector<RemoteItem> fixed_delivery_item();

}  // namespace mail
