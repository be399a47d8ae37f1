#pragma once
// A system resolver that does not answer, for real: the calling process gets a network
// and a mount namespace of its own, where /etc/resolv.conf names a DNS server on the
// private loopback that holds every query until told to answer. getaddrinfo then blocks
// as it does behind a resolver that has gone away. Meant for a child process (a death
// test): the namespaces stay with the process. Needs the right to make namespaces (root).
#include <netinet/in.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Whether this machine lets a process set all of this up; tried in a child of its own.
bool can_isolate_resolver();

class SilentResolver {
 public:
  // Throws std::runtime_error naming the step that failed.
  SilentResolver();
  ~SilentResolver();
  SilentResolver(const SilentResolver&) = delete;
  SilentResolver& operator=(const SilentResolver&) = delete;

  // Whether a query has arrived within `seconds`.
  bool wait_for_query(int seconds);
  // Answers every held query and every later one: the name does not exist.
  void answer();

 private:
  struct Query {
    std::vector<unsigned char> packet;
    sockaddr_in from{};
  };

  void serve();
  void send_no_such_name(Query query) const;

  int socket_ = -1;
  std::mutex mutex_;
  std::condition_variable queried_;
  int queries_ = 0;
  bool answering_ = false;
  std::vector<Query> held_;
  std::thread thread_;
};
