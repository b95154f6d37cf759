#include <cmath>
#include <set>
#include <string>

#include "vorn/modules/physics/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::modules::physics::phystest {
namespace {

// Every example scene of the module's documentation loads and plays without a physics
// problem. (The try-out scenes have their own test.)
TEST(PhysicsExamples, EveryExampleSceneLoadsAndRuns) {
  Fixture f;
  int scenes = 0;
  for (const auto& [path, bytes] : embedded()) {
    if (!path.ends_with(".vnscene") || path.find("/try/") != std::string_view::npos ||
        path.find("/diagnostics/") != std::string_view::npos)
      continue;
    ++scenes;
    auto loaded = scene::sceneio::Load(bytes, path, f.types, nullptr, scene::sceneio::LoadOptions{.Strict = true}, nullptr);
    ASSERT_TRUE(loaded.Scene) << path << ": " << (loaded.Err ? loaded.Err.Text() : "");
    auto sim = Sim::New(*loaded.Scene, settings::Default().Config(), settings::Default().Matrix(), nullptr);
    ASSERT_TRUE(sim);
    for (int i = 0; i < 120; ++i) {
      loaded.Scene->Flush();
      (*sim)->Sync();
      (*sim)->Step(1.0f / 60);
      (*sim)->Writeback();
    }
    uint64_t rev;
    EXPECT_TRUE((*sim)->Diagnostics(rev).empty()) << path << ": " << (*sim)->Diagnostics(rev)[0].Message;
    EXPECT_GT((*sim)->BodyRecords(), 1u) << path;
    if (path.ends_with("physics-revolute.vnscene")) {
      const H blade = loaded.Scene->Find(loaded.Scene->Root(), "Blade");
      EXPECT_GT(std::fabs(loaded.Scene->Local(blade).Rotation), 0.5f) << "the motor turns the blade";
    }
    if (path.ends_with("physics-distance.vnscene")) {
      const H bob = loaded.Scene->Find(loaded.Scene->Root(), "Bob");
      const Vec2 p = loaded.Scene->Local(bob).Position;
      EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y), 2.0f, 0.05f) << "the rod keeps the bob at its length";
    }
  }
  EXPECT_EQ(scenes, 5);
}

// The example of each diagnostic page raises the page's code. PHY007 needs its script,
// which only the docs check runs.
TEST(PhysicsExamples, EveryDiagnosticExampleRaisesItsCode) {
  Fixture f;
  std::set<std::string> raised;
  for (const auto& [path, bytes] : embedded()) {
    if (!path.ends_with(".vnscene") || path.find("/diagnostics/") == std::string_view::npos) continue;
    const std::string name(path.substr(path.rfind('/') + 1));
    const std::string code = name.substr(0, name.size() - std::string_view(".vnscene").size());
    if (code == "PHY007") continue;
    auto loaded = scene::sceneio::Load(bytes, path, f.types, nullptr, scene::sceneio::LoadOptions{.Strict = true}, nullptr);
    ASSERT_TRUE(loaded.Scene) << path << ": " << (loaded.Err ? loaded.Err.Text() : "");
    auto sim = Sim::New(*loaded.Scene, settings::Default().Config(), settings::Default().Matrix(), nullptr);
    ASSERT_TRUE(sim);
    for (int i = 0; i < 10; ++i) {
      loaded.Scene->Flush();
      (*sim)->Sync();
      (*sim)->Step(1.0f / 60);
      (*sim)->Writeback();
    }
    uint64_t rev;
    std::string codes;
    for (const auto& d : (*sim)->Diagnostics(rev)) codes += d.Code + " ";
    EXPECT_NE(codes.find(code), std::string::npos) << path << " raises " << codes;
    raised.insert(code);
  }
  EXPECT_EQ(raised, (std::set<std::string>{"PHY001", "PHY002", "PHY003", "PHY004", "PHY005"}));
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
