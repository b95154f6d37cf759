/*
 * Runs the anim.* and ctrl.* commands through a session on a clip and a controller held in a test
 * project, then checks the JSON they answer with or the text left in the file. The edit and
 * refusal tests are tables: a loop adds the file argument to each row, runs its command and looks
 * for substrings in the written text or in the error. Edit tables restore the file before each
 * row, while refusal tables compare it byte for byte with the starting text. CondBlock, PosValue
 * and the command catalogue are checked directly, without a session.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/textdoc.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace agent = vorn::app::agent;
namespace mutate = vorn::scene::mutate;
using agent::Json;
using agenttest::A;

namespace {

// The rows below lean on these numbers. Length 2 leaves room for a key moved to 1.25 and an event
// moved to 1.75, but not for a key at 5. Two events make index 2 the last one and 9 out of range.
// The frames block already drives SpriteRenderer.sprite on the empty target, so setting a key
// there is refused.
constexpr const char* kAnimClip = R"(anim version=1 length=2 loop=loop {
  track "Body" prop="transform.position" kind=vec2 {
    key t=0 v=[0, 0] {}
    key t=0.5 v=[1, 2] interp=linear {}
  }
  frames "" prop="SpriteRenderer.sprite" {
    sprites=[asset("7e100000000000000000000000000001"), asset("7e100000000000000000000000000002")]
  }
  event t=0.5 name="Step" {}
  event t=1.5 name="Land" {}
}
)";

// The order of the transitions gives their indexes, counted from 1: Idle to Run, Jump to Idle, Run
// to Idle, Idle to Jump. The two that touch Jump are 2 and 4, with an unrelated one between them,
// so removing that state has to delete entries that are not neighbours.
constexpr const char* kAnimCtrl = R"(controller version=1 {
  entry="Idle"
  param "Speed" kind=float {}
  param "Grounded" kind=bool {}
  state "Idle" {}
  state "Run" loop=pingPong {}
  state "Jump" {}
  transition "Idle" to="Run" duration=0.2 {
    cond "Speed" op=gt value=0.1 {}
  }
  transition "Jump" to="Idle" duration=0.1 {}
  transition "Run" to="Idle" duration=0.2 {}
  transition "Idle" to="Jump" duration=0.1 {}
}
)";

struct AnimCmds : agenttest::SessionTest {
  void SetUp() override {
    // Both files go in before the base SetUp, so they are already part of the project when the
    // session fixture is set up.
    proj.put("assets/walk.vnanim", kAnimClip);
    proj.put("assets/hero.vnctrl", kAnimCtrl);
    SessionTest::SetUp();
  }
  // Runs a command that must succeed and gives its output.
  std::shared_ptr<agent::Output> ok(std::string_view cmd, const Json& args) {
    // The ASSERT macros return void and cannot be used in a function with a result, so a failure
    // is recorded with EXPECT and the caller must check the pointer before using it.
    auto [o, e] = run(cmd, agent::Args(args));
    EXPECT_FALSE(e) << cmd << " " << args.dump() << ": " << e.Text();
    return o;
  }
};

}  // namespace

TEST_F(AnimCmds, GetGivesSettingsTracksFramesAndEventsAsLiterals) {
  auto o = ok("anim.get", {{"file", "assets/walk.vnanim"}});
  ASSERT_TRUE(o && o->Value);
  // Values come back as the literals of the file, so a quoted string keeps its quotes inside the
  // JSON string while bare words such as vec2 and loop have none. The first key has no interp
  // because the clip writes none. Event indexes are numbers counted from 1, the same ones
  // anim.remove-event and anim.move-event take.
  const Json want = Json::parse(R"({
    "length": "2", "loop": "loop",
    "tracks": [{"prop": "\"transform.position\"", "kind": "vec2", "target": "Body",
                "keys": [{"t": "0", "v": "[0, 0]"}, {"t": "0.5", "v": "[1, 2]", "interp": "linear"}]}],
    "frames": [{"prop": "\"SpriteRenderer.sprite\"", "target": "", "sprites": 2}],
    "events": [{"t": "0.5", "name": "\"Step\"", "index": 1}, {"t": "1.5", "name": "\"Land\"", "index": 2}]})");
  // Plain nlohmann::json sorts object members by key, so converting both sides makes member order
  // irrelevant; the order inside arrays still counts.
  EXPECT_EQ(nlohmann::json::parse(o->Value->dump()), nlohmann::json(want)) << o->Value->dump(1);

  proj.put("assets/bare.vnanim", "anim version=1 length=1 {\n}\n");
  o = ok("anim.get", {{"file", "assets/bare.vnanim"}});
  ASSERT_TRUE(o);
  // On a non-const object operator[] adds a missing key as null, so this accepts both an absent
  // list and a null one.
  EXPECT_TRUE((*o->Value)["events"].is_null());
  EXPECT_TRUE((*o->Value)["tracks"].is_null());
}

TEST_F(AnimCmds, EachWriteIsOneOperationOnTheFile) {
  struct row {
    const char* cmd;
    Json args;
    std::string has;  // a text the written clip holds
    std::string gone;  // a text it no longer holds
  };
  // Each row starts from the fresh clip, so times and indexes refer to kAnimClip and not to the
  // result of the row above: event 2 is still Land after the row that removes event 1. An empty
  // value for loop drops the attribute from the header.
  const row rows[] = {
      {"anim.set-key", {{"target", "Body"}, {"prop", "transform.position"}, {"time", "1"}, {"value", "[3, 4]"}, {"interp", "step"}},
       "key t=1 v=[3, 4] interp=step", ""},
      // "." is the player's own node: the empty target.
      {"anim.set-key",
       {{"target", "."}, {"prop", "SpriteRenderer.tint"}, {"time", "0"}, {"value", "#ff0000ff"}, {"kind", "color"}},
       "track prop=\"SpriteRenderer.tint\" kind=color", ""},
      {"anim.move-key", {{"target", "Body"}, {"prop", "transform.position"}, {"time", "0.5"}, {"to", "1.25"}}, "key t=1.25", "key t=0.5"},
      {"anim.remove-track", {{"target", "Body"}, {"prop", "transform.position"}}, "", "track \"Body\""},
      {"anim.add-event", {{"time", "1"}, {"name", "Hit"}, {"payload", "3"}}, "name=\"Hit\" payload=3", ""},
      {"anim.remove-event", {{"index", "1"}}, "name=\"Land\"", "name=\"Step\""},
      {"anim.move-event", {{"index", "2"}, {"time", "1.75"}}, "t=1.75 name=\"Land\"", "t=1.5"},
      {"anim.set", {{"attr", "length"}, {"value", "3"}}, "length=3", "length=2"},
      {"anim.set", {{"attr", "loop"}, {"value", ""}}, "", "loop="},
      {"anim.expand-frames", {{"target", "."}}, "kind=assetRef", "frames prop"},
  };
  for (const auto& r : rows) {
    proj.put("assets/walk.vnanim", kAnimClip);
    Json args = r.args;
    args["file"] = "assets/walk.vnanim";
    // A dry run reports the change and leaves the file alone.
    Json dry = args;
    dry["dry-run"] = true;
    auto d = ok(r.cmd, dry);
    ASSERT_TRUE(d) << r.cmd;
    EXPECT_TRUE(d->DryRun);
    EXPECT_FALSE(d->Changes.empty()) << r.cmd;
    // The whole text is compared, so even a mere reformatting during the dry run would show. It
    // also means the real run below starts from the same clip.
    EXPECT_EQ(proj.get("assets/walk.vnanim"), kAnimClip);

    auto o = ok(r.cmd, args);
    ASSERT_TRUE(o) << r.cmd;
    // The list must hold exactly this path; a command that reported a second changed file would
    // fail here.
    EXPECT_EQ(o->Files, std::vector<std::string>{"assets/walk.vnanim"}) << r.cmd << " " << r.args.dump();
    const std::string text = proj.get("assets/walk.vnanim");
    if (!r.has.empty()) {
      EXPECT_NE(text.find(r.has), std::string::npos) << r.cmd << "\n" << text;
    }
    // An empty string is found at position 0 of any text, so without this guard a row with no gone
    // text would fail.
    if (!r.gone.empty()) {
      EXPECT_EQ(text.find(r.gone), std::string::npos) << r.cmd << "\n" << text;
    }
  }
}

TEST_F(AnimCmds, BadArgumentsAndRefusedEditsWriteNothing) {
  struct row {
    const char* cmd;
    Json args;
    std::string err;
  };
  // The error text is searched for as a substring. The first row leaves it empty, which matches
  // any message: what counts there is that the cut-off list "[3," is refused. The index rows cover
  // three separate limits: 0 is below the first event, 1.5 is no whole number and 9 is past the
  // two events of the clip.
  const row rows[] = {
      {"anim.set-key", {{"target", "Body"}, {"prop", "transform.position"}, {"time", "1"}, {"value", "[3,"}}, ""},
      {"anim.set-key", {{"target", "."}, {"prop", "x.y"}, {"time", "0"}, {"value", "1"}}, "a new track needs a kind"},
      {"anim.remove-event", {{"index", "0"}}, "index counts from 1"},
      {"anim.move-event", {{"index", "1.5"}, {"time", "1"}}, "index takes a whole number"},
      {"anim.remove-event", {{"index", "9"}}, "the clip has no event 9"},
      {"anim.set", {{"attr", "length"}}, "a clip needs a length"},
      {"anim.set", {{"attr", "speed"}, {"value", "2"}}, "a clip has length, loop and fps"},
      {"anim.set-key", {{"target", "."}, {"prop", "SpriteRenderer.sprite"}, {"time", "0"}, {"value", "1"}},
       "comes from a frames block; expand the frames into keys first"},
      // A key past the clip's end leaves an error problem: nothing is written.
      {"anim.set-key", {{"target", "Body"}, {"prop", "transform.position"}, {"time", "5"}, {"value", "[0, 0]"}},
       "the result has errors, nothing was written"},
  };
  for (const auto& r : rows) {
    Json args = r.args;
    args["file"] = "assets/walk.vnanim";
    auto [o, e] = run(r.cmd, agent::Args(args));
    ASSERT_TRUE(e) << r.cmd << " " << r.args.dump();
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << r.cmd << ": " << e.Text();
    // The clip is not restored between rows, so a refusal that did write would fail here and spoil
    // the rows after it.
    EXPECT_EQ(proj.get("assets/walk.vnanim"), kAnimClip) << r.cmd;
  }
}

TEST(CtrlSyntax, ConditionsAndPositions) {
  struct row {
    const char* text;
    std::string label, op, value, err;
  };
  // Operators are stored as words, >= as ge and != as ne. "Speed>=0.5" must split at the
  // two-character operator; a split at > would leave "=0.5" as the value. Spaces around the name
  // and the value are dropped.
  const row rows[] = {
      {"Speed>=0.5", "Speed", "ge", "0.5", ""},
      {" Speed > 0.1 ", "Speed", "gt", "0.1", ""},
      {"Lives!=3", "Lives", "ne", "3", ""},
      {"Grounded==true", "Grounded", "eq", "true", ""},
      {"a<=b<2", "a", "le", "", "b<2"},  // the first operator in table order wins; its value must parse
      {"Grounded", "Grounded", "", "", ""},
      {"Ready=1", "Ready=1", "", "", ""},  // a lone "=" is no operator
      {"  ", "", "", "", "an empty condition"},
  };
  for (const auto& r : rows) {
    auto c = agent::CondBlock(r.text);
    // For a row with an error the label, op and value columns are not compared. The message itself
    // is checked for the empty condition alone.
    if (!r.err.empty()) {
      ASSERT_FALSE(c) << r.text;
      if (std::string(r.err) == "an empty condition") {
        EXPECT_EQ(c.error().Text(), r.err);
      }
      continue;
    }
    ASSERT_TRUE(c) << r.text << ": " << c.error().Text();
    EXPECT_EQ(c->Head, "cond");
    EXPECT_EQ(c->Label, r.label) << r.text;
    // Text without an operator becomes the label as a whole, and the block gets no attributes.
    if (r.op.empty()) {
      EXPECT_TRUE(c->Attrs.empty()) << r.text;
    } else {
      // The attributes are read by position, op first and then value, so their order is part of
      // what CondBlock promises here.
      ASSERT_EQ(c->Attrs.size(), 2u) << r.text;
      EXPECT_EQ(c->Attrs[0].Name, "op");
      EXPECT_EQ(c->Attrs[0].Value.Ident(), r.op);
      EXPECT_EQ(mutate::FormatValue(c->Attrs[1].Value), r.value) << r.text;
    }
  }
  auto p = agent::PosValue(" 1.5 , -2");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->List().size(), 2u);
  EXPECT_TRUE(p->List()[0].Single());
  EXPECT_EQ(p->List()[1].Float(), -2);
  // One part, an empty second part, a part that is no number and three parts all give the same
  // message.
  for (const char* bad : {"1", "1,", "x,2", "1,2,3"}) {
    auto b = agent::PosValue(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(b.error().Text(), "a position is x,y");
  }
}

TEST_F(AnimCmds, ControllerGetShowsConditionsInTheirReadBackForm) {
  // The semicolon separates two conditions, and the space after it does not end up in the
  // parameter's name.
  ASSERT_TRUE(ok("ctrl.add-transition",
                 {{"file", "assets/hero.vnctrl"}, {"from", "any"}, {"to", "Jump"}, {"cond", "Speed>=0.5; Grounded"}}));
  auto o = ok("ctrl.get", {{"file", "assets/hero.vnctrl"}});
  ASSERT_TRUE(o && o->Value);
  const Json& v = *o->Value;
  // The controller file gives neither parameter a default, so the 0 is filled in, for the bool one
  // too. The speed of 1 on the Idle state below is filled in the same way.
  EXPECT_EQ(v["params"], Json::parse(R"([{"name":"Speed","kind":"float","default":0},{"name":"Grounded","kind":"bool","default":0}])"));
  EXPECT_EQ(v["states"][0], Json::parse(R"({"name":"Idle","speed":1,"entry":true})"));
  EXPECT_EQ(v["states"][1]["loop"], "pingPong");
  EXPECT_EQ(v["transitions"][0]["conds"], Json::array({"Speed gt 0.1"}));
  EXPECT_TRUE(v["transitions"][1]["conds"].is_null());
  // A new transition goes to the end: element 4 here, counted from 0, which is index 5 for the
  // commands.
  const Json& added = v["transitions"][4];
  EXPECT_EQ(added["from"], "any");
  EXPECT_EQ(added["to"], "Jump");
  EXPECT_EQ(added["conds"], Json::array({"Speed ge 0.5", "Grounded"}));
  // Only to and the conditions were written.
  EXPECT_NE(proj.get("assets/hero.vnctrl").find("transition \"any\" to=\"Jump\" {"), std::string::npos)
      << proj.get("assets/hero.vnctrl");
  // No state is called "any", yet a transition from it raises no problem.
  EXPECT_TRUE(o->Problems.empty());
}

TEST_F(AnimCmds, ControllerEdits) {
  struct row {
    const char* cmd;
    Json args;
    std::string has, gone;
  };
  // Leaving out the value removes the attribute, as for loop on Run and duration on transition 2.
  // A clip given as a path is written as an asset reference, and the expected text stops before
  // its id. Removing Jump deletes transitions 4 and 2 in that order; taking 2 first would turn 4
  // into 3. The name must then be gone from the whole text, while Run to Idle, which stood between
  // them, stays.
  const row rows[] = {
      {"ctrl.add-state", {{"name", "Fall"}, {"speed", "2"}, {"loop", "loop"}, {"pos", "1,2"}},
       "state \"Fall\" speed=2 loop=loop pos=[1, 2]", ""},
      {"ctrl.add-state", {{"name", "Hurt"}, {"clip", "assets/hero.png"}}, "state \"Hurt\" clip=asset(\"", ""},
      {"ctrl.set-state", {{"name", "Run"}, {"attr", "loop"}}, "state \"Run\" {", "pingPong"},
      {"ctrl.set-state", {{"name", "Idle"}, {"attr", "events"}, {"value", "both"}}, "state \"Idle\" events=both", ""},
      {"ctrl.add-param", {{"name", "Lives"}, {"kind", "int"}, {"default", "3"}}, "param \"Lives\" kind=int default=3", ""},
      // The target of a transition is a name even where it would read as a word.
      {"ctrl.set-transition", {{"index", "3"}, {"attr", "to"}, {"value", "Jump"}}, "transition \"Run\" to=\"Jump\"", ""},
      {"ctrl.set-transition", {{"index", "2"}, {"attr", "duration"}}, "transition \"Jump\" to=\"Idle\" {", ""},
      {"ctrl.remove-transition", {{"index", "4"}}, "", "transition \"Idle\" to=\"Jump\""},
      {"ctrl.entry", {{"name", "Run"}}, "entry=\"Run\"", ""},
      // The state goes with the transitions into and out of it, the later ones first.
      {"ctrl.remove-state", {{"name", "Jump"}}, "transition \"Run\" to=\"Idle\"", "Jump"},
  };
  for (const auto& r : rows) {
    proj.put("assets/hero.vnctrl", kAnimCtrl);
    Json args = r.args;
    args["file"] = "assets/hero.vnctrl";
    auto o = ok(r.cmd, args);
    ASSERT_TRUE(o) << r.cmd;
    const std::string text = proj.get("assets/hero.vnctrl");
    if (!r.has.empty()) {
      EXPECT_NE(text.find(r.has), std::string::npos) << r.cmd << "\n" << text;
    }
    if (!r.gone.empty()) {
      EXPECT_EQ(text.find(r.gone), std::string::npos) << r.cmd << "\n" << text;
    }
  }
}

TEST_F(AnimCmds, ControllerRefusals) {
  struct row {
    const char* cmd;
    Json args;
    std::string err;
  };
  // A trailing semicolon leaves an empty last condition, which is refused and not ignored. Index 9
  // is past the four transitions. Idle cannot be removed because the entry line names it.
  const row rows[] = {
      {"ctrl.remove-state", {{"name", "Idle"}}, "this is the entry state; set another entry first"},
      {"ctrl.remove-state", {{"name", "Swim"}}, "no state Swim"},
      {"ctrl.add-state", {{"name", "X"}, {"pos", "3"}}, "a position is x,y"},
      {"ctrl.add-state", {{"name", "X"}, {"clip", "assets/none.vnanim"}}, "no asset with this id or path"},
      {"ctrl.add-transition", {{"from", "Idle"}, {"to", "Run"}, {"cond", "Speed>0.1;"}}, "an empty condition"},
      {"ctrl.set-transition", {{"index", "0"}, {"attr", "duration"}, {"value", "1"}}, "index counts from 1"},
      {"ctrl.remove-transition", {{"index", "9"}}, "the controller has no transition 9"},
      // A condition still names the parameter: the problem keeps the file as it was.
      {"ctrl.remove-param", {{"name", "Speed"}}, "the result has errors, nothing was written"},
  };
  for (const auto& r : rows) {
    Json args = r.args;
    args["file"] = "assets/hero.vnctrl";
    auto [o, e] = run(r.cmd, agent::Args(args));
    ASSERT_TRUE(e) << r.cmd << " " << r.args.dump();
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << r.cmd << ": " << e.Text();
    EXPECT_EQ(proj.get("assets/hero.vnctrl"), kAnimCtrl) << r.cmd;
  }
  // As a dry run the same removal shows the problem it would leave.
  auto [o, e] = run("ctrl.remove-param", A({{"file", "assets/hero.vnctrl"}, {"name", "Speed"}, {"dry-run", true}}));
  // A dry run that would leave errors still succeeds as a command; the errors are reported in its
  // output.
  ASSERT_FALSE(e) << e.Text();
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->Errors());
}

// The names are listed by hand, so a new command is covered once it is added here.
TEST(AnimCatalogue, RemovalsDestroyAndEveryCommandHasALook) {
  for (const char* name : {"anim.get", "anim.set-key", "anim.remove-key", "anim.move-key", "anim.remove-track", "anim.add-event",
                           "anim.remove-event", "anim.move-event", "anim.set", "anim.expand-frames", "ctrl.get", "ctrl.add-state",
                           "ctrl.set-state", "ctrl.remove-state", "ctrl.add-param", "ctrl.remove-param", "ctrl.add-transition",
                           "ctrl.set-transition", "ctrl.remove-transition", "ctrl.entry"}) {
    const agent::Command* c = agent::Find(name);
    ASSERT_TRUE(c) << name;
    // The expectations follow from the name: ".remove-" in it means the command must be marked as
    // destroying, and any ending but ".get" means it must be marked as writing. So
    // anim.expand-frames counts as a write that does not destroy, although it replaces the frames
    // block.
    const bool removal = std::string_view(name).find(".remove-") != std::string_view::npos;
    EXPECT_EQ(c->Destroys, removal) << name;
    EXPECT_EQ(c->Write, !std::string_view(name).ends_with(".get")) << name;
    EXPECT_FALSE(c->Look.Icon.empty()) << name;
  }
}
