/*
 * Implements the device by bookkeeping alone: create calls validate a description and allocate an
 * arena record, and later calls resolve handles against those records. Between BeginFrame and
 * EndFrame, passes count draws and state switches into the frame's statistics, and destroys are
 * queued until the frame ends. One frame object and one pass object are reused throughout, so
 * beginning a new one resets the old. Pixel and buffer contents are not kept.
 */
#include "vorn/gpu/null/null.hpp"

#include <algorithm>

namespace vorn::gpu::null {

namespace errs = core::errs;

namespace detail {

Pass& frame::BeginPass(const PassDesc& d) { return d_->beginPass(d); }

// Counts a switch only when the handle changes. The handle is not resolved until a draw needs its
// primitive.
void pass::SetPipeline(Pipeline p) {
  if (p == pipe) return;
  d_->frame_.stats.PipelineSwitches++;
  pipe = p;
}

// The sampler is ignored, so rebinding the same texture with another sampler is no switch. Units
// outside the array are dropped silently.
void pass::SetTexture(int64_t unit, Texture t, Sampler) {
  if (unit < 0 || unit >= int64_t(textures.size())) return;
  if (t == textures[size_t(unit)]) return;
  d_->frame_.stats.TexSwitches++;
  textures[size_t(unit)] = t;
}

// Shared end of the four draw calls: n is the vertex or index count and k the number of instances.
// Draws in an inactive pass, whether ended or begun on an invalid target, are not counted.
void pass::count(int64_t n, int64_t k) {
  if (!active) return;
  Primitive prim = PrimitiveTriangles;
  // With no pipeline set, or one that no longer resolves, the draw is counted as triangles.
  if (const detail::pipeline* p = d_->pipelines_.Get(ConvertHandle<detail::pipeline>(pipe))) prim = p->prim;
  CountDraw(d_->frame_.stats, prim, n, k);
}

}  // namespace detail

// frame_ and pass_ just store the pointer, so they can take it before the constructor has
// finished.
Device::Device() : buffers_(64), textures_(64), samplers_(16), shaders_(16), pipelines_(16), frame_(this), pass_(this) {
  pending_.reserve(64);
}

// These limits also feed ValidateVertexLayout and ValidateTextureDesc, so changing one changes
// which resources can be created.
Capabilities Device::Caps() const {
  Capabilities c;
  c.MaxTextureSize = 16384;
  c.MaxVertexAttributes = 16;
  c.MaxUniformBlockSize = 65536;
  c.MaxTextureUnits = 15;
  c.MaxFragmentTextureUnits = 16;
  c.MaxArrayTextureLayers = 2048;
  c.MaxSamples = 0;
  c.Instancing = true;
  c.SRGB = true;
  // Has to agree with CreateQuery, which refuses every request.
  c.TimerQueries = false;
  c.TextureArrays = true;
  c.RGBA16FRenderable = true;
  c.DebugOutput = false;
  c.ClipZeroToOne = false;
  c.OriginBottomLeft = true;
  c.ESSL = false;
  c.Vendor = "vorn";
  c.Renderer = "null";
  c.Version = "null";
  c.GLSL = "none";
  return c;
}

Frame& Device::BeginFrame(int64_t, int64_t) {
  // The statistics of the last frame stay readable after EndFrame and are lost here.
  frame_.stats = FrameStats{};
  inFrame_ = true;
  return frame_;
}

void Device::EndFrame() {
  pass_.active = false;
  // Cleared before the queue is drained, so from here on destroys take effect at once and
  // read-backs are allowed.
  inFrame_ = false;
  for (const detail::pending& p : pending_) destroyNow(p.kind, p.index, p.gen);
  pending_.clear();
}

void Device::Close() {
  buffers_.Clear();
  textures_.Clear();
  samplers_.Clear();
  shaders_.Clear();
  pipelines_.Clear();
  // Queued destroys refer to records that were just cleared, so they are dropped too.
  pending_.clear();
}

Result<Buffer> Device::CreateBuffer(const BufferDesc& d) {
  // The larger of the declared size and the data wins: Size 16 with 64 bytes of data gives 64, and
  // Size 0 without data is refused.
  const int64_t size = std::max(d.Size, int64_t(d.Data.size()));
  if (size <= 0) {
    return std::unexpected(errs::New("gpu.resource", "buffer size must be positive", errs::F("label", d.Label)));
  }
  auto [h, rec] = buffers_.Alloc();
  rec->size = size;
  return ConvertHandle<bufferTag>(h);
}

Result<Pipeline> Device::CreatePipeline(const PipelineDesc& d) {
  if (Status s = ValidateVertexLayout(d.Layout, Caps()); !s) return std::unexpected(s.error());
  // The shader is checked at creation and not remembered, so destroying it later does not affect
  // how the pipeline's draws are counted.
  if (!shaders_.Valid(ConvertHandle<detail::shader>(d.Shader))) {
    return std::unexpected(
        errs::New("gpu.handle.invalid", "pipeline shader handle is invalid", errs::F("label", d.Label)));
  }
  auto [h, rec] = pipelines_.Alloc();
  rec->prim = d.Primitive;
  return ConvertHandle<pipelineTag>(h);
}

Result<Query> Device::CreateQuery() {
  return std::unexpected(errs::New("gpu.resource", "null backend does not support timer queries"));
}

Result<Sampler> Device::CreateSampler(const SamplerDesc&) {
  return ConvertHandle<samplerTag>(samplers_.Alloc().first);
}

Result<Shader> Device::CreateShader(const ShaderDesc& d) {
  // Sources are not compiled; a shader with at least one stage is accepted.
  if (d.Sources.empty()) {
    return std::unexpected(errs::New("gpu.shader.link", "shader has no stages", errs::F("label", d.Label)));
  }
  return ConvertHandle<shaderTag>(shaders_.Alloc().first);
}

Result<Texture> Device::CreateTexture(const TextureDesc& d) {
  if (Status s = ValidateTextureDesc(d, Caps()); !s) {
    return std::unexpected(errs::Wrap("gpu.resource", "create texture", s.error()));
  }
  auto [h, rec] = textures_.Alloc();
  rec->desc = d;
  // The rest of the description serves TextureInfo, later validation and the storage total. The
  // pixels are not needed, because read-backs return zeros.
  rec->desc.Data.reset();
  return ConvertHandle<textureTag>(h);
}

// Inside a frame the record stays alive until EndFrame, so a draw that follows the destroy of its
// pipeline still finds the right primitive.
void Device::destroy(detail::resourceKind k, uint32_t index, uint32_t gen) {
  if (!inFrame_) {
    destroyNow(k, index, gen);
    return;
  }
  pending_.push_back({k, index, gen});
}

void Device::destroyNow(detail::resourceKind k, uint32_t index, uint32_t gen) {
  // Each kind has its own arena, and the same index can be in use in several of them, so the kind
  // picks which one to free from.
  switch (k) {
    case detail::kindBuffer: buffers_.Free({index, gen}); break;
    case detail::kindTexture: textures_.Free({index, gen}); break;
    case detail::kindSampler: samplers_.Free({index, gen}); break;
    case detail::kindShader: shaders_.Free({index, gen}); break;
    case detail::kindPipeline: pipelines_.Free({index, gen}); break;
  }
}

void Device::UpdateTexture(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, Bytes data) {
  // Empty data is a no-op here, and the status of a refused update is discarded because this call
  // has no way to return it.
  if (data.empty()) return;
  (void)UpdateTextureRegion(t, TextureUpdate{{0, 0}, x, y, width, height, data});
}

// Checks the request against the stored description and changes nothing.
Status Device::UpdateTextureRegion(Texture t, const TextureUpdate& u) {
  const detail::texture* rec = textures_.Get(ConvertHandle<detail::texture>(t));
  if (!rec) return std::unexpected(errs::New("gpu.handle.invalid", "texture update: invalid texture handle"));
  if (Status s = ValidateTextureUpdate(rec->desc, u); !s) {
    return std::unexpected(errs::Wrap("gpu.resource", "texture update", s.error()));
  }
  return {};
}

std::optional<TextureDesc> Device::TextureInfo(Texture t) const {
  const detail::texture* rec = textures_.Get(ConvertHandle<detail::texture>(t));
  if (!rec) return std::nullopt;
  return rec->desc;
}

Status Device::ValidateRenderTarget(const PassDesc& d) {
  // A zero target passes at once, without a look at the depth target.
  if (d.Target.IsZero()) return {};
  const detail::texture* color = textures_.Get(ConvertHandle<detail::texture>(d.Target));
  if (!color) return std::unexpected(errs::New("gpu.handle.invalid", "render target: invalid texture handle"));
  const std::optional<Extent> ce = color->desc.SubresourceSize(d.TargetSubresource);
  if (!ce) return std::unexpected(errs::New("gpu.resource", "render target: invalid layer or mip"));
  if (d.DepthTarget.IsZero()) return {};
  const detail::texture* depth = textures_.Get(ConvertHandle<detail::texture>(d.DepthTarget));
  // The depth handle must resolve to a depth texture, and the colour target must not be one
  // itself.
  if (!depth || depth->desc.Format != FormatDepth || color->desc.Format == FormatDepth) {
    return std::unexpected(errs::New("gpu.resource", "render target: invalid depth attachment"));
  }
  const std::optional<Extent> de = depth->desc.SubresourceSize(d.DepthSubresource);
  // The sizes compared are those of the chosen subresources, not of the base levels.
  if (!de || *de != *ce) return std::unexpected(errs::New("gpu.resource", "render target: depth dimensions mismatch"));
  return {};
}

// Does not fail on a bad target: the pass is returned inactive, accepts commands and counts no
// draws.
Pass& Device::beginPass(const PassDesc& d) {
  // The description is copied only to drop a mismatched depth target: copying its label
  // at every pass would allocate.
  bool ok = bool(ValidateRenderTarget(d));
  if (!ok) {
    PassDesc copy = d;
    // Second attempt with the depth target dropped; if that cannot be done or still does not
    // validate, the pass stays inactive.
    if (copy.OmitMismatchedDepth(*this)) ok = bool(ValidateRenderTarget(copy));
  }
  pass_.active = ok;
  // Clearing the bindings makes the first pipeline and texture of each pass count as switches,
  // even if the previous pass used the same ones.
  pass_.pipe = Pipeline{};
  pass_.textures.fill(Texture{});
  return pass_;
}

// Resources destroyed during the current frame are still included until EndFrame frees them.
gpu::ResourceStats Device::ResourceStats() const {
  gpu::ResourceStats s;
  s.Buffers = buffers_.Len();
  s.Textures = textures_.Len();
  s.Samplers = samplers_.Len();
  s.Shaders = shaders_.Len();
  s.Pipelines = pipelines_.Len();
  // Each is not const, but this walk only reads.
  const_cast<core::handle::Arena<detail::texture>&>(textures_).Each(
      [&](auto, const detail::texture* t) { s.TextureStorageBytes += t->desc.StorageBytes(); });
  return s;
}

// Common checks for byte and float read-backs. dstLen counts elements, not bytes, with four per
// pixel whatever the format: a 10x10 region needs 400.
Status Device::validateRead(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width, int64_t height,
                            size_t dstLen, bool floatRead) const {
  const detail::texture* rec = textures_.Get(ConvertHandle<detail::texture>(t));
  if (!rec) return std::unexpected(errs::New("gpu.handle.invalid", "read pixels: invalid texture handle"));
  if (rec->desc.Format == FormatDepth) {
    return std::unexpected(errs::New("gpu.resource", "read pixels: depth textures are not readable"));
  }
  if (floatRead != (rec->desc.Format == FormatRGBA16F)) {
    return std::unexpected(errs::New(
        "gpu.resource", "read pixels: RGBA16F requires float readback; normalized targets require byte readback"));
  }
  const std::optional<Extent> e = rec->desc.SubresourceSize(sub);
  // The position is compared by subtraction, so a huge x cannot overflow: in a level 256 wide, a
  // region 100 wide may start at 156 at most.
  if (!e || x < 0 || y < 0 || width <= 0 || height <= 0 || width > e->Width || height > e->Height ||
      x > e->Width - width || y > e->Height - height) {
    return std::unexpected(errs::New("gpu.resource", "read pixels: invalid region or subresource"));
  }
  // The region lies inside a level no larger than the maximum texture size, so the
  // product cannot overflow.
  if (uint64_t(dstLen) < uint64_t(width) * uint64_t(height) * 4) {
    return std::unexpected(errs::New("gpu.resource", "read pixels: destination too small"));
  }
  // Tested last, so a bad handle or region is reported first even inside a frame.
  if (inFrame_) return std::unexpected(errs::New("gpu.resource", "read pixels: must be called after EndFrame"));
  return {};
}

Status Device::ReadTexturePixels(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                 int64_t height, std::span<uint8_t> dst) {
  if (Status s = validateRead(t, sub, x, y, width, height, dst.size(), false); !s) return s;
  // Writes just the region's elements; the rest of a larger destination keeps its contents.
  std::fill_n(dst.begin(), size_t(width * height * 4), uint8_t(0));
  return {};
}

Status Device::ReadTexturePixelsFloat(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                      int64_t height, std::span<float> dst) {
  if (Status s = validateRead(t, sub, x, y, width, height, dst.size(), true); !s) return s;
  std::fill_n(dst.begin(), size_t(width * height * 4), 0.0f);
  return {};
}

// Shorthand for the first layer at the base mip level.
Status Device::ReadPixels(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, std::span<uint8_t> dst) {
  return ReadTexturePixels(t, {0, 0}, x, y, width, height, dst);
}

}  // namespace vorn::gpu::null
