/*
 * Pins the byte layout of the clip and controller artifacts by exact sizes, round trips and
 * hand-patched bytes. Each test marshals a small fixture, overwrites or resizes the bytes where
 * needed, and reads them back, comparing either the decoded value or the full error text. The
 * patch offsets are sums of field sizes that depend on the fixtures' names and on their order of
 * fields, so changing a fixture or the format means recomputing them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"

namespace vorn::anim {
namespace {

Clip spriteClip() {
  Clip c;
  c.Length = 1;
  c.Loop = LoopLoop;
  Track tr;
  tr.Property = "SpriteRenderer.sprite";
  tr.Kind = KindAssetRef;
  Key a, b;
  a.V.A = {1, 2};
  b.T = 0.5f;
  b.V.A = {3, 4};
  tr.Keys = {a, b};
  c.Tracks.push_back(tr);
  return c;
}

// Success gives a text no case expects, so a wrongly accepted artifact fails the comparison and
// error() is never called on a good result.
std::string clipErr(const std::vector<uint8_t>& b) {
  auto c = Unmarshal(b);
  return c ? "(no error)" : c.error().Text();
}

TEST(ClipArtifact, SizesAndRoundTrip) {
  // Magic, version, length and FPS at 4 bytes each, the loop byte, and two 4-byte counts: 16 + 1 +
  // 8 = 25.
  EXPECT_EQ(Marshal(Clip{}).size(), 25u);
  EXPECT_TRUE(Unmarshal(Marshal(Clip{})));
  Clip c = spriteClip();
  c.Events.push_back({0.25f, "step", 7, 1.5f, ModePreview});
  const auto b = Marshal(c);
  // 216 is the 21-byte header, 31 for the track with its 21-letter property, 2 * 78 for the keys
  // and 4 for the event count. The event adds its time, the name's length, the four letters of
  // "step", the payload and the mode.
  EXPECT_EQ(b.size(), 216u + 4 + 4 + 4 + 4 + 1);
  auto back = Unmarshal(b);
  ASSERT_TRUE(back) << back.error().Text();
  // The ID of 7 is not stored; reading sets -1.
  c.Events[0].ID = -1;
  EXPECT_EQ(*back, c);
  EXPECT_EQ(Marshal(spriteClip()).size(), 216u);
}

TEST(ClipArtifact, Refusals) {
  const auto good = Marshal(spriteClip());
  auto cut = good;
  cut.pop_back();
  auto extra = good;
  extra.push_back(0);
  auto v2 = good;
  v2[4] = 2;
  auto loop = good;
  // Byte 16 is the loop mode, after four 4-byte fields; 2 is the highest accepted.
  loop[16] = 3;
  auto kind = good;
  // The kind byte is at 50: the 21-byte header, the empty target's length, the property's length
  // and its 21 letters.
  kind[21 + 4 + 4 + 21] = KindString;
  std::vector<uint8_t> huge = {'V', 'N', 'A', 'N', 1, 0, 0, 0};
  huge.resize(17, 0);
  const uint32_t n = 1000000;
  huge.resize(21);
  std::memcpy(huge.data() + 17, &n, 4);
  // A million tracks are claimed with 30 bytes left, room for two at the 14-byte minimum, so the
  // count itself must be refused.
  huge.resize(51, 0);
  const std::string trunc = "asset.bad_artifact: animation clip artifact is truncated or has trailing bytes";
  struct Case {
    std::vector<uint8_t> b;
    std::string want;
  } cases[] = {
      {cut, trunc},
      {extra, trunc},
      {huge, trunc},
      {v2, "asset.bad_artifact: unsupported animation clip artifact version 2"},
      {{'V', 'N', 'C', 'T', 2, 0, 0, 0}, "asset.bad_artifact: not an animation clip artifact"},
      {{'V', 'N', 'A'}, "asset.bad_artifact: not an animation clip artifact"},
      {loop, "asset.bad_artifact: animation clip artifact has an unknown loop mode"},
      {kind, "asset.bad_artifact: animation clip artifact has a track of an unsupported kind"},
  };
  for (const Case& c : cases) EXPECT_EQ(clipErr(c.b), c.want);
}

TEST(ClipArtifact, FlagsByte) {
  auto b = Marshal(spriteClip());
  // The flags byte follows the kind. All eight bits are set, but only the low four come back,
  // hence 0x0F below.
  b[21 + 4 + 4 + 21 + 1] = 0xFF;
  auto c = Unmarshal(b);
  ASSERT_TRUE(c);
  const Track& tr = c->Tracks[0];
  EXPECT_TRUE(tr.Numeric && tr.Root);
  EXPECT_EQ(tr.Authority, AuthoritySimulation);
  EXPECT_EQ(tr.OnEnd, OnEndRestore);
  EXPECT_EQ(Marshal(*c)[21 + 4 + 4 + 21 + 1], 0x0F);
}

Graph smallGraph() {
  Graph g;
  g.Params = {{"Go", ParamBool, 1}};
  State a;
  a.Name = "A";
  a.Clip = {5, 6};
  a.Pos[0] = 10;
  a.Pos[1] = 20;
  a.HasPos = true;
  g.States = {a};
  Transition t;
  t.From = -1;
  t.To = 0;
  t.HasExit = true;
  t.ExitTime = 1;
  g.Transitions = {t};
  g.Entry = -1;
  g.HasEntryPos = true;
  return g;
}

std::string ctrlErr(const std::vector<uint8_t>& b) {
  auto g = UnmarshalGraph(b);
  return g ? "(no error)" : g.error().Text();
}

TEST(CtrlArtifact, RoundTripAndRefusals) {
  const Graph g = smallGraph();
  const auto b = MarshalGraph(g);
  // The terms are the header with the parameter count, the parameter "Go", the state count, the
  // state "A", the transition count and one transition: 97 bytes.
  EXPECT_EQ(b.size(), 17u + (4 + 2 + 9) + 4 + (4 + 1 + 31) + 4 + 21);
  auto back = UnmarshalGraph(b);
  ASSERT_TRUE(back) << back.error().Text();
  Graph want = g;
  want.HasEntryPos = false;  // not stored
  EXPECT_EQ(*back, want);
  EXPECT_EQ(back->Entry, -1);

  auto extra = b;
  extra.push_back(1);
  auto kind = b;
  kind[17 + 4 + 2] = 4;
  auto loop = b;
  // Offset 61: the state starts at 36, and its loop byte follows the name (4 + 1), the 16-byte
  // clip reference and 4 more bytes.
  loop[17 + 15 + 4 + 4 + 1 + 16 + 4] = 3;
  // The last four bytes are the parameter count, 0x000F4240 = 1000000 in little-endian order, far
  // more than the 100 bytes added below can hold.
  std::vector<uint8_t> huge = {'V', 'N', 'C', 'T', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x42, 0x0F, 0};
  huge.resize(117, 0);
  const std::string trunc = "asset.bad_artifact: animation controller artifact is truncated or has trailing bytes";
  struct Case {
    std::vector<uint8_t> b;
    std::string want;
  } cases[] = {
      {{'V', 'N', 'C', 'T', 2, 0, 0}, "asset.bad_artifact: not an animation controller artifact"},
      {{'V', 'N', 'C', 'T', 2, 0, 0, 0}, trunc},
      {{'V', 'N', 'C', 'T', 3, 0, 0, 0}, "asset.bad_artifact: unsupported animation controller artifact version 3"},
      {extra, trunc},
      {huge, trunc},
      {kind, "asset.bad_artifact: animation controller artifact has an unknown parameter kind"},
      {loop, "asset.bad_artifact: animation controller artifact has an unknown loop or event policy"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctrlErr(c.b), c.want);
}

TEST(CtrlArtifact, FlagBytes) {
  auto b = MarshalGraph(smallGraph());
  const size_t stateAt = 17 + 15 + 4;
  b[stateAt + 4 + 1 + 16 + 4 + 1] = 7;   // has-loop
  b[b.size() - 5] = 4;                   // transition flags
  auto g = UnmarshalGraph(b);
  ASSERT_TRUE(g) << g.error().Text();
  EXPECT_TRUE(g->States[0].HasLoop);
  EXPECT_FALSE(g->Transitions[0].HasExit);
  EXPECT_FALSE(g->Transitions[0].Interrupt);
  // Bits 1 and 2 carry the two flags, while the 4 tried above sets neither.
  b[b.size() - 5] = 3;
  g = UnmarshalGraph(b);
  EXPECT_TRUE(g->Transitions[0].HasExit && g->Transitions[0].Interrupt);
}

}  // namespace
}  // namespace vorn::anim
