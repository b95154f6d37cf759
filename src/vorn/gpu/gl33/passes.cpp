// Passes, framebuffers of texture targets, draws and timer queries.
#include <cmath>

#include "vorn/gpu/gl33/gl.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace vorn::gpu::gl33 {

namespace errs = core::errs;
namespace vlog = core::log;
namespace gs = internal::glstate;

namespace passes_detail {

const char* statusName(GLenum s) {
  switch (s) {
    case GL_FRAMEBUFFER_UNDEFINED: return "UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "INCOMPLETE_MULTISAMPLE";
    default: return "UNKNOWN";
  }
}

int32_t truncInt(float v) {
  if (!(v == v)) return 0;
  // As a float this constant rounds up to 2147483648, so the test catches exactly the values that
  // do not fit. The next float below it, 2147483520, converts normally.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

}  // namespace passes_detail


// ---- framebuffers ----------------------------------------------------------------------

void Device::attachTexture(uint32_t attachment, const detail::glTexture& t, TextureSubresource sub) {
  // The attachment goes to whatever is bound at GL_FRAMEBUFFER, so the caller binds its
  // framebuffer first. Array textures attach one layer; the layer number is ignored for plain 2D
  // ones.
  if (t.desc.Dimension == Texture2DArray) {
    gl_->FramebufferTextureLayer(GL_FRAMEBUFFER, attachment, t.id, GLint(sub.Mip), GLint(sub.Layer));
  } else {
    gl_->FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t.id, GLint(sub.Mip));
  }
}

// Checks both targets, then returns a cached framebuffer or builds one. A newly built framebuffer
// is left bound, while a cache hit binds nothing, so callers must bind the returned name
// themselves.
Result<detail::fboInfo> Device::framebufferSub(Texture color, TextureSubresource colorSub, Texture depth,
                                              TextureSubresource depthSub) {
  const detail::glTexture* c = textures_.Get(ConvertHandle<detail::glTexture>(color));
  if (!c) return std::unexpected(errs::New("gpu.handle.invalid", "framebuffer: color texture handle is invalid"));
  const std::optional<Extent> ce = c->desc.SubresourceSize(colorSub);
  if (!ce) return std::unexpected(errs::New("gpu.resource", "framebuffer: color layer or mip is invalid"));
  if (c->desc.Format == FormatRGBA16F && !caps_.RGBA16FRenderable) {
    return std::unexpected(errs::New("gpu.resource", "RGBA16F color target is unavailable on this device"));
  }
  const detail::glTexture* z = nullptr;
  if (!depth.IsZero()) {
    z = textures_.Get(ConvertHandle<detail::glTexture>(depth));
    // A depth texture may stand in the color slot for a depth-only pass, but then no second depth
    // target is accepted.
    if (!z || !z->info.depth || c->info.depth) {
      return std::unexpected(errs::New("gpu.resource", "framebuffer: invalid depth target"));
    }
    const std::optional<Extent> ze = z->desc.SubresourceSize(depthSub);
    // The sizes compared are those of the chosen mips, not of the whole textures, so a smaller
    // color mip needs a depth subresource of that same smaller size.
    if (!ze || *ze != *ce) {
      return std::unexpected(errs::New("gpu.resource", "framebuffer: depth subresource dimensions mismatch"));
    }
  }
  const bool hasDepth = c->info.depth || z != nullptr;
  // Without a depth texture its subresource means nothing, so it is reset to the default;
  // otherwise equal requests would differ in an unused field and create duplicate framebuffers.
  const detail::fboKey key{color, depth, colorSub, depth.IsZero() ? TextureSubresource{} : depthSub};
  if (auto it = fbos_.find(key); it != fbos_.end()) return detail::fboInfo{it->second, ce->Width, ce->Height, hasDepth};
  // Errors left by earlier calls would otherwise be picked up by the GetError below and blamed on
  // this framebuffer.
  drainErrors();
  GLuint fbo = 0;
  gl_->GenFramebuffers(1, &fbo);
  cache_.BindFramebuffer(fbo);
  if (c->info.depth) {
    // A depth-only pass: no colour buffer to draw into or read from.
    attachTexture(c->info.attach, *c, colorSub);
    // A new framebuffer object starts with color attachment 0 as its draw and read buffer. In GL
    // 3.3, leaving those pointed at an empty attachment makes the framebuffer incomplete. The
    // setting belongs to the framebuffer object, so cache hits need not repeat it.
    const GLenum none = GL_NONE;
    gl_->DrawBuffers(1, &none);
    gl_->ReadBuffer(GL_NONE);
  } else {
    attachTexture(GL_COLOR_ATTACHMENT0, *c, colorSub);
    const GLenum attachment = GL_COLOR_ATTACHMENT0;
    gl_->DrawBuffers(1, &attachment);
    gl_->ReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  if (z) attachTexture(z->info.attach, *z, depthSub);
  const GLenum status = gl_->CheckFramebufferStatus(GL_FRAMEBUFFER);
  const GLenum err = gl_->GetError();
  // An attach call can raise an error while the status still reads complete, so both are checked.
  // In that case the status field says UNKNOWN and the gl field carries the cause.
  if (status != GL_FRAMEBUFFER_COMPLETE || err != GL_NO_ERROR) {
    if (cache_.Framebuffer() != 0) cache_.BindFramebuffer(0);
    // GL may hand a deleted name out again, so the state cache has to drop it before the delete.
    cache_.ForgetFramebuffer(fbo);
    gl_->DeleteFramebuffers(1, &fbo);
    return std::unexpected(errs::New(
        "gpu.resource", "framebuffer is incomplete",
        errs::F("status", status == GL_FRAMEBUFFER_COMPLETE ? "UNKNOWN" : passes_detail::statusName(status)),
        errs::F("gl", GLErrorName(err)), errs::F("format", c->info.name), errs::F("layer", colorSub.Layer),
        errs::F("mip", colorSub.Mip)));
  }
  fbos_.emplace(key, fbo);
  return detail::fboInfo{fbo, ce->Width, ce->Height, hasDepth};
}

// Removes each framebuffer that uses the texture as color or depth, whatever the layer or mip. The
// iterator moves on through erase, since the erased one is no longer valid.
void Device::forgetFramebuffers(Texture t) {
  for (auto it = fbos_.begin(); it != fbos_.end();) {
    if (it->first.color == t || it->first.depth == t) {
      cache_.ForgetFramebuffer(it->second);
      gl_->DeleteFramebuffers(1, &it->second);
      it = fbos_.erase(it);
    } else {
      ++it;
    }
  }
}

void Device::deleteFramebuffers() {
  for (auto& [key, name] : fbos_) {
    cache_.ForgetFramebuffer(name);
    gl_->DeleteFramebuffers(1, &name);
  }
  fbos_.clear();
}

// Runs the same lookup as beginPass, so a success also leaves the framebuffer cached for the pass.
// It does not retry without depth: a size mismatch that beginPass may tolerate is an error here. A
// zero target means the window and passes.
Status Device::ValidateRenderTarget(const PassDesc& d) {
  if (d.Target.IsZero()) return {};
  auto fb = framebufferSub(d.Target, d.TargetSubresource, d.DepthTarget, d.DepthSubresource);
  if (!fb) return std::unexpected(fb.error());
  return {};
}

// A bad target usually fails again each frame, so each distinct text is logged once. When the
// table is full, new texts are dropped without a log line.
void Device::reportTargetError(const errs::Error& e) {
  const std::string text = e.Text();
  for (int i = 0; i < targetErrorCount_; i++) {
    if (targetErrors_[size_t(i)] == text) return;
  }
  if (targetErrorCount_ >= int(targetErrors_.size())) return;
  targetErrors_[size_t(targetErrorCount_++)] = text;
  log_.Error("render target is invalid; pass discarded", vlog::F("err", text));
}

// ---- passes ---------------------------------------------------------------------------------

Pass& detail::frame::BeginPass(const PassDesc& d) { return d_->beginPass(d); }

void detail::pass::reset() {
  // The device pointer is saved first because the assignment replaces the whole object, returning
  // the other fields to their defaults.
  const Device* d = d_;
  *this = pass(const_cast<Device*>(d));
}

// There is one pass object per device, so the returned reference is the same each time and a new
// pass overwrites the state of the previous one.
Pass& Device::beginPass(const PassDesc& desc) {
  if (pass_.active) log_.Warn("previous render pass was not ended");
  pass_.reset();
  pass_.active = true;
  pass_.flipY = true;
  uint32_t fbo = desc.Target.IsZero() ? windowFramebuffer() : 0;
  int64_t w = fbW_, h = fbH_;
  bool hasDepth = true;
  if (!desc.Target.IsZero()) {
    auto fb = framebufferSub(desc.Target, desc.TargetSubresource, desc.DepthTarget, desc.DepthSubresource);
    if (!fb) {
      PassDesc copy = desc;
      // When the copy reports that it dropped a mismatched depth target, the pass is tried again
      // with color alone. The warning is given once per device, and if the retry fails too, its
      // error is the one reported.
      if (copy.OmitMismatchedDepth(*this)) {
        fb = framebufferSub(copy.Target, copy.TargetSubresource, Texture{}, TextureSubresource{});
        if (fb && !warnedDepthSize_) {
          warnedDepthSize_ = true;
          log_.Warn("depth target size differs from the color target; rendering without depth");
        }
      }
    }
    if (!fb) {
      reportTargetError(fb.error());
      // A discarded pass stays inactive, and its viewport, scissor and clear are not applied.
      pass_.active = false;
      return pass_;
    }
    fbo = fb->name;
    w = fb->w;
    h = fb->h;
    hasDepth = fb->hasDepth;
    pass_.flipY = false;  // row 0 of a texture target is GL's bottom row
  }
  // Must be set before any scissor or viewport call on the pass, because the vertical flip is
  // computed from it, including the one for ClearRect below.
  pass_.targetH = h;
  cache_.BindFramebuffer(fbo);
  cache_.SetViewport({0, 0, int32_t(w), int32_t(h)});
  // glClear obeys the scissor test, so a rectangle left by an earlier pass would crop the clear.
  cache_.SetScissor(false, {});
  cache_.SetFrontFace(desc.FlipWinding);
  GLbitfield bits = 0;
  if (desc.Color == LoadClear) {
    gl_->ClearColor(desc.ClearColor.R, desc.ClearColor.G, desc.ClearColor.B, desc.ClearColor.A);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  // A depth clear is skipped when the target has no depth attachment; the window is taken to have
  // one.
  if (desc.Depth == LoadClear && hasDepth) {
    if (es_) {
      gl_->ClearDepthf(float(desc.ClearDepth));
    } else {
      gl_->ClearDepth(desc.ClearDepth);
    }
    cache_.SetDepth({false, true, GL_LESS});  // opens the depth mask
    // Stencil is cleared along with depth; GL ignores the bit when the framebuffer has no stencil
    // buffer.
    bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  if (bits != 0) {
    // An empty ClearRect means the whole target. A limited one goes through the pass's own
    // SetScissor, so it is rounded and flipped like a caller's rectangle, and the scissor is
    // switched off again before any draw.
    const bool limited = desc.ClearRect.W > 0 && desc.ClearRect.H > 0;
    if (limited) pass_.SetScissor(desc.ClearRect, true);
    gl_->Clear(bits);
    cache_.SetScissor(false, {});
  }
  return pass_;
}

namespace detail {

// Callers measure y from the top, while GL measures from the bottom of the window. With a target
// height of 600, y 10 and height 100, GL gets y = 600 - 10 - 100 = 490. Texture targets are not
// flipped.
void pass::SetViewport(core::mathx::Rect r) {
  const int32_t x = passes_detail::truncInt(r.X), w = passes_detail::truncInt(r.W), h = passes_detail::truncInt(r.H);
  int32_t y = passes_detail::truncInt(r.Y);
  if (flipY) y = int32_t(targetH) - y - h;
  d_->cache_.SetViewport({x, y, w, h});
}

void pass::SetScissor(core::mathx::Rect r, bool enabled) {
  if (!enabled) {
    d_->cache_.SetScissor(false, {});
    return;
  }
  // Edges are rounded outward so that partly covered pixels stay inside. X 10.5 with W 20 runs
  // from 10 to 31, giving a width of 21, where truncating both values would give 20.
  const float left = std::floor(r.X), top = std::floor(r.Y);
  const float right = std::ceil(r.X + r.W), bottom = std::ceil(r.Y + r.H);
  const int32_t w = passes_detail::truncInt(right - left), h = passes_detail::truncInt(bottom - top);
  int32_t y = passes_detail::truncInt(top);
  if (flipY) y = int32_t(targetH) - y - h;
  d_->cache_.SetScissor(true, {passes_detail::truncInt(left), y, w, h});
}

void pass::SetVertexBufferAt(int64_t slot, Buffer b, int64_t offset) {
  // A bad slot or offset leaves everything as it was, but a good slot is emptied first, so a stale
  // handle or a non-vertex buffer clears it instead of keeping the old buffer.
  if (slot < 0 || slot > 3 || offset < 0) return;
  vb[size_t(slot)] = Buffer{};
  vbOff[size_t(slot)] = 0;
  const glBuffer* buf = d_->buffers_.Get(ConvertHandle<glBuffer>(b));
  if (buf && buf->usage == BufferVertex) {
    vb[size_t(slot)] = b;
    vbOff[size_t(slot)] = offset;
  }
}

void pass::SetIndexBuffer(Buffer b) {
  ib = Buffer{};
  const glBuffer* buf = d_->buffers_.Get(ConvertHandle<glBuffer>(b));
  if (!buf || buf->usage != BufferIndex) return;
  ib = b;
  // The element type and size are kept together here because the indexed draws use the first for
  // GL and the second to turn an index position into a byte offset.
  ibType = buf->index == IndexUint32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  ibSize = buf->index == IndexUint32 ? 4 : 2;
}

// Binds at once through the state cache, whereas vertex and index buffers are only recorded on the
// pass. An invalid buffer or point leaves the earlier binding in place.
void pass::SetUniformBuffer(int64_t point, Buffer b) {
  const glBuffer* buf = d_->buffers_.Get(ConvertHandle<glBuffer>(b));
  if (!buf || buf->usage != BufferUniform) return;
  if (point < 0 || point > 15) return;
  d_->cache_.BindUniformBuffer(int(point), buf->id);
}

void pass::SetTexture(int64_t unit, Texture t, Sampler s) {
  if (unit < 0 || unit > 14) return;
  const int u = int(unit);
  const glTexture* tex = d_->textures_.Get(ConvertHandle<glTexture>(t));
  // An invalid texture handle unbinds the unit, so the previous texture is not sampled by mistake.
  // The switch counter rises only when the cache reports a real change.
  const bool changed = tex ? d_->cache_.BindTextureTarget(u, tex->target, tex->id) : d_->cache_.UnbindTextures(u);
  if (changed) d_->frame_.stats.TexSwitches++;
  const glSampler* smp = d_->samplers_.Get(ConvertHandle<glSampler>(s));
  // With sampler 0, GL falls back to the filter and wrap parameters stored in the texture itself.
  d_->cache_.BindSampler(u, smp ? smp->id : 0);
}

void pass::count(int64_t n, int64_t instances) {
  const glPipeline* p = d_->pipelines_.Get(ConvertHandle<glPipeline>(pipe));
  CountDraw(d_->frame_.stats, p ? p->prim : PrimitiveTriangles, n, instances);
}

// When prepare yields no pipeline, nothing is drawn and nothing is counted; the other draw methods
// follow the same rule.
void pass::Draw(int64_t first, int64_t n) {
  glPipeline* p = prepare(false);
  if (!p) return;
  d_->gl_->DrawArrays(p->mode, GLint(first), GLsizei(n));
  count(n, 1);
}

void pass::DrawIndexed(int64_t n, int64_t first) {
  glPipeline* p = prepare(true);
  if (!p) return;
  // With an index buffer bound, GL reads this pointer as a byte offset. Starting at index 6 gives
  // 12 bytes for 16-bit indices and 24 for 32-bit ones.
  d_->gl_->DrawElements(p->mode, GLsizei(n), ibType, reinterpret_cast<const void*>(uintptr_t(first * ibSize)));
  count(n, 1);
}

void pass::DrawInstanced(int64_t n, int64_t instances) {
  glPipeline* p = prepare(false);
  if (!p) return;
  d_->gl_->DrawArraysInstanced(p->mode, 0, GLsizei(n), GLsizei(instances));
  count(n, instances);
}

void pass::DrawIndexedInstanced(int64_t n, int64_t first, int64_t instances) {
  glPipeline* p = prepare(true);
  if (!p) return;
  d_->gl_->DrawElementsInstanced(p->mode, GLsizei(n), ibType, reinterpret_cast<const void*>(uintptr_t(first * ibSize)),
                                 GLsizei(instances));
  count(n, instances);
}

// ---- timer queries -----------------------------------------------------------------------

void pass::BeginQuery(Query q) {
  // GL permits one GL_TIME_ELAPSED query at a time, so the check is made on the device and holds
  // across passes.
  if (d_->activeQuery_ != 0) {
    d_->log_.Warn("nested gpu query ignored");
    return;
  }
  glQuery* rec = d_->queries_.Get(ConvertHandle<glQuery>(q));
  if (!rec) return;
  d_->gl_->BeginQuery(GL_TIME_ELAPSED, rec->id);
  // While this flag is set, QueryResult returns nothing for the query.
  rec->active = true;
  d_->activeQuery_ = rec->id;
  query = q;
}

void pass::EndQuery() {
  if (d_->activeQuery_ == 0) return;
  d_->gl_->EndQuery(GL_TIME_ELAPSED);
  // The query that records is the one named by the device, whichever pass began it: a
  // query begun before the last BeginPass must not stay marked as recording forever.
  const uint32_t ended = d_->activeQuery_;
  d_->queries_.Each([&](auto, glQuery* r) {
    if (r->id == ended) r->active = false;
  });
  d_->activeQuery_ = 0;
  query = Query{};
}

// Never waits for the GPU: availability is asked first, because fetching an unfinished result
// would block. An empty answer covers an invalid handle, a query still recording and a result not
// ready yet, so callers can poll again later. The value is in nanoseconds.
std::optional<uint64_t> frame::QueryResult(Query q) {
  const glQuery* rec = d_->queries_.Get(ConvertHandle<glQuery>(q));
  if (!rec || rec->active) return std::nullopt;
  qAvail = 0;
  d_->gl_->GetQueryObjectuiv(rec->id, GL_QUERY_RESULT_AVAILABLE, &qAvail);
  if (qAvail == 0) return std::nullopt;
  qNS = 0;
  if (d_->es_) {
    // ES timers may be spoiled by a disjoint event (a power change, a context switch):
    // such a result is meaningless, so it is not reported.
    GLint disjoint = 0;
    d_->gl_->GetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint);
    if (disjoint != 0) return std::nullopt;
    d_->gl_->GetQueryObjectui64vEXT(rec->id, GL_QUERY_RESULT, &qNS);
  } else {
    d_->gl_->GetQueryObjectui64v(rec->id, GL_QUERY_RESULT, &qNS);
  }
  return qNS;
}

}  // namespace detail

Result<Query> Device::CreateQuery() {
  if (!caps_.TimerQueries) return std::unexpected(errs::New("gpu.resource", "timer queries are not supported"));
  GLuint id = 0;
  gl_->GenQueries(1, &id);
  if (Status s = checkError("create query", ""); !s) {
    gl_->DeleteQueries(1, &id);
    return std::unexpected(s.error());
  }
  auto [h, rec] = queries_.Alloc();
  *rec = {id, false};
  return ConvertHandle<queryTag>(h);
}

}  // namespace vorn::gpu::gl33
