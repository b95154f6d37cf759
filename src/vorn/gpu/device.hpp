// The interfaces through which a graphics back end is driven (Device, Frame, Pass), the
// optional interfaces a device may also offer, and the validation every device applies,
// so that all devices accept and refuse the same requests with the same words.
//
// Calling order:
//  1. Resources may be created at any time, inside or outside a frame.
//  2. A frame is BeginFrame, any number of passes (BeginPass, state and draws, End), then
//     EndFrame. A Pass is valid until the next BeginPass or EndFrame, a Frame until the
//     next BeginFrame: devices reuse one object of each.
//  3. Destroys requested inside a frame take effect at EndFrame, in request order.
//     Read-backs are refused inside a frame.
//  4. Everything runs on the thread that owns the graphics context; nothing is locked.
//
// Shaders name their uniform blocks "ub" plus the binding index (0..15) and their
// samplers "tex" plus the texture unit (0..14); unit 15 is the devices' upload unit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "vorn/core/errs/errs.hpp"
#include "vorn/gpu/gpu.hpp"

namespace vorn::gpu {

template <class T>
using Result = core::errs::Result<T>;
using Status = core::errs::Status;

class Pass {
 public:
  virtual ~Pass() = default;
  // Starts timing into the query; while one records, another BeginQuery is ignored.
  virtual void BeginQuery(Query q) = 0;
  // count vertices from vertex first (the start comes first, unlike the indexed draws).
  virtual void Draw(int64_t first, int64_t count) = 0;
  // count indices from index first of the bound index buffer.
  virtual void DrawIndexed(int64_t count, int64_t first) = 0;
  virtual void DrawIndexedInstanced(int64_t count, int64_t first, int64_t instances) = 0;
  // count vertices from vertex 0, instances times.
  virtual void DrawInstanced(int64_t count, int64_t instances) = 0;
  virtual void End() = 0;
  virtual void EndQuery() = 0;
  // A buffer not of BufferIndex usage (or a dead one) leaves no index buffer bound.
  virtual void SetIndexBuffer(Buffer b) = 0;
  // A dead handle leaves no pipeline; draws without one are skipped.
  virtual void SetPipeline(Pipeline p) = 0;
  // In target pixels, widened outward to whole pixels.
  virtual void SetScissor(core::mathx::Rect r, bool enabled) = 0;
  // Unit 0..MaxTextureUnits-1; a zero or dead texture unbinds the unit.
  virtual void SetTexture(int64_t unit, Texture t, Sampler s) = 0;
  // Binds a BufferUniform buffer to the block named "ub" + index; others are ignored.
  virtual void SetUniformBuffer(int64_t index, Buffer b) = 0;
  virtual void SetVertexBuffer(int64_t slot, Buffer b) = 0;
  // Slot 0..3 and offset >= 0, else ignored; a buffer not of BufferVertex usage clears
  // the slot.
  virtual void SetVertexBufferAt(int64_t slot, Buffer b, int64_t offset) = 0;
  virtual void SetViewport(core::mathx::Rect r) = 0;
};

class Frame {
 public:
  virtual ~Frame() = default;
  // Always returns a pass; invalid targets give an inactive one whose work is ignored.
  virtual Pass& BeginPass(const PassDesc& d) = 0;
  // The elapsed GPU nanoseconds of a finished query; nothing while the result is not
  // available, the query still records, or the handle is dead. Never waits.
  virtual std::optional<uint64_t> QueryResult(Query q) = 0;
  virtual FrameStats Stats() const = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual Frame& BeginFrame(int64_t width, int64_t height) = 0;
  virtual Capabilities Caps() const = 0;
  // Releases every resource, including destroys still waiting.
  virtual void Close() = 0;
  virtual Result<Buffer> CreateBuffer(const BufferDesc& d) = 0;
  virtual Result<Pipeline> CreatePipeline(const PipelineDesc& d) = 0;
  virtual Result<Query> CreateQuery() = 0;
  virtual Result<Sampler> CreateSampler(const SamplerDesc& d) = 0;
  virtual Result<Shader> CreateShader(const ShaderDesc& d) = 0;
  virtual Result<Texture> CreateTexture(const TextureDesc& d) = 0;
  virtual void DestroyBuffer(Buffer b) = 0;
  virtual void DestroyPipeline(Pipeline p) = 0;
  virtual void DestroyQuery(Query q) = 0;
  virtual void DestroySampler(Sampler s) = 0;
  virtual void DestroyShader(Shader s) = 0;
  virtual void DestroyTexture(Texture t) = 0;
  virtual void EndFrame() = 0;
  // Layer 0, mip 0 of an 8-bit colour texture, 4 bytes per pixel (R, G, B, A).
  virtual Status ReadPixels(Texture t, int64_t x, int64_t y, int64_t width, int64_t height,
                            std::span<uint8_t> dst) = 0;
  // Empty data, a dead handle or a range beyond the buffer changes nothing.
  virtual void UpdateBuffer(Buffer b, int64_t offset, Bytes data) = 0;
  // UpdateTextureRegion at layer 0, mip 0; failures are not returned.
  virtual void UpdateTexture(Texture t, int64_t x, int64_t y, int64_t width, int64_t height,
                             Bytes data) = 0;
  virtual Status UpdateTextureRegion(Texture t, const TextureUpdate& u) = 0;
};

// ---- optional interfaces ------------------------------------------------------

class TextureDescriber {
 public:
  virtual ~TextureDescriber() = default;
  // The description the texture was created with, without Data; nothing when dead.
  virtual std::optional<TextureDesc> TextureInfo(Texture t) const = 0;
};

class RenderTargetValidator {
 public:
  virtual ~RenderTargetValidator() = default;
  virtual Status ValidateRenderTarget(const PassDesc& d) = 0;
};

class BackbufferReader {
 public:
  virtual ~BackbufferReader() = default;
  // Bottom-up rows of 4 bytes a pixel; only outside a frame.
  virtual Status ReadBackbuffer(int64_t width, int64_t height, std::span<uint8_t> dst) = 0;
};

class UniformBlockInspector {
 public:
  virtual ~UniformBlockInspector() = default;
  // The driver's layout of block "ub" + block; nothing when the program has none; an
  // error for a dead shader.
  virtual Result<std::optional<gpu::UniformBlockLayout>> UniformBlockLayout(Shader s, int64_t block) = 0;
};

class ShaderCompilation {
 public:
  virtual ~ShaderCompilation() = default;
  virtual void Cancel() = 0;
  // Nothing while the compile runs; then the shader or the error, once.
  virtual std::optional<Result<Shader>> Poll() = 0;
};

class AsyncShaderCompiler {
 public:
  virtual ~AsyncShaderCompiler() = default;
  virtual Result<std::unique_ptr<ShaderCompilation>> BeginShaderCompile(const ShaderDesc& d) = 0;
};

class ContextState {
 public:
  virtual ~ContextState() = default;
  // Rises each time the context is lost and recreated.
  virtual uint64_t ContextGeneration() const = 0;
  virtual bool ContextLost() const = 0;
};

// The operations both devices offer beyond the interfaces, reached by asking the device
// for this interface.
class DeviceExtras {
 public:
  virtual ~DeviceExtras() = default;
  virtual gpu::ResourceStats ResourceStats() const = 0;
  // Any layer and mip of an 8-bit colour texture, 4 bytes per pixel.
  virtual Status ReadTexturePixels(Texture t, TextureSubresource sub, int64_t x, int64_t y,
                                   int64_t width, int64_t height, std::span<uint8_t> dst) = 0;
  // The same for FormatRGBA16F, four floats per pixel.
  virtual Status ReadTexturePixelsFloat(Texture t, TextureSubresource sub, int64_t x, int64_t y,
                                        int64_t width, int64_t height, std::span<float> dst) = 0;
};

// ---- validation ----------------------------------------------------------------
// Each returns a plain error with a fixed text, or success; none allocates otherwise.

Status ValidateVertexLayout(const VertexLayout& l, const Capabilities& caps);
Status ValidateTextureDesc(const TextureDesc& d, const Capabilities& caps);
Status ValidateTextureUpdate(const TextureDesc& d, const TextureUpdate& u);

}  // namespace vorn::gpu
