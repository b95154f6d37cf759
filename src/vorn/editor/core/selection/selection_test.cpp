/*
 * Drives a Service through its public calls and compares the list as text, one "document:node"
 * pair per item in selection order. Revision numbers and a count of notifications show which calls
 * report a change, and Back and Forward show what the trail recorded.
 */
#include "vorn/editor/core/selection/selection.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::selection {
namespace {

Item it(DocID d, uint64_t n) { return Item{d, vorn::core::ids::NodeID{0, n}}; }

std::string dumpItems(const Service& s) {
  std::string out;
  for (const Item& i : s.Items()) out += std::to_string(i.Doc) + ":" + std::to_string(i.Node.Lo) + " ";
  return out;
}

TEST(Selection, SetAddRemoveToggleAndTheirReports) {
  Service s;
  int told = 0;
  auto unsub = s.Subscribe([&] { ++told; });

  const Item twice[] = {it(1, 1), it(1, 2), it(1, 1)};
  s.Set(twice);
  EXPECT_EQ(dumpItems(s), "1:1 1:2 ");
  s.Set(twice);
  EXPECT_EQ(s.Revision(), 2u);
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(s.CanBack());  // the same selection is recorded once

  s.Clear();
  // Adding 7, 8, 7 appends 7 and 8, then moves 7 to the end, giving 8, 7 with 7 active.
  const Item aba[] = {it(1, 7), it(1, 8), it(1, 7)};
  s.Add(aba);
  EXPECT_EQ(dumpItems(s), "1:8 1:7 ");
  EXPECT_EQ(s.Active().first, it(1, 7));

  const Item absent[] = {it(2, 9)};
  const uint64_t rev = s.Revision();
  s.Remove(absent);
  EXPECT_EQ(s.Revision(), rev + 1);  // reported even when nothing went
  s.Toggle(2, vorn::core::ids::NodeID{0, 9});
  EXPECT_TRUE(s.Contains(2, vorn::core::ids::NodeID{0, 9}));
  s.Toggle(2, vorn::core::ids::NodeID{0, 9});
  EXPECT_FALSE(s.Contains(2, vorn::core::ids::NodeID{0, 9}));

  // The buffer starts with five entries to show that Nodes clears it first: the size must be 2,
  // not 7.
  std::vector<vorn::core::ids::NodeID> buf(5);
  EXPECT_EQ(s.Nodes(1, buf).size(), 2u);
  EXPECT_TRUE(s.Nodes(3, buf).empty());

  s.Clear();
  const uint64_t cleared = s.Revision();
  s.Clear();
  EXPECT_EQ(s.Revision(), cleared);
  EXPECT_EQ(s.Active().second, false);
  unsub();
  // Unsubscribing a second time must do no harm.
  unsub();
  s.Toggle(1, vorn::core::ids::NodeID{0, 1});
  // Each revision so far was announced once, and the Toggle after unsubscribing adds nothing to
  // the count.
  EXPECT_EQ(told, int(cleared));
}

TEST(Selection, PruneAndDropDocLeaveTheTrail) {
  Service s;
  const Item items[] = {it(1, 1), it(2, 2), it(1, 3)};
  s.Set(items);
  const uint64_t rev = s.Revision();
  s.Prune(1, [](vorn::core::ids::NodeID) { return true; });
  EXPECT_EQ(s.Revision(), rev);
  s.Prune(1, [](vorn::core::ids::NodeID n) { return n.Lo == 3; });
  EXPECT_EQ(dumpItems(s), "2:2 1:3 ");
  s.DropDoc(2);
  EXPECT_EQ(dumpItems(s), "1:3 ");
  // Two reports: one for the Prune that removed 1:1, one for DropDoc. The Prune that kept
  // everything made none.
  EXPECT_EQ(s.Revision(), rev + 2);
  EXPECT_FALSE(s.CanBack());  // nothing recorded
}

TEST(Selection, TrailStepsBackAndForward) {
  Service s;
  const Item a[] = {it(1, 1)}, b[] = {it(1, 2)}, c[] = {it(1, 3)};
  s.Set(a);
  EXPECT_FALSE(s.Back());
  s.Set(b);
  s.Clear();  // not recorded: b stays the current entry
  ASSERT_TRUE(s.Back());
  EXPECT_EQ(dumpItems(s), "1:1 ");
  ASSERT_TRUE(s.Forward());
  EXPECT_EQ(dumpItems(s), "1:2 ");
  ASSERT_TRUE(s.Back());
  // The trail stands at a with b ahead of it; selecting c replaces b, so nothing is left to step
  // forward to.
  s.Set(c);
  EXPECT_FALSE(s.CanForward());

  Service many;
  // Nodes 0 to 64 make 65 selections, one more than the trail holds, so node 0 drops out. From
  // node 64 it takes 63 steps back to reach node 1.
  for (uint64_t i = 0; i < 65; ++i) {
    const Item one[] = {it(1, i)};
    many.Set(one);
  }
  int back = 0;
  while (many.Back()) ++back;
  EXPECT_EQ(back, 63);  // 64 entries kept
  EXPECT_EQ(dumpItems(many), "1:1 ");
}

}  // namespace
}  // namespace vorn::editor::core::selection
