// The renderer's private state records: lighting (per view and per output), the post-
// process state, pass inspection and the shadow preview. Only the renderer's own sources
// include this header.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render {

// The cached window-background test of a resolve.
struct backgroundCheck {
  core::mathx::Color color{};
  core::mathx::Color linear{};
  float exposure = 0;
  uint64_t generation = 0;
  bool tested = false;
  bool match = false;
};

struct shadowLayer {
  float certifiedTop = 0;
  uint64_t key = 0;
  core::ids::NodeID light{};
  bool valid = false;
  bool active = false;
};

struct cookieLayer {
  texture::Region region;
  uint64_t generation = 0;
  bool valid = false;
};

// Shadow and cookie masks of one view identity.
struct lightingView {
  std::vector<core::ids::NodeID> dropped;
  uint64_t lastFrame = 0;
  gpu::Texture shadows{};
  gpu::Texture cookies{};
  int64_t resolution = 0;
  int64_t shadowLayers = 0;
  uint64_t shadowFBOGeneration = ~uint64_t(0);
  std::array<shadowLayer, 16> shadow{};
  std::array<cookieLayer, 32> cookie{};
  std::vector<int> shadowFor;
  std::vector<int> cookieFor;
};

// The intermediate scene target of one output identity.
struct lightingOutput {
  core::mathx::Rect fxRect{};
  view::OutputCoverage fxCoverage;
  bool fxOpaque = true;
  std::vector<core::mathx::Rect> fxRegions;
  std::array<std::vector<core::mathx::Rect>, 2> fxCuts;
  std::unique_ptr<rt::Pool> fxPool;
  backgroundCheck fxBackground;
  backgroundCheck background;
  OutputInfo info;
  gpu::Texture color{};
  gpu::Texture depth{};
  uint64_t lastFrame = 0;
  gpu::Texture destination{};
  gpu::TextureSubresource subresource{};
  bool additive = false;
  bool opaque = false;
  bool pending = false;
  std::vector<core::mathx::Rect> clears;
  lighting::Environment environment{};
  bool hdrFailed = false;
  uint64_t hdrGeneration = 0;
  std::string hdrReason;

  void includePostProcessRect(int64_t outputW, int64_t outputH, core::mathx::Rect viewport);
  void addPostProcessRegion(core::mathx::Rect r);
};

inline constexpr size_t kLightSetBytes = 656;
inline constexpr size_t kSurfaceBytes = 80;

struct lightingState {
  uint64_t frame = 0;
  uint64_t generation = 0;
  std::map<view::ID, std::unique_ptr<lightingView>> views;
  std::map<view::ID, std::unique_ptr<lightingOutput>> outputs;
  gpu::Shader resolveShader{};
  gpu::Pipeline resolvePipe{};
  gpu::Pipeline resolveReplace{};
  gpu::Buffer resolveUB{};
  std::array<uint8_t, 16> resolveData{};
  std::vector<bool> used;
  std::vector<core::mathx::Vec2> shadowVerts;
  std::vector<uint8_t> shadowBytes;
  int64_t shadowCapacity = 0;
  gpu::Shader shadowShader{};
  gpu::Pipeline shadowPipe{};
  gpu::Buffer shadowVB{};
  gpu::Shader cookieShader{};
  gpu::Pipeline cookiePipe{};
  gpu::Buffer cookieUB{};
  std::array<uint8_t, 48> copyData{};
  core::errs::Error error;
  std::string lastError;
  std::vector<gpu::Buffer> sets;
  std::vector<std::array<uint8_t, kLightSetBytes>> uploadedSets;
  std::vector<bool> validSets;
  std::array<uint8_t, kLightSetBytes> data{};
  std::array<uint8_t, kSurfaceBytes> surface{};
  gpu::Buffer surfaceUB{};
  gpu::Texture flatNormal{};
  gpu::Texture emptyShadow{};
  gpu::Texture emptyCookie{};
  gpu::Sampler sampler{};
  // Candidate ranking scratch (prepareLightingAux).
  std::vector<int> ranked;
  gpu::PassDesc scratchPass;  // reused pass description (its label keeps its storage)
};

// A compiled effect program with its two pipelines (plain, premultiplied-over).
struct effectProgram {
  gpu::Shader shader{};
  std::array<gpu::Pipeline, 2> pipe{};
  core::errs::Error err;
};

struct postProcessState {
  std::map<const postfx::Descriptor*, effectProgram> programs;
  gpu::Buffer uniform{};
  std::array<gpu::Buffer, 4> auxUniform{};
  std::array<uint8_t, 128> data{};
  core::errs::Error err;
  std::string lastError;
  const postfx::Descriptor* copy = nullptr;  // the built-in "postfx.copy-linear"
  std::unique_ptr<postfx::Descriptor> copyOwned;
  std::unique_ptr<postfx::Plan> fallback;  // one copy pass
  gpu::PassDesc scratchPass;
};

// The built-in copy effect and the one-pass fallback plan of linear outputs.
void initPostProcess(postProcessState& F);

// The pass inspection: itself a GPU frame while a frame is inspected.
struct passTimer;
struct passInspection;

struct shadowPreviewState {
  gpu::Shader shader{};
  gpu::Pipeline pipe{};
  gpu::Buffer uniform{};
  gpu::Sampler sampler{};
  std::array<uint8_t, 16> data{};
};

// Internal operations shared by the renderer's sources.
struct rendererInternals {
  static ViewFrame& frame(Renderer& r) { return r.vf_; }
  static void runBuiltin(Renderer& r, int which, PassContext& ctx) { r.runBuiltin(which, ctx); }
};

// The colour that, written into the window, gives the 8-bit values the HDR resolve would
// give for a clear colour; not ok when half-float rounding could flip them.
struct backgroundColor {
  bool ok;
  core::mathx::Color c;
};
backgroundColor resolveBackground(core::mathx::Color clear, float exposure);

// An 8 × 8 window corner outside the content rectangle, tried top left, top right,
// bottom left, bottom right.
struct witness {
  bool ok;
  core::mathx::Rect r;
};
witness backgroundWitness(core::mathx::Rect content, float screenW, float screenH);

// Resets a reused pass description for a new pass; its label keeps its storage, so
// labels longer than the short-string buffer cost no allocation once warm.
inline void resetPassDesc(gpu::PassDesc& d, std::string_view label) {
  std::string keep = std::move(d.Label);
  d = gpu::PassDesc{};
  d.Label = std::move(keep);
  d.Label.assign(label);
}

}  // namespace vorn::render

namespace vorn::render {

struct passIdentity {
  view::ID output{};
  std::string label;
  std::string instance;
  gpu::Texture target{};
  gpu::TextureSubresource subresource{};
  int64_t width = 0;
  int64_t height = 0;
  gpu::TextureFormat format = gpu::FormatRGBA8;
  friend bool operator==(const passIdentity&, const passIdentity&) = default;
};

struct passTimer {
  passIdentity key;
  gpuprof::Profiler prof;
  bool has = false;
};

// A GPU pass timed on its own: every operation goes to the real pass; End stops the
// timer's query first.
class inspectedPass final : public gpu::Pass {
 public:
  gpu::Pass* real = nullptr;
  gpuprof::Profiler* timer = nullptr;
  void BeginQuery(gpu::Query q) override { real->BeginQuery(q); }
  void Draw(int64_t first, int64_t count) override { real->Draw(first, count); }
  void DrawIndexed(int64_t count, int64_t first) override { real->DrawIndexed(count, first); }
  void DrawIndexedInstanced(int64_t count, int64_t first, int64_t instances) override {
    real->DrawIndexedInstanced(count, first, instances);
  }
  void DrawInstanced(int64_t count, int64_t instances) override { real->DrawInstanced(count, instances); }
  void End() override {
    if (timer != nullptr) timer->End(*real);
    real->End();
  }
  void EndQuery() override { real->EndQuery(); }
  void SetIndexBuffer(gpu::Buffer b) override { real->SetIndexBuffer(b); }
  void SetPipeline(gpu::Pipeline p) override { real->SetPipeline(p); }
  void SetScissor(core::mathx::Rect r, bool on) override { real->SetScissor(r, on); }
  void SetTexture(int64_t unit, gpu::Texture t, gpu::Sampler s) override { real->SetTexture(unit, t, s); }
  void SetUniformBuffer(int64_t i, gpu::Buffer b) override { real->SetUniformBuffer(i, b); }
  void SetVertexBuffer(int64_t slot, gpu::Buffer b) override { real->SetVertexBuffer(slot, b); }
  void SetVertexBufferAt(int64_t slot, gpu::Buffer b, int64_t offset) override {
    real->SetVertexBufferAt(slot, b, offset);
  }
  void SetViewport(core::mathx::Rect r) override { real->SetViewport(r); }
};

inline constexpr size_t kMaxTimedPasses = 128;

// The inspection of one frame's passes; the frame the renderer draws through while active.
struct passInspection final : public gpu::Frame {
  gpu::Frame* real = nullptr;
  Renderer* renderer = nullptr;
  bool requested = false;
  bool active = false;
  view::ID output{};
  std::string instance;
  std::vector<PassSample> writing;
  size_t written = 0;
  std::vector<PassSample> previous;
  std::vector<passTimer> timers;
  inspectedPass wrapped;

  gpu::Frame* begin(Renderer& r, gpu::Frame* frame);
  void finish();
  void closeTimers();
  gpu::Pass& BeginPass(const gpu::PassDesc& d) override;
  std::optional<uint64_t> QueryResult(gpu::Query q) override { return real->QueryResult(q); }
  gpu::FrameStats Stats() const override { return real->Stats(); }
};

}  // namespace vorn::render
