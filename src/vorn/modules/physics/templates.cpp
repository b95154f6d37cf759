// The five node templates of the Create menu's "Physics" section, and the fitting of a
// new box, circle or capsule collider to the visual rectangle of its node. Both are
// authoring aids, never part of the simulation.
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics {

namespace module = vorn::engine::module;
using namespace components;

namespace {

// Each default is assigned only if Add returned a component, and it replaces the component as a
// whole. The templates below that change single fields therefore do so after this assignment.
void physicsRigidBody(scene::Scene& s, scene::NodeHandle n) {
  if (auto* b = scene::Add<Body2D>(s, n)) *b = DefaultBody2D();
  if (auto* c = scene::Add<BoxCollider2D>(s, n)) *c = DefaultBox();
}
// There is no Body2D on purpose: Sync gives a collider without a body a static body of its own.
void physicsStaticCollider(scene::Scene& s, scene::NodeHandle n) {
  if (auto* c = scene::Add<BoxCollider2D>(s, n)) *c = DefaultBox();
}
void physicsTrigger(scene::Scene& s, scene::NodeHandle n) {
  if (auto* c = scene::Add<BoxCollider2D>(s, n)) {
    *c = DefaultBox();
    c->Common.IsTrigger = true;
    // With density 0 the zone adds no mass to a body it may later belong to.
    c->Common.Density = 0;
  }
}
void physicsPlatform(scene::Scene& s, scene::NodeHandle n) {
  if (auto* b = scene::Add<Body2D>(s, n)) {
    *b = DefaultBody2D();
    b->Type = BodyStatic;
  }
  if (auto* c = scene::Add<EdgeCollider2D>(s, n)) {
    *c = DefaultEdge();
    c->OneSided = true;
  }
}
void physicsBall(scene::Scene& s, scene::NodeHandle n) {
  if (auto* b = scene::Add<Body2D>(s, n)) *b = DefaultBody2D();
  if (auto* c = scene::Add<CircleCollider2D>(s, n)) {
    *c = DefaultCircle();
    // Two shapes in contact use the larger restitution, so the ball bounces with at least 0.6 on
    // any floor.
    c->Common.Restitution = 0.6f;
  }
}

}  // namespace

void registerTemplates(module::Registry& r) {
  struct row {
    const char* key;
    const char* name;
    const char* icon;
    void (*setup)(scene::Scene&, scene::NodeHandle);
  };
  const row rows[] = {{"rigidbody", "Rigid Body", "comp.rigidbody", physicsRigidBody},
                      {"static", "Static Collider", "tpl.static", physicsStaticCollider},
                      {"trigger", "Trigger", "tpl.trigger", physicsTrigger},
                      {"platform", "Platform", "tpl.platform", physicsPlatform},
                      {"ball", "Ball", "tpl.ball", physicsBall}};
  // The row key becomes the end of the ID, so "ball" registers as "physics.ball". The description
  // is built anew for each row because it is moved into the registry.
  for (const row& w : rows) {
    module::TemplateDesc t{};
    t.ID = std::string("physics.") + w.key;
    t.Name = w.name;
    t.Menu = "Physics";
    t.Icon = w.icon;
    t.Space = schema::SpaceKind::TwoD;
    t.Setup = w.setup;
    r.Template(std::move(t));
  }
}

// X and Y are a corner of the rectangle, so half the size is added to reach the centre: a
// rectangle at (-1, 0) of 4 by 2 gives offset (1, 1) and size (4, 2). Without a rectangle the
// collider keeps its values.
void fitBox(const module::AddContext& ctx, BoxCollider2D* c) {
  auto r = ctx.VisualRect();
  if (!r.Ok) return;
  c->Common.Offset = {r.Value.X + 0.5f * r.Value.W, r.Value.Y + 0.5f * r.Value.H};
  c->Size = {r.Value.W, r.Value.H};
}
void fitCircle(const module::AddContext& ctx, CircleCollider2D* c) {
  auto r = ctx.VisualRect();
  if (!r.Ok) return;
  c->Common.Offset = {r.Value.X + 0.5f * r.Value.W, r.Value.Y + 0.5f * r.Value.H};
  // Half the shorter side keeps the circle inside the rectangle: 4 by 2 gives radius 1.
  c->Radius = 0.5f * std::min(r.Value.W, r.Value.H);
}
void fitCapsule(const module::AddContext& ctx, CapsuleCollider2D* c) {
  auto r = ctx.VisualRect();
  if (!r.Ok) return;
  c->Common.Offset = {r.Value.X + 0.5f * r.Value.W, r.Value.Y + 0.5f * r.Value.H};
  // Length includes the caps, so it takes the whole width. A rectangle of 4 by 2 gives length 4
  // and radius 1, which leaves a straight part of 2 between the caps.
  c->Length = r.Value.W;
  c->Radius = 0.5f * std::min(r.Value.W, r.Value.H);
}

}  // namespace vorn::modules::physics
