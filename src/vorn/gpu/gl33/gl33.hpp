// The GPU device on an OpenGL 3.3 core context or an OpenGL ES 3.0 one (which is what a
// browser's WebGL 2 gives). Beyond the Device contract it answers BackbufferReader,
// RenderTargetValidator, TextureDescriber, UniformBlockInspector and DeviceExtras; shaders
// compile synchronously and there is no notion of a lost context.
//
// The context decides the dialect: on ES the capabilities say ESSL (shaders come as GLSL
// ES 3.00 with precisions), only calls and enums of ES 3.0 are made, and what ES has only
// as an extension (float render targets, timer queries, debug output) is looked for at
// creation and listed in Capabilities::Missing when absent.
//
// Rules:
//  1. The context is current on the main thread and every operation runs there.
//  2. Every GL state change goes through the state cache; code that changes GL state
//     directly (probes, read-backs, outside renderers) invalidates the cache after.
//  3. Texture unit 15 is the upload unit: creating and updating textures binds there,
//     passes bind units 0..14 only.
//  4. A frame allocates nothing: one frame and one pass record are reused, framebuffers
//     for texture targets are cached per (colour, depth, subresources).
//  5. Only in debug mode does the device read GL errors after creating resources, label
//     objects and forward the driver's debug messages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "vorn/core/handle/handle.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/gpu/internal/glstate/glstate.hpp"

namespace vorn::gpu::gl33 {

struct Funcs;
class Device;

namespace detail {

namespace gs = internal::glstate;

// How one contract format is stored and uploaded.
struct texInfo {
  int32_t internal = 0;
  uint32_t format = 0;
  uint32_t xtype = 0;
  int64_t bpp = 0;
  bool depth = false;
  uint32_t attach = 0;  // the framebuffer attachment of a depth format
  const char* name = "";
};

struct glBuffer {
  uint32_t id;
  BufferUsage usage;
  int64_t size;
  IndexFormat index;
};

struct glTexture {
  uint32_t id;
  int64_t w, h;
  texInfo info;
  bool mips;
  TextureDesc desc;  // without Data; Mips tells whether a chain exists
  uint32_t target;
};

struct glSampler {
  uint32_t id;
};

struct glShader {
  uint32_t program;
};

struct glPipeline {
  uint32_t vao;
  uint32_t program;  // the shader's
  Primitive prim;
  uint32_t mode;
  std::vector<gs::Attrib> attrs;
  std::array<bool, 4> used;
  gs::VertexBinding bind;
  gs::Blend blend;
  gs::Depth depth;
  gs::Cull cull;
};

struct glQuery {
  uint32_t id;
  bool active;
};

enum resourceKind : uint8_t { kindBuffer, kindTexture, kindSampler, kindShader, kindPipeline, kindQuery };

struct pendingDestroy {
  resourceKind kind;
  uint32_t index;
  uint32_t gen;
};

struct fboKey {
  Texture color;
  Texture depth;
  TextureSubresource colorSub;
  TextureSubresource depthSub;
  // Ordered through an array: the web's standard library has no <=> of tuples.
  std::array<int64_t, 8> fields() const {
    return {color.Index, color.Gen, depth.Index, depth.Gen, colorSub.Layer, colorSub.Mip, depthSub.Layer, depthSub.Mip};
  }
  friend bool operator<(const fboKey& a, const fboKey& b) { return a.fields() < b.fields(); }
  friend bool operator==(const fboKey&, const fboKey&) = default;
};

// The GL calls of the state cache.
class realAPI final : public gs::API, public gs::VertexAPI {
 public:
  explicit realAPI(const Funcs* gl) : gl_(gl) {}
  void BindFramebuffer(uint32_t name) override;
  void BindSampler(int unit, uint32_t name) override;
  void BindTexture(int unit, uint32_t name) override;
  void BindTextureTarget(int unit, uint32_t target, uint32_t name) override;
  void BindUniformBuffer(int point, uint32_t name) override;
  void BindVertexArray(uint32_t name) override;
  void FrontFace(bool clockwise) override;
  void Scissor(bool enabled, gs::Rect r) override;
  void SetBlend(gs::Blend b) override;
  void SetCull(gs::Cull c) override;
  void SetDepth(gs::Depth d) override;
  void UseProgram(uint32_t name) override;
  void Viewport(gs::Rect r) override;
  void AttribPointer(const gs::Attrib& a) override;
  void BindArrayBuffer(uint32_t name) override;
  void BindElementBuffer(uint32_t name) override;

 private:
  const Funcs* gl_;
};

class frame final : public Frame {
 public:
  explicit frame(Device* d) : d_(d) {}
  Pass& BeginPass(const PassDesc& d) override;
  std::optional<uint64_t> QueryResult(Query q) override;
  FrameStats Stats() const override { return stats; }

  FrameStats stats;
  uint32_t qAvail = 0;
  uint64_t qNS = 0;

 private:
  Device* d_;
};

class pass final : public Pass {
 public:
  explicit pass(Device* d) : d_(d) {}
  void BeginQuery(Query q) override;
  void Draw(int64_t first, int64_t count) override;
  void DrawIndexed(int64_t count, int64_t first) override;
  void DrawIndexedInstanced(int64_t count, int64_t first, int64_t instances) override;
  void DrawInstanced(int64_t count, int64_t instances) override;
  void End() override { active = false; }
  void EndQuery() override;
  void SetIndexBuffer(Buffer b) override;
  void SetPipeline(Pipeline p) override;
  void SetScissor(core::mathx::Rect r, bool enabled) override;
  void SetTexture(int64_t unit, Texture t, Sampler s) override;
  void SetUniformBuffer(int64_t index, Buffer b) override;
  void SetVertexBuffer(int64_t slot, Buffer b) override { SetVertexBufferAt(slot, b, 0); }
  void SetVertexBufferAt(int64_t slot, Buffer b, int64_t offset) override;
  void SetViewport(core::mathx::Rect r) override;

  void reset();
  // The current pipeline when a draw may go ahead, its buffers bound; else null.
  glPipeline* prepare(bool indexed);
  void count(int64_t n, int64_t instances);

  bool active = false;
  bool flipY = false;
  Pipeline pipe{};
  std::array<Buffer, 4> vb{};
  std::array<int64_t, 4> vbOff{};
  Buffer ib{};
  uint32_t ibType = 0;
  int64_t ibSize = 2;
  int64_t targetH = 0;
  Query query{};

 private:
  Device* d_;
};

// A framebuffer for a texture target and what a pass needs of it.
struct fboInfo {
  uint32_t name;
  int64_t w, h;
  bool hasDepth;
};

}  // namespace detail

class Device final : public gpu::Device,
                     public BackbufferReader,
                     public RenderTargetValidator,
                     public TextureDescriber,
                     public UniformBlockInspector,
                     public DeviceExtras {
 public:
  using ProcAddress = std::function<void*(const char* name)>;

  // Loads the entry points through proc, queries the capabilities, probes depth formats
  // and half-float targets. "gpu.init" when an entry point of the 3.3 core set (or of the
  // ES 3.0 set, on an ES context) is missing. The context must be current; on the web that
  // is a WebGL 2 context made current by the platform, and proc is LinkedProcAddress.
  static Result<std::unique_ptr<Device>> New(const ProcAddress& proc, bool debug,
                                             std::shared_ptr<core::log::Logger> logger);
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Frame& BeginFrame(int64_t width, int64_t height) override;
  Capabilities Caps() const override { return caps_; }
  void Close() override;
  Result<Buffer> CreateBuffer(const BufferDesc& d) override;
  Result<Pipeline> CreatePipeline(const PipelineDesc& d) override;
  Result<Query> CreateQuery() override;
  Result<Sampler> CreateSampler(const SamplerDesc& d) override;
  Result<Shader> CreateShader(const ShaderDesc& d) override;
  Result<Texture> CreateTexture(const TextureDesc& d) override;
  void DestroyBuffer(Buffer b) override { destroy(detail::kindBuffer, b.Index, b.Gen); }
  void DestroyPipeline(Pipeline p) override { destroy(detail::kindPipeline, p.Index, p.Gen); }
  void DestroyQuery(Query q) override { destroy(detail::kindQuery, q.Index, q.Gen); }
  void DestroySampler(Sampler s) override { destroy(detail::kindSampler, s.Index, s.Gen); }
  void DestroyShader(Shader s) override { destroy(detail::kindShader, s.Index, s.Gen); }
  void DestroyTexture(Texture t) override { destroy(detail::kindTexture, t.Index, t.Gen); }
  void EndFrame() override;
  Status ReadPixels(Texture t, int64_t x, int64_t y, int64_t width, int64_t height,
                    std::span<uint8_t> dst) override;
  void UpdateBuffer(Buffer b, int64_t offset, Bytes data) override;
  void UpdateTexture(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, Bytes data) override;
  Status UpdateTextureRegion(Texture t, const TextureUpdate& u) override;

  Status ReadBackbuffer(int64_t width, int64_t height, std::span<uint8_t> dst) override;
  Status ValidateRenderTarget(const PassDesc& d) override;
  std::optional<TextureDesc> TextureInfo(Texture t) const override;
  Result<std::optional<gpu::UniformBlockLayout>> UniformBlockLayout(Shader s, int64_t block) override;

  gpu::ResourceStats ResourceStats() const override;
  Status ReadTexturePixels(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                           int64_t height, std::span<uint8_t> dst) override;
  Status ReadTexturePixelsFloat(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                int64_t height, std::span<float> dst) override;

  // For code that changed GL state itself: the next binds all reach GL again.
  void InvalidateStateCache() { cache_.Invalidate(); }

 private:
  friend class detail::frame;
  friend class detail::pass;
  friend class detail::realAPI;

  Device(std::unique_ptr<Funcs> gl, bool es, bool debug, std::shared_ptr<core::log::Logger> logger);

  // creation
  void queryCaps();
  bool defaultFramebufferSRGB();
  void probeDepth();
  bool depthWorks(const detail::texInfo& c);
  bool probeRGBA16F();
  void installDebugOutput();
  void drainErrors(int max = 64);

  // services of the resource code
  void label(uint32_t identifier, uint32_t name, const std::string& text);
  Status checkError(std::string_view op, const std::string& labelText);
  void destroy(detail::resourceKind k, uint32_t index, uint32_t gen);
  void destroyNow(detail::resourceKind k, uint32_t index, uint32_t gen);
  std::optional<detail::texInfo> formatInfo(TextureFormat f) const;
  void bindScratch(uint32_t target, uint32_t name);
  // Binds a buffer for writing its contents; returns the target it is bound to.
  uint32_t bindForWrite(uint32_t id, BufferUsage usage);

  // shaders
  Result<uint32_t> compileStage(ShaderStage stage, const std::string& source);
  std::string shaderLog(uint32_t name);
  std::string programLog(uint32_t name);
  void bindProgramSlots(uint32_t program, const std::string& labelText);

  // passes and framebuffers
  Pass& beginPass(const PassDesc& d);
  Result<detail::fboInfo> framebufferSub(Texture color, TextureSubresource colorSub, Texture depth,
                                         TextureSubresource depthSub);
  void attachTexture(uint32_t attachment, const detail::glTexture& t, TextureSubresource sub);
  void forgetFramebuffers(Texture t);
  void deleteFramebuffers();
  void reportTargetError(const core::errs::Error& e);
  Result<uint32_t> readTarget(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                              int64_t height, size_t dstLen, bool floatRead);

  // The window on a context whose default framebuffer does not encode sRGB (window.cpp).
  struct windowStandIn {
    uint32_t fbo = 0, color = 0, depth = 0, program = 0, vao = 0;
    int64_t w = 0, h = 0;
    bool drawn = false;  // a pass drew to the window since the device was made
  };
  bool startWindowStandIn();
  // The framebuffer of a pass to the window: 0, or the stand-in sized to the frame.
  uint32_t windowFramebuffer();
  void presentWindowStandIn();
  void closeWindowStandIn();

  bool warnedDepthSize_ = false;
  core::log::ChannelLogger log_;
  bool debug_;
  bool es_;  // an OpenGL ES 3.0 (or WebGL 2) context
  bool floatTargetsOffered_ = true;  // on ES, when an extension makes float targets renderable
  Capabilities caps_;
  std::unique_ptr<Funcs> gl_;
  detail::realAPI api_;
  internal::glstate::Cache cache_;
  core::handle::Arena<detail::glBuffer> buffers_;
  core::handle::Arena<detail::glTexture> textures_;
  core::handle::Arena<detail::glSampler> samplers_;
  core::handle::Arena<detail::glShader> shaders_;
  core::handle::Arena<detail::glPipeline> pipelines_;
  core::handle::Arena<detail::glQuery> queries_;
  std::map<detail::fboKey, uint32_t> fbos_;
  detail::frame frame_;
  detail::pass pass_;
  bool inFrame_ = false;
  uint32_t activeQuery_ = 0;
  std::vector<detail::pendingDestroy> pending_;
  int64_t fbW_ = 0, fbH_ = 0;
  detail::texInfo depth_;
  std::array<std::string, 16> targetErrors_;
  int targetErrorCount_ = 0;
  bool standInWindow_ = false;
  windowStandIn win_;
};

// A GL error code by name: "INVALID_ENUM", …, or "0x" and the code in hexadecimal.
std::string GLErrorName(uint32_t code);

#if defined(__EMSCRIPTEN__)
// The ES 3.0 entry points the device uses, as linked from Emscripten's WebGL library:
// the ProcAddress of a web build, with no table of every GL function in the module.
void* LinkedProcAddress(const char* name);
#endif

}  // namespace vorn::gpu::gl33
