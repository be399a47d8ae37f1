// Starting the poller task: kept apart from the cycle so the cycle's tests need no
// network code.
#include <exception>
#include <iostream>

#include <asio/co_spawn.hpp>

#include "common/invariant.hpp"
#include "net/http_client.hpp"
#include "poller/poller.hpp"
#include "providers/check.hpp"

namespace {

void on_end(std::exception_ptr failure) {
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::cerr << "quorvel: the poller failed: " << e.what() << '\n';
    } catch (...) {
    }
  }
  broken_invariant("the poller task ended");
}

// The client runs on the runtime's loop, the thread the poller and its checks run on.
asio::awaitable<void> poll_with_checks(AppContext& app) {
  HttpClient client(app.runtime.executor());
  const CheckContext context{client, app.tokens, app.hosts, app.clock};
  co_await run_poller(app, [&context](const Service& service, const Account* account) {
    return check_service(context, service, account);
  });
}

}  // namespace

void start_poller(AppContext& app) { asio::co_spawn(app.shared.wake.executor(), poll_with_checks(app), on_end); }

void start_poller(AppContext& app, CheckFn check) {
  asio::co_spawn(app.shared.wake.executor(), run_poller(app, std::move(check)), on_end);
}
