// The Animation panel's curve view: one lane of one numeric track drawn and edited by the
// curve graph widget on the timeline's time axis. Every change goes back into the clip as
// operations of the editing service; all changes of one drag are one "Edit Curve" step.
#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/curve.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animation {

namespace widgets = vorn::ui::widgets;

// Does nothing without an open transaction, so curveView may call it on each frame. ctx_ is
// emptied before Commit runs, so the panel no longer holds the step while it is being closed.
void Panel::commitCurve() {
  if (!ctx_) return;
  auto tx = std::move(ctx_);
  ctx_.reset();
  tx->Commit();
}

void Panel::curveView(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  curveFrame_ = true;
  const anim::Clip& clip = *svc_->Clip();
  // Keeps the chosen track while it still has lanes; otherwise takes the first numeric track of
  // the clip. With none left, an open step is closed and graph_ is emptied before the early
  // return.
  if (ctrack_ < 0 || svc_->Lanes(ctrack_) == 0) {
    ctrack_ = -1;
    lane_ = 0;
    for (size_t i = 0; i < clip.Tracks.size(); ++i)
      if (svc_->Lanes(int(i)) > 0) {
        ctrack_ = int(i);
        break;
      }
    if (ctrack_ < 0) {
      commitCurve();
      const std::string text =
          i18n::Tr("editor.animation.no_numeric_tracks", "The clip has no numeric tracks to draw as curves");
      c.Text(text, r.X + (r.W - c.TextSize(text).X) / 2, r.Y + 6, th.TextDisabled);
      graph_ = {};
      return;
    }
  }
  const int lanes = svc_->Lanes(ctrack_);
  // Tracks differ in their number of lanes, so a lane kept from another track may be out of range
  // here.
  lane_ = std::clamp(lane_, 0, lanes - 1);
  const float rowH = th.RowHeight;
  if (lanes > 1) {
    const bool colour = clip.Tracks[size_t(ctrack_)].Kind == uint8_t(schema::Kind::Color);
    static constexpr std::string_view xyzw[] = {"x", "y", "z", "w"}, rgba[] = {"r", "g", "b", "a"};
    const uint64_t laneBase = c.ID("lane");
    for (int i = 0; i < lanes; ++i) {
      const Rect b{r.X + 10 + 30 * float(i), r.Y + 2, 26, rowH - 4};
      if (widgets::ButtonRect(c, ui::core::IDSeq(laneBase, i), colour ? rgba[i] : xyzw[i], b)) lane_ = i;
      if (i == lane_) c.Rect({b.X + 2, r.Y + rowH - 4, 22, 2}, th.Accent);
    }
  }
  const curveKey key{svc_->Clip(), ctrack_, lane_};
  // The working copies are reloaded when the clip, track or lane changes, but not in mid-drag,
  // where that would discard the curve being dragged.
  if (!(key == cof_) && !cst_.Dragging()) {
    commitCurve();
    cof_ = key;
    cbase_ = svc_->LaneCurve(ctrack_, lane_);
    ccur_ = cbase_.Clone();
    cst_.Key = -1;
  }
  cst_.SetTimeRange(fr_.time(r.X + 20), fr_.time(r.X + r.W - 20));
  graph_ = {r.X + 10, r.Y + rowH, std::max(r.W - 20, 1.0f), std::max(r.H - rowH - 10, 1.0f)};
  const widgets::Edit e = widgets::CurveGraph(c, c.ID("curve"), ccur_, cst_, graph_);
  const std::string label = i18n::Tr("editor.history.edit_curve", "Edit Curve");
  if (e.Began && !ctx_)
    if (core::document::SceneDocument* doc = svc_->Document()) ctx_ = doc->History.Begin(label);
  if (e.Changed) {
    // cbase_ is the curve as last stored and ccur_ the one the widget edits. After success cbase_
    // catches up, so the next change of the drag is measured from there, and the new clip pointer
    // goes into the key to avoid a reload. After a failure the emptied key forces a reload from
    // the clip once no drag is running.
    auto st = svc_->EditClip(label, svc_->CurveOps(ctrack_, lane_, cbase_, ccur_));
    if (st) {
      cbase_ = ccur_.Clone();
      cof_.clip = svc_->Clip();
    } else {
      showError(st.error());
      cof_ = {};
    }
  }
  // A released button also closes the step, even if the widget reports no end.
  if (e.Ended || !c.MouseDown(0)) commitCurve();
}

}  // namespace vorn::editor::panels::animation
