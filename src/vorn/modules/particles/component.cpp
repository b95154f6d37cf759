// The ParticleSystem2D record: its fields, defaults, validation rules, per-field report,
// flipbook frame rule, gradient lookup, deep copy and full comparison.
#include <cmath>

#include "vorn/modules/particles/particles.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;
namespace curve = vorn::core::curve;

void ColorKey::vorn_fields(schema::FieldList<ColorKey>& f) {
  VORN_FIELD(Time, "time");
  VORN_FIELD(Color, "color");
}

// Bounds here concern one field at a time. Rules that tie fields together, such as burst times
// lying before the duration, are in Validate, which also demands more than zero for the duration
// and the lower lifetime. Limits repeated there, such as 65536 particles, have to be changed in
// both places.
void ParticleSystem2D::vorn_fields(schema::FieldList<ParticleSystem2D>& f) {
  VORN_FIELD(Prewarm, "prewarm,min=0,max=2");
  VORN_FIELD(EdgeA, "edgeA");
  VORN_FIELD(EdgeB, "edgeB");
  VORN_FIELD(Mask, "mask,asset=texture,omitempty");
  VORN_FIELD(MaskThreshold, "maskThreshold,min=0,max=1");
  VORN_FIELD(Frames, "frames,asset=texture,omitempty");
  VORN_FIELD(FrameFPS, "frameFPS,min=0");
  VORN_FIELD(FrameLoop, "frameLoop");
  VORN_FIELD(SortMode, "sortMode");
  VORN_FIELD(ReducedMotion, "reducedMotion");
  VORN_FIELD(ReducedRate, "reducedRate,min=0,max=1");
  VORN_FIELD(Drag, "drag,min=0");
  VORN_FIELD(NoiseStrength, "noiseStrength,min=0");
  VORN_FIELD(NoiseFrequency, "noiseFrequency,min=0");
  VORN_FIELD(KillYEnabled, "killYEnabled");
  VORN_FIELD(KillY, "killY");
  VORN_FIELD(PlaneEnabled, "planeEnabled");
  VORN_FIELD(PlaneNormal, "planeNormal");
  VORN_FIELD(PlaneDistance, "planeDistance");
  VORN_FIELD(ColorOverLife, "colorOverLife");
  VORN_FIELD(VelocityOverLife, "velocityOverLife");
  VORN_FIELD(PlayOnStart, "playOnStart");
  VORN_FIELD(Loop, "loop");
  VORN_FIELD(Duration, "duration,min=0");
  VORN_FIELD(TimeDomain, "timeDomain");
  VORN_FIELD(Seed, "seed");
  VORN_FIELD(MaxParticles, "maxParticles,min=1,max=65536");
  VORN_FIELD(Rate, "rate,min=0");
  // Each entry is a pair: X is the time within the cycle and Y the number of particles.
  VORN_FIELD(Bursts, "bursts,min=0");
  VORN_FIELD(Shape, "shape");
  VORN_FIELD(Offset, "offset");
  VORN_FIELD(RectSize, "rectSize,min=0");
  VORN_FIELD(Radius, "radius,min=0");
  // The ranges are stored as pairs with the lower end in X and the upper end in Y.
  VORN_FIELD(Lifetime, "lifetime,minmax,min=0");
  VORN_FIELD(Speed, "speed,minmax,min=0");
  VORN_FIELD(Size, "size,minmax,min=0");
  VORN_FIELD(Rotation, "rotation,minmax");
  VORN_FIELD(Direction, "direction");
  // This limit repeats kTwoPi, which the validation compares against.
  VORN_FIELD(Spread, "spread,min=0,max=6.2831855");
  VORN_FIELD(Color, "color");
  VORN_FIELD(Gravity, "gravity");
  VORN_FIELD(SizeOverLife, "sizeOverLife");
  VORN_FIELD(AlphaOverLife, "alphaOverLife");
  VORN_FIELD(RotationSpeed, "rotationSpeed");
  VORN_FIELD(Space, "space");
  VORN_FIELD(Sprite, "sprite,asset=texture,omitempty");
  VORN_FIELD(Material, "material,asset=material,omitempty");
  // Layer and order carry no bounds here; particlesPainterKey holds their range.
  VORN_FIELD(Layer, "layer");
  VORN_FIELD(Order, "order");
}

namespace {

// As a float this lies slightly above the exact value of two pi, so a full turn rounded to float
// still passes the inclusive upper limit.
constexpr float kTwoPi = 6.2831855f;

// One key at time 0 with value 1 makes a valid curve, since finiteCurve does not ask for a second
// key.
curve::Curve particlesUnitCurve() {
  curve::Curve c{};
  c.Keys.push_back(curve::Key{0, 1, 0, 0, curve::Interp::Bezier, curve::Tangent::Auto});
  return c;
}

// Taking a double serves both widths: widening a float keeps NaN and infinity as they are and
// never makes a finite value infinite.
bool particlesFinite(double v) { return std::isfinite(v); }

bool particlesUnit(float v) { return particlesFinite(v) && v >= 0 && v <= 1; }

}  // namespace

// Fields that are not assigned here keep what the value-initialised record gives them. A stricter
// rule in Validate should be checked against these numbers, because new records start from them.
ParticleSystem2D DefaultParticleSystem2D() {
  ParticleSystem2D p{};
  p.EdgeB = {1, 0};
  p.MaskThreshold = 0.5f;
  // A nonzero rate means that adding two or more frames later does not break the flipbook rule.
  p.FrameFPS = 12;
  p.FrameLoop = true;
  p.ReducedRate = 0.3f;
  p.NoiseFrequency = 1;
  // The normal is nonzero even while the plane is off, so turning on PlaneEnabled alone leaves a
  // valid record.
  p.PlaneNormal = {0, 1};
  p.VelocityOverLife = particlesUnitCurve();
  p.PlayOnStart = true;
  p.Loop = true;
  p.Duration = 1;
  p.MaxParticles = 64;
  p.Rate = 8;
  p.RectSize = {1, 1};
  p.Radius = 0.5f;
  p.Lifetime = {0.4f, 0.7f};
  p.Speed = {0.5f, 1.5f};
  p.Size = {0.08f, 0.16f};
  // Direction and spread are in radians, each a quarter turn in size.
  p.Direction = -1.5707964f;
  p.Spread = 1.5707964f;
  p.Color = {1, 1, 1, 1};
  p.SizeOverLife = particlesUnitCurve();
  // Two linear keys fade alpha from 1 at the start of life to 0 at its end.
  p.AlphaOverLife = curve::Keyed({curve::Key{0, 1, 0, 0, curve::Interp::Bezier, curve::Tangent::Linear},
                                  curve::Key{1, 0, 0, 0, curve::Interp::Bezier, curve::Tangent::Linear}});
  return p;
}

// Equal ends are allowed and stand for a fixed value, so (0.5, 0.5) passes and (0.7, 0.4) does
// not.
bool interval(Vec2 r) { return particlesFinite(r.X) && particlesFinite(r.Y) && r.X <= r.Y; }
bool finiteVec(Vec2 v) { return particlesFinite(v.X) && particlesFinite(v.Y); }
// Only alpha is held to 0 to 1. The colour channels need just be finite, so values above 1 pass.
bool finiteColor(Color c) {
  return particlesFinite(c.R) && particlesFinite(c.G) && particlesFinite(c.B) && particlesUnit(c.A);
}
// An empty curve passes. The key limit is tested first, which also bounds the work of the loop.
bool finiteCurve(const curve::Curve& c) {
  if (c.Keys.size() > 256) return false;
  for (size_t i = 0; i < c.Keys.size(); ++i) {
    const curve::Key& k = c.Keys[i];
    if (!particlesFinite(k.T) || !particlesFinite(k.V) || !particlesFinite(k.In) || !particlesFinite(k.Out)) return false;
    if (k.T < 0 || k.T > 1) return false;
    // Times must rise strictly, so keys at 0, 0.5 and 0.5 fail on the third.
    if (i > 0 && !(k.T > c.Keys[i - 1].T)) return false;
  }
  return true;
}

namespace {

// Each rule of the validation, in order: its test and its message. Rules 23 and 24 are
// the per-entry checks of the gradient and the bursts.
bool particlesGradientOK(const ParticleSystem2D& p) {
  // An empty gradient passes. GradientAt searches from the front and relies on the rising order
  // checked here.
  for (size_t i = 0; i < p.ColorOverLife.size(); ++i) {
    const ColorKey& k = p.ColorOverLife[i];
    if (!particlesUnit(k.Time) || !finiteColor(k.Color)) return false;
    if (i > 0 && !(k.Time > p.ColorOverLife[i - 1].Time)) return false;
  }
  return true;
}

bool particlesBurstsOK(const ParticleSystem2D& p) {
  for (size_t i = 0; i < p.Bursts.size(); ++i) {
    const Vec2 b = p.Bursts[i];
    // The end of the cycle is excluded: with a duration of 1 a burst at 0.99 passes and one at 1
    // fails. Shortening the duration can therefore make existing bursts invalid.
    if (!particlesFinite(b.X) || b.X < 0 || !(b.X < p.Duration)) return false;
    // The count is stored as a float, so comparing it with its floor is what rejects a value such
    // as 2.5.
    if (!particlesFinite(b.Y) || b.Y < 0 || b.Y > 65536 || std::floor(b.Y) != b.Y) return false;
    // Unlike gradient keys, two bursts may share the same time; only going backwards is refused.
    if (i > 0 && b.X < p.Bursts[i - 1].X) return false;
  }
  return true;
}

// A rate of zero is accepted with no frame or a single one, where there is nothing to step
// through. From two frames on it must be positive.
bool particlesFramesOK(const ParticleSystem2D& p) {
  return particlesFinite(p.FrameFPS) && p.FrameFPS >= 0 && !(p.FrameFPS == 0 && p.Frames.size() >= 2);
}

// The finite test is needed as well, because infinity would pass the comparison.
bool particlesNonNeg(float v) { return particlesFinite(v) && v >= 0; }

// A zero normal matters only while the plane is enabled. Its length is not checked, so (0, 2)
// passes too.
bool particlesPlaneOK(const ParticleSystem2D& p) {
  return finiteVec(p.PlaneNormal) && !(p.PlaneEnabled && p.PlaneNormal.X == 0 && p.PlaneNormal.Y == 0);
}

// These limits are the range of a signed 12-bit integer.
bool particlesPainterKey(int32_t v) { return v >= -2048 && v <= 2047; }

bool particlesSpreadOK(float v) { return particlesFinite(v) && v >= 0 && v <= kTwoPi; }

// A side of zero is allowed, so the rectangle may shrink to a line or a point.
bool particlesRectOK(Vec2 v) { return finiteVec(v) && v.X >= 0 && v.Y >= 0; }

}  // namespace

// Reports only the first broken rule, in table order. With MaxParticles at 0 and Rate at -1 the
// caller gets the maxParticles message alone; InvalidFields gives the full list.
errs::Status Validate(const ParticleSystem2D& p) {
  struct rule {
    bool ok;
    const char* msg;
  };
  // Building the table evaluates every test before the loop looks at one, so each has to cope with
  // a record that already breaks earlier rules. Enum fields are compared as unsigned numbers,
  // which makes a single upper bound enough.
  const rule rules[] = {
      {p.MaxParticles >= 1 && p.MaxParticles <= 65536, "maxParticles must be between 1 and 65536"},
      {interval(p.Lifetime) && p.Lifetime.X > 0, "lifetime must be an ordered positive range"},
      {interval(p.Speed) && p.Speed.X >= 0, "speed must be an ordered nonnegative range"},
      {interval(p.Size) && p.Size.X >= 0, "size must be an ordered nonnegative range"},
      {interval(p.Rotation) && particlesFinite(p.RotationSpeed), "invalid rotation or rotationSpeed"},
      {particlesNonNeg(p.Rate), "rate must be finite and nonnegative"},
      {particlesFinite(p.Duration) && p.Duration > 0, "duration must be finite and positive"},
      {particlesFinite(p.Direction) && particlesSpreadOK(p.Spread),
       "spread must be in [0, 2\u03c0] and direction must be finite"},
      {finiteVec(p.Gravity) && finiteVec(p.Offset), "invalid gravity or shape offset"},
      {particlesNonNeg(p.Radius) && particlesRectOK(p.RectSize), "shape dimensions must be finite and nonnegative"},
      {particlesFinite(p.Prewarm) && p.Prewarm >= 0 && p.Prewarm <= 2, "prewarm must be between 0 and 2 seconds"},
      {finiteVec(p.EdgeA) && finiteVec(p.EdgeB) && particlesUnit(p.MaskThreshold), "invalid edge or mask threshold"},
      {particlesFramesOK(p) && p.Frames.size() <= 1024,
       "flipbooks require a finite positive fps and at most 1024 frames"},
      {uint8_t(p.SortMode) <= 2 && uint8_t(p.ReducedMotion) <= 2 && particlesUnit(p.ReducedRate),
       "invalid particle sorting or reduced motion policy"},
      {particlesNonNeg(p.Drag) && particlesNonNeg(p.NoiseStrength) && particlesNonNeg(p.NoiseFrequency),
       "drag, noise strength and frequency must be finite and nonnegative"},
      {particlesFinite(p.KillY) && particlesFinite(p.PlaneDistance) && particlesPlaneOK(p),
       "invalid particle kill boundary"},
      {p.ColorOverLife.size() <= 256 && finiteCurve(p.VelocityOverLife), "invalid over-life curve or gradient"},
      {uint8_t(p.Shape) <= 4 && uint8_t(p.Space) <= 1 && uint8_t(p.TimeDomain) <= 1,
       "unknown particle shape, space or time domain"},
      {particlesPainterKey(p.Layer) && particlesPainterKey(p.Order),
       "particle layer and order must fit the sprite painter key"},
      {finiteColor(p.Color), "color must be finite with alpha in [0,1]"},
      {finiteCurve(p.SizeOverLife) && finiteCurve(p.AlphaOverLife),
       "life curves require finite ordered keys within [0,1]"},
      {p.Bursts.size() <= 128, "at most 128 burst keys per cycle"},
      {particlesGradientOK(p), "gradient requires finite colors and ordered times within [0,1]"},
      {particlesBurstsOK(p), "burst keys require ordered times in [0,duration) and integer counts in [0,65536]"},
  };
  // Messages are given in the order of the rows, so moving a row changes which error a record with
  // several faults reports.
  for (const rule& r : rules)
    if (!r.ok) return std::unexpected(errs::Plain(r.msg));
  return {};
}

// Applies the limits of Validate one field at a time and collects all failures, using the schema
// keys as names. A limit changed in one of the two functions must be changed in the other, or a
// record could be refused with no field to point at.
std::vector<std::string> InvalidFields(const ParticleSystem2D& p) {
  struct check {
    bool bad;
    const char* key;
  };
  // Rules that Validate joins are split here, as with rotation and rotationSpeed. Checks across
  // fields can name more than one key: a duration of 0 with a burst at time 0 lists both duration
  // and bursts. Two frames at zero fps are reported under frameFPS, not frames.
  const check checks[] = {
      {!(p.MaxParticles >= 1 && p.MaxParticles <= 65536), "maxParticles"},
      {!(interval(p.Lifetime) && p.Lifetime.X > 0), "lifetime"},
      {!(interval(p.Speed) && p.Speed.X >= 0), "speed"},
      {!(interval(p.Size) && p.Size.X >= 0), "size"},
      {!interval(p.Rotation), "rotation"},
      {!particlesFinite(p.RotationSpeed), "rotationSpeed"},
      {!particlesFinite(p.Direction), "direction"},
      {!particlesFinite(p.KillY), "killY"},
      {!particlesFinite(p.PlaneDistance), "planeDistance"},
      {!particlesNonNeg(p.Rate), "rate"},
      {!particlesNonNeg(p.Radius), "radius"},
      {!particlesNonNeg(p.Drag), "drag"},
      {!particlesNonNeg(p.NoiseStrength), "noiseStrength"},
      {!particlesNonNeg(p.NoiseFrequency), "noiseFrequency"},
      {!(particlesFinite(p.Duration) && p.Duration > 0), "duration"},
      {!particlesSpreadOK(p.Spread), "spread"},
      {!finiteVec(p.Gravity), "gravity"},
      {!finiteVec(p.Offset), "offset"},
      {!finiteVec(p.EdgeA), "edgeA"},
      {!finiteVec(p.EdgeB), "edgeB"},
      {!particlesRectOK(p.RectSize), "rectSize"},
      {!(particlesFinite(p.Prewarm) && p.Prewarm >= 0 && p.Prewarm <= 2), "prewarm"},
      {!particlesUnit(p.MaskThreshold), "maskThreshold"},
      {!particlesUnit(p.ReducedRate), "reducedRate"},
      {!particlesFramesOK(p), "frameFPS"},
      {p.Frames.size() > 1024, "frames"},
      {uint8_t(p.SortMode) > 2, "sortMode"},
      {uint8_t(p.ReducedMotion) > 2, "reducedMotion"},
      {!particlesPlaneOK(p), "planeNormal"},
      {p.ColorOverLife.size() > 256 || !particlesGradientOK(p), "colorOverLife"},
      {!finiteCurve(p.VelocityOverLife), "velocityOverLife"},
      {!finiteCurve(p.SizeOverLife), "sizeOverLife"},
      {!finiteCurve(p.AlphaOverLife), "alphaOverLife"},
      {uint8_t(p.Shape) > 4, "shape"},
      {uint8_t(p.Space) > 1, "space"},
      {uint8_t(p.TimeDomain) > 1, "timeDomain"},
      {!particlesPainterKey(p.Layer), "layer"},
      {!particlesPainterKey(p.Order), "order"},
      {!finiteColor(p.Color), "color"},
      {p.Bursts.size() > 128 || !particlesBurstsOK(p), "bursts"},
  };
  // Stays empty for a valid record; otherwise the keys follow the table above, not the order of
  // the schema.
  std::vector<std::string> out;
  for (const check& c : checks)
    if (c.bad) out.emplace_back(c.key);
  return out;
}

// Returns -1 when there are no frames, so callers must check before using the result as an index.
// Otherwise, for a valid record, it lies between 0 and the last frame.
int64_t FrameIndex(const ParticleSystem2D& p, float age) {
  const size_t n = p.Frames.size();
  if (n == 0) return -1;
  // Written as a negated comparison so that NaN also ends up at frame 0, along with zero, negative
  // and infinite ages.
  if (!(age > 0) || !std::isfinite(age)) return 0;
  // At 12 fps an age of 0.5 gives step 6. With four frames that is frame 2 when looping and frame
  // 3, the last, when not.
  const double f = std::floor(double(age) * double(p.FrameFPS));
  // The remainder is taken before the conversion, because a very large step count might not fit in
  // the integer.
  if (p.FrameLoop) return int64_t(std::fmod(f, double(n)));
  // The comparison is also made in double, so only a step below the last frame is ever converted.
  return f < double(n - 1) ? int64_t(f) : int64_t(n - 1);
}

// Expects keys in rising time order. Without keys the result is opaque white; before the first key
// and after the last, the colour of that end key holds.
Color GradientAt(const std::vector<ColorKey>& keys, float t) {
  if (keys.empty()) return {1, 1, 1, 1};
  if (t <= keys.front().Time) return keys.front().Color;
  // The search starts at the second key because t is already known to lie after the first.
  size_t i = 1;
  while (i < keys.size() && !(keys[i].Time >= t)) ++i;
  // A single key ends here as well, and so does a NaN t, since it fails every comparison on the
  // way.
  if (i == keys.size()) return keys.back().Color;
  const ColorKey& a = keys[i - 1];
  const ColorKey& b = keys[i];
  // At this point a.Time < t <= b.Time, so the divisor is above zero and f is at most 1. With keys
  // at 0.2 and 0.6, t = 0.3 gives f = 0.25, and a channel going from 0 to 1 comes out as 0.25.
  const float f = (t - a.Time) / (b.Time - a.Time);
  return {a.Color.R + (b.Color.R - a.Color.R) * f, a.Color.G + (b.Color.G - a.Color.G) * f,
          a.Color.B + (b.Color.B - a.Color.B) * f, a.Color.A + (b.Color.A - a.Color.A) * f};
}

// Copy assignment gives the destination lists of its own and reuses their storage when
// it is large enough, which is what the per-frame copies of a changed value need.
void cloneParticleSystem(ParticleSystem2D& dst, const ParticleSystem2D& src) { dst = src; }

namespace {

// Two references count as equal when their IDs match; nothing else in them is compared.
bool particlesSameRef(const asset::TextureRef& a, const asset::TextureRef& b) { return a.ID == b.ID; }

// Besides the keys, the easing and the behaviour before and after them count, so curves with
// identical keys can still differ.
bool particlesSameCurve(const curve::Curve& a, const curve::Curve& b) {
  if (a.Ease != b.Ease || a.Pre != b.Pre || a.Post != b.Post || a.Keys.size() != b.Keys.size()) return false;
  for (size_t i = 0; i < a.Keys.size(); ++i) {
    const curve::Key &x = a.Keys[i], &y = b.Keys[i];
    if (!(x.T == y.T && x.V == y.V && x.In == y.In && x.Out == y.Out && x.Interp == y.Interp && x.Tangent == y.Tangent))
      return false;
  }
  return true;
}

// Comparison is exact, with no tolerance. A NaN component makes a value differ even from itself,
// while 0 and -0 are equal.
bool particlesSameVec(Vec2 a, Vec2 b) { return a.X == b.X && a.Y == b.Y; }
bool particlesSameColor(Color a, Color b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

}  // namespace

// The sizes must be compared first, because the loops below index b with the length of a. Order
// counts: the same bursts in another sequence make the records differ.
bool same(const ParticleSystem2D& a, const ParticleSystem2D& b) {
  if (a.Frames.size() != b.Frames.size() || a.ColorOverLife.size() != b.ColorOverLife.size() ||
      a.Bursts.size() != b.Bursts.size())
    return false;
  for (size_t i = 0; i < a.Frames.size(); ++i)
    if (!particlesSameRef(a.Frames[i], b.Frames[i])) return false;
  for (size_t i = 0; i < a.ColorOverLife.size(); ++i)
    if (!(a.ColorOverLife[i].Time == b.ColorOverLife[i].Time &&
          particlesSameColor(a.ColorOverLife[i].Color, b.ColorOverLife[i].Color)))
      return false;
  for (size_t i = 0; i < a.Bursts.size(); ++i)
    if (!particlesSameVec(a.Bursts[i], b.Bursts[i])) return false;
  // The list is kept by hand, so a field added to the record must be added here too, or a change
  // to it alone would still compare as the same.
  return a.Prewarm == b.Prewarm && particlesSameVec(a.EdgeA, b.EdgeA) && particlesSameVec(a.EdgeB, b.EdgeB) &&
         particlesSameRef(a.Mask, b.Mask) && a.MaskThreshold == b.MaskThreshold && a.FrameFPS == b.FrameFPS &&
         a.FrameLoop == b.FrameLoop && a.SortMode == b.SortMode && a.ReducedMotion == b.ReducedMotion &&
         a.ReducedRate == b.ReducedRate && a.Drag == b.Drag && a.NoiseStrength == b.NoiseStrength &&
         a.NoiseFrequency == b.NoiseFrequency && a.KillYEnabled == b.KillYEnabled && a.KillY == b.KillY &&
         a.PlaneEnabled == b.PlaneEnabled && particlesSameVec(a.PlaneNormal, b.PlaneNormal) &&
         a.PlaneDistance == b.PlaneDistance && particlesSameCurve(a.VelocityOverLife, b.VelocityOverLife) &&
         a.PlayOnStart == b.PlayOnStart && a.Loop == b.Loop && a.Duration == b.Duration &&
         a.TimeDomain == b.TimeDomain && a.Seed == b.Seed && a.MaxParticles == b.MaxParticles && a.Rate == b.Rate &&
         a.Shape == b.Shape && particlesSameVec(a.Offset, b.Offset) && particlesSameVec(a.RectSize, b.RectSize) &&
         a.Radius == b.Radius && particlesSameVec(a.Lifetime, b.Lifetime) && particlesSameVec(a.Speed, b.Speed) &&
         particlesSameVec(a.Size, b.Size) && particlesSameVec(a.Rotation, b.Rotation) && a.Direction == b.Direction &&
         a.Spread == b.Spread && particlesSameColor(a.Color, b.Color) && particlesSameVec(a.Gravity, b.Gravity) &&
         particlesSameCurve(a.SizeOverLife, b.SizeOverLife) && particlesSameCurve(a.AlphaOverLife, b.AlphaOverLife) &&
         a.RotationSpeed == b.RotationSpeed && a.Space == b.Space && particlesSameRef(a.Sprite, b.Sprite) &&
         a.Material.ID == b.Material.ID && a.Layer == b.Layer && a.Order == b.Order;
}

}  // namespace vorn::modules::particles
