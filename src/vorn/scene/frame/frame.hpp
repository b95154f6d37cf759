// The frame runner: turns one world's scene into rendered views once per frame. In
// RenderPrepare it fixes the frame's size and scale, applies the render scale, flushes
// the scene and brings its transforms up to date; camera systems then add views and
// extractors fill each view's bucket; in Render it orders the views, settles per output
// who owns post-processing, which views defer their resolve, whether the output is lit
// and which lighting environment applies, and submits them; in RenderUI it presents a
// frame drawn at a render scale. It takes no part in keyframes: views and buckets are
// rebuilt every frame and its settings belong to the host.
//
// Rules:
// 1. No allocation per frame once warm: views, order keys, the submission order, the
//    buckets and their lists keep their storage and are emptied in place.
// 2. Bucket and ViewOrder need an index below the number of views.
// 3. Main thread only; the identity counter alone is process-wide and atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/phase/phase.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/frame/render.hpp"

namespace vorn::scene::frame {

// What one view draws.
struct Bucket {
  const Plan* PostProcess;  // the camera's plan; absent when none
  bool PostProcessOwner;    // the camera owns post-processing (even with an empty stack)
  LightingInput Lighting;
  std::vector<SpriteDraw> Sprites;
  SpriteSurfaces Surfaces;  // the lighting maps lit sprites point at, kept for the frame
  std::vector<Draw3D> Sprites3D;
  std::vector<MeshDraw> Meshes;
};

struct Stats {
  int64_t Views, Sprites, Sprites3D, Meshes, MissingAssets;
};

struct Output {
  gpu::Texture Target;
  int64_t W, H;              // the used region
  int64_t TargetW, TargetH;  // the texture
  float Scale;
};

// The editor's post-processing preview of the runner's own output.
struct PostPreview {
  bool Bypass;
  core::ids::NodeID Camera;
  std::string Instance;  // a post-process instance id
};

struct TargetSize {
  gpu::Texture Target;
  int64_t W, H;
};

struct ScreenPoint {
  core::mathx::Vec2 World;
  bool Inside;
};

struct LightingView {
  bool Enabled;
  uint8_t Debug;
};

// The next value of the process-wide counter the runners take their identities from: a
// view scope of its own for a caller that renders offscreen without a runner.
uint64_t NextIdentity();

class Runner {
 public:
  Runner();
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void Bind(scene::Scene* s, frame::Renderer* r, asset::Resolver* res);
  void SetScene(scene::Scene* s) { scene_ = s; }
  scene::Scene* Scene() const { return scene_; }
  frame::Renderer* Renderer() const { return render_; }
  asset::Resolver* Resolver() const { return res_; }
  uint64_t Identity() const { return identity_; }

  // ---- views and buckets ------------------------------------------------------------
  // Ignored while a fixed view is in use, or when a capture view is selected and v is
  // not it; otherwise push.
  void AddView(int32_t order, const View& v);
  void push(int32_t order, View v);
  const std::vector<View>& Views() const { return views_; }
  int32_t ViewOrder(size_t i) const { return order_[i]; }
  frame::Bucket& Bucket(size_t i) { return buckets_[i]; }
  ViewID ViewIDOf(core::ids::NodeID node) const { return {identity_, node}; }
  ViewID OutputID() const { return {identity_, {}}; }
  frame::Stats Stats() const { return stats_; }
  frame::Stats& Counters() { return stats_; }
  void SelectCaptureView(ViewID id) { captureView_ = id; }
  bool Hidden(NodeHandle h) const { return hidden_ && hidden_(h); }
  void SetHidden(std::function<bool(NodeHandle)> pred) { hidden_ = std::move(pred); }

  // ---- per frame ----------------------------------------------------------------------
  void Prepare(int64_t pixelW, int64_t pixelH, float density);
  void Submit(frame::Renderer* r);
  void Present();
  // Applies the render scale for the window's pixel size; run before Prepare.
  void scaleTarget(gpu::Device* dev, int64_t w, int64_t h, float density);
  frame::Output Output() const;
  TargetSize Target() const;
  gpu::Texture Depth() const { return depth_; }
  float PixelScale() const { return scale_; }
  // A normalised rectangle in pixels; a non-positive size means the whole frame.
  core::mathx::Rect Viewport(core::mathx::Rect r) const;
  // The world point under a pixel of the topmost 2D view, and whether it is inside it.
  ScreenPoint ScreenToWorld(float x, float y) const;
  // Releases the scaled target and the pool.
  void Close();

  // ---- settings ---------------------------------------------------------------------
  void SetTarget(gpu::Texture t, int64_t w, int64_t h);
  void SetPooledTarget(const frame::Target* t);
  void SetDepthTarget(gpu::Texture t) { depth_ = t; }
  void ClearTarget();
  void SetViewportSize(int64_t w, int64_t h);
  void SetFixedView(const View& v);
  void ClearFixedView() { hasFixed_ = false; }
  const View* Fixed() const { return hasFixed_ ? &fixed_ : nullptr; }
  void SetFixedBackdrop(std::function<void(ViewFrame&)> draw) { fixedBackdrop_ = std::move(draw); }
  void SetPreview2DIn3D(bool on) { preview2DIn3D_ = on; }
  bool Preview2DIn3D() const { return preview2DIn3D_; }
  void SetLightingView(bool enabled, uint8_t debug);
  frame::LightingView LightingView() const { return {!lightingOff_, lightingDebug_}; }
  void SetLightingEnvironmentPreview(core::ids::NodeID node) { lightingEnvironment_ = node; }
  core::ids::NodeID LightingEnvironmentPreview() const { return lightingEnvironment_; }
  void SetPostPreview(PostPreview p) { postPreview_ = std::move(p); }
  void SetPreviewExtract(std::function<void(Runner&)> hook) { beforeSubmit_ = std::move(hook); }
  void SetRenderScale(float s) { rscale_ = s; }
  float RenderScale() const { return scaling_ ? factor_ : 1; }

 private:
  const Plan* previewPostPlan(ViewID output, core::ids::NodeID camera, const Plan* plan);
  void drawFixedBackdrop(frame::Renderer& r, const frame::Bucket& b, const Plan* plan, const View& v);
  void leaveScaling();

  std::function<void(Runner&)> beforeSubmit_;
  PostPreview postPreview_{};
  Plan previewPlan_;
  bool lightingOff_ = false;
  uint8_t lightingDebug_ = 0;
  core::ids::NodeID lightingEnvironment_{};
  uint64_t identity_;
  std::function<bool(NodeHandle)> hidden_;
  scene::Scene* scene_ = nullptr;
  frame::Renderer* render_ = nullptr;
  asset::Resolver* res_ = nullptr;
  std::vector<View> views_;
  std::vector<int32_t> order_;
  std::vector<size_t> perm_;
  std::vector<frame::Bucket> buckets_;
  frame::Stats stats_{};
  int64_t pixelW_ = 0, pixelH_ = 0;
  float scale_ = 1;
  gpu::Texture target_{}, depth_{};
  int64_t targetW_ = 0, targetH_ = 0;
  int64_t vpW_ = 0, vpH_ = 0;
  std::function<void(ViewFrame&)> fixedBackdrop_;
  View fixed_{};
  bool hasFixed_ = false;
  bool preview2DIn3D_ = false;
  ViewID captureView_{};
  float factor_ = 1;
  float rscale_ = 1;
  bool pooledTarget_ = false;
  bool external_ = false;
  bool scaling_ = false;
  std::unique_ptr<frame::Pool> pool_;
  frame::Target* scaled_ = nullptr;  // owned by the pool
  int64_t outW_ = 0, outH_ = 0;
  float outScale_ = 0;
};

std::unique_ptr<Runner> NewRunner();

// ---- registration and the engine's systems --------------------------------------------------

// The enumerations "engine.BlendMode" and "engine.FilterMode" in the table's schema.
core::errs::Status RegisterTypes(scene::Types& types);

// What the runner's systems need of the frame they run in; the engine implements it for
// each system call.
class Host {
 public:
  virtual ~Host() = default;
  // The runner of the context's world (its "scene.runner" service), else of the
  // engine's main world; null when neither has one.
  virtual Runner* RunnerOf() = 0;
  // The engine's GPU device; may be null (headless).
  virtual gpu::Device* Device() = 0;
  // The window's pixel size and density (Density of the window metrics).
  virtual void Window(int64_t& pixelW, int64_t& pixelH, float& density) = 0;
  // The frame number, the game clock's elapsed time, the step and the unscaled elapsed
  // time; false when the context has no clock.
  virtual bool Clock(uint64_t& frame, double& elapsed, double& dt, double& unscaled) = 0;
};

// One of the runner's systems as the engine's system registry takes it.
struct SystemSpec {
  std::string ID;
  engine::phase::Phase Phase;
  engine::phase::SystemScope Scope;
  engine::phase::PauseMode Pause;
  std::vector<std::string> Before;
  std::vector<std::string> After;
  void (*Run)(Host& h);
};

// The engine's system registry as the runner registers into it.
class SystemSink {
 public:
  virtual ~SystemSink() = default;
  virtual bool Has(std::string_view id) const = 0;
  virtual core::errs::Status Add(SystemSpec s) = 0;
};

// Registers "engine.transform", "engine.views_submit", "engine.present" and
// "engine.overlays" in this order; the first error is returned unchanged.
core::errs::Status Register(SystemSink& sink);

// The world's event recorder as the runner writes into it.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // A record of the kind, with the owner node, no subject, a name and an empty detail.
  virtual void Record(std::string_view kind, core::ids::NodeID owner, std::string_view name) = 0;
};

// Records "spawn" for each created node and "despawn" for each destroyed one until the
// returned function is called; with either absent it does nothing.
std::function<void()> Record(scene::Scene* s, Recorder* rec);

}  // namespace vorn::scene::frame
