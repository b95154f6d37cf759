// The module's icon sources.
#include <set>
#include <string>

#include "vorn/format/svg/svg.hpp"
#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

// The icon sources: one per icon the module's types and templates name, each drawn by the
// engine's SVG subset in full (nothing skipped) as a white shape at both icon sizes.
TEST(PhysicsIconSources, EveryIconTheModuleNamesHasASourceThatDraws) {
  Fixture f;
  std::set<std::string> named{f.module->Info().DocsIcon};
  const schema::Registry& reg = *f.types->Schema();
  for (const char* n : {"Body2D", "BoxCollider2D", "CircleCollider2D", "CapsuleCollider2D", "PolygonCollider2D",
                        "EdgeCollider2D", "DistanceJoint2D", "RevoluteJoint2D"})
    named.insert(reg.ByName(std::string("physics.") + n)->Icon);
  for (const auto& t : f.manifest->Templates)
    if (t.Owner == "physics") named.insert(t.Icon);
  EXPECT_EQ(f.module->IconDir(), "modules/physics/res/icons/src");

  std::set<std::string> sources;
  for (const auto& [path, bytes] : embedded()) {
    if (!path.starts_with("res/icons/src/")) continue;
    ASSERT_TRUE(path.ends_with(".svg")) << path;
    const std::string id = std::string(path.substr(14, path.size() - 14 - 4));
    sources.insert(id);
    for (int side : {16, 24}) {
      SCOPED_TRACE(id + " at " + std::to_string(side));
      auto r = format::svg::Render(bytes, side, side);
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_TRUE(r->Skipped.empty()) << r->Skipped[0];
      int covered = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const auto px = r->Image.At(x, y);
          if (px.A == 0) continue;
          ++covered;
          EXPECT_EQ(px.R & px.G & px.B, 255) << "icons are white; the interface tints them";
        }
      EXPECT_GT(covered, side * side / 10) << "the shape is visible at this size";
      EXPECT_LT(covered, side * side * 9 / 10) << "the shape is not a full square";
    }
  }
  EXPECT_EQ(sources, named);
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
