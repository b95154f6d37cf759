/*
 * Runs small clip and controller documents through their importers and compares the outcome with
 * exact error messages or with the decoded artifact. Tables of source and expected message drive
 * the failure tests: a shared helper builds the import context, runs the importer and cuts the
 * error down to its message. The success tests read the artifact back and look at the
 * dependencies, the keys and the state positions filled in by the import.
 */
#include <gtest/gtest.h>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/asset/importers/animclip/animclip.hpp"
#include "vorn/asset/importers/animctrl/animctrl.hpp"

namespace vorn::asset::importers {
namespace {

// Wraps a source text as an import context. The path is the same for clips and controllers, and
// importErr relies on its exact spelling. The default id matters to the dependency test, which
// refers to it as the asset's own.
pipeline::ImportContext ctxOf(const std::string& src, core::ids::AssetID id = {9, 9}) {
  pipeline::ImportContext c;
  c.ID = id;
  c.Path = "a/x.vnanim";
  c.Source.assign(src.begin(), src.end());
  return c;
}

std::string importErr(pipeline::Importer& imp, const std::string& src) {
  auto r = imp.Import(ctxOf(src));
  // Equals none of the expected messages, so a document that imports by mistake fails the
  // comparison with a readable value.
  if (r) return "(imported)";
  // The message alone: the text also carries the path field and the cause.
  std::string t = r.error().Text();
  // The path field follows the message, so cutting there also drops a cause that comes after it.
  if (auto at = t.find(" path=a/x.vnanim"); at != std::string::npos) t.resize(at);
  return t;
}

TEST(AnimClipImport, FirstProblemAsOneCodedMessage) {
  animclip::Importer imp;
  // The first case has a zero length as well as a track without keys, and the length is what gets
  // reported. The last one is refused while decoding, so its message holds the decoder's text with
  // a line number instead of one built from a checked problem.
  struct Case {
    std::string src, want;
  } cases[] = {
      {"anim length=0 {\n  track prop=\"p\" kind=float32 {}\n}", "ANM002: the clip length must be positive"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {}\n}", "ANM001: track p has no keys"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=1.5 v=1 {}\n  }\n}",
       "ANM002: track p has a key at 1.5, outside 0..1"},
      {"anim length=1 {\n  event t=2 name=\"x\" {}\n}", "ANM002: event x at 2 is outside 0..1"},
      {"anim length=1 {\n  track \"Body\" prop=\"transform.position\" kind=vec2 root=true {\n    key t=0 v=[0, 0] {}\n  }\n}",
       "ANM001: track Body: transform.position: root motion needs the node's own transform.position with kind vec2"},
      {"anim length=1 {\n  track \"Body\" prop=\"sprite\" kind=string {}\n}",
       "ANM001: asset.bad_artifact: line 2: the track sprite has kind string, which cannot be animated"},
  };
  for (const Case& c : cases) EXPECT_EQ(importErr(imp, c.src), "asset.import_failed: " + c.want) << c.src;
  // A parse failure keeps its details in the cause, which importErr cuts off, so only the general
  // sentence is left to compare.
  EXPECT_EQ(importErr(imp, "anim {"), "asset.import_failed: cannot parse the clip");
}

TEST(AnimClipImport, ArtifactAndDependencies) {
  animclip::Importer imp;
  // The second id is {9, 9} written as text, the default id of ctxOf, so the clip refers to
  // itself.
  const std::string a = "00000000000000000000000000000003", self = "00000000000000090000000000000009";
  // The frames list a, self, a. Dropping the self reference and the repeat leaves a single
  // dependency.
  auto r = imp.Import(ctxOf("anim length=1 {\n  frames {\n    sprites=[asset(\"" + a + "\"), asset(\"" + self +
                            "\"), asset(\"" + a + "\")]\n  }\n}"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->Kind, "anim");
  ASSERT_EQ((*r)->Deps.size(), 1u);
  EXPECT_EQ((*r)->Deps[0].String(), a);
  ASSERT_EQ((*r)->Artifacts.size(), 1u);
  auto clip = anim::Unmarshal((*r)->Artifacts[0].Data);
  ASSERT_TRUE(clip);
  // Only the dependencies are reduced: the clip in the artifact still has a key for each of the
  // three sprites.
  EXPECT_EQ(clip->Tracks[0].Keys.size(), 3u);
}

TEST(AnimCtrlImport, ProblemsAndLayout) {
  animctrl::Importer imp;
  // Transitions are numbered from 1 in the messages. The self-transition case gives its first
  // transition a duration, and the fault is reported for the second one.
  struct Case {
    std::string src, want;
  } cases[] = {
      {"controller {}", "ANC002: the controller has no states"},
      {"controller {\n  state \"A\" {}\n  transition \"A\" to=\"B\" {}\n}", "ANC002: transition 1: there is no state B"},
      {"controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" {\n    cond \"x\" {}\n  }\n}",
       "ANC001: transition 1: there is no parameter x"},
      {"controller {\n  param \"n\" kind=int {}\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" {\n"
       "    cond \"n\" {}\n  }\n}",
       "ANC001: transition 1: a condition does not fit the kind of its parameter"},
      {"controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" duration=1 {}\n"
       "  transition \"B\" to=\"B\" {}\n}",
       "ANC003: transition 2: a transition into its own state needs exitTime"},
      {"controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" {}\n  transition \"B\" to=\"A\" {}\n}",
       "ANC005: transitions without duration, conditions or exit time form a loop"},
      {"controller version=3 {}",
       "ANC006: asset.bad_artifact: line 1: the controller is written by a newer engine, version 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(importErr(imp, c.src), "asset.import_failed: " + c.want) << c.src;

  const std::string clip = "00000000000000000000000000000004";
  // Both states use the same clip, which must be listed once as a dependency. Neither state has a
  // position in the source, and no transition leads to B.
  auto r = imp.Import(ctxOf("controller {\n  state \"A\" clip=asset(\"" + clip + "\") {}\n  state \"B\" clip=asset(\"" +
                            clip + "\") {}\n}"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->Kind, "animctrl");
  ASSERT_EQ((*r)->Deps.size(), 1u);
  auto g = anim::UnmarshalGraph((*r)->Artifacts[0].Data);
  ASSERT_TRUE(g);
  // The source sets no position, so this one was filled in on the way to the artifact.
  EXPECT_TRUE(g->States[1].HasPos);
  EXPECT_EQ(g->States[1].Pos[0], 220);  // unreached: the column after the deepest
}

// Numbers that are not finite, or below what a field allows, fail their range check
// instead of passing it (a comparison with a NaN is false both ways). The text format
// spells NaN as a bare word; any other word for a time (inf) is no number rather than 0,
// and a number too large for a float is an infinity outside the clip.
TEST(AnimImport, NonFiniteAndNegativeNumbersAreRefused) {
  // Both importers must outlive the table below, which stores pointers to them.
  animclip::Importer clips;
  animctrl::Importer ctrls;
  // The code in the message tells which stage refused the value. A key at NaN is stopped while
  // decoding, with ANM001 and a line number, whereas an event at NaN gets through decoding and
  // fails the range check with ANM002. The key time 1e39 exceeds the largest float, about 3.4e38,
  // so it becomes +Inf and is reported as outside 0..1.
  struct Case {
    pipeline::Importer* imp;
    std::string src, want;
  } cases[] = {
      {&clips, "anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=NaN v=1 {}\n  }\n}",
       "ANM001: asset.bad_artifact: line 3: the key time is not a number"},
      {&clips, "anim length=1 {\n  event t=NaN name=\"x\" {}\n}", "ANM002: event x at NaN is outside 0..1"},
      {&clips, "anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=inf v=1 {}\n  }\n}",
       "ANM001: asset.bad_artifact: line 3: the key time is not a number"},
      {&clips, "anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=\"0.5\" v=1 {}\n  }\n}",
       "ANM001: asset.bad_artifact: line 3: the key time is not a number"},
      {&clips, "anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=1e39 v=1 {}\n  }\n}",
       "ANM002: track p has a key at +Inf, outside 0..1"},
      {&clips, "anim length=1 {\n  event t=Infinity name=\"x\" {}\n}",
       "ANM001: asset.bad_artifact: line 2: the event time is not a number"},
      {&clips, "anim length=1 {\n  frames start=inf {\n    sprites=[asset(\"00000000000000000000000000000003\")]\n  }\n}",
       "ANM001: asset.bad_artifact: line 2: the frames start time is not a number"},
      {&clips, "anim length=NaN {\n  track prop=\"p\" kind=float32 {\n    key t=0 v=1 {}\n  }\n}",
       "ANM002: the clip length must be positive"},
      {&clips, "anim length=1 {\n  frames fps=nan {\n    sprites=[asset(\"00000000000000000000000000000003\")]\n  }\n}",
       "ANM001: asset.bad_artifact: line 2: frames fps must be positive"},
      {&ctrls, "controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" duration=NaN {}\n}",
       "ANC006: asset.bad_artifact: line 4: the transition's duration must be a finite number of 0 or more"},
      {&ctrls, "controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" duration=-1 {}\n}",
       "ANC006: asset.bad_artifact: line 4: the transition's duration must be a finite number of 0 or more"},
      {&ctrls, "controller {\n  state \"A\" {}\n  state \"B\" {}\n  transition \"A\" to=\"B\" exitTime=-1 {}\n}",
       "ANC006: asset.bad_artifact: line 4: the transition's exitTime must be a finite number of 0 or more"},
      {&ctrls, "controller {\n  state \"A\" speed=NaN {}\n}",
       "ANC006: asset.bad_artifact: line 2: the speed of A must be a finite number"},
  };
  // The import goes through the base class pointer, so one loop serves both importers; the source
  // is printed on failure to identify the case.
  for (const Case& c : cases) EXPECT_EQ(importErr(*c.imp, c.src), "asset.import_failed: " + c.want) << c.src;
  // A backwards speed and a zero duration stay allowed.
  auto ok = ctrls.Import(ctxOf("controller {\n  state \"A\" speed=-1 {}\n  state \"B\" {}\n"
                               "  transition \"A\" to=\"B\" duration=0 exitTime=0 {}\n}"));
  EXPECT_TRUE(ok) << ok.error().Text();
}

}  // namespace
}  // namespace vorn::asset::importers
