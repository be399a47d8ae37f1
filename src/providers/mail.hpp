#pragma once
// Postmark and Resend: each account is watched for its delivery health (the share of
// recent mail that bounced, was reported as spam or failed), so discovery only proves the
// token and the listing offers one fixed row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "providers/check.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"

struct PostmarkStats {
  std::uint64_t sent = 0;
  std::uint64_t bounced = 0;
  std::uint64_t spam_complaints = 0;
};
PostmarkStats read_postmark_stats(const json& value);

struct ResendEmail {
  std::optional<std::string> last_event;
};
struct ResendEmails {
  std::vector<ResendEmail> data;
};
ResendEmails read_resend_emails(const json& value);

// The UTC calendar date seven days before today, as YYYY-MM-DD.
std::string postmark_from_date(const Clock& clock);

asio::awaitable<Result<CheckOutcome>> check_postmark(const CheckContext& context, const Service& service,
                                                     const Account& account);
asio::awaitable<Result<CheckOutcome>> check_resend(const CheckContext& context, const Service& service,
                                                   const Account& account);

asio::awaitable<Candidates> find_postmark_candidates(const RemoteContext& context, const RemoteInput& input);
asio::awaitable<Candidates> find_resend_candidates(const RemoteContext& context, const RemoteInput& input);

// The one row either kind lists: its delivery health. No request is made.
std::vector<RemoteItem> fixed_delivery_item();
asio::awaitable<RemoteItems> list_delivery_items(const RemoteContext& context, const RemoteInput& input);
