#include "shell/window/wake_link.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/window/dispatch_queue.hpp"

namespace tolquen::window {
namespace {

// The platform reaches the UI thread only between the window's arrival and its going, and the
// window's arrival wakes once for what was handed over before.
TEST(WakeLink, ThePlatformIsWokenOnlyWhileTheWindowExists) {
  int posts = 0;
  WakeLink link([&] {
    ++posts;
    return WakeResult::delivered;
  });
  EXPECT_EQ(link.wake(), WakeResult::nobody);
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(posts, 0);

  link.open();
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(link.is_open());
  EXPECT_EQ(link.wake(), WakeResult::delivered);
  EXPECT_EQ(posts, 2);

  link.cut();
  EXPECT_EQ(link.wake(), WakeResult::nobody);
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(posts, 2);
}

TEST(WakeLink, ARefusedPostIsReportedAsSuch) {
  WakeLink link([] { return WakeResult::refused; });
  link.open();
  EXPECT_EQ(link.wake(), WakeResult::refused);
}

// With the dispatch queue as the run joins them: a task handed over by another thread before the
// window exists runs once the window has come, on the UI thread, and nothing runs after the window
// has gone.
TEST(WakeLink, TasksHandedOverBeforeTheWindowRunWhenItComes) {
  int pending_wakes = 0;
  WakeLink link([&] {
    ++pending_wakes;
    return WakeResult::delivered;
  });
  DispatchQueue queue([&link] { return link.wake(); });
  // What the platform's woken report does on the UI thread.
  const auto deliver = [&] {
    for (; pending_wakes > 0; --pending_wakes) {
      if (link.is_open()) {
        queue.run_pending();
      }
    }
  };

  std::vector<int> ran;
  std::thread([&] { queue.dispatch([&] { ran.push_back(1); }); }).join();
  deliver();
  EXPECT_TRUE(ran.empty());

  link.open();
  deliver();
  EXPECT_EQ(ran, std::vector<int>{1});

  std::thread([&] { queue.dispatch([&] { ran.push_back(2); }); }).join();
  link.cut();
  deliver();
  EXPECT_EQ(ran, std::vector<int>{1});
}

}  // namespace
}  // namespace tolquen::window
