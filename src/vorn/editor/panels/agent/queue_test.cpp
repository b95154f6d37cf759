/*
 * Drives MessageQueue directly, without a panel or host. The first test fills it to the limit and
 * checks both refusals and the count labels. The second follows one queue through sending,
 * failing, stopping, removing and clearing, so its steps depend on the state left by those before.
 */
#include "vorn/editor/panels/agent/queue.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::panels::agent {
namespace {

// The full text differs from the shown one, so a test can tell which is returned. The image bytes
// only need to make the list non-empty.
QueuedMessage Msg(std::string t, bool image = false) {
  QueuedMessage m{.Text = t, .Full = "full " + t};
  if (image) m.Images.push_back("\x89PNG");
  return m;
}

TEST(AgentQueue, TakesEightAndRefusesTheNinthOrImagesTheHostCannotTake) {
  MessageQueue q;
  EXPECT_EQ(q.Enqueue(Msg("pic", true), false), "This agent does not support image input.");
  EXPECT_TRUE(q.Empty()) << "a refused message is not kept";
  EXPECT_EQ(q.Enqueue(Msg("pic", true), true), "");
  // Seven more after the picture make eight; "7" is therefore the last one kept.
  for (int i = 1; i < 8; ++i) ASSERT_EQ(q.Enqueue(Msg(std::to_string(i)), false), "") << i;
  EXPECT_EQ(q.Enqueue(Msg("ninth"), false), "The message queue is full.");
  ASSERT_EQ(q.Size(), 8u);
  EXPECT_EQ(q.Items().back().Text, "7");
  EXPECT_EQ(QueuedLabel(q.Size()), "Queued: 8");
  EXPECT_EQ(MoreQueuedLabel(q.Size() - 3), "+5 more queued");
}

TEST(AgentQueue, DrainsOnePerFreeTurnAndPausesOnFailureOrStop) {
  MessageQueue q;
  for (auto t : {"a", "b", "c"}) q.Enqueue(Msg(t), false);
  struct Gate {
    bool busy, waits;
  };
  // The three blocked combinations; the free one follows.
  for (Gate g : {Gate{true, false}, Gate{false, true}, Gate{true, true}})
    EXPECT_EQ(q.Next(g.busy, g.waits), nullptr) << g.busy << g.waits;
  ASSERT_NE(q.Next(false, false), nullptr);
  EXPECT_EQ(q.Next(false, false)->Full, "full a") << "oldest first, the full text goes out";
  q.Sent();
  EXPECT_EQ(q.Next(false, false)->Text, "b");

  q.Failed();
  EXPECT_TRUE(q.Paused());
  EXPECT_EQ(q.Next(false, false), nullptr) << "a paused queue sends nothing";
  EXPECT_EQ(q.Items().front().Text, "b") << "the failed message stays first";
  q.Resume();
  EXPECT_EQ(q.Next(false, false)->Text, "b");

  // "b" and "c" wait here, so one removal leaves the pause in place and the second lifts it.
  q.Stopped();
  EXPECT_TRUE(q.Paused());
  q.Remove(0);
  EXPECT_TRUE(q.Paused()) << "one message still waits";
  q.Remove(5);  // out of range: nothing
  EXPECT_EQ(q.Size(), 1u);
  q.Remove(0);
  EXPECT_FALSE(q.Paused()) << "removing the last message un-pauses";

  q.Enqueue(Msg("d"), false);
  q.Failed();
  q.Clear();
  EXPECT_FALSE(q.Paused()) << "clearing un-pauses";
  q.Stopped();
  EXPECT_FALSE(q.Paused()) << "stopping with nothing queued does not pause";
  // Sent also lifts a pause without Resume when it takes the last message.
  q.Enqueue(Msg("e"), false);
  q.Failed();
  q.Sent();
  EXPECT_FALSE(q.Paused()) << "sending the last message empties and un-pauses";
}

}  // namespace
}  // namespace vorn::editor::panels::agent
