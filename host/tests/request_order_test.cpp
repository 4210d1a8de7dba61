#include "core/request_order.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mirel {
namespace {

Footprint at(std::initializer_list<std::string> paths) { return Footprint::touching(paths); }

// Each request records its own number when it runs; `held` keeps the launched ones
// until the test runs them.
struct Harness {
  std::vector<std::function<void()>> held;
  std::vector<int> ran;
  RequestOrder order{[this](std::function<void()> task) { held.push_back(std::move(task)); }};
  int submitted = 0;

  void submit(Footprint footprint) {
    const int number = submitted++;
    order.submit(std::move(footprint), [this, number] { ran.push_back(number); });
  }

  // Runs every launched request, one at a time, until none is left; returns the waves:
  // the numbers that were running together each time all running requests finished.
  std::vector<std::set<int>> run_in_waves() {
    std::vector<std::set<int>> waves;
    while (!held.empty()) {
      auto wave = std::move(held);
      held.clear();
      const std::size_t before = ran.size();
      for (auto& task : wave) task();
      waves.emplace_back(ran.begin() + static_cast<std::ptrdiff_t>(before), ran.end());
    }
    return waves;
  }
};

TEST(RequestOrder, ASecondRequestWaitsExactlyWhenItOverlapsTheFirst) {
  struct Case {
    const char* name;
    Footprint first, second;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"same note", at({"/n/a.md"}), at({"/n/a.md"}), true},
      {"different notes", at({"/n/a.md"}), at({"/n/b.md"}), false},
      {"a note inside a folder", at({"/n/dir"}), at({"/n/dir/a.md"}), true},
      {"a folder around a note", at({"/n/dir/deep/a.md"}), at({"/n/dir"}), true},
      {"the root around everything", at({"/n/a.md"}), at({"/"}), true},
      {"shared prefix, not a folder", at({"/n/ab"}), at({"/n/a"}), false},
      {"shared prefix the other way", at({"/n/a"}), at({"/n/ab"}), false},
      {"a sibling sorting between", at({"/n/a"}), at({"/n/a.md"}), false},
      {"spellings of one path", at({"/n/a/"}), at({"/n/./x/../a"}), true},
      {"any path of a rename", at({"/n/old.md", "/n/new.md"}), at({"/n/new.md"}), true},
      {"a folder command, then a path", Footprint::folder_command(), at({"/elsewhere"}), true},
      {"a path, then a folder command", at({"/elsewhere"}), Footprint::folder_command(), true},
      {"two folder commands", Footprint::folder_command(), Footprint::folder_command(), true},
      {"a folder command, then nothing", Footprint::folder_command(), Footprint::none(), false},
      {"a path, then nothing", at({"/n/a.md"}), Footprint::none(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.submit(c.first);
    h.submit(c.second);
    const std::vector<std::set<int>> waves = c.waits ? std::vector<std::set<int>>{{0}, {1}}
                                                     : std::vector<std::set<int>>{{0, 1}};
    EXPECT_EQ(h.run_in_waves(), waves);
  }
}

TEST(RequestOrder, OverlappingRequestsRunInArrivalOrderAndOthersTogether) {
  struct Case {
    const char* name;
    std::vector<Footprint> requests;
    std::vector<std::set<int>> waves;  // what runs together, wave after wave
  };
  const std::vector<Case> cases = {
      {"write then read one note", {at({"/n/a.md"}), at({"/n/a.md"})}, {{0}, {1}}},
      {"unrelated notes together", {at({"/n/a.md"}), at({"/n/b.md"}), at({"/n/c.md"})}, {{0, 1, 2}}},
      {"write, rename, read the new name",
       {at({"/n/a.md"}), at({"/n/a.md", "/n/b.md"}), at({"/n/b.md"}), at({"/n/c.md"})},
       {{0, 3}, {1}, {2}}},
      {"a folder move waits for a save inside it", {at({"/n/dir/a.md"}), at({"/n/dir", "/n/moved"}), at({"/n/x.md"})},
       {{0, 2}, {1}}},
      {"a grant comes between", {at({"/n/a.md"}), Footprint::folder_command(), at({"/m/b.md"}), Footprint::none()},
       {{0, 3}, {1}, {2}}},
      {"a chain on one note stays a chain", {at({"/n/a.md"}), at({"/n/a.md"}), at({"/n/a.md"})}, {{0}, {1}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const auto& f : c.requests) h.submit(f);
    EXPECT_EQ(h.run_in_waves(), c.waves);
  }
}

TEST(RequestOrder, ARequestWaitsForEveryEarlierOverlapNotJustTheLast) {
  Harness h;
  h.submit(at({"/n/a.md"}));
  h.submit(at({"/n/b.md"}));
  h.submit(at({"/n/a.md", "/n/b.md"}));  // needs both
  // Runs the held request at `slot`, taken out first: finishing may launch others.
  const auto run_held = [&h](std::size_t slot) {
    auto task = std::move(h.held.at(slot));
    h.held.erase(h.held.begin() + static_cast<std::ptrdiff_t>(slot));
    task();
  };
  ASSERT_EQ(h.held.size(), 2u);
  run_held(1);  // b finishes first
  EXPECT_EQ(h.held.size(), 1u) << "still waiting for a";
  run_held(0);
  ASSERT_EQ(h.held.size(), 1u);
  run_held(0);
  EXPECT_EQ(h.ran, (std::vector<int>{1, 0, 2}));
}

}  // namespace
}  // namespace mirel
