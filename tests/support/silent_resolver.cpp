#include "silent_resolver.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "private_etc.hpp"

namespace {

void require(bool done, const char* step) {
  if (!done) throw std::runtime_error(std::string(step) + ": " + std::strerror(errno));
}

// A fresh network namespace has its loopback down.
void bring_loopback_up() {
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  require(control >= 0, "a control socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
  ::close(control);
  require(up, "bringing the loopback up");
}

}  // namespace

bool can_isolate_resolver() {
  return can_set_up_in_child([] { const SilentResolver tried; });
}

SilentResolver::SilentResolver() {
  require(::unshare(CLONE_NEWNET) == 0, "a new network namespace");
  enter_private_mounts();
  bring_loopback_up();
  // glibc waits at most 30 s for a server; one attempt keeps a lookup to that.
  replace_etc_file("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  require(socket_ >= 0, "the DNS server's socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "binding port 53");
  thread_ = std::thread([this] { serve(); });
}

SilentResolver::~SilentResolver() {
  // Wakes the server thread's receive, which then returns nothing.
  ::shutdown(socket_, SHUT_RDWR);
  thread_.join();
  ::close(socket_);
}

bool SilentResolver::wait_for_query(int seconds) {
  std::unique_lock lock(mutex_);
  return queried_.wait_for(lock, std::chrono::seconds(seconds), [this] { return queries_ > 0; });
}

void SilentResolver::answer() {
  std::vector<Query> held;
  {
    const std::lock_guard lock(mutex_);
    answering_ = true;
    held = std::move(held_);
  }
  for (auto& query : held) send_no_such_name(std::move(query));
}

void SilentResolver::serve() {
  for (;;) {
    Query query;
    query.packet.resize(512);
    socklen_t length = sizeof query.from;
    const ssize_t got = ::recvfrom(socket_, query.packet.data(), query.packet.size(), 0,
                                   reinterpret_cast<sockaddr*>(&query.from), &length);
    if (got <= 0) return;
    if (got < 12) continue;
    query.packet.resize(static_cast<std::size_t>(got));
    std::unique_lock lock(mutex_);
    ++queries_;
    queried_.notify_all();
    if (!answering_) {
      held_.push_back(std::move(query));
      continue;
    }
    lock.unlock();
    send_no_such_name(std::move(query));
  }
}

// The query itself, marked as a response with the code "no such name".
void SilentResolver::send_no_such_name(Query query) const {
  query.packet[2] |= 0x80;
  query.packet[3] = 0x80 | 0x03;
  ::sendto(socket_, query.packet.data(), query.packet.size(), 0, reinterpret_cast<sockaddr*>(&query.from),
           sizeof query.from);
}
