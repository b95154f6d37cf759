// The timeline's cel grid: a row per layer and a column per frame of the current
// channel, the current cel, a multi-cel selection (click, Shift rectangle, Ctrl toggle),
// linked-cel marks and the "Cels…" menu that moves, copies or links the selection; and
// the popup menu helper the panel's action menus share.
#include <algorithm>
#include <map>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

// Draws one selectable button of the grid; timelineGrid uses it for both the frame headers and the
// layer names. The label is shortened to the width less 8. Without a tip, the full label becomes
// the tooltip, but only if it was cut.
bool artTimelineSelectionButton(ui::core::Context& c, std::string_view key, std::string_view label, bool selected,
                                ui::core::Rect r, std::string_view tip) {
  const auto& th = c.Theme;
  const auto id = c.ID(key);
  const bool clicked = c.Clicked(id, r);
  c.Box(r, th.Radius.Button, selected ? th.Selection : c.WidgetColor(id), th.Border);
  c.PushClip(r);
  const std::string shown = wd::Elide(c, label, std::max(r.W - 8, 0.0f));
  c.TextIn(shown, ui::core::AlignCenter, r, th.Text);
  c.PopClip();
  if (!tip.empty())
    wd::TooltipAfter(c, id, tip, 0.5);
  else if (shown != label)
    wd::TooltipAfter(c, id, label, 0.5);
  return clicked;
}

// Draws the button and, while its popup is open, calls build on each draw and lists the entries it
// fills in. At most one entry's action runs per call.
void artPanel::actionMenu(ui::core::Context& c, std::string_view id, std::string_view label, ui::core::Rect r,
                          wd::FnRef<void(std::vector<artMenuItem>&)> build) {
  const auto key = c.ID(id);
  char popupKey[64];
  // A string_view need not end in a zero, hence the explicit length. At most 48 bytes of the id
  // are kept, so with "-popup" and the terminator the key needs 55 of the 64 bytes. Two ids that
  // agree in their first 48 bytes would share a popup.
  std::snprintf(popupKey, sizeof popupKey, "%.*s-popup", int(std::min<size_t>(id.size(), 48)), id.data());
  const auto popup = c.ID(popupKey);
  if (wd::ButtonRect(c, key, wd::Elide(c, label, std::max(r.W - 8, 0.0f)), r)) c.OpenPopup(popup, {r.X, r.Y + r.H});
  // The entries are made only while the menu is open.
  if (!c.BeginPopup(popup, 260)) return;
  std::vector<artMenuItem> items;
  build(items);
  // This points into items, so the vector must not grow after build returns. The action itself
  // waits until the popup has been ended and closed, so one that opens a dialog does not run in
  // the middle of the popup's drawing.
  const artMenuItem* chosen = nullptr;
  for (const artMenuItem& it : items) {
    c.PushID(it.id);
    if (wd::Entry(c, it.label, {}, {}, it.tip, it.enabled, it.checked, false)) chosen = &it;
    c.PopID();
  }
  c.EndPopup();
  if (chosen != nullptr) {
    c.ClosePopup(popup);
    chosen->run();
  }
}

// Works out the usable selection from the stored cells without changing them. Cells of another
// channel, of a group layer, or of a layer or frame that no longer exists are left out, so callers
// can use the result directly.
std::vector<art::CellSlot> artPanel::timelineSelection() {
  const art::Info& info = docInfo();
  const art::Session& s = *model->Session;
  auto layerOK = [&](const art::ID& id) {
    for (const auto& l : info.Layers)
      if (l.Id == id) return l.Kind != "group";
    return false;
  };
  auto frameOK = [&](const art::ID& id) {
    for (const auto& f : info.Frames)
      if (f.Id == id) return true;
    return false;
  };
  std::vector<art::CellSlot> out;
  for (const art::CellSlot& c : view->timelineCells)
    if (c.Channel == s.Channel && layerOK(c.Layer) && frameOK(c.Frame)) out.push_back(c);
  // With nothing usable stored, the session's current cel stands in. The result is still empty
  // when the current layer is a group or the current frame is not in the document, so callers must
  // handle an empty list.
  if (out.empty() && layerOK(s.Layer) && frameOK(s.Frame)) out.push_back({s.Layer, s.Frame, s.Channel});
  return out;
}

// Makes the clicked cel current in the session, then updates the stored selection: extend spans a
// rectangle from the anchor, toggle adds or removes one cel, and otherwise the cel becomes the
// whole selection. When both flags are set, extend wins.
void artPanel::selectTimelineCell(const art::ID& layer, const art::ID& frame, const std::string& channel, bool extend,
                                  bool toggle) {
  // A copy rather than a reference, because the layer and frame indices taken below are still used
  // after Select has run.
  const art::Info info = docInfo();
  auto layerIndex = [&](const art::ID& id) -> int64_t {
    for (size_t i = 0; i < info.Layers.size(); ++i)
      if (info.Layers[i].Id == id) return int64_t(i);
    return -1;
  };
  auto frameIndex = [&](const art::ID& id) -> int64_t {
    for (size_t i = 0; i < info.Frames.size(); ++i)
      if (info.Frames[i].Id == id) return int64_t(i);
    return -1;
  };
  const int64_t li = layerIndex(layer), fi = frameIndex(frame);
  if (li < 0 || fi < 0 || info.Layers[size_t(li)].Kind == "group") return;
  // The session goes first: if it refuses, the old selection and the anchor stay as they were.
  if (auto st = model->Session->Select(layer, frame, channel); !st) {
    report(st);
    return;
  }
  artView& v = *view;
  v.playing = false;
  v.refresh = true;
  const art::CellSlot slot{layer, frame, channel};
  // The anchor is left where it is, so further Shift clicks span again from the same corner. With
  // the anchor at layer 1, frame 2 and a click at layer 3, frame 0, layers 1 to 3 and frames 0 to
  // 2 are taken: nine cels, less those of group layers. An anchor that is gone or belongs to
  // another channel gives a plain single selection instead.
  if (extend) {
    const int64_t al = layerIndex(v.timelineAnchor.Layer), af = frameIndex(v.timelineAnchor.Frame);
    if (al >= 0 && af >= 0 && v.timelineAnchor.Channel == channel) {
      v.timelineCells.clear();
      for (int64_t l = std::min(al, li); l <= std::max(al, li); ++l) {
        if (info.Layers[size_t(l)].Kind == "group") continue;
        for (int64_t f = std::min(af, fi); f <= std::max(af, fi); ++f)
          v.timelineCells.push_back({info.Layers[size_t(l)].Id, info.Frames[size_t(f)].Id, channel});
      }
      return;
    }
  }
  // Toggling off the last stored cel leaves the list empty. timelineSelection then falls back to
  // the current cel, which Select has just made this same one, so it still shows as selected.
  if (toggle && !extend) {
    auto it = std::find(v.timelineCells.begin(), v.timelineCells.end(), slot);
    if (it != v.timelineCells.end()) v.timelineCells.erase(it);
    else v.timelineCells.push_back(slot);
  } else {
    v.timelineCells.assign(1, slot);
  }
  v.timelineAnchor = slot;
}

// Asks for the offsets and carries out the transfer when the dialog is answered. The cells are
// captured now, so a later change of selection does not alter what is transferred.
void artPanel::askCelTransfer(bool copy, bool link) {
  const std::vector<art::CellSlot> cells = timelineSelection();
  if (cells.empty()) return;
  const std::string title = link ? i18n::Tr("editor.art.link_cels", "Link selected cels…")
                            : copy ? i18n::Tr("editor.art.copy_cels", "Copy selected cels…")
                                   : i18n::Tr("editor.art.move_cels", "Move selected cels…");
  // The dialog can outlive the panel. A weak pointer does not keep the panel alive, and the answer
  // reports a closed document if it is gone.
  std::weak_ptr<artPanel> self = weak_from_this();
  askArtValues(title,
               {i18n::Tr("editor.art.frame_offset", "Frame offset"), i18n::Tr("editor.art.layer_offset", "Layer offset"),
                i18n::Tr("editor.art.overwrite_cels", "Replace occupied destination: yes / no")},
               {"1", "0", "no"}, [self, cells, copy, link](const std::vector<std::string>& v) -> errs::Status {
                 auto p = self.lock();
                 if (!p) return std::unexpected(art::ErrClosed());
                 auto fo = artParseInteger(v[0]);
                 if (!fo) return std::unexpected(fo.error());
                 auto lo = artParseInteger(v[1]);
                 if (!lo) return std::unexpected(lo.error());
                 // Blanks and tabs around the answer are dropped, but the word must match exactly:
                 // " yes " passes while "Yes" is refused. The check comes before Execute, so a bad
                 // answer changes nothing.
                 std::string_view yes = v[2];
                 while (!yes.empty() && (yes.front() == ' ' || yes.front() == '\t')) yes.remove_prefix(1);
                 while (!yes.empty() && (yes.back() == ' ' || yes.back() == '\t')) yes.remove_suffix(1);
                 if (yes != "yes" && yes != "no")
                   return std::unexpected(errs::Plain("art: replacement must be yes or no"));
                 // Indices of the sources before the transfer, for the destination slots.
                 const art::Info before = p->docInfo();
                 auto index = [](const auto& list, const art::ID& id) -> int64_t {
                   for (size_t i = 0; i < list.size(); ++i)
                     if (list[i].Id == id) return int64_t(i);
                   return -1;
                 };
                 // The whole selection goes into a single operation, with the same offsets for
                 // each cel. The link entry of the menu sets Copy as well as Linked.
                 art::Operation op;
                 op.Kind = "cel-range";
                 op.Cells = cells;
                 op.FrameOffset = *fo;
                 op.LayerOffset = *lo;
                 op.Copy = copy;
                 op.Linked = link;
                 op.Overwrite = yes == "yes";
                 if (auto r = p->model->Execute(art::Background(), op); !r) return std::unexpected(r.error());
                 const art::Info& after = p->docInfo();
                 std::vector<art::CellSlot> moved;
                 // The selection follows the cels to their destinations. A source at frame index 2
                 // with an offset of 1 is looked up at index 3 of the lists read after the
                 // transfer. Destinations outside those lists are skipped.
                 for (const art::CellSlot& c : cells) {
                   const int64_t l = index(before.Layers, c.Layer) + *lo, f = index(before.Frames, c.Frame) + *fo;
                   if (l < 0 || f < 0 || size_t(l) >= after.Layers.size() || size_t(f) >= after.Frames.size()) continue;
                   moved.push_back({after.Layers[size_t(l)].Id, after.Frames[size_t(f)].Id, c.Channel});
                 }
                 p->view->timelineCells = moved;
                 p->view->refresh = true;
                 // The transfer has already succeeded here, so having no destination to select is
                 // not an error.
                 if (moved.empty()) return {};
                 p->view->timelineAnchor = moved.front();
                 return p->model->Session->Select(moved.front().Layer, moved.front().Frame, moved.front().Channel);
               });
}

// Lays out and draws one page of frames against the scrolled layers, and handles the clicks. The
// order matters: page and scroll position are settled before the rows are placed. Areas under 60
// wide or one row high draw nothing.
void artPanel::timelineGrid(ui::core::Context& c, bool canEdit, bool wheel, float x, float y, float w, float h) {
  const auto& th = c.Theme;
  if (w < 60 || h < th.RowHeight) return;
  artView& v = *view;
  art::Session& s = *model->Session;
  const art::Info& info = docInfo();  // the rows only select: the summary stays
  // Width of the name column: 24% of the grid, held between 86 and 150, so 144 for a width of 600.
  // In a narrow grid it gives way to leave 32 for the cels, but not below 24.
  const float N = std::min(std::clamp(0.24f * w, 86.0f, 150.0f), std::max(w - th.ScrollbarW - 32, 24.0f));
  const int64_t C = std::clamp<int64_t>(int64_t((w - N - th.ScrollbarW) / 48), 1, 32);
  const float f = th.RowHeight + th.Spacing;
  const int64_t layers = int64_t(info.Layers.size()), frames = int64_t(info.Frames.size());
  // Rows that may be in view, with two extra for those partly cut off. The minimum of 1 also
  // protects the division on the next line when there are no layers.
  const int64_t r = std::max<int64_t>(1, std::min<int64_t>(int64_t((h - f) / f) + 2, layers));
  // Keeps the thumbnails drawn at once to about 192 by showing fewer columns when many rows are in
  // view: 30 rows allow 6 columns even if 9 would fit.
  const int64_t P = std::clamp<int64_t>(192 / r, 1, C);
  // Rounds up, so 13 frames at 6 per page make 3 pages. The page then follows the current frame:
  // index 7 lies on page 1. Without frames there are no pages, and the clamp below still yields
  // page 0.
  const int64_t pages = (frames + P - 1) / P;
  for (int64_t i = 0; i < frames; ++i)
    if (info.Frames[size_t(i)].Id == s.Frame) v.timelinePage = int(i / P);
  v.timelinePage = int(std::max<int64_t>(0, std::min<int64_t>(v.timelinePage, pages - 1)));
  v.timelineColumns = int(P);
  const float m = (w - N - th.ScrollbarW) / float(P), cw = m - 2;
  // The last page may be short: page 2 of those 13 frames starts at index 12 and shows one column.
  const int64_t first = int64_t(v.timelinePage) * P, shown = std::min(P, frames - first);
  c.List().Rect({x, y, w, h}, th.PanelAlt);

  auto items = [&](std::vector<artMenuItem>& out) {
    out = {
      {"move", i18n::Tr("editor.art.move_cels", "Move selected cels…"), {}, canEdit, false,
       [this] { askCelTransfer(false, false); }},
      {"copy", i18n::Tr("editor.art.copy_cels", "Copy selected cels…"), {}, canEdit, false,
       [this] { askCelTransfer(true, false); }},
      {"link", i18n::Tr("editor.art.link_cels", "Link selected cels…"), {}, canEdit, false,
       [this] { askCelTransfer(true, true); }},
    };
  };
  actionMenu(c, "cel-actions", text::Tr("editor.art.cel_actions", "Cels…"), {x, y, N - 4, th.RowHeight}, items);
  wd::TooltipAfter(c, c.ID("cel-actions"),
                   text::Tr("editor.art.cel_selection_hint",
                            "Click a cel to select it. Shift selects a rectangle; Ctrl/Cmd toggles individual cels. "
                            "Move, copy or link the selection from this menu."),
                   0.5);
  char label[64], tip[64];
  for (int64_t k = 0; k < shown; ++k) {
    const art::Frame& fr = info.Frames[size_t(first + k)];
    const ui::core::Rect hr{x + N + float(k) * m, y, cw, th.RowHeight};
    std::snprintf(label, sizeof label, "%lld · %lld", (long long)(first + k + 1), (long long)fr.DurationMS);
    std::snprintf(tip, sizeof tip, "%lld · %lld ms", (long long)(first + k + 1), (long long)fr.DurationMS);
    // The key holds the frame's id rather than its column, so the button's state stays with the
    // frame when the page changes. Clicking a header leaves the stored multi-cel selection alone.
    if (artTimelineSelectionButton(c, "frame-" + fr.Id, label, fr.Id == s.Frame, hr, tip)) {
      v.playing = false;
      report(s.Select("", fr.Id, ""));
      v.refresh = true;
    }
    if (fr.Id == s.Frame) c.List().RectOutline(hr, th.Accent, 1);
  }
  const float top = y + f, bodyH = std::max(0.0f, h - f);
  if (wheel && c.MouseOver(c.ID("timeline-scroll"), {x, top, w, bodyH})) {
    const auto sc = c.Scroll();
    v.timelineScroll -= 3 * f * sc.Lines.Y + sc.Pixels.Y;
  }
  // Scrolls the current layer into view only when it has changed since the last draw; doing so
  // each time would undo the user's own scrolling. With rows of 26 and a body of 100, layer index
  // 5 ends at 156, so the position becomes 56.
  if (v.timelineLayer != s.Layer) {
    for (int64_t j = 0; j < layers; ++j)
      if (info.Layers[size_t(j)].Id == s.Layer) {
        if (v.timelineScroll > float(j) * f) v.timelineScroll = float(j) * f;
        if (float(j + 1) * f > v.timelineScroll + bodyH) v.timelineScroll = float(j + 1) * f - bodyH;
      }
    v.timelineLayer = s.Layer;
  }
  v.timelineScroll = std::clamp(v.timelineScroll, 0.0f, std::max(0.0f, float(layers) * f - bodyH));
  wd::ScrollBar(c, c.ID("timeline-scrollbar"), v.timelineScroll, v.timelineBar,
                {x + w - th.ScrollbarW, top, th.ScrollbarW, bodyH}, float(layers) * f, bodyH);
  c.PushClip({x, top, w, bodyH});
  // The keys are views into the strings of info and the values point at its cels, so info must
  // stay unchanged while the maps are in use.
  std::map<std::pair<std::string_view, std::string_view>, const art::Cel*> bySlot;
  // Counts the current channel's cels for each image; a count above one marks them as linked. A
  // cel with no channel name counts as albedo.
  std::map<std::string_view, int> perImage;
  for (const art::Cel& cel : info.Cels)
    if ((cel.Channel.empty() ? std::string_view("albedo") : std::string_view(cel.Channel)) == s.Channel) {
      bySlot[{cel.Layer, cel.Frame}] = &cel;
      ++perImage[cel.Image];
    }
  // Taken once before the rows, so a click handled in the loop changes the highlighting from the
  // next draw on.
  const std::vector<art::CellSlot> selection = timelineSelection();
  const uint16_t mods = c.Mods();
  for (int64_t j = 0; j < layers; ++j) {
    const art::Layer& layer = info.Layers[size_t(j)];
    const float t = top + float(j) * f - v.timelineScroll;
    // Rows wholly outside the body are skipped, along with their thumbnails. Rows partly inside
    // are drawn and cut by the clip.
    if (t + f < top || t >= top + bodyH) continue;
    const ui::core::Rect lr{x, t, N - 4, th.RowHeight};
    if (artTimelineSelectionButton(c, "timeline-layer-" + layer.Id, layer.Name, layer.Id == s.Layer, lr, layer.Name)) {
      report(s.Select(layer.Id, "", ""));
      v.refresh = true;
    }
    if (layer.Id == s.Layer) c.List().RectOutline(lr, th.Accent, 1);
    for (int64_t k = 0; k < shown; ++k) {
      const art::Frame& fr = info.Frames[size_t(first + k)];
      const art::CellSlot slot{layer.Id, fr.Id, s.Channel};
      const ui::core::Rect cell{x + N + float(k) * m, t, cw, th.RowHeight};
      const bool selected = std::find(selection.begin(), selection.end(), slot) != selection.end();
      c.Box(cell, th.Radius.Field, selected ? th.SelectionDim : th.Widget, th.Border);
      if (layer.Kind == "group") continue;
      const auto id = c.ID("cel-" + layer.Id + "-" + fr.Id);
      if (auto it = bySlot.find({layer.Id, fr.Id}); it != bySlot.end()) {
        // Leaves 20 beside the thumbnail for the mark. A cel 46 wide in a row of 24 gets a side of
        // 20; at a width of 20 or less there is no thumbnail.
        const float side = std::max(0.0f, std::min(th.RowHeight - 4, cw - 20));
        if (side > 0) thumbnail(c, layer.Id, fr.Id, cell.X + 2, t + 2, side, side);
        const float rx = cell.X + cw - 11, ry = t + th.RowHeight / 2 - 2;
        if (perImage[it->second->Image] > 1) {
          c.List().RectOutline({rx - 3, ry - 2, 7, 5}, th.TextDim, 1);
          c.List().RectOutline({rx + 2, ry + 1, 7, 5}, th.TextDim, 1);
          wd::TooltipAfter(c, id, text::Tr("editor.art.linked_cel", "Linked cel: shared pixels"), 0.5);
        } else {
          c.List().Rect({rx, ry, 4, 4}, th.TextDim);
          wd::TooltipAfter(c, id, text::Tr("editor.art.independent_cel", "Independent cel"), 0.5);
        }
      }
      // Outside the test for an existing cel, so empty slots can be selected too. Group rows have
      // already been left by the continue above.
      if (c.Clicked(id, cell)) selectTimelineCell(layer.Id, fr.Id, s.Channel, (mods & 1) != 0, (mods & 2) != 0);
      if (selected) c.List().RectOutline(cell, th.Accent, 1);
      if (layer.Id == s.Layer && fr.Id == s.Frame)
        c.List().RectOutline({cell.X + 2, t + 2, cw - 4, th.RowHeight - 4}, th.Text, 1);
    }
  }
  c.PopClip();
}

}  // namespace vorn::modules::render2d::editor
