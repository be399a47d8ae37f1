#pragma once
// Driving the test host as a separate process over HTTP, the way the page's end-to-end
// tests and outside tests do: starting it (and any program beside it), its commands and
// pages, and its event stream.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

// A program whose standard output the test reads line by line; ended with SIGTERM. Its
// standard error goes to `error_file` when one is given, else to the test's own.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& error_file = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line it writes, without its line end; empty once its output has closed.
  std::string next_line();
  void send_signal(int number) const;

 private:
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
};

class Host {
 public:
  explicit Host(const std::filesystem::path& config_dir, const std::vector<std::string>& more_args = {},
                const std::filesystem::path& error_file = {});

  const std::string& first_line() const { return first_line_; }
  std::string base() const;
  unsigned short port() const;

 private:
  ChildProcess process_;
  std::string first_line_;
};

struct Answer {
  long status = 0;
  std::string content_type;
  std::string body;
};

Answer request(const std::string& method, const std::string& url, std::string body = {});

// A reader of the host's event stream, connected before the test acts.
class EventStream {
 public:
  explicit EventStream(unsigned short port);
  // The data of the next "statuses" event.
  std::string next_statuses();

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string buffer_;
};
