// The area gizmos: the shared rectangle gizmo over each area component's "area" field,
// with the knockback arrow drawn over hit boxes.
#include <cmath>

#include "vorn/editor/core/gizmo/rect.hpp"
#include "vorn/modules/gameplay/editor/plugin.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::gameplay::editor {

namespace {

constexpr Color kHitColour{0.95f, 0.3f, 0.3f, 0.9f};

// The area of the node's component of the type, found through the schema.
template <class T>
std::pair<Rect, bool> gameplayArea(scene::Scene& s, scene::NodeHandle n) {
  const T* c = scene::Get<T>(s, n);
  // The flag separates a node without the component from one whose area happens to be empty.
  if (c == nullptr) return {{}, false};
  return {c->Area, true};
}

// Picks the typed reader by the schema's full type name. Any other name gives an empty function,
// so a new area component needs its own line here before newAreaGizmo can read it.
std::function<std::pair<Rect, bool>(scene::Scene&, scene::NodeHandle)> gameplayReader(std::string_view type) {
  if (type == "gameplay.Hitbox2D") return gameplayArea<Hitbox2D>;
  if (type == "gameplay.Hurtbox2D") return gameplayArea<Hurtbox2D>;
  if (type == "gameplay.KillZone2D") return gameplayArea<KillZone2D>;
  if (type == "gameplay.Checkpoint2D") return gameplayArea<Checkpoint2D>;
  if (type == "gameplay.Pickup2D") return gameplayArea<Pickup2D>;
  return nullptr;
}

}  // namespace

void drawKnockback(gizmo::DrawCtx* c, scene::Scene& s, scene::NodeHandle n) {
  const Hitbox2D* h = scene::Get<Hitbox2D>(s, n);
  if (h == nullptr || (h->Knockback.X == 0 && h->Knockback.Y == 0) || h->KnockbackFromCenter) return;
  const Mat3 m = s.World(n);
  // The centre is a point and takes the node's position; the knockback is a direction and must
  // not, hence ApplyVector.
  const Vec2 start = m.Apply({h->Area.X + h->Area.W / 2, h->Area.Y + h->Area.H / 2});
  const Vec2 v = m.ApplyVector(h->Knockback).Scale(0.15f);
  const Vec2 tip = start.Add(v);
  c->Line(start, tip, kHitColour);
  const float len = v.Len();
  // A transform that scales the knockback to nothing leaves no direction, and the division below
  // would be by zero.
  if (!(len > 0)) return;
  // The head has a fixed size whatever the arrow's length: with the tip at {2.5, 1} and u = {1,
  // 0}, its strokes end at {2.25, 1.12} and {2.25, 0.88}.
  const Vec2 u = v.Scale(1 / len), p{-u.Y, u.X};
  c->Line(tip, tip.Sub(u.Scale(0.25f)).Add(p.Scale(0.12f)), kHitColour);
  c->Line(tip, tip.Sub(u.Scale(0.25f)).Sub(p.Scale(0.12f)), kHitColour);
}

std::shared_ptr<gizmo::Gizmo> newAreaGizmo(const schema::TypeDescriptor* td, Color col, bool knockback) {
  gizmo::RectSpec sp;
  sp.First = 60;
  sp.MinSize = 0.1f;
  sp.HandlePx = 7;
  sp.Col = col;
  sp.Local = true;
  sp.Read = gameplayReader(td->FullName);
  // Reading uses the struct member, but writing goes through the schema field named "area", so the
  // type must declare a field of that name.
  sp.Write = gizmo::RectField(td, "area");
  if (knockback) sp.After = drawKnockback;
  return std::make_shared<gizmo::RectGizmo>(std::move(sp));
}

}  // namespace vorn::modules::gameplay::editor
