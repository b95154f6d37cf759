// The post-process resolve: effect programs generated from each effect's fragment, the
// effect chain over ping-pong targets into the view's destination, scene-linear to display
// conversion, the regions of the output that views post-process, and the half-resolution
// passes of bloom-like effects bounded by what can bloom.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render {

namespace errs = core::errs;
namespace mathx = core::mathx;

namespace {

// The std140 layout gives eight rows of 16 bytes, 128 in total: rows 0 to 2 are the first three
// vectors, rows 3 to 6 the effect parameters and row 7 auxInfo. fxPut writes by row number, so a
// change to the order here must be matched at each fxPut call and in the buffer size.
constexpr const char* kFxBlock = R"(layout(std140) uniform ub0 {
    vec4 outputParams;
    vec4 sourceRect;
    vec4 phases;
    vec4 effectParams[4];
    vec4 auxInfo;
};
)";

// No vertex buffer is needed: vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1),
// which a triangle strip turns into a full quad. outputParams.z multiplies clip-space y, so -1
// flips the image vertically.
constexpr const char* kFxVertex = R"(out vec2 uv;
void main() {
    uv = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4((uv * 2.0 - 1.0) * vec2(1.0, outputParams.z), 0.0, 1.0);
}
)";

// Colours are premultiplied, so toDisplay divides by alpha before exposure and the curve and
// multiplies back after: a straight value of 3 becomes 0.75 with the curve on. vorn_sample keeps
// half a texel inside sourceRect, so linear filtering cannot pull in texels beside the rectangle
// when the texture is larger than it. Auxiliary passes skip the conversion and stay in the space
// of their input.
constexpr const char* kFxHead = R"(uniform sampler2D tex0;
uniform sampler2D tex1;
in vec2 uv;
out vec4 color;
vec4 toDisplay(vec4 c) {
    float a = clamp(c.a, 0.0, 1.0);
    vec3 col = a > 1e-8 ? max(c.rgb, vec3(0.0)) / a : vec3(0.0);
    col *= outputParams.x;
    if (outputParams.y > 0.5) col = col / (1.0 + col);
    return vec4(clamp(col, 0.0, 1.0) * a, a);
}
vec4 vorn_sample(vec2 localUV) {
    vec2 texel = sourceRect.xy + clamp(localUV * sourceRect.zw, vec2(0.5), max(vec2(0.5), sourceRect.zw - 0.5));
    vec4 c = texture(tex0, texel / vec2(textureSize(tex0, 0)));
#ifdef VORN_AUX_PASS
    return c;
#else
    return phases.x > 0.5 ? toDisplay(c) : c;
#endif
}
vec4 vorn_aux(vec2 u) {
    vec2 texel = clamp(u * auxInfo.xy, vec2(0.5), auxInfo.xy - 0.5);
#ifdef VORN_CENTER_AUX
    texel = clamp(texel, phases.zw, auxInfo.zw);
#endif
    return texture(tex1, texel / vec2(textureSize(tex1, 0)));
}
)";

// The sRGB curve is not linear, so it too has to run on straight colour: a premultiplied 0.25 at
// alpha 0.5 is 0.5 straight, encodes to about 0.735 and is stored as about 0.368. The lessThan
// mask selects the linear segment per channel. Encoding comes after the display conversion, which
// clamps its result to the 0 to 1 range.
constexpr const char* kFxMain = R"(void main() {
    vec4 c = vorn_effect(vorn_sample(uv), uv, sourceRect.zw, effectParams);
#ifndef VORN_AUX_PASS
    if (phases.y > 0.5) c = toDisplay(c);
    if (outputParams.w > 0.5) {
        vec3 v = c.a > 1e-8 ? max(c.rgb, vec3(0.0)) / c.a : vec3(0.0);
        v = mix(1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, 12.92 * v, vec3(lessThan(v, vec3(0.0031308))));
        c = vec4(v * c.a, c.a);
    }
#endif
    color = c;
}
)";

// The identity effect still goes through kFxMain, so a plan made of it alone gets its display
// conversion and encoding from there.
constexpr const char* kCopyLinear = R"(vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) {
    return c;
}
)";

// A row is one vec4 of kFxBlock; row 7 ends at byte 127, the last one of the buffer.
void fxPut(std::array<uint8_t, 128>& d, size_t row, float a, float b, float c, float e) {
  shader::put(d, row * 16, a);
  shader::put(d, row * 16 + 4, b);
  shader::put(d, row * 16 + 8, c);
  shader::put(d, row * 16 + 12, e);
}

bool fxSameRect(mathx::Rect a, mathx::Rect b) { return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H; }

// Four rectangles in half-resolution texels; w = 0 means unbounded.
struct fxBox {
  float x = 0, y = 0, w = 0, h = 0;
};

// The sample windows around bounds: grown by 2 and by 4 texels, clamped to the limits.
std::array<fxBox, 2> auxSampleWindow(fxBox b, float lx, float ly, float uw, float uh) {
  // Unbounded input yields the full limits twice, so callers need no separate case. Here uw and uh
  // are the right and bottom limits.
  if (b.w <= 0) return {fxBox{lx, ly, uw, uh}, fxBox{lx, ly, uw, uh}};
  std::array<fxBox, 2> out;
  for (int i = 0; i < 2; ++i) {
    const float k = i == 0 ? 2.0f : 4.0f;
    // The size below is taken from the clamped start, which keeps the far edge in place: x = 1 and
    // w = 10 grown by 2 gives x = 0 and w = 13, not 14.
    const float x = std::max(b.x - k, 0.0f), y = std::max(b.y - k, 0.0f);
    out[size_t(i)] = {x, y, std::min(b.x + b.w + k, uw) - x, std::min(b.y + b.h + k, uh) - y};
  }
  return out;
}

// One region per half pass, each covering what the next one reads.
bool auxiliaryRegions(const postfx::Descriptor& d, fxBox bounds, int64_t hw, int64_t hh, int64_t W, int64_t H,
                      const postfx::Params& params, std::array<fxBox, 4>& regions) {
  regions.fill(bounds);
  // A false result leaves every region equal to bounds, and the caller then clears the targets
  // because a pass may read outside what the previous one drew.
  if (bounds.w <= 0 || d.HalfReadOffset == nullptr) return false;
  const int n = int(d.half.size());
  // The last pass covers bounds itself, so the walk runs backwards, widening each earlier region
  // by the reach of the pass that reads it.
  for (int i = n - 1; i >= 1; --i) {
    const mathx::Vec2 o = d.HalfReadOffset(i, params);
    // Written as a negated comparison so that NaN is refused along with negative offsets.
    if (!(o.X >= 0) || !(o.Y >= 0) || !std::isfinite(o.X) || !std::isfinite(o.Y)) {
      regions.fill(bounds);
      return false;
    }
    // The offset is in full-resolution pixels and is scaled to half-resolution texels, rounded up,
    // plus one texel for the linear filter's footprint. An offset of 8 with W = 1920 and hw = 960
    // gives a margin of 5.
    const float mx = std::ceil(o.X * float(hw) / float(W)) + 1, my = std::ceil(o.Y * float(hh) / float(H)) + 1;
    const fxBox r = regions[size_t(i)];
    const float x0 = std::max(r.x - mx, 0.0f), y0 = std::max(r.y - my, 0.0f);
    const float x1 = std::min(r.x + r.w + mx, float(hw)), y1 = std::min(r.y + r.h + my, float(hh));
    regions[size_t(i - 1)] = {x0, y0, x1 - x0, y1 - y0};
  }
  return true;
}

}  // namespace

// ---- regions -----------------------------------------------------------------------------------

void lightingOutput::includePostProcessRect(int64_t outputW, int64_t outputH, mathx::Rect vp) {
  // The far edges are computed before the near ones are clamped, so a viewport starting off the
  // output loses its hidden part instead of sliding: X = -10 and W = 100 becomes 0 to 90. A
  // rectangle with nothing left inside the output changes neither the regions nor fxRect.
  int64_t x0 = int64_t(std::trunc(vp.X)), x1 = x0 + int64_t(std::trunc(vp.W));
  int64_t y0 = int64_t(std::trunc(vp.Y)), y1 = y0 + int64_t(std::trunc(vp.H));
  if (x0 < 1) x0 = 0;
  if (y0 < 1) y0 = 0;
  const int64_t w = std::min(x1, outputW) - x0, h = std::min(y1, outputH) - y0;
  if (w < 1 || h < 1) return;
  const mathx::Rect r{float(x0), float(y0), float(w), float(h)};
  addPostProcessRegion(r);
  // fxRect is the bounding box of all included rectangles and may contain gaps, while fxRegions
  // holds the exact coverage without overlap. The resolve compares the two to decide whether it
  // has to scissor.
  if (fxRect.W > 0 && fxRect.H > 0) {
    const int64_t ax = int64_t(fxRect.X), ay = int64_t(fxRect.Y);
    const int64_t ar = ax + int64_t(fxRect.W), ab = ay + int64_t(fxRect.H);
    const int64_t nx = std::min(ax, x0), ny = std::min(ay, y0);
    const int64_t nr = std::max(ar, x0 + w), nb = std::max(ab, y0 + h);
    fxRect = {float(nx), float(ny), float(nr - nx), float(nb - ny)};
  } else {
    fxRect = r;
  }
}

// Keeps fxRegions free of overlaps by adding just the parts of r that no stored region covers.
// Overlapping entries would make the final pass blend the same pixels twice and would spoil the
// area sum it relies on.
void lightingOutput::addPostProcessRegion(mathx::Rect r) {
  if (fxRegions.empty()) {
    fxRegions.push_back(r);
    return;
  }
  // The pieces still uncovered move between two reusable lists, one step per stored region.
  std::vector<mathx::Rect>* cur = &fxCuts[0];
  std::vector<mathx::Rect>* next = &fxCuts[1];
  cur->clear();
  cur->push_back(r);
  for (const mathx::Rect& R : fxRegions) {
    next->clear();
    for (const mathx::Rect& P : *cur) {
      const float ox0 = std::max(P.X, R.X), ox1 = std::min(P.X + P.W, R.X + R.W);
      const float oy0 = std::max(P.Y, R.Y), oy1 = std::min(P.Y + P.H, R.Y + R.H);
      if (!(ox1 > ox0 && oy1 > oy0)) {
        next->push_back(P);
        continue;
      }
      // The strips above and below take the full width and the side strips only the overlap's
      // height, so the four cannot overlap. With R at 0,0 sized 100 by 100 and P at 50,50 of the
      // same size, the top and left parts come out negative and are dropped, leaving 100 by 50
      // below and 50 by 50 to the right.
      const mathx::Rect parts[4] = {{P.X, P.Y, P.W, R.Y - P.Y},
                                    {P.X, R.Y + R.H, P.W, P.Y + P.H - (R.Y + R.H)},
                                    {P.X, oy0, R.X - P.X, oy1 - oy0},
                                    {R.X + R.W, oy0, P.X + P.W - (R.X + R.W), oy1 - oy0}};
      for (const mathx::Rect& q : parts)
        if (q.W > 0 && q.H > 0) next->push_back(q);
    }
    std::swap(cur, next);
    // Nothing is left of r, so the stored regions already cover it.
    if (cur->empty()) return;
  }
  fxRegions.insert(fxRegions.end(), cur->begin(), cur->end());
}

// ---- programs ----------------------------------------------------------------------------------

errs::Error Renderer::postProcessProgram(const postfx::Descriptor& d, bool blended, bool auxiliary) {
  postProcessState& F = *fx_;
  // Programs are cached by the descriptor's address, so a descriptor has to stay at its address
  // while its entry exists. The shader is built on the first request alone, and the auxiliary flag
  // has no effect after that.
  auto [it, added] = F.programs.try_emplace(&d);
  effectProgram& prog = it->second;
  if (added) {
    // The version directive must come first in GLSL, so the defines are appended after it and
    // ahead of the shared block.
    std::string prelude = caps_.ESSL ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp "
                                       "sampler2D;\n"
                                     : "#version 330 core\n";
    if (auxiliary) prelude += "#define VORN_AUX_PASS 1\n";
    if (d.CenterAuxSample && !auxiliary) prelude += "#define VORN_CENTER_AUX 1\n";
    gpu::ShaderDesc sd;
    sd.Label = d.ID;
    sd.Sources.push_back({gpu::StageVertex, prelude + kFxBlock + kFxVertex});
    sd.Sources.push_back({gpu::StageFragment, prelude + kFxBlock + kFxHead + d.Fragment + kFxMain});
    auto sh = dev_.CreateShader(sd);
    if (sh) {
      prog.shader = *sh;
    } else {
      prog.err = sh.error();
    }
  }
  // An error is remembered: a failed shader or pipeline is reported again on later calls without
  // another attempt, for both the blended and the unblended variant, until closePostProcess drops
  // the cache.
  if (prog.err) return prog.err;
  const size_t i = blended ? 1 : 0;
  // Pipelines are made on demand: slot 0 overwrites the target and slot 1 blends premultiplied
  // colour over it.
  if (prog.pipe[i].Gen == 0) {
    gpu::PipelineDesc pd;
    pd.Shader = prog.shader;
    pd.Primitive = gpu::PrimitiveTriangleStrip;
    pd.Label = d.ID;
    if (blended) pd.Blend = sprite::BlendState(sprite::BlendPremultiplied);
    auto p = dev_.CreatePipeline(pd);
    if (!p) {
      prog.err = p.error();
      return prog.err;
    }
    prog.pipe[i] = *p;
  }
  return {};
}

// Frees the GPU objects and resets the state, but carries the copy descriptor and the fallback
// plan across. The plan's pass points at that descriptor, so both must survive together; moving
// the unique_ptr leaves the address unchanged, and F.copy is set again because the reset cleared
// it.
void Renderer::closePostProcess() {
  postProcessState& F = *fx_;
  for (auto& [d, prog] : F.programs) {
    for (gpu::Pipeline p : prog.pipe)
      if (p.Gen != 0) dev_.DestroyPipeline(p);
    if (prog.shader.Gen != 0) dev_.DestroyShader(prog.shader);
  }
  for (gpu::Buffer b : F.auxUniform)
    if (b.Gen != 0) dev_.DestroyBuffer(b);
  if (F.uniform.Gen != 0) dev_.DestroyBuffer(F.uniform);
  auto copy = std::move(F.copyOwned);
  auto fallback = std::move(F.fallback);
  F = postProcessState{};
  F.copyOwned = std::move(copy);
  F.copy = F.copyOwned.get();
  F.fallback = std::move(fallback);
}

// Each failure is counted and stored, but the log gets a line only when the text differs from the
// previous one, so a failure repeated every frame does not flood it.
void Renderer::postProcessFailure(const errs::Error& err) {
  postProcessState& F = *fx_;
  F.err = err;
  const std::string text = err.Text();
  if (text != F.lastError) {
    F.lastError = text;
    log_.Warn("post-processing bypassed", core::log::F("reason", text));
  }
  ++stats_.PostFXFailures;
}

errs::Error Renderer::PostProcessError() const { return fx_->err; }

void Renderer::PostProcessOwnerConflict(view::ID output) {
  postProcessFailure(errs::Plain("multiple PostProcess owners on output {" + std::to_string(output.Scope) + " " +
                                 output.Node.String() + "}"));
}

void Renderer::clearPostProcessDestination(ViewFrame& vf) {
  if (vf.output_ == nullptr || frame_ == nullptr) return;
  // A pass description holds one clear rectangle, so each needs its own pass. The passes contain
  // no draws; the load operation does the work.
  for (const mathx::Rect& c : vf.output_->clears) {
    gpu::PassDesc& pd = fx_->scratchPass;
    resetPassDesc(pd, "lighting.output-clear");
    pd.Target = vf.view_.Target;
    pd.TargetSubresource = vf.view_.TargetSubresource;
    pd.ClearRect = c;
    pd.Color = gpu::LoadClear;
    frame_->BeginPass(pd).End();
  }
}

// ---- the resolve -------------------------------------------------------------------------------

errs::Error Renderer::resolvePostProcess(ViewFrame& vf) {
  postProcessState& F = *fx_;
  const postfx::Plan* plan = vf.postProcess_;
  lightingOutput& o = *vf.output_;
  const view::View& v = vf.view_;
  const size_t n = plan != nullptr ? plan->Passes.size() : 0;
  if (n == 0) return errs::Plain("empty post-processing plan at resolve");
  const postfx::Pass& lastPass = plan->Passes.back();
  const mathx::Rect fx = o.fxRect;
  // When the last effect writes every pixel of an opaque output and the single clear, the single
  // region and fxRect coincide, the clear would be overwritten entirely. It is then skipped and
  // the effect drawn without blending. Effects using a material do not qualify.
  const bool clearReplace = lastPass.Descriptor != nullptr && lastPass.Descriptor->WritesAllPixels &&
                            !lastPass.Descriptor->UsesMaterial && lastPass.Material == nullptr && o.opaque &&
                            o.fxOpaque && o.clears.size() == 1 && o.fxRegions.size() == 1 &&
                            fxSameRect(fx, o.clears[0]) && fxSameRect(fx, o.fxRegions[0]);
  bool needHalf = false;
  bool sawDisplay = false;
  // All checks and resource creation happen ahead of the first pass, so an error return leaves the
  // destination undrawn. This loop also enforces the phase order: once an effect works on
  // display-linear colour, a scene-linear one may not follow.
  for (size_t i = 0; i < n; ++i) {
    const postfx::Pass& p = plan->Passes[i];
    const postfx::Descriptor* d = p.Descriptor;
    if (d == nullptr) return errs::Plain("post-processing: missing descriptor at " + std::to_string(i));
    const postfx::Phase ph = p.Phase();
    if (ph == postfx::PhaseSceneLinear && sawDisplay) return errs::Plain(d->ID + ": scene effect follows a display effect");
    if (ph == postfx::PhaseDisplayLinear) sawDisplay = true;
    if (d->Alpha == postfx::AlphaOpaque && !(o.opaque || o.fxOpaque)) return errs::Plain(d->ID + " requires an opaque output");
    const bool last = i + 1 == n;
    if (!d->UsesMaterial) {
      // The variant prepared here must match the one picked in the pass loop, which takes the
      // pipeline from the cache without checking it.
      if (auto e = postProcessProgram(*d, last && !clearReplace, false)) return errs::Plain(d->ID + ": " + e.Text(), e);
    } else {
      if (p.Material == nullptr || !mats_->PreparePost(p.Material, last).second)
        return errs::Plain(d->ID + ": postfx material or pipeline not ready");
    }
    if (!p.LUTID.IsZero() && (p.LUT.Gen == 0 || (p.LUTSize != 16 && p.LUTSize != 32)))
      return errs::Plain(d->ID + ": unresolved or invalid LUT");
    for (size_t h = 0; h < d->half.size() && h < 4; ++h) {
      if (F.auxUniform[h].Gen == 0) {
        auto buf = createUniform(128, "postfx.aux-params");
        if (!buf) return buf.error();
        F.auxUniform[h] = *buf;
      }
      if (auto e = postProcessProgram(d->half[h], false, true)) return e;
      needHalf = true;
    }
  }
  if (F.uniform.Gen == 0) {
    auto buf = createUniform(128, "postfx.params");
    if (!buf) return buf.error();
    F.uniform = *buf;
  }
  // Scratch targets, released and trimmed on every way out.
  std::array<rt::Target*, 2> ping{};
  std::array<rt::Target*, 2> half{};
  // Holds the target arrays by reference, so targets acquired after its construction are released
  // too. The inspection name is cleared even when no scratch was used.
  struct releaser {
    lightingOutput& o;
    std::array<rt::Target*, 2>& ping;
    std::array<rt::Target*, 2>& half;
    bool used;
    bool halves;
    passInspection& insp;
    ~releaser() {
      insp.instance.clear();
      if (!used || o.fxPool == nullptr) return;
      for (rt::Target* t : ping) o.fxPool->Release(t);
      for (rt::Target* t : half) o.fxPool->Release(t);
      o.fxPool->Trim(halves ? 4 : 2);
    }
  } release{o, ping, half, n > 1 || needHalf, needHalf, *inspection_};
  const int64_t fw = int64_t(fx.W), fh = int64_t(fx.H);
  // Odd sizes round up, so 101 becomes 51 and a size of 1 stays 1 rather than reaching zero.
  const int64_t hw = (fw + 1) / 2, hh = (fh + 1) / 2;
  if (n > 1 || needHalf) {
    if (o.fxPool == nullptr) o.fxPool = std::make_unique<rt::Pool>(dev_, o.info.Format, "postfx.scratch");
    // The last pass writes the view's target, so only n - 1 passes need scratch, and two targets
    // are enough by alternating. With four passes the first three write 0, 1 and 0.
    for (size_t i = 0; i < std::min<size_t>(n - 1, 2); ++i) {
      auto t = o.fxPool->Acquire(fw, fh, false);
      if (!t) return t.error();
      ping[i] = *t;
      ++stats_.PostFXTargets;
    }
    if (needHalf) {
      for (size_t i = 0; i < 2; ++i) {
        auto t = o.fxPool->Acquire(hw, hh, false);
        if (!t) return t.error();
        half[i] = *t;
        ++stats_.PostFXTargets;
      }
    }
  }
  if (validator_ != nullptr) {
    gpu::PassDesc pd;
    for (rt::Target* t : {ping[0], ping[1], half[0], half[1]}) {
      if (t == nullptr) continue;
      pd.Target = t->Texture;
      if (auto st = validator_->ValidateRenderTarget(pd); !st) return st.error();
    }
    pd.Target = v.Target;
    pd.TargetSubresource = v.TargetSubresource;
    if (auto st = validator_->ValidateRenderTarget(pd); !st) return st.error();
  }
  // No pass may draw into what it reads.
  gpu::Texture prev = o.color;
  // Follows the chain as the pass loop will, with prev standing for the texture each pass samples.
  // Reading a texture while rendering to it is undefined in OpenGL, so the LUT and material
  // textures are compared with the destination as well.
  for (size_t j = 0; j < n; ++j) {
    const postfx::Pass& p = plan->Passes[j];
    const bool last = j + 1 == n;
    const gpu::Texture dest = last ? v.Target : ping[j % 2]->Texture;
    const bool texture = dest.Gen != 0;
    bool bad = dest == prev;
    if (!bad && texture) {
      bad = (p.LUT.Gen != 0 && p.LUT == dest) || (p.Material != nullptr && p.Material->UsesTexture(dest));
    }
    if (bad) return errs::Plain("post-processing pass " + std::to_string(j) + " reads its render attachment");
    prev = dest;
  }
  const auto [exposure, tonemap, sign, srgb] = resolveParams(vf, o);
  // The passes.
  gpu::Texture source = o.color;
  mathx::Rect srcRect = fx;
  bool display = false;
  const gpu::Sampler linear = Sampler(gpu::FilterLinear, gpu::FilterLinear, gpu::WrapClamp, gpu::WrapClamp, false);
  for (size_t j = 0; j < n; ++j) {
    const postfx::Pass& p = plan->Passes[j];
    const postfx::Descriptor& d = *p.Descriptor;
    const bool last = j + 1 == n;
    if (inspection_->active) inspection_->instance.assign(p.InstanceID);
    // Only the first display-linear effect converts its input; from then on the chain already
    // carries display colour.
    const bool convertIn = !display && p.Phase() == postfx::PhaseDisplayLinear;
    gpu::Pipeline pipe{};
    if (d.UsesMaterial) {
      pipe = mats_->PreparePost(p.Material, last).first;
    } else {
      pipe = F.programs[&d].pipe[(!last || clearReplace) ? 0 : 1];
    }
    gpu::Texture aux{};
    std::array<float, 4> auxInfo{};
    std::array<float, 2> window{};
    if (p.LUT.Gen != 0) {
      aux = p.LUT;
      auxInfo[0] = float(p.LUTSize);
    }
    if (!d.half.empty()) {
      // Bounds only for the plan's first pass.
      fxBox bounds;
      fxBox bright;
      // The tracked bounds describe the view's own content, not the output of an earlier effect.
      // An empty box from the lambda means unbounded, so each unmet condition falls back to
      // processing the whole area.
      if (j == 0) {
        auto ab = [&](bool brightOnly) -> fxBox {
          if (d.AuxiliarySupport == nullptr || !vf.trackResolveBounds_ || !vf.hasResolveBounds_) return {};
          if (!(fx.X == 0 && fx.Y == 0 && int64_t(fx.W) == o.info.Width && int64_t(fx.H) == o.info.Height)) return {};
          if (o.clears.size() != 1 ||
              !fxSameRect(o.clears[0], {0, 0, float(o.info.Width), float(o.info.Height)}))
            return {};
          // Debug drawing is a reason to give up the bounds, so any queued world, overlay or
          // screen items turn them off.
          const debug::Counts dc = dbg_.Counts();
          if (dc.World + dc.Overlay + dc.Screen > 0) return {};
          const postfx::Support sup = d.AuxiliarySupport(v.Clear, p.Params);
          if (!sup.Ok) return {};
          mathx::AABB2 world = vf.resolveBounds_;
          // The bright bounds apply only if they were gathered with exactly this effect's
          // threshold. If nothing was bright, a one-texel box is returned, since a zero width
          // would mean unbounded.
          if (brightOnly && d.LumaThreshold != nullptr && vf.brightThreshold_ > 0 &&
              vf.brightThreshold_ == d.LumaThreshold(p.Params)) {
            if (!vf.hasBrightBounds_) return {0, 0, 1, 1};
            world = vf.brightBounds_;
          }
          const float W = float(o.info.Width), H = float(o.info.Height);
          const ViewFrame::projected pr = vf.projectBounds(world.Min.X, world.Min.Y, world.Max.X, world.Max.Y, W, H);
          if (!pr.ok) return {};
          // The projected box grows by the effect's support in pixels and is rounded outwards to
          // half-resolution texels. With W = 1920, hw = 960, pr.x = 400, pr.w = 200 and a support
          // of 40, the range is 180 to 320.
          const float x0 = std::max(std::floor(float(hw) * (pr.x - sup.Pixels) / W), 0.0f);
          const float y0 = std::max(std::floor(float(hh) * (pr.y - sup.Pixels) / H), 0.0f);
          const float x1 = std::min(std::ceil(float(hw) * (pr.x + pr.w + sup.Pixels) / W), float(hw));
          const float y1 = std::min(std::ceil(float(hh) * (pr.y + pr.h + sup.Pixels) / H), float(hh));
          // A box covering 85 percent or more of the area saves too little, so it is treated as
          // unbounded.
          if ((x1 - x0) * (y1 - y0) >= 0.85f * float(hw) * float(hh)) return {};
          return {x0, y0, x1 - x0, y1 - y0};
        };
        bounds = ab(false);
        bright = ab(true);
      }
      fxBox b = bounds;
      const bool centred = d.CenterAuxSample && d.HalfReadOffset != nullptr && b.w > 0;
      if (centred) b = auxSampleWindow(b, 0, 0, float(hw), float(hh))[1];
      std::array<fxBox, 4> regions;
      const bool derived = auxiliaryRegions(d, b, hw, hh, fw, fh, p.Params, regions);
      gpu::Texture hsrc = source;
      mathx::Rect hrect = srcRect;
      // The first half pass samples the chain's current image and each later one the half target
      // just written, alternating between two. The variable source is left alone, because the
      // full-resolution pass below samples it again.
      for (size_t i = 0; i < d.half.size() && i < 4; ++i) {
        rt::Target* dst = half[i % 2];
        auto& data = F.data;
        data.fill(0);
        // Neutral output settings: exposure 1, no curve, no flip and no encoding.
        fxPut(data, 0, 1, 0, 1, 0);
        fxPut(data, 1, hrect.X, hrect.Y, hrect.W, hrect.H);
        for (size_t r = 0; r < 4; ++r) fxPut(data, 3 + r, p.Params[r][0], p.Params[r][1], p.Params[r][2], p.Params[r][3]);
        fxPut(data, 7, float(hw), float(hh), float(fw), float(fh));
        dev_.UpdateBuffer(F.auxUniform[i], 0, data);
        const bool lastHalf = i + 1 == d.half.size();
        gpu::PassDesc& pd = F.scratchPass;
        resetPassDesc(pd, d.half[i].ID);
        pd.Target = dst->Texture;
        // Texels outside the scissor would keep whatever the scratch target held before. They are
        // cleared if the regions could not be derived, or in the last half pass when the effect's
        // reads are not confined to a window. The clear spans the whole bucket, which the viewport
        // may not fill.
        if (b.w > 0 && (!derived || (lastHalf && !centred))) {
          pd.Color = gpu::LoadClear;
          pd.ClearColor = {0, 0, 0, 1};
          pd.ClearRect = {0, 0, float(dst->BucketW), float(dst->BucketH)};
        }
        gpu::Pass& pass = frame_->BeginPass(pd);
        pass.SetViewport({0, 0, float(hw), float(hh)});
        // The viewport stays at full half size, so the scissor limits the pixels drawn without
        // changing their uv.
        if (b.w > 0) {
          const fxBox r = regions[i];
          pass.SetScissor({r.x, r.y, r.w, r.h}, true);
          stats_.PostFXAuxPixels += uint64_t(r.w * r.h);
        } else {
          stats_.PostFXAuxPixels += uint64_t(hw * hh);
        }
        pass.SetPipeline(F.programs[&d.half[i]].pipe[0]);
        pass.SetUniformBuffer(0, F.auxUniform[i]);
        pass.SetTexture(0, hsrc, linear);
        pass.Draw(0, 4);
        pass.End();
        ++stats_.PostFXPasses;
        hsrc = dst->Texture;
        hrect = {0, 0, float(hw), float(hh)};
      }
      // The half-pass result takes over texture unit 1 and auxInfo from a LUT set above.
      aux = hsrc;
      auxInfo = {float(hw), float(hh), float(fw), float(fh)};
      // The window's near corner travels in phases.zw and its far corner replaces the full size in
      // auxInfo.zw; vorn_aux clamps to both. An unbounded box gives the whole half-resolution
      // area.
      if (d.CenterAuxSample) {
        const fxBox w = auxSampleWindow(bright, 0, 0, float(hw), float(hh))[0];
        window = {w.x, w.y};
        auxInfo[2] = w.x + w.w;
        auxInfo[3] = w.y + w.h;
      }
    }
    gpu::Texture dest;
    gpu::TextureSubresource sub{};
    mathx::Rect viewport;
    float outW = 0;
    bool convertOut = false;
    if (!last) {
      dest = ping[j % 2]->Texture;
      viewport = {0, 0, fx.W, fx.H};
    } else {
      if (clearReplace) {
        ++stats_.PostFXReplacedClears;
      } else {
        clearPostProcessDestination(vf);
      }
      dest = v.Target;
      sub = v.TargetSubresource;
      viewport = fx;
      // Covers a chain that stayed scene-linear to the end. Together with convertIn this converts
      // the colour at most once, and a linear output policy suppresses this late conversion.
      convertOut = !display && !convertIn && v.OutputPolicy != view::OutputLinear;
    }
    auto& data = F.data;
    data.fill(0);
    // Only the final pass gets the destination's flip and sRGB encoding; scratch images stay
    // upright and linear for the next pass.
    if (last) {
      fxPut(data, 0, exposure, tonemap, sign, srgb);
    } else {
      fxPut(data, 0, exposure, tonemap, 1, 0);
    }
    fxPut(data, 1, srcRect.X, srcRect.Y, srcRect.W, srcRect.H);
    fxPut(data, 2, convertIn ? 1.0f : 0.0f, convertOut ? 1.0f : 0.0f, window[0], window[1]);
    for (size_t r = 0; r < 4; ++r) fxPut(data, 3 + r, p.Params[r][0], p.Params[r][1], p.Params[r][2], p.Params[r][3]);
    fxPut(data, 7, auxInfo[0], auxInfo[1], auxInfo[2], auxInfo[3]);
    (void)outW;
    dev_.UpdateBuffer(F.uniform, 0, data);
    gpu::PassDesc& pd = F.scratchPass;
    resetPassDesc(pd, d.ID);
    pd.Target = dest;
    pd.TargetSubresource = sub;
    gpu::Pass& pass = frame_->BeginPass(pd);
    pass.SetViewport(viewport);
    pass.SetPipeline(pipe);
    pass.SetUniformBuffer(0, F.uniform);
    pass.SetTexture(0, source, defSampler_);
    // An effect that declares a LUT but was given none gets the white texture, so unit 1 does not
    // keep an unrelated binding.
    if (aux.Gen == 0 && d.LUT) aux = whiteTex_;
    if (aux.Gen != 0) pass.SetTexture(1, aux, linear);
    if (d.UsesMaterial) mats_->BindPostParameters(pass, p.Material);
    if (last && o.fxRegions.size() >= 2) {
      // The regions do not overlap, so their summed area equals that of fxRect exactly when they
      // fill it. Two halves of 960 by 1080 fill 1920 by 1080 and take a single draw; with gaps,
      // each region is drawn under its own scissor to leave the rest untouched.
      double area = 0;
      for (const mathx::Rect& r : o.fxRegions) area += double(r.W) * double(r.H);
      if (area < double(fx.W) * double(fx.H)) {
        for (const mathx::Rect& r : o.fxRegions) {
          pass.SetScissor(r, true);
          pass.Draw(0, 4);
        }
      } else {
        pass.Draw(0, 4);
      }
    } else {
      pass.Draw(0, 4);
    }
    pass.End();
    source = dest;
    // Scratch images start at 0,0 rather than at fxRect's corner, so the next pass needs the
    // viewport's origin.
    srcRect = {viewport.X, viewport.Y, fx.W, fx.H};
    ++stats_.PostFXPasses;
    if (convertIn) display = true;
  }
  ++stats_.ResolvePasses;
  return {};
}

}  // namespace vorn::render

namespace vorn::render {

// The descriptor lives on the heap because the fallback plan's pass and the program cache refer to
// it by address. Its scene-linear phase matters: resolved as the only pass, it is converted for
// display on output unless the view asks for linear.
void initPostProcess(postProcessState& F) {
  auto copy = std::make_unique<postfx::Descriptor>();
  copy->ID = "postfx.copy-linear";
  copy->Label = "Copy";
  copy->Version = 1;
  copy->Phase = postfx::PhaseSceneLinear;
  copy->Alpha = postfx::AlphaPreserve;
  copy->Fragment = kCopyLinear;
  F.copy = copy.get();
  F.copyOwned = std::move(copy);
  F.fallback = std::make_unique<postfx::Plan>();
  postfx::Pass p;
  p.Descriptor = F.copy;
  p.InstanceID = "postfx.copy-linear";
  F.fallback->Passes.push_back(std::move(p));
}

}  // namespace vorn::render
