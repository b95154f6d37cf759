/*
 * Edits animation clips and controllers, parsed from short texts, and checks the resulting tree,
 * the reported problems and the recorded inverses. Many expectations are positions among the
 * root's child blocks, so they depend on the block order in the two sample texts and on what
 * earlier steps of the same test inserted or removed. Two kinds of bad outcome are kept apart: an
 * edit that the format cannot decode is refused and leaves the text alone, while one that decodes
 * but makes no sense, such as a key past the clip's end, stays and is listed as a problem.
 */
#include "vorn/scene/mutate/blocks.hpp"

#include <gtest/gtest.h>

#include "vorn/anim/graph.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace mutate_blocks_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

// The root blocks are the track at 0, the frames at 1 and the events at 2 and 3, and the tests
// address them by these positions. The length of 2 decides which keys count as outside the clip.
constexpr std::string_view kClip = R"(anim version=1 length=2 {
  track "Body" prop="transform.position" kind=vec2 {
    key t=0 v=[0, 0] {}
    key t=1 v=[1, 1] {}
  }
  frames "" prop="SpriteRenderer.sprite" {
    sprites=[asset("7e100000000000000000000000000001"), asset("7e100000000000000000000000000002")]
    flipX=[true, false]
  }
  event t=0.5 name="Step" {}
  event t=1.5 name="Land" {}
}
)";

// A text that does not load is recorded as a failure and gives null.
std::unique_ptr<mutate::AnimDocument> Clip(std::string_view text = kClip) {
  auto d = mutate::AnimDocument::Load(text, "clip.vnanim");
  EXPECT_TRUE(d) << d.error().Text();
  return d ? std::move(*d) : nullptr;
}

// For key operations, node and path together name the track, key is the time written as text and
// text is the value. The kind of a new track goes into Comp, which the tests set themselves.
mutate::Op ClipOp(std::string kind, std::string node, std::string path, std::string key, std::string text = "") {
  mutate::Op o;
  o.Kind = std::move(kind);
  o.Node = std::move(node);
  o.Path = std::move(path);
  o.Key = std::move(key);
  o.Text = std::move(text);
  return o;
}

// Gives the operation's own error without the OpError around it, or the error itself when it is of
// another type.
vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

TEST(Splice, RangesAndCounts) {
  auto d = Clip();
  const std::string before = d->Bytes();
  const size_t n = d->Root().Blocks.size();
  vt::Node extra;
  extra.Head = "event";
  extra.Attrs.push_back(vt::Field{"t", vt::Int(1), {}});
  extra.Attrs.push_back(vt::Field{"name", vt::String("X"), {}});
  // Start n is one past the last block and the count is 0, so nothing is removed and the event is
  // appended. The inverse must then remove one block and put none back.
  auto r = d->Apply("x", std::vector{mutate::SpliceOp("anim-splice", int64_t(n), 0, std::span<const vt::Node>(&extra, 1))});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(d->Root().Blocks.size(), n + 1);
  EXPECT_EQ(r->Inverse.Ops[0].Field, "1");
  EXPECT_TRUE(r->Inverse.Ops[0].Values->Blocks.empty());
  // The recorded inverse does not change with the document.
  d->Root().Blocks.back().Label = "changed";
  // The splice goes by position and count and not by content, so it removes the appended event
  // although its label has changed since.
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
  struct Case {
    bool index;
    std::string count;
    int64_t start;
    std::string want;
  };
  // The first two cases fail while the index and count are read. The others reach the range check:
  // -1 parses but is negative, and at start n no block is left for a count of 1.
  const std::vector<Case> cases{
      {false, "1", 0, "anim-splice needs an index and a count"},
      {true, "two", 0, "anim-splice needs an index and a count"},
      {true, "-1", 0, "block range is outside the file"},
      {true, "1", int64_t(n), "block range is outside the file"},
  };
  for (const Case& c : cases) {
    mutate::Op op;
    op.Kind = "anim-splice";
    op.HasIndex = c.index;
    op.Index = c.start;
    op.Field = c.count;
    auto f = d->Apply("x", std::vector{op});
    ASSERT_FALSE(f);
    EXPECT_EQ(Cause(f.error()).Msg(), c.want) << c.count;
  }
  // No values deletes.
  mutate::Op del;
  // Position 3 is the second event. Removing it leaves the first one at 2, and a search for a
  // second event then gives -1.
  del.Kind = "anim-splice";
  del.HasIndex = true;
  del.Index = 3;
  del.Field = "1";
  ASSERT_TRUE(d->Apply("x", std::vector{del}));
  EXPECT_EQ(d->first("event"), 2);
  EXPECT_EQ(d->nth("event", 0), 2);
  EXPECT_EQ(d->nth("event", 1), -1);
}

TEST(Clip, KeyOperations) {
  auto d = Clip();
  struct Case {
    mutate::Op op;
    std::string want;  // the track's key times after it, or the error message
  };
  mutate::Op newTrack = ClipOp("anim-key-set", "Arm", "transform.scale", "0", "[1, 1]");
  newTrack.Comp = "vec2";
  // Kinds are matched with their case, so Vec2 is no kind although vec2 is.
  mutate::Op badKind = newTrack;
  badKind.Comp = "Vec2";
  const std::vector<Case> cases{
      {ClipOp("anim-key-set", "Body", "transform.position", "0.5", "[2, 2]"), "0 0.5 1"},
      {ClipOp("anim-key-set", "Body", "transform.position", "1.000005", "[3, 3]"), "0 1.000005"},
      {ClipOp("anim-key-set", "Body", "transform.position", "1.00002", "[3, 3]"), "0 1 1.00002"},
      {ClipOp("anim-key-set", "Body", "transform.position", "1", "\"x\""), "line 4: the key value does not match the kind vec2"},
      {ClipOp("anim-key-set", "Body", "transform.position", "x", "[1, 1]"), "a time is a number of seconds"},
      {ClipOp("anim-key-remove", "Body", "transform.position", "0.7"), "nothing matches"},
      {ClipOp("anim-key-move", "Body", "transform.position", "0"), "a time is a number of seconds"},
      {ClipOp("anim-key-set", "", "SpriteRenderer.sprite", "0", "asset(\"7e100000000000000000000000000001\")"),
       "track SpriteRenderer.sprite comes from a frames block; expand the frames into keys first"},
      {ClipOp("anim-key-remove", "Body", "nothing", "0"), "the clip has no track Body: nothing"},
      {badKind, "a new track needs a kind such as float32, vec2 or color"},
  };
  // Successful cases change the clip, so each case starts from a fresh one.
  for (const Case& c : cases) {
    auto fresh = Clip();
    const std::string before = fresh->Bytes();
    auto r = fresh->Apply("x", std::vector{c.op});
    if (!r) {
      std::string msg(Cause(r.error()).Msg());
      // Some errors carry their words only in Text(), with an empty Msg().
      if (msg.empty()) msg = Cause(r.error()).Text();
      EXPECT_EQ(msg, c.want) << c.op.Kind << " " << c.op.Key;
      EXPECT_EQ(fresh->Bytes(), before);
      continue;
    }
    std::string times;
    // Block 0 is the Body track, the only one that the successful cases touch.
    for (const vt::Node& k : fresh->Root().Blocks[0].Blocks) times += (times.empty() ? "" : " ") + mutate::FormatValue(*k.Attr("t"));
    EXPECT_EQ(times, c.want) << c.op.Kind << " " << c.op.Key;
  }
  // A new track goes before the first event with the kind as an identifier.
  ASSERT_TRUE(d->Apply("x", std::vector{newTrack}));
  // Position 2 held the first event before; the new track takes its place, behind the frames
  // block, and the events move down by one.
  EXPECT_EQ(d->Root().Blocks[2].Head, "track");
  EXPECT_EQ(mutate::FormatValue(*d->Root().Blocks[2].Attr("prop")), "\"transform.scale\"");
  // Removing the only key removes the track; undo brings it back.
  const std::string before = d->Bytes();
  auto gone = d->Apply("x", std::vector{ClipOp("anim-key-remove", "Arm", "transform.scale", "0")});
  ASSERT_TRUE(gone);
  // With the track gone the first event is back at 2, so no empty track stays behind.
  EXPECT_EQ(d->Root().Blocks[2].Head, "event");
  ASSERT_TRUE(d->Apply("undo", gone->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
}

// Edit, for callers that undo by the file's bytes, leaves the document, the changes, the
// problems and the errors exactly as Apply does; it only builds no inverse. Key sets edit
// in place, so a failing run and RevertEdit must put back every key and track it touched.
TEST(Clip, AnEditLeavesWhatApplyLeavesAndRevertsToTheBytesBefore) {
  // The attributes of Values go onto the key besides its time and value. The key at 1 exists
  // already, so this replaces it and adds interp.
  auto withInterp = ClipOp("anim-key-set", "Body", "transform.position", "1", "[5, 5]");
  withInterp.Values.emplace();
  withInterp.Values->Head = "values";
  withInterp.Values->Attrs.push_back(vt::Field{"interp", vt::Ident("linear"), {}});
  auto newTrack = ClipOp("anim-key-set", "Arm", "transform.scale", "0.5", "[1, 1]");
  newTrack.Comp = "vec2";
  const auto keyAt = [](const char* t, const char* v) { return ClipOp("anim-key-set", "Body", "transform.position", t, v); };
  // A string on a vec2 track: the operation is well-formed, but the resulting clip does not
  // decode.
  const auto badValue = keyAt("0", "\"x\"");
  auto event = ClipOp("anim-event-add", "", "", "0.25");
  event.Name = "Hop";
  struct Case {
    const char* name;
    std::vector<mutate::Op> ops;
  };
  // The cases cover replacing a key, inserting out of time order, creating a track and then adding
  // to it, and failing after earlier operations have already changed the tree. The last one mixes
  // in an operation that is not a key set, which takes the run off the in-place path.
  const std::vector<Case> cases{
      {"a key replaced, keeping its attributes and taking the given ones", {withInterp}},
      {"keys inserted in time order", {keyAt("0.5", "[2, 2]"), keyAt("0.25", "[3, 3]")}},
      {"a new track, then a key on it", {newTrack, ClipOp("anim-key-set", "Arm", "transform.scale", "1", "[2, 2]")}},
      {"a key outside the clip: a problem", {keyAt("3", "[1, 1]")}},
      {"a good key, then a value of the wrong kind", {keyAt("0.5", "[2, 2]"), badValue}},
      {"a new track and a replaced key, then a bad time", {newTrack, withInterp, keyAt("x", "[1, 1]")}},
      {"a run with an event: the whole-block path", {keyAt("0.5", "[2, 2]"), event}},
  };
  // Two clips from the same text take the same run, one through Apply and one through Edit, so
  // Apply serves as the reference for the text, errors, changes and problems.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = Clip();
    auto edited = Clip();
    const std::string before = edited->Bytes();
    auto a = applied->Apply("x", c.ops);
    auto e = edited->Edit("x", c.ops);
    // The rest of the case depends on both results being of the same kind, so a mismatch ends the
    // test here.
    ASSERT_EQ(bool(a), bool(e));
    EXPECT_EQ(edited->Bytes(), applied->Bytes());
    if (!a) {
      EXPECT_EQ(e.error().Text(), a.error().Text());
      EXPECT_EQ(edited->Bytes(), before);
      continue;
    }
    EXPECT_TRUE(e->Inverse.Ops.empty());
    EXPECT_TRUE(e->Redo.Ops.empty());
    ASSERT_EQ(e->Changes.size(), a->Changes.size());
    for (size_t i = 0; i < a->Changes.size(); ++i) {
      EXPECT_EQ(e->Changes[i].Before, a->Changes[i].Before);
      EXPECT_EQ(e->Changes[i].After, a->Changes[i].After);
      EXPECT_EQ(e->Changes[i].Code, a->Changes[i].Code);
    }
    ASSERT_EQ(e->Problems.size(), a->Problems.size());
    for (size_t i = 0; i < a->Problems.size(); ++i) EXPECT_EQ(e->Problems[i].Message, a->Problems[i].Message);
    // The clip decoded with the edit is the edited text's.
    auto decoded = edited->Decoded();
    ASSERT_NE(decoded, nullptr);
    // The temporary document lives until the end of this statement, so its root stays valid while
    // Decode reads it.
    auto fresh = vorn::anim::Decode(&Clip(edited->Bytes())->Root());
    ASSERT_TRUE(fresh);
    ASSERT_EQ(decoded->Tracks.size(), fresh->Tracks.size());
    for (size_t i = 0; i < fresh->Tracks.size(); ++i) EXPECT_EQ(decoded->Tracks[i].Keys.size(), fresh->Tracks[i].Keys.size());
    // Edit hands out no inverse, so this is the way back: the document undoes the edit from what
    // it noted itself.
    edited->RevertEdit();
    EXPECT_EQ(edited->Bytes(), before);
    EXPECT_EQ(edited->Decoded(), nullptr) << "the reverted tree is not the decoded one";
    edited->RevertEdit();
    EXPECT_EQ(edited->Bytes(), before) << "a second revert takes nothing more back";
  }
}

TEST(Clip, EventsAttributesFramesAndProblems) {
  auto d = Clip();
  mutate::Op add = ClipOp("anim-event-add", "", "", "1", "3");
  add.Name = "Hit";
  add.Level = "presentation";
  ASSERT_TRUE(d->Apply("x", std::vector{add}));
  // The new event is found last although its time of 1 lies before the 1.5 of the one ahead of it:
  // events are appended, not sorted by time.
  EXPECT_EQ(mutate::FormatValue(*d->Root().Blocks.back().Attr("payload")), "3");
  mutate::Op rm = ClipOp("anim-event-remove", "", "", "");
  rm.HasIndex = true;
  // Three events exist now, with indexes 0 to 2. The index counts from zero and the message from
  // one, so index 3 is reported as event 4.
  rm.Index = 3;
  EXPECT_EQ(Cause(d->Apply("x", std::vector{rm}).error()).Msg(), "the clip has no event 4");
  mutate::Op fps = ClipOp("anim-clip-set", "", "fps", "", "24");
  auto r = d->Apply("x", std::vector{fps});
  ASSERT_TRUE(r);
  const std::string withFps = d->Bytes();
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  // The clip had no fps before, so the undo has to remove the attribute and not leave some default
  // value in its place.
  EXPECT_EQ(d->Root().Attr("fps"), nullptr);
  ASSERT_TRUE(d->Apply("redo", r->Redo.Ops));
  EXPECT_EQ(d->Bytes(), withFps);
  // An empty text asks for the attribute to be removed, which is refused for the length because a
  // clip cannot do without it.
  EXPECT_EQ(Cause(d->Apply("x", std::vector{ClipOp("anim-clip-set", "", "length", "")}).error()).Msg(), "a clip needs a length");
  EXPECT_EQ(Cause(d->Apply("x", std::vector{ClipOp("anim-clip-set", "", "speed", "", "1")}).error()).Msg(),
            "a clip has length, loop and fps");
  EXPECT_NE(Cause(d->Apply("x", std::vector{ClipOp("anim-clip-set", "", "loop", "", "sideways")}).error()).Msg().find("unknown loop"),
            std::string::npos);
  auto expand = d->Apply("x", std::vector{ClipOp("anim-frames-expand", "", "", "")});
  ASSERT_TRUE(expand) << expand.error().Text();
  EXPECT_EQ(Cause(d->Apply("x", std::vector{ClipOp("anim-frames-expand", "", "", "")}).error()).Msg(),
            "the clip has no frames block for frames");
  // Keys and events outside the clip are problems, not failures.
  auto out = d->Apply("x", std::vector{ClipOp("anim-key-set", "Body", "transform.position", "2.5", "[0, 0]")});
  // The key at 2.5 lies past the length of 2 but is kept, so the runs below start with this
  // problem already present.
  ASSERT_TRUE(out);
  ASSERT_FALSE(out->Problems.empty());
  EXPECT_EQ(out->Problems[0].Message, "ANM002: track Body: transform.position has a key at 2.5, outside the clip");
  // The problems are those of the clip after the run's last operation: a key added and
  // removed in one run leaves only the earlier problem.
  auto both = d->Apply("x", std::vector{ClipOp("anim-key-set", "Body", "transform.position", "3", "[0, 0]"),
                                        ClipOp("anim-key-remove", "Body", "transform.position", "3")});
  ASSERT_TRUE(both) << both.error().Text();
  EXPECT_EQ(both->Problems.size(), out->Problems.size());
  EXPECT_EQ(both->Problems.size(), d->Problems().size());
  // A run whose second operation fails takes the first back too.
  const std::string kept = d->Bytes();
  EXPECT_FALSE(d->Apply("x", std::vector{ClipOp("anim-key-set", "Body", "transform.position", "0.75", "[1, 1]"),
                                         ClipOp("anim-key-set", "Body", "transform.position", "1", "\"x\"")}));
  EXPECT_EQ(d->Bytes(), kept);
  auto none = d->Apply("x", std::vector<mutate::Op>{});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Problems.size(), d->Problems().size()) << "a run without operations checks the clip afresh";
  // A length of 0 can be loaded and is listed as a problem, while a clip that has no length at all
  // does not load.
  auto zero = Clip("anim length=0 {}\n");
  EXPECT_EQ(zero->Problems()[0].Message, "ANM002: the clip length must be positive");
  EXPECT_FALSE(mutate::AnimDocument::Load("anim {}\n", "x"));
  mutate::Op set;
  // The clip refuses a kind that it does not handle, and the message names that kind.
  set.Kind = "set";
  EXPECT_EQ(Cause(d->Apply("x", std::vector{set}).error()).Msg(), "set does not apply to animation clips");
  // A dry run reports and leaves the text.
  const std::string before = d->Bytes();
  auto dry = d->DryRun("x", std::vector{ClipOp("anim-key-set", "Body", "transform.position", "0.25", "[0, 0]")});
  ASSERT_TRUE(dry);
  EXPECT_TRUE(dry->DryRun);
  // A dry run leaves nothing to undo, so it returns no inverse.
  EXPECT_TRUE(dry->Inverse.Empty());
  EXPECT_EQ(d->Bytes(), before);
}

// The root blocks are the param at 0, the states at 1 and 2 and the transitions from 3 on; entry
// is an attribute and takes no position. The label of a transition is the state it leaves, or any.
constexpr std::string_view kCtrl = R"(controller version=1 {
  entry="Idle"
  param "speed" kind=float {}
  state "Idle" {}
  state "Run" {}
  transition "Idle" to="Run" duration=0.2 {}
  transition "Run" to="Idle" duration=0.2 {}
  transition "any" to="Idle" duration=0.1 {}
}
)";

TEST(Controller, Operations) {
  auto loaded = mutate::CtrlDocument::Load(kCtrl, "c.vnctrl");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  // The block has a label of its own, which CtrlPut has to drop: the name passed beside it decides
  // what the state is called.
  vt::Node old;
  old.Head = "state";
  old.Label = "Old";
  mutate::Op put = mutate::CtrlPut("state", "Jump", old);
  EXPECT_EQ(put.Values->Head, "values");
  EXPECT_TRUE(put.Values->Label.empty());
  ASSERT_TRUE(d.Apply("x", std::vector{put}));
  // A new state goes behind the existing states and before the transitions, which now start at 4.
  EXPECT_EQ(d.Root().Blocks[3].Label, "Jump");
  mutate::Op tr;
  tr.Comp = "transition";
  tr.HasIndex = true;
  // There are three transitions, with indexes 0 to 2; the message counts from one and so speaks of
  // transition 4.
  tr.Index = 3;
  EXPECT_EQ(d.locate(tr).error().Msg(), "the controller has no transition 4");
  tr.Comp = "clip";
  EXPECT_EQ(d.locate(tr).error().Msg(), "a controller block is a param, a state or a transition");
  EXPECT_EQ(d.display(d.Root().Blocks[4]), "Idle \u2192 Run");
  mutate::Op rm;
  rm.Kind = "ctrl-remove";
  rm.Comp = "state";
  // The transitions to and from Run stay in place. Their missing state is a problem of the result
  // and does not block the removal.
  rm.Node = "Run";
  auto r = d.Apply("x", std::vector{rm});
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->Problems.empty());
  EXPECT_EQ(r->Problems[0].Message, "ANC002: transition 1: there is no state Run");
  ASSERT_TRUE(d.Apply("undo", r->Inverse.Ops));
  // Transition moves swap places.
  mutate::Op mv;
  // Index is the transition to move and Text the index it goes to. Idle, Run, any becomes any,
  // Run, Idle; shifting the others along would have put Run first.
  mv.Kind = "ctrl-move";
  mv.Index = 0;
  mv.Text = "2";
  ASSERT_TRUE(d.Apply("x", std::vector{mv}));
  EXPECT_EQ(d.Root().Blocks[4].Label, "any");
  EXPECT_EQ(d.Root().Blocks[6].Label, "Idle");
  // The last transition has index 2, so there is no place 3 to move to.
  mv.Text = "3";
  EXPECT_TRUE(d.Apply("x", std::vector{mv}).error().Text().ends_with("nothing matches"));
  mutate::Op root;
  root.Kind = "ctrl-root";
  root.Path = "speed";
  EXPECT_EQ(Cause(d.Apply("x", std::vector{root}).error()).Msg(), "a controller has entry, ease, entryPos and anyPos");
  // With no text the operation removes the attribute. Doing it again finds no entry to remove and
  // fails, which leaves the first removal's inverse still fitting the document.
  root.Path = "entry";
  auto cleared = d.Apply("x", std::vector{root});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(d.Apply("x", std::vector{root}).error().Text().ends_with("nothing matches"));
  ASSERT_TRUE(d.Apply("undo", cleared->Inverse.Ops));
  mutate::Op badAttr;
  badAttr.Kind = "ctrl-attr";
  badAttr.Comp = "state";
  badAttr.Node = "Idle";
  // The attribute is not part of the state format, so the edit is refused. Only the error's code
  // is compared here, not its wording.
  badAttr.Path = "colour";
  badAttr.Text = "1";
  EXPECT_EQ(Cause(d.Apply("x", std::vector{badAttr}).error()).Code(), "asset.bad_artifact");
  // A controller without blocks still loads; that it has no states is only a problem.
  auto empty = mutate::CtrlDocument::Load("controller {}\n", "c");
  EXPECT_EQ((*empty)->Problems()[0].Message, "ANC002: the controller has no states");
}

// What an edit leaves must be the controller format itself: conditions written through
// the document decode with their parameter, operator and value, and forms the format does
// not have are refused with the document left as it was.
TEST(Controller, EditsStayInTheControllerFormat) {
  auto loaded = mutate::CtrlDocument::Load(kCtrl, "c.vnctrl");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  // Parses a single block from text. The tests below rely on this step succeeding, so that a later
  // refusal can only come from the document.
  auto block = [](std::string_view text) {
    auto n = vt::Parse(text, "b");
    EXPECT_TRUE(n) << n.error().Text();
    return *n;
  };
  ASSERT_TRUE(d.Apply("x", std::vector{mutate::CtrlPut("transition", "Idle",
                                                        block("transition \"Idle\" to=\"Run\" duration=0.1 {\n"
                                                              "  cond \"speed\" op=gt value=0.5 {}\n}\n"))}));
  // The written text is parsed and decoded anew, apart from the document, so the check covers what
  // a reader of the file would get.
  auto parsed = vt::Parse(d.Bytes(), "c.vnctrl");
  ASSERT_TRUE(parsed);
  auto g = vorn::anim::DecodeGraph(&*parsed);
  ASSERT_TRUE(g) << g.error().Text();
  EXPECT_TRUE(g->Problems.empty());
  // There were three transitions, one of them already leaving Idle. Putting another without an
  // index adds a fourth and does not replace that one.
  ASSERT_EQ(g->G.Transitions.size(), 4u);
  const vorn::anim::Transition& t = g->G.Transitions.back();
  ASSERT_EQ(t.Conds.size(), 1u);
  // The decoded condition refers to its parameter by index, so the name has to be looked up for
  // the comparison.
  EXPECT_EQ(t.Conds[0].Param, g->G.ParamIndex("speed"));
  EXPECT_EQ(t.Conds[0].Op, vorn::anim::OpGt);
  EXPECT_DOUBLE_EQ(t.Conds[0].Value, 0.5);

  const std::string before = d.Bytes();
  struct refused {
    std::string_view name, kind, node, text;
  };
  // The three texts parse as blocks and fail only against the controller format: a condition has
  // its parameter as its label, and neither mirror nor offset is an attribute there.
  for (const refused& c : {
           refused{"condition naming its parameter in an attribute", "transition", "Idle",
                   "transition \"Idle\" to=\"Run\" {\n  cond param=\"speed\" op=gt value=1 {}\n}\n"},
           refused{"state attribute the format lacks", "state", "Walk", "state \"Walk\" mirror=true {}\n"},
           refused{"transition attribute the format lacks", "transition", "Run", "transition \"Run\" to=\"Idle\" offset=0.5 {}\n"},
       }) {
    auto r = d.Apply("x", std::vector{mutate::CtrlPut(std::string(c.kind), std::string(c.node), block(c.text))});
    EXPECT_FALSE(r) << c.name;
    EXPECT_EQ(d.Bytes(), before) << c.name;
  }

  // A condition on a parameter the controller lacks is a problem, not a refusal.
  auto r = d.Apply("x", std::vector{mutate::CtrlPut("transition", "Run",
                                                     block("transition \"Run\" to=\"Idle\" {\n  cond \"jump\" {}\n}\n"))});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_FALSE(r->Problems.empty());
  // The new transition is the fifth: three from the sample, the one with the speed condition and
  // this one. The refused edits in between added none.
  EXPECT_EQ(r->Problems[0].Message, "ANC001: transition 5: there is no parameter jump");
}

}  // namespace mutate_blocks_test
