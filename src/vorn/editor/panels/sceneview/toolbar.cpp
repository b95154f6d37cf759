// The toolbar floating over the scene view's top-left corner: tools, switches for grid,
// snapping and debug vectors, the toolbar commands of scope "scene", the 2D/3D switch,
// the projection switch (3D) or the zoom menu (2D), and node creation.
#include <algorithm>
#include <array>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

struct toolRow {
  const char* icon;
  const char* key;
  const char* en;
};
// The position in this table is the tool number: toolbar() writes the clicked index to tools.Tool,
// and EditorHost3 reads 0 as no gizmo, 2 as rotate and 3 as scale. Reordering the rows changes
// what those numbers mean.
constexpr std::array<toolRow, 4> kTools = {{
    {"tool.select", "editor.sceneview.tool.select", "Select nodes in the scene (Q)"},
    {"tool.move", "editor.sceneview.tool.move", "Move selected nodes (W)"},
    {"tool.rotate", "editor.sceneview.tool.rotate", "Rotate selected nodes (E)"},
    {"tool.scale", "editor.sceneview.tool.scale", "Scale selected nodes (R)"},
}};

struct zoomRow {
  const char* label;
  float zoom;  // 0: fit
};
// A camera zoom of 64 reads as 100%, so 50% is 32 and 400% is 256. The fit row gets its label from
// i18n when the popup is drawn.
constexpr std::array<zoomRow, 5> kZooms = {{{"", 0}, {"50%", 32}, {"100%", 64}, {"200%", 128}, {"400%", 256}}};

// Counts as zero width without a font, so the bar's size estimate then covers the buttons alone.
float textW(ui::core::Context& c, std::string_view s) { return c.Font() != nullptr ? c.TextSize(s).X : 0; }

}  // namespace

// The bar's fixed texts, translated once per language so a warm frame allocates nothing
// for them.
enum barText : size_t {
  // Slots 0 to 3 hold the tool tips, indexed like kTools, so the named slots start at 4. A fifth
  // tool needs textGrid moved to 5, or its tip and the grid's would share a slot.
  textGrid = 4, textSnap, textVectors, textMode, textProj, textZoom, textCreate, textOrtho, textPersp, textCount
};

void Panel::toolbar(docns::SceneDocument& doc) {
  ui::core::Context& c = *UI();
  // Refilled when empty or when the language differs from the one it was built for; other frames
  // reuse the strings.
  if (std::string lang = i18n::Default().Language(); barText_.empty() || lang != barLang_) {
    barLang_ = std::move(lang);
    barText_.assign(textCount, {});
    for (size_t i = 0; i < kTools.size(); ++i) barText_[i] = i18n::Tr(kTools[i].key, kTools[i].en);
    barText_[textGrid] = i18n::Tr("editor.sceneview.grid", "Show or hide the scene grid");
    barText_[textSnap] =
        i18n::Tr("editor.sceneview.snap_hold_ctrl_to_invert", "Snap transforms to steps (hold Ctrl to invert)");
    barText_[textVectors] = i18n::Tr("editor.sceneview.vectors_v", "Show or hide debug vectors (V)");
    barText_[textMode] =
        i18n::Tr("editor.sceneview.switch_between_the_2d_and", "Switch between the 2D and 3D view");
    barText_[textProj] = i18n::Tr("editor.sceneview.switch_between_the_perspective_and",
                                  "Switch between the perspective and orthographic 3D view");
    barText_[textZoom] = i18n::Tr("editor.sceneview.zoom", "Choose the scene view zoom");
    barText_[textCreate] = i18n::Tr("editor.sceneview.create_button", "Create a node in the scene");
    barText_[textOrtho] = i18n::Tr("editor.sceneview.ortho", "Ortho");
    barText_[textPersp] = i18n::Tr("editor.sceneview.persp", "Persp");
  }
  const Rect r = rect_;
  // Keeps the bar inside the panel. The clip is popped before the zoom popup begins, so the popup
  // is not cut at the panel's edge.
  c.PushClip(r);
  const auto& th = c.Theme;
  const float H = th.BarHeight > 0 ? th.BarHeight : 28;
  const float s = H - 4;
  const bool in3D = viewMode_ == Mode3DView;
  // Emptied every frame, so commands gathered in 2D do not linger in the 3D bar.
  cmds_.clear();
  if (!in3D && d_.Commands != nullptr) cmds_ = d_.Commands->Toolbar("scene");
  const auto& cmds = cmds_;
  const std::string modeLabel = in3D ? "3D" : "2D";
  const std::string second = in3D ? barText_[Ortho() ? textOrtho : textPersp] : ZoomLabel();
  // The background is painted before the buttons, so the width must be guessed first. The 8 counts
  // the fixed icon buttons: four tools, grid, snap, vectors and create. With H = 28 and three
  // commands this is 11 * 24 + 62 = 326 plus both text widths, capped to leave 6 units on either
  // side.
  const float estimate = textW(c, modeLabel) + textW(c, second) + float(8 + cmds.size()) * s + 62;
  barRect_ = {r.X + 6, r.Y + 6, std::min(estimate, r.W - 12), H};
  c.Shadow(barRect_, th.Radius.Popup);
  c.RoundRect(barRect_, th.Radius.Popup, th.BarBg);
  ui::widgets::Toolbar bar{&c, barRect_, barRect_.X + 6, {}, th.Text};
  auto& tools = *d_.Tools;
  for (int i = 0; i < int(kTools.size()); ++i) {
    const auto& t = kTools[size_t(i)];
    if (bar.TintButton(c.IDInt(i + 300), t.icon, barText_[size_t(i)], tools.Tool == i, true, th.Text))
      tools.Tool = uint8_t(i);
  }
  bar.Separator();
  if (bar.TintButton(c.ID("grid"), "view.grid", barText_[textGrid], tools.Grid, true, th.Text))
    tools.Grid = !tools.Grid;
  if (bar.TintButton(c.ID("snap"), "view.snap", barText_[textSnap], tools.Snap, true, th.Text))
    tools.Snap = !tools.Snap;
  auto& overlays = d_.View->Overlay();
  if (bar.TintButton(c.ID("vectors"), "view.vectors", barText_[textVectors], overlays.On("view.vectors"), true,
                     th.Text))
    overlays.Toggle("view.vectors");
  for (const auto& cmd : cmds) {
    // A command that is not registered is still drawn, but disabled. A missing Enabled callback
    // counts as enabled, a missing Checked callback as off.
    const bool registered = d_.Commands->Get(cmd.ID).second;
    const bool enabled = registered && (!cmd.Enabled || cmd.Enabled());
    const std::string tip = cmd.TipText().empty() ? cmd.Title() : cmd.TipText();
    if (bar.TintButton(c.ID(cmd.ID), cmd.Icon, tip, cmd.Checked && cmd.Checked(), enabled, th.Text))
      (void)d_.Commands->Run(cmd.ID);
  }
  // in3D was read at the top, so after a switch the rest of this frame still draws the old mode's
  // buttons.
  if (bar.TextButton(c.ID("mode"), modeLabel, barText_[textMode]).first)
    toggleMode(doc);
  const uint64_t zoomMenu = c.ID("zoommenu");
  if (in3D) {
    if (bar.TextButton(c.ID("proj"), second, barText_[textProj]).first)
      ToggleOrtho();
  } else {
    auto [clicked, br] = bar.TextButton(c.ID("zoom"), second, barText_[textZoom]);
    if (clicked) {
      // A second click on the button closes the menu instead of reopening it.
      if (c.PopupOpen(zoomMenu)) {
        c.ClosePopup(zoomMenu);
      } else {
        c.CloseAllPopups();
        c.OpenPopup(zoomMenu, {br.X, br.Y + br.H});
      }
    }
  }
  bar.Separator();
  // Read before the button is drawn, so the anchor marks where the button starts and not where the
  // bar continues.
  const float createX = bar.NextX;
  if (bar.TintButton(c.ID("create"), "ui.plus", barText_[textCreate], false, true, th.Text)) {
    const Vec2 anchor{createX, barRect_.Y + barRect_.H};
    // A new node goes to the orbit target in 3D and to the camera's position in 2D.
    if (in3D) {
      if (d_.Templates != nullptr && d_.Scenes != nullptr && v3_) {
        core::templates::Place place;
        place.At3 = v3_->Target();
        d_.Scenes->Create({}, place, anchor, nullptr);
      }
    } else {
      createAt(anchor, doc.View.Camera.Position);
    }
  }
  c.PopClip();
  if (!in3D && c.BeginPopup(zoomMenu, 120)) {
    for (const auto& z : kZooms) {
      const std::string label = z.zoom == 0 ? i18n::Tr("editor.sceneview.fit", "Fit") : std::string(z.label);
      if (ui::widgets::Entry(c, label, "", z.zoom == 0 ? "view.zoom" : "", "", true, false, false)) {
        // A fixed zoom leaves the camera position alone; fit goes through frameAll2D instead.
        if (z.zoom == 0)
          frameAll2D(doc);
        else
          doc.View.Camera.Zoom = z.zoom;
      }
    }
    c.EndPopup();
  }
}

}  // namespace vorn::editor::panels::sceneview
