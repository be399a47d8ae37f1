#pragma once
// A name with several loopback addresses on one port, as round-robin DNS gives a
// load-balanced site: 127.0.0.2, 127.0.0.3 and so on, in that order. Each drops every
// connection attempt (a full accept queue, as from a host that is switched off), turns it
// away, is out of this machine's reach, or is left for the test to serve. The port is held
// on 127.0.0.1 while the object lives, so no other test's server takes it on any of these
// addresses. One out of reach is 224.0.0.1 in its place: TCP never connects to a multicast
// address, and Linux says at once that the network is unreachable.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/host_lookup.hpp"
#include "saturated_listener.hpp"

enum class AddressReply { drops, refuses, unreachable, serves };

class SeveralAddresses {
 public:
  explicit SeveralAddresses(const std::vector<AddressReply>& replies) {
    port_holder_.open(asio::ip::tcp::v4());
    port_holder_.bind({asio::ip::address_v4::loopback(), 0});
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::string address =
          replies[i] == AddressReply::unreachable ? "224.0.0.1" : "127.0.0." + std::to_string(i + 2);
      addresses_.push_back(asio::ip::make_address(address));
      if (replies[i] == AddressReply::unreachable)
        out_of_reach_ = out_of_reach_ && fails_here({addresses_.back(), port()});
      if (replies[i] == AddressReply::drops)
        dropping_.push_back(std::make_unique<SaturatedListener>(address.c_str(), port()));
      if (replies[i] == AddressReply::refuses)
        refusing_.emplace_back(io_, asio::ip::tcp::v4()).bind({addresses_.back(), port()});
      if (replies[i] == AddressReply::serves) served_ = address;
    }
  }

  // Whether every address that should drop attempts does: some systems answer them all.
  bool dropping() const {
    return std::all_of(dropping_.begin(), dropping_.end(), [](const auto& listener) { return listener->full(); });
  }
  // Whether every address that should be out of reach fails with this machine's own error:
  // a sandbox's network may take the attempt instead.
  bool out_of_reach() const { return out_of_reach_; }
  unsigned short port() const { return port_holder_.local_endpoint().port(); }
  // The address the test serves on port(); empty when none is left to it.
  const std::string& served() const { return served_; }
  // Lookups that answer `name` with the addresses in order, and no other name.
  HostLookups lookups(const std::string& name) const {
    return HostLookups([name, addresses = addresses_](const std::string& host) -> std::optional<Addresses> {
      if (host != name) return std::nullopt;
      return addresses;
    });
  }

 private:
  // Whether a connection attempt to `endpoint` fails with an error other than a refusal or
  // a reset; the wait only bounds an attempt that hangs.
  static bool fails_here(const asio::ip::tcp::endpoint& endpoint) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::optional<asio::error_code> failure;
    socket.async_connect(endpoint, [&](asio::error_code code) { failure = code; });
    io.run_for(std::chrono::seconds(10));
    return failure && *failure && *failure != asio::error::connection_refused &&
           *failure != asio::error::connection_reset;
  }

  asio::io_context io_;
  asio::ip::tcp::socket port_holder_{io_};
  Addresses addresses_;
  std::vector<std::unique_ptr<SaturatedListener>> dropping_;
  // Bound and never listening: a connection attempt is turned away.
  std::vector<asio::ip::tcp::socket> refusing_;
  std::string served_;
  bool out_of_reach_ = true;
};
