#include "host_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "net/http_client.hpp"
#include "run_awaitable.hpp"
#include "test_loop.hpp"

using asio::ip::tcp;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& error_file) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (!error_file.empty()) {
      const int err = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(127);
    }
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  stdout_ = fdopen(out[0], "r");
}

ChildProcess::~ChildProcess() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  if (stdout_) std::fclose(stdout_);
}

std::string ChildProcess::next_line() {
  char line[256] = {};
  if (std::fgets(line, sizeof line, stdout_) == nullptr) return {};
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void ChildProcess::send_signal(int number) const { kill(pid_, number); }

namespace {

std::vector<std::string> host_args(const std::filesystem::path& config_dir, const std::vector<std::string>& more) {
  std::vector<std::string> args{"--config-dir", config_dir.string(), "--port", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

Host::Host(const std::filesystem::path& config_dir, const std::vector<std::string>& more_args,
           const std::filesystem::path& error_file)
    : process_(QUORVEL_TEST_HOST, host_args(config_dir, more_args), error_file), first_line_(process_.next_line()) {}

std::string Host::base() const {
  const std::string prefix = "listening on ";
  return first_line_.substr(prefix.size());
}

unsigned short Host::port() const {
  return static_cast<unsigned short>(std::stoi(base().substr(base().rfind(':') + 1)));
}

Answer request(const std::string& method, const std::string& url, std::string body) {
  HttpClient client(test_loop());
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = std::move(body);
  if (!req.body.empty()) req.headers.push_back({"Content-Type", "application/json"});
  const HttpResponse response = run_awaitable(client.send(std::move(req)));
  Answer answer{response.status, {}, response.body.value_or("")};
  for (const auto& [name, value] : response.headers) {
    if (name == "content-type" || name == "Content-Type") answer.content_type = value;
  }
  return answer;
}

EventStream::EventStream(unsigned short port) : socket_(io_) {
  socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket_, asio::buffer(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  asio::read_until(socket_, asio::dynamic_buffer(buffer_), ": live\n\n");
  buffer_.erase(0, buffer_.find(": live\n\n") + 8);
}

std::string EventStream::next_statuses() {
  const std::size_t end = asio::read_until(socket_, asio::dynamic_buffer(buffer_), "\n\n");
  std::string event = buffer_.substr(0, end);
  buffer_.erase(0, end);
  const std::string head = "event: statuses\ndata: ";
  EXPECT_EQ(event.substr(0, head.size()), head);
  return event.substr(head.size(), event.size() - head.size() - 2);
}
