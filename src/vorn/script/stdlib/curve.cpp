// vorn/curve: easing presets and the curve fields of components. A script Curve names a
// field, it is not a copy: every evaluation resolves it again through the machine of the
// call, so an edited field is seen at once and a removed component faults. Evaluation is
// core/curve's.
#include <cctype>
#include <string>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

namespace cv = core::curve;

// The Doc of each easing constant, by value; value 0 (None) has no constant.
constexpr const char* kEasingDocs[cv::kEasingCount] = {
    nullptr,
    "Linear moves at a constant speed from start to end.",
    "InQuad starts slowly and speeds up, gently: for things that set off, such as a door starting to open.",
    "OutQuad starts fast and slows down gently to the end: the usual choice for UI that slides in.",
    "InOutQuad is slow at both ends and fastest in the middle, gently: for moves between two rest positions.",
    "InCubic starts slowly and speeds up, more strongly than InQuad.",
    "OutCubic starts fast and slows down to the end, more strongly than OutQuad.",
    "InOutCubic is slow at both ends and fast in the middle, more strongly than InOutQuad.",
    "InSine starts slowly and speeds up, the softest of the curves.",
    "OutSine starts fast and slows down to the end, the softest of the curves.",
    "InOutSine is slow at both ends, the softest of the curves: for breathing, bobbing and fades.",
    "InExpo barely moves at first, then covers nearly all the way at the end.",
    "OutExpo covers nearly all the way at once, then creeps to the end: for snappy UI.",
    "InOutExpo waits at the start, rushes through the middle and creeps to the end.",
    "InBack pulls back past the start before it moves, like a wind-up.",
    "OutBack goes past the end and settles back: for a pop or a bounce-in.",
    "InOutBack pulls back past the start and goes past the end before it settles.",
    "InElastic wobbles around the start with growing swings, then springs to the end.",
    "OutElastic springs past the end and wobbles around it as it settles, like a spring.",
    "InOutElastic wobbles around both the start and the end.",
    "InBounce bounces off the start with growing hops before it goes.",
    "OutBounce reaches the end and bounces on it like a dropped ball.",
    "InOutBounce bounces off the start and bounces on the end.",
};

// The script name of a preset: the curve package's name with its first letter in upper
// case ("inQuad" → "InQuad").
std::string easingScriptName(cv::Easing e) {
  std::string s(cv::String(e));
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The curve a script value names, or 0 with the failure recorded in the call.
template <class F>
float withCurve(bind::Ctx& c, const bind::Curve& ref, F&& eval) {
  auto got = ref.Resolve();
  if (!got) {
    c.FailErr(std::move(got.error()));
    return 0;
  }
  return eval(**got);
}

void installCurve(bind::Module& m) {

  std::vector<abi::EnumMember> members;
  members.reserve(cv::kEasingCount);
  for (int v = 0; v < cv::kEasingCount; ++v)
    members.push_back(bind::Member(easingScriptName(cv::Easing(v)), cv::Easing(v)));
  bind::Enum<cv::Easing>(m, "Easing", std::move(members));
  bind::Describe(m, "Easing",
                 Doc("Easing names a preset curve from 0 to 1. None and Linear move at a constant speed."));
  for (int v = 1; v < cv::kEasingCount; ++v)
    bind::Const(m, easingScriptName(cv::Easing(v)), cv::Easing(v), Doc(kEasingDocs[v]));

  bind::Func2<bind::Curve, float, float>(
      m, "Eval",
      [](Ctx& c, const bind::Curve& k, float t) {
        return withCurve(c, k, [t](const cv::Curve& cur) { return cur.Eval(t); });
      },
      Doc("Eval returns the value of a curve at time t; outside its keys the curve repeats as its Before and After "
          "settings say."),
      Params("curve", "t"), Example("speed := Speed * curve.Eval(node.Get<Mover>().Accel, elapsed)"));
  bind::Func2<bind::Curve, float, float>(
      m, "EvalClamped",
      [](Ctx& c, const bind::Curve& k, float t) {
        return withCurve(c, k, [t](const cv::Curve& cur) { return cur.EvalClamped(t); });
      },
      Doc("EvalClamped returns the value at t clamped to the first and last key."), Params("curve", "t"),
      Example("k := curve.EvalClamped(fade, age)"));
  bind::Func1<bind::Curve, float>(
      m, "Duration",
      [](Ctx& c, const bind::Curve& k) {
        return withCurve(c, k, [](const cv::Curve& cur) { return cur.Duration(); });
      },
      Doc("Duration returns the time between the first and the last key, 1 for a preset."), Params("curve"),
      Example("t := age / curve.Duration(fade)"));
  bind::Func2<cv::Easing, float, float>(
      m, "Ease", [](Ctx&, cv::Easing e, float t) { return cv::Ease(e, t); },
      Doc("Ease returns a preset easing at t, clamped to 0..1."), Params("easing", "t"),
      Example("x := math.Lerp(a, b, curve.Ease(curve.OutCubic, k))"));
}

}  // namespace vorn::script::stdlib::detail
