// A device that draws nothing. It keeps a record for every resource in handle arenas, so
// handles are issued, resolved and invalidated as on a real device; it validates requests
// against fixed capabilities with the contract's words, defers destroys made inside a
// frame, counts the statistics of every draw and answers read-backs with zeros. Headless
// runs use it, and so does a window that offers no GPU context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vorn/core/handle/handle.hpp"
#include "vorn/gpu/device.hpp"

namespace vorn::gpu::null {

// Declared early because frame and pass keep a pointer to the device that contains them.
class Device;

namespace detail {

// The size is recorded but the contents are not, so there is nothing for UpdateBuffer to change.
struct buffer {
  int64_t size;
};
struct texture {
  TextureDesc desc;  // without Data
};
// Samplers and shaders need no data: their arena entries exist so that handles can be issued and
// checked.
struct sampler {};
struct shader {};
// Keeps the one property that draw counting needs.
struct pipeline {
  Primitive prim;
};

// Tells destroyNow which arena a queued index and generation belong to.
enum resourceKind : uint8_t { kindBuffer, kindTexture, kindSampler, kindShader, kindPipeline };

// A destroy request held back until EndFrame. It stores the bare index and generation, so one
// queue can serve all the handle types.
struct pending {
  resourceKind kind;
  uint32_t index;
  uint32_t gen;
};

// Holds the statistics and passes BeginPass on to the device. The device owns the single instance
// and hands it out by reference.
class frame final : public Frame {
 public:
  explicit frame(Device* d) : d_(d) {}
  Pass& BeginPass(const PassDesc& d) override;
  // No query can be created on this device, so there is never a result.
  std::optional<uint64_t> QueryResult(Query) override { return std::nullopt; }
  FrameStats Stats() const override { return stats; }

  FrameStats stats;

 private:
  Device* d_;
};

// Tracks just the state that affects statistics: the pipeline, the textures and whether draws
// count. The other setters do nothing.
class pass final : public Pass {
 public:
  explicit pass(Device* d) : d_(d) {}
  void BeginQuery(Query) override {}
  // The parameter hides the member function of the same name, hence this->. The first vertex is
  // ignored.
  void Draw(int64_t, int64_t count) override { this->count(count, 1); }
  void DrawIndexed(int64_t count, int64_t) override { this->count(count, 1); }
  void DrawIndexedInstanced(int64_t count, int64_t, int64_t instances) override { this->count(count, instances); }
  void DrawInstanced(int64_t count, int64_t instances) override { this->count(count, instances); }
  // Later draws through the same reference are not counted until the next pass begins.
  void End() override { active = false; }
  void EndQuery() override {}
  void SetIndexBuffer(Buffer) override {}
  void SetPipeline(Pipeline p) override;
  void SetScissor(core::mathx::Rect, bool) override {}
  void SetTexture(int64_t unit, Texture t, Sampler) override;
  void SetUniformBuffer(int64_t, Buffer) override {}
  void SetVertexBuffer(int64_t, Buffer) override {}
  void SetVertexBufferAt(int64_t, Buffer, int64_t) override {}
  void SetViewport(core::mathx::Rect) override {}

  // Set by beginPass when the target is valid, cleared by End and by EndFrame.
  bool active = false;
  Pipeline pipe{};
  // The array's size is also the unit range that SetTexture accepts.
  std::array<Texture, 16> textures{};

 private:
  // Adds one draw of n vertices or indices and k instances to the frame's statistics.
  void count(int64_t n, int64_t k);
  Device* d_;
};

}  // namespace detail

// Besides the device contract it implements the interfaces for describing textures, checking
// render targets and reading pixels back, all answered from the same arena records.
class Device final : public gpu::Device,
                     public TextureDescriber,
                     public RenderTargetValidator,
                     public DeviceExtras {
 public:
  Device();
  // Copying would leave the copy's frame_ and pass_ pointing at the original device.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Frame& BeginFrame(int64_t width, int64_t height) override;
  Capabilities Caps() const override;
  void Close() override;
  Result<Buffer> CreateBuffer(const BufferDesc& d) override;
  Result<Pipeline> CreatePipeline(const PipelineDesc& d) override;
  Result<Query> CreateQuery() override;
  Result<Sampler> CreateSampler(const SamplerDesc& d) override;
  Result<Shader> CreateShader(const ShaderDesc& d) override;
  Result<Texture> CreateTexture(const TextureDesc& d) override;
  // The destroy calls strip the handle's type and go through destroy, which decides between
  // freeing now and queueing.
  void DestroyBuffer(Buffer b) override { destroy(detail::kindBuffer, b.Index, b.Gen); }
  void DestroyPipeline(Pipeline p) override { destroy(detail::kindPipeline, p.Index, p.Gen); }
  void DestroyQuery(Query) override {}
  void DestroySampler(Sampler s) override { destroy(detail::kindSampler, s.Index, s.Gen); }
  void DestroyShader(Shader s) override { destroy(detail::kindShader, s.Index, s.Gen); }
  void DestroyTexture(Texture t) override { destroy(detail::kindTexture, t.Index, t.Gen); }
  void EndFrame() override;
  Status ReadPixels(Texture t, int64_t x, int64_t y, int64_t width, int64_t height,
                    std::span<uint8_t> dst) override;
  void UpdateBuffer(Buffer, int64_t, Bytes) override {}
  void UpdateTexture(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, Bytes data) override;
  Status UpdateTextureRegion(Texture t, const TextureUpdate& u) override;

  std::optional<TextureDesc> TextureInfo(Texture t) const override;
  Status ValidateRenderTarget(const PassDesc& d) override;

  gpu::ResourceStats ResourceStats() const override;
  Status ReadTexturePixels(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                           int64_t height, std::span<uint8_t> dst) override;
  Status ReadTexturePixelsFloat(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                int64_t height, std::span<float> dst) override;

 private:
  // frame calls the private beginPass; pass updates the frame's statistics and looks up pipelines.
  friend class detail::frame;
  friend class detail::pass;

  void destroy(detail::resourceKind k, uint32_t index, uint32_t gen);
  void destroyNow(detail::resourceKind k, uint32_t index, uint32_t gen);
  // floatRead must be true for FormatRGBA16F textures and false for other formats.
  Status validateRead(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width, int64_t height,
                      size_t dstLen, bool floatRead) const;
  Pass& beginPass(const PassDesc& d);

  core::handle::Arena<detail::buffer> buffers_;
  core::handle::Arena<detail::texture> textures_;
  core::handle::Arena<detail::sampler> samplers_;
  core::handle::Arena<detail::shader> shaders_;
  core::handle::Arena<detail::pipeline> pipelines_;
  detail::frame frame_;
  detail::pass pass_;
  // True from BeginFrame to EndFrame; it defers destroys and blocks read-backs.
  bool inFrame_ = false;
  // Drained in order by EndFrame and emptied without freeing by Close.
  std::vector<detail::pending> pending_;
};

}  // namespace vorn::gpu::null
