// vorn/curve from compiled scripts: preset easings at their ends, curve fields resolved
// through the machine's curve source on every call (edits seen, removed owners faulting),
// wrapping, clamped evaluation and durations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "vorn/core/curve/curve.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/harness_test.hpp"

namespace vorn::script::stdlib::curvetest {

namespace cv = core::curve;
using stdtest::FaultText;
using stdtest::Lib;

// Each wrapper calls fixture.Field itself, so each call from a test makes a new curve reference
// and no resolved curve is kept between calls. OutCubicHalf passes a package constant where Ease
// takes a parameter, and MemberIsConstant compares the two spellings of one preset.
const char* const kCurveScript = R"(package game

import "vorn/curve"
import "vorn/fixture"

func Eval(field int, t float) float { return curve.Eval(fixture.Field(field), t) }
func EvalClamped(field int, t float) float { return curve.EvalClamped(fixture.Field(field), t) }
func Duration(field int) float { return curve.Duration(fixture.Field(field)) }
func Ease(e curve.Easing, t float) float { return curve.Ease(e, t) }
func OutCubicHalf() float { return curve.Ease(curve.OutCubic, 0.5) }
func MemberIsConstant() bool { return curve.Easing.InOutBounce == curve.InOutBounce }
)";

// The component fields scripts may name: word A picks the curve; a missing entry is a
// component that was removed.
struct fieldCurves final : vm::Components, bind::CurveSource {
  // CurveOf hands out pointers into this map. Assigning to an existing entry changes the curve in
  // place, and erasing it ends the pointer's life.
  std::map<uint64_t, cv::Curve> fields;
  core::errs::Status GetField(vm::Value, int, vm::Value&) override { return {}; }
  core::errs::Status SetField(vm::Value, int, vm::Value) override { return {}; }
  // The error text given here reaches the script's fault message unchanged, and the last test
  // compares it word for word.
  core::errs::Result<const cv::Curve*> CurveOf(vm::Value v) override {
    auto it = fields.find(v.A);
    if (it == fields.end()) return std::unexpected(core::errs::Plain("component Mover of node 7 is gone"));
    return &it->second;
  }
};

cv::Key key(float t, float v, cv::Interp i = cv::Interp::Linear) { return {t, v, 0, 0, i, cv::Tangent::Linear}; }
// Scripts cannot build curves: they read them from component fields, which this
// function stands in for (field 0 gives the nil curve).
void bindFields(bind::Registry& r) {
  // Only a reference is made here and the map isn't consulted, so a field number without an entry
  // fails later, when a curve function asks CurveOf.
  bind::Func1<int64_t, bind::Curve>(r.Module("vorn/fixture"), "Field", [](bind::Ctx&, int64_t f) {
    return bind::Curve{f ? vm::Value{uint64_t(f), 1} : vm::Value{}, nullptr};
  });
}

// The value is a plain script int, which fixture.Field turns into the curve reference.
vm::Value ref(uint64_t field) { return vm::Int(int64_t(field)); }

// bindFields goes in as the extra binder because the script imports vorn/fixture, so the module
// must exist before the registry freezes and the script compiles. GoogleTest builds a new fixture
// for each test, so changed fields or a cleared source don't carry over.
struct ScriptCurve : ::testing::Test {
  Lib lib{kCurveScript, false, 1, {}, &bindFields};
  fieldCurves src;
  // The machine only points at src. Without this source even a non-nil reference faults with
  // VNS6004.
  void SetUp() override { lib.Machine().Comps = &src; }
  float eval(const char* fn, uint64_t field, float t) { return lib.F(fn, {ref(field), vm::Float(t)}); }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Values are compared exactly. OutCubic at 0.5 is 1 - 0.5^3 = 0.875. Times outside 0 to 1 are
// clamped, so InQuad gives 1 at 2 and 0 at -1, and NaN counts as the start.
TEST_F(ScriptCurve, EasingPresets) {
  const struct {
    cv::Easing e;
    float t, want;
  } cases[] = {
      {cv::Easing::Linear, 0.5f, 0.5f},  {cv::Easing::InQuad, 0.5f, 0.25f},
      {cv::Easing::OutCubic, 0.5f, 0.875f}, {cv::Easing::InQuad, 2, 1},
      {cv::Easing::InQuad, -1, 0},       {cv::Easing::InExpo, 0, 0},
      {cv::Easing::OutExpo, 1, 1},       {cv::Easing::InElastic, 1, 1},
      {cv::Easing::OutBounce, 1, 1},     {cv::Easing::InOutBack, 0, 0},
      {cv::Easing::OutQuad, kNaN, 0},    {cv::Easing::None, 0.3f, 0.3f},
      {cv::Easing(200), 0.3f, 0.3f},  // a value outside the presets eases linearly
  };
  for (const auto& c : cases) {
    // The easing crosses as its integer value, which is how 200 can reach Ease at all.
    const float got = lib.F("Ease", {vm::Int(int64_t(c.e)), vm::Float(c.t)});
    EXPECT_EQ(got, c.want) << cv::String(c.e) << " at " << c.t;
  }
  // The time is clamped but the result isn't: OutBack runs past 1 before it settles.
  EXPECT_GT(lib.F("Ease", {vm::Int(int64_t(cv::Easing::OutBack)), vm::Float(0.8f)}), 1.0f);
  EXPECT_EQ(lib.F("OutCubicHalf"), 0.875f);
  EXPECT_EQ(lib.One("MemberIsConstant").A, 1u);
}

TEST_F(ScriptCurve, EasingIsDeclaredWithItsMembersAndConstants) {
  const auto& reg = lib.Registry();
  EXPECT_EQ(reg.Info("vorn/curve", "Easing").Doc,
            "Easing names a preset curve from 0 to 1. None and Linear move at a constant speed.");
  EXPECT_EQ(reg.Info("vorn/curve", "OutElastic").Doc,
            "OutElastic springs past the end and wobbles around it as it settles, like a spring.");
  // None is a member but no constant.
  auto c = stdtest::CompileGame(reg, "package game\n\nimport \"vorn/curve\"\n\nfunc F() curve.Easing { return curve.None }\n");
  // Only the presence of a message is checked, not its wording, and nothing is loaded or run.
  EXPECT_NE(c.Diagnostics, "");
  c = stdtest::CompileGame(reg, "package game\n\nimport \"vorn/curve\"\n\nfunc F() curve.Easing { return curve.Easing.None }\n");
  EXPECT_EQ(c.Diagnostics, "");
}

TEST_F(ScriptCurve, WrapModesAndDurations) {
  cv::Curve base = cv::Keyed({key(0, 0), key(1, 1)});
  // On the ramp from 0 to 1, time 1.25 is a quarter span past the end: Loop restarts at 0.25,
  // PingPong runs back to 1 - 0.25 = 0.75 and Clamp holds 1. EvalClamped ignores the wrap and
  // gives 1 for all three.
  for (auto [w, want] : {std::pair{cv::Wrap::Loop, 0.25f}, {cv::Wrap::PingPong, 0.75f}, {cv::Wrap::Clamp, 1.0f}}) {
    cv::Curve c = base;
    c.Pre = c.Post = w;
    src.fields[1] = c;
    EXPECT_FLOAT_EQ(eval("Eval", 1, 1.25f), want) << cv::String(w);
    EXPECT_EQ(eval("EvalClamped", 1, 1.25f), 1.0f) << cv::String(w);
  }
  // One key: its value everywhere, whatever the wrap (a zero span clamps).
  cv::Curve one = cv::Keyed({key(2, 5)});
  one.Pre = one.Post = cv::Wrap::Loop;
  src.fields[2] = one;
  for (float t : {-3.0f, 2.0f, 9.5f}) EXPECT_EQ(eval("Eval", 2, t), 5.0f) << t;

  src.fields[3] = cv::FromEasing(cv::Easing::InQuad);
  src.fields[4] = cv::Curve{};
  src.fields[5] = cv::Keyed({key(0.5f, 1), key(2, 3)});
  EXPECT_EQ(lib.F("Duration", {ref(3)}), 1.0f);
  // A curve without keys still lasts 1, although it evaluates to 0. With keys the duration is the
  // last time minus the first, here 2 - 0.5 = 1.5.
  EXPECT_EQ(lib.F("Duration", {ref(4)}), 1.0f);
  EXPECT_EQ(lib.F("Duration", {ref(5)}), 1.5f);
  EXPECT_EQ(eval("Eval", 3, 0.5f), 0.25f);
  EXPECT_EQ(eval("Eval", 4, 0.5f), 0.0f);  // no keys
}

TEST_F(ScriptCurve, NaNTimeEvaluatesAtTheStartAndStepsHold) {
  src.fields[1] = cv::Keyed({key(1, 10, cv::Interp::Step), key(2, 20, cv::Interp::Step), key(3, 30)});
  EXPECT_EQ(eval("Eval", 1, kNaN), 10.0f);
  EXPECT_EQ(eval("EvalClamped", 1, kNaN), 10.0f);
  // A step key holds its value right up to the next key's time, and at exactly that time the next
  // value applies: 10 at 1.999, 20 at 2.
  EXPECT_EQ(eval("Eval", 1, 1.999f), 10.0f);
  EXPECT_EQ(eval("Eval", 1, 2.0f), 20.0f);
  EXPECT_EQ(eval("Eval", 1, 3.0f), 30.0f);
  EXPECT_EQ(eval("EvalClamped", 1, -4.0f), 10.0f);
}

TEST_F(ScriptCurve, EveryCallResolvesTheFieldAgain) {
  src.fields[1] = cv::Line(0, 10);
  EXPECT_EQ(eval("Eval", 1, 0.5f), 5.0f);
  src.fields[1] = cv::Line(0, 100);  // an edit of the field is seen by the same value
  EXPECT_EQ(eval("Eval", 1, 0.5f), 50.0f);
  src.fields.erase(1);  // the component was removed
  EXPECT_EQ(FaultText(lib.Call("Eval", {ref(1), vm::Float(0.5f)})), "VNS6010 component Mover of node 7 is gone");
  // A nil reference has its own code, distinct from the VNS6010 of a removed component.
  EXPECT_EQ(FaultText(lib.Call("Duration", {ref(0)})),
            "VNS6004 curve reference is nil or its owner is gone");
  // Field 1 is already erased, which gave VNS6010 above. VNS6004 now shows that the absent source
  // is noticed before any lookup. This step comes last because no field resolves afterwards.
  lib.Machine().Comps = nullptr;
  EXPECT_EQ(FaultText(lib.Call("EvalClamped", {ref(1), vm::Float(0)})),
            "VNS6004 curve reference is nil or its owner is gone");
}

}  // namespace vorn::script::stdlib::curvetest
