#pragma once
// A listener whose accept queue is full: further connection attempts get no answer, as from
// a host that is switched off or behind a firewall. The first attempt always finds room, so
// it is waited for however long a busy machine takes; a later one that gets no answer within
// a while is taken as turned away. It listens on 127.0.0.1 unless given another loopback
// address and a port.
#include <chrono>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

struct SaturatedListener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::vector<asio::ip::tcp::socket> queued;

  explicit SaturatedListener(const char* address = "127.0.0.1", unsigned short port = 0) {
    const asio::ip::tcp::endpoint loopback(asio::ip::make_address(address), port);
    acceptor.open(loopback.protocol());
    acceptor.bind(loopback);
    acceptor.listen(0);
    for (int i = 0; i < 8; ++i) {
      asio::ip::tcp::socket socket(io);
      bool connected = false;
      socket.async_connect(acceptor.local_endpoint(), [&](asio::error_code failure) { connected = !failure; });
      if (queued.empty()) io.run();
      else io.run_for(std::chrono::milliseconds(200));
      io.restart();
      if (!connected) return;
      queued.push_back(std::move(socket));
    }
  }
  bool full() const { return !queued.empty() && queued.size() < 8; }
  std::string port() const { return std::to_string(acceptor.local_endpoint().port()); }
};
