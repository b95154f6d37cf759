// The "physics.debug" system: the simulation's world drawn into the debug-drawing
// service on channels that begin with "physics.", hidden until the user shows them.
#include "vorn/contracts/debugdraw/debugdraw.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"

namespace vorn::modules::physics {

namespace dd = vorn::contracts::debugdraw;
using core::mathx::Color;
using core::mathx::Vec2;

namespace {

// The adapter through which the world draws into the service; one style reused for
// every primitive.
class physicsDrawSink final : public world::Drawer {
 public:
  // Sets just the colour; the channel and lifetime in st must already have been filled by Run.
  void Line(Vec2 a, Vec2 b, Color c) override {
    st.Color = c;
    d->Line(a, b, st);
  }
  void Circle(Vec2 centre, float radius, int, Color c) override {
    st.Color = c;
    d->Circle(centre, radius, st);
  }
  // Draws the inner nodes of the tree, coloured by height: the six colours repeat, so height 7
  // takes palette[1]. The height has to be zero or more, since a negative remainder would index
  // before the array.
  void tree(world::AABB2 box, int32_t height, bool leaf) {
    if (leaf) return;
    static constexpr Color palette[6] = {{0.95f, 0.45f, 0.35f, 0.5f}, {0.35f, 0.75f, 0.95f, 0.5f},
                                         {0.55f, 0.90f, 0.40f, 0.5f}, {0.95f, 0.80f, 0.30f, 0.5f},
                                         {0.80f, 0.45f, 0.95f, 0.5f}, {0.30f, 0.90f, 0.80f, 0.5f}};
    st.Color = palette[height % 6];
    d->AABB(box.Min, box.Max, st);
  }

  dd::Draw* d = nullptr;
  dd::Style st{};
};

class physicsDebugSystem final : public engine::System {
 public:
  void Run(engine::Context& ctx) override {
    systems::Sim* s = SimOf(ctx.World);
    static const engine::ServiceKey key = engine::KeyOf("debugdraw");
    dd::Draw* d = ctx.World ? ctx.World->Get<dd::Draw>(key) : nullptr;
    if (!s || !d || !d->Enabled()) return;
    d->HideByDefault("physics.");
    // Comes before any drawing because the primitives below live until cleared; without it each
    // run would pile its lines on top of the last run's.
    d->ClearChannel("physics.");
    // The service is looked up on each run, so the borrowed pointer is set again before the world
    // draws through the sink.
    sink.d = d;
    sink.st.Life = dd::Lifetime{dd::LifeUntilCleared, 0, 0};
    struct pass {
      std::string_view channel;
      world::DebugFlags flags;
    };
    // The islands pass asks for shapes as well, so that channel can be shown without
    // physics.shapes.
    static constexpr pass passes[] = {{"physics.shapes", world::DrawShapes},
                                      {"physics.contacts", world::DrawContacts},
                                      {"physics.aabbs", world::DrawAABBs},
                                      {"physics.joints", world::DrawJoints},
                                      {"physics.islands", world::DrawShapes | world::DrawIslands}};
    for (const pass& p : passes) {
      // An unwanted channel is skipped before the world is asked to draw, which saves the whole
      // pass.
      if (!d->Wants(p.channel)) continue;
      sink.st.Channel = p.channel;
      s->World().DebugDraw(sink, p.flags);
    }
    // The tree comes through a callback instead of the Drawer interface, since the colour and the
    // leaf test need height and leaf, which Line and Circle don't carry.
    if (d->Wants("physics.broadphase")) {
      sink.st.Channel = "physics.broadphase";
      s->World().DebugTree([this](world::AABB2 box, int32_t height, bool leaf) { sink.tree(box, height, leaf); });
    }
  }

 private:
  physicsDrawSink sink;
};

}  // namespace

std::shared_ptr<engine::System> newDebugSystem() { return std::make_shared<physicsDebugSystem>(); }

}  // namespace vorn::modules::physics
