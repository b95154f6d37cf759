/*
 * Plays the scenes embedded in the module's documentation and checks what the simulation reports
 * about them. Both tests walk the embedded files, pick scenes by path, and hand them to one helper
 * that loads a scene, builds a simulation over it and runs fixed steps. Ordinary examples must
 * finish without diagnostics, with extra motion checks for two of them. Scenes in the diagnostics
 * folder must instead raise the code that their file name gives.
 */
#include <cmath>
#include <set>
#include <string>

#include "vorn/modules/physics/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::modules::physics::phystest {
namespace {

// A documentation scene loaded strictly and simulated for a number of steps.
struct played {
  std::unique_ptr<scene::Scene> scene;
  // Declared after the scene so that it is destroyed first, while the scene it was built on still
  // exists.
  std::unique_ptr<Sim> sim;
};
// Returns an empty pair when loading or building fails, so callers must test sim before using it.
played play(Fixture& f, std::string_view path, std::string_view bytes, int steps) {
  auto loaded = scene::sceneio::Load(bytes, path, f.types, nullptr, scene::sceneio::LoadOptions{.Strict = true}, nullptr);
  EXPECT_TRUE(loaded.Scene) << path << ": " << (loaded.Err ? loaded.Err.Text() : "");
  if (!loaded.Scene) return {};
  auto sim = Sim::New(*loaded.Scene, settings::Default().Config(), settings::Default().Matrix(), nullptr);
  EXPECT_TRUE(sim) << path;
  if (!sim) return {};
  // Scene changes are flushed before the simulation syncs, and results are written back after the
  // step, so the scene holds the final poses when the loop ends.
  for (int i = 0; i < steps; ++i) {
    loaded.Scene->Flush();
    (*sim)->Sync();
    (*sim)->Step(1.0f / 60);
    (*sim)->Writeback();
  }
  // Moving the pointer leaves the scene object where it is, so the simulation's reference to it
  // stays valid.
  return {std::move(loaded.Scene), std::move(*sim)};
}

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
    auto [sc, sim] = play(f, path, bytes, 120);
    ASSERT_TRUE(sim);
    uint64_t rev;
    // The message part is evaluated only on failure, when the list has a first element to index.
    EXPECT_TRUE(sim->Diagnostics(rev).empty()) << path << ": " << sim->Diagnostics(rev)[0].Message;
    EXPECT_GT(sim->BodyRecords(), 1u) << path;
    if (path.ends_with("physics-revolute.vnscene")) {
      const H blade = sc->Find(sc->Root(), "Blade");
      EXPECT_GT(std::fabs(sc->Local(blade).Rotation), 0.5f) << "the motor turns the blade";
    }
    if (path.ends_with("physics-distance.vnscene")) {
      const H bob = sc->Find(sc->Root(), "Bob");
      const Vec2 p = sc->Local(bob).Position;
      // The length of the local position is the distance to the parent's origin, so (1.2, 1.6)
      // would pass as 2.
      EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y), 2.0f, 0.05f) << "the rod keeps the bob at its length";
    }
  }
  // Catches a filter that matches nothing, which would let the loop pass without a check. Adding
  // an example scene means changing this number.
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
    // Drops the extension from the file name: "PHY001.vnscene" gives "PHY001".
    const std::string code = name.substr(0, name.size() - std::string_view(".vnscene").size());
    if (code == "PHY007") continue;
    auto [sc, sim] = play(f, path, bytes, 10);
    ASSERT_TRUE(sim);
    uint64_t rev;
    // Collects the codes into one text, so a scene may raise others besides its own.
    std::string codes;
    for (const auto& d : sim->Diagnostics(rev)) codes += d.Code + " ";
    EXPECT_NE(codes.find(code), std::string::npos) << path << " raises " << codes;
    raised.insert(code);
  }
  // An exact match, so a missing example fails the test just as an unexpected one does.
  EXPECT_EQ(raised, (std::set<std::string>{"PHY001", "PHY002", "PHY003", "PHY004", "PHY005"}));
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
