// The clip model: names of the enumerations, value classes, Fix, Local and Check.
#include "vorn/anim/clip.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"

namespace vorn::anim {

namespace {

// A number outside the table gets the name at index 0, so LoopMode(7) prints as "once" instead of
// reading past the array.
template <size_t N>
std::string_view anim_nameOf(const std::string_view (&table)[N], unsigned v) {
  return v < N ? table[v] : table[0];
}

// Each table is indexed by the enum's number, so its order must follow the enum in clip.hpp; the
// parsers cast a matching index straight back to the enum.
constexpr std::string_view anim_loopNames[] = {"once", "loop", "pingPong"};
constexpr std::string_view anim_authNames[] = {"presentation", "simulation"};
constexpr std::string_view anim_endNames[] = {"hold", "restore"};
constexpr std::string_view anim_modeNames[] = {"gameplay", "presentation", "preview"};
constexpr std::string_view anim_kindNames[] = {"invalid", "bool",   "int32",  "int64", "float32", "float64", "vec2",
                                               "color",   "rect",   "string", "enum",  "assetRef", "nodeRef", "list",
                                               "struct",  "vec3",   "vec4",   "quat",  "curve"};

}  // namespace

std::string_view String(LoopMode v) { return anim_nameOf(anim_loopNames, v); }
std::string_view String(Authority v) { return anim_nameOf(anim_authNames, v); }
std::string_view String(OnEnd v) { return anim_nameOf(anim_endNames, v); }
std::string_view String(Mode v) { return anim_nameOf(anim_modeNames, v); }
// The range check is done here because the shared lookup would call kind 40 "invalid" rather than
// "unknown".
std::string_view KindName(uint8_t kind) { return kind <= KindCurve ? anim_kindNames[kind] : "unknown"; }

Parsed<LoopMode> ParseLoop(std::string_view s) {
  for (uint8_t i = 0; i < 3; ++i)
    if (anim_loopNames[i] == s) return {LoopMode(i), true};
  return {LoopOnce, false};
}

Parsed<Mode> ParseMode(std::string_view s) {
  for (uint8_t i = 0; i < 3; ++i)
    if (anim_modeNames[i] == s) return {Mode(i), true};
  return {ModeGameplay, false};
}

// The search starts at 1 to leave out "invalid". A listed name is still refused when its kind has
// no value class: "string" matches index 9, but classOf gives classNone.
Parsed<uint8_t> ParseKind(std::string_view s) {
  for (uint8_t i = 1; i <= KindCurve; ++i)
    if (anim_kindNames[i] == s && classOf(i) != classNone) return {i, true};
  return {0, false};
}

valueClass classOf(uint8_t kind) {
  switch (kind) {
    case KindBool:
    case KindEnum:
      return classDiscrete;
    case KindInt32:
    case KindInt64:
      return classInt;
    case KindFloat32:
    case KindFloat64:
    case KindVec2:
    case KindColor:
    case KindRect:
    case KindVec3:
    case KindVec4:
      return classLanes;
    case KindAssetRef:
      return classAsset;
    case KindQuat:
      return classQuat;
    default:
      return classNone;
  }
}

// The default serves color, rect, vec4 and quat, but it also gives 4 for kinds without lanes such
// as bool; LaneCount is the call that gives 0 for those.
int lanesOf(uint8_t kind) {
  switch (kind) {
    case KindFloat32:
    case KindFloat64:
      return 1;
    case KindVec2:
      return 2;
    case KindVec3:
      return 3;
    default:
      return 4;
  }
}

bool Supported(uint8_t kind) { return classOf(kind) != classNone; }
bool Interpolates(uint8_t kind) {
  const valueClass c = classOf(kind);
  return c == classLanes || c == classQuat;
}
int LaneCount(uint8_t kind) { return Interpolates(kind) ? lanesOf(kind) : 0; }

Value Bool(bool b) {
  Value v;
  v.I = b ? 1 : 0;
  return v;
}
Value Lanes(std::array<float, 4> l) {
  Value v;
  v.L = l;
  return v;
}
Value Asset(AssetID id) {
  Value v;
  v.A = id;
  return v;
}

namespace {

// A strict weak ordering of times with NaN first and equal to NaN, so that sorting input
// with NaN times is well defined.
bool anim_timeLess(float a, float b) {
  // With a plain a < b, NaN would compare as equivalent to every number, which breaks the ordering
  // that std::stable_sort requires.
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a < b;
}

// Slope of an automatic key from the secants on its two sides. Opposite or zero secants give 0, so
// a peak stays flat; otherwise it is their mean, capped at three times the smaller one. Secants 1
// and 2 give 1.5, while 0.1 and 99 have a mean of 49.55 and are cut to 0.3.
float anim_autoSlope(float a, float b) {
  if (a * b <= 0.f) return 0.f;
  const float m = 0.5f * (a + b);
  const float limit = 3.f * std::min(std::fabs(a), std::fabs(b));
  if (std::fabs(m) > limit) return std::copysign(limit, m);
  return m;
}

}  // namespace

void Track::smooth() {
  const size_t n = Keys.size();
  const int c = lanesOf(Kind);
  // Equal times give a slope of 0 instead of a division by zero.
  auto secant = [&](size_t a, size_t b, int j) {
    const float dt = Keys[b].T - Keys[a].T;
    return dt > 0.f ? (Keys[b].V.L[j] - Keys[a].V.L[j]) / dt : 0.f;
  };
  for (size_t i = 0; i < n; ++i) {
    Key& k = Keys[i];
    if (k.Tangent == core::curve::Tangent::Free) continue;
    for (int j = 0; j < c; ++j) {
      const float sIn = i > 0 ? secant(i - 1, i, j) : 0.f;
      const float sOut = i + 1 < n ? secant(i, i + 1, j) : 0.f;
      // A lone key has no secant and gets 0. The first and last keys have one neighbour, so both
      // their sides take that one secant, whether they are linear or automatic.
      if (n == 1) {
        k.In[j] = k.Out[j] = 0.f;
      } else if (i == 0) {
        k.In[j] = k.Out[j] = sOut;
      } else if (i == n - 1) {
        k.In[j] = k.Out[j] = sIn;
      } else if (k.Tangent == core::curve::Tangent::Linear) {
        k.In[j] = sIn;
        k.Out[j] = sOut;
      } else {
        k.In[j] = k.Out[j] = anim_autoSlope(sIn, sOut);
      }
    }
  }
}

void Clip::Fix() {
  for (Track& tr : Tracks) {
    // The sort must be stable: keys of equal time keep their list order, which is what lets the
    // later one replace the earlier below.
    std::stable_sort(tr.Keys.begin(), tr.Keys.end(), [](const Key& a, const Key& b) { return anim_timeLess(a.T, b.T); });
    std::vector<Key> kept;
    kept.reserve(tr.Keys.size());
    for (Key& k : tr.Keys) {
      if (std::isnan(k.T)) continue;
      if (!kept.empty() && kept.back().T == k.T)
        kept.back() = std::move(k);
      else
        kept.push_back(std::move(k));
    }
    tr.Keys = std::move(kept);
    // Tangents come last because the secants need sorted neighbours at distinct times. Other
    // classes, quaternions included, keep the tangents they came with.
    if (classOf(tr.Kind) == classLanes) tr.smooth();
  }
  // Unlike keys, events with NaN or equal times are all kept; Check reports the NaN ones.
  std::stable_sort(Events.begin(), Events.end(), [](const Event& a, const Event& b) { return anim_timeLess(a.T, b.T); });
}

LocalTime Clip::Local(LoopMode m, double t) const {
  const double L = Length;
  if (!(L > 0) || std::isnan(t)) return {0, 0.f};
  if (m == LoopOnce) return {0, float(std::clamp(t, 0.0, L))};
  // Flooring keeps the remainder positive for times before the start: with length 2, t = -0.5
  // gives cycle -1 and 1.5 inside it.
  double q = std::floor(t / L);
  double r = t - q * L;
  // Rounding can lift the remainder to the full length, as for a tiny negative t where t + L
  // rounds to L; that instant belongs to the start of the next cycle.
  if (r >= L) {
    q += 1;
    r = 0;
  }
  r = std::max(r, 0.0);
  const int64_t n = core::strs::SatCast<int64_t>(q);
  double local = r;
  // Odd cycles run backwards. The test is != 0 because n % 2 is -1 for negative odd cycles.
  if (m == LoopPingPong && (n % 2) != 0) local = L - r;
  return {n, float(local)};
}

// Problems are appended to out, which is not cleared first: length, then tracks in order, then
// events in order.
std::vector<Problem>& Clip::Check(std::vector<Problem>& out) const {
  // Every range below refuses what is not a finite number too.
  if (!(Length > 0) || !std::isfinite(Length)) out.push_back({ProblemLength, -1, -1, Length});
  for (size_t i = 0; i < Tracks.size(); ++i) {
    const Track& tr = Tracks[i];
    const int ti = int(i);
    if (!Supported(tr.Kind)) {
      out.push_back({ProblemTrackKind, ti, -1, 0});
      continue;
    }
    if (tr.Keys.empty()) {
      out.push_back({ProblemNoKeys, ti, -1, 0});
      continue;
    }
    if (tr.Root && !(tr.Target.empty() && tr.Property == "transform.position" && tr.Kind == KindVec2))
      out.push_back({ProblemRoot, ti, -1, 0});
    // One key outside the clip is enough; the rest of the track's keys are not reported.
    for (const Key& k : tr.Keys)
      if (!(k.T >= 0 && k.T <= Length)) {
        out.push_back({ProblemKeyTime, ti, -1, k.T});
        break;
      }
  }
  for (size_t i = 0; i < Events.size(); ++i) {
    const Event& e = Events[i];
    if (!(e.T >= 0 && e.T <= Length))
      out.push_back({ProblemEventTime, -1, int(i), e.T});
    else if (e.Name.empty())
      out.push_back({ProblemEventName, -1, int(i), e.T});
  }
  return out;
}

}  // namespace vorn::anim
