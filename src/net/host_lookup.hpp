#pragma once
// Host-name lookups through a blocking resolve function: the system resolver, unless a test
// gives one of its own. Each name being looked up has a thread of its own, apart from the
// runtime's blocking pool, so a resolver that never answers holds up neither the lookups of
// other names nor the keyring and file work. A name whose lookup still runs is not asked
// again: later waits join it, so a stuck name holds one thread however often it is asked.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

using Addresses = std::vector<asio::ip::address>;

// Blocking: the addresses of a host in the resolver's order, none when the lookup fails.
using ResolveFunction = std::function<std::optional<Addresses>(const std::string& host)>;

// getaddrinfo: /etc/hosts, nsswitch and mDNS answer as they do for every other program.
std::optional<Addresses> system_resolve(const std::string& host);

// Copies share their threads and the lookups in flight.
class HostLookups {
 public:
  // Beyond `max_threads` lookups at once, a lookup of a new name waits for a thread.
  explicit HostLookups(ResolveFunction resolve = system_resolve, std::size_t max_threads = 128);

  // The answer for `host`, delivered on the caller's own executor. Cancelling the wait
  // abandons it; the answer then goes to nobody. An answer that arrives after the caller's
  // execution context is gone is dropped without touching it.
  asio::awaitable<std::optional<Addresses>> lookup(std::string host) const;

  // Lookup threads now running, stuck ones included.
  std::size_t threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
