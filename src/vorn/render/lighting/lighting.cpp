/*
 * Checks lights and environments, chooses the lights that matter most to a receiver box, and
 * hashes what a light's shadow depends on. Selection has two routes with one ranking: a plain scan
 * of the lights, or a scan four at a time over arrays that Candidates::Prepare filled from the
 * same list beforehand. Both offer the lights that reach the box to lightRanking in index order.
 * ShadowKey stands apart: it folds a light and the occluders touching its square into one number,
 * so equal inputs give equal keys.
 */
#include "vorn/render/lighting/lighting.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vorn::render::lighting {

namespace errs = core::errs;

namespace {

bool lightFinite(float v) { return std::isfinite(v); }

// The squared distance from a point to a box (0 inside it).
inline float lightDistanceSq(Vec2 p, const AABB2& b) {
  // Clamps the point to the box, then measures to the clamped point: with X from 0 to 10, a point
  // at 13 clamps to 10 and dx is 3.
  const float cx = p.X < b.Min.X ? b.Min.X : (p.X > b.Max.X ? b.Max.X : p.X);
  const float cy = p.Y < b.Min.Y ? b.Min.Y : (p.Y > b.Max.Y ? b.Max.Y : p.Y);
  const float dx = p.X - cx, dy = p.Y - cy;
  return dx * dx + dy * dy;
}

// True when a ranks ahead of b by ID: high words, then low words, unsigned.
bool lightIDBefore(const core::ids::NodeID& a, const core::ids::NodeID& b) {
  if (a.Hi != b.Hi) return a.Hi < b.Hi;
  return a.Lo < b.Lo;
}

}  // namespace

// Returns the first fault found, or an empty error. Finiteness is tested before the ranges because
// comparisons with NaN are false, so a test such as Range <= 0 would let NaN through.
errs::Error Light::Validate() const {
  if (Type > TypeSprite) return errs::Plain("LGT001: unknown light type");
  const float values[] = {Position.X, Position.Y, Direction.X, Direction.Y, Color.R, Color.G, Color.B, Color.A,
                          Intensity,  Range,      Height,      InnerAngle,  OuterAngle, Falloff, Elevation,
                          ShadowSoftness};
  for (float v : values)
    if (!lightFinite(v)) return errs::Plain("LGT001: light contains NaN or infinity");
  if (Intensity < 0 || Range < 0 || Height < 0 || Falloff < 0 || ShadowSoftness < 0 || Color.R < 0 || Color.G < 0 ||
      Color.B < 0)
    return errs::Plain("LGT001: light energy, dimensions and softness must be nonnegative");
  if (Type != TypeDirectional) {
    // Ranking divides by Range squared, so a local light needs a positive range; a directional
    // light may leave it 0.
    if (Range <= 0) return errs::Plain("LGT001: local light range must be positive");
    if (Type == TypeSpot &&
        !(InnerAngle >= 0 && OuterAngle > 0 && InnerAngle <= OuterAngle && OuterAngle <= 3.1415927f))
      return errs::Plain("LGT001: spot requires 0 <= innerAngle <= outerAngle <= pi");
    return {};
  }
  if (!(Elevation > 0 && Elevation <= 1.5707964f)) return errs::Plain("LGT001: directional elevation must be in (0, pi/2]");
  if (Shadows) return errs::Plain("LGT002: directional shadows are not supported; use local light shadows");
  return {};
}

errs::Error Environment::Validate() const {
  const float values[] = {Ambient.R, Ambient.G, Ambient.B, Ambient.A, AmbientIntensity, Exposure};
  for (float v : values)
    if (!lightFinite(v) || v < 0) return errs::Plain("LGT003: environment values must be finite and nonnegative");
  if (ColorMode > ColorHDR || Exposure <= 0) return errs::Plain("LGT003: invalid color mode or exposure");
  // A power of two has a single bit set: 128 passes, while 96 (64 + 32) has two. The range test
  // comes first, so no negative value reaches the unsigned cast.
  if (ShadowResolution < 64 || ShadowResolution > 2048 || std::popcount(uint64_t(ShadowResolution)) != 1)
    return errs::Plain("LGT003: shadow resolution must be a power of two between 64 and 2048");
  if (MaxShadowedLights < 0 || MaxShadowedLights > 16)
    return errs::Plain("LGT003: shadowed light budget must be between 0 and 16");
  return {};
}

void Input::Reset() {
  // Clearing a vector keeps its storage, so an input that is reset and refilled need not allocate
  // again.
  Lights.clear();
  Occluders.clear();
  Points.clear();
  Environment = {};
  HasEnvironment = false;
  Disabled = false;
  Debug = DebugLighting;
  OutputLit = false;
}

bool Affects(const Light& l, uint64_t receiverLayers, const AABB2& receiver) {
  if (l.Intensity <= 0 || (l.Layers & receiverLayers) == 0) return false;
  if (l.Type == TypeDirectional) return true;
  // The edge counts as reached: with Range 5 and the box 5 away, 25 <= 25 holds. Both Select
  // overloads repeat this rule, so a change here belongs there too.
  return lightDistanceSq(l.Position, receiver) <= l.Range * l.Range;
}

namespace {

// Ranks the affecting lights, visited in ascending index order, into the best eight.
class lightRanking {
 public:
  // Keeps a reference, and results are indices into this list, so it must outlive the ranking and
  // stay unchanged meanwhile.
  explicit lightRanking(const std::vector<Light>& lights) : lights_(lights) {}

  // Light i affects the receiver at squared distance d2 (0 for directional lights).
  void Offer(size_t i, float d2) {
    const Light& l = lights_[i];
    // Counted before any rejection, so that Result can tell how many lights found no place.
    ++counted_;
    float s = l.Intensity * std::max({l.Color.R, l.Color.G, l.Color.B});
    // Fades the score with squared distance: with Range 10 and d2 25 the factor is 1 - 25 / 100 =
    // 0.75.
    if (l.Type != TypeDirectional) s *= std::max(0.0f, 1 - d2 / (l.Range * l.Range));
    // Priority outranks score, and the ID settles equal scores, so the order of the list does not
    // decide between lights with different IDs.
    auto ahead = [&](const ranked& e) {
      const Light& o = lights_[size_t(e.index)];
      if (l.Priority != o.Priority) return l.Priority > o.Priority;
      if (s != e.score) return s > e.score;
      return lightIDBefore(l.ID, o.ID);
    };
    // Insertion from the weakest end: the new light climbs past each entry it beats.
    int at = kept_;
    while (at > 0 && ahead(best_[size_t(at - 1)])) --at;
    if (at >= kMaxSetLights) return;
    // While there is room the shift opens a new slot; once full it overwrites the weakest entry.
    // With three kept and at 1, entries 2 and 1 move to 3 and 2.
    const int end = std::min(kept_, kMaxSetLights - 1);
    for (int j = end; j > at; --j) best_[size_t(j)] = best_[size_t(j - 1)];
    best_[size_t(at)] = {int(i), s};
    kept_ = std::min(kept_ + 1, kMaxSetLights);
  }

  Selection Result() const {
    Selection out;
    for (int j = 0; j < kept_; ++j) out.Set.Indices[size_t(j)] = best_[size_t(j)].index;
    out.Set.Count = kept_;
    // With 11 lights offered and 8 kept, Dropped is 3.
    out.Dropped = std::max(0, counted_ - kept_);
    return out;
  }

 private:
  struct ranked {
    int index;
    float score;
  };
  const std::vector<Light>& lights_;
  std::array<ranked, kMaxSetLights> best_{};
  int kept_ = 0, counted_ = 0;
};

}  // namespace

Selection Select(const std::vector<Light>& lights, uint64_t receiverLayers, const AABB2& receiver) {
  lightRanking rank(lights);
  for (size_t i = 0; i < lights.size(); ++i) {
    const Light& l = lights[i];
    // Affects, with the distance kept for the score.
    if (l.Intensity <= 0 || (l.Layers & receiverLayers) == 0) continue;
    const bool local = l.Type != TypeDirectional;
    const float d2 = local ? lightDistanceSq(l.Position, receiver) : 0.0f;
    // Written as a negated <= so that a NaN distance is rejected, as in the four-lane test.
    if (local && !(d2 <= l.Range * l.Range)) continue;
    rank.Offer(i, d2);
  }
  return rank.Result();
}

// Must run again whenever the lights change, since Select reads these copies for its reach test.
void Candidates::Prepare(const std::vector<Light>& lights) {
  const size_t n = lights.size();
  // Padded to whole groups of four; padding lights reach nothing.
  const size_t padded = (n + 3) / 4 * 4;
  X.assign(padded, 0.0f);
  Y.assign(padded, 0.0f);
  // A squared distance is at least 0, so it cannot be <= -1.
  RangeSq.assign(padded, -1.0f);
  Directional.assign(padded, 0);
  Layers.assign(padded, 0);
  count_ = n;
  for (size_t i = 0; i < n; ++i) {
    const Light& l = lights[i];
    const bool local = l.Type != TypeDirectional;
    X[i] = local ? l.Position.X : 0.0f;
    Y[i] = local ? l.Position.Y : 0.0f;
    RangeSq[i] = local ? l.Range * l.Range : 0.0f;
    Directional[i] = local ? 0 : 1;
    // Folds the intensity test into the mask: an unlit light gets no layers and fails the layer
    // test in Select.
    Layers[i] = l.Intensity <= 0 ? 0 : l.Layers;
  }
}

namespace {

// Four lanes of single-precision floats: the distance test of four lights at once, with
// the same operations in the same order as lightDistanceSq, so the same results.
typedef float lightLanes __attribute__((vector_size(16)));
// A lane comparison yields -1 where true and 0 where false, hence the tests against 0.
typedef int32_t lightLaneMask __attribute__((vector_size(16)));

// Copying the bytes avoids requiring 16-byte alignment, which the float arrays need not have.
inline lightLanes lightLoad(const float* p) {
  lightLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The candidates must have been prepared from this same list, because lane indices are used
// directly as light indices.
Selection Select(const std::vector<Light>& lights, const Candidates& c, uint64_t receiverLayers,
                 const AABB2& receiver) {
  lightRanking rank(lights);
  const size_t groups = c.X.size() / 4;
  const uint8_t* dir = c.Directional.data();
  const uint64_t* ls = c.Layers.data();
  // Adding a scalar to a zero vector spreads it over all four lanes.
  const lightLanes minX = lightLanes{} + receiver.Min.X, maxX = lightLanes{} + receiver.Max.X;
  const lightLanes minY = lightLanes{} + receiver.Min.Y, maxY = lightLanes{} + receiver.Max.Y;
  // Most lights are far from most receivers: test four at a time without branching, then
  // rank only the few that reach this one, in index order.
  for (size_t g = 0; g < groups; ++g) {
    const lightLanes x = lightLoad(c.X.data() + g * 4), y = lightLoad(c.Y.data() + g * 4);
    lightLanes cx = x > maxX ? maxX : x;
    cx = x < minX ? minX : cx;
    lightLanes cy = y > maxY ? maxY : y;
    cy = y < minY ? minY : cy;
    const lightLanes dx = x - cx, dy = y - cy;
    const lightLanes d2 = dx * dx + dy * dy;
    const lightLaneMask near = d2 <= lightLoad(c.RangeSq.data() + g * 4);
    for (size_t k = 0; k < 4; ++k) {
      const size_t i = g * 4 + k;
      // Padding slots have Layers 0 and stop here; otherwise Offer would index past the end of
      // lights. Directional lights skip the distance test.
      if ((ls[i] & receiverLayers) == 0 || (near[k] == 0 && dir[i] == 0)) continue;
      rank.Offer(i, dir[i] != 0 ? 0.0f : d2[k]);
    }
  }
  return rank.Result();
}

// ---- shadow keys ------------------------------------------------------------------------

namespace {

constexpr uint64_t lightFNVBasis = 14695981039346656037ull;
constexpr uint64_t lightFNVPrime = 1099511628211ull;

// Takes a whole 64-bit word per step where standard FNV-1a takes a byte, so the results differ
// from that hash. The order of calls matters.
uint64_t lightMix(uint64_t h, uint64_t v) { return (h ^ v) * lightFNVPrime; }
// Hashes the exact bits: 0.0 and -0.0 compare equal but give different keys.
uint64_t lightBits(float f) { return std::bit_cast<uint32_t>(f); }

bool lightValidContour(const Occluder& o, size_t points) {
  // An open contour needs two points, a closed one three. Negative values are refused before the
  // unsigned sum; First 6 with Count 4 needs at least 10 points.
  return o.First >= 0 && o.Count >= 2 && !(o.Closed && o.Count < 3) && uint64_t(o.First) + uint64_t(o.Count) <= points;
}

// The occluder's bounds: its own, or those of its points when its own are all zero.
AABB2 lightOccluderBounds(const Occluder& o, const std::vector<Vec2>& points) {
  // All-zero bounds mean unset. The fallback reads points directly, so the contour must have
  // passed lightValidContour.
  if (!(o.Bounds.Min.X == 0 && o.Bounds.Min.Y == 0 && o.Bounds.Max.X == 0 && o.Bounds.Max.Y == 0)) return o.Bounds;
  AABB2 b{points[size_t(o.First)], points[size_t(o.First)]};
  for (int64_t i = 1; i < o.Count; ++i) {
    const Vec2 p = points[size_t(o.First + i)];
    b.Min = {std::min(b.Min.X, p.X), std::min(b.Min.Y, p.Y)};
    b.Max = {std::max(b.Max.X, p.X), std::max(b.Max.Y, p.Y)};
  }
  return b;
}

// The light's square, edges touching counting as a hit.
bool lightSquareHit(const Light& l, const AABB2& b) {
  // A square contains the light's circle, so an occluder near a corner may enter the key without
  // being within Range.
  return b.Max.X >= l.Position.X - l.Range && b.Min.X <= l.Position.X + l.Range && b.Max.Y >= l.Position.Y - l.Range &&
         b.Min.Y <= l.Position.Y + l.Range;
}

}  // namespace

uint64_t ShadowKey(const Light* l, const Input* in, int64_t resolution, uint64_t generation) {
  if (l == nullptr || in == nullptr) return lightFNVBasis;
  uint64_t h = lightFNVBasis;
  // Colour and intensity are left out, so changing only those keeps the key.
  for (uint64_t v : {generation, uint64_t(resolution), uint64_t(l->Type), l->ShadowCasterMask, lightBits(l->Position.X),
                     lightBits(l->Position.Y), lightBits(l->Direction.X), lightBits(l->Direction.Y), lightBits(l->Range),
                     lightBits(l->ShadowSoftness)})
    h = lightMix(h, v);
  uint64_t x = 0, count = 0, sum = 0;
  for (const Occluder& o : in->Occluders) {
    if ((o.Layers & l->ShadowCasterMask) == 0) continue;
    if (!lightValidContour(o, in->Points.size())) {
      // Each invalid contour alters the key in the same way, wherever it stands in the list.
      h = (~h) * lightFNVPrime;
      continue;
    }
    const AABB2 b = lightOccluderBounds(o, in->Points);
    if (!lightSquareHit(*l, b)) continue;
    uint64_t oh = lightFNVBasis;
    // Point coordinates are not hashed: a move that leaves the bounds alone shows up only through
    // the revisions.
    for (uint64_t v : {o.ID.Hi, o.ID.Lo, uint64_t(o.Part), o.GeometryRevision, o.TransformRevision, o.Layers,
                       uint64_t(o.Cull), uint64_t(o.Closed ? 1 : 0), uint64_t(o.Count), lightBits(b.Min.X),
                       lightBits(b.Min.Y), lightBits(b.Max.X), lightBits(b.Max.Y)})
      oh = lightMix(oh, v);
    // Xor, sum and count ignore the order of the occluders. Two equal hashes cancel in the xor but
    // still show in the sum and count.
    x ^= std::rotl(oh, int(oh % 64));
    ++count;
    sum += oh;
  }
  h = lightMix(h, sum);
  h = lightMix(h, x);
  h = lightMix(h, count);
  return h;
}

}  // namespace vorn::render::lighting
