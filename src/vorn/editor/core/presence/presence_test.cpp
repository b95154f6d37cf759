/*
 * Drives the presence model with hand-picked times instead of a clock, so the expected strengths
 * and expiry limits are exact. One test follows a marker through its life, the other combines
 * flashes, line marks and edits in one model, where later checks depend on the earlier calls.
 */
#include "vorn/editor/core/presence/presence.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::presence {
namespace {

const NodeID kNode{1, 2};

TEST(Presence, MarkersFadeAfterFiveSeconds) {
  Model m;
  m.Move("agent", Spot{.Doc = "s.vnscene", .Node = kNode}, 10);
  Spot s;
  double at = 0;
  EXPECT_TRUE(m.Where("agent", 14.9, s, at));
  EXPECT_EQ(at, 10);
  // Placed at 10, the marker is 4.9 s old in the check above and exactly 5 here, which already
  // counts as gone.
  EXPECT_FALSE(m.Where("agent", 15, s, at));
  EXPECT_EQ(s, Spot{});
  double age = 0;
  EXPECT_TRUE(m.At("s.vnscene", kNode, 12, age));
  EXPECT_EQ(age, 2);
  m.Move("agent", Spot{.Doc = "s.vnscene"}, 20);
  EXPECT_FALSE(m.At("s.vnscene", NodeID{}, 20, age)) << "the zero node never matches";
  std::vector<Who> buf;
  EXPECT_EQ(m.Present(20, buf).size(), 1u) << "one marker a name";
}

TEST(Presence, FlashesLinesAndEdits) {
  Model m;
  const uint64_t r0 = m.Rev();
  m.Light(Flash{.Spot = {.Doc = "d", .Node = kNode, .Type = "T", .Field = "f"}, .Kind = FlashAdd, .At = 0});
  m.Light(Flash{.Spot = {.Doc = "d", .Node = kNode, .Type = "T"}, .Kind = FlashChange, .At = 0});
  m.Light(Flash{.Spot = {.Doc = "d", .Node = kNode}, .Kind = FlashGhost, .At = 1});
  // The flash was lit at 0, so at 1 half its strength is left.
  EXPECT_EQ(m.FieldLight("d", kNode, "T", "f", 1), 0.5f);
  EXPECT_EQ(m.NodeLight("d", kNode, "T", 1), 0.0f) << "an add on a field and a change do not light the node";
  int ghosts = 0;
  // The ghost was lit at 1, so its age is 1.5 and its strength 0.25.
  m.Ghosts("d", 2.5, [&](const Flash&, float s) { ghosts += s > 0; });
  EXPECT_EQ(ghosts, 1);
  m.Mark(Lines{.Doc = "a.vns", .From = 3, .To = 4, .At = 0, .Pending = {"x"}});
  m.Mark(Lines{.Doc = "a.vns", .From = 3, .To = 9, .At = 0, .Pending = {"y"}});
  m.Mark(Lines{.Doc = "a.vns", .From = 7, .To = 7, .At = 0});
  EXPECT_EQ(m.LineMarks().size(), 2u) << "the same first line replaces";
  EXPECT_EQ(m.LineMarks()[0].To, 9);
  m.Unmark("a.vns", 7);
  EXPECT_EQ(m.LineMarks().size(), 2u) << "an applied mark keeps fading";
  m.SetEdits({Edit{.Spot = {.Doc = "d", .Node = kNode, .Type = "T"}, .Card = 1}});
  const uint64_t r1 = m.Rev();
  EXPECT_GT(r1, r0);
  EXPECT_TRUE(m.Editing("d", kNode, "T", "any")) << "a whole-component mark covers its fields";
  EXPECT_FALSE(m.Editing("d", kNode, "U", "any"));
  // The two flashes lit at 0 are exactly 2 s old and go; the ghost from 1 stays.
  m.Prune(2);
  EXPECT_EQ(m.Flashes().size(), 1u) << "flashes of 2 s and more go";
  m.Prune(50);
  EXPECT_EQ(m.LineMarks().size(), 1u) << "a pending mark never fades";
  float s = 0;
  // Even at 1000 the waiting mark reports full strength.
  m.LinesOf("a.vns", 1000, [&](const Lines&, float v) { s = v; });
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(m.Rev(), r1) << "edits and pruning leave the revision";
  m.SetEdits({});
  EXPECT_TRUE(m.Edits().empty());
}

}  // namespace
}  // namespace vorn::editor::core::presence
