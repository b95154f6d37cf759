/*
 * Drives a Service through a Rig with scripted key presses and checks the text that recording
 * writes, what the reader accepts and refuses, and the states that replay brings back. One
 * constant, kJumpFile, ties the two directions together: it is the expected output of a recording
 * and the input of the replay tests. Tests set keys with down or up and then call frame, which
 * makes the change visible in the action states. Record and Replay have to be called before the
 * frames they are to cover.
 */
#include <gtest/gtest.h>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/modules/input/input_test.hpp"

namespace vorn::modules::input {
namespace {

using namespace testing;

// Walk is declared first and Jump second, so for player 0 they are slots 0 and 1. The recorded
// text depends on that order.
Config walkJump(int players = 1) {
  Config c = configOf("stack=[C]\naction {\n name=Walk\n type=axis1\n bind=[\"Key.A/Key.D\"]\n}\n"
                      "action {\n name=Jump\n bind=[\"Key.Space\"]\n}\ncontext {\n name=C\n actions=[Walk, Jump]\n}\n");
  c.Players = players;
  return c;
}

// The sample line reads: frame 2, slot 1 (Jump), flags 3 for down plus pressed, x 1.0 as float
// bits, y 0.
const char* kJumpFile =
    "vninput 1\nproject Demo\nseed 7\nfixedHz 60\nplayers 1\nactions Walk Jump\nframes 3\n"
    "s 2 1 3 3f800000 0\n";

TEST(InputRecording, WritesChangedSlotsOnly) {
  Rig r(walkJump());
  r.svc.Record({"Demo", 7, 60});
  EXPECT_TRUE(r.svc.Recording());
  // Frame 1 is idle and writes nothing, frame 2 holds the press, and frame 3 merely keeps the key
  // down, so it raises the frame count to 3 without adding a sample.
  r.frame();
  r.down(kSpace);
  r.frame();
  r.frame();
  EXPECT_EQ(r.svc.StopRecording(), kJumpFile);
  EXPECT_EQ(r.svc.StopRecording(), "");

  Recording none;
  // A value that prints with an exponent has to read back too, and so does an actions line without
  // names.
  none.meta.FixedHz = 1e6;
  EXPECT_EQ(none.Encode(), "vninput 1\nproject \nseed 0\nfixedHz 1e+06\nplayers 0\nactions \nframes 0\n");
  auto back = DecodeRecording(none.Encode());
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_TRUE(back->actions.empty());
  EXPECT_EQ(back->meta.FixedHz, 1e6);
}

TEST(InputRecording, ReaderIsLenient) {
  // Mixes CRLF ends, blank lines, a sample ahead of seed, and extra blanks around a project name
  // that itself contains one.
  const std::string shuffled =
      "vninput 1\r\n\r\nframes 3\r\nactions Walk Jump\r\nplayers 1\r\n  \r\ns 2 1 3 3f800000 0\r\nseed 7\r\n"
      "project  My Demo \r\nfixedHz 60\r\n";
  auto r = DecodeRecording(shuffled);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->meta, (RecordMeta{"My Demo", 7, 60}));
  EXPECT_EQ(r->frames, 3u);
  ASSERT_EQ(r->samples.size(), 1u);
  EXPECT_TRUE(r->samples[0].down && r->samples[0].pressed && !r->samples[0].released);
  EXPECT_EQ(r->samples[0].v.X, 1.0f);
}

TEST(InputRecording, RefusesBadFiles) {
  // Line numbers in the messages start at 1 with the header. The malformed sample has five fields
  // instead of six, and 4294967296 is one more than uint32_t can hold.
  const std::pair<std::string, std::string> rows[] = {
      {"vninput 2\n", "not a vninput version 1 file"},
      {"", "not a vninput version 1 file"},
      {"vninput 1\nproject a\nseed 1\nfixedHz 60\nplayers 1\nactions A\nframes 1\ns 1 0 3\n", "line 8 is malformed"},
      {"vninput 1\ns 1 x 3 0 0\n", "line 2: slot \"x\" is not a valid number"},
      {"vninput 1\ns 1 0 3 zz 0\n", "line 2: x \"zz\" is not a valid number"},
      {"vninput 1\nbogus 3\n", "unknown line bogus"},
      {"vninput 1\nseed\n", "seed has no value"},
      {"vninput 1\nseed -1\n", "seed \"-1\" is not a valid number"},
      {"vninput 1\nframes 4294967296\n", "frames \"4294967296\" is not a valid number"},
      // A sample out of frame order would replay late, in a burst.
      {"vninput 1\ns 5 0 1 0 0\ns 4 0 0 0 0\n", "line 3: frame 4 comes after frame 5"},
  };
  for (const auto& [text, msg] : rows) {
    auto r = DecodeRecording(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Text(), "engine.module: input recording: " + msg) << text;
  }
}

TEST(InputRecording, ReplayReproducesTheActions) {
  // The project lists the actions in another order: samples still land on Jump.
  Config c = configOf("stack=[C]\naction {\n name=Jump\n bind=[\"Key.Space\"]\n}\n"
                      "action {\n name=Walk\n type=axis1\n bind=[\"Key.A/Key.D\"]\n}\ncontext {\n name=C\n actions=[Walk, Jump]\n}\n");
  Rig r(c);
  auto meta = r.svc.Replay(kJumpFile);
  ASSERT_TRUE(meta) << meta.error().Text();
  EXPECT_EQ(*meta, (RecordMeta{"Demo", 7, 60}));
  EXPECT_TRUE(r.svc.Replaying());
  r.down(kA);  // live input is off while replaying
  // The first replayed frame is frame 1, before the sample at frame 2, so both actions are still
  // at rest.
  r.frame();
  EXPECT_FALSE(r.svc.Held("Jump"));
  EXPECT_EQ(r.svc.Axis("Walk"), 0.0f);
  // Frame 2 applies the sample. Its slot 1 in the file becomes slot 0 here, because this project
  // declares Jump first.
  r.frame();
  EXPECT_TRUE(r.svc.Pressed("Jump"));
  for (int i = 0; i < 5; ++i) r.frame();
  EXPECT_TRUE(r.svc.Held("Jump")) << "the last replayed state stays until StopReplay";
  EXPECT_FALSE(r.svc.Pressed("Jump"));
  r.svc.StopReplay();
  r.frame();
  EXPECT_FALSE(r.svc.Held("Jump"));
  EXPECT_LT(r.svc.Axis("Walk"), 0.0f) << "live input again";
}

TEST(InputRecording, ReplayRefusalsLeaveTheServiceAlone) {
  Rig two(walkJump(2));
  // Jump is held before the refused call, so the Held check below would fail if Replay reset the
  // states before comparing the player counts.
  two.down(kSpace);
  two.frame();
  auto m = two.svc.Replay(kJumpFile);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "engine.module: input recording: recorded with 1 players, the project has 2");
  EXPECT_TRUE(two.svc.Held("Jump"));
  EXPECT_FALSE(two.svc.Replaying());

  Rig one(walkJump());
  // With one player and one recorded action just slot 0 exists, so slot 1 is refused. With an
  // empty action list even slot 0 is out of range.
  const std::pair<std::string, std::string> rows[] = {
      {"vninput 1\nplayers 1\nactions Fly\n", "names action Fly, which the project does not declare"},
      {"vninput 1\nplayers 1\nactions Jump\ns 1 1 1 0 0\n", "sample slot is out of range"},
      {"vninput 1\nplayers 1\nactions\ns 1 0 1 0 0\n", "sample slot is out of range"},
  };
  for (const auto& [text, msg] : rows) {
    auto r = one.svc.Replay(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Text(), "engine.module: input recording: " + msg);
  }
}

TEST(InputRecording, RecordedRunReplaysToTheSameActionStates) {
  Rig live(walkJump());
  live.svc.Record({"Demo", 1, 60});
  // Pairs of a key and 1 for down or 0 for up, one per frame. They overlap on purpose: Jump is
  // still held while Walk changes from A to D.
  const uint16_t script[][2] = {{kA, 1}, {kSpace, 1}, {kA, 0}, {kD, 1}, {kSpace, 0}, {kD, 0}};
  std::vector<std::tuple<bool, bool, bool, float>> seen;
  for (auto [k, on] : script) {
    on ? live.down(k) : live.up(k);
    live.frame();
    seen.emplace_back(live.svc.Pressed("Jump"), live.svc.Held("Jump"), live.svc.Released("Jump"), live.svc.Axis("Walk"));
  }
  const std::string file = live.svc.StopRecording();

  Rig again(walkJump());
  ASSERT_TRUE(again.svc.Replay(file));
  // Replay counts from the frame at which it was called, so the first frame here lines up with the
  // first recorded one.
  for (size_t i = 0; i < seen.size(); ++i) {
    again.frame();
    EXPECT_EQ(std::make_tuple(again.svc.Pressed("Jump"), again.svc.Held("Jump"), again.svc.Released("Jump"),
                              again.svc.Axis("Walk")),
              seen[i])
        << "frame " << i + 1;
  }

  // Rewinding a replay puts its position back.
  auto key = again.svc.Capture(nullptr);
  // Restore drops a recording but keeps a replay, hence the check that it is still running.
  again.svc.Restore(*key);
  EXPECT_TRUE(again.svc.Replaying());
}

}  // namespace
}  // namespace vorn::modules::input
