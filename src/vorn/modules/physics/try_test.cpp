// The try-out entries of the module's documentation: one per component type, each a scene
// that loads strictly and plays without a physics problem, a demo description that points
// at files and nodes that exist, and for the colliders a script the description attaches.
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "vorn/core/ids/ids.hpp"
#include "vorn/modules/physics/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace mod = vorn::engine::module;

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

H physicsNodeByID(const scene::Scene& s, std::string_view id) {
  H found{};
  s.Children(s.Root(), [&](H c) {
    if (s.ID(c).String() == id) found = c;
    return found.IsZero();
  });
  return found;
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

TEST(PhysicsTryEntries, EveryComponentTypeHasAnEntryThatPlays) {
  Fixture f;
  const mod::DocSource* docs = physicsDocs(f);
  ASSERT_NE(docs, nullptr);
  auto listed = docs->FS->ReadDir("try");
  ASSERT_TRUE(listed) << listed.error().Text();
  std::set<std::string> files;
  for (const auto& e : *listed) files.insert(e.Name);

  const std::map<std::string, bool> types{// type → collider (has a script)
                                          {"Body2D", false},           {"BoxCollider2D", true},
                                          {"CapsuleCollider2D", true}, {"CircleCollider2D", true},
                                          {"DistanceJoint2D", false},  {"EdgeCollider2D", true},
                                          {"PolygonCollider2D", true}, {"RevoluteJoint2D", false}};
  std::set<std::string> expected;
  for (const auto& [type, collider] : types) {
    expected.insert(type + ".vnscene");
    expected.insert(type + ".json");
    if (collider) expected.insert(type + ".vns");
  }
  EXPECT_EQ(files, expected);

  const schema::Registry& reg = *f.types->Schema();
  for (const auto& [type, collider] : types) {
    SCOPED_TRACE(type);
    auto demo = nlohmann::json::parse(physicsRead(*docs, "try/" + type + ".json"), nullptr, false);
    ASSERT_TRUE(demo.is_object());
    EXPECT_EQ(demo.value("component", ""), "physics." + type);
    ASSERT_EQ(demo.value("scene", ""), type + ".vnscene");
    EXPECT_TRUE(demo.value("play", false));
    EXPECT_FALSE(demo.value("text", "").empty());

    const std::string text = physicsRead(*docs, "try/" + type + ".vnscene");
    // The description names nodes by the ids written in the scene.
    auto loaded = scene::sceneio::Load(text, type, f.types, nullptr,
                                       scene::sceneio::LoadOptions{.Strict = true, .KeepIDs = true}, nullptr);
    ASSERT_TRUE(loaded.Scene) << (loaded.Err ? loaded.Err.Text() : "");
    scene::Scene& s = *loaded.Scene;
    const auto* desc = reg.ByName("physics." + type);
    ASSERT_NE(desc, nullptr);
    bool shown = false;
    s.Children(s.Root(), [&](H c) {
      shown = s.GetByType(c, desc->ID) != nullptr;
      return !shown;
    });
    EXPECT_TRUE(shown) << "the scene shows the component it is the entry of";

    const H focus = physicsNodeByID(s, demo.value("focus", ""));
    ASSERT_FALSE(focus.IsZero()) << "the focus names a node of the scene";
    if (collider) {
      EXPECT_EQ(demo.value("script", ""), type + ".vns");
      ASSERT_TRUE(demo.contains("attach") && demo["attach"].is_object());
      EXPECT_FALSE(physicsNodeByID(s, demo["attach"].value("node", "")).IsZero())
          << "the script goes on a node of the scene";
      const std::string name = demo["attach"].value("script", "");
      ASSERT_TRUE(name.starts_with("game.trydemo.")) << name;
      const std::string src = physicsRead(*docs, "try/" + type + ".vns");
      EXPECT_TRUE(src.starts_with("package trydemo\n"));
      EXPECT_NE(src.find("script " + name.substr(13) + " {"), std::string::npos) << "the script declares " << name;
    } else {
      EXPECT_FALSE(demo.contains("script") || demo.contains("attach"));
    }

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
