// The scene view's context menu, shared by the 2D and 3D views: node creation at the
// point the menu was opened, the clipboard commands, delete and framing.
#include <array>
#include <cmath>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/pick2d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// Opens the context menu for either view and runs what is chosen in it. openMenu and OpenMenu3
// each store a world point and open the same popup, which contextMenu fills while it is open. The
// point is kept from the opening because the mouse has moved onto an entry by the time one is
// clicked. Create passes that point on to the scene operations, while the other rows name commands
// that supply their own shortcut and enabled state.
struct menuRow {
  const char* key;
  const char* en;
  const char* command;
  bool separatorAfter;
};
// The size is written out, so a removed row must lower it too; otherwise the last element would
// hold null strings.
constexpr std::array<menuRow, 6> kMenuCommands = {{
    {"editor.sceneview.duplicate", "Duplicate", "edit.duplicate", false},
    {"editor.sceneview.copy", "Copy", "edit.copy", false},
    {"editor.sceneview.cut", "Cut", "edit.cut", false},
    {"editor.sceneview.paste", "Paste", "edit.paste", true},
    {"editor.sceneview.delete", "Delete", "edit.delete", true},
    {"editor.sceneview.frame_selection", "Frame Selection", "scene.frame_selection", false},
}};

void menuSeparator(ui::core::Context& c) {
  const Rect r = c.Cursor().Next(7);
  c.Rect({r.X + 4, r.Y + 3, r.W - 8, 1}, c.Theme.Separator);
}

}  // namespace

// Rounds each coordinate to the nearest multiple of step, halves away from zero: with step 0.5,
// 1.3 becomes 1.5 and -0.25 becomes -0.5. A step that is zero, negative or NaN leaves the point
// unchanged.
Vec2 SnapVec(Vec2 p, float step) {
  if (!(step > 0)) return p;
  return {float(std::round(double(p.X) / step)) * step, float(std::round(double(p.Y) / step)) * step};
}

// The anchor is a UI position and at is a world position. Only the Snap setting counts here; Ctrl
// does not invert it as it does in snapping.
void Panel::createAt(Vec2 anchor, Vec2 at) {
  if (d_.Templates == nullptr || d_.Scenes == nullptr) return;
  if (d_.Tools != nullptr && d_.Tools->Snap) at = SnapVec(at, d_.Tools->SnapMove);
  core::templates::Place place;
  place.At2 = at;
  d_.Scenes->Create({}, place, anchor, nullptr);
}

void Panel::openMenu(docns::SceneDocument& doc) {
  ui::core::Context& c = *UI();
  const Vec2 m = c.Mouse();
  menuAt_ = WorldAt(m.X, m.Y);
  if (scene::Scene* s = doc.Scene(); s != nullptr && d_.Selection != nullptr) {
    auto [n, hit] = Pick(*s, shapes(), menuAt_);
    // A right click on an unselected node selects it alone, while one inside the selection or on
    // empty space keeps the selection as it is.
    if (hit && !d_.Selection->IsSelected(s->ID(n))) {
      const ids::NodeID one[] = {s->ID(n)};
      d_.Selection->Select(one);
      d_.Selection->Picked(ID());
    }
  }
  c.CloseAllPopups();
  c.OpenPopup(menuID_, m);
}

void Panel::OpenMenu3(Vec3 at) {
  ui::core::Context* c = UI();
  if (c == nullptr) return;
  menuAt3_ = at;
  c->CloseAllPopups();
  c->OpenPopup(menuID_, c->Mouse());
}

void Panel::contextMenu() {
  ui::core::Context& c = *UI();
  // EndPopup belongs to a successful BeginPopup only, so a closed menu returns before it.
  if (!c.BeginPopup(menuID_, 220)) return;
  const std::string createShortcut = d_.Commands != nullptr ? d_.Commands->Shortcut("scene.create") : "";
  if (ui::widgets::Entry(c, i18n::Tr("editor.sceneview.create", "Create\u2026"), createShortcut, "ui.plus", "",
                         d_.Templates != nullptr, false, false)) {
    const Vec2 anchor = c.Mouse();
    if (viewMode_ == Mode3DView) {
      if (d_.Templates != nullptr && d_.Scenes != nullptr) {
        core::templates::Place place;
        place.At3 = menuAt3_;
        d_.Scenes->Create({}, place, anchor, nullptr);
      }
    } else {
      createAt(anchor, menuAt_);
    }
  }
  menuSeparator(c);
  for (const auto& row : kMenuCommands) {
    const bool enabled = d_.Commands != nullptr && d_.Commands->Enabled(row.command);
    const std::string keys = d_.Commands != nullptr ? d_.Commands->Shortcut(row.command) : "";
    // Here enabled also implies that d_.Commands is set, which the call to Run depends on.
    if (ui::widgets::Entry(c, i18n::Tr(row.key, row.en), keys, "", "", enabled, false, false) && enabled)
      (void)d_.Commands->Run(row.command);
    if (row.separatorAfter) menuSeparator(c);
  }
  c.EndPopup();
}

}  // namespace vorn::editor::panels::sceneview
