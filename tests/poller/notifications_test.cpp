/*
 * Tests decide_notifications, which takes the shared NotifyState and one cycle's ServiceStatus
 * list and returns the notifications due in that cycle. The state keeps a fail streak per id and
 * marks the ids whose failure counts as announced. A failure is announced on its second failing
 * cycle in a row. A recovery is announced only for a marked id, and a failure already present in
 * the first cycle is marked silently. Ids missing from a cycle's list lose both their streak and
 * their mark.
 */
#include "poller/notifications.hpp"

#include <gtest/gtest.h>

namespace {

// Name and detail are built from the id, so titles read "Item <id> is ..." and bodies read "detail
// <id>".
ServiceStatus make_status(std::string id, Level level, std::optional<std::string> project = std::nullopt) {
  ServiceStatus status;
  status.id = id;
  status.name = "Item " + id;
  status.project = std::move(project);
  status.level = level;
  status.detail = "detail " + id;
  return status;
}

std::vector<std::string> titles(const std::vector<Notification>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.title);
  return out;
}

constexpr Level ok = Level::ok, fail = Level::fail, warn = Level::warn, unknown = Level::unknown,
                running = Level::running;
const std::string failing = "Item a is failing";
const std::string back = "Item a is back to normal";

TEST(Notifications, OneItemAcrossCycles) {
  // Each case lists the item's level in each cycle and, index for index, the titles due after that
  // cycle.
  const struct {
    const char* what;
    std::vector<Level> cycles;
    std::vector<std::vector<std::string>> due;
  } cases[] = {
      {"the second failing cycle in a row announces", {ok, fail, fail, fail}, {{}, {}, {failing}, {}}},
      {"failing in the first cycle is silent, recovery is not", {fail, fail, ok}, {{}, {}, {back}}},
      {"alternating failures never announce", {ok, fail, ok, fail, ok, fail}, {{}, {}, {}, {}, {}, {}}},
      {"warn keeps an announced failure until ok",
       {ok, fail, fail, warn, fail, fail, ok},
       {{}, {}, {failing}, {}, {}, {}, {back}}},
      {"unknown and running end a streak",
       {ok, fail, unknown, fail, running, fail, fail},
       {{}, {}, {}, {}, {}, {}, {failing}}},
      {"a failure can be announced again after recovery",
       {ok, fail, fail, ok, fail, fail},
       {{}, {}, {failing}, {back}, {}, {failing}}},
      {"ok without an announced failure is silent", {ok, ok, warn, ok}, {{}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh state, so no streak carries from one case to the next.
    NotifyState state;
    for (std::size_t cycle = 0; cycle < c.cycles.size(); ++cycle) {
      const auto due = decide_notifications(state, {make_status("a", c.cycles[cycle])});
      EXPECT_EQ(titles(due), c.due[cycle]) << c.what << ", cycle " << cycle + 1;
    }
  }
}

TEST(Notifications, BodyNamesTheProjectWhenThereIsOne) {
  NotifyState state;
  decide_notifications(state, {make_status("a", ok), make_status("b", ok, "Web")});
  decide_notifications(state, {make_status("a", fail), make_status("b", fail, "Web")});
  const auto due = decide_notifications(state, {make_status("a", fail), make_status("b", fail, "Web")});
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].title, "Item a is failing");
  EXPECT_EQ(due[0].body, "detail a");
  EXPECT_EQ(due[1].title, "Item b is failing");
  // With a project, the body is the project name, a middle dot and the detail; without one, it is
  // the detail alone.
  EXPECT_EQ(due[1].body, "Web \u00b7 detail b");
}

TEST(Notifications, ItemsLeavingTheListLoseTheirStreakAndMark) {
  NotifyState state;
  // The next cycle drops a from the list, which must clear its streak and its mark.
  decide_notifications(state, {make_status("a", fail), make_status("b", ok)});
  decide_notifications(state, {make_status("b", fail)});
  EXPECT_EQ(state.notified.count("a"), 0u);
  EXPECT_EQ(state.fail_streaks.count("a"), 0u);
  // Back under the same id it starts quiet: no recovery for an announcement it lost.
  EXPECT_EQ(titles(decide_notifications(state, {make_status("a", ok), make_status("b", fail)})),
            std::vector<std::string>{"Item b is failing"});
  // An empty list clears every remaining streak and mark.
  decide_notifications(state, {});
  EXPECT_TRUE(state.fail_streaks.empty());
  EXPECT_TRUE(state.notified.empty());
}

}  // namespace
