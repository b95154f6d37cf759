// The recording and the seeks: every landing gives exactly the state the first pass had
// at that frame, with keyframes, without them, after cuts and after a new future.
#include <gtest/gtest.h>

#include <map>

#include "vorn/editor/core/play/fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::play {
namespace {

using play_fixture::PlayTest;
using stage::NodeOf;

class SeekTest : public PlayTest {
 protected:
  // Plays n frames of the scripted input, keeping each frame's hash by recording position.
  void run(int64_t n, int64_t from = 0) {
    pc_->SetCapture(true, {0, 0}, {640, 360});
    for (int64_t i = 0; i < n; ++i) {
      feed(from + i);
      pc_->Tick(1.0 / 60 + double((from + i) % 3) * 0.004);
      if (!pc_->Timeline().Beyond) hash_[pc_->Timeline().Cursor] = pc_->StateHash();
    }
  }
  void expectAt(int64_t frame, const char* what) {
    EXPECT_EQ(pc_->Timeline().Cursor, frame) << what;
    EXPECT_EQ(pc_->StateHash(), hash_.at(frame)) << what << " at frame " << frame;
  }
  std::map<int64_t, vorn::core::rewind::Digest> hash_;
};

TEST_F(SeekTest, EveryLandingMatchesTheFirstPass) {
  pc_->SetKeyEvery(40);
  start();
  hash_[0] = pc_->StateHash();
  run(300);
  ASSERT_GE(pc_->KeyFrames().size(), 3u);
  // Ten steps back from the live end.
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(pc_->SeekBack());
    expectAt(300 - i, "step back");
    EXPECT_LE(pc_->Replayed(), 45);
  }
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Held());
  // Before, on and just after keyframes.
  for (int64_t k : pc_->KeyFrames())
    for (int64_t f : {k - 1, k, k + 1})
      if (f >= 0 && f <= 300) {
        ASSERT_TRUE(pc_->Seek(f));
        expectAt(f, "seek");
      }
  // Scrubs back and forth, silently.
  const size_t quiet = ed_.Notices().size();
  for (int64_t f : {250, 120, 121, 30, 299, 5}) {
    ASSERT_TRUE(pc_->Scrub(f));
    expectAt(f, "scrub");
  }
  EXPECT_EQ(ed_.Notices().size(), quiet);
  // Forward through the recording, one frame at a time.
  for (int64_t f = 6; f <= 40; ++f) {
    ASSERT_TRUE(pc_->SeekForward());
    expectAt(f, "step forward");
  }
  ASSERT_TRUE(pc_->Seek(0));
  expectAt(0, "seek 0");
  EXPECT_EQ(lastNotice(), "Rewound to tick 0");
  // Out of range: pinned to the floor and the usable end.
  ASSERT_TRUE(pc_->Seek(9999));
  expectAt(300, "past the end");
  ASSERT_TRUE(pc_->Seek(-5));
  expectAt(0, "before the floor");
}

TEST_F(SeekTest, StepBackReplaysAtMostFifteenFramesOnceSnapshotsStand) {
  pc_->SetKeyEvery(300);
  start();
  run(290);
  ASSERT_TRUE(pc_->SeekBack());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pc_->SeekBack());
    EXPECT_LE(pc_->Replayed(), 15) << "step back " << i;
  }
  EXPECT_GT(pc_->Timeline().Cached, 0);
  expectAt(269, "after 21 steps back");
}

TEST_F(SeekTest, WithoutKeyframesEverySeekBackRebuildsFromFrameZero) {
  scripts_.plain = true;
  start();
  EXPECT_EQ(pc_->Timeline().KeysOff, "plain");
  EXPECT_TRUE(pc_->KeyFrames().empty());
  hash_[0] = pc_->StateHash();
  const uint64_t first = pc_->PlayWorld()->ID();
  run(120);
  ASSERT_TRUE(pc_->Seek(60));
  EXPECT_NE(pc_->PlayWorld()->ID(), first);  // rebuilt
  EXPECT_EQ(pc_->Replayed(), 60);
  expectAt(60, "rebuilt");
  ASSERT_TRUE(pc_->Seek(90));  // forward: runs on
  EXPECT_EQ(pc_->Replayed(), 30);
  expectAt(90, "forward");
  ASSERT_TRUE(pc_->SeekBack());
  EXPECT_EQ(pc_->Replayed(), 89);
  expectAt(89, "back");
}

TEST_F(SeekTest, ResumingFromARewoundFrameRecordsANewFuture) {
  pc_->SetKeyEvery(40);
  start();
  run(200);
  ASSERT_TRUE(pc_->Seek(100));
  pc_->Pause();  // resume
  std::map<int64_t, vorn::core::rewind::Digest> old = hash_;
  run(80, 1000);  // other input
  EXPECT_EQ(pc_->Timeline().Frames, 180);
  EXPECT_NE(hash_[150], old[150]);
  for (int64_t f : {101, 140, 179, 180, 100, 60}) {
    ASSERT_TRUE(pc_->Seek(f));
    expectAt(f, "new future");
  }
}

TEST_F(SeekTest, CutsInvalidationAndTheMemoryLimit) {
  pc_->SetKeyEvery(30);
  start();
  run(100);
  // An edit at cursor 100 cuts there and keeps what came before.
  const NodeID player[] = {NodeOf('1')};
  ASSERT_TRUE(pc_->PlayDoc()->Props->Rename(nullptr, player[0], "Hero"));
  play::Timeline t = pc_->Timeline();
  EXPECT_EQ(t.Usable, 100);
  EXPECT_EQ(t.Why, "the scene was edited during Play");
  run(5);
  EXPECT_TRUE(pc_->Timeline().Beyond);
  EXPECT_EQ(pc_->Timeline().Frames, 100);
  // Step back from beyond the cut lands on the last usable frame.
  ASSERT_TRUE(pc_->SeekBack());
  expectAt(100, "after the cut");
  // At the cut's end, step forward runs a frame and never announces the same tick again.
  const size_t before = ed_.Notices().size();
  ASSERT_TRUE(pc_->SeekForward());
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(ed_.Notices().size(), before);
  EXPECT_EQ(pc_->State(), StatePaused);
  EXPECT_TRUE(pc_->Timeline().Beyond);

  // Invalidated: only frame 0 is reachable, and reaching it records afresh.
  pc_->Invalidate("settings changed during Play");
  EXPECT_EQ(pc_->Timeline().Usable, 0);
  EXPECT_TRUE(pc_->CanSeekBack());
  ASSERT_TRUE(pc_->SeekBack());
  EXPECT_EQ(lastNotice(), "Rewound to tick 0");
  t = pc_->Timeline();
  EXPECT_EQ(t.Frames, 0);
  EXPECT_EQ(t.Why, "");
  EXPECT_EQ(pc_->KeyFrames(), std::vector<int64_t>{0});
  pc_->Stop();

  // The memory limit: the recording stops where the next frame would pass it; the oldest
  // keyframe gives way first, at least one stays.
  pc_->SetHistoryLimit(int64_t(edit_fixture::kScene.size()) + 880 + 40 * 50 + 3000);
  start();
  run(80);
  t = pc_->Timeline();
  EXPECT_EQ(t.Why, "the history reached its memory limit");
  EXPECT_TRUE(t.Beyond);
  EXPECT_LT(t.Frames, 80);
  EXPECT_EQ(t.Keys, 1);
  EXPECT_EQ(t.Floor, 0);
}

TEST_F(SeekTest, RecordingBookkeeping) {
  start();
  // An idle player: one stored input, 40 bytes a frame.
  const int64_t b0 = pc_->Timeline().Bytes;
  for (int i = 0; i < 10; ++i) pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Timeline().Bytes, b0 + 880 + 40 * 10);
  EXPECT_EQ(pc_->Timeline().KeyEvery > 0, true);
  // An edit before the first recorded frame rebases: the edited scene is the new start.
  pc_->Stop();
  start();
  const NodeID player[] = {NodeOf('1')};
  ASSERT_TRUE(pc_->PlayDoc()->Props->Rename(nullptr, player[0], "Hero"));
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Timeline().Frames, 1);
  EXPECT_EQ(pc_->Timeline().Why, "");
  ASSERT_TRUE(pc_->Seek(0));
  EXPECT_EQ(pc_->Scene()->Name(pc_->Scene()->Handle(NodeOf('1'))), "Hero");
  // An asset reload cuts at 0.
  pc_->Pause();
  ed_.AssetRev++;
  pc_->Tick(1.0 / 60);
  EXPECT_EQ(pc_->Timeline().Why, "assets were reloaded during Play");
  EXPECT_TRUE(pc_->KeyFrames().empty());
  // Blocked rewind refuses every seek.
  pc_->SetBlocked("Rewind is off: module x");
  EXPECT_FALSE(pc_->CanSeekBack());
  EXPECT_EQ(edit_fixture::MsgOf(pc_->Seek(0).error()), "Rewind is off: module x");
  EXPECT_EQ(pc_->Timeline().Blocked, "Rewind is off: module x");
  pc_->Stop();
  EXPECT_EQ(pc_->Timeline().Blocked, "Rewind is off: module x");
  EXPECT_EQ(pc_->Timeline().Frames, 0);
  pc_->SetBlocked("");
  EXPECT_EQ(edit_fixture::MsgOf(pc_->Scrub(3).error()), "rewind works during Play");
  EXPECT_EQ(pc_->StateHash(), vorn::core::rewind::Digest{});
}

TEST_F(SeekTest, ARecordedBreakFiresAtTheSameQueryOnReplay) {
  pc_->SetKeyEvery(1000);
  start();
  int calls = 0, fired = 0;
  pc_->SetBreak([&]() -> std::pair<std::string, bool> {
    ++calls;
    if (calls == 7) {
      ++fired;
      return {"seven", true};
    }
    return {"", false};
  });
  for (int64_t i = 0; i < 10 && !pc_->Held(); ++i) run(1, i);
  ASSERT_TRUE(pc_->Held());
  const int64_t at = pc_->Timeline().Cursor;
  const auto want = hash_.at(at);
  pc_->Pause();
  run(20, at);
  ASSERT_TRUE(pc_->Seek(at));  // keyframe at 0: replays the four frames, break included
  EXPECT_EQ(pc_->StateHash(), want);
  EXPECT_EQ(fired, 1);  // the user's function is not asked during the replay
}

TEST_F(SeekTest, AFaultDuringAReplayStopsPlay) {
  scripts_.plain = true;  // seeks rebuild and replay from frame 0
  start();
  run(30);
  play_fixture::hooks().panicAtUpdate = 10;  // the rebuilt run meets it at frame 10
  EXPECT_TRUE(pc_->Seek(20));
  EXPECT_EQ(pc_->State(), StateStopped);
  ASSERT_GE(ed_.Notices().size(), 2u);
  EXPECT_TRUE(ed_.Notices()[ed_.Notices().size() - 2].Text.starts_with("play mode stopped, rewind panicked: "));
  start();
  run(3);
  EXPECT_EQ(pc_->State(), StatePlaying);  // replaying was cleared
  EXPECT_EQ(pc_->Timeline().Frames, 3);
}

}  // namespace
}  // namespace vorn::editor::core::play
