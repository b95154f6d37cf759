// The try-out entries of the module's documentation: one per component type, each a scene
// that loads strictly, attaches the try script beside it and plays without a physics
// problem, doing what its text says, and a demo contract bound to the component. The
// playground probe (DemoRunnerFixture) runs the contracts' actions.
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/physics/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace mod = vorn::engine::module;
namespace docscheck = vorn::engine::module::docscheck;

const mod::DocSource* physicsDocs(const Fixture& f) {
  for (const auto& d : f.manifest->Docs())
    if (d.Owner == "physics") return &d;
  return nullptr;
}

std::string physicsRead(const mod::DocSource& d, const std::string& path) {
  auto bytes = d.FS->ReadFile(path);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

// What a played entry must show beyond "no problem": the scene does what its text says.
void physicsCheckPlayed(const std::string& type, scene::Scene& s, H focus, Vec2 start) {
  const Vec2 end = s.Local(focus).Position;
  EXPECT_GT(std::hypot(end.X - start.X, end.Y - start.Y), 0.1f) << "the focused body moves";
  if (type == "DistanceJoint2D") {
    const Vec2 a = s.Local(s.Find(s.Root(), "Anchor")).Position;
    const float d = std::hypot(end.X - a.X, end.Y - a.Y);
    EXPECT_GE(d, 1.0f - 0.1f);
    EXPECT_LE(d, 3.0f + 0.1f);
  } else if (type == "RevoluteJoint2D") {
    const float angle = s.Local(focus).Rotation;
    EXPECT_GT(angle, 0.5f) << "gravity swings the door down";
    EXPECT_LE(angle, 0.8f + 0.05f) << "the limit stops it";
  } else if (type == "CapsuleCollider2D") {
    EXPECT_NEAR(s.Local(focus).Rotation, 1.5707964f, 1e-3f) << "fixed rotation keeps it upright";
  } else if (type == "EdgeCollider2D") {
    EXPECT_GT(end.X, start.X + 1) << "the crate slides down the ramp";
  } else if (type == "PolygonCollider2D") {
    EXPECT_GT(end.Y, 1.5f) << "the wedge falls into the trigger zone and through it";
  }
}

TEST(PhysicsTryEntries, EveryComponentTypeHasATryThatPlaysAndADemoContract) {
  Fixture f;
  const mod::DocSource* docs = physicsDocs(f);
  ASSERT_NE(docs, nullptr);
  auto listed = docs->FS->ReadDir("try");
  ASSERT_TRUE(listed) << listed.error().Text();
  std::set<std::string> files;
  for (const auto& e : *listed) files.insert(e.Name);

  // type → the node whose motion shows the component at work
  const std::map<std::string, std::string> types{{"Body2D", "Crate"},          {"BoxCollider2D", "Top"},
                                                 {"CapsuleCollider2D", "Walker"}, {"CircleCollider2D", "Ball"},
                                                 {"DistanceJoint2D", "Weight"},   {"EdgeCollider2D", "Crate"},
                                                 {"PolygonCollider2D", "Wedge"},  {"RevoluteJoint2D", "Door"}};
  std::set<std::string> expected;
  for (const auto& [type, focus] : types)
    for (const char* ext : {".vnscene", ".vns", ".demo.json"}) expected.insert(type + ext);
  EXPECT_EQ(files, expected) << "a scene, its script and its contract, and no description in the old form";

  const schema::Registry& reg = *f.types->Schema();
  std::set<std::string> demoIDs;
  for (const auto& [type, focusName] : types) {
    SCOPED_TRACE(type);
    const auto* desc = reg.ByName("physics." + type);
    ASSERT_NE(desc, nullptr);
    const std::string demo = docscheck::CheckDemoContract(physicsRead(*docs, "try/" + type + ".demo.json"), *desc);
    EXPECT_TRUE(demoIDs.insert(demo).second) << "demo ids are unique";

    const std::string text = physicsRead(*docs, "try/" + type + ".vnscene");
    // The script attachment's type belongs to the scripting module and the camera and
    // sprites that show the bodies to the 2D render module, which this module's types do
    // not hold: they are the unknown components, everything else loads as written.
    auto loaded = scene::sceneio::Load(text, type, f.types, nullptr,
                                       scene::sceneio::LoadOptions{.Strict = false, .KeepIDs = true}, nullptr);
    ASSERT_TRUE(loaded.Scene) << (loaded.Err ? loaded.Err.Text() : "");
    const std::set<std::string> unknown(loaded.Report.Unknown.begin(), loaded.Report.Unknown.end());
    EXPECT_EQ(unknown, (std::set<std::string>{"engine.Camera2D", "engine.Script", "engine.SpriteRenderer"}));
    EXPECT_TRUE(loaded.Report.Warnings.empty()) << loaded.Report.Warnings[0].Msg;
    scene::Scene& s = *loaded.Scene;
    bool shown = false;
    s.Children(s.Root(), [&](H c) {
      shown = s.GetByType(c, desc->ID) != nullptr;
      return !shown;
    });
    EXPECT_TRUE(shown) << "the scene shows the component it is the entry of";

    // The script beside the scene declares the one script the scene attaches.
    const std::string src = physicsRead(*docs, "try/" + type + ".vns");
    EXPECT_TRUE(src.starts_with("package trydemo\n"));
    const size_t at = text.find("script \"game.trydemo.");
    ASSERT_NE(at, std::string::npos) << "the scene attaches a try script";
    const size_t from = at + std::string_view("script \"game.trydemo.").size();
    const std::string name = text.substr(from, text.find('"', from) - from);
    EXPECT_NE(src.find("script " + name + " {"), std::string::npos) << "the script declares " << name;

    const H focus = s.Find(s.Root(), focusName);
    ASSERT_FALSE(focus.IsZero()) << focusName;
    const Vec2 start = s.Local(focus).Position;
    auto sim = Sim::New(s, settings::Default().Config(), settings::Default().Matrix(), nullptr);
    ASSERT_TRUE(sim);
    for (int i = 0; i < 180; ++i) {
      s.Flush();
      (*sim)->Sync();
      (*sim)->Step(1.0f / 60);
      (*sim)->Writeback();
    }
    uint64_t rev;
    EXPECT_TRUE((*sim)->Diagnostics(rev).empty()) << (*sim)->Diagnostics(rev)[0].Message;
    physicsCheckPlayed(type, s, focus, start);
  }
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
