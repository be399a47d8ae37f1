#pragma once
// Resend: the delivery health of the account's most recent mail.
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/descriptor.hpp"

namespace resend {

extern const ProviderDescriptor descriptor;

struct Email {
  std::optional<std::string> last_event;
};
struct Emails {
  std::vector<Email> data;
};
Emails read_emails(const json& value);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);
// The one fixed row.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate once the token proves readable.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace resend
