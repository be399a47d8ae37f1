#pragma once
// Postmark: a server's delivery health over the last seven days.
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "providers/descriptor.hpp"

namespace postmark {

extern const ProviderDescriptor descriptor;

struct Stats {
  std::uint64_t sent = 0;
  std::uint64_t bounced = 0;
  std::uint64_t spam_complaints = 0;
};
Stats read_stats(const json& value);

// The UTC calendar date seven days before today, as YYYY-MM-DD.
std::string from_date(const Clock& clock);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);
// The one fixed row.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The server the token belongs to, the one candidate.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace postmark
