// The 2D view's mouse handling: pan with the middle or right button, zoom with the wheel
// around the mouse, presses that pick, select or start a gizmo drag, and the running drag
// (a gizmo or a box selection) until the button is released. A gizmo drag is one
// history transaction; Escape or a click that never moved 4 points aborts it.
#include <cmath>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/pick2d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// Turns the mouse state of each UI frame into camera moves, selection changes and gizmo edits.
// mode_ names the gesture that holds the mouse (pan, box or gizmo), and a new one starts only from
// idle. A press tries the gizmo handles first, then the nodes, and otherwise opens a selection
// box. A gizmo drag lives in edit_, tx_ and active_: beginGizmo fills them, dragGizmo commits or
// aborts, and endGizmo clears them. Handles are tested at the pivot that updatePivot last stored,
// so it has to run after the active node or its transform changes.
constexpr int kLeft = 0, kRight = 1, kMiddle = 2;
constexpr int kEscapeKey = 41;
constexpr float kDragSlop = 4;
constexpr float kZoomStep = 1.15f;
constexpr float kZoomMin = 1, kZoomMax = 4096;

bool inside(Rect r, Vec2 p) { return p.X >= r.X && p.Y >= r.Y && p.X < r.X + r.W && p.Y < r.Y + r.H; }
float dist(Vec2 a, Vec2 b) { return a.Sub(b).Len(); }

}  // namespace

bool Panel::Hidden(scene::Scene& s, scene::NodeHandle n) const {
  return iso_.on && !iso_.visible.contains(s.ID(n));
}

core::shape::Set Panel::shapes() const {
  core::shape::Set set;
  set.Reg = d_.View != nullptr ? d_.View->Shapes() : nullptr;
  set.Res = d_.Resolver;
  // The filter captures this, so a set made during isolation must not outlive the panel.
  if (iso_.on) set.Hide = [this](scene::Scene& s, scene::NodeHandle n) { return Hidden(s, n); };
  return set;
}

bool Panel::snapping() const {
  ui::core::Context* ui = UI();
  const bool ctrl = ui != nullptr && (ui->Mods() & platform::input::Mods::Ctrl) != 0;
  // Ctrl inverts the setting while held: it suspends snapping when Snap is on and turns it on when
  // Snap is off.
  return d_.Tools != nullptr && d_.Tools->Snap != ctrl;
}

float ClampZoom(float z) {
  if (!(z >= kZoomMin)) return kZoomMin;  // NaN too
  return z > kZoomMax ? kZoomMax : z;
}

void Panel::input(docns::SceneDocument& doc) {
  ui::core::Context& ui = *UI();
  const uint64_t id = ui.ID("view");
  const Vec2 mouse = ui.Mouse();
  const bool overBar = inside(barRect_, mouse);
  const bool hovering = !overBar && ui.MouseOver(id, rect_);
  auto& cam = doc.View.Camera;
  if (hovering && mode_ == ModeIdle && (ui.MousePressed(kMiddle) || ui.MousePressed(kRight))) {
    mode_ = ModePan;
    // Both buttons pressed in one frame count as a middle pan, so the release opens no menu.
    panRight_ = ui.MousePressed(kRight) && !ui.MousePressed(kMiddle);
    panStart_ = mouse;
    panMoved_ = false;
    ui.CaptureMouse(id);
  }
  if (mode_ == ModePan) {
    if (ui.MouseDown(kMiddle) || ui.MouseDown(kRight)) {
      // The slop only separates a right click, which opens the menu, from a pan; the camera
      // follows the mouse from the first point.
      if (dist(mouse, panStart_) > kDragSlop) panMoved_ = true;
      const Vec2 d = ui.MouseDelta();
      // Screen distance over zoom is world distance: at zoom 4, dragging 20 to the right moves the
      // camera 5 units left, and the content stays under the mouse.
      cam.Position = cam.Position.Sub(d.Scale(1 / cam.Zoom));
      if (panMoved_) ui.SetCursorShape(ui::core::CursorMove);
    } else {
      mode_ = ModeIdle;
      ui.ReleaseMouse();
      if (panRight_ && !panMoved_) openMenu(doc);
    }
  }
  if (mode_ == ModeGizmo) dragGizmo(doc);
  if (mode_ == ModeBox) dragBox(doc);
  if (hovering) {
    const auto* in = ui.Input();
    float amount = 0;
    if (in != nullptr) {
      const auto sc = ui.Scroll();
      // Forty scrolled pixels weigh as much as one line (0.25 * 40 / 10 = 1), and one line turns
      // zoom 100 into 115.
      amount = sc.Lines.Y + 0.25f * (sc.Pixels.Y / 10);
      if (in->WheelFlipped()) amount = -amount;
    }
    if (amount != 0) {
      // The world point under the mouse is taken before and after the zoom, and the camera shifts
      // by the difference to keep that point in place. The first RefreshView lets WorldAt see the
      // new zoom, the second lets the hit tests below see the shifted camera.
      const Vec2 before = WorldAt(mouse.X, mouse.Y);
      cam.Zoom = ClampZoom(cam.Zoom * std::pow(kZoomStep, amount));
      RefreshView(doc);
      const Vec2 after = WorldAt(mouse.X, mouse.Y);
      cam.Position = cam.Position.Add(before.Sub(after));
      RefreshView(doc);
    }
  }
  // Presses come after the running drags, so a gesture that begins here gets its first drag step
  // in the next call.
  if (mode_ == ModeIdle && !overBar && ui.Pressed(id, rect_)) press(doc, id);
  // Rebuilt on each call, so no part stays hot during a gesture or after the mouse has left the
  // view.
  hot_ = 0;
  hotGizmo_ = nullptr;
  if (mode_ == ModeIdle && hovering) {
    auto h = hitGizmo(doc);
    if (h.g != nullptr) {
      hot_ = h.hit.Part;
      hotGizmo_ = h.g;
    }
  }
}

void Panel::press(docns::SceneDocument& doc, uint64_t id) {
  ui::core::Context& ui = *UI();
  const Vec2 mouse = ui.Mouse();
  const Vec2 p = WorldAt(mouse.X, mouse.Y);
  if (auto h = hitGizmo(doc); h.g != nullptr) {
    beginGizmo(doc, id, h.g, h.hit, p);
    return;
  }
  scene::Scene* s = doc.Scene();
  const uint16_t mods = ui.Mods();
  const bool ctrl = (mods & platform::input::Mods::Ctrl) != 0, shift = (mods & platform::input::Mods::Shift) != 0;
  if (s != nullptr && d_.Selection != nullptr) {
    auto [n, hit] = Pick(*s, shapes(), p);
    if (hit) {
      const ids::NodeID nid = s->ID(n);
      const ids::NodeID one[] = {nid};
      // A plain press on a node that is already selected changes nothing, which lets a selection
      // of several nodes be dragged by one of them.
      if (ctrl)
        d_.Selection->ToggleSelection(nid);
      else if (shift)
        d_.Selection->AddToSelection(one);
      else if (!d_.Selection->IsSelected(nid))
        d_.Selection->Select(one);
      d_.Selection->Picked(ID());
      // A double click with tool 0 switches to the move tool and falls through to the next test,
      // so the same press can already start the drag.
      if (d_.Tools != nullptr && ui.DoubleClicked(id) && d_.Tools->Tool == 0) {
        d_.Tools->Tool = 1;
        gizmo_.Mode = gizmo::ModeMove;
      }
      if (d_.Tools != nullptr && d_.Tools->Tool == 1 && d_.Selection->IsSelected(nid) && !ctrl) {
        // The press may just have changed the active node, and beginGizmo hands activeNode_ to the
        // edit, so the pivot is recomputed first.
        updatePivot(doc);
        beginGizmo(doc, id, &gizmo_, {gizmo::PartMoveFree, 0}, p);
      }
      return;
    }
  }
  mode_ = ModeBox;
  boxStart_ = boxEnd_ = mouse;
  // Taken at the press; letting go of Shift or Ctrl during the drag does not change what the box
  // will do.
  boxAdd_ = shift || ctrl;
  ui.CaptureMouse(id);
}

void Panel::updatePivot(docns::SceneDocument& doc) {
  hasPivot_ = false;
  auto* sel = d_.Selection != nullptr ? d_.Selection->SelectionState() : nullptr;
  scene::Scene* s = doc.Scene();
  if (sel == nullptr || s == nullptr) return;
  auto [item, ok] = sel->Active();
  // The active item can belong to another document, whose node IDs mean nothing in this scene.
  if (!ok || item.Doc != doc.ID) return;
  const scene::NodeHandle h = s->Handle(item.Node);
  if (!s->IsAlive(h)) return;
  const auto w = s->World(h);
  // Elements 6 and 7 hold the translation, 0 and 1 the transformed X axis. Its angle is the
  // rotation whatever its length: an axis of (0, 2) gives 90 degrees.
  pivot_ = {w.M[6], w.M[7]};
  rotation_ = std::atan2(w.M[1], w.M[0]);
  activeNode_ = item.Node;
  hasPivot_ = true;
}

Panel::GizmoHit Panel::hitGizmo(docns::SceneDocument& doc) {
  if (!hasPivot_) return {};
  ui::core::Context& ui = *UI();
  gizmo::HitCtx c;
  c.Space = space_;
  c.Scene = doc.Scene();
  c.Node = activeNode_;
  c.Pivot = pivot_;
  c.Rotation = rotation_;
  const Vec2 m = ui.Mouse();
  // Hit tests work in pixels from the view's corner: at scale 2, a mouse 10 points right of the
  // left edge is at 20.
  c.MousePx = {(m.X - rect_.X) * scale_, (m.Y - rect_.Y) * scale_};
  GizmoHit out;
  if (gizmos_ && c.Scene != nullptr) {
    // The first component gizmo that reports a hit wins, the rest return at once, and the
    // transform gizmo is asked only when none was hit.
    gizmos_->ForEach(c.Scene, c.Scene->Handle(activeNode_), [&](gizmo::Gizmo& g) {
      if (out.g != nullptr) return;
      auto [h, ok] = g.HitTest(&c);
      if (ok) out = {&g, h};
    });
    if (out.g != nullptr) return out;
  }
  if (d_.Tools != nullptr && d_.Tools->Tool != 0) {
    auto [h, ok] = gizmo_.HitTest(&c);
    if (ok) return {&gizmo_, h};
  }
  return {};
}

std::string Panel::GizmoLabel(uint8_t mode) {
  switch (mode) {
    case gizmo::ModeRotate:
      return i18n::Tr("editor.sceneview.rotate", "Rotate");
    case gizmo::ModeScale:
      return i18n::Tr("editor.sceneview.scale", "Scale");
    default:
      return i18n::Tr("editor.sceneview.move", "Move");
  }
}

void Panel::beginGizmo(docns::SceneDocument& doc, uint64_t id, gizmo::Gizmo* g, gizmo::Hit hit, Vec2 at) {
  ui::core::Context& ui = *UI();
  // A locked history refuses the drag before any state is touched, so mode_ stays idle and only
  // the reason is shown.
  if (auto [why, locked] = doc.History.Locked(); locked) {
    if (d_.Notices != nullptr) d_.Notices->Notify(core::context::LevelWarning, why);
    return;
  }
  scene::Scene* s = doc.Scene();
  if (s == nullptr || d_.Selection == nullptr) return;
  scratch_.assign(d_.Selection->Selected().begin(), d_.Selection->Selected().end());
  std::vector<ids::NodeID> top;
  // A child follows its parent's transform, so editing both would move it twice; only the topmost
  // selected nodes enter the edit.
  for (scene::NodeHandle h : core::clipboard::TopLevel(*s, scratch_)) top.push_back(s->ID(h));
  if (top.empty()) return;
  const std::string label = g == &gizmo_ ? GizmoLabel(gizmo_.Mode) : i18n::Tr("editor.sceneview.edit", "Edit");
  const auto& t = *d_.Tools;
  edit_ = gizmo::NewEdit(s, top, activeNode_, at, {snapping(), t.SnapMove, t.SnapRotate, t.SnapScale});
  tx_ = doc.History.Begin(label);
  edit_->Tx = tx_.get();
  txDoc_ = doc.ID;
  active_ = g;
  if (g == &gizmo_ && d_.Dragging) d_.Dragging(true);
  // Begin comes after the edit has its transaction, because a gizmo may make its whole edit at the
  // press.
  g->Begin(edit_.get(), hit);
  mode_ = ModeGizmo;
  pressAt_ = ui.Mouse();
  moved_ = false;
  ui.CaptureMouse(id);
}

// Puts the nodes back and aborts the transaction but leaves edit_, tx_ and mode_ set, so endGizmo
// has to follow. Dragging(false) answers the Dragging(true) of beginGizmo, which is sent for the
// transform gizmo alone.
void Panel::cancelGizmo() {
  if (edit_) edit_->Restore();
  if (tx_) tx_->Abort();
  if (active_ == &gizmo_ && d_.Dragging) d_.Dragging(false);
}

void Panel::endGizmo() {
  // The edit holds a raw pointer to the transaction, so it goes first. Nothing is committed here;
  // that has to be settled before the call.
  edit_.reset();
  tx_.reset();
  active_ = nullptr;
  mode_ = ModeIdle;
  if (ui::core::Context* ui = UI()) ui->ReleaseMouse();
}

void Panel::dragGizmo(docns::SceneDocument& doc) {
  ui::core::Context& ui = *UI();
  if (!edit_ || active_ == nullptr || txDoc_ != doc.ID) {
    // The document changed under the drag: put the nodes back rather than commit blind.
    if (edit_ && active_ != nullptr) cancelGizmo();
    endGizmo();
    return;
  }
  if (ui.KeyPressed(kEscapeKey)) {
    cancelGizmo();
    endGizmo();
    return;
  }
  if (!moved_) {
    // Until the mouse has been 4 points away no update runs, so a shaky click does not nudge the
    // nodes. Once passed, moved_ stays true even if the mouse comes back.
    if (dist(ui.Mouse(), pressAt_) < kDragSlop) {
      if (ui.MouseDown(kLeft)) return;
      // A click is no drag, except for a gizmo that made its edit at the press (it
      // marked the edit committed): that edit stays as the gesture's undo step.
      if (!edit_->Committed) {
        cancelGizmo();
        endGizmo();
        return;
      }
    } else {
      moved_ = true;
    }
  }
  if (moved_ && ui.MouseDown(kLeft)) {
    const Vec2 m = ui.Mouse();
    edit_->Mouse = WorldAt(m.X, m.Y);
    const auto& t = *d_.Tools;
    // Read again on each step, so pressing or releasing Ctrl during the drag takes effect at once.
    edit_->Snap = {snapping(), t.SnapMove, t.SnapRotate, t.SnapScale};
    active_->Update(edit_.get());
    return;
  }
  active_->End(edit_.get());
  // Checked after End, so an error from the last step also aborts the transaction instead of
  // leaving an undo step.
  if (edit_->Err) {
    tx_->Abort();
    if (d_.Notices != nullptr) d_.Notices->Notify(core::context::LevelError, edit_->Err.Text());
  } else {
    tx_->Commit();
  }
  if (active_ == &gizmo_ && d_.Dragging) d_.Dragging(false);
  endGizmo();
}

void Panel::dragBox(docns::SceneDocument& doc) {
  ui::core::Context& ui = *UI();
  boxEnd_ = ui.Mouse();
  if (ui.MouseDown(kLeft)) return;
  mode_ = ModeIdle;
  ui.ReleaseMouse();
  if (d_.Selection == nullptr) return;
  // A box this small is a click on empty space: it clears the selection unless Shift or Ctrl was
  // held at the press.
  if (dist(boxStart_, boxEnd_) < kDragSlop) {
    if (!boxAdd_) d_.Selection->Select({});
    return;
  }
  scene::Scene* s = doc.Scene();
  if (s == nullptr) return;
  // The corners stay in screen points until the release, so the box covers what it encloses on
  // screen even after a wheel zoom during the drag. Taking the minimum and maximum allows dragging
  // in any direction.
  const Vec2 a = WorldAt(boxStart_.X, boxStart_.Y), b = WorldAt(boxEnd_.X, boxEnd_.Y);
  scratch_.clear();
  BoxSelect(*s, shapes(), {std::min(a.X, b.X), std::min(a.Y, b.Y)}, {std::max(a.X, b.X), std::max(a.Y, b.Y)},
            scratch_);
  if (boxAdd_)
    d_.Selection->AddToSelection(scratch_);
  else
    d_.Selection->Select(scratch_);
  if (!scratch_.empty()) d_.Selection->Picked(ID());
}

}  // namespace vorn::editor::panels::sceneview
