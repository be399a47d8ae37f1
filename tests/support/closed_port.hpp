#pragma once
// A loopback port where nothing listens, for as long as the object lives. Its socket is
// bound but never listens, so a connection to it is refused, and no other test running
// beside this one can take the port meanwhile: a port that is merely found free and
// closed again may be handed to another test's server before this test connects.
#include <cstdint>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

class ClosedPort {
 public:
  ClosedPort() {
    socket_.open(asio::ip::tcp::v4());
    socket_.bind({asio::ip::address_v4::loopback(), 0});
  }

  std::uint16_t number() const { return socket_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
};
