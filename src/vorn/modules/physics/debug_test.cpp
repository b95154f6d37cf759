/*
 * Runs the debug system against a fake draw service that counts primitives by channel, over a
 * simulation of two boxes stepped once. One system object runs three times: without a simulation,
 * with drawing off, and with both in place. The counters show that the first two runs leave the
 * service untouched.
 */
#include <map>
#include <string>

#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace dd = vorn::contracts::debugdraw;

struct physicsFakeDraw final : dd::Draw {
  bool on = true;
  std::map<std::string, int> prims;
  int hidden = 0, cleared = 0;
  bool Enabled() const override { return on; }
  void HideByDefault(std::string_view) override { ++hidden; }
  void ClearChannel(std::string_view) override {
    ++cleared;
    prims.clear();
  }
  // Wants one channel drawn through DebugDraw and one drawn through DebugTree, so both paths of
  // the system run.
  bool Wants(std::string_view ch) const override { return ch == "physics.shapes" || ch == "physics.broadphase"; }
  dd::Prim Line(Vec2, Vec2, const dd::Style& s) override { return ++prims[std::string(s.Channel)]; }
  dd::Prim Circle(Vec2, float, const dd::Style& s) override { return ++prims[std::string(s.Channel)]; }
  dd::Prim AABB(Vec2, Vec2, const dd::Style& s) override {
    EXPECT_EQ(s.Life.Kind, dd::LifeUntilCleared);
    return ++prims[std::string(s.Channel)];
  }
};

TEST(PhysicsDebug, DrawsWantedChannelsOnlyWhileDrawingIsOn) {
  Fixture f;
  f.Box(f.Node("A", {0, 0}));
  f.Box(f.Node("B", {5, 0}));
  f.Step();
  auto world = engine::NewWorld("play");
  auto draw = std::make_shared<physicsFakeDraw>();
  world->SetView("debugdraw", engine::ServiceValue::Of<dd::Draw>(draw));
  engine::Context ctx{};
  ctx.World = world.get();
  auto sys = newDebugSystem();
  sys->Run(ctx);  // no simulation in the world: nothing
  EXPECT_EQ(draw->hidden, 0);
  // The empty deleter leaves ownership with the fixture; a normal one would delete the simulation
  // a second time.
  world->SetService("physics.sim", engine::ServiceValue(std::shared_ptr<Sim>(f.sim.get(), [](Sim*) {})));
  draw->on = false;
  sys->Run(ctx);
  EXPECT_EQ(draw->hidden, 0);
  draw->on = true;
  sys->Run(ctx);
  EXPECT_EQ(draw->hidden, 1);
  EXPECT_GT(draw->prims["physics.shapes"], 0);
  EXPECT_GT(draw->prims["physics.broadphase"], 0);
  // Uses count because the [] operator would insert the missing channel.
  EXPECT_EQ(draw->prims.count("physics.contacts"), 0u);
  world->RemoveService("physics.sim");
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
