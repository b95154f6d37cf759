// Curves and polygons built click by click: the placed points, the preview with the
// pointer and the finished shape as one undo step of the session's gesture.
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace {

// The curve's points in the session's order (start, first control, second control, end)
// from the points placed in click order (start, end, controls) and the pointer.
std::vector<art::Point> artCurvePoints(const std::vector<art::Point>& placed, art::Point q) {
  switch (placed.size()) {
    case 0: return {};
    case 1: return {placed[0], placed[0], q, q};
    case 2: return {placed[0], q, q, placed[1]};
    case 3: return {placed[0], placed[2], q, placed[1]};
    default: return {placed[0], placed[2], placed[3], placed[1]};
  }
}

}  // namespace

void artPanel::constructionClick(ui::core::Context& c, art::Point p, const art::Brush& brush) {
  artView& v = *view;
  art::Session& s = *model->Session;
  if (v.construction.empty()) {
    auto st = s.BeginGesture(v.tool == ToolCurve ? "curve" : "polygon", p, v.filled, brush);
    report(st);
    if (!st) return;
    v.constructionTool = v.tool;
    v.construction.push_back(p);
    c.CaptureMouse(c.ID("art.paint"));
    v.refresh = true;
    return;
  }
  if (v.construction.size() >= kLassoPointLimit) {
    report(art::ErrLimit());
    return;
  }
  if (v.tool == ToolPolygon && v.construction.size() >= 3 && p == v.construction.front()) {
    finishConstruction(c);
    return;
  }
  v.construction.push_back(p);
  if (v.tool == ToolCurve && v.construction.size() == 4) finishConstruction(c);
  else previewConstruction(p);
}

void artPanel::previewConstruction(art::Point q) {
  artView& v = *view;
  if (v.construction.empty()) return;
  std::vector<art::Point> pts;
  if (v.tool == ToolCurve) {
    pts = artCurvePoints(v.construction, q);
  } else {
    if (v.construction.size() < 2) return;
    pts = v.construction;
    pts.push_back(q);
  }
  report(model->Session->PreviewGesturePoints(pts));
  v.refresh = true;
}

void artPanel::finishConstruction(ui::core::Context& c) {
  artView& v = *view;
  art::Session& s = *model->Session;
  const size_t n = v.construction.size();
  if ((v.tool == ToolCurve && n != 4) || (v.tool != ToolCurve && n < 3)) return;
  const std::vector<art::Point> pts =
      v.tool == ToolCurve ? artCurvePoints(v.construction, v.construction.back()) : v.construction;
  if (auto st = s.PreviewGesturePoints(pts); !st) {
    report(st);
    s.CancelGesture();
  } else {
    report(s.EndGesture());
  }
  std::vector<art::Point>().swap(v.construction);
  v.refresh = true;
  c.ReleaseMouse();
}

}  // namespace vorn::modules::render2d::editor
