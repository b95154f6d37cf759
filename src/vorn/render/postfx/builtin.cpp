// The seven built-in effect types. Fragments define vorn_effect(c, uv, size, p) over the
// wrapper's vorn_sample, vorn_aux, tex1 and auxInfo (see the post-process resolve).
#include <algorithm>

#include "vorn/render/postfx/postfx.hpp"

namespace vorn::render::postfx {

namespace {

Field postfxFloat(std::string name, float def, float lo, float hi) {
  Field f;
  f.Name = std::move(name);
  f.Kind = Kind::Float;
  f.Default = Parameter{};
  f.Default.Value = {def, 0, 0, 0};
  f.Min = lo;
  f.Max = hi;
  f.Bounded = true;
  return f;
}

Field postfxPacked(Field f, int slot, int lane) {
  f.Packed = true;
  f.Slot = slot;
  f.Lane = lane;
  return f;
}

Field postfxVector(std::string name, Kind k, core::mathx::Vec4 def, float lo, float hi) {
  Field f = postfxFloat(std::move(name), 0, lo, hi);
  f.Kind = k;
  f.Default.Value = def;
  return f;
}

constexpr const char* kVignette = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 d = (uv - p[1].xy) * size;
    float r = 2.0 * length(d) / max(1.0, min(size.x, size.y));
    float soft = p[2].x;
    float edge = soft > 0.0 ? smoothstep(1.0 - soft, 1.0, r) : step(1.0, r);
    return vec4(c.rgb * (1.0 - p[0].x * edge), c.a);
}
)";

constexpr const char* kBloomBright = R"(vec3 vorn_bright(vec3 rgb, float threshold) {
    float y = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    return rgb * max(y - threshold, 0.0) / max(y, 1e-6);
}
vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 o = vec2(0.5) / size;
    vec3 s = vorn_bright(vorn_sample(uv + vec2(-o.x, -o.y)).rgb, p[0].x);
    s += vorn_bright(vorn_sample(uv + vec2(o.x, -o.y)).rgb, p[0].x);
    s += vorn_bright(vorn_sample(uv + vec2(-o.x, o.y)).rgb, p[0].x);
    s += vorn_bright(vorn_sample(uv + vec2(o.x, o.y)).rgb, p[0].x);
    return vec4(s * 0.25, 1.0);
}
)";

constexpr const char* kBloomBlurX = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 d = vec2(1.0, 0.0) * p[2].x / max(auxInfo.zw, vec2(1.0));
    vec3 r = 0.375 * c.rgb + 0.25 * (vorn_sample(uv - d * 0.5).rgb + vorn_sample(uv + d * 0.5).rgb) +
             0.0625 * (vorn_sample(uv - d).rgb + vorn_sample(uv + d).rgb);
    return vec4(r, 1.0);
}
)";

constexpr const char* kBloomBlurY = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 d = vec2(0.0, 1.0) * p[2].x / max(auxInfo.zw, vec2(1.0));
    vec3 r = 0.375 * c.rgb + 0.25 * (vorn_sample(uv - d * 0.5).rgb + vorn_sample(uv + d * 0.5).rgb) +
             0.0625 * (vorn_sample(uv - d).rgb + vorn_sample(uv + d).rgb);
    return vec4(r, 1.0);
}
)";

constexpr const char* kBloom = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    return vec4(c.rgb + p[1].x * vorn_aux(uv).rgb, c.a);
}
)";

constexpr const char* kColorGrading = R"(vec3 vorn_lut(vec3 v) {
    float n = auxInfo.x;
    vec3 coord = clamp(v, 0.0, 1.0) * (n - 1.0);
    float k = floor(coord.b);
    float k1 = min(n - 1.0, k + 1.0);
    vec2 scale = vec2(n * n, n);
    vec3 a = texture(tex1, (coord.rg + 0.5 + vec2(k * n, 0.0)) / scale).rgb;
    vec3 b = texture(tex1, (coord.rg + 0.5 + vec2(k1 * n, 0.0)) / scale).rgb;
    return mix(a, b, fract(coord.b));
}
vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    if (c.a <= 0.0) return vec4(0.0);
    vec3 v = c.rgb / c.a;
    v = max((v + p[1].xyz) * p[3].xyz, 0.0);
    v = pow(v, 1.0 / p[2].xyz);
    v = (v - 0.5) * p[0].x + 0.5;
    v = mix(vec3(dot(v, vec3(0.2126, 0.7152, 0.0722))), v, p[0].y);
    v = clamp(v, 0.0, 1.0);
    if (auxInfo.x > 1.0 && p[0].z > 0.0) v = mix(v, vorn_lut(v), p[0].z);
    return vec4(v * c.a, c.a);
}
)";

constexpr const char* kPixelate = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    float s = p[0].x;
    vec2 origin = floor(uv * size / s) * s;
    vec2 at = origin + 0.5 * min(vec2(s), size - origin);
    return vorn_sample(at / size);
}
)";

constexpr const char* kChromatic = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 d = (2.0 * uv - 1.0) * p[0].x / size;
    return vec4(vorn_sample(uv + d).r, c.g, vorn_sample(uv - d).b, c.a);
}
)";

constexpr const char* kCRT = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    vec2 q = 2.0 * uv - 1.0;
    q *= 1.0 + p[0].x * dot(q, q);
    vec2 t = (q + 1.0) * 0.5;
    if (any(lessThan(t, vec2(0.0))) || any(greaterThan(t, vec2(1.0)))) return vec4(0.0, 0.0, 0.0, 1.0);
    vec4 v = vorn_sample(t);
    float row = mod(floor(uv.y * size.y), 2.0);
    return vec4(v.rgb * (1.0 - row * p[1].x), v.a);
}
)";

constexpr const char* kCustom = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    return c;
}
)";

Support postfxBloomSupport(core::mathx::Color clear, const Params& p) {
  const float threshold = p[0][0], radius = p[2][0];
  const float m = std::max({clear.R, clear.G, clear.B});
  const bool ok = clear.A == 1 && clear.R >= 0 && clear.G >= 0 && clear.B >= 0 &&
                  threshold > m + std::max(0.003921569f, m * 0.001953125f);
  return {2 * radius + 8, ok};
}

core::mathx::Vec2 postfxBloomReach(int pass, const Params& p) {
  if (pass == 1) return {p[2][0], 0};
  if (pass == 2) return {0, p[2][0]};
  return {0.5f, 0.5f};
}

bool postfxGradingNeutral(const Params& p) {
  return p[0][0] == 1 && p[0][1] == 1 && p[1][0] == 0 && p[1][1] == 0 && p[1][2] == 0 && p[2][0] == 1 &&
         p[2][1] == 1 && p[2][2] == 1 && p[3][0] == 1 && p[3][1] == 1 && p[3][2] == 1 && p[1][3] == 0 &&
         p[2][3] == 0 && p[3][3] == 0;
}

}  // namespace

std::vector<Descriptor> Builtins() {
  std::vector<Descriptor> out;
  {
    Descriptor d;
    d.ID = "postfx.vignette";
    d.Label = "Vignette";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.Fields = {postfxFloat("Intensity", 0.35f, 0, 1), postfxVector("Center", Kind::Vec2, {0.5f, 0.5f, 0, 0}, 0, 1),
                postfxFloat("Softness", 0.65f, 0, 1)};
    d.Neutral = [](const Params& p) { return p[0][0] == 0; };
    d.Fragment = kVignette;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.bloom";
    d.Label = "Bloom";
    d.Version = 1;
    d.Phase = PhaseSceneLinear;
    d.Alpha = AlphaOpaque;
    d.WritesAllPixels = true;
    d.PreservesOutsideAux = true;
    d.CenterAuxSample = true;
    d.Fields = {postfxFloat("Threshold", 1, 0, 64), postfxFloat("Intensity", 0.22f, 0, 8), postfxFloat("Radius", 6, 0, 48)};
    d.LumaThreshold = [](const Params& p) { return p[0][0]; };
    d.AuxiliarySupport = postfxBloomSupport;
    d.HalfReadOffset = postfxBloomReach;
    d.HalfPasses = {kBloomBright, kBloomBlurX, kBloomBlurY};
    d.Neutral = [](const Params& p) { return p[1][0] == 0; };
    d.Fragment = kBloom;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.color-grading";
    d.Label = "Color Grading";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.LUT = true;
    d.Fields = {postfxPacked(postfxFloat("Contrast", 1, 0, 4), 0, 0),
                postfxPacked(postfxFloat("Saturation", 1, 0, 4), 0, 1),
                postfxPacked(postfxFloat("LUTStrength", 1, 0, 1), 0, 2),
                postfxPacked(postfxVector("Lift", Kind::Vec3, {0, 0, 0, 0}, -1, 1), 1, 0),
                postfxPacked(postfxVector("Gamma", Kind::Vec3, {1, 1, 1, 0}, 0.01f, 8), 2, 0),
                postfxPacked(postfxVector("Gain", Kind::Vec3, {1, 1, 1, 0}, 0, 8), 3, 0)};
    d.Neutral = postfxGradingNeutral;
    d.Fragment = kColorGrading;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.pixelate";
    d.Label = "Pixelate";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.Alpha = AlphaResample;
    Field size = postfxFloat("Size", 0, 1, 256);
    size.Kind = Kind::Int;
    size.Default.Integer = 4;
    d.Fields = {size};
    d.Neutral = [](const Params& p) { return p[0][0] == 1; };
    d.Fragment = kPixelate;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.chromatic-aberration";
    d.Label = "Chromatic Aberration";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.Alpha = AlphaOpaque;
    d.MotionBypass = true;
    d.Fields = {postfxFloat("OffsetPixels", 2, 0, 32)};
    d.Neutral = [](const Params& p) { return p[0][0] == 0; };
    d.Fragment = kChromatic;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.crt";
    d.Label = "CRT";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.Alpha = AlphaOpaque;
    d.Fields = {postfxFloat("Curvature", 0.08f, 0, 0.6f), postfxFloat("Scanlines", 0.18f, 0, 1)};
    d.Neutral = [](const Params& p) { return p[0][0] == 0 && p[1][0] == 0; };
    d.Fragment = kCRT;
    out.push_back(std::move(d));
  }
  {
    Descriptor d;
    d.ID = "postfx.custom";
    d.Label = "Custom Material";
    d.Version = 1;
    d.Phase = PhaseDisplayLinear;
    d.Alpha = AlphaOpaque;
    d.UsesMaterial = true;
    d.Fragment = kCustom;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vorn::render::postfx
