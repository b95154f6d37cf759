/*
 * Checks the controller graph from three sides: the structural check, the parameter values and
 * layout, and the text form. Small graphs are built by hand with st and tr, run through Check,
 * holds or Layout, and compared with exact results. The text tests parse a source string and
 * decode it, then compare the error message, the list of unresolved names, or the graph after
 * being written and read back. Problem lists are compared whole, so their order counts as well as
 * their content.
 */
#include "vorn/anim/graph.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::anim {
namespace {

namespace vt = vorn::format::vntext;

State st(std::string name) {
  State s;
  s.Name = std::move(name);
  return s;
}

// Duration 0 and no exit time are the defaults, so without conditions the result is an instant
// transition, which the loop tests build on.
Transition tr(int32_t from, int32_t to, std::vector<Cond> conds = {}) {
  Transition t;
  t.From = from;
  t.To = to;
  t.Conds = std::move(conds);
  return t;
}

// Check appends, so each call starts from a new list.
std::vector<GraphProblem> check(const Graph& g) {
  std::vector<GraphProblem> p;
  return g.Check(p);
}

TEST(GraphCheck, Problems) {
  Graph none;
  // Both ends are out of range too, yet only the missing states are reported, because Check
  // returns at once.
  none.Transitions = {tr(5, 6)};
  EXPECT_EQ(check(none), (std::vector<GraphProblem>{{GraphNoStates, -1, {}}}));

  Graph g;
  g.Params = {{"b", ParamBool, 0}, {"i", ParamInt, 0}, {"t", ParamTrigger, 0}};
  g.States = {st("Idle"), st("Hit")};
  g.Entry = -1;
  g.Transitions = {
      tr(-2, 0, {{9, OpGt, 0}}),                           // unknown source: nothing else looked at
      tr(0, 0, {{7, OpSet, 0}, {0, OpGt, 0}}),             // self without exit, then one bad condition
      tr(0, 1, {{0, OpGt, 0}}), tr(0, 1, {{1, OpSet, 0}}), tr(0, 1, {{2, OpEq, 1}}),
      tr(0, 1, {{2, OpSet, 0}, {0, OpEq, 1}}),             // fine
  };
  // The entry comes first, then the transitions in order. Transition 1 appears twice, for the self
  // loop and for its conditions, but its two bad conditions count once. Transitions 2 to 4 each
  // pair an operator with a kind that can't take it: greater on a bool, set on an int, equal on a
  // trigger.
  const std::vector<GraphProblem> want = {
      {GraphUnknownState, -1, {}},   {GraphUnknownState, 0, {}}, {GraphSelfWithoutExit, 1, {}},
      {GraphBadCondition, 1, {}},    {GraphBadCondition, 2, {}}, {GraphBadCondition, 3, {}},
      {GraphBadCondition, 4, {}},
  };
  EXPECT_EQ(check(g), want);
}

TEST(GraphCheck, InstantLoops) {
  Graph g;
  g.States = {st("Idle"), st("Hit")};
  g.Transitions = {tr(-1, 1)};
  EXPECT_TRUE(check(g).empty());  // any→Hit does not lead from Hit to itself
  // Now Hit leads to Idle at once, and the any-state transition leads from Idle back to Hit.
  g.Transitions.push_back(tr(1, 0));
  EXPECT_EQ(check(g), (std::vector<GraphProblem>{{GraphInstantLoop, -1, {}}}));
  g.Transitions[1].Duration = 0.1f;
  EXPECT_TRUE(check(g).empty());
  g.Transitions[1].Duration = NAN;  // a NaN duration is not instant
  EXPECT_TRUE(check(g).empty());
  g.Transitions.push_back(tr(-1, 0));  // two any-state targets lead into each other
  EXPECT_EQ(check(g).back().Kind, GraphInstantLoop);
  g.Transitions = {tr(1, 1)};
  // The self transition without exit is reported as well, so the loop is looked for at the back,
  // where Check puts it last.
  EXPECT_EQ(check(g).back().Kind, GraphInstantLoop);

  // A long chain that closes on itself: found without recursion.
  Graph chain;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    chain.States.push_back(st("s" + std::to_string(i)));
    // The modulo sends the last state, 199999, back to state 0 and closes the chain.
    chain.Transitions.push_back(tr(i, (i + 1) % n));
  }
  EXPECT_EQ(check(chain).back().Kind, GraphInstantLoop);
}

TEST(Graph, ValuesAndConditions) {
  Graph g;
  g.Params = {{"b", ParamBool, 1}, {"t", ParamTrigger, 5}, {"f", ParamFloat, 0.5}};
  std::vector<double> v = {9, 9, 9, 9, 9};
  // The five old values must be gone: one value per parameter is left, and the trigger's default
  // of 5 comes out as 0.
  EXPECT_EQ(g.Defaults(v), (std::vector<double>{1, 0, 0.5}));
  v[1] = 1;
  g.Consume(v);
  EXPECT_EQ(v[1], 0);
  // Parameter 5 lies beyond the four values, so the condition fails without being read.
  const Transition far = tr(0, 0, {{5, OpSet, 0}});
  std::vector<double> four = {1, 1, 1, 1};
  EXPECT_FALSE(g.holds(far, four));
  EXPECT_TRUE(g.holds(tr(0, 0), four));
  // Both conditions must hold: 1 >= 1 for value 2, and a nonzero value 0.
  EXPECT_TRUE(g.holds(tr(0, 0, {{2, OpGe, 1}, {0, OpSet, 0}}), four));
  // An operator outside the enum never holds.
  EXPECT_FALSE(g.holds(tr(0, 0, {{2, Op(9), 1}}), four));
}

TEST(Graph, Layout) {
  Graph g;
  g.States = {st("A"), st("B"), st("C"), st("D")};
  g.Transitions = {tr(0, 1), tr(1, 2), tr(-1, 3)};
  // A, B and C are 0, 1 and 2 steps from the entry, giving x 0, 220 and 440. D is reached only
  // from any state, so it goes one column past the deepest, at 660.
  g.Layout();
  EXPECT_EQ(g.States[0].Pos[0], 0);
  EXPECT_EQ(g.States[1].Pos[0], 220);
  EXPECT_EQ(g.States[2].Pos[0], 440);
  EXPECT_EQ(g.States[3].Pos[0], 660);
  EXPECT_EQ(g.States[3].Pos[1], 0);
  // The entry marker sits 176 to the left of state A, and the any-state marker 110 further along y
  // than the entry marker.
  EXPECT_EQ(g.EntryPos[0], -176);
  EXPECT_EQ(g.AnyPos[1], 110);

  Graph s;
  s.States = {st("A"), st("B"), st("C")};
  s.States[0].Pos[1] = 300;
  s.States[0].HasPos = true;
  s.Transitions = {tr(0, 1), tr(0, 2)};
  // The saved y of 300 moves the first free row to 410. B and C are both one step from A, so they
  // share a column and C gets 410 + 110 = 520.
  s.Layout();
  EXPECT_EQ(s.States[1].Pos[1], 410);
  EXPECT_EQ(s.States[2].Pos[1], 520);
}

// A parse failure is recorded with EXPECT_TRUE, since the ASSERT macros can't be used in a
// function that returns a value; the error is then passed on.
core::errs::Result<Decoded> decode(const std::string& src) {
  auto doc = vt::Parse(src, "c.vnctrl");
  EXPECT_TRUE(doc) << src;
  if (!doc) return std::unexpected(doc.error());
  return DecodeGraph(&*doc);
}

// A source that decodes without error gives a fixed text, so a case that should be refused shows
// up as a plain mismatch.
std::string errOf(const std::string& src) {
  auto d = decode(src);
  return d ? "(no error)" : d.error().Text();
}

TEST(CtrlText, Refusals) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"anim {}", "line 1: the document is not an animation controller"},
      {"controller version=2 {}", "line 1: the controller is written by a newer engine, version 2"},
      {"controller entryPos=[1] {}", "line 1: entryPos needs two numbers"},
      {"controller ease=wobbly {}", "line 1: unknown ease wobbly"},
      {"controller {\n  param kind=bool {}\n}", "line 2: a parameter needs a name"},
      {"controller {\n  param \"p\" {}\n}", "line 2: parameter p needs kind"},
      {"controller {\n  param \"p\" kind=long {}\n}", "line 2: unknown kind long"},
      {"controller {\n  param \"p\" kind=trigger default=1 {}\n}", "line 2: trigger p has no default"},
      {"controller {\n  param \"p\" kind=int default=1.5 {}\n}", "line 2: the default of p does not match its kind int"},
      {"controller {\n  param \"p\" kind=int {}\n  param \"p\" kind=int {}\n}", "line 3: parameter p is declared twice"},
      {"controller {\n  state \"any\" {}\n}", "line 2: a state needs a name other than any"},
      {"controller {\n  state \"A\" clip=\"x\" {}\n}", "line 2: the clip of A is not an asset reference"},
      {"controller {\n  state \"A\" clip=asset(\"xyz\") {}\n}", "line 2: the clip of A is not an asset id"},
      {"controller {\n  state \"A\" pos=[1] {}\n}", "line 2: the pos of A is [x, y]"},
      {"controller {\n  state \"A\" events=all {}\n}", "line 2: unknown events all"},
      {"controller {\n  state \"A\" {}\n  state \"A\" {}\n}", "line 3: state A is declared twice"},
      {"controller {\n  state \"A\" {}\n  transition \"A\" {}\n}", "line 3: the transition needs to"},
      {"controller {\n  param \"p\" kind=int {}\n  state \"A\" {}\n  transition \"A\" to=\"A\" {\n    cond \"p\" op=gt {}\n  }\n}",
       "line 5: the condition on p needs value"},
      {"controller {\n  state \"A\" {}\n  transition \"A\" to=\"A\" {\n    cond \"p\" op=eq value=\"x\" {}\n  }\n}",
       "line 4: the value of a condition is a number or true/false"},
      {"controller {\n  state \"A\" {}\n  transition \"A\" to=\"A\" {\n    cond \"p\" op=is {}\n  }\n}",
       "line 4: unknown op is"},
  };
  // The error code prefix is the same for all cases, so the table leaves it out.
  for (const Case& c : cases) EXPECT_EQ(errOf(c.src), "asset.bad_artifact: " + c.want) << c.src;
}

TEST(CtrlText, UnresolvedNamesAreProblems) {
  // Names that don't resolve and values of the wrong type do not stop the decoding: the text in
  // entryPos and the true given as speed are both read as 0.
  auto d = decode("controller entryPos=[1, \"x\"] {\n  entry=\"Nope\"\n  state \"A\" speed=true {}\n"
                  "  transition \"Ghost\" to=\"any\" {\n    cond \"missing\" {}\n  }\n"
                  "  transition \"A\" to=\"B\" {}\n  state \"B\" {}\n}");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->G.Entry, -1);
  EXPECT_EQ(d->G.EntryPos[0], 1);
  EXPECT_EQ(d->G.EntryPos[1], 0);
  EXPECT_EQ(d->G.States[0].Speed, 0);
  EXPECT_EQ(d->G.Transitions[0].From, -2);
  EXPECT_EQ(d->G.Transitions[0].To, -1);
  EXPECT_EQ(d->G.Transitions[1].To, 1);  // states declared later resolve
  // The second field is the transition index, with -1 for the entry. "any" is accepted as a source
  // but not as a target, so it is listed here like an unknown state.
  const std::vector<GraphProblem> want = {{GraphUnknownState, -1, "Nope"},
                                          {GraphUnknownState, 0, "Ghost"},
                                          {GraphUnknownState, 0, "any"},
                                          {GraphBadCondition, 0, "missing"}};
  EXPECT_EQ(d->Problems, want);
  // Without an entry line the first state is the entry.
  auto first = decode("controller {\n  state \"A\" {}\n  state \"B\" {}\n}");
  EXPECT_EQ(first->G.Entry, 0);
}

TEST(CtrlText, WriteAndReadBack) {
  const std::string src =
      "controller version=1 ease=linear {\n"
      "  entry=\"Stand\"\n"
      "  param \"Moving\" kind=bool {}\n"
      "  param \"Jump\" kind=trigger {}\n"
      "  state \"Stand\" {}\n"
      "  state \"Walk\" speed=1.5 loop=pingPong {}\n"
      "  transition \"Stand\" to=\"Walk\" duration=0.25 {\n"
      "    cond \"Moving\" op=eq value=true {}\n"
      "  }\n"
      "  transition \"any\" to=\"Stand\" interrupt=true {\n"
      "    cond \"Jump\" {}\n"
      "  }\n"
      "}\n";
  auto d = decode(src);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_TRUE(d->Problems.empty());
  // The source is laid out just as the writer does it, so the comparison is exact: defaults left
  // out, conditions with op set written without op.
  EXPECT_EQ(vt::Write(EncodeGraph(d->G)), src);

  Graph g = d->G;
  g.Params.push_back({"n", ParamInt, 3});
  g.Params.push_back({"f", ParamFloat, 0.5});
  g.States[1].Clip = {1, 2};
  g.States[1].Events = EventsBoth;
  g.Transitions[0].HasExit = true;
  g.Transitions[0].ExitTime = 0.75f;
  // Parameter 2 is "n", the int added above after Moving and Jump.
  g.Transitions[0].Conds.push_back({2, OpGe, 2});
  // Gives the states and both markers positions, so that these go through the text form too.
  g.Layout();
  auto doc = vt::Parse(vt::Write(EncodeGraph(g)), "x");
  ASSERT_TRUE(doc);
  auto back = DecodeGraph(&*doc);
  ASSERT_TRUE(back);
  // Compares every field. Length is not in the text, but it is still 0 on both sides.
  EXPECT_EQ(back->G, g);
}

}  // namespace
}  // namespace vorn::anim
