#pragma once
// What the stand-in Secret Service's cases share: the store's calls run where a store that
// never answers fails the case at the hang bound instead of hanging the run, the stand-in's
// answers to the test's own questions, and another program's calls on the same bus.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>

#include "eventually.hpp"
#include "platform/linux/credential_store_libsecret.hpp"
#include "result_matchers.hpp"

using Read = Result<std::optional<std::string>>;
using StorePtr = std::shared_ptr<LibsecretCredentialStore>;

// What `call` answers, none when it has not answered within the hang bound. It runs on a
// thread of its own, which shares what the call uses and may outlive the case: ending the
// stand-in releases it. `meanwhile` runs while the call waits.
template <class Call>
std::optional<std::invoke_result_t<Call&>> answer_of(
    Call call, const std::function<void()>& meanwhile = [] {}) {
  using Answer = std::invoke_result_t<Call&>;
  auto answer = std::make_shared<std::promise<Answer>>();
  auto answered = answer->get_future();
  std::thread([answer, call]() mutable { answer->set_value(call()); }).detach();
  meanwhile();
  if (answered.wait_for(hang_bound) != std::future_status::ready) return std::nullopt;
  return answered.get();
}

// One thing a case does: a store call checked against what it must answer, or something
// beside the store. `run` is false when the case cannot go on: the call never answered.
struct Step {
  std::string what;
  std::function<bool(StorePtr& store, const std::function<void()>& meanwhile)> run;
};

template <class T>
Step call_step(std::string what, std::function<T(LibsecretCredentialStore&)> call,
               testing::Matcher<const T&> expected) {
  return {what, [what, call, expected](StorePtr& store, const std::function<void()>& meanwhile) {
            const auto answer = answer_of([store, call] { return call(*store); }, meanwhile);
            EXPECT_THAT(answer, testing::Optional(expected)) << what << (answer ? "" : ": never answered");
            return answer.has_value();
          }};
}

inline Step reads(const std::string& id, testing::Matcher<const Read&> expected) {
  return call_step<Read>(
      "read " + id, [id](LibsecretCredentialStore& s) { return s.read(id); }, expected);
}
inline Step looks(const std::string& id, testing::Matcher<const Read&> expected) {
  return call_step<Read>(
      "look " + id, [id](LibsecretCredentialStore& s) { return s.look(id); }, expected);
}
inline Step writes(const std::string& id, const std::string& token, testing::Matcher<const Status&> expected) {
  return call_step<Status>(
      "write " + id + " " + token, [id, token](LibsecretCredentialStore& s) { return s.write(id, token); }, expected);
}
inline Step removes(const std::string& id, testing::Matcher<const Status&> expected) {
  return call_step<Status>(
      "remove " + id, [id](LibsecretCredentialStore& s) { return s.remove(id); }, expected);
}
inline Step removes_unlocked(const std::string& id, testing::Matcher<const Status&> expected) {
  return call_step<Status>(
      "remove_unlocked " + id, [id](LibsecretCredentialStore& s) { return s.remove_unlocked(id); }, expected);
}
// The steps after it use a store that has seen nothing of the keyring yet.
inline Step new_store() {
  return {"a new store", [](StorePtr& store, const std::function<void()>&) {
            store = std::make_shared<LibsecretCredentialStore>();
            return true;
          }};
}

// The kinds of dialog the stand-in has shown, in order.
std::vector<std::string> prompts_shown();
// Every call the stand-in has served, but the test's own: "MEMBER PATH", an Unlock followed
// by the objects it names.
std::vector<std::string> calls_served();
// The secrets of every item whose target attribute is `target`, locked ones too.
std::vector<std::string> secrets_of(const std::string& target);
// The user unlocks `collection` in the keyring's own window, as KeePassXC's database list.
Step opens_by_hand(const std::string& collection);
// The keyring forgets what this program was allowed to read, as KeePassXC does for a new
// process: every item waits for the user's allowance again.
Step forgets_access();
// Stores an item as another program does, with the target attribute alone and a label that
// sorts before the store's own; false when the keyring refused.
bool store_as_another_program(const std::string& target, const std::string& secret);
