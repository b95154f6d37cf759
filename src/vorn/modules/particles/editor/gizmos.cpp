// The emitter shape gizmo.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/particles/editor/editor.hpp"
#include "vorn/modules/particles/editor/gizmos.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::particles::editor {

using mathx::Vec2;

// Draws an emitter's shape and direction and turns handle drags into property edits. handles gives
// the positions in node space for both Draw and HitTest, so what is seen is what can be picked.
// Begin stores the picked part, and Update maps the mouse back through the inverse world matrix
// and writes the matching field. This distance keeps the direction handle beyond the shape and at
// least 0.8 from the offset: a circle of radius 2 gives 2.4, one of radius 0.1 gives 0.8.
float directionDistance(const ParticleSystem2D& p) {
  switch (p.Shape) {
    case Shape::Circle:
      return std::max(0.8f, p.Radius + 0.4f);
    case Shape::Rect:
      return std::max(0.8f, 0.5f * std::sqrt(p.RectSize.X * p.RectSize.X + p.RectSize.Y * p.RectSize.Y) + 0.3f);
    case Shape::Edge:
      return std::max({0.8f, p.EdgeA.Len() + 0.3f, p.EdgeB.Len() + 0.3f});
    default:
      return 0.8f;
  }
}

// Offset and direction must stay the first two entries, since Draw takes its arrow from them. With
// a radius of 0 the radius handle lies on the offset and, coming later, is the one picked, so the
// circle can be pulled open again.
std::vector<shapeHandle> handles(const ParticleSystem2D& p) {
  const float l = directionDistance(p);
  const Vec2 dir{float(std::cos(double(p.Direction))), float(std::sin(double(p.Direction)))};
  std::vector<shapeHandle> out = {{kPartOffset, p.Offset}, {kPartDirection, p.Offset.Add(dir.Scale(l))}};
  switch (p.Shape) {
    case Shape::Circle:
      out.push_back({kPartRadius, p.Offset.Add({p.Radius, 0})});
      break;
    case Shape::Rect:
      // The corner is half the size away from the centre: a size of (4, 2) puts the handle at (2,
      // 1) from the offset.
      out.push_back({kPartSize, p.Offset.Add(p.RectSize.Scale(0.5f))});
      break;
    case Shape::Edge:
      out.push_back({kPartEdgeA, p.Offset.Add(p.EdgeA)});
      out.push_back({kPartEdgeB, p.Offset.Add(p.EdgeB)});
      break;
    default:
      break;
  }
  return out;
}

float snapDirection(float angle, float stepDegrees) {
  // The editor's rotate step is in degrees and the direction in radians: the step is
  // converted first, so a 15° step gives multiples of 15°, not of 15 radians (which
  // rounded every small angle to 0).
  if (!(stepDegrees > 0)) return angle;
  // With a 15° step, 0.3 rad is 1.15 steps, which rounds to one step, 0.262 rad.
  const double step = double(stepDegrees) * std::numbers::pi / 180.0;
  return float(std::round(double(angle) / step) * step);
}

namespace {
// Gives null for a missing scene, a dead node or a node without the component; world is written
// only when the component is found.
const ParticleSystem2D* emitterOf(scene::Scene* s, vorn::core::ids::NodeID id, mathx::Mat3* world) {
  if (s == nullptr) return nullptr;
  const scene::NodeHandle n = s->Handle(id);
  if (!s->IsAlive(n)) return nullptr;
  const ParticleSystem2D* p = scene::Get<ParticleSystem2D>(*s, n);
  if (p != nullptr && world != nullptr) *world = s->World(n);
  return p;
}
}  // namespace

void shapeGizmo::Draw(gz::DrawCtx* c) {
  mathx::Mat3 w{};
  const ParticleSystem2D* p = emitterOf(c->Scene, c->Node, &w);
  if (p == nullptr) return;
  const auto hs = handles(*p);
  const mathx::Color col = c->Colors.Field;
  c->Arrow(w.Apply(hs[0].at), w.Apply(hs[1].at), col);
  // Each point goes through the world matrix separately, so rotation and uneven scale show as they
  // are: a circle may appear as an ellipse.
  auto line = [&](Vec2 a, Vec2 b) { c->Line(w.Apply(p->Offset.Add(a)), w.Apply(p->Offset.Add(b)), col); };
  switch (p->Shape) {
    case Shape::Circle: {
      Vec2 prev{p->Radius, 0};
      // Forty segments of 9° each; the last ends at the full turn, which closes the circle.
      for (int i = 1; i <= 40; ++i) {
        const double t = 2 * std::numbers::pi * i / 40;
        const Vec2 q{p->Radius * float(std::cos(t)), p->Radius * float(std::sin(t))};
        line(prev, q);
        prev = q;
      }
      break;
    }
    case Shape::Rect: {
      const float hx = p->RectSize.X / 2, hy = p->RectSize.Y / 2;
      const Vec2 k[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
      for (int i = 0; i < 4; ++i) line(k[i], k[(i + 1) % 4]);
      break;
    }
    case Shape::Edge:
      line(p->EdgeA, p->EdgeB);
      break;
    default:
      break;
  }
  for (const auto& h : hs) c->FillHandle(w.Apply(h.at), 7, c->ColorOf(h.part, col));
}

std::pair<gz::Hit, bool> shapeGizmo::HitTest(gz::HitCtx* c) {
  mathx::Mat3 w{};
  const ParticleSystem2D* p = emitterOf(c->Scene, c->Node, &w);
  if (p == nullptr) return {{}, false};
  // The pick radius is 9 pixels times the space's scale, so 18 at scale 2; a scale of zero or less
  // falls back to 9.
  float best = c->Space.Scale > 0 ? 9 * c->Space.Scale : 9;
  gz::Hit hit{0, best};
  bool found = false;
  for (const auto& h : handles(*p)) {
    const Vec2 px = c->Space.ToPixels(w.Apply(h.at));
    const float d = std::hypot(px.X - c->MousePx.X, px.Y - c->MousePx.Y);
    // best shrinks with each match, so the nearest handle wins.
    if (d <= best) {
      best = d;
      hit = {h.part, d};
      found = true;
    }
  }
  return {hit, found};
}

void shapeGizmo::Begin(gz::EditCtx* e, gz::Hit h) { e->Part = h.Part; }

// Nothing is left to commit: Update has already passed each value to SetProperty.
void shapeGizmo::End(gz::EditCtx*) {}

// Sets values from the mouse position itself, not from the distance dragged, so no start state is
// kept.
void shapeGizmo::Update(gz::EditCtx* e) {
  mathx::Mat3 w{};
  const ParticleSystem2D* p = emitterOf(e->Scene, e->Node, &w);
  if (p == nullptr || td == nullptr) return;
  const auto inv = w.Inverse();
  // A node scaled to zero has no inverse, and the drag then changes nothing.
  if (!inv.Ok) return;
  Vec2 at = inv.Value.Apply(e->Mouse);
  // The direction is left out because it snaps by angle below. The others snap in node space,
  // before the offset is subtracted.
  if (e->Snap.Enabled && e->Snap.Move > 0 && e->Part != kPartDirection)
    at = {gz::SnapStep(at.X, e->Snap.Move), gz::SnapStep(at.Y, e->Snap.Move)};
  const Vec2 r = at.Sub(p->Offset);
  const char* field = nullptr;
  schema::Value v;
  switch (e->Part) {
    case kPartOffset:
      field = "offset", v = {.Kind = schema::Kind::Vec2, .V = at};
      break;
    case kPartDirection: {
      // On the offset itself there is no direction to read, so the old one is kept.
      if (r.X == 0 && r.Y == 0) return;
      float angle = float(std::atan2(double(r.Y), double(r.X)));
      if (e->Snap.Enabled) angle = snapDirection(angle, e->Snap.Rotate);
      field = "direction", v = {.Kind = schema::Kind::Float32, .F = double(angle)};
      break;
    }
    case kPartRadius:
      field = "radius", v = {.Kind = schema::Kind::Float32, .F = double(r.Len())};
      break;
    case kPartSize:
      // The rectangle is centred on the offset, so the size is twice the distance on each axis;
      // dragging to (-2, 1) gives (4, 2), never a negative size.
      field = "rectSize", v = {.Kind = schema::Kind::Vec2, .V = {2 * std::fabs(r.X), 2 * std::fabs(r.Y)}};
      break;
    case kPartEdgeA:
      field = "edgeA", v = {.Kind = schema::Kind::Vec2, .V = r};
      break;
    case kPartEdgeB:
      field = "edgeB", v = {.Kind = schema::Kind::Vec2, .V = r};
      break;
    default:
      return;
  }
  if (const schema::FieldDescriptor* f = td->Field(field)) gz::SetProperty(e, td->ID, f, v);
}

}  // namespace vorn::modules::particles::editor
