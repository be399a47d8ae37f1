#pragma once
// Diagnostic lines for the user's terminal, and a way to say a repeating failure once.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// Where diagnostic lines go: standard error in the program, a recorder in tests.
struct LogSink {
  virtual ~LogSink() = default;
  // Writes one line; `text` has no line end.
  virtual void write(std::string_view text) = 0;
};

LogSink& standard_error();

// A failure that comes back every cycle or every check, said once: its line is written when
// it first holds, and again only when it changes, or when it returns after it has cleared.
// Calls may come from any thread.
class RepeatLog {
 public:
  // `lines`: the failures that hold now, one line each; none when all have cleared. Each one
  // that did not hold at the last call is written to `sink`.
  void holding(LogSink& sink, std::set<std::string> lines);

 private:
  std::mutex mutex_;
  std::set<std::string> written_;
};
