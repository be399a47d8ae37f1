#pragma once
// A loopback HTTP/1.1 server for tests: canned replies per method and path, optional
// delay, silence, stall (head sent, body never finished) and reset, and a record of every
// request it received. Plain HTTP by default; HTTPS with a certificate and key file.
// It runs on a thread of its own and listens on 127.0.0.1 at a free port, keeping each
// connection open for further requests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback_http.hpp"

enum class ReplyFault {
  none,
  // Send the head (with the body's length) and nothing more, keeping the connection open.
  stall,
  // Close the connection at once without an answer (a TCP reset).
  reset,
  // Send the head promising more than the body, then the body, then close.
  cut,
  // Send the body as chunks and close without the last (zero-length) chunk.
  unfinished_chunks,
  // Send chunks of the body for ever, until the client goes away.
  endless,
  // Never answer, keeping the connection open: only the client's time limit ends the wait.
  silent,
  // Send the head, then the body in sixteen pieces a quarter of a second apart: slowly, but
  // never a second without a byte.
  trickle,
};

struct Reply {
  int status = 200;
  HeaderList headers;
  std::string body;
  // Wait this long before answering.
  std::chrono::milliseconds delay{0};
  ReplyFault fault = ReplyFault::none;
};

// A JSON reply with the right content type.
Reply json_reply(std::string body, int status = 200);
// A redirect to `location`.
Reply redirect_reply(int status, std::string location);

struct TlsFiles {
  std::filesystem::path cert_chain;
  std::filesystem::path private_key;
};

class ReplayServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit ReplayServer(std::optional<TlsFiles> tls = std::nullopt);
  ~ReplayServer();
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  unsigned short port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https); `host` replaces the address, e.g. "localhost".
  std::string base_url(std::string_view host = "127.0.0.1") const;

  // The reply for a method and path (without the query). A later call replaces it.
  // Requests nobody answers get 404 with the body "no reply for METHOD PATH".
  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Requests to one path, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  unsigned short port_ = 0;
  bool tls_ = false;
};
