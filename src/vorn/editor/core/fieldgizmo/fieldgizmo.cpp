/*
 * Draws and edits component fields that carry a gizmo hint: a point, a vector or a radius. The
 * collected fields give each handle its part number, so drawing, hit testing and the start of a
 * drag rebuild the list in the same order and agree on which part is which. shapeOf turns a stored
 * value into world geometry, and Gizmo::Update does the reverse from the mouse position. Layer
 * draws the same shapes for the enabled nodes of the whole scene, without handles. Register
 * connects both to the editor.
 */
#include "vorn/editor/core/fieldgizmo/fieldgizmo.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::core::fieldgizmo {

namespace {

constexpr float kFieldTolerance = 9;
constexpr float kFieldHandle = 8;
constexpr float kAngleStep = 0.2617994f;  // 15 degrees

// The cast cuts towards zero, so the half is added with the sign of q and halves round away from
// zero. With step 2, 7 gives 8 and -7 gives -8.
float nearestMultiple(float v, float step) {
  const float q = v / step;
  return float(int64_t(q + (q < 0 ? -0.5f : 0.5f))) * step;
}

// The list keeps pointers to the descriptor and its field, so the descriptors must outlive the
// list.
void appendFields(const schema::TypeDescriptor* t, std::vector<Field>& list) {
  if (t == nullptr) return;
  for (const auto& f : t->Fields)
    if (!f.Hints.Gizmo.empty()) list.push_back({t, &f});
}

// Length of the matrix's first column, which is how long a local unit along X becomes in the
// world.
float columnLength(const vorn::core::mathx::Mat3& m) { return std::sqrt(m.M[0] * m.M[0] + m.M[1] * m.M[1]); }

}  // namespace

// Written as a negated comparison so that a NaN step also returns the value unchanged, like zero
// or a negative step.
Vec2 snapGrid(Vec2 v, float step) {
  if (!(step > 0)) return v;
  return {nearestMultiple(v.X, step), nearestMultiple(v.Y, step)};
}

// Turns the vector to the nearest multiple of step and keeps its length: (3, 4) lies at about 53
// degrees, so with 15-degree steps it becomes 60 degrees, about (2.5, 4.33). A zero vector has no
// angle and is returned as it is.
Vec2 snapAngle(Vec2 v, float step) {
  const float len = v.Len();
  if (len == 0 || !(step > 0)) return v;
  const float a = nearestMultiple(std::atan2(v.Y, v.X), step);
  return {std::cos(a) * len, std::sin(a) * len};
}

// Appends without clearing, so that Layer can gather several components into one list; callers
// clear it first. With script set, type is ignored and the fields come from the node's script
// attachments.
void collect(scene::Scene& s, scene::NodeHandle n, uint64_t type, bool script, std::vector<Field>& list) {
  schema::Registry* reg = s.Registry();
  if (reg == nullptr) return;
  if (!script) {
    appendFields(reg->ByID(type), list);
    return;
  }
  const auto* sc = static_cast<const scene::scriptcomp::ScriptComponent*>(s.GetByType(n, scene::scriptcomp::ScriptTypeID));
  if (sc == nullptr || !sc->Attachments) return;
  for (const auto& a : *sc->Attachments) {
    const schema::TypeDescriptor* t = reg->ByName(a.TypeName);
    if (t != nullptr && t->Kind == schema::TypeKind::Script) appendFields(t, list);
  }
}

// Returns false when the property cannot be read or the hint is unknown. k scales a vector's drawn
// length and does not affect points or radii.
std::pair<Shape, bool> shapeOf(scene::Scene& s, scene::NodeHandle n, const Field& f, float k) {
  auto v = s.GetProperty(n, f.T->ID, f.FD->ID);
  if (!v) return {{}, false};
  const auto m = s.World(n);
  const bool world = f.FD->Hints.GizmoSpace == "world";
  Shape sh;
  sh.Origin = {m.M[6], m.M[7]};
  if (f.FD->Hints.Gizmo == "point") {
    sh.Kind = ShapePoint;
    sh.Handle = world ? v->V : m.Apply(v->V);
  } else if (f.FD->Hints.Gizmo == "vector") {
    sh.Kind = ShapeVector;
    const Vec2 d = world ? v->V : m.ApplyVector(v->V);
    sh.Handle = sh.Origin.Add(d.Scale(k));
  } else if (f.FD->Hints.Gizmo == "radius") {
    sh.Kind = ShapeRadius;
    float r = (v->Kind == schema::Kind::Float32 || v->Kind == schema::Kind::Float64) ? float(v->F) : float(v->I);
    // A local radius grows with the X axis alone: radius 2 on a node whose first column has length
    // 3 is drawn as 6. Update divides by the same length.
    if (!world) r *= columnLength(m);
    sh.Radius = r;
    // The handle sits on the world's X axis from the origin, whatever the node's rotation.
    sh.Handle = sh.Origin.Add({r, 0});
  } else {
    return {{}, false};
  }
  return {sh, true};
}

// Never returns zero or less, because Update divides by it.
float Gizmo::factor() const {
  if (ctx_ == nullptr) return 0.1f;
  return ctx_->Overlay.Scale > 0 ? ctx_->Overlay.Scale : 0.1f;
}

void Gizmo::rebuild(scene::Scene& s, scene::NodeHandle n) {
  list_.clear();
  collect(s, n, t_, script_, list_);
}

void Gizmo::Draw(gizmo::DrawCtx* c) {
  if (c->Scene == nullptr) return;
  scene::Scene& s = *c->Scene;
  const scene::NodeHandle n = s.Handle(c->Node);
  if (!s.IsAlive(n)) return;
  rebuild(s, n);
  const float k = factor();
  for (size_t i = 0; i < list_.size(); ++i) {
    // A field without a shape is skipped but keeps its index, so the part numbers of the others do
    // not shift.
    auto [sh, ok] = shapeOf(s, n, list_[i], k);
    if (!ok) continue;
    const auto col = c->ColorOf(gizmo::Part(kFirstPart + i), c->Colors.Field);
    switch (sh.Kind) {
      case ShapePoint: {
        auto faint = col;
        faint.A *= 0.4f;
        c->Line(sh.Origin, sh.Handle, faint);
        break;
      }
      case ShapeRadius:
        if (c->Debug != nullptr) c->Debug->Circle(sh.Origin, sh.Radius, 48, col);
        break;
      default:
        c->Line(sh.Origin, sh.Handle, col);
        // A zero vector has no direction for an arrowhead. Its handle is still drawn below, so it
        // can be dragged out again.
        if (sh.Handle.X != sh.Origin.X || sh.Handle.Y != sh.Origin.Y)
          c->Triangle(sh.Handle, sh.Handle.Sub(sh.Origin), 12, 9, col);
        break;
    }
    c->FillHandle(sh.Handle, kFieldHandle, col);
  }
}

// Measures the mouse's distance in pixels to the handles alone, not to lines or circles.
std::pair<gizmo::Hit, bool> Gizmo::HitTest(gizmo::HitCtx* c) {
  if (c->Scene == nullptr) return {{}, false};
  scene::Scene& s = *c->Scene;
  const scene::NodeHandle n = s.Handle(c->Node);
  if (!s.IsAlive(n)) return {{}, false};
  rebuild(s, n);
  float best = kFieldTolerance * (c->Space.Scale > 0 ? c->Space.Scale : 1);
  int found = -1;
  const float k = factor();
  for (size_t i = 0; i < list_.size(); ++i) {
    auto [sh, ok] = shapeOf(s, n, list_[i], k);
    if (!ok) continue;
    const float d = c->Space.ToPixels(sh.Handle).Sub(c->MousePx).Len();
    // With <= a tie goes to the later field, whose handle is drawn on top.
    if (d <= best) {
      best = d;
      found = int(i);
    }
  }
  if (found < 0) return {{}, false};
  return {{gizmo::Part(kFirstPart + found), best}, true};
}

void Gizmo::Begin(gizmo::EditCtx* e, gizmo::Hit h) {
  e->Part = h.Part;
  // Cleared before the checks, so a Begin that finds no field cannot leave the last drag's field
  // for Update to write.
  active_ = {};
  if (e->Scene == nullptr) return;
  const scene::NodeHandle n = e->Scene->Handle(e->Node);
  if (!e->Scene->IsAlive(n)) return;
  rebuild(*e->Scene, n);
  // Copied out of list_, because drawing during the drag clears and refills that list.
  if (h.Part >= kFirstPart && size_t(h.Part - kFirstPart) < list_.size()) active_ = list_[h.Part - kFirstPart];
}

void Gizmo::Update(gizmo::EditCtx* e) {
  if (active_.FD == nullptr || e->Scene == nullptr) return;
  scene::Scene& s = *e->Scene;
  const scene::NodeHandle n = s.Handle(e->Node);
  if (!s.IsAlive(n)) return;
  const auto m = s.World(n);
  const auto inv = m.Inverse();
  // A world matrix without an inverse, as with a scale of zero, gives no way back to local values,
  // so the drag writes nothing.
  if (!inv.Ok) return;
  const Vec2 O{m.M[6], m.M[7]};
  uint16_t mods = 0;
  if (ctx_ != nullptr && ctx_->UI != nullptr) mods = ctx_->UI->Mods();
  const bool ctrl = (mods & platform::input::Mods::Ctrl) != 0, shift = (mods & platform::input::Mods::Shift) != 0;
  const float step = ctx_ != nullptr ? ctx_->Settings.SnapMove : 0;
  const bool world = active_.FD->Hints.GizmoSpace == "world";
  schema::Value v;
  const std::string& hint = active_.FD->Hints.Gizmo;
  if (hint == "point") {
    Vec2 p = e->Mouse;
    if (ctrl) p = snapGrid(p, step);
    // The grid is applied before this step, so a point snaps to world positions even when it is
    // stored in local space.
    if (!world) p = inv.Value.Apply(p);
    v.Kind = schema::Kind::Vec2;
    v.V = p;
  } else if (hint == "radius") {
    float r = e->Mouse.Sub(O).Len();
    const float len = columnLength(m);
    if (!world && len > 0) r /= len;
    // Here the stored value is snapped, after the scale is taken out. With scale 2, step 0.5 and
    // the mouse 3.1 away, 1.55 becomes 1.5.
    if (ctrl) r = snapGrid({r, 0}, step).X;
    v.Kind = active_.FD->Kind == schema::Kind::Float64 ? schema::Kind::Float64 : schema::Kind::Float32;
    v.F = r;
  } else if (hint == "vector") {
    Vec2 d = e->Mouse.Sub(O);
    if (shift) d = snapAngle(d, kAngleStep);
    // Undoes the drawing scale: with a factor of 0.1, a drag of 1 world unit stores a length of
    // 10.
    d = d.Scale(1 / factor());
    // Subtracting the two transformed points cancels the translation. For a node at (5, 0) with
    // scale 2, d = (4, 0) gives 4.5 - 2.5 = 2 along X.
    if (!world) d = inv.Value.Apply(O.Add(d)).Sub(inv.Value.Apply(O));
    if (ctrl) d = snapGrid(d, step);
    v.Kind = schema::Kind::Vec2;
    v.V = d;
  } else {
    return;
  }
  gizmo::SetProperty(e, active_.T->ID, active_.FD, v);
}

void Layer::draw(context::VectorSink& sink) {
  if (sink.Scene == nullptr) return;
  scene::Scene& s = *sink.Scene;
  context::VectorSink::Colour colour{};
  if (ctx_ != nullptr && ctx_->UI != nullptr) {
    const auto& c = ctx_->UI->Theme.FieldGizmo;
    colour = {c.R, c.G, c.B, c.A};
  }
  // Parents before children; the root carries no fields of its own.
  std::vector<scene::NodeHandle>& stack = stack_;
  stack.clear();
  s.Children(s.Root(), [&](scene::NodeHandle c) {
    stack.push_back(c);
    return true;
  });
  // The stack pops from its end, so reversing makes the first child come out first.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const scene::NodeHandle n = stack.back();
    stack.pop_back();
    // Leaving here skips the children as well, since they are pushed further down.
    if (!s.IsAlive(n) || !s.EffectiveEnabled(n)) continue;
    list_.clear();
    s.ComponentsOf(n, [&](schema::TypeID type) {
      collect(s, n, type, type == scene::scriptcomp::ScriptTypeID, list_);
    });
    for (const Field& f : list_) {
      // A scale of 1 draws vectors at full length, unlike the gizmo, which applies the overlay
      // scale.
      auto [sh, ok] = shapeOf(s, n, f, 1);
      if (!ok) continue;
      if (sh.Kind == ShapePoint && sink.Line) {
        const float h = 5 * sink.Px;
        sink.Line({sh.Handle.X - h, sh.Handle.Y}, {sh.Handle.X + h, sh.Handle.Y}, colour);
        sink.Line({sh.Handle.X, sh.Handle.Y - h}, {sh.Handle.X, sh.Handle.Y + h}, colour);
      } else if (sh.Kind == ShapeRadius) {
        sink.Circle(sh.Origin, sh.Radius, colour);
      } else if (sh.Kind == ShapeVector) {
        sink.Arrow(sh.Origin, sh.Handle.Sub(sh.Origin), colour);
      }
    }
    const size_t at = stack.size();
    s.Children(n, [&](scene::NodeHandle c) {
      stack.push_back(c);
      return true;
    });
    // Reverses just the children added now. They lie above the waiting siblings, so a node's whole
    // subtree is drawn before its next sibling.
    std::reverse(stack.begin() + int64_t(at), stack.end());
  }
}

// Returns at the first failed registration, in which case the layer is not added. The gizmos and
// the layer are given the address of ed, so ed must outlive them.
vorn::core::errs::Status Register(context::Editor& ed, gizmo::Registry& reg) {
  if (!ed.Types) return {};
  schema::Registry* schemaReg = ed.Types->Schema();
  if (schemaReg == nullptr) return {};
  for (const schema::TypeDescriptor* t : schemaReg->Components()) {
    // Scripts get one gizmo of their own after the loop, registered without a look at the fields,
    // because those depend on each node's attachments.
    if (t->ID == scene::scriptcomp::ScriptTypeID) continue;
    bool any = false;
    for (const auto& f : t->Fields) any = any || !f.Hints.Gizmo.empty();
    if (!any) continue;
    if (auto st = reg.Register(t->ID, std::make_shared<Gizmo>(&ed, t->ID, false)); !st) return st;
  }
  if (auto st = reg.Register(scene::scriptcomp::ScriptTypeID, std::make_shared<Gizmo>(&ed, 0, true)); !st) return st;
  // The same shapes on every active node, as a vector layer; it shows with the vectors
  // (the scene view's V) unless its own toggle is switched off.
  auto layer = std::make_shared<Layer>(&ed);
  // The lambda's copy of the shared pointer keeps the layer alive after this function returns.
  ed.Vectors.push_back(context::VectorLayer{.ID = std::string(kLayerID),
                                           .Title = i18n::Text{"editor.fieldgizmo.fields", "Fields"},
                                           .Draw = [layer](context::VectorSink& sink) { layer->draw(sink); }});
  // Toggle flips the state, so the test keeps a layer that is already on from being switched off.
  if (!ed.Overlay.On("vectors." + std::string(kLayerID))) ed.Overlay.Toggle("vectors." + std::string(kLayerID));
  return {};
}

}  // namespace vorn::editor::core::fieldgizmo
