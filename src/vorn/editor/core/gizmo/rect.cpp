/*
 * Resizes a rectangle by eight handles, which are drawn in world space and picked in pixels. A
 * spec supplies the callbacks that read and write the rectangle and says whether it lies in the
 * node's local space. Begin keeps the handle index and the rectangle as it was; Update then works
 * from that start and the current mouse, so rounding and clamping don't build up during a drag. A
 * Begin that finds no handle or no rectangle leaves later updates without effect.
 */
#include "vorn/editor/core/gizmo/rect.hpp"

#include <algorithm>
#include <string>

#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::editor::core::gizmo {

Vec2 RectPoint(const Rect& r, int i) {
  const RectDir d = kRectHandles[size_t(i) & 7];
  return {r.X + r.W / 2 + float(d.X) * r.W / 2, r.Y + r.H / 2 + float(d.Y) * r.H / 2};
}

// Returns the handle nearest to the mouse, or -1 with distance 0. A handle at exactly the radius
// counts, and of two equally near the higher index wins.
int PickRectHandle(const Space& sp, const Mat3& m, const Rect& r, Vec2 mousePx, float radius, float* dist) {
  int best = -1;
  float bestD = radius;
  for (int i = 0; i < int(kRectHandles.size()); ++i) {
    const float d = sp.ToPixels(m.Apply(RectPoint(r, i))).Sub(mousePx).Len();
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  }
  if (dist != nullptr) *dist = best >= 0 ? bestD : 0;
  return best;
}

// Moves only the edges the handle points to and stops them minSize short of the opposite edge, so
// the rectangle never flips. With X 0, W 10 and minSize 1, pulling the right edge to -5 gives
// right = max(-5, 1) = 1.
Rect DragRect(const Rect& start, int i, Vec2 p, float minSize) {
  float left = start.X, right = start.X + start.W, low = start.Y, high = start.Y + start.H;
  const RectDir d = kRectHandles[size_t(i) & 7];
  if (d.X > 0) right = std::max(p.X, left + minSize);
  if (d.X < 0) left = std::min(p.X, right - minSize);
  if (d.Y > 0) high = std::max(p.Y, low + minSize);
  if (d.Y < 0) low = std::min(p.Y, high - minSize);
  return {left, low, right - left, high - low};
}

// Rounds the position itself to the grid, not the distance dragged.
Vec2 SnapPoint(Vec2 p, float step) { return {SnapStep(p.X, step), SnapStep(p.Y, step)}; }

// An unknown type or field gives a writer that does nothing. The writer keeps a pointer to the
// field descriptor, which must outlive it.
std::function<void(EditCtx*, const Rect&)> RectField(const schema::TypeDescriptor* td, std::string_view field) {
  const schema::FieldDescriptor* fd = td != nullptr ? td->Field(field) : nullptr;
  const uint64_t type = td != nullptr ? td->ID : 0;
  return [fd, type](EditCtx* e, const Rect& r) {
    if (fd == nullptr) return;
    SetProperty(e, type, fd, schema::Value{.Kind = schema::Kind::Rect, .R = r});
  };
}

bool RectGizmo::read(scene::Scene* s, NodeID id, Rect& r, Mat3& m) const {
  if (s == nullptr || !spec_.Read) return false;
  const scene::NodeHandle n = s->Handle(id);
  if (!s->IsAlive(n)) return false;
  auto [got, ok] = spec_.Read(*s, n);
  if (!ok) return false;
  r = got;
  m = spec_.Local ? s->World(n) : vorn::core::mathx::Mat3Identity();
  return true;
}

void RectGizmo::Draw(DrawCtx* c) {
  if (c == nullptr || c->Scene == nullptr) return;
  const scene::NodeHandle n = c->Scene->Handle(c->Node);
  if (!c->Scene->IsAlive(n)) return;
  // Runs even when the node has no rectangle to read; After runs only once one is drawn.
  if (spec_.Before) spec_.Before(c, *c->Scene, n);
  Rect r{};
  Mat3 m{};
  if (!read(c->Scene, c->Node, r, m)) return;
  const Color col = spec_.ThemeColor ? c->Colors.Rotate : spec_.Col;
  Vec2 w[8];
  for (int i = 0; i < 8; ++i) w[i] = m.Apply(RectPoint(r, i));
  // Joins handles 0 to 3 in a ring, so these must be the corners in order.
  for (int i = 0; i < 4; ++i) c->Line(w[i], w[(i + 1) % 4], col);
  for (int i = 0; i < 8; ++i) c->FillHandle(w[i], spec_.HandlePx, c->ColorOf(Part(spec_.First + i), col));
  if (spec_.After) spec_.After(c, *c->Scene, n);
}

std::pair<Hit, bool> RectGizmo::HitTest(HitCtx* c) {
  if (c == nullptr) return {{}, false};
  Rect r{};
  Mat3 m{};
  if (!read(c->Scene, c->Node, r, m)) return {{}, false};
  float d = 0;
  const int i = PickRectHandle(c->Space, m, r, c->MousePx, c->Space.Px(spec_.PickPx), &d);
  if (i < 0) return {{}, false};
  return {{Part(spec_.First + i), d}, true};
}

void RectGizmo::Begin(EditCtx* e, Hit h) {
  if (e == nullptr) return;
  e->Part = h.Part;
  // Parts are numbered from First, so a part below it comes out negative and is rejected.
  active_ = int(h.Part) - int(spec_.First);
  Mat3 m{};
  if (active_ < 0 || active_ > 7 || !read(e->Scene, e->Node, start_, m)) active_ = -1;
}

void RectGizmo::Update(EditCtx* e) {
  if (e == nullptr || active_ < 0 || active_ > 7 || e->Scene == nullptr || !spec_.Write) return;
  const scene::NodeHandle n = e->Scene->Handle(e->Node);
  if (!e->Scene->IsAlive(n)) return;
  const auto inv = (spec_.Local ? e->Scene->World(n) : vorn::core::mathx::Mat3Identity()).Inverse();
  if (!inv.Ok) return;
  Vec2 p = inv.Value.Apply(e->Mouse);
  // Snaps after the change into the rectangle's space, so under a scaled node the step counts in
  // local units.
  if (e->Snap.Enabled) p = SnapPoint(p, e->Snap.Move);
  spec_.Write(e, DragRect(start_, active_, p, spec_.MinSize));
}

}  // namespace vorn::editor::core::gizmo
