#pragma once
// The TCP port and DNS name checks, and the connecting and resolving they share with the
// certificate check.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "net/host_lookup.hpp"
#include "providers/descriptor.hpp"

// An unsigned 16-bit port in decimal: one optional leading "+", then digits only, at most
// 65,535 (leading zeros allowed).
std::optional<std::uint16_t> parse_port(std::string_view text);

// The addresses of a host in the resolver's order, none when the lookup fails. The lookup
// runs on a thread of `lookups` so a slow resolver holds up nothing else; an address
// literal is taken as it stands. Cancelling the wait abandons the lookup.
asio::awaitable<std::optional<Addresses>> resolve_host(const HostLookups& lookups, std::string host);

enum class ConnectFailure { timed_out, refused };

// A connection to the first of the host's addresses that accepts, tried in the resolver's
// order until `deadline`, which covers the lookup and every attempt. Each address but the
// last may take half of the time left, so one that never answers leaves the next its turn;
// one that fails gives way to the next at once. timed_out when the deadline ended the
// lookup, or when the deadline or an address's share ended an attempt nobody had answered;
// refused when every address failed before its time ran out, whatever the error, and when
// the name does not resolve or has no address.
asio::awaitable<std::variant<asio::ip::tcp::socket, ConnectFailure>> connect_tcp(
    const HostLookups& lookups, std::string host, std::uint16_t port, std::chrono::steady_clock::time_point deadline);

// The DNS check's detail for the address texts of an answer: sorted, repeats dropped, at
// most two shown. Empty for no address.
std::string address_list_detail(std::vector<std::string> addresses);

extern const ProviderDescriptor tcp_descriptor;
extern const ProviderDescriptor dns_descriptor;

asio::awaitable<Result<CheckOutcome>> check_tcp(const CheckContext& context, const Settings& settings);
asio::awaitable<Result<CheckOutcome>> check_dns(const CheckContext& context, const Settings& settings);
