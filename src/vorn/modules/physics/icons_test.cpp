// The module's icon sources.
#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace docscheck = vorn::engine::module::docscheck;

// The icon sources: one per icon the module's types and templates name, each drawn by the
// engine's SVG subset in full (nothing skipped) as a white shape at both icon sizes.
TEST(PhysicsIconSources, EveryIconTheModuleNamesHasASourceThatDraws) {
  Fixture f;
  static const char* const types[] = {"Body2D",          "BoxCollider2D",  "CircleCollider2D", "CapsuleCollider2D",
                                      "PolygonCollider2D", "EdgeCollider2D", "DistanceJoint2D",  "RevoluteJoint2D"};
  docscheck::CheckIconSources(embedded(), docscheck::NamedIcons(*f.module, *f.manifest, *f.types->Schema(), types));
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
