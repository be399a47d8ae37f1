#pragma once
// Checkly: whether one check is passing, failing, erroring or degraded, with the days
// its certificate has left when Checkly knows them.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "net/http_client.hpp"
#include "providers/descriptor.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace checkly {

extern const ProviderDescriptor descriptor;

// A check's current status record.
struct Status {
  std::string name;
  std::string checkId;
  bool hasFailures = false;
  bool hasErrors = false;
  bool isDegraded = false;
  std::optional<double> sslDaysRemaining;
};

// Reads one status object; throws JsonFault.
Status read_status(const json& value);

// The level and detail of a status; no link.
CheckOutcome status_outcome(const Status& status);

// GET {API}/v1{path} with the token and the account id header.
HttpRequest api_request(const ProviderHosts& hosts, std::string_view path, const std::string& account_id,
                        const std::string& token);

// api_request sent through send_json under Checkly's name, read with `read`.
template <class Read>
auto get(HttpClient& client, const ProviderHosts& hosts, std::string_view path, const std::string& account_id,
         const std::string& token, Read read) {
  return send_json(client, api_request(hosts, path, account_id, token), std::string(descriptor.name), std::move(read));
}

// Reads `account_id` (account), then `check_id` (item); every outcome links to the check.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The account's checks (`account_id`), one row per status record in Checkly's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The one candidate "Checkly" keyed by the typed `account_id`, once the token and the
// account id have read the check statuses.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace checkly
