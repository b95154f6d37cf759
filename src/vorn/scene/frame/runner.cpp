/*
 * Collects the views of one frame with their draws and submits them to the renderer in order.
 * Views, order keys and buckets are parallel lists sharing an index, which Prepare restarts and
 * push extends. Submit sorts the indices, joins views that share an output so that it is resolved
 * once with one plan and one lighting state, and draws them. Around this, the target state decides
 * the pixel size: the caller's target, a scaled one from the pool, or the window. A scaled frame
 * runs scaleTarget, Prepare, Submit and then Present.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::scene::frame {

namespace mathx = core::mathx;

namespace {
std::atomic<uint64_t> runnerIdentities{0};

// Clearing the lists in place lets a reused bucket keep its memory from frame to frame. The plan
// is a borrowed pointer, so it has to live until Submit is done.
void resetViewBucket(frame::Bucket& b) {
  b.PostProcess = nullptr;
  b.PostProcessOwner = false;
  b.Lighting.Reset();
  b.Sprites.clear();
  b.Surfaces.Clear();
  b.Sprites3D.clear();
  b.Meshes.clear();
}

// Null, or a material without a shader, counts as unlit.
bool litForward2D(const Material* m) {
  return m && m->Shader() && (m->Shader()->Features & render::shader::FeatureLighting);
}
// Either source is enough: the draw's own blend mode or that of its material.
bool drawsAdditive(BlendMode b, const Material* m) {
  return b == render::sprite::BlendAdditive || (m && m->Blend() == render::shader::Blend::Additive);
}

bool bucketLit(const frame::Bucket& b) {
  for (const SpriteDraw& d : b.Sprites)
    if (litForward2D(d.Material)) return true;
  for (const MeshDraw& d : b.Meshes)
    if (litForward2D(d.Material)) return true;
  return false;
}

bool bucketAdditive(const frame::Bucket& b) {
  for (const SpriteDraw& d : b.Sprites)
    if (drawsAdditive(d.Blend, d.Material)) return true;
  for (const MeshDraw& d : b.Meshes)
    if (drawsAdditive(d.Blend, d.Material)) return true;
  return false;
}
}  // namespace

// ---- the runner -----------------------------------------------------------------------------

uint64_t NextIdentity() { return runnerIdentities.fetch_add(1, std::memory_order_relaxed) + 1; }

Runner::Runner() : identity_(NextIdentity()) {
  views_.reserve(4);
  order_.reserve(4);
  perm_.reserve(4);
}

Runner::~Runner() { Close(); }

std::unique_ptr<Runner> NewRunner() { return std::make_unique<Runner>(); }

// The three pointers are borrowed and may be null; Prepare, Present and Submit check the ones they
// use.
void Runner::Bind(scene::Scene* s, frame::Renderer* r, asset::Resolver* res) {
  scene_ = s;
  render_ = r;
  res_ = res;
}

// The filters sit here and not in push, so that Prepare can add the fixed view whatever capture
// view is chosen.
void Runner::AddView(int32_t order, const View& v) {
  if (hasFixed_) return;
  if (!captureView_.IsZero() && v.ID != captureView_) return;
  push(order, v);
}

void Runner::push(int32_t order, View v) {
  // A clear of the used region of a pooled or scaled target covers the whole texture,
  // so nothing stale shows beyond it.
  if ((pooledTarget_ || scaling_) && v.Target == target_ && v.TargetSubresource == gpu::TextureSubresource{0, 0} &&
      v.DoClear && v.Clear.A >= 1 && v.Viewport == mathx::Rect{0, 0, float(vpW_), float(vpH_)})
    v.ClearWholeTarget = true;
  // Views without an ID or an output belong to the runner's own output; Submit groups views by
  // this value.
  if (v.ID.IsZero()) v.ID = OutputID();
  if (v.OutputID.IsZero()) v.OutputID = OutputID();
  views_.push_back(v);
  order_.push_back(order);
  // The bucket list does not shrink with the views, so an index below its size is an old bucket
  // that must be emptied first.
  const size_t i = views_.size() - 1;
  if (i < buckets_.size()) {
    resetViewBucket(buckets_[i]);
  } else {
    buckets_.emplace_back();
  }
}

// Picks the pixel size in the order explicit viewport, target, window. With a scaled 960 by 540
// inside a 960 by 576 texture the viewport wins, so views cover only the used part.
void Runner::Prepare(int64_t pixelW, int64_t pixelH, float density) {
  if (vpW_ > 0 && vpH_ > 0) {
    pixelW_ = vpW_;
    pixelH_ = vpH_;
  } else if (targetW_ > 0 && targetH_ > 0) {
    pixelW_ = targetW_;
    pixelH_ = targetH_;
  } else {
    pixelW_ = pixelW;
    pixelH_ = pixelH;
  }
  scale_ = density * (factor_ <= 0 ? 1 : factor_);
  stats_ = {};
  views_.clear();
  order_.clear();
  // Without a scene there is nothing to flush, and the fixed view is not added either.
  if (!scene_) return;
  // The flush comes before the transforms, so that pending changes are part of what is updated.
  scene_->Flush();
  scene_->UpdateTransforms();
  if (hasFixed_) {
    View v = fixed_;
    if (targetW_ > 0) {
      v.Target = target_;
      v.TargetW = targetW_;
      v.TargetH = targetH_;
      if (v.Is3D()) v.DepthTarget = depth_;
    }
    push(0, v);
  }
}

// Returns the plan itself unless the preview applies to the runner's own output and to the camera
// owning the plan. The changed copy sits in a member that the next call overwrites, so the result
// is good only until then.
const Plan* Runner::previewPostPlan(ViewID output, core::ids::NodeID camera, const Plan* plan) {
  if (output != OutputID() || !plan) return plan;
  if (postPreview_.Bypass) return nullptr;
  if (postPreview_.Instance.empty() || camera != postPreview_.Camera) return plan;
  size_t at = plan->Passes.size();
  for (size_t i = 0; i < plan->Passes.size(); i++) {
    if (plan->Passes[i].InstanceID == postPreview_.Instance) {
      at = i;
      break;
    }
  }
  // An instance that is not in the plan changes nothing.
  if (at == plan->Passes.size()) return plan;
  previewPlan_.Passes.clear();
  previewPlan_.States.clear();
  for (size_t i = 0; i < plan->Passes.size(); i++)
    if (i != at) previewPlan_.Passes.push_back(plan->Passes[i]);
  return &previewPlan_;
}

// Draws the backdrop as a view of its own before the fixed view, with an opaque clear. When
// routed, it shares the output's plan and lighting and defers the resolve, because the fixed view
// that follows resolves the output.
void Runner::drawFixedBackdrop(frame::Renderer& r, const frame::Bucket& b, const Plan* plan, const View& v) {
  View bv = v;
  bv.Label = "presentation.backdrop";
  bv.Clear.A = 1;
  bv.DoClear = true;
  bv.DeferResolve = false;
  // Through the output pipeline only when the output is post-processed, lit or HDR and
  // something is drawn additively over the backdrop.
  const bool piped = (plan && !plan->Passes.empty()) || b.Lighting.OutputLit ||
                     (b.Lighting.HasEnvironment && b.Lighting.Environment.ColorMode == render::lighting::ColorHDR);
  const bool routed = piped && bucketAdditive(b);
  if (routed) {
    bv.DeferResolve = true;
    bv.ClearWholeTarget = true;
  }
  ViewFrame& vf = r.View(bv);
  if (routed) {
    vf.PostProcess(plan);
    vf.Lighting(&b.Lighting);
  }
  fixedBackdrop_(vf);
  vf.End();
}

void Runner::Submit(frame::Renderer* r) {
  stats_.Views = int64_t(views_.size());
  if (!r || views_.empty()) return;
  if (beforeSubmit_) beforeSubmit_(*this);
  const size_t n = views_.size();
  // A stable insertion sort by order key: equal keys keep the order they were added in.
  perm_.clear();
  for (size_t i = 0; i < n; i++) {
    size_t j = perm_.size();
    perm_.push_back(i);
    // The strict comparison is what keeps equal keys in place: orders 0, 0, -1 give the indices 2,
    // 0, 1.
    while (j > 0 && order_[perm_[j - 1]] > order_[i]) {
      perm_[j] = perm_[j - 1];
      j--;
    }
    perm_[j] = i;
  }
  for (size_t pa = 0; pa < n; pa++) {
    const size_t a = perm_[pa];
    View v = views_[a];
    frame::Bucket& b = buckets_[a];
    int owners = 0;
    core::ids::NodeID ownerCam{};
    const Plan* ownerPlan = nullptr;
    // Looks at every view of the same output, this one included, to count plan owners and to share
    // lighting. The result is written into this view's bucket, which the next Prepare and push
    // reset.
    for (size_t pf = 0; pf < n; pf++) {
      const size_t f = perm_[pf];
      if (views_[f].OutputID != v.OutputID) continue;
      const frame::Bucket& bf = buckets_[f];
      if (bf.PostProcessOwner) {
        owners++;
        ownerCam = views_[f].ID.Node;
        ownerPlan = bf.PostProcess;
      }
      if (!b.Lighting.OutputLit && bucketLit(bf)) b.Lighting.OutputLit = true;
      // A bucket with its own environment keeps it; otherwise the first one found in drawing order
      // is copied.
      if (f != a && bf.Lighting.HasEnvironment && !b.Lighting.HasEnvironment) {
        b.Lighting.Environment = bf.Lighting.Environment;
        b.Lighting.HasEnvironment = true;
      }
    }
    // Only the last view of an output resolves it; one that finds a later view on the same output
    // defers.
    for (size_t pl = pa + 1; pl < n; pl++) {
      if (views_[perm_[pl]].OutputID == v.OutputID) {
        v.DeferResolve = true;
        break;
      }
    }
    const Plan* plan = owners == 1 ? ownerPlan : nullptr;
    // Reported by the resolving view alone, so that a conflict shows up once per output and not
    // once per view.
    if (owners > 1 && !v.DeferResolve) r->PostProcessOwnerConflict(v.OutputID);
    plan = previewPostPlan(v.OutputID, ownerCam, plan);
    if (hasFixed_ && fixedBackdrop_) {
      drawFixedBackdrop(*r, b, plan, v);
      v.DoClear = false;  // the backdrop cleared the target
    }
    ViewFrame& vf = r->View(v);
    vf.PostProcess(plan);
    vf.Lighting(&b.Lighting);
    vf.Meshes(b.Meshes);
    if (v.Is3D()) {
      vf.Sprites3D(b.Sprites3D);
    } else {
      vf.Sprites(b.Sprites);
    }
    vf.End();
  }
  // The preview copy is only needed while views are being submitted.
  if (!previewPlan_.Passes.empty()) previewPlan_.Passes.clear();
}

// Keeps the pooled target and the requested scale, so a later scaleTarget can pick both up again.
void Runner::leaveScaling() {
  target_ = depth_ = {};
  targetW_ = targetH_ = vpW_ = vpH_ = 0;
  factor_ = 1;
  scaling_ = false;
}

// Must run before Prepare, which reads the sizes and the factor set here. The output size is
// recorded even when no scaling takes place, and a scale of 1 or below 0, an external target, an
// empty size or a missing device ends scaling.
void Runner::scaleTarget(gpu::Device* dev, int64_t w, int64_t h, float density) {
  outW_ = w;
  outH_ = h;
  outScale_ = density;
  if (!external_ && rscale_ > 0 && rscale_ != 1 && w > 0 && h > 0 && dev) {
    // Rounds to the nearest pixel but keeps at least one: 1080 at 0.5 gives 540, and 100 at 0.0001
    // gives 1.
    const int64_t sw = std::max<int64_t>(1, int64_t(std::floor(double(w) * double(rscale_) + 0.5)));
    const int64_t sh = std::max<int64_t>(1, int64_t(std::floor(double(h) * double(rscale_) + 0.5)));
    if (!pool_) pool_ = std::make_unique<frame::Pool>(*dev, gpu::FormatSRGBA8, "engine.present");
    auto t = pool_->Resize(scaled_, sw, sh, true);
    if (t) {
      scaled_ = *t;
      target_ = scaled_->Texture;
      targetW_ = scaled_->BucketW;
      targetH_ = scaled_->BucketH;
      depth_ = scaled_->Depth;
      vpW_ = sw;
      vpH_ = sh;
      factor_ = rscale_;
      scaling_ = true;
      return;
    }
    // A target that cannot be had turns render scaling off; the frame draws full size.
    rscale_ = 1;
  }
  if (scaling_) leaveScaling();
}

// Draws the scaled texture over the full output. Sizes are divided by the density to get units:
// 1920 pixels at density 2 are 960 units, with the camera centred at 480. The target stays unset,
// so the view does not draw into the texture it reads.
void Runner::Present() {
  if (!scaling_ || !scaled_ || !render_ || outScale_ <= 0) return;
  View pv{};
  pv.Camera = {{float(outW_) / outScale_ / 2, float(outH_) / outScale_ / 2}, 0, outScale_};
  pv.Viewport = {0, 0, float(outW_), float(outH_)};
  pv.TargetW = outW_;
  pv.TargetH = outH_;
  pv.PixelScale = outScale_;
  pv.PixelsPerUnit = 1;
  pv.ZMin = 0;
  pv.ZMax = 1;
  pv.Layers = ~uint64_t(0);
  pv.DoClear = true;
  pv.Clear = {0, 0, 0, 1};
  pv.Label = "engine.present";
  ViewFrame& vf = render_->View(pv);
  SpriteDraw d{};
  d.Region = scaled_->Region();
  d.Size = {float(outW_) / outScale_, float(outH_) / outScale_};
  d.Tint = {1, 1, 1, 1};
  vf.Sprite(d);
  vf.End();
}

// While scaling, reports the full output and not the texture behind it. Otherwise the used size
// comes first and the allocated size of the target second.
Output Runner::Output() const {
  if (scaling_) return {{}, outW_, outH_, outW_, outH_, outScale_};
  if (targetW_ > 0 && targetH_ > 0) {
    const bool vp = vpW_ > 0 && vpH_ > 0;
    return {target_, vp ? vpW_ : targetW_, vp ? vpH_ : targetH_, targetW_, targetH_, scale_};
  }
  return {{}, pixelW_, pixelH_, pixelW_, pixelH_, scale_};
}

// Gives the allocated size, which for a scaled or pooled target can exceed the used size.
TargetSize Runner::Target() const {
  if (targetW_ > 0 && targetH_ > 0) return {target_, targetW_, targetH_};
  return {target_, pixelW_, pixelH_};
}

// Turns fractions of the target into pixels: 0.5 of a width of 40 is 20. An empty rectangle means
// the whole area.
mathx::Rect Runner::Viewport(mathx::Rect r) const {
  if (r.W <= 0 || r.H <= 0) return {0, 0, float(pixelW_), float(pixelH_)};
  return {r.X * float(pixelW_), r.Y * float(pixelH_), r.W * float(pixelW_), r.H * float(pixelH_)};
}

// Picks one 2D view: one containing the point beats one that does not, then the higher order key
// wins, and on a tie the later view. The right and bottom edges are outside, so x = 100 misses a
// viewport from 0 to 100. If no view contains the point, the best candidate still maps it, marked
// as outside.
ScreenPoint Runner::ScreenToWorld(float x, float y) const {
  size_t cand = views_.size();
  bool candInside = false;
  for (size_t i = 0; i < views_.size(); i++) {
    if (views_[i].Is3D()) continue;
    const mathx::Rect lb = views_[i].LetterboxViewport();
    const bool inside = x >= lb.X && y >= lb.Y && x < lb.X + lb.W && y < lb.Y + lb.H;
    if (cand == views_.size() || (inside && !candInside) || (inside == candInside && order_[i] >= order_[cand])) {
      cand = i;
      candInside = inside;
    }
  }
  if (cand == views_.size()) return {{0, 0}, false};
  return {views_[cand].ScreenToWorld({x, y}), candInside};
}

void Runner::Close() {
  fixedBackdrop_ = nullptr;
  // Comes before the pool goes, because the runner's target still names a texture owned by it. A
  // second Close finds no pool and does nothing.
  if (scaling_) leaveScaling();
  if (pool_) {
    if (scaled_) pool_->Release(scaled_);
    scaled_ = nullptr;
    pool_->Trim(0);
    pool_.reset();
  }
}

void Runner::SetTarget(gpu::Texture t, int64_t w, int64_t h) {
  // Has to come first, since leaving scaling zeroes the fields set below. The external mark then
  // keeps scaleTarget away until ClearTarget.
  if (scaling_) leaveScaling();
  target_ = t;
  targetW_ = w;
  targetH_ = h;
  external_ = true;
  pooledTarget_ = false;
}

void Runner::SetPooledTarget(const frame::Target* t) {
  if (!t) {
    ClearTarget();
    return;
  }
  if (scaling_) leaveScaling();
  // The texture's full size becomes the target and the requested size the viewport: 300 by 200
  // sits in 320 by 256. The values are copied, so a later resize needs another call.
  target_ = t->Texture;
  targetW_ = t->BucketW;
  targetH_ = t->BucketH;
  depth_ = t->Depth;
  vpW_ = t->W;
  vpH_ = t->H;
  external_ = true;
  pooledTarget_ = true;
}

void Runner::ClearTarget() {
  target_ = depth_ = {};
  targetW_ = targetH_ = vpW_ = vpH_ = 0;
  pooledTarget_ = external_ = scaling_ = false;
  factor_ = 1;
}

void Runner::SetViewportSize(int64_t w, int64_t h) {
  vpW_ = w;
  vpH_ = h;
  // The size is now the caller's own, so a clear of that region no longer counts as clearing a
  // whole pooled texture.
  pooledTarget_ = false;
}

void Runner::SetFixedView(const View& v) {
  fixed_ = v;
  hasFixed_ = true;
}

void Runner::SetLightingView(bool enabled, uint8_t debug) {
  lightingOff_ = !enabled;
  // Only 0, 1 and 2 are kept; a larger value becomes 0.
  lightingDebug_ = debug < 3 ? debug : 0;
}

}  // namespace vorn::scene::frame
