// The renderer: everything one engine draws, through one GPU device. A renderer frame
// brackets the views of one engine frame (BeginFrame, EndFrame); each view is recorded
// into the renderer's single ViewFrame (View of Renderer), which sorts its batches,
// prepares 2D lighting with shadow and cookie masks, runs the sorted pass list and
// resolves the lit output (exposure, tone mapping, post-processing) into the view's
// target when it ends.
//
// Rules:
//  1. Main thread only. Views are strictly sequential: opening a view resets the one
//     ViewFrame, so a caller ends one view before opening the next.
//  2. Without a GPU frame (headless, or BeginFrame given none) views are still reset,
//     filled and culled, and nothing is drawn.
//  3. Once warm a frame allocates nothing: batchers, lists, staging blocks, pass
//     descriptions and GPU buffers are reused and only grow.
//  4. Pointers handed in with draws (materials, lanes, fonts, lighting inputs, plans)
//     must stay valid until the view ends.
//  5. Diagnostics of the renderer go to the log channel "render"; recurring warnings are
//     logged once per distinct text and counted every time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/gpuprof/gpuprof.hpp"
#include "vorn/render/lighting/lighting.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::core::trace {
class Tracer;
}
namespace vorn::vfs {
class FS;
}
namespace vorn::render::material {
class Cache;
class Material;
}  // namespace vorn::render::material
namespace vorn::render::texture {
class Uploader;
}
namespace vorn::render::text {
class BitmapFont;
class Font;
}  // namespace vorn::render::text
namespace vorn::render::postfx {
struct Plan;
struct Pass;
struct Descriptor;
}  // namespace vorn::render::postfx

namespace vorn::render {

class Renderer;
class ViewFrame;

// Limits given at construction; a value below 1 takes the default.
struct Options {
  int64_t MaxSprites = 0;     // 8192: initial sprite batcher capacity per view
  int64_t SpriteLimit = 0;    // above 0: the most sprites the batcher may grow to
  int64_t MaxSprites3D = 0;   // 4096
  int64_t MaxMeshes = 0;      // 4096 per mesh queue
  int64_t MaxDebugVerts = 0;  // 8192
  int64_t UploadBudget = 0;   // 4 MiB of texture pixels per frame
};

// The time values of the frame uniform block.
struct Clock {
  float Time = 0;
  float Delta = 0;
  float Unscaled = 0;
  uint64_t Frame = 0;
};

// The counters of one renderer frame; BeginFrame zeroes them.
struct Stats {
  int64_t MaterialCount = 0;
  int64_t MaterialPrograms = 0;
  int64_t MaterialVariants = 0;
  int64_t MaterialPending = 0;
  uint64_t MaterialUBOBytes = 0;
  uint64_t MaterialLaneBytes = 0;
  uint64_t FrameUBOBytes = 0;
  uint64_t ViewUBOBytes = 0;
  uint32_t PipelineSwitches = 0;
  uint32_t MaterialBreaks = 0;
  uint32_t TextureBreaks = 0;
  uint32_t PipelineBreaks = 0;
  uint32_t ClipBreaks = 0;
  uint32_t MeshBreaks = 0;
  uint64_t MaterialCompileFailures = 0;
  uint64_t MaterialReloadGenerations = 0;
  uint32_t Submitted = 0;
  uint32_t Visible = 0;
  uint32_t Culled = 0;
  uint32_t Dropped = 0;
  uint32_t ZClamped = 0;
  uint32_t Batches = 0;
  uint32_t Instances = 0;
  uint32_t DrawCalls = 0;
  uint32_t TexSwitches = 0;
  uint32_t DebugVerts = 0;
  uint32_t InstanceBytes = 0;
  uint32_t MeshDraws = 0;
  uint32_t MeshCulled = 0;
  uint32_t Sprites3D = 0;
  uint32_t Sprite3DCulled = 0;
  uint64_t GPUNS = 0;
  bool GPUValid = false;
  uint32_t Views = 0;
  uint32_t LightingBreaks = 0;
  uint32_t LightSets = 0;
  uint32_t SelectedLights = 0;
  uint32_t DroppedLights = 0;
  uint64_t LightingUBOBytes = 0;
  uint64_t ShadowBytes = 0;
  uint64_t LightingTargetBytes = 0;
  uint32_t DirtyShadowMasks = 0;
  uint32_t ShadowCacheHits = 0;
  uint32_t ShadowDraws = 0;
  uint32_t CookieCopies = 0;
  int64_t LightingResources = 0;
  uint32_t DroppedShadowLights = 0;
  uint32_t DroppedCookieLights = 0;
  uint32_t LightingFailures = 0;
  uint64_t ShadowUploadBytes = 0;
  uint32_t ResolvePasses = 0;
  uint32_t PostFXPasses = 0;
  uint32_t PostFXTargets = 0;
  uint32_t PostFXFailures = 0;
  uint64_t PostFXAuxPixels = 0;
  uint64_t PostFXReplacedClears = 0;
  uint64_t CookieBytes = 0;
  uint32_t DroppedLightAssignments = 0;
  uint64_t LightingSelectNS = 0;
  uint64_t ShadowGeometryNS = 0;
  uint64_t LightingAuxNS = 0;
  uint64_t LightingSceneNS = 0;
  uint64_t LightingResolveNS = 0;
};

// What a render pass receives; valid only during its Execute.
struct PassContext {
  render::Renderer* Renderer = nullptr;
  const view::View* View = nullptr;
  gpu::Pass* Pass = nullptr;  // the view's open GPU pass: every pass draws into it, none ends it
  ViewFrame* Frame = nullptr;
};

// One pass of a view; passes hold no per-frame state of their own.
class Pass {
 public:
  virtual ~Pass() = default;
  virtual void Execute(PassContext& ctx) = 0;
};

struct PassDesc {
  std::string ID;
  std::vector<std::string> Before;  // passes that must run after this one
  std::vector<std::string> After;   // passes that must run before this one
  std::shared_ptr<render::Pass> Pass;
};

// The pass list in execution order: registration order wherever the constraints allow.
// Coded errors "engine.system.invalid", "engine.system.duplicate",
// "engine.system.unknown_dependency", "engine.system.cycle".
core::errs::Result<std::vector<PassDesc>> sortPasses(const std::vector<PassDesc>& passes);

// One GPU pass the renderer ran for an output in an inspected frame.
struct PassSample {
  view::ID Output{};
  std::string Label;
  std::string InstanceID;  // the post-effect instance being resolved, else empty
  int64_t Width = 0;
  int64_t Height = 0;
  gpu::TextureFormat Format = gpu::FormatRGBA8;  // meaningful when KnownFormat
  bool Window = false;
  bool KnownFormat = false;
  uint64_t GPUNS = 0;
  bool GPUValid = false;
};

// What a lighting output is.
struct OutputInfo {
  lighting::ColorMode Requested = lighting::ColorAuto;
  lighting::ColorMode Active = lighting::ColorAuto;  // LDR or HDR once prepared
  gpu::TextureFormat Format = gpu::FormatRGBA8;
  int64_t Width = 0;
  int64_t Height = 0;
  uint64_t Bytes = 0;
  std::string Reason;  // why HDR is not in use
};

// One shadow mask layer a view uses this frame.
struct ShadowInfo {
  int64_t Layer = 0;
  core::ids::NodeID Light{};
  int64_t Resolution = 0;
  gpu::Texture Texture{};
};

// Grouped boxes of the sprites a view drew, for sparse resolves.
struct sceneGroups {
  std::array<core::mathx::AABB2, 4> box{};
  int count = 0;
  void add(float minX, float minY, float maxX, float maxY);
};

struct lightingView;
struct lightingOutput;
struct lightingState;
struct postProcessState;
struct passInspection;
struct shadowPreviewState;

// The single reused frame of the view being recorded and drawn.
class ViewFrame {
 public:
  ViewFrame() = default;
  ViewFrame(const ViewFrame&) = delete;
  ViewFrame& operator=(const ViewFrame&) = delete;

  // Declares the view's lighting (none: unlit); before the first submission. An input
  // over its budgets or with an invalid light fails, and the view then draws nothing.
  core::errs::Error Lighting(const lighting::Input* in);
  // Attaches a post-processing plan (none or an empty plan: no post-processing).
  void PostProcess(const postfx::Plan* plan);
  const view::View& View() const { return view_; }
  const core::mathx::Frustum& Frustum() const { return frustum_; }
  debug::Draw& Debug();
  // In view pixels before pixel scaling; 16 levels.
  void PushClip(float x, float y, float w, float h);
  void PopClip();
  void Sprite(const sprite::Draw& d);
  void Sprites(std::span<const sprite::Draw> ds);
  void Text(const text::BitmapFont* f, std::string_view s, int16_t layer, int16_t order, float x, float y, float scale,
            core::mathx::Color c);
  void TextFont(const text::Font* f, std::string_view s, int16_t layer, int16_t order, float x, float y, float scale,
                core::mathx::Color c);
  void Mesh(const mesh::Draw& d);
  void Meshes(std::span<const mesh::Draw> ds);
  void Sprite3D(const sprite::Draw3D& d);
  void Sprites3D(std::span<const sprite::Draw3D> ds);
  // Draws the view; later calls do nothing.
  void End();

  // The lighting input, its light sets and the view's lighting record.
  const lighting::Input* LightingInput() const { return lighting_; }
  const std::vector<lighting::Set>& LightSets() const { return sets_; }
  bool Ended() const { return ended_; }

 private:
  friend class Renderer;
  friend struct rendererInternals;

  void reset(const view::View& v);
  uint32_t lightSet(uint64_t layers, float minX, float minY, float maxX, float maxY);
  void submit(const sprite::Draw& d);
  void submitMesh(const mesh::Draw& d);
  void submit3D(const sprite::Draw3D& d);
  void beginView();
  bool belowBloomThreshold(const sprite::Draw& d) const;
  struct projected {
    bool ok;
    float x, y, w, h;
  };
  projected projectBounds(float minX, float minY, float maxX, float maxY, float screenW, float screenH) const;

  const postfx::Plan* postProcess_ = nullptr;
  const lighting::Input* lighting_ = nullptr;
  bool lightingInvalid_ = false;
  std::vector<bool> droppedLights_;
  lighting::Candidates candidates_;  // the input's lights, prepared for selection
  std::vector<lighting::Set> sets_;
  std::vector<uint32_t> setTable_;  // open addressing over sets_: set number, 0 empty
  uint32_t litCount_ = 0;
  lightingView* lightResources_ = nullptr;
  lightingOutput* output_ = nullptr;
  view::View outputOriginal_{};
  lighting::Environment outputEnvironment_{};
  bool hasAdditive_ = false;
  Renderer* r_ = nullptr;
  view::View view_{};
  gpu::Pass* pass_ = nullptr;
  core::mathx::AABB2 bounds_{};
  core::mathx::Frustum frustum_{};
  core::mathx::Vec3 cam_{};
  std::array<core::mathx::Rect, 16> clips_{};
  std::array<bool, 16> clipOn_{};
  int depth_ = 0;
  uint32_t submission_ = 0;
  bool ended_ = false;
  bool drawable_ = true;  // the viewport has an area and the camera's matrices are finite
  bool trackResolveBounds_ = false;
  bool hasResolveBounds_ = false;
  core::mathx::AABB2 resolveBounds_{};
  core::mathx::AABB2 brightBounds_{};
  bool hasBrightBounds_ = false;
  float brightThreshold_ = 0;
  sceneGroups sceneGroups_{};
};

class Renderer {
 public:
  // The renderer on a device; files serves the built-in shaders and the debug font.
  static core::errs::Result<std::unique_ptr<Renderer>> New(gpu::Device& dev, vfs::FS* files,
                                                           std::shared_ptr<core::log::Logger> logger,
                                                           const gpu::Capabilities& caps, const Options& opt);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  gpu::Device& Device() const { return dev_; }
  const gpu::Capabilities& Caps() const { return caps_; }
  material::Cache& Materials() const { return *mats_; }
  texture::Uploader& Textures() const { return *up_; }
  const text::BitmapFont* DebugFont() const { return font_.get(); }
  void SetTracer(core::trace::Tracer* t) { tracer_ = t; }
  // The debug font as a general font, made on first request; none without a debug font.
  const text::Font* UIFont();
  // One white texel: the debug font's when it has one, else the renderer's own.
  texture::Region White() const;
  // The sampler of a description, created on first request; zero when the device refuses.
  gpu::Sampler Sampler(gpu::FilterMode min, gpu::FilterMode mag, gpu::WrapMode u, gpu::WrapMode v, bool mips);
  const Options& Opts() const { return opt_; }

  // ---- frames ----
  void SetClock(uint64_t frame, float time, float delta, float unscaled);
  // Pins the clock to *c (copied now, SetClock ignored until unpinned); none unpins.
  void PinClock(const render::Clock* c);
  const render::Clock& CurrentClock() const { return clock_; }
  // Registers a custom pass; "engine.registry.frozen" after the first frame.
  core::errs::Error AddPass(std::string id, std::vector<std::string> before, std::vector<std::string> after,
                            std::shared_ptr<render::Pass> p);
  // Starts a frame; frame may be none (headless). The first call fixes the pass order.
  core::errs::Error BeginFrame(gpu::Frame* frame, int64_t width, int64_t height, float scale);
  render::Stats EndFrame();
  render::Stats Stats() const { return stats_; }

  // ---- views ----
  ViewFrame& View(const view::View& v);

  // ---- probing ----
  // Between BeginProbe and EndProbe views are recorded but nothing is drawn: each view
  // folds what it would draw (its settings, sprites, text, meshes, lines, clips, lighting
  // and the clock) into one fingerprint instead, and leaves the counters alone. A caller
  // that draws much the same frame over and over compares fingerprints, so as not to
  // draw a frame whose pixels would come out the same again.
  void BeginProbe();
  // The fingerprint of the views since BeginProbe; 0 when something they drew cannot be
  // told by its fingerprint (post-processing, or a caller's ProbeUnknown): draw then.
  uint64_t EndProbe();
  bool Probing() const { return probing_; }
  // What the caller draws during the probe cannot be fingerprinted: the frame is drawn.
  void ProbeUnknown() { probeUnknown_ = true; }

  // ---- post-processing ----
  void PostProcessOwnerConflict(view::ID output);
  core::errs::Error PostProcessError() const;

  // ---- lighting inspection and release ----
  core::errs::Error LightingError() const;
  struct LightingResourceInfo {
    gpu::Texture Shadows;
    int64_t Resolution;
    int64_t Layers;
    bool Ok;
  };
  LightingResourceInfo LightingResources(view::ID id) const;
  std::vector<ShadowInfo> LightingShadowLayers(view::ID id, std::vector<ShadowInfo> out) const;
  std::vector<core::ids::NodeID> LightingDropped(view::ID id) const;
  core::errs::Error ReleaseLightingView(view::ID viewID, view::ID outputID);
  struct OutputState {
    OutputInfo Info;
    bool Ok;
  };
  OutputState LightingOutput(view::ID output) const;
  core::errs::Error PreviewShadowLayer(view::ID id, int64_t layer, gpu::Texture dst, int64_t width, int64_t height);

  // ---- pass inspection ----
  // The samples of the last inspected frame; asking keeps inspection running.
  const std::vector<PassSample>& InspectOutputPasses();

  void Close();

 private:
  friend class ViewFrame;
  friend struct rendererInternals;
  friend struct passInspection;

  Renderer(gpu::Device& dev, vfs::FS* files, std::shared_ptr<core::log::Logger> logger, const gpu::Capabilities& caps,
           const Options& opt);
  core::errs::Error build();
  core::errs::Error initPipelines();
  // A dynamic uniform buffer of size bytes, without initial data.
  core::errs::Result<gpu::Buffer> createUniform(int64_t size, std::string_view label);
  core::errs::Result<gpu::Shader> loadShader(const std::string& label, std::string_view vertex,
                                             std::string_view fragment);
  gpu::PipelineDesc materialPipe(shader::Domain d, int lanes, shader::Blend b) const;
  void putView(const view::View& v);
  void putScreen(const core::mathx::Mat4& m);
  void putFrame();
  void warnBudget(const char* msg);

  // probing (probe.cpp)
  void probeView(const ViewFrame& vf);
  void probeSprite(const sprite::Draw& d);
  void probeMesh(const mesh::Draw& d);
  void probeSprite3D(const sprite::Draw3D& d);
  void probeLighting(const lighting::Input* in);
  void probeClip(float x, float y, float w, float h, bool push);
  void probeEnd();

  // passes
  void runBuiltin(int which, PassContext& ctx);
  void spritePass(PassContext& ctx);
  void sprite3DPass(PassContext& ctx);
  void debugPass(PassContext& ctx);
  void drawMeshes(PassContext& ctx, std::span<const mesh::Item> items);
  void setDrawUniform(gpu::Pass& p, const mesh::Item& it);
  void drawLines(gpu::Pass& p, gpu::Pipeline pipe, debug::Range r);
  bool bindSprite(gpu::Pass& p, const sprite::Batch& b, bool lanesUploaded);
  bool bindSpriteMaterial(gpu::Pass& p, const sprite::Batch& b);
  gpu::Pipeline spriteAuxPipeline(sprite::BlendMode m);

  // lighting
  bool initLighting();
  void beginLightingFrame();
  bool prepareLighting(ViewFrame& vf);
  bool bindLighting(gpu::Pass& p, uint32_t set, gpu::Texture normal, gpu::Texture emission, bool emissionWanted);
  void bindSurface(gpu::Pass& p, uint8_t mode, const texture::Region& normal, const texture::Emission& emission);
  void lightingFailure(const core::errs::Error& err);
  lightingView* viewLighting(ViewFrame& vf);
  void dropLightingView(lightingView* v);
  void lightingResourceStats();
  void closeLighting();
  bool contextLost() const;
  uint64_t contextGeneration() const;
  bool prepareLightingAux(ViewFrame& vf, const lighting::Environment& env);
  bool prepareShadowArray(lightingView& v, int64_t resolution, int64_t layers);
  bool drawShadow(lightingView& v, int64_t layer, const std::vector<core::mathx::Vec2>& verts);
  bool prepareCookieArray(lightingView& v);
  bool drawCookie(lightingView& v, int64_t layer, const texture::Region& region);
  bool prepareLightingOutput(ViewFrame& vf, lighting::Environment env);
  core::errs::Error resizeLightingOutput(lightingOutput& o, int64_t w, int64_t h, gpu::TextureFormat f, bool depth);
  void dropLightingOutput(lightingOutput* o);
  void resolveLighting(ViewFrame& vf);
  std::array<float, 4> resolveParams(const ViewFrame& vf, const lightingOutput& o) const;
  view::ID outputIdentity(const view::View& v) const;
  core::errs::Error prepareShadowPreview();
  void closeShadowPreview();

  // post-processing
  core::errs::Error resolvePostProcess(ViewFrame& vf);
  void postProcessFailure(const core::errs::Error& err);
  core::errs::Error postProcessProgram(const postfx::Descriptor& d, bool blended, bool auxiliary);
  void clearPostProcessDestination(ViewFrame& vf);
  void closePostProcess();

  // ---- state ----
  std::unique_ptr<passInspection> inspection_;
  std::unique_ptr<postProcessState> fx_;
  std::unique_ptr<lightingState> lightState_;
  std::unique_ptr<shadowPreviewState> shadowPreview_;
  uint64_t materialStartUploads_ = 0;
  uint64_t materialStartLanes_ = 0;
  gpu::Device& dev_;
  gpu::Capabilities caps_;
  core::log::ChannelLogger log_;
  vfs::FS* files_ = nullptr;
  Options opt_;
  std::unique_ptr<texture::Uploader> up_;
  std::map<std::array<uint8_t, 5>, gpu::Sampler> samplers_;
  std::unique_ptr<sprite::Batcher> batcher_;
  std::unique_ptr<sprite::Batcher3D> sprites3d_;
  std::unique_ptr<mesh::Batcher> meshes_;
  debug::Draw dbg_;
  std::unique_ptr<text::BitmapFont> font_;
  texture::Region white_;
  gpu::Texture whiteTex_{};
  gpu::Shader spriteShader_{}, sprite3dShader_{}, meshShader_{}, debugShader_{};
  std::array<gpu::Pipeline, 3> spritePipes_{};
  std::array<gpu::Pipeline, 3> spriteAuxPipes_{};
  std::array<gpu::Pipeline, 3> sprite3dPipes_{};
  std::array<std::array<gpu::Pipeline, 2>, 3> meshPipes_{};
  gpu::Pipeline debugPipe_{}, debugDepthPipe_{};
  gpu::Buffer ub_{}, ubDraw_{}, ubFrame_{}, ubView_{};
  std::array<uint8_t, 64> ubBuf_{};
  std::array<uint8_t, 96> drawBuf_{};
  std::array<uint8_t, 16> frameBuf_{};
  std::array<uint8_t, 112> viewBuf_{};
  render::Clock clock_{};
  const render::Clock* pinned_ = nullptr;
  std::unique_ptr<material::Cache> mats_;
  gpuprof::Profiler prof_;
  std::vector<PassDesc> passes_;
  std::vector<PassDesc> order_;
  bool frozen_ = false;
  gpu::Frame* frame_ = nullptr;
  int64_t fbW_ = 0, fbH_ = 0;
  float fbScale_ = 1;
  ViewFrame vf_;
  render::Stats stats_{};
  std::vector<sprite::Draw> textBuf_;
  bool customPasses_ = false;
  PassContext passCtx_{};
  gpu::Sampler defSampler_{};
  bool warned_ = false;
  bool warnedView_ = false;
  std::unique_ptr<text::Font> uiFont_;
  std::vector<gpu::Texture> depthSeen_;
  core::trace::Tracer* tracer_ = nullptr;
  std::vector<uint16_t> passZone_;
  gpu::PassDesc viewPassDesc_;  // reused: its label keeps its storage
  view::View screenView_{};     // reused by the debug pass's screen lines
  bool viewOpen_ = false;       // a view has begun in the open GPU frame and not ended
  bool probing_ = false;
  bool probeUnknown_ = false;
  uint64_t probe_ = 0;  // the fingerprint being folded
  gpu::TextureDescriber* describer_ = nullptr;
  gpu::RenderTargetValidator* validator_ = nullptr;
  gpu::ContextState* context_ = nullptr;
  sprite::OpaqueRegionQuery* opaqueQuery_ = nullptr;
};

}  // namespace vorn::render
