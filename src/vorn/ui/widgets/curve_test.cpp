/*
 * Checks the curve helpers directly, then plays pointer input into CurveGraph and CurveField
 * through a headless driver. Input is queued on the driver and takes effect in the next frame, so
 * a step is move or press, then frame, then expectations. The Edit result is overwritten by each
 * frame and must be read before the next one.
 */
#include "vorn/ui/widgets/curve.hpp"

#include <gtest/gtest.h>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::widgets {
namespace {

namespace cu = vorn::core::curve;

// Tangents are Auto with zero slopes given, so a test names just times and values.
cu::Curve keyed(std::initializer_list<std::pair<float, float>> kv) {
  std::vector<cu::Key> keys;
  for (auto [t, v] : kv) keys.push_back({t, v, 0, 0, cu::Interp::Bezier, cu::Tangent::Auto});
  return cu::Keyed(std::move(keys));
}

cu::Curve eased(cu::Easing e) {
  cu::Curve c{};
  c.Ease = e;
  return c;
}

// The view pads the value range by a tenth at each end: 0 to 1 becomes -0.1 to 1.1. A lone key has
// no extent of its own, yet the view must keep a width: time 2 gets a right edge of 3.
TEST(CurveEditor, ViewSnapAndBaking) {
  auto v = curveView(keyed({{0, 0}, {1, 1}}));
  EXPECT_FLOAT_EQ(v[0], 0);
  EXPECT_FLOAT_EQ(v[1], 1);
  EXPECT_FLOAT_EQ(v[2], -0.1f);
  EXPECT_FLOAT_EQ(v[3], 1.1f);
  v = curveView(keyed({{2, 5}}));
  EXPECT_FLOAT_EQ(v[1], 3);
  EXPECT_FLOAT_EQ(v[2], 4.4f);
  // Snapping uses a twentieth of the range, counted from its low end: 0.33 in 0 to 1 is 6.6 steps
  // of 0.05 and goes to 7, giving 0.35. An empty range returns the value unchanged.
  EXPECT_FLOAT_EQ(curveSnap(0.33f, 0, 1), 0.35f);
  EXPECT_FLOAT_EQ(curveSnap(0.5f, -0.1f, 1.1f), -0.1f + 10 * 0.06f);
  EXPECT_EQ(curveSnap(0.3f, 1, 1), 0.3f);
  struct Case {
    cu::Easing e;
    size_t keys;
  };
  for (const Case& c : {Case{cu::Easing::InOutBounce, 15}, Case{cu::Easing::InOutExpo, 19},
                        Case{cu::Easing::InElastic, 26}, Case{cu::Easing::OutBack, 9}})
    EXPECT_EQ(curveBakePreset(eased(c.e), -1).Keys.size(), c.keys) << int(c.e);
  // Nine keys already include one at 0.5, index 4, which is reused. Time 0.3 falls between keys,
  // so a tenth is inserted.
  auto [b, k] = curvePresetKey(eased(cu::Easing::InQuad), 0.5f);
  EXPECT_EQ(b.Keys.size(), 9u);
  EXPECT_EQ(k, 4);
  EXPECT_EQ(curvePresetKey(eased(cu::Easing::InQuad), 0.3f).first.Keys.size(), 10u);
}

struct GraphRig {
  uitest::Driver d{400, 300};
  cu::Curve cv = keyed({{0, 0}, {1, 1}});
  CurveState st;
  Edit e;
  const Rect r{0, 0, 220, 140};  // inner area 200 × 120 from (10, 10)
  void frame() { d.Frame([&](core::Context& c) { e = CurveGraph(c, core::IDOf("g"), cv, st, r); }); }
  // The pointer position of a time and value in the current view.
  void at(float t, float v) {
    // Reads the view left by the last frame, so run a frame after replacing the curve and before
    // calling this. Values grow upwards and pixels downwards, hence the 1 minus.
    const auto& w = st.view;
    d.Move(10 + (t - w[0]) / (w[1] - w[0]) * 200, 10 + (1 - (v - w[2]) / (w[3] - w[2])) * 120);
  }
};

TEST(CurveEditor, AddDragAndDeleteKeys) {
  GraphRig g;
  g.frame();
  // A double click between the keys adds a key on the curve.
  g.at(0.5f, 0.9f);
  g.d.Press().Release();
  g.frame();
  g.d.Press().Release();
  g.frame();
  ASSERT_EQ(g.cv.Keys.size(), 3u);
  // The click was at value 0.9, off the curve; the new key takes its value from the curve at that
  // time.
  EXPECT_FLOAT_EQ(g.cv.Keys[1].V, keyed({{0, 0}, {1, 1}}).Eval(g.cv.Keys[1].T));
  EXPECT_TRUE(g.e.Changed && g.e.Began && g.e.Ended);
  // Dragging it to the right stops just before its neighbour.
  g.d.Time += 1;
  g.frame();
  g.at(g.cv.Keys[1].T, g.cv.Keys[1].V);
  g.d.Press();
  g.frame();
  EXPECT_TRUE(g.st.Dragging());
  g.at(5, 0.5f);
  g.frame();
  EXPECT_FLOAT_EQ(g.cv.Keys[1].T, 1 - 0.0001f);
  g.d.Release();
  g.frame();
  EXPECT_TRUE(g.e.Ended);
  // A right click on a key removes it; on the last key it does nothing.
  g.frame();
  g.at(g.cv.Keys[0].T, g.cv.Keys[0].V);
  g.d.Press(1).Release(1);
  g.frame();
  EXPECT_EQ(g.cv.Keys.size(), 2u);
  // With one key left, the right click must leave the curve as it is.
  g.cv = keyed({{0, 0}});
  g.frame();
  g.at(0, 0);
  g.d.Press(1).Release(1);
  g.frame();
  EXPECT_EQ(g.cv.Keys.size(), 1u);
}

TEST(CurveEditor, PresetStaysUntilDraggedThreePixels) {
  GraphRig g;
  g.cv = eased(cu::Easing::InQuad);
  g.frame();
  g.at(0.5f, g.cv.Eval(0.5f));
  g.d.Press();
  g.frame();
  EXPECT_TRUE(g.e.Began);
  g.d.Release();
  g.frame();
  EXPECT_EQ(g.cv.Ease, cu::Easing::InQuad);
  EXPECT_TRUE(g.e.Ended);
  // A press and release without movement opens and closes an edit but changes nothing, so the
  // preset survives.
  EXPECT_FALSE(g.e.Changed);
  g.d.Time += 1;
  g.frame();
  g.at(0.5f, g.cv.Eval(0.5f));
  g.d.Press();
  g.frame();
  // Ten pixels each way passes the threshold, and the preset is replaced by its baked keys.
  g.d.Move(g.d.Ctx().Mouse().X + 10, g.d.Ctx().Mouse().Y - 10);
  g.frame();
  EXPECT_EQ(g.cv.Ease, cu::Easing::None);
  EXPECT_EQ(g.cv.Keys.size(), 9u);
  EXPECT_TRUE(g.e.Changed);
  g.d.Release();
  g.frame();
}

TEST(CurveEditor, FieldPopupRows) {
  uitest::Driver d(500, 600);
  cu::Curve cv = keyed({{0, 0}, {1, 1}});
  CurveState st;
  auto frame = [&] {
    return uitest::Dump(d.Frame([&](core::Context& c) { CurveField(c, core::IDOf("f"), cv, true, st, {10, 10, 200, 22}); }));
  };
  // The field is called with mixed set, so its text is a dash in place of a curve.
  EXPECT_NE(frame().find("\u2014"), std::string::npos) << "mixed shows the mixed text";
  d.Click(20, 20);
  frame();
  const std::string open = frame();
  EXPECT_NE(open.find("\"Preset\""), std::string::npos);
  EXPECT_NE(open.find("\"Before\""), std::string::npos);
  EXPECT_EQ(open.find("\"Delete Key\""), std::string::npos) << "no key selected";
}

}  // namespace
}  // namespace vorn::ui::widgets
