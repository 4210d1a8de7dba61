#include "core/request_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mirel {
namespace {

Footprint at(std::initializer_list<std::string> paths) { return Footprint::touching(paths); }

Footprint pick() { return Footprint::folder_pick(); }

// Each request records its own number when it runs; `held` keeps the launched ones
// until the test runs them. The folders in `granted` are the ones open at the time.
struct Harness {
  std::vector<std::function<void()>> held;
  std::vector<int> ran;
  std::vector<std::filesystem::path> granted = {"/g", "/h/sub"};
  RequestOrder order{[this](std::function<void()> task) { held.push_back(std::move(task)); },
                     [this](const std::filesystem::path& path) {
                       return std::any_of(granted.begin(), granted.end(), [&](const auto& root) {
                         return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
                       });
                     }};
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
  std::string too_long;
  for (int i = 0; i < 50000; ++i) too_long += "/x";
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
      // Refused for its length before it reaches the disk: not indexed, folder by folder.
      {"a folder, then a path past the system limit inside it", at({"/n"}), at({"/n" + too_long}), false},
      // The chooser only adds a grant: what already lies in one does not wait for it.
      {"a pick, then a path in a granted folder", pick(), at({"/g/a.md"}), false},
      {"a pick, then a granted folder itself", pick(), at({"/h/sub/"}), false},
      {"a pick, then both paths of a rename inside grants", pick(), at({"/g/a.md", "/h/sub/b.md"}), false},
      {"a pick, then a path outside every grant", pick(), at({"/n/a.md"}), true},
      {"a pick, then a rename out of a granted folder", pick(), at({"/g/a.md", "/n/a.md"}), true},
      {"a pick, then a folder around a grant", pick(), at({"/h"}), true},
      {"a pick, then a name extending a grant", pick(), at({"/g2/a.md"}), true},
      {"a pick, then a path climbing out of a grant", pick(), at({"/g/../n/a.md"}), true},
      {"a pick, then a relative path", pick(), at({"g/a.md"}), true},
      {"a pick, then a folder command", pick(), Footprint::folder_command(), true},
      {"two picks", pick(), pick(), true},
      {"a path in a granted folder, then a pick", at({"/g/a.md"}), pick(), true},
      {"a pick, then nothing", pick(), Footprint::none(), false},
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
      {"a save inside a grant passes a pick, but not the save before it",
       {at({"/g/a.md"}), pick(), at({"/g/a.md"}), at({"/g/b.md"})},
       {{0, 3}, {1, 2}}},
      {"a granted path waits for one that waits for the pick",
       {pick(), at({"/g/a.md", "/n/a.md"}), at({"/g/a.md"}), at({"/g/b.md"})},
       {{0, 3}, {1}, {2}}},
      {"a folder command after the pick holds back everything later",
       {pick(), at({"/g/a.md"}), Footprint::folder_command(), at({"/g/b.md"})},
       {{0, 1}, {2}, {3}}},
      {"a folder command before the pick makes granted paths wait for both",
       {Footprint::folder_command(), pick(), at({"/g/a.md"})},
       {{0}, {1}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const auto& f : c.requests) h.submit(f);
    EXPECT_EQ(h.run_in_waves(), c.waves);
  }
}

TEST(RequestOrder, GrantsAreJudgedWhenARequestArrives) {
  Harness h;
  h.submit(pick());
  h.submit(at({"/n/a.md"}));  // outside every grant: waits for the pick
  h.granted.push_back("/n");  // say another window granted it meanwhile
  h.submit(at({"/n/b.md"}));
  h.granted = {};  // later changes do not hold back a request already passed
  EXPECT_EQ(h.run_in_waves(), (std::vector<std::set<int>>{{0, 2}, {1}}));
}

TEST(RequestOrder, WithoutAGrantCheckAPickHoldsBackEveryPath) {
  std::vector<std::function<void()>> held;
  RequestOrder order{[&held](std::function<void()> task) { held.push_back(std::move(task)); }};
  order.submit(Footprint::folder_pick(), [] {});
  order.submit(at({"/g/a.md"}), [] {});
  ASSERT_EQ(held.size(), 1u);
  auto pick_task = std::move(held.front());
  held.clear();
  pick_task();  // finishing launches the path
  ASSERT_EQ(held.size(), 1u);
  held.front()();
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
