// The module's built-in documentation: a page per problem code in both languages whose
// example scene raises exactly that code, pages in pairs with their try scenes, one try
// entry per component whose demo contract fits its payload and whose scene plays as its
// text says, and the icon sources.
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::camera::camtest {
namespace {

namespace dc = vorn::engine::module::docscheck;

// The path is relative to res/docs, for example "try/CameraZone2D.vns". The page checks below take
// an empty result for a missing file.
std::string camDoc(const std::string& path) { return dc::Read(embedded(), "res/docs/" + path); }

std::vector<std::string> camProblemCodes(World& w) { return dc::ProblemCodes(w.manifest->Hooks(), *w.s); }

// Gen 0 marks a handle without a node. The check is an EXPECT because a fatal assertion cannot be
// used in a function that returns a value, so after a miss the caller goes on with the null
// handle.
H camNamed(World& w, const char* name) {
  const H n = w.s->Find(w.s->Root(), name);
  EXPECT_TRUE(n.Gen) << name;
  return n;
}

TEST(CameraDocs, EveryCodeHasAPageInBothLanguagesWhoseExampleRaisesIt) {
  World probe;
  ASSERT_NO_FATAL_FAILURE(probe.Open());
  dc::CheckDocsFolder(*probe.manifest, "camera");

  const std::map<std::string, std::string> titles = {
      {"CAM001", "A follow or shake without a virtual camera"},
      {"CAM002", "A camera zone without a camera"},
      {"CAM003", "A rectangle without area"},
      {"CAM004", "A follow camera without a target"},
  };
  const auto codes = probe.cam->Info().Codes;
  // Equal sizes together with the lookup of each code in the loop catch a code added to the module
  // without a title here, and a title left behind after its code is gone.
  ASSERT_EQ(codes.size(), titles.size());
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    // Fatal, since titles.at(code) just below would throw for an unknown code.
    ASSERT_TRUE(titles.contains(code));
    const std::string example = dc::CheckCodePages(embedded(), code, "warning", titles.at(code));
    EXPECT_NE(camDoc("diagnostics/" + code + ".md").find("Fix."), std::string::npos);

    // The example is what a user would write: it loads strictly and the editor's checks
    // report this code and no other.
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open(false, camDoc(example)));
    const auto raised = camProblemCodes(w);
    // Without this an example that raises nothing would pass, as the loop over the raised codes
    // would have no entry to compare.
    ASSERT_FALSE(raised.empty());
    for (const auto& c : raised) EXPECT_EQ(c, code);
  }
}

TEST(CameraDocs, PagesComeInPairsWithKnownKeysAndTheirTries) {
  const std::set<std::string> keys = {"id",   "title", "parent",  "summary", "group",    "group_title",
                                      "group_icon", "group_order", "icon", "editor_only", "order", "keys",
                                      "search_names", "params", "requires", "try", "try_select", "code",
                                      "example", "scope", "severity", "style_allow"};
  std::set<std::string> ids;
  for (const auto& [path, bytes] : embedded()) {
    const std::string p(path);
    // A Russian page also ends with ".md", so it needs its own exclusion; it is read through its
    // English partner instead.
    if (!p.starts_with("res/docs/") || !p.ends_with(".md") || p.ends_with(".ru.md")) continue;
    SCOPED_TRACE(p);
    // 9 is the length of "res/docs/" and 3 that of ".md": "res/docs/diagnostics/CAM001.md" gives
    // the stem "diagnostics/CAM001", whose partner is "diagnostics/CAM001.ru.md".
    const std::string rel = p.substr(9), stem = rel.substr(0, rel.size() - 3);
    const std::string ruText = camDoc(stem + ".ru.md");
    ASSERT_FALSE(ruText.empty()) << "every page has its Russian translation";
    // Both maps stay mutable because operator[] is used on them further down. It inserts an empty
    // value for a missing key, so the check for unknown keys runs on them first.
    auto en = dc::FrontMatter(std::string(bytes)), ru = dc::FrontMatter(ruText);
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(ru.empty());
    for (const auto* fm : {&en, &ru})
      for (const auto& [k, v] : *fm) EXPECT_TRUE(keys.contains(k)) << "unknown front matter key " << k;
    EXPECT_TRUE(dc::Cyrillic(dc::Body(ruText)));
    // A page with a code documents a problem and was checked by the test above. It is left out of
    // the id and try checks, and its id must not reach the set compared at the end.
    if (en.contains("code")) continue;
    ids.insert(en["id"]);
    EXPECT_EQ(ru["id"], en["id"]);
    EXPECT_EQ(ru["try"], en["try"]);
    // A page's try is a scene beside it with the script it runs.
    ASSERT_TRUE(en["try"].ends_with(".vnscene"));
    // The ending check before this is fatal for two reasons: a missing try reads as an empty
    // string, and cutting 8 characters, the length of ".vnscene", from a shorter string would wrap
    // the count around.
    EXPECT_FALSE(camDoc(en["try"]).empty());
    EXPECT_FALSE(camDoc(en["try"].substr(0, en["try"].size() - 8) + ".vns").empty());
  }
  // Comparing whole sets makes a removed page fail as well as a new one that is not listed here.
  EXPECT_EQ(ids, (std::set<std::string>{"camera", "camera/api", "camera/selector"}));
}

// One page try: its scene loaded strictly into a play world, its script linked.
struct CamPageTry {
  World w;
  // The scene has to be in the world before its script is linked, and the script linked before the
  // start. A fatal failure in here leaves just this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& stem) {
    ASSERT_NO_FATAL_FAILURE(w.Open(true, camDoc(stem + ".vnscene")));
    EXPECT_TRUE(camProblemCodes(w).empty());
    ASSERT_NO_FATAL_FAILURE(w.Link(camDoc(stem + ".vns"), "game/trydemo"));
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  // Frames of 1/32 s up to the given second, drawing the main screen as the renderer does.
  void until(double seconds) {
    // The argument is a point on the play clock, not a duration: until(1) and then until(3.5) run
    // 32 and 80 frames. A time already reached runs none, and the small slack keeps rounding in
    // the caller's sum from adding a frame.
    while (t < seconds - 1e-9) {
      w.Frame(1.0 / 32);
      // The draw is part of the simulation here: follow records are made while an output's view is
      // adjusted, so frames without it would leave a following camera where it was.
      w.Draw(camNamed(w, "Screen"));
      t += 1.0 / 32;
    }
  }
  // An empty output name selects the main output. With no active camera the result is an empty
  // string, so a comparison fails cleanly instead of asking for the name of a null handle.
  std::string active(std::string_view output = {}) {
    const H a = w.svc()->Active(output);
    return a.Gen ? std::string(w.s->Name(a)) : std::string();
  }
  // Seconds played so far, kept between calls of until so that each call continues where the last
  // one stopped.
  double t = 0;
};

TEST(CameraDocs, PageTriesDoWhatTheirPagesSay) {
  {
    SCOPED_TRACE("director: the priorities swap every two seconds");
    CamPageTry d;
    ASSERT_NO_FATAL_FAILURE(d.open("camera-director"));
    d.until(1);
    EXPECT_EQ(d.active(), "Left");
    // The first swap comes at 2 s and its blend takes one second, so at 3.5 s the view has settled
    // and the next swap at 4 s is still ahead. At 5.5 s two swaps have happened.
    d.until(3.5);
    EXPECT_EQ(d.active(), "Right");
    EXPECT_NEAR(d.w.svc()->Logical("").Position.X, 4, 1e-3) << "the one-second blend has ended";
    d.until(5.5);
    EXPECT_EQ(d.active(), "Left");
    EXPECT_EQ(d.w.Field(camNamed(d.w, "Director"), "game.trydemo.Director", "switches")->Int(), 2);
    // The message is evaluated only when the check fails, so faults[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(d.w.faults.empty()) << d.w.faults[0].Fault.Text();
  }
  {
    SCOPED_TRACE("boss: blend in, hold, release");
    CamPageTry b;
    ASSERT_NO_FATAL_FAILURE(b.open("camera-boss"));
    b.until(0.25);
    EXPECT_EQ(b.active(), "MainCam");
    b.until(2);
    EXPECT_EQ(b.active(), "BossCam");
    // At 2 s the blend to the boss has ended and the hold is still on, so the pose can be compared
    // with BossCam's exact position and zoom.
    const Pose boss = b.w.svc()->Logical("");
    EXPECT_NEAR(boss.Position.X, 8, 1e-3);
    EXPECT_FLOAT_EQ(boss.Zoom, 48);
    const H cut = camNamed(b.w, "Cutscene");
    EXPECT_TRUE(b.w.Field(cut, "game.trydemo.Cutscene", "shown")->Bool());
    EXPECT_FALSE(b.w.Field(cut, "game.trydemo.Cutscene", "released")->Bool());
    b.until(4);
    EXPECT_TRUE(b.w.Field(cut, "game.trydemo.Cutscene", "released")->Bool());
    EXPECT_EQ(b.active(), "MainCam");
    EXPECT_NEAR(b.w.svc()->Logical("").Position.X, 0, 1e-3) << "the release blend has ended";
    EXPECT_TRUE(b.w.faults.empty()) << b.w.faults[0].Fault.Text();
  }
  {
    SCOPED_TRACE("minimap: two hits cap at 1, the map output shakes on its own");
    CamPageTry m;
    ASSERT_NO_FATAL_FAILURE(m.open("camera-minimap"));
    m.until(0.125);
    const H quake = camNamed(m.w, "Quake");
    EXPECT_FLOAT_EQ(m.w.Field(quake, "game.trydemo.Quake", "peak")->Float(), 1);
    EXPECT_GT(m.w.svc()->Trauma("map"), 0);
    EXPECT_LT(m.w.svc()->Trauma("map"), 0.3f);
    // The loop in until draws just the main screen. This draw adjusts the view of the map output
    // before its pose is read.
    m.w.Draw(camNamed(m.w, "Minimap"));
    EXPECT_FLOAT_EQ(m.w.svc()->Logical("map").Zoom, 8) << "the minimap shows the map output";
    m.until(0.5);
    const float quarter = m.w.Field(quake, "game.trydemo.Quake", "quarter")->Float();
    EXPECT_GT(quarter, 0);
    EXPECT_LT(quarter, 1) << "trauma fades";
    EXPECT_TRUE(m.w.faults.empty()) << m.w.faults[0].Fault.Text();
  }
}

// ---- component tries ---------------------------------------------------------------------

const char* const kCamTypes[] = {"VirtualCamera2D", "CameraFollow2D", "CameraShake2D", "CameraZone2D", "CameraBrain2D"};

TEST(CameraDocs, EveryComponentHasADemoContractThatFitsItsTry) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  std::set<std::string> files, expected;
  for (const auto& [path, bytes] : embedded())
    if (path.starts_with("res/docs/try/")) files.insert(std::string(path.substr(13)));
  for (std::string type : kCamTypes) {
    expected.insert(type + ".vnscene");
    expected.insert(type + ".demo.json");
    expected.insert(type + ".vns");
  }
  EXPECT_EQ(files, expected);

  std::set<std::string> demoIDs;
  for (std::string type : kCamTypes) {
    SCOPED_TRACE(type);
    const std::string id = "camera." + type;
    const auto* desc = w.types->Schema()->ByName(id);
    ASSERT_NE(desc, nullptr);
    const std::string demo = dc::CheckDemoContract(camDoc("try/" + type + ".demo.json"), *desc);
    EXPECT_TRUE(demoIDs.insert(demo).second) << "demo ids are unique";
  }
}

// One component try in a play world: scene loaded strictly, no problem, the component
// present, its script linked and started.
struct CamTry : CamPageTry {
  void openTry(const std::string& type) {
    ASSERT_NO_FATAL_FAILURE(w.Open(true, camDoc("try/" + type + ".vnscene")));
    EXPECT_TRUE(camProblemCodes(w).empty());
    const auto* desc = w.types->Schema()->ByName("camera." + type);
    ASSERT_NE(desc, nullptr);
    // Checked before the script is linked, so the component must be in the scene as written and
    // cannot be one that the script adds at the start.
    EXPECT_TRUE(dc::Shows(*w.s, *desc)) << "the scene shows its component";
    ASSERT_NO_FATAL_FAILURE(w.Link(camDoc("try/" + type + ".vns"), "game/trydemo"));
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
};

TEST(CameraDocs, ComponentTriesPlayAndTheirActionsShow) {
  {
    SCOPED_TRACE("VirtualCamera2D: the higher priority wins and the view blends to it");
    CamTry v;
    ASSERT_NO_FATAL_FAILURE(v.openTry("VirtualCamera2D"));
    v.until(0.25);
    EXPECT_EQ(v.active(), "Wide");
    // Changed in the live record at 0.25 s, so the one-second blend ends at about 1.25 s. The
    // check at 0.75 s falls inside it and the one at 1.5 s after it.
    v.w.vc(camNamed(v.w, "Close")).Priority = 5;
    v.until(0.75);
    // The new camera counts as active from the start of the blend, while Logical still gives a
    // pose on the way to it. The wide range for that pose keeps the test free of the exact curve.
    EXPECT_EQ(v.active(), "Close");
    const float mid = v.w.svc()->Logical("").Position.X;
    EXPECT_GT(mid, 0.1f);
    EXPECT_LT(mid, 3.9f) << "half way through the one-second blend";
    v.until(1.5);
    const Pose p = v.w.svc()->Logical("");
    EXPECT_NEAR(p.Position.X, 4, 1e-3);
    EXPECT_NEAR(p.Position.Y, 1, 1e-3);
    EXPECT_FLOAT_EQ(p.Zoom, 64);
  }
  {
    SCOPED_TRACE("CameraFollow2D: the camera trails the walking hero; damping 0 follows rigidly");
    CamTry f;
    ASSERT_NO_FATAL_FAILURE(f.openTry("CameraFollow2D"));
    f.until(3);
    const float hero = f.w.s->Local(camNamed(f.w, "Hero")).Position.X;
    const float cam = f.w.svc()->Logical("").Position.X;
    EXPECT_GT(hero, 8);
    EXPECT_GT(cam, 3) << "the camera moved toward its target";
    EXPECT_GT(hero - cam, 0.5f);
    EXPECT_LT(hero - cam, 1.5f) << "about speed / damping behind";
    // Half a second without damping is enough to close the gap of about one unit checked above;
    // after that the camera must sit on the hero.
    scene::Get<CameraFollow2D>(*f.w.s, camNamed(f.w, "FollowCam"))->Damping = {0, 0};
    f.until(3.5);
    EXPECT_NEAR(f.w.s->Local(camNamed(f.w, "Hero")).Position.X - f.w.svc()->Logical("").Position.X, 0, 0.01f);
    EXPECT_TRUE(f.w.faults.empty());
  }
  {
    SCOPED_TRACE("CameraShake2D: the drawn view jolts within Max Offset; Max Offset 0 keeps it still");
    CamTry s;
    ASSERT_NO_FATAL_FAILURE(s.openTry("CameraShake2D"));
    const H screen = camNamed(s.w, "Screen");
    float most = 0;
    // Sampled frame by frame for 0.75 s, keeping the largest distance, because a shake swings
    // through the centre and a single frame could show almost no offset.
    for (int i = 0; i < 24; ++i) {
      s.until(s.t + 1.0 / 32);
      const RenderView v = s.w.Draw(screen);
      most = std::max(most, std::hypot(v.Camera.Position.X, v.Camera.Position.Y));
    }
    EXPECT_GT(most, 0.05f);
    // The limit holds per axis: 0.5 on both X and Y reaches a corner 0.5 * sqrt(2), about 0.707,
    // from the centre.
    EXPECT_LE(most, 0.5f * std::sqrt(2.0f) + 1e-4f);
    EXPECT_FLOAT_EQ(s.w.svc()->Logical("").Position.X, 0) << "scripts see the pose without shake";
    EXPECT_GE(s.w.Field(camNamed(s.w, "MainCam"), "game.trydemo.Rumble", "hits")->Int(), 1);
    scene::Get<CameraShake2D>(*s.w.s, camNamed(s.w, "MainCam"))->MaxOffset = {0, 0};
    for (int i = 0; i < 8; ++i) {
      s.until(s.t + 1.0 / 32);
      const RenderView v = s.w.Draw(screen);
      EXPECT_NEAR(std::hypot(v.Camera.Position.X, v.Camera.Position.Y), 0, 1e-4f);
    }
    EXPECT_TRUE(s.w.faults.empty());
  }
  {
    SCOPED_TRACE("CameraZone2D: the room's camera takes over while the hero is inside");
    CamTry z;
    ASSERT_NO_FATAL_FAILURE(z.openTry("CameraZone2D"));
    z.until(1);
    EXPECT_EQ(z.active(), "FollowCam");
    z.until(4.5);
    EXPECT_EQ(z.active(), "Room");
    EXPECT_FLOAT_EQ(z.w.svc()->Logical("").Zoom, 48);
    // Lowering the priority takes the view from the room by the zone's rank. Eight frames later
    // FollowCam must be back.
    scene::Get<CameraZone2D>(*z.w.s, camNamed(z.w, "Room"))->Priority = 0;
    z.until(4.75);
    EXPECT_EQ(z.active(), "FollowCam");
    EXPECT_TRUE(z.w.faults.empty());
  }
  {
    SCOPED_TRACE("CameraBrain2D: the minimap shows the map output until its selector names the main one");
    CamTry b;
    ASSERT_NO_FATAL_FAILURE(b.openTry("CameraBrain2D"));
    b.until(0.25);
    const H mini = camNamed(b.w, "Minimap");
    RenderView v = b.w.Draw(mini);
    EXPECT_NEAR(v.Camera.Position.X, 10, 1e-3);
    EXPECT_FLOAT_EQ(v.Camera.Zoom, 8);
    EXPECT_NEAR(b.w.Draw(camNamed(b.w, "Screen")).Camera.Position.X, 0, 1e-3);
    EXPECT_EQ(b.active("map"), "MapCam");
    // An empty output means the main one, so the minimap must now show X 0 like the screen. It has
    // to be drawn again, as v still holds the old view.
    scene::Get<CameraBrain2D>(*b.w.s, mini)->Output.clear();
    b.until(0.5);
    v = b.w.Draw(mini);
    EXPECT_NEAR(v.Camera.Position.X, 0, 1e-3);
  }
}

// The icon sources: one per icon the module names, each drawn by the engine's SVG subset
// in full as a white shape at both icon sizes.
TEST(CameraDocs, EveryIconTheModuleNamesHasASourceThatDraws) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  dc::CheckIconSources(embedded(), dc::NamedIcons(*w.cam, *w.manifest, *w.types->Schema(), kCamTypes));
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
