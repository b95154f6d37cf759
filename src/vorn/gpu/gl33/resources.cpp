// Buffers, textures, samplers and read-backs.
#include <algorithm>

#include "vorn/gpu/gl33/gl.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace vorn::gpu::gl33 {

namespace errs = core::errs;
namespace vlog = core::log;

// Gives the GL storage format, transfer format and component type used by creation, updates and
// framebuffers. RGBA16F is uploaded as 32-bit floats, hence 16 bytes per pixel (4 x 4) although it
// is stored in half that. The depth entry is held by the device instead of being fixed here.
std::optional<detail::texInfo> Device::formatInfo(TextureFormat f) const {
  switch (f) {
    case FormatRGBA8: return detail::texInfo{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, 0, "RGBA8"};
    case FormatSRGBA8: return detail::texInfo{GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, 0, "SRGB8_ALPHA8"};
    case FormatR8: return detail::texInfo{GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, 0, "R8"};
    case FormatRGBA16F: return detail::texInfo{GL_RGBA16F, GL_RGBA, GL_FLOAT, 16, false, 0, "RGBA16F"};
    case FormatDepth: return depth_;
    default: return std::nullopt;
  }
}

// ---- buffers -----------------------------------------------------------------------

Result<Buffer> Device::CreateBuffer(const BufferDesc& d) {
  // The larger of the two sizes wins. Size 256 with 64 bytes of data allocates 256 and fills the
  // first 64; size 0 with 64 bytes allocates 64.
  const int64_t size = std::max(d.Size, int64_t(d.Data.size()));
  if (size <= 0) {
    return std::unexpected(errs::New("gpu.resource", "buffer size must be positive", errs::F("label", d.Label)));
  }
  // Uniform buffers get the dynamic hint even when Dynamic is not set. The hint only guides the
  // driver and does not restrict later updates.
  const GLenum hint = d.Dynamic || d.Usage == BufferUniform ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  GLuint id = 0;
  gl_->GenBuffers(1, &id);
  const GLenum target = bindForWrite(id, d.Usage);
  // Data that fills the buffer goes up in one call. Shorter data needs the two steps below, since
  // BufferData reads the full size from the pointer and would run past the end of the data.
  if (int64_t(d.Data.size()) == size) {
    gl_->BufferData(target, GLsizeiptr(size), d.Data.data(), hint);
  } else {
    gl_->BufferData(target, GLsizeiptr(size), nullptr, hint);
    if (!d.Data.empty()) gl_->BufferSubData(target, 0, GLsizeiptr(d.Data.size()), d.Data.data());
  }
  gl_->BindBuffer(target, 0);
  label(GL_BUFFER, id, d.Label);
  // The handle is allocated only after GL has accepted the buffer, so a failure such as running
  // out of memory leaves no record behind.
  if (Status s = checkError("create buffer", d.Label); !s) {
    gl_->DeleteBuffers(1, &id);
    return std::unexpected(s.error());
  }
  auto [h, rec] = buffers_.Alloc();
  *rec = {id, d.Usage, size, d.IndexFormat};
  return ConvertHandle<bufferTag>(h);
}

void Device::UpdateBuffer(Buffer b, int64_t offset, Bytes data) {
  const detail::glBuffer* rec = buffers_.Get(ConvertHandle<detail::glBuffer>(b));
  // An invalid handle or empty data is ignored silently; only a bad range is logged.
  if (!rec || data.empty()) return;
  // Subtracting on the right avoids overflow in offset plus length. A 100-byte buffer and 40 bytes
  // of data allow offsets 0 to 60; data longer than the buffer makes the limit negative, so no
  // offset passes.
  if (offset < 0 || offset > rec->size - int64_t(data.size())) {
    log_.Error("buffer update out of range", vlog::F("offset", offset), vlog::F("len", int64_t(data.size())),
               vlog::F("size", rec->size));
    return;
  }
  const GLenum target = bindForWrite(rec->id, rec->usage);
  gl_->BufferSubData(target, GLintptr(offset), GLsizeiptr(data.size()), data.data());
  gl_->BindBuffer(target, 0);
}

uint32_t Device::bindForWrite(uint32_t id, BufferUsage usage) {
  // WebGL fixes a buffer's kind at its first binding, and one first bound for copying can
  // never hold indices: on ES index buffers are written through their own binding, with
  // the default vertex array bound so that no pipeline's index binding changes.
  if (es_ && usage == BufferIndex) {
    cache_.BindVertexArray(0);
    gl_->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, id);
    return GL_ELEMENT_ARRAY_BUFFER;
  }
  // The copy-write binding is not part of vertex array state and draws do not read it, so using it
  // for uploads disturbs neither.
  gl_->BindBuffer(GL_COPY_WRITE_BUFFER, id);
  return GL_COPY_WRITE_BUFFER;
}

// ---- textures ----------------------------------------------------------------------

Result<Texture> Device::CreateTexture(const TextureDesc& d) {
  // Validation comes before any GL object is made, so the early returns have nothing to release.
  if (Status s = ValidateTextureDesc(d, caps_); !s) {
    return std::unexpected(errs::Wrap("gpu.resource", "create texture", s.error()));
  }
  const std::optional<detail::texInfo> info = formatInfo(d.Format);
  if (!info) return std::unexpected(errs::New("gpu.resource", "unsupported texture format"));
  const uint32_t target = d.Dimension == Texture2DArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  GLuint id = 0;
  gl_->GenTextures(1, &id);
  // The storage, mipmap and parameter calls below all act on the texture bound to this target, so
  // the bind has to come first.
  bindScratch(target, id);
  // With a null pointer GL allocates the storage but leaves its contents undefined, which suits a
  // texture that will be rendered to or updated before it is sampled.
  const void* pixels = d.Data && !d.Data->empty() ? d.Data->data() : nullptr;
  if (d.Dimension == Texture2DArray) {
    // All layers are uploaded in one call, so the pixel data must hold them one after another.
    gl_->TexImage3D(target, 0, info->internal, GLsizei(d.Width), GLsizei(d.Height), GLsizei(d.Layers), 0,
                    info->format, info->xtype, pixels);
  } else {
    gl_->TexImage2D(target, 0, info->internal, GLsizei(d.Width), GLsizei(d.Height), 0, info->format, info->xtype,
                    pixels);
  }
  // Depth textures get no mip chain even when the description asks for one.
  const bool mips = d.Mips && !info->depth;
  if (mips) gl_->GenerateMipmap(target);
  // GL's default minifying filter expects mipmaps, and a texture with level 0 alone would then be
  // incomplete and could not be sampled properly. These parameters apply whenever no sampler
  // object is bound to the unit.
  gl_->TexParameteri(target, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  gl_->TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  label(GL_TEXTURE, id, d.Label);
  if (Status s = checkError("create texture", d.Label); !s) {
    // The state cache must drop the name before it is deleted, since GL may reuse it for a later
    // texture that would then look already bound.
    cache_.ForgetTexture(id);
    gl_->DeleteTextures(1, &id);
    return std::unexpected(s.error());
  }
  auto [h, rec] = textures_.Alloc();
  rec->id = id;
  rec->w = d.Width;
  rec->h = d.Height;
  rec->info = *info;
  rec->mips = mips;
  rec->desc = d;
  // The record keeps the description without the upload pixels, and Mips says whether a chain
  // really exists. Later update checks and TextureInfo work from this adjusted copy.
  rec->desc.Data.reset();
  rec->desc.Mips = mips;
  rec->target = target;
  return ConvertHandle<textureTag>(h);
}

Status Device::UpdateTextureRegion(Texture t, const TextureUpdate& u) {
  const detail::glTexture* rec = textures_.Get(ConvertHandle<detail::glTexture>(t));
  if (!rec) return std::unexpected(errs::New("gpu.handle.invalid", "texture update: invalid handle"));
  if (Status s = ValidateTextureUpdate(rec->desc, u); !s) {
    return std::unexpected(errs::Wrap("gpu.resource", "texture update", s.error()));
  }
  bindScratch(rec->target, rec->id);
  if (rec->target == GL_TEXTURE_2D_ARRAY) {
    // The layer is passed as the z offset with a depth of 1, so a single call changes one layer
    // only.
    gl_->TexSubImage3D(rec->target, GLint(u.Subresource.Mip), GLint(u.X), GLint(u.Y), GLint(u.Subresource.Layer),
                       GLsizei(u.Width), GLsizei(u.Height), 1, rec->info.format, rec->info.xtype, u.Data.data());
  } else {
    gl_->TexSubImage2D(rec->target, GLint(u.Subresource.Mip), GLint(u.X), GLint(u.Y), GLsizei(u.Width),
                       GLsizei(u.Height), rec->info.format, rec->info.xtype, u.Data.data());
  }
  // The chain follows every level-0 update; other levels change alone.
  if (rec->mips && u.Subresource.Mip == 0) gl_->GenerateMipmap(rec->target);
  return checkError("update texture", rec->desc.Label);
}

// Shorthand for level 0 of layer 0. It returns no status, so failures are only logged, and empty
// data is ignored without a message.
void Device::UpdateTexture(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, Bytes data) {
  if (data.empty()) return;
  if (Status s = UpdateTextureRegion(t, TextureUpdate{{0, 0}, x, y, width, height, data}); !s) {
    log_.Error("texture update failed", vlog::F("err", s.error().Text()));
  }
}

// Hands back a copy, so changing it does not affect the texture. It carries no pixel data, and an
// invalid handle gives an empty result.
std::optional<TextureDesc> Device::TextureInfo(Texture t) const {
  const detail::glTexture* rec = textures_.Get(ConvertHandle<detail::glTexture>(t));
  if (!rec) return std::nullopt;
  return rec->desc;
}

// ---- samplers ---------------------------------------------------------------------------

Result<Sampler> Device::CreateSampler(const SamplerDesc& d) {
  GLuint id = 0;
  gl_->GenSamplers(1, &id);
  GLint minf = d.MinFilter == FilterLinear ? GL_LINEAR : GL_NEAREST;
  // Linear with mipmaps blends within and between levels, while nearest picks one texel from one
  // level. A bound sampler overrides the texture's own filters, so Mipmaps should be used with
  // textures that have a chain.
  if (d.Mipmaps) minf = d.MinFilter == FilterLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  gl_->SamplerParameteri(id, GL_TEXTURE_MIN_FILTER, minf);
  gl_->SamplerParameteri(id, GL_TEXTURE_MAG_FILTER, d.MagFilter == FilterLinear ? GL_LINEAR : GL_NEAREST);
  gl_->SamplerParameteri(id, GL_TEXTURE_WRAP_S, d.WrapU == WrapRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl_->SamplerParameteri(id, GL_TEXTURE_WRAP_T, d.WrapV == WrapRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  if (Status s = checkError("create sampler", ""); !s) {
    gl_->DeleteSamplers(1, &id);
    return std::unexpected(s.error());
  }
  auto [h, rec] = samplers_.Alloc();
  rec->id = id;
  return ConvertHandle<samplerTag>(h);
}

// ---- read-backs -------------------------------------------------------------------------

Result<uint32_t> Device::readTarget(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                    int64_t height, size_t dstLen, bool floatRead) {
  // Every check is made before GL state is touched. On success the texture's framebuffer is left
  // bound for reading, so the caller must issue its ReadPixels straight away.
  const detail::glTexture* rec = textures_.Get(ConvertHandle<detail::glTexture>(t));
  if (!rec) return std::unexpected(errs::New("gpu.handle.invalid", "read pixels: texture handle is invalid"));
  if (rec->info.depth) return std::unexpected(errs::New("gpu.resource", "read pixels: depth textures are not readable"));
  if (floatRead != (rec->desc.Format == FormatRGBA16F)) {
    return std::unexpected(errs::New(
        "gpu.resource", "read pixels: use float readback for RGBA16F, RGBA8 readback for normalized targets"));
  }
  const std::optional<Extent> e = rec->desc.SubresourceSize(sub);
  // Width and height are compared first, so the subtractions cannot go negative and x + width is
  // never formed. On a 256-wide level a 64-wide region may start at x 0 to 192.
  if (!e || x < 0 || y < 0 || width <= 0 || height <= 0 || width > e->Width || height > e->Height ||
      x > e->Width - width || y > e->Height - height) {
    return std::unexpected(errs::New("gpu.resource", "read pixels: region or subresource out of range"));
  }
  // The length counts elements, not bytes: uint8_t for the byte read and float for the float read,
  // four per pixel in both. A 16 x 16 region needs 1024.
  if (uint64_t(dstLen) < uint64_t(width) * uint64_t(height) * 4) {
    return std::unexpected(errs::New("gpu.resource", "read pixels: destination too small"));
  }
  if (inFrame_) return std::unexpected(errs::New("gpu.resource", "read pixels: must be called after EndFrame"));
  auto fb = framebufferSub(t, sub, Texture{}, TextureSubresource{});
  if (!fb) return std::unexpected(errs::Wrap("gpu.resource", "read pixels", fb.error()));
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, fb->name);
  // The bind above goes straight to GL and around the state cache, which would otherwise trust its
  // old record and skip a bind that is needed.
  cache_.Invalidate();
  gl_->ReadBuffer(GL_COLOR_ATTACHMENT0);
  // Rows are written without padding, as the size check above assumes.
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Leaves the error state empty so that the GetError after the caller's ReadPixels speaks for
  // that call alone.
  drainErrors();
  return fb->name;
}

// Rows arrive in GL order, beginning with row y of the texture, and are not flipped.
Status Device::ReadTexturePixels(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                 int64_t height, std::span<uint8_t> dst) {
  if (auto r = readTarget(t, sub, x, y, width, height, dst.size(), false); !r) return std::unexpected(r.error());
  gl_->ReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, dst.data());
  if (const GLenum e = gl_->GetError(); e != GL_NO_ERROR) {
    return std::unexpected(errs::New("gpu.resource", "glReadPixels failed", errs::F("gl", GLErrorName(e))));
  }
  return {};
}

// For RGBA16F textures only; GL widens the stored half floats to 32-bit floats on the way out.
Status Device::ReadTexturePixelsFloat(Texture t, TextureSubresource sub, int64_t x, int64_t y, int64_t width,
                                      int64_t height, std::span<float> dst) {
  if (auto r = readTarget(t, sub, x, y, width, height, dst.size(), true); !r) return std::unexpected(r.error());
  gl_->ReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_RGBA, GL_FLOAT, dst.data());
  if (const GLenum e = gl_->GetError(); e != GL_NO_ERROR) {
    return std::unexpected(errs::New("gpu.resource", "float glReadPixels failed", errs::F("gl", GLErrorName(e))));
  }
  return {};
}

Status Device::ReadPixels(Texture t, int64_t x, int64_t y, int64_t width, int64_t height, std::span<uint8_t> dst) {
  return ReadTexturePixels(t, {0, 0}, x, y, width, height, dst);
}

// GL returns the bottom row of the window first, so callers that want the top row first must
// reverse the rows.
Status Device::ReadBackbuffer(int64_t width, int64_t height, std::span<uint8_t> dst) {
  if (width < 1 || height < 1 || uint64_t(dst.size()) < uint64_t(width) * uint64_t(height) * 4) {
    return std::unexpected(
        errs::New("gpu.resource", "read backbuffer: bad size", errs::F("w", width), errs::F("h", height)));
  }
  if (inFrame_) return std::unexpected(errs::New("gpu.resource", "read backbuffer: must be called after EndFrame"));
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  cache_.Invalidate();
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 1);
  GLenum last = GL_NO_ERROR;
  // ES (and WebGL) reads the default framebuffer through GL_BACK alone.
  const GLenum buffers[] = {GL_BACK, GL_FRONT};
  // Desktop GL tries the back buffer and then the front one, stopping at the first read without an
  // error. If both fail, the error reported is that of the last attempt.
  for (GLenum buf : std::span(buffers, es_ ? 1 : 2)) {
    // Cleared on each turn, so an error from the back buffer attempt does not make the front
    // buffer attempt look failed.
    drainErrors();
    gl_->ReadBuffer(buf);
    gl_->ReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, dst.data());
    last = gl_->GetError();
    if (last == GL_NO_ERROR) return {};
  }
  return std::unexpected(errs::New("gpu.resource", "glReadPixels failed", errs::F("gl", GLErrorName(last))));
}

}  // namespace vorn::gpu::gl33
