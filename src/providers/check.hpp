#pragma once
// Checking one configured item: the outcome record, what a check reaches besides its
// inputs, and the entry point that dispatches on the item's kind.
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "config/model.hpp"

class HttpClient;
class TokenStore;
struct ProviderHosts;

struct CheckOutcome {
  Level level = Level::unknown;
  std::string detail;
  std::optional<std::string> url;
};

// Everything a check, a listing or a discovery may use besides its own inputs.
struct CheckContext {
  HttpClient& http;
  TokenStore& tokens;
  const ProviderHosts& hosts;
  const Clock& clock;
  // Where blocking work (host-name lookups) runs.
  asio::any_io_executor blocking;
};

asio::awaitable<Result<CheckOutcome>> check_service(const CheckContext& context, const Service& service,
                                                    const Account* account);
