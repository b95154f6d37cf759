// The lighting output of lit and post-processed views (an intermediate scene target in
// premultiplied linear colour, shared by the cameras of one output identity) and its
// resolve into the destination; the resolve bounds, window background and bloom bounds
// that let resolves skip work.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "vorn/render/internal.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render {

namespace errs = core::errs;
namespace mathx = core::mathx;

namespace {

// Uses the steady clock because callers subtract two readings, and a wall-clock change must not
// make such a difference negative.
uint64_t outputNow() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The sizes are widened to 64 bits before they are multiplied. A format other than R8 and RGBA16F
// counts as 4 bytes a pixel, and depth adds 4 more. A 1920x1080 RGBA16F output with depth gives
// 2073600 * 8 + 2073600 * 4 = 24883200 bytes.
uint64_t outputBytes(gpu::TextureFormat f, int64_t w, int64_t h, bool depth) {
  const uint64_t per = f == gpu::FormatR8 ? 1 : f == gpu::FormatRGBA16F ? 8 : 4;
  return uint64_t(w) * uint64_t(h) * per + (depth ? uint64_t(w) * uint64_t(h) * 4 : 0);
}

bool outputIs3D(const view::View& v) {
  return v.Projection == view::ProjectionPerspective || v.Projection == view::ProjectionOrthographic;
}

}  // namespace

// An explicit OutputID is what lets several cameras meet in one output. Without one, the identity
// is built from the current view count behind an all-ones first word, so it changes as soon as the
// count does.
view::ID Renderer::outputIdentity(const view::View& v) const {
  if (!v.OutputID.IsZero()) return v.OutputID;
  return {~uint64_t(0), {0, stats_.Views}};
}

// Looks up without creating an entry. The false flag tells an unknown output apart from a known
// one whose info is still blank.
Renderer::OutputState Renderer::LightingOutput(view::ID output) const {
  auto it = lightState_->outputs.find(output);
  if (it == lightState_->outputs.end()) return {{}, false};
  return {it->second->info, true};
}

// Gen 0 marks a handle that holds no texture. The handles are zeroed at the end, so a second call
// destroys nothing twice. The lightingOutput object itself stays usable, which lets
// resizeLightingOutput fill it again.
void Renderer::dropLightingOutput(lightingOutput* o) {
  if (o == nullptr) return;
  if (o->fxPool != nullptr) o->fxPool->Close();
  o->fxPool.reset();
  if (o->color.Gen != 0) dev_.DestroyTexture(o->color);
  if (o->depth.Gen != 0) dev_.DestroyTexture(o->depth);
  o->color = o->depth = {};
}

// Creates and validates the new textures before touching the old ones, so a failed resize returns
// its error with the output still holding its previous textures and info. Each early return
// destroys what this call has created so far.
errs::Error Renderer::resizeLightingOutput(lightingOutput& o, int64_t w, int64_t h, gpu::TextureFormat f, bool depth) {
  gpu::TextureDesc cd;
  cd.Width = w;
  cd.Height = h;
  cd.Format = f;
  cd.Label = "lighting.scene";
  auto color = dev_.CreateTexture(cd);
  if (!color) return color.error();
  gpu::Texture dt{};
  if (depth) {
    gpu::TextureDesc dd = cd;
    dd.Format = gpu::FormatDepth;
    dd.Label = "lighting.scene-depth";
    auto made = dev_.CreateTexture(dd);
    if (!made) {
      dev_.DestroyTexture(*color);
      return made.error();
    }
    dt = *made;
  }
  // The trial pass description carries colour and depth together, because a pair can be refused as
  // a render target even when each texture was created without error.
  if (validator_ != nullptr) {
    gpu::PassDesc pd;
    pd.Target = *color;
    pd.DepthTarget = dt;
    pd.ClearRect = {0, 0, float(w), float(h)};
    if (auto st = validator_->ValidateRenderTarget(pd); !st) {
      dev_.DestroyTexture(*color);
      if (dt.Gen != 0) dev_.DestroyTexture(dt);
      return st.error();
    }
  }
  // From here on the call cannot fail. The old textures and the effect pool go first, then the
  // handles and info are replaced together so that they describe the same allocation.
  dropLightingOutput(&o);
  o.background = {};
  o.color = *color;
  o.depth = dt;
  o.info = {};
  o.info.Format = f;
  o.info.Width = w;
  o.info.Height = h;
  o.info.Bytes = outputBytes(f, w, h, depth);
  // Fresh textures have no defined contents, so colour is cleared, and depth too if there is one,
  // to 1, the far end of the usual depth range. Without an active frame there is no pass to record
  // and the clear is skipped.
  if (frame_ != nullptr) {
    gpu::PassDesc& pd = lightState_->scratchPass;
    resetPassDesc(pd, "lighting.output-initialize");
    pd.Target = o.color;
    pd.DepthTarget = o.depth;
    pd.ClearRect = {0, 0, float(w), float(h)};
    pd.Color = gpu::LoadClear;
    pd.Depth = depth ? gpu::LoadClear : gpu::LoadKeep;
    pd.ClearDepth = 1;
    frame_->BeginPass(pd).End();
  }
  return {};
}

// Redirects a view into its output's intermediate textures. It settles format and size,
// reallocates if needed, records what the resolve will need, and last swaps the view's targets.
// resolveLighting later undoes the swap. False means the failure has been reported through
// lightingFailure.
bool Renderer::prepareLightingOutput(ViewFrame& vf, lighting::Environment env) {
  if (frame_ == nullptr) return true;
  lightingState& L = *lightState_;
  view::View& v = vf.view_;
  std::optional<gpu::TextureDesc> target;
  if (describer_ != nullptr && v.Target.Gen != 0) target = describer_->TextureInfo(v.Target);
  const bool linear = v.OutputPolicy == view::OutputLinear;
  if (linear) {
    if (!target || target->Format != gpu::FormatRGBA16F) {
      lightingFailure(errs::Plain("LGT008: a linear lighting output requires an explicit RGBA16F target"));
      return false;
    }
    // A linear view without post-processing draws straight into its own RGBA16F target. It gets no
    // output here, and resolveLighting returns at once for a view whose output_ is null.
    if (vf.postProcess_ == nullptr) return true;
    env.ColorMode = lighting::ColorHDR;
  }
  const view::ID id = outputIdentity(v);
  auto it = L.outputs.find(id);
  if (it == L.outputs.end()) {
    if (L.outputs.size() >= 16) {
      lightingFailure(errs::Plain("LGT008: more than 16 active lighting outputs"));
      return false;
    }
    it = L.outputs.emplace(id, std::make_unique<lightingOutput>()).first;
  }
  lightingOutput& o = *it->second;
  // True for the first camera of this output in the frame, and again after a resolve has cleared
  // pending. Later cameras add to what is already there, so they must agree with the first on
  // destination, subresource and environment.
  const bool first = o.lastFrame != L.frame || !o.pending;
  if (!first) {
    if (o.destination != v.Target || !(o.subresource == v.TargetSubresource)) {
      lightingFailure(errs::Plain("LGT008: cameras sharing an output must use the same target subresource"));
      return false;
    }
    if (!(o.environment == env)) {
      lightingFailure(errs::Plain(
          "LGT003: cameras sharing a lighting output have different environments; use one environment or separate "
          "logical outputs"));
      return false;
    }
  }
  o.lastFrame = L.frame;
  // The copy must be taken before the target and size fields of the view are overwritten below,
  // since the resolve restores the view from it.
  vf.outputOriginal_ = v;
  vf.output_ = &o;
  // Format.
  gpu::TextureFormat format = gpu::FormatRGBA8;
  std::string_view reason;
  if (linear) {
    format = gpu::FormatRGBA16F;
  } else if (env.ColorMode != lighting::ColorLDR) {
    if (caps_.RGBA16FRenderable) {
      format = gpu::FormatRGBA16F;
    } else {
      reason = "RGBA16F render/draw/readback capability is unavailable; using LDR";
    }
  }
  // Size.
  int64_t w = v.TargetW, h = v.TargetH;
  if (target) {
    // Each mip level halves the size, down to at least 1: a 1920x1080 target at mip 3 gives
    // 240x135. The clamp to 62 keeps the shift within the width of a 64-bit integer.
    const int64_t mip = std::clamp<int64_t>(v.TargetSubresource.Mip, 0, 62);
    w = std::max<int64_t>(target->Width >> mip, 1);
    h = std::max<int64_t>(target->Height >> mip, 1);
  }
  if (w <= 0 || h <= 0) {
    lightingFailure(errs::Plain("LGT008: lighting output has no area"));
    return false;
  }
  const uint64_t gen = contextGeneration();
  std::string remembered;
  // Remembers a failed RGBA16F attempt, so the same size in the same context generation goes
  // straight to RGBA8 instead of failing again every frame. A new size or generation tries RGBA16F
  // once more. Linear outputs are excluded because they have no LDR fallback.
  if (!linear && format == gpu::FormatRGBA16F && o.hdrFailed && o.hdrGeneration == gen && o.info.Width == w &&
      o.info.Height == h) {
    format = gpu::FormatRGBA8;
    remembered = o.hdrReason;
  }
  const bool depth = outputIs3D(v);
  // Depth counts only when it is needed and absent, so a 2D view keeps using an output that
  // already has a depth texture.
  if (o.color.Gen == 0 || o.info.Width != w || o.info.Height != h || o.info.Format != format ||
      (depth && o.depth.Gen == 0) || o.destination != v.Target || !(o.subresource == v.TargetSubresource)) {
    errs::Error err = resizeLightingOutput(o, w, h, format, depth);
    // A failed RGBA16F allocation is retried once as RGBA8. The generation and reason are stored
    // for the shortcut above, and the reason also reaches info.Reason.
    if (err && format == gpu::FormatRGBA16F && !linear) {
      o.hdrFailed = true;
      o.hdrGeneration = gen;
      o.hdrReason = "RGBA16F framebuffer failed: " + err.Text() + "; using LDR";
      remembered = o.hdrReason;
      format = gpu::FormatRGBA8;
      err = resizeLightingOutput(o, w, h, format, depth);
    }
    if (err) {
      lightingFailure(err);
      return false;
    }
  }
  if (format == gpu::FormatRGBA16F) {
    o.hdrFailed = false;
    o.hdrReason.clear();
  }
  o.destination = v.Target;
  o.subresource = v.TargetSubresource;
  o.info.Requested = env.ColorMode;
  o.info.Reason = !remembered.empty() ? remembered : std::string(reason);
  o.info.Active = format == gpu::FormatRGBA16F ? lighting::ColorHDR : lighting::ColorLDR;
  vf.outputEnvironment_ = env;
  v.TargetW = w;
  v.TargetH = h;
  // Once a second camera draws into the output, the bounds of a single view no longer describe its
  // contents.
  if (!first) vf.trackResolveBounds_ = false;
  // Starts a new accumulation. State gathered from the cameras of the previous one has to go, or
  // old clears and coverage would leak into this resolve.
  if (first) {
    o.environment = env;
    o.additive = false;
    o.opaque = false;
    o.clears.clear();
    o.fxOpaque = true;
    o.fxCoverage.Reset();
    o.fxRect = {};
    o.fxRegions.clear();
    o.pending = true;
    const mathx::Rect cr = v.ClearRegion();
    const bool covers = v.DoClear && cr.X <= 0 && cr.Y <= 0 && cr.X + cr.W >= float(w) && cr.Y + cr.H >= float(h);
    // The intermediate may hold the previous frame, so it is cleared here. On ESSL the extra pass
    // is left out when the view's own clear covers the whole output.
    if (!(caps_.ESSL && covers)) {
      gpu::PassDesc& pd = L.scratchPass;
      resetPassDesc(pd, "lighting.output-begin");
      pd.Target = o.color;
      pd.ClearRect = {0, 0, float(w), float(h)};
      pd.Color = gpu::LoadClear;
      frame_->BeginPass(pd).End();
    }
  }
  if (vf.postProcess_ != nullptr) {
    o.includePostProcessRect(w, h, v.Viewport);
    // With several cameras, opacity depends on their combined coverage, so it is asked for when
    // the camera that does not defer arrives. A lone camera is opaque when it clears with alpha 1
    // or more.
    if (!first || v.DeferResolve) {
      o.fxCoverage.Add(int32_t(stats_.Views), v);
      if (!v.DeferResolve) o.fxOpaque = o.fxCoverage.Opaque();
    } else {
      o.fxOpaque = v.DoClear && v.Clear.A >= 1;
    }
  }
  o.additive = o.additive || vf.hasAdditive_;
  if (v.DoClear) {
    const mathx::Rect cr = v.ClearRegion();
    // Kept in camera order, because the resolve repeats these clears on the real destination
    // before it blends.
    o.clears.push_back(cr);
    // A translucent clear of any size ends opacity, and an opaque one restores it only if it
    // covers the output. An opaque clear of just a part leaves the flag as it was.
    if (v.Clear.A < 1) {
      o.opaque = false;
    } else if (cr.X <= 0 && cr.Y <= 0 && cr.X + cr.W >= float(w) && cr.Y + cr.H >= float(h)) {
      o.opaque = true;
    }
  }
  // The swap comes last, after the reads of the original target above. The subresources are reset
  // because the destination's mip or layer does not apply to the intermediate.
  v.Target = o.color;
  v.DepthTarget = o.depth;
  v.TargetSubresource = {};
  v.DepthSubresource = {};
  return true;
}

// The resolve's parameters: exposure, tone mapping on or off, the vertical sign of the
// target and whether the target stores sRGB-encoded bytes. Debug views show their values
// as they are.
std::array<float, 4> Renderer::resolveParams(const ViewFrame& vf, const lightingOutput& o) const {
  // Exposure comes from the environment that prepareLightingOutput settled. An HDR output with
  // exposure 1.5 into an RGBA8 texture on a bottom-left-origin device gives {1.5, 1, 1, 1}, and a
  // debug view there gives {1, 0, 1, 1}. A target with Gen 0 gets sign -1 and sRGB flag 0.
  const view::View& v = vf.view_;
  float exposure = vf.outputEnvironment_.Exposure;
  float tonemap = o.info.Active == lighting::ColorHDR ? 1.0f : 0.0f;
  if (vf.lighting_ != nullptr && vf.lighting_->Debug != lighting::DebugLighting) {
    exposure = 1;
    tonemap = 0;
  }
  const float sign = v.Target.Gen != 0 && caps_.OriginBottomLeft ? 1.0f : -1.0f;
  float srgb = 0;
  if (describer_ != nullptr && v.Target.Gen != 0) {
    auto d = describer_->TextureInfo(v.Target);
    if (d && d->Format == gpu::FormatRGBA8) srgb = 1;
  }
  return {exposure, tonemap, sign, srgb};
}

// Ends what prepareLightingOutput began: restores the view's own target, then brings the
// intermediate to it by post-processing or by a plain full-size draw. A camera with DeferResolve
// stops after the restore and leaves the output pending for the next camera.
void Renderer::resolveLighting(ViewFrame& vf) {
  lightingOutput* op = vf.output_;
  if (op == nullptr) return;
  lightingOutput& o = *op;
  lightingState& L = *lightState_;
  vf.view_ = vf.outputOriginal_;
  const view::View& v = vf.view_;
  if (v.DeferResolve) return;
  const uint64_t start = outputNow();
  // The destructor adds the elapsed time, so each of the many returns below is counted without
  // code of its own.
  struct timed {
    Renderer* r;
    uint64_t start;
    ~timed() { r->stats_.LightingResolveNS += outputNow() - start; }
  } timer{this, start};
  // Cleared before anything can fail, so the next camera on this output starts afresh even if this
  // resolve gives up.
  o.pending = false;
  if (contextLost() || frame_ == nullptr) return;
  if (vf.postProcess_ != nullptr && (o.fxRect.W <= 0 || o.fxRect.H <= 0)) {
    clearPostProcessDestination(vf);
    return;
  }
  if (v.OutputPolicy == view::OutputLinear) {
    // A failed plan is replaced by the fallback plan for one more try, and the view's own plan
    // pointer is put back afterwards. Failures caused by a lost context are not reported.
    if (auto e = resolvePostProcess(vf)) {
      if (contextLost()) return;
      postProcessFailure(e);
      const postfx::Plan* plan = vf.postProcess_;
      vf.postProcess_ = fx_->fallback.get();
      if (auto e2 = resolvePostProcess(vf); e2 && !contextLost()) postProcessFailure(e2);
      vf.postProcess_ = plan;
    }
    return;
  }
  // Additive content needs an opaque base for a display target. Either a covering opaque clear or
  // an opaque post-processed result lets it pass. Linear targets have already returned above.
  if (o.additive && !o.opaque && !(vf.postProcess_ != nullptr && o.fxOpaque)) {
    lightingFailure(errs::Plain(
        "LGT008: transparent display output with Additive needs a linear RGBA16F intermediate or an opaque background "
        "before resolve"));
    return;
  }
  if (vf.postProcess_ != nullptr) {
    auto e = resolvePostProcess(vf);
    // An empty error means success and ends the resolve. After a failure the code goes on to the
    // plain resolve, so the view still appears, without its effects.
    if (!e || contextLost()) return;
    postProcessFailure(e);
  }
  // Built on first use. The three handles are stored together once all exist, so testing the
  // pipeline alone is enough, and a failure part-way frees its pieces and lets a later resolve try
  // again.
  if (L.resolvePipe.Gen == 0) {
    auto sh = loadShader("lighting.resolve", "resolve.vert", "resolve.frag");
    if (!sh) {
      lightingFailure(sh.error());
      return;
    }
    gpu::PipelineDesc d;
    d.Shader = *sh;
    d.Primitive = gpu::PrimitiveTriangleStrip;
    d.Blend = sprite::BlendState(sprite::BlendPremultiplied);
    d.Label = "lighting.resolve";
    auto p = dev_.CreatePipeline(d);
    if (!p) {
      dev_.DestroyShader(*sh);
      lightingFailure(p.error());
      return;
    }
    auto buf = createUniform(16, "lighting.resolve");
    if (!buf) {
      dev_.DestroyPipeline(*p);
      dev_.DestroyShader(*sh);
      lightingFailure(buf.error());
      return;
    }
    L.resolveShader = *sh;
    L.resolvePipe = *p;
    L.resolveUB = *buf;
  }
  const std::array<float, 4> params = resolveParams(vf, o);
  std::memcpy(L.resolveData.data(), params.data(), 16);
  dev_.UpdateBuffer(L.resolveUB, 0, L.resolveData);
  const int64_t w = o.info.Width, h = o.info.Height;
  bool covering = false;
  // With Gen 0 as target, the output must also match the framebuffer size. Otherwise a clear that
  // covers the output would not prove that the whole destination gets overwritten.
  if (caps_.ESSL && (v.Target.Gen != 0 || (w == fbW_ && h == fbH_))) {
    for (const mathx::Rect& c : o.clears)
      covering = covering || (c.X <= 0 && c.Y <= 0 && c.X + c.W >= float(w) && c.Y + c.H >= float(h));
  }
  gpu::Pipeline pipe = L.resolvePipe;
  if (covering) {
    // One clear covered everything, so the draw may overwrite the destination without blending,
    // and the clear passes of the other branch are not needed. The pipeline shares the shader of
    // the blending one.
    if (L.resolveReplace.Gen == 0) {
      gpu::PipelineDesc d;
      d.Shader = L.resolveShader;
      d.Primitive = gpu::PrimitiveTriangleStrip;
      d.Label = "lighting.resolve-replace";
      auto p = dev_.CreatePipeline(d);
      if (!p) {
        lightingFailure(p.error());
        return;
      }
      L.resolveReplace = *p;
    }
    pipe = L.resolveReplace;
  } else {
    // The blended draw leaves the old destination showing wherever the output is transparent, so
    // the cameras' clears are repeated there first, in their original order.
    for (const mathx::Rect& c : o.clears) {
      gpu::PassDesc& pd = L.scratchPass;
      resetPassDesc(pd, "lighting.output-clear");
      pd.Target = v.Target;
      pd.TargetSubresource = v.TargetSubresource;
      pd.ClearRect = c;
      pd.Color = gpu::LoadClear;
      frame_->BeginPass(pd).End();
    }
  }
  // The window-background shortcut needs a device that can compare the window with a
  // colour; no device of ours offers that, so the resolve is always drawn in full.
  gpu::PassDesc& pd = L.scratchPass;
  // scratchPass was also used by the clears above, so it is reset before it describes the draw.
  resetPassDesc(pd, "lighting.resolve");
  pd.Target = v.Target;
  pd.TargetSubresource = v.TargetSubresource;
  gpu::Pass& p = frame_->BeginPass(pd);
  p.SetViewport({0, 0, float(w), float(h)});
  p.SetPipeline(pipe);
  p.SetUniformBuffer(0, L.resolveUB);
  p.SetTexture(0, o.color, defSampler_);
  p.Draw(0, 4);
  p.End();
  ++stats_.ResolvePasses;
}

// ---- resolve bounds, background and bloom bounds ------------------------------------------

void sceneGroups::add(float minX, float minY, float maxX, float maxY) {
  // Keeps at most four boxes and merges by wasted area: the union's area less both parts. Against
  // {0..10, 0..10}, adding {5..15, 0..10} costs 150 - 100 - 100 = -50 and merges, while {20..30,
  // 0..10} costs 300 - 200 = 100 and gets its own box.
  const mathx::AABB2 b{{minX, minY}, {maxX, maxY}};
  auto area = [](const mathx::AABB2& x) { return double(x.Max.X - x.Min.X) * double(x.Max.Y - x.Min.Y); };
  double best = HUGE_VAL;
  int at = -1;
  for (int i = 0; i < count; ++i) {
    const double cost = area(box[size_t(i)].Union(b)) - area(box[size_t(i)]) - area(b);
    if (cost < best) {
      best = cost;
      at = i;
    }
  }
  // An empty set leaves best at HUGE_VAL, so the first box is appended. With four boxes in place,
  // a new one joins the cheapest even when that wastes area.
  if (count < 4 && best > 0) {
    box[size_t(count++)] = b;
    return;
  }
  box[size_t(at)] = box[size_t(at)].Union(b);
}

ViewFrame::projected ViewFrame::projectBounds(float minX, float minY, float maxX, float maxY, float screenW,
                                             float screenH) const {
  const mathx::Mat3 V = view_.ViewMatrix();
  // A rough upper limit for the size of the transformed coordinates. Beyond 1048576, or 2^20,
  // neighbouring floats are at least 0.125 apart, too coarse for tight pixel bounds, so the result
  // is marked unusable.
  const float s = (std::fabs(V.M[0]) + std::fabs(V.M[3]) + std::fabs(V.M[1]) + std::fabs(V.M[4])) *
                      std::max({std::fabs(minX), std::fabs(minY), std::fabs(maxX), std::fabs(maxY)}) +
                  std::fabs(V.M[6]) + std::fabs(V.M[7]);
  if (s > 1048576.0f) return {false, 0, 0, 0, 0};
  // All four corners are projected because under rotation any of them can be the extreme one.
  const mathx::Vec2 c[4] = {view_.WorldToScreen({minX, minY}), view_.WorldToScreen({maxX, maxY}),
                            view_.WorldToScreen({minX, maxY}), view_.WorldToScreen({maxX, minY})};
  float lx = c[0].X, ly = c[0].Y, hx = c[0].X, hy = c[0].Y;
  for (const mathx::Vec2& p : c) {
    lx = std::min(lx, p.X);
    ly = std::min(ly, p.Y);
    hx = std::max(hx, p.X);
    hy = std::max(hy, p.Y);
  }
  // Rounds outward and adds two pixels on each side, then clips to the screen. An extent from 10.4
  // to 20.2 becomes 8 to 23.
  const float x0 = std::max(0.0f, std::floor(lx) - 2), y0 = std::max(0.0f, std::floor(ly) - 2);
  const float x1 = std::min(screenW, std::ceil(hx) + 2), y1 = std::min(screenH, std::ceil(hy) + 2);
  const float w = x1 - x0, h = y1 - y0;
  // Bounds are worth using when they are not empty and stay under 95% of the screen. On a 100x100
  // screen the limit is 9500, so a 98x98 box with 9604 is turned down.
  return {w > 0 && h > 0 && screenW * screenH * 0.95f > w * h, x0, y0, w, h};
}

// Predicts the one displayed colour of a uniform background, and gives up if small storage errors
// could change a byte. The range tests are written as negated comparisons so that NaN fails them
// too. 65504 is the largest finite half-float value.
backgroundColor resolveBackground(mathx::Color c, float e) {
  if (c.A != 1 || !(e > 0 && e <= 65504)) return {false, {}};
  float out[3];
  const float in[3] = {c.R, c.G, c.B};
  for (int i = 0; i < 3; ++i) {
    const float v = in[i];
    if (!(v >= 0 && v <= 65504)) return {false, {}};
    // The tolerance is 1/1024 of the value plus a tiny constant. Both ends go through exposure, x
    // / (1 + x) and the sRGB curve and must give the same byte. For v = 1 and e = 1 they give 187
    // and 188, so that colour is refused.
    const float t = v * 0.0009765625f + 5.9604645e-08f;
    auto byte = [&](float x) {
      x = x / (1 + x);
      const float s = std::clamp(mathx::LinearToSRGB(x), 0.0f, 1.0f);
      return int(s * 255 + 0.5f);
    };
    const int lo = byte(std::max(0.0f, v - t) * e), hi = byte(std::min(65504.0f, v + t) * e);
    if (lo != hi) return {false, {}};
    // Returns the linear value of the displayed byte, not the colour passed in.
    out[i] = mathx::SRGBToLinear(float(lo) / 255);
  }
  return {true, {out[0], out[1], out[2], 1}};
}

// Finds an 8x8 corner square that the content leaves free. For a 100x100 view with content {0, 0,
// 50, 50} the first corner overlaps and {92, 0, 8, 8} is returned. Touching edges do not count as
// overlap, and a view under 8 pixels either way has no witness.
witness backgroundWitness(mathx::Rect content, float w, float h) {
  const mathx::Rect squares[4] = {{0, 0, 8, 8}, {w - 8, 0, 8, 8}, {0, h - 8, 8, 8}, {w - 8, h - 8, 8, 8}};
  for (const mathx::Rect& s : squares) {
    if (s.X < 0 || s.Y < 0 || w < 8 || h < 8) continue;
    const bool overlap = content.X + content.W > s.X && content.X < s.X + 8 && content.Y + content.H > s.Y &&
                         content.Y < s.Y + 8;
    if (!overlap) return {true, s};
  }
  return {false, {}};
}

bool ViewFrame::belowBloomThreshold(const sprite::Draw& d) const {
  // Proving a sprite stays dark needs the device to tell opaque regions; no device of
  // ours can, so every sprite may bloom.
  sprite::OpaqueRegionQuery* query = r_->opaqueQuery_;
  // False means the sprite may bloom, which is the answer for every doubt below. True needs the
  // whole chain of checks to hold.
  if (query == nullptr) return false;
  const material::Material* m = d.Material;
  if (m == nullptr || m->Shader() == nullptr || !m->Shader()->StockLit || m->Blend() != shader::Blend::Premultiplied ||
      !d.Lighting || d.Tint.A != 1)
    return false;
  if (lighting_ == nullptr || lighting_->Debug != lighting::DebugLighting || lighting_->Disabled || d.LightSet == 0)
    return false;
  const std::array<float, 16>& lanes = d.Lanes != nullptr ? *d.Lanes : m->DefaultLanes();
  for (float v : lanes)
    if (!(v >= -65504 && v <= 65504)) return false;
  const std::array<float, 4> b = d.Basis();
  const float big = std::max({std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
  // The basis must be neither tiny, huge nor nearly flat: its determinant has to exceed 1/16 of
  // the largest entry squared. {1, 0, 0, 1} passes with 1, while {1, 0, 0, 0.05} fails with 0.05
  // against 0.0625.
  if (!(big >= 0.001f && big <= 1024) || !(std::fabs(b[0] * b[3] - b[2] * b[1]) > big * big * 0.0625f)) return false;
  const shader::Param* emission = m->Shader()->Schema->Param("EmissionIntensity");
  // Emission would add light that the estimate below leaves out, so its per-instance value must be
  // exactly 0. Lane 2, component 1 is read from lanes[9].
  if (emission == nullptr || !emission->Instance || lanes[size_t(emission->Lane * 4 + emission->Comp)] != 0) return false;
  if (!query->OpaqueRegion(d.Region.Texture, d.Region.UVMin.X, d.Region.UVMin.Y, d.Region.UVMax.X, d.Region.UVMax.Y))
    return false;
  // These 8-bit formats cannot yield samples above 1, which keeps the estimate an upper one. An
  // absent texture passes, and R8 is accepted just for the normal and emission maps.
  auto formatOK = [&](gpu::Texture t, bool r8) {
    if (t.Gen == 0) return true;
    if (r_->describer_ == nullptr) return false;
    auto info = r_->describer_->TextureInfo(t);
    return info && (info->Format == gpu::FormatRGBA8 || info->Format == gpu::FormatSRGBA8 ||
                    (r8 && info->Format == gpu::FormatR8));
  };
  if (!formatOK(d.Region.Texture, false) ||
      (d.Surface != nullptr &&
       (!formatOK(d.Surface->Normal.Texture, true) || !formatOK(d.Surface->Emission.Region.Texture, true))))
    return false;
  const lighting::Environment env = lighting_->HasEnvironment ? lighting_->Environment : lighting::Environment{};
  const float amb[4] = {env.Ambient.R, env.Ambient.G, env.Ambient.B, env.AmbientIntensity};
  for (float v : amb)
    if (!(v >= 0 && v <= 65504)) return false;
  // Adds ambient and each light of the set at full colour times intensity, with nothing taken off
  // for distance or angle, so the sum leans high.
  float L[3] = {env.Ambient.R * env.AmbientIntensity, env.Ambient.G * env.AmbientIntensity,
                env.Ambient.B * env.AmbientIntensity};
  if (d.LightSet > sets_.size()) return false;
  // LightSet is one-based, with 0 meaning no set, which was turned away earlier.
  const lighting::Set& set = sets_[d.LightSet - 1];
  for (int k = 0; k < set.Count; ++k) {
    const lighting::Light& l = lighting_->Lights[size_t(set.Indices[size_t(k)])];
    const float e[4] = {l.Color.R, l.Color.G, l.Color.B, l.Intensity};
    for (float v : e)
      if (!(v >= 0 && v <= 65504)) return false;
    if (!(std::fabs(l.Direction.X) <= 2 && std::fabs(l.Direction.Y) <= 2)) return false;
    if (l.Type != lighting::TypeDirectional &&
        !(l.Range >= 0.001f && l.Range <= 65504 && l.Height >= 0 && l.Height <= 65504 && l.Falloff > 0 &&
          l.Falloff <= 64 && std::fabs(l.Position.X) <= 1048576 && std::fabs(l.Position.Y) <= 1048576))
      return false;
    L[0] += l.Color.R * l.Intensity;
    L[1] += l.Color.G * l.Intensity;
    L[2] += l.Color.B * l.Intensity;
  }
  // The tint is packed to bytes and unpacked again so that the estimate uses the rounded 8-bit
  // values.
  const uint32_t tint = mathx::Color{d.Tint.R, d.Tint.G, d.Tint.B, d.Tint.A}.PackRGBA8();
  const float r = float(tint & 0xff), g = float(tint >> 8 & 0xff), bl = float(tint >> 16 & 0xff);
  // Weighs the light by tint and luminance. White tint with light 0.5 in each channel gives D =
  // 0.5 and a bound of 0.007843 + 0.51 = 0.517843, so a threshold of 1 proves the sprite dark and
  // 0.5 does not.
  const float D = (L[0] * 0.2126f * r + L[1] * 0.7152f * g + L[2] * 0.0722f * bl) / 255;
  if (!(D >= 0)) return false;
  return brightThreshold_ > 0.007843138f + 1.02f * D;
}

}  // namespace vorn::render
