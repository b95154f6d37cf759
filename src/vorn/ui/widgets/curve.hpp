// The curve editor: a compact field with a popup editor, or the graph alone. Edits an
// easing preset or a key-framed curve in place: keys and tangent handles are dragged,
// keys added with a double click and removed with a right click, presets turned into keys
// when dragged. The caller keeps one CurveState per field.
#pragma once

#include <array>
#include <cstdint>

#include "vorn/core/curve/curve.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

struct CurveState {
  int Key = -1;
  int8_t part = 0;
  bool drag = false;
  bool preset = false;
  core::Vec2 start{};
  core::Vec2 point{};
  std::array<float, 4> view{};
  std::array<float, 2> times{};
  bool timed = false;
  bool normalized = false;

  void SetTimeRange(float first, float last) {
    times = {first, last};
    timed = first < last;
  }
  void SetNormalizedTime(bool n) { normalized = n; }
  bool Dragging() const { return drag; }
};

Edit CurveField(Context& c, ID id, vorn::core::curve::Curve& cv, bool mixed, CurveState& st, Rect r);
Edit CurveGraph(Context& c, ID id, vorn::core::curve::Curve& cv, CurveState& st, Rect r);

std::array<float, 4> curveView(const vorn::core::curve::Curve& cv);
vorn::core::curve::Curve curveBakePreset(const vorn::core::curve::Curve& cv, float x);
std::pair<vorn::core::curve::Curve, int> curvePresetKey(const vorn::core::curve::Curve& cv, float x);
float curveSnap(float v, float lo, float hi);

}  // namespace vorn::ui::widgets
