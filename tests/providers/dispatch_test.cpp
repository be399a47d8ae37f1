/*
 * Checks check_with, which routes a service by its kind. A kind in the accountless table runs
 * without an account; any other kind first needs an account and then a provider-table entry. The
 * two fake checks report which one ran, so each case compares a success's detail or the error
 * text. check_service, called without tables, treats an unknown kind the same way.
 */
#include "providers/registry.hpp"

#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "providers/hosts.hpp"
#include "run_awaitable.hpp"
#include "secrets/memory_credential_store.hpp"
#include "secrets/token_store.hpp"
#include "test_loop.hpp"

namespace {

// The fake checks answer with the name of the arm that ran.
asio::awaitable<Result<CheckOutcome>> website(const CheckContext&, const Settings&) {
  co_return CheckOutcome{Level::ok, "website", std::nullopt};
}
asio::awaitable<Result<CheckOutcome>> github(const CheckContext&, const Service&, const Account& account) {
  co_return CheckOutcome{Level::ok, "github with " + account.id, std::nullopt};
}

const AccountlessEntry accountless[] = {{"http", &website}};
const ProviderEntry providers[] = {{"github", &github}};

struct DispatchCase {
  std::string name;
  std::string kind;
  bool with_account;
  // The arm that ran, or the error text.
  std::string answer;
};

// context is declared last, so every member it is built from is already constructed.
class Dispatch : public testing::TestWithParam<DispatchCase> {
 protected:
  TokenStore tokens{std::make_shared<MemoryCredentialStore>()};
  HttpClient http{test_loop()};
  ProviderHosts hosts = default_hosts();
  SystemClock clock;
  CheckContext context{http, tokens, hosts, clock};
};

// Routing tries the accountless table first, then account presence, then the provider lookup.
// "HTTP" misses the accountless table by case, so it gives "account missing" without an account
// and "unknown provider HTTP" with one. Kinds are not trimmed, so " github" is unknown.
TEST_P(Dispatch, PicksTheArmByKindThenAccount) {
  const auto& c = GetParam();
  Service service{"item", "", c.kind, "acc-1", {}};
  const Account account{"acc-1", "Account", "github", {}};
  const auto result =
      run_awaitable(check_with({accountless, providers}, context, service, c.with_account ? &account : nullptr));
  EXPECT_EQ(result ? result->detail : result.error(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Dispatch,
    testing::Values(DispatchCase{"website_without_account", "http", false, "website"},
                    DispatchCase{"website_ignores_account", "http", true, "website"},
                    DispatchCase{"provider_without_account", "github", false, "account missing"},
                    DispatchCase{"provider_with_account", "github", true, "github with acc-1"},
                    DispatchCase{"capitals_without_account", "HTTP", false, "account missing"},
                    DispatchCase{"capitals_with_account", "HTTP", true, "unknown provider HTTP"},
                    DispatchCase{"unlisted_without_account", "gopher", false, "account missing"},
                    DispatchCase{"unlisted_with_account", "gopher", true, "unknown provider gopher"},
                    DispatchCase{"accountless_not_registered", "tcp", false, "unknown provider tcp"},
                    DispatchCase{"padded_kind", " github", true, "unknown provider  github"}),
    [](const auto& info) { return info.param.name; });

TEST(CheckService, UnlistedKindNeedsAnAccountFirst) {
  TokenStore tokens{std::make_shared<MemoryCredentialStore>()};
  HttpClient http{test_loop()};
  const ProviderHosts hosts = default_hosts();
  const CheckContext context{http, tokens, hosts, system_clock()};
  const Service service{"item", "", "nope", std::nullopt, {}};
  EXPECT_EQ(run_awaitable(check_service(context, service, nullptr)).error(), "account missing");
  const Account account{"acc-1", "Account", "nope", {}};
  EXPECT_EQ(run_awaitable(check_service(context, service, &account)).error(), "unknown provider nope");
}

}  // namespace
