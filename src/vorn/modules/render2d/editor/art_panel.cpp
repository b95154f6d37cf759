// The pixel-art panel's frame: identity scope and layout, the recovery offer, the
// toolbar, the inline tool row, the panel shortcuts (Escape, Ctrl chords without editor
// commands), the layout of canvas and side column, and the status line.
#include <algorithm>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

namespace {

// An icon button that is drawn dimmed, never clicks and says why while disabled.
bool artIconAction(ui::core::Context& c, std::string_view id, std::string_view icon, std::string_view tip, bool enabled,
                   ui::core::Rect r) {
  const auto key = c.ID(id);
  if (enabled) {
    const bool clicked = wd::IconButtonRect(c, key, icon, r);
    wd::TooltipAfter(c, key, tip, 0.5);
    return clicked;
  }
  c.MouseOver(key, r);
  c.Box(r, c.Theme.Radius.Button, c.Theme.Widget, c.Theme.Border);
  wd::IconIn(c, icon, r, c.Theme.TextDisabled);
  if (c.Hovered(key)) {
    const std::string t = std::string(tip) + " · " + text::Tr("editor.art.read_only", "Read-only");
    wd::TooltipAfter(c, key, t, 0.5);
  }
  return false;
}

}  // namespace

bool artButton(ui::core::Context& c, std::string_view id, std::string_view label, ui::core::Rect r) {
  const auto key = c.ID(id);
  const float room = std::max(r.W - 8, 0.0f);
  if (c.Font() == nullptr || c.Font()->Measure(label).X <= room) return wd::ButtonRect(c, key, label, r);
  const bool clicked = wd::ButtonRect(c, key, wd::Elide(c, label, room), r);
  wd::TooltipAfter(c, key, label, 0.5);
  return clicked;
}

bool artPanel::iconAction(ui::core::Context& c, std::string_view id, std::string_view icon, std::string_view tip,
                          bool enabled, ui::core::Rect r) {
  return artIconAction(c, id, icon, tip, enabled, r);
}

bool artPanel::inlineTools() const {
  if (reg == nullptr) return true;
  return !reg->PanelVisible("art.tools") || reg->MaximizedPanel() == ID();
}

bool artPanel::usesArtDocks() const {
  if (reg == nullptr) return false;
  const auto p = reg->CurrentWorkspace();
  for (std::string_view w : {"art", "animation", "vfx"})
    if (p.ID == w || p.Base == w) return true;
  return reg->PanelVisible("art.timeline") && (reg->PanelVisible("art.properties") || reg->PanelVisible("art.layers"));
}

void artPanel::cancelInteraction(ui::core::Context& c) {
  if (model && !model->Closed()) model->Session->CancelGesture();
  view->construction.clear();
  view->selecting = false;
  view->selectionPoints.clear();
  view->refresh = true;
  c.ReleaseMouse();
}

void artPanel::Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) {
  if (f.UI == nullptr) return;
  ui::core::Context& c = *f.UI;
  const auto& th = c.Theme;
  if (f.Focused)
    if (auto d = docks()) d->active = shared_from_this();
  const std::string id = ID();
  c.PushID(id);
  c.PushClip(r);
  ui::core::RegionScope region(c, r);
  auto done = [&] {
    c.PopClip();
    c.PopID();
  };
  auto& cur = c.Cursor();
  if ((!model || model->Closed()) && empty) {
    wd::LabelWrapped(c,
                     text::Tr("editor.art.empty_source_hint",
                              "This file has no drawing. Initialize it, or create a separate drawing from the Create menu."),
                     false);
    if (artButton(c, "initialize-empty", text::Tr("editor.art.initialize_empty", "Initialize empty drawing\u2026"),
                  cur.Next(cur.RowH)))
      askInitializeEmpty();
    done();
    return;
  }
  if (!model || model->Closed()) {
    if (err) wd::LabelWrapped(c, err.Text(), true);
    done();
    return;
  }
  artView& v = *view;
  if (r.W < 300 || r.H < 220) {
    wd::LabelWrapped(c, text::Tr("editor.art.expand", "Enlarge this panel to display the canvas and controls."), false);
    done();
    return;
  }
  const bool canEdit = editable();
  if (model->PendingRecovery) {
    wd::LabelWrapped(c,
                     text::Tr("editor.art.recovery_pending_edit",
                              "Recover or discard the previous recovery before editing this drawing."),
                     false);
    const ui::core::Rect row = cur.Next(cur.RowH);
    const float half = (row.W - 4) / 2;
    // Each answer acts on the model it was asked about, if the panel still shows it.
    std::weak_ptr<artPanel> self = weak_from_this();
    std::weak_ptr<ArtModel> weakModel = model;
    auto ask = [&](std::string title, std::string message, std::string action, bool recover) {
      ctxns::Question q;
      q.Title = std::move(title);
      q.Message = std::move(message);
      q.Buttons = {std::move(action), i18n::Tr("editor.art.cancel", "Cancel")};
      q.Then = [self, weakModel, recover](int answer) {
        auto p = self.lock();
        auto m = weakModel.lock();
        if (answer != 0 || !p) return;
        if (!m || p->model != m) {
          p->report(art::ErrRevisionChanged());
          return;
        }
        p->report(recover ? m->Recover() : m->DiscardRecovery());
        p->view->refresh = true;
      };
      ctx->Ask(std::move(q));
    };
    if (artButton(c, "recover-art", text::Tr("editor.art.recover", "Recover unsaved drawing"),
                  {row.X, row.Y, half, row.H}))
      ask(i18n::Tr("editor.art.recover", "Recover unsaved drawing"),
          i18n::Tr("editor.art.recover_confirm",
                   "Replace this open document with the recovered drawing? The source file is not overwritten."),
          i18n::Tr("editor.art.recover_action", "Recover"), true);
    if (artButton(c, "discard-recovery", text::Tr("editor.art.discard_recovery", "Discard recovery"),
                  {row.X + half + 4, row.Y, half, row.H}))
      ask(i18n::Tr("editor.art.discard_recovery", "Discard recovery"),
          i18n::Tr("editor.art.discard_recovery_confirm", "Permanently discard the recovery copy?"),
          i18n::Tr("editor.art.discard_recovery_action", "Discard"), false);
  }
  if (doc->Transient)
    wd::LabelDim(c, text::Tr("editor.art.blank_hint", "Untitled drawing in memory. Save to create a project asset."));
  else if (model->Draft)
    wd::LabelDim(c, text::Tr("editor.art.png_draft_hint",
                             "PNG is open in memory. Save to choose a linked editable source and publish the drawing; "
                             "the PNG itself is not overwritten."));

  // Toolbar.
  {
    const ui::core::Rect row = cur.Next(cur.RowH);
    const float b = std::min(cur.RowH, std::max(0.0f, (cur.W - 16) / 5));
    auto at = [&](int i) { return ui::core::Rect{row.X + float(i) * (b + 4), row.Y, b, row.H}; };
    if (artIconAction(c, "save", "file.save", text::Tr("editor.art.save", "Save"), canEdit, at(0)))
      report(ctx->SaveAsset(doc));
    if (artIconAction(c, "undo", "nav.back", text::Tr("editor.art.undo", "Undo"), canEdit, at(1))) {
      report(model->SessionUndo());
      v.refresh = true;
    }
    if (artIconAction(c, "redo", "nav.forward", text::Tr("editor.art.redo", "Redo"), canEdit, at(2))) {
      report(model->SessionRedo());
      v.refresh = true;
    }
    if (artIconAction(c, "fit", "view.zoom", text::Tr("editor.art.fit", "Fit"), true, at(3))) v.viewport.Ready = false;
    const std::string& label = text::Tr("editor.art.deselect", "Deselect");
    const float x0 = row.X + 4 * (b + 4);
    const float lw = c.Font() != nullptr ? c.Font()->Measure(label).X : 0;
    const float w = std::min(std::max(0.0f, row.X + row.W - x0), std::max(72.0f, lw + 16));
    if (artButton(c, "deselect", label, {x0, row.Y, w, row.H})) deselect();
    wd::TooltipAfter(c, c.ID("deselect"), text::Tr("editor.art.deselect_shortcut", "Deselect (Ctrl/Cmd+D)"), 0.5);
  }

  // Inline tool row.
  if (inlineTools()) {
    const ui::core::Rect row = cur.Next(cur.RowH);
    const float third = (row.W - 8) / 3;
    const auto options = artToolOptions();
    int tool = v.tool;
    if (wd::IconCombo(c, c.ID("tool"), &tool, options, {row.X, row.Y, third, row.H})) {
      v.tool = tool;
      v.pickOnce = false;
    }
    brushSizeField(c, "brush-size", row.X + third + 4, row.Y, third, row.H);
    foregroundColorField(c, row.X + 2 * (third + 4), row.Y, third, row.H);
  }

  const bool docks = usesArtDocks();
  const bool wide = r.W >= 740;
  if (wide || docks) v.pane = 0;
  if (!wide && !docks) {
    const ui::core::Rect row = cur.Next(cur.RowH);
    const std::string_view panes[3] = {text::Tr("editor.art.canvas", "Canvas"),
                                       text::Tr("editor.art.properties", "Tools / Layers"),
                                       text::Tr("editor.art.timeline", "Timeline")};
    wd::Combo(c, c.ID("pane"), &v.pane, panes, false, row);
  }

  // Keyboard.
  const bool popup = c.AnyPopup();
  if (f.Focused && !c.WantsKeyboard()) {
    if (!popup) toolKeyboard(c, canEdit);
    if (!popup && c.KeyPressed(kArtKeyEscape)) {
      const bool pending = model->Gesture() || v.selecting || v.pickOnce || !v.construction.empty();
      if (v.pickOnce) {
        v.tool = v.pickReturnTool;
        v.pickOnce = false;
      }
      cancelInteraction(c);
      if (!pending) deselect();
    }
    if ((c.Mods() & 2) != 0 && canEdit) {
      if (c.KeyPressed(kArtKeyD)) deselect();
      if (reg == nullptr || !reg->CommandsAvailable()) {
        if (c.KeyPressed(kArtKeyZ)) {
          report((c.Mods() & 1) != 0 ? model->SessionRedo() : model->SessionUndo());
          v.refresh = true;
        } else if (c.KeyPressed(kArtKeyS)) {
          report(ctx->SaveAsset(doc));
        } else if (c.KeyPressed(kArtKeyC)) {
          report(model->Session->Copy());
        } else if (c.KeyPressed(kArtKeyV)) {
          report(model->Session->Paste({0, 0}));
          v.refresh = true;
        } else if (c.KeyPressed(kArtKeyA)) {
          report(model->Session->SetSelection("all", {}, 0));
          v.refresh = true;
        }
      }
    }
  }
  if (!f.Focused && (model->Gesture() || v.selecting)) cancelInteraction(c);

  // Layout: the canvas, and beside it the tools while no dock shows them.
  const float top = cur.Y, left = cur.X, C = cur.W;
  const float D = std::max(0.0f, r.Y + r.H - top - 28);
  bool canvasShown = true;
  if (docks) {
    canvas(f, left, top, C, D);
  } else if (wide) {
    const float E = std::min(180.0f, std::max(120.0f, 0.3f * D));
    const float D2 = std::max(0.0f, D - E - 8);
    canvas(f, left, top, C - 248, D2);
    propertyParts(c, canEdit, "", 63, left + C - 240, top, 240, D2);
    timeline(c, canEdit, left, top + D2 + 8, C, E);
  } else if (v.pane == 0) {
    canvas(f, left, top, C, D);
  } else if (v.pane == 1) {
    canvasShown = false;
    propertyParts(c, canEdit, "", 63, left, top, C, D);
  } else {
    canvasShown = false;
    timeline(c, canEdit, left, top, C, D);
  }

  // Status line.
  std::string status = text::Tr(
      "editor.art.navigation",
      "Wheel: zoom · Space+drag or middle/right drag: pan · Esc: cancel gesture or clear selection");
  if (!v.canvasStatus.empty() && canvasShown) {
    const art::Info& info = docInfo();
    std::string layer;
    for (const auto& l : info.Layers)
      if (l.Id == model->Session->Layer) layer = l.Name;
    int64_t frame = 0;
    for (size_t i = 0; i < info.Frames.size(); ++i)
      if (info.Frames[i].Id == model->Session->Frame) frame = int64_t(i) + 1;
    status = v.canvasStatus + " · " +
             i18n::Tr("editor.art.status_context", "Layer: {layer} · Frame {frame}/{total} · {mode}",
                      {i18n::Str("layer", layer), i18n::Int("frame", frame),
                       i18n::Int("total", int64_t(info.Frames.size())), i18n::Str("mode", artModeLabel(info.Canvas.Mode))});
  }
  if (v.outlineSimplified && model->Session->Selection)
    status = text::Tr("editor.art.selection_outline_simplified", "Selection outline simplified") + " · " + status;
  if (err) status = err.Text();
  else if (!doc->WorkingPreview.Error.empty()) status = doc->WorkingPreview.Error;
  c.TextIn(status, ui::core::AlignLeft, {r.X + 8, r.Y + r.H - 24, r.W - 16, 20}, th.TextDim);
  done();
}

}  // namespace vorn::modules::render2d::editor
