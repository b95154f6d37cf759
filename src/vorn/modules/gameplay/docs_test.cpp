// The module's built-in documentation: a page per problem code in both languages whose
// example scene raises exactly that code, pages in pairs, the guide level and one try
// entry per component whose demo contract fits its payload and whose scene plays in a
// real play world as its text says, and the icon sources.
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

namespace dc = vorn::engine::module::docscheck;

// Takes a path relative to res/docs/ and reads it from the files embedded in the module.
std::string gpDoc(const std::string& path) { return dc::Read(embedded(), "res/docs/" + path); }

std::vector<std::string> gpProblemCodes(World& w) { return dc::ProblemCodes(w.manifest->Hooks(), *w.s); }

// The result may be a handle to nothing; callers test Gen to tell whether the node exists.
H gpNamed(World& w, const char* name) { return w.s->Find(w.s->Root(), name); }

// Ties three things together: the codes the module declares, the pages written for them, and what
// the checks report on the example scenes. A new code needs an entry in the table below as well as
// its pages.
TEST(GameplayDocs, EveryCodeHasAPageInBothLanguagesWhoseExampleRaisesIt) {
  World probe;
  ASSERT_NO_FATAL_FAILURE(probe.Open());
  dc::CheckDocsFolder(*probe.manifest, "gameplay");

  struct Want {
    const char *severity, *title;
  };
  const std::map<std::string, Want> want = {
      {"GMP001", {"error", "Motion 2D needs a kinematic body"}},
      {"GMP002", {"error", "A jump without gravity needs a jump speed"}},
      {"GMP005", {"warning", "State machine states are not valid"}},
      {"GMP006", {"warning", "Hurtbox without Health"}},
  };
  const auto codes = probe.gameplay->Info().Codes;
  // Equal sizes together with the lookup in the loop catch a code without an expected entry as
  // well as an entry whose code is gone.
  ASSERT_EQ(codes.size(), want.size());
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(want.contains(code));
    // Checks the pages of the code and returns the name of the example scene they refer to, which
    // is loaded next.
    const std::string example = dc::CheckCodePages(embedded(), code, want.at(code).severity, want.at(code).title);

    // The example loads strictly and the checks report this code and no other.
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open(gpDoc(example)));
    // The empty check is needed because the loop after it would pass without comparing anything if
    // the scene raised no problem.
    const auto raised = gpProblemCodes(w);
    ASSERT_FALSE(raised.empty());
    for (const auto& c : raised) EXPECT_EQ(c, code);
  }
}

// Checks the page pairs first, then plays the two guide scenes at 60 steps a second and compares
// the end state with what the pages describe.
TEST(GameplayDocs, PagesComeInPairsAndTheirGuideScenesPlay) {
  std::set<std::string> ids;
  for (const auto& [path, bytes] : embedded()) {
    const std::string p(path);
    // Russian pages are skipped here because each is read as the partner of its English page
    // below.
    if (!p.starts_with("res/docs/") || !p.ends_with(".md") || p.ends_with(".ru.md")) continue;
    SCOPED_TRACE(p);
    // Nine characters are the length of "res/docs/" and three that of ".md": "res/docs/topdown.md"
    // gives the stem "topdown", whose partner is "topdown.ru.md".
    const std::string rel = p.substr(9), stem = rel.substr(0, rel.size() - 3);
    const std::string ruText = gpDoc(stem + ".ru.md");
    auto en = dc::FrontMatter(std::string(bytes)), ru = dc::FrontMatter(ruText);
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(ru.empty()) << "every page has its Russian translation";
    EXPECT_TRUE(dc::Cyrillic(dc::Body(ruText)));
    // Pages of problem codes stop here; their contents are covered by the test above.
    if (en.contains("code")) continue;
    ids.insert(en["id"]);
    EXPECT_EQ(ru["id"], en["id"]);
    EXPECT_EQ(ru["try"], en["try"]);
  }
  // Compared as a whole set, so a new guide page has to be added here on purpose.
  EXPECT_EQ(ids, (std::set<std::string>{"gameplay", "gameplay/topdown"}));

  // The level of the module page: the first run ends in the pit, Respawn brings the
  // character back at the flag and the second run jumps the gap to the far side.
  const std::string tryScene = dc::FrontMatter(gpDoc("gameplay.md"))["try"];
  ASSERT_EQ(tryScene, "gameplay-level.vnscene");
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open(gpDoc(tryScene)));
  EXPECT_TRUE(gpProblemCodes(w).empty());
  // The package path given here is where the "game.trydemo." prefix in the field lookups below
  // comes from.
  ASSERT_NO_FATAL_FAILURE(w.Link(gpDoc("gameplay-level.vns"), "game/trydemo"));
  ASSERT_NO_FATAL_FAILURE(w.Start());
  const H hero = gpNamed(w, "Hero");
  ASSERT_TRUE(hero.Gen);
  // Ten seconds of play, enough for the fall, the respawn and the second run.
  w.Frames(600);
  EXPECT_EQ(w.Field(hero, "game.trydemo.Player", "died")->Int(), 1);
  EXPECT_EQ(w.Field(hero, "game.trydemo.Player", "respawned")->Int(), 1);
  EXPECT_FALSE(gpNamed(w, "Coin").Gen) << "the coin was taken";
  const Vec2 at = w.s->Local(hero).Position;
  EXPECT_GT(at.X, 10) << "across the gap";
  // Y grows downward in these scenes, so a negative value means above the zero line.
  EXPECT_LT(at.Y, 0) << "standing on the far ground";
  EXPECT_FALSE(w.Get<Health>(hero)->Dead);

  // The top-down page: a square walked in four seconds, a gem on each side.
  const std::string topScene = dc::FrontMatter(gpDoc("topdown.md"))["try"];
  ASSERT_EQ(topScene, "gameplay-topdown.vnscene");
  World top;
  ASSERT_NO_FATAL_FAILURE(top.Open(gpDoc(topScene)));
  EXPECT_TRUE(gpProblemCodes(top).empty());
  ASSERT_NO_FATAL_FAILURE(top.Link(gpDoc("gameplay-topdown.vns"), "game/trydemo"));
  ASSERT_NO_FATAL_FAILURE(top.Start());
  const H rover = gpNamed(top, "Hero");
  // Two of the four seconds: two sides are done and the hero should be at the corner opposite the
  // start, far along both axes.
  top.Frames(120);
  const Vec2 corner = top.s->Local(rover).Position;
  EXPECT_GT(corner.X, 5);
  EXPECT_GT(corner.Y, 5) << "down the second side, as far as the first";
  // 300 frames in total make five seconds, one more than the round takes, so the last gem and the
  // way home have time to finish.
  top.Frames(180);
  EXPECT_EQ(top.Field(rover, "game.trydemo.Rover", "gems")->Int(), 4);
  const Vec2 home = top.s->Local(rover).Position;
  EXPECT_LT(std::hypot(home.X, home.Y), 1) << "back where it started";
}

// ---- component tries ---------------------------------------------------------------------

const char* const kGpTypes[] = {"Motion2D",   "Health",       "Hurtbox2D", "Hitbox2D", "StateMachine",
                                "KillZone2D", "Checkpoint2D", "Respawn",   "Pickup2D", "Lifetime"};

// First compares the try files with the component list, then checks each demo contract against the
// schema of its component.
TEST(GameplayDocs, EveryComponentHasADemoContractThatFitsItsTry) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  std::set<std::string> files, expected;
  for (const auto& [path, bytes] : embedded())
    if (path.starts_with("res/docs/try/")) files.insert(std::string(path.substr(13)));
  for (std::string type : kGpTypes)
    for (const char* ext : {".vnscene", ".vns", ".demo.json"}) expected.insert(type + ext);
  // Ten types with three files each. Comparing whole sets reports a missing file and also a
  // leftover one for a component that is not listed.
  EXPECT_EQ(files, expected);

  std::set<std::string> demoIDs;
  for (std::string type : kGpTypes) {
    SCOPED_TRACE(type);
    const std::string id = "gameplay." + type;
    const auto* desc = w.types->Schema()->ByName(id);
    ASSERT_NE(desc, nullptr);
    const std::string demo = dc::CheckDemoContract(gpDoc("try/" + type + ".demo.json"), *desc);
    // insert reports false in second when the id is already there, which is how two demos sharing
    // an id are found.
    EXPECT_TRUE(demoIDs.insert(demo).second) << "demo ids are unique";
  }
}

// One component try in a play world: the scene loaded strictly without a problem, the
// component shown, an optional change made before the start (as a reader's edit after a
// reset), the script linked and started.
struct GpTry {
  // Use one object per run, as open() loads, links and starts the world once. Variants of a scene
  // are made with a second object and an edit.
  World w;
  void open(const std::string& type, const std::function<void(World&)>& edit = {}) {
    ASSERT_NO_FATAL_FAILURE(w.Open(gpDoc("try/" + type + ".vnscene")));
    EXPECT_TRUE(gpProblemCodes(w).empty());
    const auto* desc = w.types->Schema()->ByName("gameplay." + type);
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(dc::Shows(*w.s, *desc)) << "the scene shows its component";
    // The edit has to come before Start so that first-use values follow it: a Health whose Max is
    // changed here fills its hit points from the new Max.
    if (edit) edit(w);
    ASSERT_NO_FATAL_FAILURE(w.Link(gpDoc("try/" + type + ".vns"), "game/trydemo"));
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  // A missing node is reported with its name but does not stop the test, so the handle may still
  // be empty in the caller.
  H at(const char* name) {
    const H n = gpNamed(w, name);
    EXPECT_TRUE(n.Gen) << name;
    return n;
  }
  // A missing field is reported and gives -1. The counts expected below are zero or more, so the
  // comparison fails as well.
  int64_t field(const char* node, const std::string& script, const char* name) {
    auto v = w.Field(at(node), "game.trydemo." + script, name);
    EXPECT_TRUE(v) << name;
    return v ? v->Int() : -1;
  }
};

// Each block plays one scene as shipped, and several play it again with one property changed, to
// show that the property has the effect its text claims. Frame counts are at 60 steps a second and
// leave some slack around the moments they test.
TEST(GameplayDocs, ComponentTriesPlayAsTheirTextsSay) {
  {
    SCOPED_TRACE("Motion2D: runs, jumps and lands; Max Speed 3 halves the speed");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Motion2D"));
    bool grounded = false;
    for (int i = 0; i < 120; ++i) {
      t.w.Frame();
      // Collected over the whole run, since the hero may be in the middle of a jump at the last
      // frame.
      grounded |= t.w.Get<Motion2D>(t.at("Hero"))->Grounded;
    }
    const Vec2 p = t.w.s->Local(t.at("Hero")).Position;
    EXPECT_GT(p.X, 0) << "ran more than 8 units in two seconds";
    EXPECT_GT(p.Y, -4);
    EXPECT_LT(p.Y, -0.4f) << "above the ground, never through it";
    EXPECT_TRUE(grounded);
    EXPECT_GE(t.field("Hero", "Runner", "jumps"), 1);
    GpTry slow;
    ASSERT_NO_FATAL_FAILURE(slow.open("Motion2D", [](World& w) { w.Get<Motion2D>(gpNamed(w, "Hero"))->MaxSpeed = 3; }));
    slow.w.Frames(50);
    EXPECT_NEAR(slow.w.Get<Motion2D>(slow.at("Hero"))->Velocity.X, 3, 0.05f);
  }
  {
    SCOPED_TRACE("Health: five half-second hits kill the dummy once; Max 10 keeps it alive");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Health"));
    // Five hits half a second apart need at most two and a half seconds; 180 frames are three. The
    // died count of 1 shows that hits after death do not report it again.
    t.w.Frames(180);
    const Health* h = t.w.Get<Health>(t.at("Dummy"));
    EXPECT_TRUE(h->Dead);
    EXPECT_EQ(h->Current, 0);
    EXPECT_EQ(t.field("Dummy", "Drain", "died"), 1);
    GpTry more;
    // Three seconds of hits take more than the original hit points but fewer than 10, so the dummy
    // must survive.
    ASSERT_NO_FATAL_FAILURE(more.open("Health", [](World& w) { w.Get<Health>(gpNamed(w, "Dummy"))->Max = 10; }));
    more.w.Frames(180);
    EXPECT_FALSE(more.w.Get<Health>(more.at("Dummy"))->Dead);
  }
  {
    SCOPED_TRACE("Hurtbox2D: the spikes hit every half second, scaled by Multiplier");
    for (float mult : {1.0f, 2.0f}) {
      GpTry t;
      ASSERT_NO_FATAL_FAILURE(
          t.open("Hurtbox2D", [mult](World& w) { w.Get<Hurtbox2D>(gpNamed(w, "Target"))->Multiplier = mult; }));
      // 80 frames are 1.33 seconds, time for at least two hits half a second apart. At multiplier
      // 2 that means 4 or more points taken.
      t.w.Frames(80);
      const int64_t taken = t.field("Target", "Ouch", "taken");
      EXPECT_GE(taken, int64_t(2 * mult));
      // The total must be a whole number of scaled hits. With multiplier 2 an odd sum would mean
      // that some hit missed the scaling.
      EXPECT_EQ(taken % int64_t(mult), 0);
      // Ties the script's own count from the signal to the hit points, so reported and real damage
      // have to agree.
      EXPECT_EQ(t.w.Get<Health>(t.at("Target"))->Current, 10 - taken);
    }
  }
  {
    SCOPED_TRACE("Hitbox2D: one hit per pulse");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Hitbox2D"));
    // The hits counted by the script and the hit points lost are checked separately, so a pulse
    // that struck twice would show in both.
    t.w.Frames(150);
    EXPECT_EQ(t.field("Sword", "Swing", "hits"), 2);
    EXPECT_EQ(t.w.Get<Health>(t.at("Dummy"))->Current, 8);
  }
  {
    SCOPED_TRACE("StateMachine: Idle for a second, then Patrol");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("StateMachine"));
    t.w.Frames(30);
    EXPECT_EQ(t.w.Get<StateMachine>(t.at("Guard"))->Current, "Idle");
    // This brings the run to two seconds, well past the change at one second, and leaves the guard
    // time to move away from its start.
    t.w.Frames(90);
    EXPECT_EQ(t.w.Get<StateMachine>(t.at("Guard"))->Current, "Patrol");
    EXPECT_EQ(t.field("Guard", "Guard", "entered"), 1);
    EXPECT_GT(t.w.s->Local(t.at("Guard")).Position.X, 0.2f);
  }
  {
    SCOPED_TRACE("KillZone2D: the crate dies in the pit and comes back; a tag spares it");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("KillZone2D"));
    t.w.Frames(180);
    EXPECT_GE(t.field("Crate", "Faller", "died"), 1);
    EXPECT_GE(t.field("Crate", "Faller", "respawned"), 1);
    GpTry tagged;
    // The crate does not carry this tag, so the zone must let it fall through unharmed.
    ASSERT_NO_FATAL_FAILURE(tagged.open("KillZone2D", [](World& w) { w.Get<KillZone2D>(gpNamed(w, "Pit"))->Tag = "Boss"; }));
    tagged.w.Frames(180);
    EXPECT_EQ(tagged.field("Crate", "Faller", "died"), 0);
  }
  {
    SCOPED_TRACE("Checkpoint2D: the respawn brings the hero back at the flag");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Checkpoint2D"));
    t.w.Frames(180);
    // Passing the flag, then coming back inside its area: two entries.
    EXPECT_EQ(t.field("Hero", "Scout", "reached"), 2);
    EXPECT_NEAR(t.w.s->Local(t.at("Hero")).Position.X, 0, 0.1f);
    GpTry away;
    ASSERT_NO_FATAL_FAILURE(
        away.open("Checkpoint2D", [](World& w) { w.Get<Checkpoint2D>(gpNamed(w, "Flag"))->Area = {20, -2, 2, 4}; }));
    away.w.Frames(180);
    EXPECT_NEAR(away.w.s->Local(away.at("Hero")).Position.X, -6, 0.1f);
  }
  {
    SCOPED_TRACE("Respawn: back at the start after Delay");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Respawn"));
    t.w.Frames(140);
    EXPECT_GT(t.w.s->Local(t.at("Hero")).Position.X, 0) << "still away during Delay";
    // The two checks stand on either side of the return: at frame 140 the hero is still away, at
    // frame 162 it must be back and at rest.
    t.w.Frames(22);
    EXPECT_NEAR(t.w.s->Local(t.at("Hero")).Position.X, -6, 0.05f);
    EXPECT_EQ(t.field("Hero", "Homesick", "respawned"), 1);
    EXPECT_NEAR(t.w.Get<Motion2D>(t.at("Hero"))->Velocity.X, 0, 1e-3f) << "Reset Velocity";
  }
  {
    SCOPED_TRACE("Pickup2D: three coins collected and gone; without Once they stay");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Pickup2D"));
    t.w.Frames(150);
    EXPECT_EQ(t.field("Hero", "Collector", "coins"), 3);
    // A collected coin is removed from the scene, so the lookup by name must come back empty.
    for (const char* c : {"Coin1", "Coin2", "Coin3"}) EXPECT_FALSE(gpNamed(t.w, c).Gen) << c;
    GpTry stay;
    // With Once off the coins may be touched but must all remain in the scene.
    ASSERT_NO_FATAL_FAILURE(stay.open("Pickup2D", [](World& w) {
      for (const char* c : {"Coin1", "Coin2", "Coin3"}) w.Get<Pickup2D>(gpNamed(w, c))->Once = false;
    }));
    stay.w.Frames(150);
    for (const char* c : {"Coin1", "Coin2", "Coin3"}) EXPECT_TRUE(gpNamed(stay.w, c).Gen) << c;
  }
  {
    SCOPED_TRACE("Lifetime: the sparks go one by one");
    GpTry t;
    ASSERT_NO_FATAL_FAILURE(t.open("Lifetime"));
    // At 1.2 seconds one spark is left and it must be the third, which checks the order as well as
    // the count. By frame 102 it is gone too.
    t.w.Frames(72);
    EXPECT_EQ(t.field("Counter", "Counter", "alive"), 1);
    EXPECT_TRUE(gpNamed(t.w, "Spark3").Gen);
    t.w.Frames(30);
    EXPECT_EQ(t.field("Counter", "Counter", "alive"), 0);
  }
}

// The icon sources: one per icon the module names, each drawn by the engine's SVG subset
// in full as a white shape at both icon sizes.
TEST(GameplayDocs, EveryIconTheModuleNamesHasASourceThatDraws) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  // Gathers the icon names from the module, its manifest and the schemas of the listed types, then
  // checks them against the embedded sources.
  dc::CheckIconSources(embedded(), dc::NamedIcons(*w.gameplay, *w.manifest, *w.types->Schema(), kGpTypes));
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
