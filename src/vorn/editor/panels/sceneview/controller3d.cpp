/*
 * Runs the pointer state machine of the 3D view. Update hands each frame to the running drag,
 * navigation or press, and when idle decides what a new press starts. gizmoFrame fills editable_
 * and beginEdit reads it, so the two must run in that order within one frame. A drag is computed
 * from the transforms saved at the press, not from the previous frame, which lets cancel and
 * release return to the same saved state.
 */
#include "vorn/editor/panels/sceneview/controller3d.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::sceneview {

namespace mathx = vorn::core::mathx;
using scene::NodeHandle;

namespace {

// Compares exactly, so a drag brought back to its start records no edit while the smallest real
// change does.
bool sameTransform(const scene::Transform3D& a, const scene::Transform3D& b) {
  return a.Position == b.Position && a.Rotation == b.Rotation && a.Scale == b.Scale;
}

bool anyDown(const Input3& in) { return in.Down[0] || in.Down[1] || in.Down[2]; }

// The step must not be zero. With step 0.5, 1.26 gives 2.52, rounds to 3 and comes out as 1.5.
float snapTo(float v, float step) { return std::round(v / step) * step; }

}  // namespace

Controller3 NewController3() { return Controller3{}; }

void Controller3::SetViewport(float width, float height) {
  // A size of at least 1 keeps a collapsed panel from giving the camera an empty viewport.
  vp = {0, 0, mathx::Max(width, 1.0f), mathx::Max(height, 1.0f)};
}

Ray3 Controller3::Ray(Vec2 p) const {
  const auto r = View().ScreenToRay(p.X, p.Y);
  return {r.Origin, r.Dir};
}

// Collects the selected live 3D nodes that have no selected ancestor. A child already follows its
// parent, so editing both would move the child twice.
void Controller3::editable(Host3& host) {
  editable_.clear();
  scene::Scene* s = host.Scene();
  if (!s) return;
  const std::span<const NodeID> sel = host.Selected();
  auto selected = [&](NodeID id) { return std::find(sel.begin(), sel.end(), id) != sel.end(); };
  for (const NodeID& id : sel) {
    const NodeHandle n = s->Handle(id);
    if (!s->IsAlive(n) || s->Space(n) != scene::Space::ThreeD) continue;
    bool under = false;
    // Walks the whole chain of parents, since the selected ancestor may be several levels up. The
    // scene root itself is not considered.
    for (NodeHandle p = s->Parent(n); p.Gen != 0 && p != s->Root(); p = s->Parent(p)) {
      if (selected(s->ID(p))) {
        under = true;
        break;
      }
    }
    if (!under) editable_.push_back(n);
  }
}

Controller3::Placement Controller3::gizmoFrame(Host3& host) {
  Placement out;
  scene::Scene* s = host.Scene();
  if (!s || !host.ShowGizmo()) return out;
  editable(host);
  if (editable_.empty()) return out;
  // The pivot is the mean of the world positions: nodes at x 0 and 3 put it at 1.5.
  Vec3 sum{};
  for (NodeHandle n : editable_) sum = sum.Add(s->World4(n).Translation());
  out.Frame.Pivot = sum.Scale(1.0f / float(editable_.size()));
  out.Frame.Rotation = mathx::QuatIdentity();
  // Scaling uses the node's own axes whatever the host's axis setting. With several nodes the last
  // editable one gives the rotation; if its matrix does not decompose, the world axes stay.
  if (host.LocalAxes() || host.Tool3() == gizmo::Op3Scale) {
    const auto d = s->World4(editable_.back()).Decompose();
    if (d.Ok) out.Frame.Rotation = d.Rotation;
  }
  out.Frame.View = View();
  out.Ok = true;
  return out;
}

bool Controller3::Update(Host3& host, const Input3& in) {
  mouse = in.Mouse;
  if (editing) return updateEdit(host, in);
  // Any held button keeps the navigation going, not just the one that began it. The frame that
  // releases the last button is still consumed.
  if (nav != navNone) {
    if (!anyDown(in)) {
      nav = navNone;
    } else if (nav == navOrbit) {
      Cam.Orbit(in.Delta.X, in.Delta.Y);
    } else {
      Cam.Pan(in.Delta.X, in.Delta.Y, vp.H);
    }
    return true;
  }
  if (pressing) return updatePress(host, in);
  // Leaving the view matters only when idle; a drag, navigation or press has returned above and
  // goes on outside it.
  if (!in.Hovered) {
    hot = gizmo::Part3None;
    return false;
  }
  // The camera changes before the gizmo is placed and hit-tested, so both use the view as it is
  // now.
  if (in.Wheel != 0) Cam.Dolly(in.Wheel);
  if (in.Frame) FrameSelection(host);
  if (in.Pressed[1] || (in.Pressed[0] && in.Alt)) {
    nav = navOrbit;
    return true;
  }
  if (in.Pressed[2]) {
    nav = navPan;
    return true;
  }
  const Placement pl = gizmoFrame(host);
  const gizmo::Op3 op = host.Tool3();
  hot = gizmo::Part3None;
  Ray3 ray{};
  if (pl.Ok) {
    ray = Ray(in.Mouse);
    hot = gizmo::Hit3(op, ray.Origin, ray.Dir, pl.Frame);
  }
  if (!in.Pressed[0]) return in.Wheel != 0 || in.Frame;
  // When the gizmo cannot start a drag, the press falls through and becomes a click or a
  // rectangle.
  if (hot != gizmo::Part3None && beginEdit(host, in, pl.Frame, op)) return true;
  pressing = true;
  boxing = false;
  pressAt = in.Mouse;
  return true;
}

bool Controller3::beginEdit(Host3& host, const Input3& in, const gizmo::Frame3& f, gizmo::Op3 op) {
  const Ray3 ray = Ray(in.Mouse);
  // hot was set by Update for this same pointer position. A refused drag returns before anything
  // in edit changes.
  auto [drag, ok] = gizmo::BeginDrag3(op, hot, ray.Origin, ray.Dir, f);
  if (!ok) return false;
  scene::Scene& s = *host.Scene();
  edit.pressAt = in.Mouse;
  edit.moved = false;
  edit.drag = drag;
  edit.nodes.clear();
  edit.parents.clear();
  edit.before.clear();
  // The editable set is still the one gizmoFrame computed this frame.
  for (NodeHandle n : editable_) {
    const NodeHandle p = s.Parent(n);
    edit.nodes.push_back(s.ID(n));
    // The parent matrix is taken once, at the press; children of the root get the identity.
    edit.parents.push_back(p.Gen != 0 && p != s.Root() ? s.World4(p) : mathx::Mat4Identity());
    edit.before.push_back(s.Local3D(n));
  }
  editing = true;
  return true;
}

void Controller3::restore(scene::Scene& s) {
  for (size_t i = 0; i < edit.nodes.size(); ++i) {
    const NodeHandle n = s.Handle(edit.nodes[i]);
    if (s.IsAlive(n)) s.SetLocal3D(n, edit.before[i]);
  }
}

bool Controller3::updateEdit(Host3& host, const Input3& in) {
  scene::Scene* s = host.Scene();
  if (!s) {
    editing = false;
    return true;
  }
  if (in.Cancel) {
    restore(*s);
    editing = false;
    return true;
  }
  // The drag starts once the pointer is more than the slop away, over 4 pixels at scale 1. It then
  // stays started, even back at the press point. A release before that commits nothing.
  if (!edit.moved) {
    if (in.Mouse.Sub(edit.pressAt).Len() > in.slop()) {
      edit.moved = true;
    } else {
      if (!in.Down[0]) editing = false;
      return true;
    }
  }
  const Ray3 ray = Ray(in.Mouse);
  // When this pointer ray gives no usable delta, the nodes keep the transforms applied last.
  const auto [delta, ok] = edit.drag.Update(ray.Origin, ray.Dir, host.Snap3());
  if (ok) {
    for (size_t i = 0; i < edit.nodes.size(); ++i) {
      const NodeHandle n = s->Handle(edit.nodes[i]);
      if (!s->IsAlive(n)) continue;
      // The delta spans the whole drag, so it is applied to the saved transform; applying it to
      // the current one would add it again every frame.
      s->SetLocal3D(n, gizmo::ApplyDelta3(edit.before[i], edit.drag.Pivot, edit.parents[i], delta));
    }
  }
  if (in.Down[0]) return true;
  edits_.clear();
  for (size_t i = 0; i < edit.nodes.size(); ++i) {
    const NodeHandle n = s->Handle(edit.nodes[i]);
    if (!s->IsAlive(n)) continue;
    const scene::Transform3D now = s->Local3D(n);
    if (!sameTransform(now, edit.before[i])) edits_.push_back({edit.nodes[i], edit.before[i], now});
  }
  // The scene goes back to the before state, so the step is made from before and after
  // alone and a failing commit leaves the scene as it was.
  restore(*s);
  // Cleared before the host is called, so Busy already reports idle during the commit.
  editing = false;
  if (!edits_.empty()) host.Commit3D(gizmo::Label(edit.drag.Op), edits_);
  return true;
}

bool Controller3::updatePress(Host3& host, const Input3& in) {
  // Once set, boxing lasts until the press ends, so returning to the start does not turn the
  // rectangle into a click.
  if (!boxing && in.Mouse.Sub(pressAt).Len() > in.slop()) boxing = true;
  if (in.Cancel) {
    pressing = boxing = false;
    return true;
  }
  if (in.Down[0]) return true;
  scene::Scene* s = host.Scene();
  if (s) {
    if (boxing) {
      picked_ = BoxSelect3D(*s, host.Shapes(), mask, pressAt, in.Mouse, View());
      host.Select(picked_, in.Shift);
    } else {
      const Hit3D h = PickAt(host, in.Mouse);
      // Emptied first, so a plain click on nothing passes an empty list and clears the selection;
      // with shift the host is not called.
      picked_.clear();
      if (h.Hit) {
        picked_.push_back(s->ID(h.Node));
        host.Select(picked_, in.Shift);
      } else if (!in.Shift) {
        host.Select(picked_, false);
      }
    }
  }
  pressing = boxing = false;
  return true;
}

Hit3D Controller3::PickAt(Host3& host, Vec2 p) {
  scene::Scene* s = host.Scene();
  if (!s) return {};
  const Ray3 ray = Ray(p);
  const core::shape::Set& set = host.Shapes();
  const Hit3D shape = Pick3D(*s, set, mask, ray);
  const render::view::View v = View();
  // The 10 pixel reach is converted to world units at each position, so it stays equal on screen
  // at every depth.
  const Hit3D point = PickPoint3D(*s, set, mask, [&v](Vec3 at) { return gizmo::PxToWorld(at, 10, v); }, ray);
  if (point.Hit && (!shape.Hit || point.T < shape.T)) return point;
  return shape;
}

// Tries the shape under the pointer, then the ground plane y = 0, and falls back to the camera
// target when the ray meets neither.
Vec3 Controller3::DropPoint(Host3& host, Vec2 p, float step) {
  const Ray3 ray = Ray(p);
  Vec3 at = Cam.Target;
  scene::Scene* s = host.Scene();
  const Hit3D h = s ? Pick3D(*s, host.Shapes(), mask, ray) : Hit3D{};
  if (h.Hit) {
    at = ray.At(h.T);
  } else if (const auto g = intersectPlane(ray, {0, 0, 0}, {0, 1, 0}); g.Hit) {
    at = ray.At(g.T);
  }
  // Y is left unsnapped so that the point stays on the surface it hit.
  if (step > 0) {
    at.X = snapTo(at.X, step);
    at.Z = snapTo(at.Z, step);
  }
  return at;
}

// Falls back from the selection's bounds to the whole scene's, then to a cube from -1 to 1, so the
// camera gets a box to frame in each case.
void Controller3::FrameSelection(Host3& host) {
  Bounds3D b;
  if (scene::Scene* s = host.Scene()) {
    b = SelectionBounds(*s, host.Shapes(), host.Selected());
    if (!b.Ok) b = SceneBounds(*s, host.Shapes());
  }
  if (!b.Ok) b = {{{-1, -1, -1}, {1, 1, 1}}, true};
  Cam.Frame(b.Box.Min, b.Box.Max);
}

void Controller3::Orbit(core::document::ViewState& vs) const {
  vs.Orbit.Target = Cam.Target;
  vs.Orbit.Distance = Cam.Distance;
  vs.Orbit.Yaw = Cam.Yaw;
  vs.Orbit.Pitch = Cam.Pitch;
  vs.Orbit.FOV = Cam.FOV;
  vs.Orbit.Ortho = Cam.Ortho;
}

void Controller3::LoadOrbit(const core::document::ViewState& vs) {
  const auto& o = vs.Orbit;
  // Written as a negation so that a distance that is not a number also loads the default camera.
  if (!(o.Distance > 0)) {
    Cam = DefaultCamera3D();
    Cam.Ortho = o.Ortho;
    return;
  }
  Cam = Camera3D{o.Target, o.Distance, o.Yaw, o.Pitch, o.FOV <= 1 ? 60.0f : o.FOV, o.Ortho};
}

}  // namespace vorn::editor::panels::sceneview
