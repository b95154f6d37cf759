// The Animation panel's timeline: the ruler with the playhead, the events strip, and the
// track rows with their keys; zoom and pan over time, key selection and drags, the key and
// event menus, and sprite drops on sprite tracks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animation {

namespace widgets = vorn::ui::widgets;
namespace mutate = vorn::scene::mutate;
namespace ctxns = vorn::editor::core::context;

namespace {

constexpr float kLabelW = 220, kRulerH = 22, kStripH = 18;
// Must stay in ascending order: the ruler takes the first step that is wide enough.
constexpr float kTickSteps[] = {1.0f / 60, 1.0f / 30, 0.05f, 0.1f, 0.25f, 0.5f, 1, 2, 5, 10, 30, 60};

// A ruler label: at most two decimals, trailing zeros and point removed, "-0" as "0".
std::string tickText(float v) {
  // 0.5 prints as "0.50" and becomes "0.5"; 10 prints as "10.00" and becomes "10". The zero loop
  // stops at the decimal point, so the zero of the 10 survives.
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", double(v));
  std::string s = b;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value prints as "-0.00" and would otherwise be left as "-0".
  if (s == "-0") s = "0";
  return s;
}

bool timelineSprite(uint8_t kind) { return kind == uint8_t(schema::Kind::AssetRef); }

}  // namespace

float Panel::frameMap::snap(float t) const {
  const float v = float(std::llround(double(t) / double(step))) * step;
  return std::clamp(v, -length, length);
}

errs::Status Panel::eventOp(std::string label, mutate::Op op) {
  std::vector<mutate::Op> ops;
  ops.push_back(std::move(op));
  return svc_->EditClip(std::move(label), std::move(ops));
}

// Sets up fr_ first, because the ruler, events, rows, curve view and updateDrag convert between
// pixels and seconds through it. The rows come before the test for a press on the empty area,
// which has to know whether a key took the press.
void Panel::timeline(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  const anim::Clip& clip = *svc_->Clip();
  const float cw = std::max(40.0f, r.W - kLabelW);
  const Rect keys{r.X + kLabelW, r.Y, cw, r.H};
  // The time mapping, with the wheel applied.
  fr_.x = keys.X + 10;
  // Leaves 10 pixels free at both ends, so keys at time 0 and at the clip's end can be grabbed in
  // full. The minimum of 1 keeps the divisions by w defined.
  fr_.w = std::max(1.0f, cw - 20);
  fr_.length = std::max(0.001f, clip.Length);
  // A clip without a frame rate snaps to sixtieths of a second, which also keeps step above zero
  // for the division in snap.
  fr_.step = clip.FPS > 0 ? 1 / clip.FPS : 1.0f / 60;
  // A span of zero or less means that no zoom is set yet, so the view starts with the whole clip.
  if (span_ <= 0) {
    t0_ = 0;
    span_ = fr_.length;
  }
  const ui::core::Vec2 m = c.Mouse();
  const bool overKeys = m.X >= keys.X && m.X < keys.X + keys.W && m.Y >= keys.Y && m.Y < keys.Y + keys.H;
  if (overKeys && !c.MouseInOverlay()) {
    if (const float d = c.ScrollY(1); d != 0) {
      // With Shift held the wheel pans by a tenth of the visible span per notch; without it the
      // wheel zooms.
      if ((c.Mods() & 1) != 0) {
        t0_ -= d * span_ * 0.1f;
      } else {
        // Remembers the time under the pointer and then moves t0_ so that it stays there. With t0_
        // 0, span 2 and the pointer in the middle, at is 1; one notch makes the span 1.7 and t0_
        // 0.15, and the middle is still 1.
        const float at = t0_ + (m.X - fr_.x) / fr_.w * span_;
        // The view spans at least four frames and at most twice the clip's length.
        span_ = std::clamp(span_ * std::pow(0.85f, d), 4 * fr_.step, 2 * fr_.length);
        t0_ = at - (m.X - fr_.x) / fr_.w * span_;
      }
      // Keeps the middle of the view between the clip's start and end, so the clip can't be
      // scrolled out of sight.
      t0_ = std::clamp(t0_, -span_ / 2, fr_.length - span_ / 2);
    }
  }
  fr_.t0 = t0_;
  fr_.span = span_;

  ruler(c, {keys.X, r.Y, cw, kRulerH});
  // Events strip label and strip.
  widgets::IconAt(c, "anim.event", {r.X + 6, r.Y + 23, 16, 16}, th.TextDim);
  c.Text(i18n::Tr("editor.animation.events", "Events"), r.X + 26, r.Y + 22 + (kStripH - c.LineHeight()) / 2,
         th.TextDim);
  events(c, {keys.X, r.Y + kRulerH, cw, kStripH});

  // Rows.
  pressed_ = false;
  rowRects_.clear();
  // The list may change scroll_ from the same wheel movement. Over the key area the wheel belongs
  // to time, so the old value is put back after the list has run.
  const float keep = scroll_;
  const float rowsTop = r.Y + kRulerH + kStripH;
  const Rect list{r.X, rowsTop, curves_ ? kLabelW : r.W, std::max(0.0f, r.H - kRulerH - kStripH)};
  widgets::VirtualList(c, c.ID("rows"), list, int64_t(view_.Rows.size()), th.RowHeight, scroll_,
                       [&](int64_t i, Rect rr) { row(c, i, rr); });
  if (overKeys) scroll_ = keep;

  const float px = fr_.at(svc_->Time());
  // In curve mode the list covers just the labels and the curve view takes the key area. The early
  // return skips the key menu and the clearing of the selection, but updateDrag still has to run
  // for ruler and event drags.
  if (curves_) {
    curveView(c, {keys.X, rowsTop, cw, list.H});
    c.PushClip(keys);
    c.Rect({px - 0.75f, r.Y, 1.5f, kRulerH + kStripH}, th.Accent);
    c.PopClip();
    updateDrag(c);
    return;
  }
  const Rect area{keys.X, rowsTop, cw, list.H};
  // row sets pressed_ when a key takes the press. A press beside the keys clears the selection,
  // unless Shift is held to extend it.
  if (!pressed_ && c.Pressed(c.ID("dope"), area) && (c.Mods() & 1) == 0) sel_.clear();
  keyMenuID_ = c.ID("keymenu");
  if (c.RightClicked(c.ID("dope"), area)) c.OpenPopup(keyMenuID_, m);
  keyMenu(c);
  updateDrag(c);
  // The playhead is drawn last so that it lies over the rows, and clipped so that it can't run
  // into the labels when its time is scrolled out of view.
  c.PushClip(keys);
  c.Rect({px - 0.75f, r.Y, 1.5f, r.H}, th.Accent);
  c.PopClip();
}

void Panel::ruler(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  ruler_ = r;
  c.Rect(r, th.CardHeader);
  c.PushClip(r);
  float step = 60;
  for (float s : kTickSteps)
    if (s >= 80 * fr_.span / fr_.w) {
      step = s;
      break;
    }
  const float length = svc_->Clip()->Length;
  // The label texts cover the whole clip and depend on step and length alone, so panning reuses
  // them.
  if (ticks_.empty() || tickOf_.first != step || tickOf_.second != length) {
    tickOf_ = {step, length};
    ticks_.clear();
    // The small tolerance keeps the last tick when rounding puts its time just past the length.
    for (int j = 0; float(j) * step <= length + 0.0001f; ++j) ticks_.push_back(tickText(float(j) * step));
  }
  // Starts at the tick at or just left of the view, so a label that begins outside can still reach
  // in. A negative t0 starts at tick 0.
  for (int j = std::max(0, int(fr_.t0 / step)); size_t(j) < ticks_.size() && float(j) * step <= fr_.t0 + fr_.span; ++j) {
    const float tx = fr_.at(float(j) * step);
    c.Rect({tx, r.Y + 16, 1, 6}, th.TextDim);
    c.Text(ticks_[size_t(j)], tx + 2, r.Y + 1, th.TextDim);
  }
  c.PopClip();
  if (c.Pressed(c.ID("ruler"), r)) {
    toPreview();
    svc_->Pause();
    // Kind 2 is the playhead drag. Its delta stays 0, so updateDrag ends it without an edit.
    drag_ = {2, 0, 0, 0};
    c.CaptureMouse(c.ID("drag"));
    svc_->SetTime(std::clamp(fr_.snap(fr_.time(c.Mouse().X)), 0.0f, length));
  }
}

// Draws the events with their menus and starts event drags. An edit goes out through eventOp as a
// single operation with its own history label; a drag is stored when updateDrag sees the release.
void Panel::events(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  strip_ = r;
  auto border = th.Border;
  border.A *= 0.4f;
  c.Rect(r, border);
  c.PushClip(r);
  const float length = svc_->Clip()->Length;
  bool hit = false;
  const uint64_t eventBase = c.ID("event");
  const uint64_t evMenu = c.ID("eventmenu");
  for (size_t i = 0; i < view_.Events.size(); ++i) {
    const auto& ev = view_.Events[i];
    float t = ev.T;
    // The dragged event is drawn at its shifted time while the clip itself stays unchanged.
    if (drag_.kind == 3 && drag_.event == int(i)) t = std::clamp(t + drag_.delta, 0.0f, length);
    const float ex = fr_.at(t);
    const Rect box{ex - 5, r.Y, 10, kStripH};
    const uint64_t id = ui::core::IDSeq(eventBase, int64_t(i));
    if (c.Pressed(id, box)) {
      hit = true;
      drag_ = {3, fr_.time(c.Mouse().X), 0, int(i)};
      c.CaptureMouse(c.ID("drag"));
    }
    if (c.RightClicked(id, box)) {
      hit = true;
      // The popup stays open over later frames, so the index is kept in a member and checked
      // against the current events before use.
      menuEv_ = int(i);
      c.OpenPopup(evMenu, c.Mouse());
    }
    // Modes above 2 share the last colour.
    const auto col = th.Events[std::min<size_t>(ev.Mode, 2)];
    c.Rect({ex - 1, r.Y + 2, 2, 14}, col);
    c.Rect({ex - 4, r.Y + 2, 8, 4}, col);
    widgets::TooltipAfter(c, id, ev.Name, 0.3);
  }
  for (const auto& mk : marks_) {
    auto col = th.Events[2];
    // A mark fades out over 0.8 seconds: at an age of 0.4 its opacity is halved.
    col.A *= float(1 - (f_->Now - mk.at) / 0.8);
    c.Text(mk.name, fr_.at(mk.t) + 6, r.Y + 1, col);
  }
  c.PopClip();
  const uint64_t stripID = c.ID("events");
  const uint64_t addMenu = c.ID("addevent");
  // A press that landed on an event sets hit, so double-clicking an event does not also offer to
  // add one.
  if (!hit && c.Pressed(stripID, r) && c.DoubleClicked(stripID)) {
    // The time is stored when the menu opens, because the pointer then moves away to choose an
    // entry.
    menuT_ = std::clamp(fr_.snap(fr_.time(c.Mouse().X)), 0.0f, length);
    c.OpenPopup(addMenu, c.Mouse());
  }
  if (c.BeginPopup(addMenu, 220)) {
    const std::vector<std::string> names = d_.Events ? d_.Events() : std::vector<std::string>{};
    for (const auto& n : names)
      if (widgets::Entry(c, n, "", "", "", true, false, false)) {
        mutate::Op op{};
        op.Kind = mutate::OpCode::AnimEventAdd;
        op.Key = animedit::TimeText(menuT_);
        op.Name = n;
        show(eventOp(i18n::Tr("editor.history.add_event", "Add Event"), std::move(op)));
      }
    // Without declared event names a disabled entry tells the user where to declare them.
    if (names.empty())
      widgets::Entry(c,
                     i18n::Tr("editor.animation.declare_events_in_project_settings",
                              "Declare events in Project Settings → Animation"),
                     "", "", "", false, false, false);
    c.EndPopup();
  }
  if (c.BeginPopup(evMenu, 220)) {
    if (widgets::Entry(c, i18n::Tr("editor.animation.remove_event", "Remove Event"), "", "", "", true, false, false) &&
        menuEv_ >= 0 && size_t(menuEv_) < view_.Events.size()) {
      mutate::Op op{};
      op.Kind = mutate::OpCode::AnimEventRemove;
      // The operation takes the event's own Index, which is not assumed to equal its position in
      // view_.Events.
      op.Index = view_.Events[size_t(menuEv_)].Index;
      op.HasIndex = true;
      show(eventOp(i18n::Tr("editor.history.remove_event", "Remove Event"), std::move(op)));
    }
    c.EndPopup();
  }
}

// Draws one row of the list. A track row outside curve mode also takes sprite drops, records its
// key area in rowRects_ and turns key presses into selections and drags.
void Panel::row(ui::core::Context& c, int64_t i, Rect rr) {
  const auto& th = c.Theme;
  const animedit::Row& row = view_.Rows[size_t(i)];
  const anim::Clip& clip = *svc_->Clip();
  const bool header = row.Track < 0;
  const bool numeric = !header && svc_->Lanes(row.Track) > 0;
  if (header) c.Rect({rr.X, rr.Y, std::min(rr.W, rr.W), rr.H}, th.CardHeader);
  auto labelCol = header ? th.TextDim : th.Text;
  if (curves_ && !header) {
    const Rect cell{rr.X, rr.Y, kLabelW, rr.H};
    // In curve mode a click on the label picks the track for the curve view; tracks without
    // numeric lanes ignore it and are greyed out.
    if (c.Pressed(ui::core::IDSeq(c.ID("name"), row.Track), cell) && numeric) {
      ctrack_ = row.Track;
      lane_ = 0;
    }
    if (row.Track == ctrack_) c.Rect(cell, th.Selection);
    if (!numeric) labelCol = th.TextDisabled;
  }
  c.PushClip({rr.X, rr.Y, kLabelW, rr.H});
  c.Text(row.Label, rr.X + 6 + 14 * float(row.Depth), c.TextY(rr), labelCol);
  c.PopClip();
  if (header || curves_) return;
  const Rect area{rr.X + kLabelW, rr.Y, rr.W - kLabelW, rr.H};
  // timeline clears this list before drawing, so it holds the areas of the track rows drawn in
  // this frame.
  rowRects_.push_back({row.Track, area});
  const float length = clip.Length;
  // Sprite drops: textures and sprite regions onto a sprite track.
  if (f_->DnD != nullptr && f_->DnD->Active() && size_t(row.Track) < clip.Tracks.size() &&
      timelineSprite(clip.Tracks[size_t(row.Track)].Kind)) {
    auto [p, on] = f_->DnD->Payload();
    const auto* a = on && p->Kind == "asset" ? p->Data.As<ctxns::AssetPayload>() : nullptr;
    if (a != nullptr && (a->Kind == "texture" || a->Kind == "spriteregion")) {
      const std::string_view kinds[] = {"asset"};
      auto [got, dropped] = f_->DnD->Target(c, kinds, area);
      if (dropped) {
        const float t = fr_.snap(std::clamp(fr_.time(c.Mouse().X), 0.0f, length));
        show(svc_->KeySprites(row.Track, {a->ID}, t));
      }
      (void)got;
    }
  }
  c.PushClip(area);
  const float ky = rr.Y + rr.H / 2;
  const uint64_t keyBase = ui::core::IDSeq(c.ID("key"), row.Track);
  for (size_t k = 0; k < row.Keys.size(); ++k) {
    const float kt = row.Keys[k];
    // A key is identified by its track and stored time. The reference keeps the undragged time, so
    // the key is still found in sel_ while it is drawn elsewhere.
    const animedit::KeyRef ref{row.Track, kt};
    const bool selected = sel_.contains(ref);
    float t = kt;
    if (selected && drag_.kind == 1) t = std::clamp(kt + drag_.delta, 0.0f, length);
    const float kx = fr_.at(t);
    const uint64_t id = ui::core::IDSeq(keyBase, int64_t(k));
    if (c.Pressed(id, {kx - 6, rr.Y, 12, rr.H})) {
      pressed_ = true;
      const bool shift = (c.Mods() & 1) != 0;
      // Shift on a selected key removes it and starts no drag; Shift on another key adds it. A
      // plain press on an unselected key selects it alone, while on a selected key it leaves the
      // group intact so that all its keys move together.
      if (shift && selected) {
        sel_.erase(ref);
      } else {
        if (shift)
          sel_.insert(ref);
        else if (!selected)
          sel_ = {ref};
        drag_ = {1, fr_.time(c.Mouse().X), 0, 0};
        c.CaptureMouse(c.ID("drag"));
      }
    }
    const bool hot = c.Hot() == id;
    // Looks in sel_ again, because the press just handled may have changed it.
    const auto col = sel_.contains(ref) ? th.Accent : hot ? th.TextDim : th.Text;
    bool drawn = false;
    if (k < row.Assets.size() && d_.Thumbs != nullptr) {
      // A missing neighbour counts as infinitely far away. A thumbnail is 16 pixels wide and needs
      // 18 to both neighbours, else the plain marker is drawn. The stored times are used, so a
      // drag does not switch between the two.
      const float prev = k > 0 ? fr_.at(row.Keys[k - 1]) : -1e9f;
      const float next = k + 1 < row.Keys.size() ? fr_.at(row.Keys[k + 1]) : 1e9f;
      const float at = fr_.at(kt);
      if (at - prev >= 18 && next - at >= 18) {
        const AssetID asset = row.Assets[k];
        auto it = thumbs_.find(asset);
        // A failed lookup is not cached, so it is tried again on the next draw and the key shows
        // its plain marker meanwhile.
        if (it == thumbs_.end()) {
          auto [reg, ok] = d_.Thumbs->ByID(asset);
          if (ok) it = thumbs_.emplace(asset, reg).first;
        }
        if (it != thumbs_.end()) {
          const services::TextureRegion& tr = it->second;
          render::texture::Region reg;
          // Splits the 64-bit handle into its low and high 32-bit halves.
          reg.Texture = gpu::Texture{uint32_t(tr.Texture), uint32_t(tr.Texture >> 32)};
          reg.UVMin = {tr.U0, tr.V0};
          reg.UVMax = {tr.U1, tr.V1};
          c.List().Texture(reg, {kx - 8, ky - 8, 16, 16}, {1, 1, 1, 1});
          if (sel_.contains(ref) || hot) c.Outline({kx - 8, ky - 8, 16, 16}, col);
          drawn = true;
        }
      }
    }
    if (drawn) continue;
    if (row.Step) {
      c.Rect({kx - 4, ky - 4, 8, 8}, col);
    } else {
      // Builds a diamond from rows one pixel high: 10 pixels wide at l = 0, 2 at l = 4 and nothing
      // at l = 5.
      for (int l = -5; l <= 5; ++l) {
        const float half = float(5 - std::abs(l));
        c.Rect({kx - half, ky + float(l), 2 * half, 1}, col);
      }
    }
  }
  c.PopClip();
}

void Panel::keyMenu(ui::core::Context& c) {
  if (!c.BeginPopup(keyMenuID_, 220)) return;
  const bool some = !sel_.empty();
  const size_t n = sel_.size();
  (void)n;
  if (widgets::Entry(c, i18n::Tr("editor.animation.copy_keys", "Copy Keys"), "Ctrl+C", "", "", some, false, false))
    CopyKeys();
  if (widgets::Entry(c, i18n::Tr("editor.animation.paste_keys", "Paste Keys"), "Ctrl+V", "", "", true, false, false))
    show(PasteKeys());
  if (widgets::Entry(c, i18n::Tr("editor.animation.set_from_scene", "Set from Scene"), "", "", "", some, false, false)) {
    toPreview();
    show(svc_->SetFromScene(selList()));
  }
  if (widgets::Entry(c, i18n::Tr("editor.animation.delete_keys", "Delete Keys"), i18n::Tr("editor.animation.del", "Del"),
                     "", "", some, false, false))
    show(DeleteKeys());
  // The word shown in the entry is also the value given to SetInterp, so it must not be
  // translated.
  for (const char* interp : {"bezier", "linear", "step"})
    if (widgets::Entry(c, i18n::Tr("editor.animation.interpolation_in", "Interpolation: {in}", {i18n::Str("in", interp)}),
                       "", "", "", some, false, false))
      show(svc_->SetInterp(selList(), interp));
  c.EndPopup();
}

// Runs on each frame: while the button is down it updates the drag, and on release it turns the
// drag into one edit.
void Panel::updateDrag(ui::core::Context& c) {
  if (drag_.kind == 0) return;
  const float length = svc_->Clip()->Length;
  if (c.MouseDown(0)) {
    const float at = fr_.time(c.Mouse().X);
    if (drag_.kind == 2)
      svc_->SetTime(std::clamp(fr_.snap(at), 0.0f, length));
    else
      drag_.delta = fr_.snap(at - drag_.start);
    return;
  }
  // The drag is copied and cleared before the edit, so it is over even if the edit fails.
  const dragState done = drag_;
  drag_ = {};
  c.ReleaseMouse();
  // A click without a full step of movement leaves no history entry.
  if (done.delta == 0) return;
  if (done.kind == 1) {
    // Moving changes the times that identify the keys, so the selection is rebuilt from the
    // references that MoveKeys returns. After an error the old selection stays.
    auto [moved, st] = svc_->MoveKeys(selList(), done.delta);
    if (!st)
      showError(st.error());
    else
      sel_ = {moved.begin(), moved.end()};
  } else if (done.kind == 3 && done.event >= 0 && size_t(done.event) < view_.Events.size()) {
    const auto& ev = view_.Events[size_t(done.event)];
    mutate::Op op{};
    op.Kind = mutate::OpCode::AnimEventMove;
    op.Index = ev.Index;
    op.HasIndex = true;
    op.Key = animedit::TimeText(std::clamp(ev.T + done.delta, 0.0f, length));
    show(eventOp(i18n::Tr("editor.history.move_event", "Move Event"), std::move(op)));
  }
}

}  // namespace vorn::editor::panels::animation
