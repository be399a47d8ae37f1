#pragma once
// Client settings for tests. A limit may only end a wait that nothing else ends: a client
// of a server that answers, however late or however little, keeps the usual limit, which
// no answer on loopback comes near; only a client of a silent server gets a short one, as
// nothing races it and the test stays quick.
#include <chrono>

#include "net/http_client.hpp"
#include "replay_server.hpp"

inline HttpSettings short_limit(std::chrono::milliseconds total = std::chrono::milliseconds(700)) {
  HttpSettings settings;
  settings.total_timeout = total;
  return settings;
}

// The settings for a client of a replay server that gives `reply`.
inline HttpSettings settings_for(const Reply& reply) {
  return reply.fault == ReplyFault::silent ? short_limit() : HttpSettings{};
}
