/*
 * Connects the 3D controller to the editor. EditorHost3 answers the controller's questions about
 * selection, tool and snapping and passes its edits on; Side3D picks 2D or 3D, feeds the
 * controller and handles the context menu and drops. In a frame, ReadInput3 turns UI input into
 * target pixels, input3 filters it and hands it to c3.Update together with the host. The
 * controller holds one orbit at a time, so syncMode reloads it when the document changes. Failed
 * transforms and failed drops are reported as notices.
 */
#include "vorn/editor/panels/sceneview/view3d.hpp"

#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::sceneview {

namespace mathx = vorn::core::mathx;
namespace context = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
using mathx::Rect;

namespace {

constexpr int kEscapeScancode = 41;
constexpr float kMenuSlop = 4;  // UI units, times the scale: a right click, not a right drag

}  // namespace

// ---- the editor as the controller's host ----------------------------------------------------

namespace {

void notifyError(core::services::Notices* n, const vorn::core::errs::Error& e) {
  if (n) n->Notify(context::LevelError, e.Text());
}

}  // namespace

// The controller gets no result back, so a failure can only surface as a notice. An empty batch
// stops here and never reaches the property access.
void EditorHost3::Commit3D(std::string_view label, std::span<const core::props::Transform3DEdit> edits) {
  if (edits.empty() || !d_.Props) return;
  if (auto st = d_.Props->ApplyTransforms3D(nullptr, label, edits); !st) notifyError(d_.Notices, st.error());
}

// An empty span is still passed to the selection, but Picked is reported only when there are
// nodes.
void EditorHost3::Select(std::span<const NodeID> nodes, bool add) {
  if (!d_.Selection) return;
  if (add) {
    d_.Selection->AddToSelection(nodes);
  } else {
    d_.Selection->Select(nodes);
  }
  // The 3D view selects only for a click or a box the user drew.
  if (!nodes.empty()) d_.Selection->Picked("scene");
}

std::span<const NodeID> EditorHost3::Selected() {
  return d_.Selection ? d_.Selection->Selected() : std::span<const NodeID>{};
}

// Tool 0 is the plain select tool and shows no gizmo; missing settings hide it too.
bool EditorHost3::ShowGizmo() { return d_.Settings && d_.Settings->Tool != 0; }

// Ctrl flips the setting: snapping on with Ctrl held gives off, snapping off with Ctrl held gives
// on. Without settings the defaults of SceneSettings apply.
gizmo::Snap3 EditorHost3::Snap3() {
  const context::SceneSettings s = d_.Settings ? *d_.Settings : context::SceneSettings{};
  return {.Enabled = s.Snap != ctrl_, .Move = s.SnapMove, .Angle = s.SnapRotate, .Scale = s.SnapScale};
}

// The numbers follow the toolbar's tool order. Tool 0 also lands on move, which has no effect on
// screen because ShowGizmo is false for it.
gizmo::Op3 EditorHost3::Tool3() {
  switch (d_.Settings ? d_.Settings->Tool : 0) {
    case 2:
      return gizmo::Op3Rotate;
    case 3:
      return gizmo::Op3Scale;
    default:
      return gizmo::Op3Move;
  }
}

// ---- helpers ---------------------------------------------------------------------------------

float SnapStep3(bool snap, float move, bool ctrl) { return snap != ctrl ? move : 0; }

// "props/crate/" loses its trailing slash and then everything up to the last one, giving "crate".
// The loop stops at one character, so "///" shrinks to "/" and not to an empty name.
std::string DropName(std::string_view name) {
  if (name.empty()) return ".";
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name == "/") return "/";
  const size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

Input3 ReadInput3(const ui::core::Context& ui, Rect view, float scale, bool hovered) {
  Input3 in;
  in.Scale = scale;
  in.Hovered = hovered;
  // Relative to the view's corner, then scaled to target pixels: a pointer at x 110 over a view at
  // x 10 with scale 2 gives 200. Set before the state check, so position and hover are filled even
  // without an input state.
  in.Mouse = ui.Mouse().Sub({view.X, view.Y}).Scale(scale);
  const platform::input::State* st = ui.Input();
  if (!st) return in;
  in.Delta = st->MouseDelta().Scale(scale);
  if (hovered) {
    // Notched steps count fully, smooth (touchpad) scrolling a quarter.
    const float precise = st->WheelPrecise().Y;
    // Wheel includes the precise part, so that part is taken out and a quarter put back: a notch
    // of 1 stays 1, a smooth scroll of 2 becomes 0.5.
    float w = st->Wheel().Y - precise + precise / 4;
    if (st->WheelFlipped()) w = -w;
    in.Wheel = w;
  }
  // Presses need the pointer over the view, held buttons do not, so a drag that began inside goes
  // on when the pointer leaves.
  for (int b = 0; b < 3; ++b) {
    in.Down[b] = ui.MouseDown(b);
    in.Pressed[b] = hovered && ui.MousePressed(b);
  }
  const uint16_t mods = st->Mods().Bits;
  in.Alt = (mods & platform::input::Mods::Alt) != 0;
  // Ctrl counts as Shift here, besides inverting the snapping through the host.
  in.Shift = (mods & (platform::input::Mods::Shift | platform::input::Mods::Ctrl)) != 0;
  in.Cancel = ui.KeyPressed(kEscapeScancode);
  in.Frame = false;  // framing comes from the panel's commands
  return in;
}

// ---- modes -------------------------------------------------------------------------------------

bool Side3D::syncMode(document::SceneDocument& doc) {
  // Loaded only on a change of document; loading every frame would overwrite the camera movement
  // held in c3 with the stored orbit.
  if (doc.ID != c3Doc) {
    c3Doc = doc.ID;
    c3.LoadOrbit(doc.View);
  }
  switch (doc.View.Mode) {
    case document::View2D:
      mode3D = false;
      break;
    case document::View3D:
      mode3D = true;
      break;
    // A document without a chosen mode follows its scene's default space, and shows 2D when it has
    // no scene.
    default: {
      scene::Scene* s = doc.Scene();
      mode3D = s && s->DefaultSpace() == scene::Space::ThreeD;
    }
  }
  return mode3D;
}

void Side3D::toggleMode(document::SceneDocument& doc, Host3* host) {
  mode3D = !mode3D;
  doc.View.Mode = mode3D ? document::View3D : document::View2D;
  // A stored distance above zero means the document already has a viewpoint, which is kept.
  // Otherwise the framed orbit is written back, so the next switch finds one.
  if (mode3D && !(doc.View.Orbit.Distance > 0) && host) {
    c3.FrameSelection(*host);
    c3.Orbit(doc.View);
  }
}

// ---- input ---------------------------------------------------------------------------------------

bool Side3D::input3(ui::core::Context& ui, document::SceneDocument& doc, Rect view, Rect bar, float scale, Host3& host,
                    core::services::Notices* notices) {
  const ui::core::ID id = ui.ID("view3");
  const bool overBar = bar.Contains(ui.Mouse());
  // Over the toolbar nothing counts as hovered, so clicks and the wheel there do not act on the
  // scene behind it.
  const bool hovered = !overBar && ui.MouseOver(id, view);
  Input3 in = ReadInput3(ui, view, scale, hovered);

  if (in.Pressed[1]) {
    rightAt = in.Mouse;
    rightArmed = true;
  }
  // At scale 2 the limit is 8 target pixels. Once past it the click stays disarmed until the next
  // right press, even if the pointer returns.
  if (rightArmed && in.Mouse.Sub(rightAt).Len() > kMenuSlop * scale) rightArmed = false;

  // Must come before Update, which would start the drag. Only a left press over a gizmo part is
  // withdrawn, so camera moves and picking still work while locked.
  if (const auto [reason, locked] = doc.History.Locked(); locked && in.Pressed[0] && c3.Hot() != gizmo::Part3None) {
    in.Pressed[0] = false;
    if (notices) notices->Notify(context::LevelWarning, reason);
  }

  c3.Update(host, in);

  // Capture follows the controller's busy state. It is released only if this view holds it, so
  // another widget's capture is left alone.
  if (c3.Busy()) {
    if (ui.Captured() != id) ui.CaptureMouse(id);
  } else if (ui.Captured() == id) {
    ui.ReleaseMouse();
  }

  if (rightArmed && ui.MouseReleased(1)) {
    rightArmed = false;
    return true;
  }
  return false;
}

Vec3 Side3D::prepareMenu3(Host3& host, Vec2 at, float snapStep) {
  if (scene::Scene* s = host.Scene()) {
    const Hit3D h = c3.PickAt(host, at);
    if (h.Hit) {
      const NodeID id = s->ID(h.Node);
      const auto sel = host.Selected();
      // A node that is already selected keeps the whole selection, so the menu can act on several
      // nodes. A miss leaves the selection unchanged.
      if (std::find(sel.begin(), sel.end(), id) == sel.end()) host.Select(std::span<const NodeID>(&id, 1), false);
    }
  }
  menuAt3 = c3.DropPoint(host, at, snapStep);
  return menuAt3;
}

void Side3D::openMenu3(ui::core::Context& ui, Host3& host, Vec2 at, float snapStep, uint64_t menuID) {
  if (!host.Scene()) return;
  prepareMenu3(host, at, snapStep);
  ui.CloseAllPopups();
  ui.OpenPopup(menuID, ui.Mouse());
}

// ---- drops -----------------------------------------------------------------------------------------

bool Side3D::acceptable3(const core::templates::Registry* reg, std::string_view kind) {
  if (!reg) return false;
  if (kind == "prefab") return reg->Prefabs() != nullptr;
  return reg->drop(kind, scene::Space::ThreeD).second;
}

bool Side3D::drop3(core::services::Notices* notices, const core::templates::Registry* reg,
                   core::services::SceneOps* ops, Host3& host, Vec2 at, float snapStep, vorn::core::ids::AssetID asset,
                   std::string_view kind, std::string_view name) {
  // Refusals up to the template lookup return false without a notice; only a failed instantiation
  // reports an error.
  if (!host.Scene() || !ops || !acceptable3(reg, kind)) return false;
  const Vec3 p = c3.DropPoint(host, at, snapStep);
  const auto [tpl, ok] = reg->ForAsset(kind, scene::Space::ThreeD, asset, DropName(name));
  if (!ok) return false;
  if (auto st = ops->InstantiateAt3(tpl, p); !st) {
    notifyError(notices, st.error());
    return false;
  }
  return true;
}

}  // namespace vorn::editor::panels::sceneview
