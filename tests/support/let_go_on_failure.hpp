#pragma once
// What a test holds up on purpose (a keyring call, a password prompt) is let go the moment
// one of its fatal assertions fails. That assertion leaves the test before the test lets go
// itself, and a future it leaves behind then waits in its destructor for a call that
// nothing would release: the test would hang instead of failing. A failed expectation lets
// go of nothing: the test goes on as written.
#include <functional>

class LetGoOnFailure {
 public:
  // `let_go` runs on the thread that reported the failure, once per failed fatal assertion
  // while this lives.
  explicit LetGoOnFailure(std::function<void()> let_go);
  ~LetGoOnFailure();
  LetGoOnFailure(const LetGoOnFailure&) = delete;
  LetGoOnFailure& operator=(const LetGoOnFailure&) = delete;

 private:
  std::function<void()> let_go_;
};
