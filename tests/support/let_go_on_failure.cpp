#include "let_go_on_failure.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <utility>

namespace {

// What the holders alive now let go of. The lock is held while they let go, so none ends
// meanwhile. Never destroyed: a holder may end with a thread that outlives the tests.
struct Holders {
  std::mutex guard;
  std::set<const std::function<void()>*> let_go;
};

Holders& holders() {
  static auto* const alive = new Holders;
  return *alive;
}

class FailureListener : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.fatally_failed()) return;
    Holders& all = holders();
    const std::lock_guard lock(all.guard);
    for (const auto* let_go : all.let_go) (*let_go)();
  }
};

// Listening from the start, before any test runs, so no failure goes unheard.
[[maybe_unused]] const bool listening = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FailureListener);
  return true;
}();

}  // namespace

LetGoOnFailure::LetGoOnFailure(std::function<void()> let_go) : let_go_(std::move(let_go)) {
  Holders& all = holders();
  const std::lock_guard lock(all.guard);
  all.let_go.insert(&let_go_);
}

LetGoOnFailure::~LetGoOnFailure() {
  Holders& all = holders();
  const std::lock_guard lock(all.guard);
  all.let_go.erase(&let_go_);
}
