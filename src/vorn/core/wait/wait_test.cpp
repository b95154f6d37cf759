#include "vorn/core/wait/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace wt = vorn::core::wait;
using namespace std::chrono_literals;

namespace {

// Cancels the scope from another thread after a short while.
std::jthread cancelSoon(const wt::ScopeRef& s) {
  return std::jthread([s] {
    std::this_thread::sleep_for(20ms);
    s->Cancel();
  });
}

TEST(WaitScope, CancelReachesChildrenAndDeadlinesNest) {
  auto root = wt::Scope::New();
  auto child = wt::Scope::Under(root, 1h);
  auto grand = wt::Scope::Under(child, 10ms);
  EXPECT_LE(grand->Deadline(), child->Deadline());
  EXPECT_FALSE(child->Done());
  EXPECT_TRUE(grand->Sleep(1h)) << "the grandchild's own deadline ends the sleep";
  EXPECT_EQ(grand->Reason(), "time limit reached");
  EXPECT_FALSE(child->Done());
  root->Cancel();
  EXPECT_TRUE(child->Cancelled());
  EXPECT_EQ(child->Reason(), "cancelled");
  // A scope made under a cancelled parent starts cancelled.
  EXPECT_TRUE(wt::Scope::Under(root)->Done());
}

TEST(WaitSlot, PutOnceTakeAndClose) {
  wt::Slot<int> s;
  EXPECT_TRUE(s.Put(1));
  EXPECT_FALSE(s.Put(2)) << "one slot";
  EXPECT_EQ(s.TryTake(), 1);
  EXPECT_EQ(s.TryTake(), std::nullopt);
  EXPECT_EQ(s.Take(nullptr, 5ms), std::nullopt) << "the limit ends the wait";
  EXPECT_TRUE(s.Put(3));
  s.Close();
  EXPECT_FALSE(s.Put(4));
  EXPECT_EQ(s.Take(nullptr), 3) << "a value put before the close is still taken";
  EXPECT_EQ(s.Take(nullptr), std::nullopt) << "a closed, empty slot does not wait";
}

TEST(WaitSlot, CancelWakesAWaiterAndALateProducerWritesSharedState) {
  auto scope = wt::Scope::New();
  std::optional<int> got;
  wt::Slot<int> slot;
  {
    auto t = cancelSoon(scope);
    got = slot.Take(scope.get());
  }
  EXPECT_EQ(got, std::nullopt);
  // The waiter is gone; a producer that kept its copy still writes without harm.
  std::jthread late([slot] { slot.Put(7); });
  late.join();
  EXPECT_EQ(slot.TryTake(), 7);
}

TEST(WaitQueue, SendersWaitForRoomOrCancellation) {
  wt::Queue<int> q(2);
  EXPECT_TRUE(q.Push(1, nullptr));
  EXPECT_TRUE(q.Push(2, nullptr));
  std::atomic<bool> pushed{false};
  std::jthread sender([&] {
    pushed = q.Push(3, nullptr);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(pushed) << "a full queue holds the sender";
  EXPECT_EQ(q.TryPop(), 1);
  sender.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(q.Size(), 2u);

  auto scope = wt::Scope::New();
  bool refused = true;
  {
    auto t = cancelSoon(scope);
    refused = !q.Push(4, scope.get());
  }
  EXPECT_TRUE(refused) << "the conversation's end frees a waiting sender";
  EXPECT_EQ(q.Size(), 2u);
}

TEST(WaitQueue, CloseEndsAfterTheLastValue) {
  wt::Queue<int> q(4);
  q.Push(1, nullptr);
  EXPECT_TRUE(q.Close());
  EXPECT_FALSE(q.Close()) << "closed once";
  EXPECT_FALSE(q.Push(2, nullptr));
  EXPECT_FALSE(q.Ended());
  EXPECT_EQ(q.Pop(nullptr), 1);
  EXPECT_TRUE(q.Ended());
  EXPECT_EQ(q.Pop(nullptr), std::nullopt);
}

struct hopResult {
  wt::Hop hop;
  int value = 0;
};

TEST(WaitHop, AbandonedBeforeItBeganNeverRuns) {
  auto st = std::make_shared<hopResult>();
  EXPECT_FALSE(st->hop.Wait(5ms));
  EXPECT_TRUE(st->hop.Abandoned());
  // The worker comes late: it sees the mark and leaves the work undone.
  EXPECT_FALSE(st->hop.Begin());
  EXPECT_EQ(st->value, 0);
}

TEST(WaitHop, AWaiterThatGivesUpAfterTheStartWaitsForTheEnd) {
  auto st = std::make_shared<hopResult>();
  std::atomic<bool> begun{false};
  std::jthread worker([st, &begun] {
    ASSERT_TRUE(st->hop.Begin());
    begun = true;
    std::this_thread::sleep_for(40ms);
    st->value = 42;
    st->hop.Finish();
  });
  // The work has started (on a loaded machine a fixed pause may not be enough for that).
  for (int i = 0; i < 10000 && !begun; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(begun);
  // The limit passes while the work runs: the outcome stands and is read.
  EXPECT_TRUE(st->hop.Wait(1ms));
  EXPECT_EQ(st->value, 42);
  EXPECT_FALSE(st->hop.Abandoned());
}

TEST(WaitHop, ScopeCancellationAbandonsAQueuedHop) {
  auto scope = wt::Scope::New();
  auto st = std::make_shared<hopResult>();
  bool done = true;
  {
    auto t = cancelSoon(scope);
    done = st->hop.Wait(std::nullopt, scope.get());
  }
  EXPECT_FALSE(done);
  EXPECT_FALSE(st->hop.Begin());
}

}  // namespace
