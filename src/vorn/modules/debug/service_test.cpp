/*
 * Exercises the debug store through its public calls: limits and refusals, clearing and hiding by
 * channel, ageing under a pause and two clocks, and keyframes with their hash. Each test builds
 * its own Service, passing 0 where the default limits will do. Clearing only marks a primitive, so
 * tests that need its room back call Advance first.
 */
#include <gtest/gtest.h>

#include "vorn/modules/debug/debug.hpp"

namespace vorn::modules::debug {
namespace {

// Builds a style with the channel and life set and the rest left at zero, so the store draws it in
// white. Without a life given, the primitive lasts one frame.
dd::Style in(std::string_view ch, dd::Lifetime life = {}) {
  dd::Style s{};
  s.Channel = ch;
  s.Life = life;
  return s;
}

TEST(DebugStore, LimitsRefuseAndCount) {
  Service s(true, 3, 2);
  const dd::Style path = in("ai.path"), ui = in("ui");
  EXPECT_EQ(s.Line({0, 0}, {1, 1}, path), 1u);
  EXPECT_EQ(s.Line({0, 0}, {1, 1}, path), 2u);
  EXPECT_EQ(s.Line({0, 0}, {1, 1}, path), 0u);  // the channel is full
  EXPECT_EQ(s.Line({0, 0}, {1, 1}, ui), 3u);
  s.Clear(3);
  EXPECT_EQ(s.Cross({0, 0}, 1, ui), 0u);  // the cleared slot is freed only by the expiry
  // One refusal came from the full channel and one from the full store.
  EXPECT_EQ(s.Dropped(), 2u);
  s.Advance(false, 0, 0);
  EXPECT_EQ(s.Live(), 0);
  EXPECT_NE(s.Cross({0, 0}, 1, ui), 0u);
  // Polygons need two points; the point buffer holds twice the primitive limit.
  EXPECT_EQ(s.Polygon(std::vector<Vec2>{{0, 0}}, false, ui), 0u);
  EXPECT_EQ(s.Polygon(std::vector<Vec2>(7, Vec2{1, 1}), true, ui), 0u);
  // Seven points exceed the buffer's 6 and are counted, while the one-point polygon is refused
  // without counting.
  EXPECT_EQ(s.Dropped(), 3u);
  EXPECT_NE(s.Polygon(std::vector<Vec2>{{0, 0}, {1, 1}}, true, in("poly")), 0u);
  s.Validate().value();
  Service off(false, 0, 0);
  EXPECT_EQ(off.Line({0, 0}, {1, 1}, ui), 0u);
  EXPECT_FALSE(off.Wants("ui"));
  EXPECT_EQ(off.Dropped(), 0u);
}

TEST(DebugStore, ChannelsClearByPrefixAndHide) {
  Service s(true, 0, 0);
  for (const char* ch : {"ai", "ai.path", "aim", "ui"}) s.Line({0, 0}, {1, 0}, in(ch));
  s.ClearChannel("ai");
  EXPECT_EQ(s.Live(), 1);
  s.HideByDefault("physics.");
  EXPECT_FALSE(s.Wants("physics.shapes"));
  // An explicit show beats the hidden prefix for this channel and leaves its sibling hidden.
  s.Hide("physics.shapes", false);
  EXPECT_TRUE(s.Wants("physics.shapes"));
  EXPECT_FALSE(s.Wants("physics.broadphase"));
  // Past the channel limit new names fall back to "default".
  for (int i = 0; i < kMaxChannels; i++) s.Wants("c" + std::to_string(i));
  // The table is full, so this name resolves to index 0 and the hide lands on "default".
  s.Hide("one.too.many", true);
  EXPECT_FALSE(s.Wants("default"));
}

TEST(DebugStore, LifetimesAcrossPausesAndClocks) {
  Service s(true, 0, 0);
  const auto once = s.Line({0, 0}, {1, 0}, in("a"));
  const auto game = s.Line({0, 0}, {1, 0}, in("a", {dd::LifeSeconds, 2, dd::DomainGame}));
  const auto real = s.Line({0, 0}, {1, 0}, in("a", {dd::LifeSeconds, 2, dd::DomainReal}));
  const auto frames = s.Line({0, 0}, {1, 0}, in("a", {dd::LifeFrames, 2, 0}));
  auto has = [&](Handle h) {
    for (const prim& p : s.Prims())
      if (p.id == h) return true;
    return false;
  };
  for (int i = 0; i < 3; i++) s.Advance(true, 0, 1);  // paused: game time stands, real time runs
  EXPECT_TRUE(has(once) && has(game) && has(frames));
  EXPECT_FALSE(has(real));
  // The real-clock line had 2 seconds and ended in the second paused step. The game line and the
  // frame line go from 2 to 1 here and end in the next step.
  s.Advance(false, 1, 1);
  EXPECT_FALSE(has(once));
  EXPECT_TRUE(has(game) && has(frames));
  s.Advance(false, 1, 1);
  EXPECT_FALSE(has(game) || has(frames));
}

TEST(DebugStore, KeyframesKeepVisibilityAndHashIgnoresPenOrder) {
  Service s(true, 0, 0);
  s.Line({0, 0}, {1, 0}, in("a", {dd::LifeUntilCleared, 0, 0}));
  s.Polygon(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}, true, in("b", {dd::LifeUntilCleared, 0, 0}));
  auto key = s.Capture(nullptr);
  auto hashOf = [](Service& x) {
    core::rewind::Hasher h;
    x.Hash(h);
    return h.Sum();
  };
  const auto at = hashOf(s);
  s.Hide("a", true);
  s.Line({0, 0}, {1, 0}, in("later", {dd::LifeUntilCleared, 0, 0}));
  // The empty prefix clears everything and Advance then removes it, so Restore has to bring back
  // both the primitives and the polygon's points.
  s.ClearChannel("");
  s.Advance(false, 0, 0);
  s.Restore(*key);
  // The sums agree although "a" is now hidden and "later" is still listed, because visibility and
  // empty channels are not hashed.
  EXPECT_EQ(hashOf(s), at);
  EXPECT_FALSE(s.Wants("a"));  // the hide survived
  bool later = false;
  s.EachChannel([&](std::string_view n, int64_t c, uint64_t) { later |= n == "later" && c == 0; });
  EXPECT_TRUE(later);

  Service p(true, 0, 0), q(true, 0, 0);
  p.SetPen(1, "x", 2, false);
  p.SetPen(2, "y", -1, false);
  q.SetPen(2, "y", -1, false);
  q.SetPen(1, "x", 2, false);
  EXPECT_EQ(hashOf(p), hashOf(q));
}

}  // namespace
}  // namespace vorn::modules::debug
