#include "providers/network.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/text.hpp"
#include "providers/settings.hpp"

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

using TimerClock = asio::steady_timer::clock_type;

// One address, given up when `timer` fires: a connection; timed_out when the timer ended
// an attempt nobody had answered; refused when the attempt failed before that, whatever
// the error (turned away, reset, no route, or an address family this machine lacks).
asio::awaitable<std::variant<tcp::socket, ConnectFailure>> connect_one(tcp::endpoint endpoint,
                                                                       asio::steady_timer& timer) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto first = co_await (socket.async_connect(endpoint, use_tuple) || timer.async_wait(use_tuple));
  if (first.index() == 1) co_return ConnectFailure::timed_out;
  if (const auto [failure] = std::get<0>(first); failure) co_return ConnectFailure::refused;
  co_return std::move(socket);
}

// The time an address may take of what is left before `deadline`: half while more
// addresses follow, as curl shares a name's connect time, so that one address that never
// answers leaves the next one time to answer.
TimerClock::duration share_of_time_left(TimerClock::time_point deadline, bool last) {
  const auto left = deadline - TimerClock::now();
  return last ? left : left / 2;
}

CheckOutcome outcome(Level level, std::string detail) { return CheckOutcome{level, std::move(detail), std::nullopt}; }

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65'535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

asio::awaitable<std::optional<Addresses>> resolve_host(const HostLookups& lookups, std::string host) {
  asio::error_code not_literal;
  const auto literal = asio::ip::make_address(host, not_literal);
  if (!not_literal) co_return Addresses{literal};
  co_return co_await lookups.lookup(std::move(host));
}

asio::awaitable<std::variant<tcp::socket, ConnectFailure>> connect_tcp(const HostLookups& lookups, std::string host,
                                                                       std::uint16_t port,
                                                                       TimerClock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto looked_up = co_await (resolve_host(lookups, std::move(host)) || timer.async_wait(use_tuple));
  if (looked_up.index() == 1) co_return ConnectFailure::timed_out;
  const auto& addresses = std::get<0>(looked_up);
  // A name that does not resolve, or resolves to nothing, cannot be connected to.
  if (!addresses) co_return ConnectFailure::refused;
  // An address whose share ran out would have taken the whole limit had it been alone, so
  // one silent address makes the verdict a time-out even when the rest fail at once.
  auto verdict = ConnectFailure::refused;
  for (std::size_t i = 0; i < addresses->size(); ++i) {
    timer.expires_after(share_of_time_left(deadline, i + 1 == addresses->size()));
    auto attempt = co_await connect_one(tcp::endpoint((*addresses)[i], port), timer);
    if (auto* socket = std::get_if<tcp::socket>(&attempt)) co_return std::move(*socket);
    if (std::get<ConnectFailure>(attempt) == ConnectFailure::timed_out) verdict = ConnectFailure::timed_out;
  }
  co_return verdict;
}

std::string address_list_detail(std::vector<std::string> addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  switch (addresses.size()) {
    case 0: return {};
    case 1: return addresses[0];
    case 2: return addresses[0] + ", " + addresses[1];
    default: return fmt::format("{}, {} and {} more", addresses[0], addresses[1], addresses.size() - 2);
  }
}

asio::awaitable<Result<CheckOutcome>> check_tcp(const CheckContext& context, const Settings& settings) {
  auto host_setting = require_setting(settings, "host");
  if (!host_setting) co_return host_setting.take_error();
  auto port_setting = require_setting(settings, "port");
  if (!port_setting) co_return port_setting.take_error();
  const auto port = parse_port(trim_ws(*port_setting));
  if (!port) co_return outcome(Level::unknown, "the port must be a number");
  const std::string host(trim_ws(*host_setting));

  const auto start = context.clock.steady_now();
  auto connected = co_await connect_tcp(context.lookups, host, *port, TimerClock::now() + context.step_limit);
  if (auto* socket = std::get_if<tcp::socket>(&connected)) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.steady_now() - start);
    asio::error_code ignored;
    socket->close(ignored);
    co_return outcome(Level::ok, fmt::format("open · {} ms", elapsed.count()));
  }
  if (std::get<ConnectFailure>(connected) == ConnectFailure::timed_out)
    co_return outcome(Level::fail, fmt::format("{}:{} timed out", host, *port));
  co_return outcome(Level::fail, fmt::format("{}:{} refuses connections", host, *port));
}

asio::awaitable<Result<CheckOutcome>> check_dns(const CheckContext& context, const Settings& settings) {
  auto host_setting = require_setting(settings, "host");
  if (!host_setting) co_return host_setting.take_error();
  const std::string host(trim_ws(*host_setting));

  asio::steady_timer timer(co_await asio::this_coro::executor, context.step_limit);
  auto first = co_await (resolve_host(context.lookups, host) || timer.async_wait(use_tuple));
  if (first.index() == 1) co_return outcome(Level::fail, "the lookup timed out");
  const auto& addresses = std::get<0>(first);
  if (!addresses) co_return outcome(Level::fail, fmt::format("{} doesn't resolve", host));
  std::vector<std::string> texts;
  for (const auto& address : *addresses) texts.push_back(address.to_string());
  auto detail = address_list_detail(std::move(texts));
  if (detail.empty()) co_return outcome(Level::fail, "no address");
  co_return outcome(Level::ok, std::move(detail));
}

const ProviderDescriptor tcp_descriptor{.kind = "tcp", .name = "TCP port", .accountless_check = &check_tcp};
const ProviderDescriptor dns_descriptor{.kind = "dns", .name = "DNS record", .accountless_check = &check_dns};
