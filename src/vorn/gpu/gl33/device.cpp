// Creation, capabilities and probes, debug output, labels and error checks, frames,
// deferred destruction and Close.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten/html5.h>
#endif

#include "vorn/gpu/gl33/gl.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace vorn::gpu::gl33 {

namespace errs = core::errs;
namespace vlog = core::log;
namespace gs = internal::glstate;

// Fills the function table for the kind of context found and returns the name of the first
// required entry point that is missing, or an empty string on success. On failure the table is
// only partly filled, so it must not be used.
std::string LoadFuncs(Funcs& f, const ProcAddress& proc, bool es) {
// The function lists apply this macro to each of their entries. BindTexture, for example, is
// looked up as "glBindTexture", and the return inside the macro leaves LoadFuncs itself.
#define VORN_GL33_LOAD_REQUIRED(name, type)                                    \
  f.name = reinterpret_cast<type>(proc("gl" #name));                           \
  if (!f.name) return "gl" #name;
  VORN_GL33_CORE_FUNCS(VORN_GL33_LOAD_REQUIRED)
  if (es) {
    VORN_GL33_ES_FUNCS(VORN_GL33_LOAD_REQUIRED)
  } else {
    VORN_GL33_DESKTOP_FUNCS(VORN_GL33_LOAD_REQUIRED)
  }
#undef VORN_GL33_LOAD_REQUIRED
// An optional function may stay null without an error, so its callers test the pointer first, as
// label and installDebugOutput do.
#define VORN_GL33_LOAD_OPTIONAL(name, type) f.name = reinterpret_cast<type>(proc("gl" #name));
  VORN_GL33_OPTIONAL_FUNCS(VORN_GL33_LOAD_OPTIONAL)
#undef VORN_GL33_LOAD_OPTIONAL
  return "";
}

// Runs before the function table exists, because its answer selects which list to load, and so it
// fetches glGetString by itself. An ES context starts its version with "OpenGL ES", a desktop one
// with the number. A missing function or a null version counts as desktop.
bool CurrentContextIsES(const ProcAddress& proc) {
  auto getString = reinterpret_cast<PFNGLGETSTRINGPROC>(proc("glGetString"));
  if (!getString) return false;
  const GLubyte* v = getString(GL_VERSION);
  return v && std::string_view(reinterpret_cast<const char*>(v)).starts_with("OpenGL ES");
}

#if defined(__EMSCRIPTEN__)
// Serves as the loader where the GL functions are linked in rather than looked up at run time. A
// name outside the table gives null, which LoadFuncs reports for a required function and accepts
// for an optional one.
void* LinkedProcAddress(const char* name) {
  struct entry {
    const char* name;
    void* fn;
  };
// The type argument is not used in the expansion, which is why the single entry added by hand
// below can pass void.
#define VORN_GL33_LINKED(name, type) {"gl" #name, reinterpret_cast<void*>(&gl##name)},
  static const entry kLinked[] = {VORN_GL33_CORE_FUNCS(VORN_GL33_LINKED) VORN_GL33_ES_FUNCS(VORN_GL33_LINKED)
                                      VORN_GL33_LINKED(GetQueryObjectui64vEXT, void)};
#undef VORN_GL33_LINKED
  for (const entry& e : kLinked) {
    if (std::strcmp(e.name, name) == 0) return e.fn;
  }
  return nullptr;
}
#endif

std::string GLErrorName(uint32_t code) {
  switch (code) {
    case GL_INVALID_ENUM: return "INVALID_ENUM";
    case GL_INVALID_VALUE: return "INVALID_VALUE";
    case GL_INVALID_OPERATION: return "INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "INVALID_FRAMEBUFFER_OPERATION";
    // Also reached for GL_NO_ERROR, which prints as "0x0"; New can report that for a context that
    // gives neither a version nor an error.
    default: return fmt::format("0x{:x}", code);
  }
}

namespace device_detail {

const char* kindName(detail::resourceKind k) {
  static constexpr const char* kNames[] = {"buffer", "texture", "sampler", "shader", "pipeline", "query"};
  // The kind's value is the index, so the names must stay in the order of the resourceKind
  // enumerators.
  return kNames[k];
}

// The depth candidates, best first.
constexpr detail::texInfo kDepthCandidates[] = {
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true, GL_DEPTH_STENCIL_ATTACHMENT,
     "DEPTH24_STENCIL8"},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, true, GL_DEPTH_ATTACHMENT, "DEPTH_COMPONENT24"},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true, GL_DEPTH_ATTACHMENT, "DEPTH_COMPONENT32F"},
};

// Returns a view into the caller's bytes without copying, so it lives only as long as they do. A
// string of nothing but blanks ends up empty, after which the second loop has nothing to do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Forwards the driver's messages to the device's logger; synchronous, on the GL thread.
void APIENTRY debugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                             const GLchar* message, const void* user) {
  // The user pointer is the address of the device's log_, handed over by installDebugOutput; the
  // device's destructor removes the callback before that logger goes away.
  const auto* log = static_cast<const vlog::ChannelLogger*>(user);
  vlog::Level level = vlog::Level::DEBUG;
  switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: level = vlog::Level::ERROR; break;
    case GL_DEBUG_SEVERITY_MEDIUM: level = vlog::Level::WARN; break;
    case GL_DEBUG_SEVERITY_LOW: level = vlog::Level::INFO; break;
    default: break;
  }
  // Checked before the names are worked out, so a message below the logger's level costs little.
  if (!log || !log->Enabled(level)) return;
  const char* typeName = "other";
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: typeName = "error"; break;
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "deprecated"; break;
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "undefined"; break;
    case GL_DEBUG_TYPE_PORTABILITY: typeName = "portability"; break;
    case GL_DEBUG_TYPE_PERFORMANCE: typeName = "performance"; break;
    case GL_DEBUG_TYPE_MARKER: typeName = "marker"; break;
    default: break;
  }
  const char* sourceName = "other";
  switch (source) {
    case GL_DEBUG_SOURCE_API: sourceName = "api"; break;
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: sourceName = "window"; break;
    case GL_DEBUG_SOURCE_SHADER_COMPILER: sourceName = "shader"; break;
    case GL_DEBUG_SOURCE_THIRD_PARTY: sourceName = "third_party"; break;
    case GL_DEBUG_SOURCE_APPLICATION: sourceName = "application"; break;
    default: break;
  }
  // A negative length is taken to mean that the message ends at its NUL byte.
  const std::string_view text = length >= 0 ? std::string_view(message, size_t(length)) : std::string_view(message);
  log->Logger()->Log(log->Channel(), level, trim(text), vlog::F("id", uint32_t(id)), vlog::F("type", typeName),
                     vlog::F("source", sourceName));
}

}  // namespace device_detail

// ---- the state cache's GL calls ----------------------------------------------------

namespace detail {

void realAPI::BindFramebuffer(uint32_t name) { gl_->BindFramebuffer(GL_FRAMEBUFFER, name); }
void realAPI::BindSampler(int unit, uint32_t name) { gl_->BindSampler(GLuint(unit), name); }
void realAPI::BindTexture(int unit, uint32_t name) {
  // glBindTexture acts on the active unit, so the unit has to be selected first. It stays selected
  // afterwards.
  gl_->ActiveTexture(GL_TEXTURE0 + GLenum(unit));
  gl_->BindTexture(GL_TEXTURE_2D, name);
}
void realAPI::BindTextureTarget(int unit, uint32_t target, uint32_t name) {
  gl_->ActiveTexture(GL_TEXTURE0 + GLenum(unit));
  gl_->BindTexture(target, name);
}
// glBindBufferBase also replaces the general GL_UNIFORM_BUFFER binding, so code that uploads
// through that target has to bind its own buffer afterwards.
void realAPI::BindUniformBuffer(int point, uint32_t name) { gl_->BindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), name); }
void realAPI::BindVertexArray(uint32_t name) { gl_->BindVertexArray(name); }
void realAPI::FrontFace(bool clockwise) { gl_->FrontFace(clockwise ? GL_CW : GL_CCW); }
// With the test off, r is ignored and GL keeps its previous rectangle.
void realAPI::Scissor(bool enabled, gs::Rect r) {
  if (enabled) {
    gl_->Enable(GL_SCISSOR_TEST);
    gl_->Scissor(r.X, r.Y, r.W, r.H);
  } else {
    gl_->Disable(GL_SCISSOR_TEST);
  }
}
void realAPI::SetBlend(gs::Blend b) {
  if (b.Enabled) {
    gl_->Enable(GL_BLEND);
    gl_->BlendFuncSeparate(b.SrcRGB, b.DstRGB, b.SrcA, b.DstA);
  } else {
    gl_->Disable(GL_BLEND);
  }
}
void realAPI::SetCull(gs::Cull c) {
  if (c.Enabled) {
    gl_->Enable(GL_CULL_FACE);
    gl_->CullFace(c.Face);
  } else {
    gl_->Disable(GL_CULL_FACE);
  }
}
void realAPI::SetDepth(gs::Depth d) {
  if (d.Test) {
    gl_->Enable(GL_DEPTH_TEST);
    gl_->DepthFunc(d.Func);
  } else {
    gl_->Disable(GL_DEPTH_TEST);
  }
  // The mask is set whether or not the test is on, because a depth clear obeys it even while the
  // test is off.
  gl_->DepthMask(d.Write ? GL_TRUE : GL_FALSE);
}
void realAPI::UseProgram(uint32_t name) { gl_->UseProgram(name); }
void realAPI::Viewport(gs::Rect r) { gl_->Viewport(r.X, r.Y, r.W, r.H); }
// GL records the buffer bound to GL_ARRAY_BUFFER at the time of this call, so BindArrayBuffer must
// come first. The pointer argument is a byte offset into that buffer. Integer attributes need the
// separate call, since the ordinary one converts them to floats.
void realAPI::AttribPointer(const gs::Attrib& a) {
  const void* off = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.Offset));
  if (a.Integer) {
    gl_->VertexAttribIPointer(a.Location, a.Size, a.Type, a.Stride, off);
  } else {
    gl_->VertexAttribPointer(a.Location, a.Size, a.Type, a.Normalized ? GL_TRUE : GL_FALSE, a.Stride, off);
  }
}
void realAPI::BindArrayBuffer(uint32_t name) { gl_->BindBuffer(GL_ARRAY_BUFFER, name); }
// The index buffer binding belongs to the bound vertex array, so the intended array must be bound
// before this call.
void realAPI::BindElementBuffer(uint32_t name) { gl_->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name); }

}  // namespace detail

// ---- creation ------------------------------------------------------------------------

Device::Device(std::unique_ptr<Funcs> gl, bool es, bool debug, std::shared_ptr<vlog::Logger> logger)
    : log_(logger ? std::move(logger) : vlog::Nop(), "gpu"),
      debug_(debug),
      es_(es),
      gl_(std::move(gl)),
      api_(gl_.get()),
      cache_(&api_),
      buffers_(256),
      textures_(128),
      samplers_(16),
      shaders_(32),
      pipelines_(32),
      queries_(16),
      frame_(this),
      pass_(this) {
  // Up to 64 destroys can be queued in a frame before the list has to allocate.
  pending_.reserve(64);
  depth_ = device_detail::kDepthCandidates[0];
  // Makes one hook for each arena, with the resource kind fixed at compile time so that the lambda
  // needs no capture. The device comes back through d, which means the hooks hold its address and
  // it must stay where it was built.
  auto grow = [this]<detail::resourceKind K>() {
    return core::handle::GrowHook{[](void* d, int64_t from, int64_t to) {
                                    static_cast<Device*>(d)->log_.Warn(
                                        "resource arena grows", vlog::F("kind", device_detail::kindName(K)),
                                        vlog::F("from", from), vlog::F("to", to));
                                  },
                                  this};
  };
  buffers_.OnGrow = grow.operator()<detail::kindBuffer>();
  textures_.OnGrow = grow.operator()<detail::kindTexture>();
  samplers_.OnGrow = grow.operator()<detail::kindSampler>();
  shaders_.OnGrow = grow.operator()<detail::kindShader>();
  pipelines_.OnGrow = grow.operator()<detail::kindPipeline>();
  queries_.OnGrow = grow.operator()<detail::kindQuery>();
}

// Makes a GL call when debug output is on, so the context must still be current then. The GL
// objects are not deleted in this body; Close does that.
Device::~Device() {
  // The callback points at this device's logger; the context may outlive the device.
  if (debug_ && caps_.DebugOutput && gl_->DebugMessageCallback) gl_->DebugMessageCallback(nullptr, nullptr);
}

Result<std::unique_ptr<Device>> Device::New(const ProcAddress& proc, bool debug, std::shared_ptr<vlog::Logger> logger) {
  auto gl = std::make_unique<Funcs>();
  const bool es = CurrentContextIsES(proc);
  if (std::string missing = LoadFuncs(*gl, proc, es); !missing.empty()) {
    return std::unexpected(errs::Wrap("gpu.init", es ? "load OpenGL ES 3.0 functions" : "load OpenGL 3.3 core functions",
                                      errs::Plain("missing entry point " + missing)));
  }
#if defined(__EMSCRIPTEN__)
  // A browser offers WebGL extensions but turns on only those asked for; these are the
  // ones the capabilities below look for.
  if (const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_get_current_context(); ctx != 0) {
    for (const char* ext : {"EXT_color_buffer_float", "EXT_color_buffer_half_float", "EXT_float_blend",
                            "EXT_disjoint_timer_query_webgl2"}) {
      emscripten_webgl_enable_extension(ctx, ext);
    }
  }
#endif
  std::unique_ptr<Device> d(new Device(std::move(gl), es, debug, std::move(logger)));
  d->queryCaps();
  // A context that answers nothing sensible (lost, or not current) must not become a
  // device that fails later in every call.
  if (d->caps_.Version.empty() || d->caps_.MaxTextureSize <= 0) {
    return std::unexpected(errs::New("gpu.init", "OpenGL context does not answer",
                                     errs::F("gl", GLErrorName(d->gl_->GetError()))));
  }
  // "OpenGL ES 2.0 …" is also what a browser's WebGL 1 reports.
  if (es && d->caps_.Version.compare(0, 11, "OpenGL ES 3") < 0) {
    // The eleven characters compared end at the major version: "OpenGL ES 2" sorts below "OpenGL
    // ES 3" and is refused, while 3.0 and 3.2 both compare equal and pass.
    return std::unexpected(errs::New("gpu.init", "OpenGL ES 3.0 (WebGL 2) is required", errs::F("version", d->caps_.Version)));
  }
  d->probeDepth();
  // ES renders into float targets only where an extension says so, whatever a driver
  // might let through.
  d->caps_.RGBA16FRenderable = d->floatTargetsOffered_ && d->probeRGBA16F();
  // Reached with false either because the extension was not offered, in which case the probe did
  // not run, or because the probe failed. The device is still usable without float targets.
  if (!d->caps_.RGBA16FRenderable) {
    d->caps_.Missing.push_back(es ? "RGBA16F render targets (EXT_color_buffer_float)" : "RGBA16F render targets");
  }
  if (!d->caps_.Missing.empty()) {
    std::string list;
    for (const std::string& m : d->caps_.Missing) list += (list.empty() ? "" : ", ") + m;
    d->log_.Info("the GL context lacks features; they are reported unavailable", vlog::F("missing", list),
                 vlog::F("version", d->caps_.Version));
  }
  // The callback goes in after the probes, so driver messages about a format that fails its probe
  // do not reach the log.
  if (d->debug_ && d->caps_.DebugOutput) d->installDebugOutput();
  // ES encodes every write into an sRGB target; desktop GL does once this is on.
  if (!es) d->gl_->Enable(GL_FRAMEBUFFER_SRGB);
  // An ES window that does not encode gets a stand-in that does, so the window shows
  // what an sRGB desktop window shows; it then counts as an sRGB window.
  if (es && !d->caps_.SRGB && d->startWindowStandIn()) {
    d->standInWindow_ = true;
    d->caps_.SRGB = true;
  }
  // Lets rows of pixel data follow each other without padding. With GL's default of 4, a row of
  // three one-byte pixels would be read as if it took four bytes, and each later row would start
  // too far along.
  d->gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  return d;
}

// Empties the error queue so that a later glGetError speaks only of the calls made since. The
// limit keeps the loop finite on a context that answers with an error each time.
void Device::drainErrors(int max) {
  for (int i = 0; i < max && gl_->GetError() != GL_NO_ERROR; i++) {
  }
}

// Reads limits, strings and extensions into caps_, and decides what counts as available. It has to
// run before the probes and the debug setup, which read its results.
void Device::queryCaps() {
  auto str = [&](GLenum name) -> std::string {
    const GLubyte* s = gl_->GetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
  };
  auto integer = [&](GLenum name) -> int64_t {
    // A failed query leaves this zero in place. Together with the empty string returned for a null
    // name, that is how New recognises a context that does not answer.
    GLint v = 0;
    gl_->GetIntegerv(name, &v);
    return v;
  };
  caps_.Vendor = str(GL_VENDOR);
  caps_.Renderer = str(GL_RENDERER);
  caps_.Version = str(GL_VERSION);
  caps_.GLSL = str(GL_SHADING_LANGUAGE_VERSION);
  caps_.MaxTextureSize = integer(GL_MAX_TEXTURE_SIZE);
  caps_.MaxVertexAttributes = integer(GL_MAX_VERTEX_ATTRIBS);
  caps_.MaxUniformBlockSize = integer(GL_MAX_UNIFORM_BLOCK_SIZE);
  // Unit 15 is kept for bindScratch, so a driver that reports 192 units is offered as 15, units 0
  // to 14.
  caps_.MaxTextureUnits = std::min<int64_t>(integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 15);
  caps_.MaxFragmentTextureUnits = integer(GL_MAX_TEXTURE_IMAGE_UNITS);
  caps_.MaxArrayTextureLayers = integer(GL_MAX_ARRAY_TEXTURE_LAYERS);
  caps_.MaxSamples = integer(GL_MAX_SAMPLES);
  caps_.Instancing = caps_.TextureArrays = true;
  bool khrDebug = false, timerQuery = false, floatTargets = false;
  // Core contexts list their extensions one by one through glGetStringi rather than in a single
  // string. A failed count gives zero, and then no extension is taken as present.
  const int64_t n = integer(GL_NUM_EXTENSIONS);
  for (int64_t i = 0; i < n; i++) {
    const GLubyte* e = gl_->GetStringi(GL_EXTENSIONS, GLuint(i));
    if (!e) continue;
    const std::string_view ext(reinterpret_cast<const char*>(e));
    if (ext == "GL_KHR_debug") khrDebug = true;
    if (ext == "GL_EXT_disjoint_timer_query" || ext == "GL_EXT_disjoint_timer_query_webgl2") timerQuery = true;
    if (ext == "GL_EXT_color_buffer_float" || ext == "GL_EXT_color_buffer_half_float") floatTargets = true;
  }
  const int64_t major = integer(GL_MAJOR_VERSION), minor = integer(GL_MINOR_VERSION);
  caps_.Missing.clear();
  if (es_) {
    // Timer queries, debug output and float targets are extensions of ES 3.0 (and of
    // WebGL 2, which has no debug output at all).
    caps_.TimerQueries = timerQuery && gl_->GetQueryObjectui64vEXT != nullptr;
    // Assigned only for ES. On desktop the member keeps its initial value, as GL 3.3 core includes
    // RGBA16F as a colour-renderable format.
    floatTargetsOffered_ = floatTargets;
    // Debug output is part of ES from 3.2 on, so a 3.1 context needs the extension by name. The
    // entry point is optional in the table and must have been found as well.
    caps_.DebugOutput = (khrDebug || major > 3 || (major == 3 && minor >= 2)) && gl_->DebugMessageCallback;
    if (!caps_.TimerQueries) caps_.Missing.push_back("timer queries (EXT_disjoint_timer_query)");
    if (!caps_.DebugOutput) caps_.Missing.push_back("debug output (KHR_debug)");
  } else {
    caps_.TimerQueries = true;
    // Debug output is core from GL 4.3: 4.2 needs the extension, 4.3 does not.
    caps_.DebugOutput = khrDebug || major > 4 || (major == 4 && minor > 2);
  }
  caps_.SRGB = defaultFramebufferSRGB();
  caps_.ClipZeroToOne = false;
  caps_.ESSL = es_;
  caps_.OriginBottomLeft = true;
}

// Asks the window's own framebuffer whether it encodes to sRGB, and leaves framebuffer 0 bound.
// The bind goes past the state cache.
bool Device::defaultFramebufferSRGB() {
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint enc = 0;
  // An older error still queued would look like a refusal of the query below.
  drainErrors();
  // ES names the default framebuffer's colour buffer GL_BACK only.
  gl_->GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, es_ ? GL_BACK : GL_BACK_LEFT,
                                           GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &enc);
  // When the first attachment name is refused, GL_BACK is tried instead. If that fails too, enc is
  // still 0 and the window counts as not sRGB.
  if (gl_->GetError() != GL_NO_ERROR) {
    gl_->GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &enc);
    drainErrors();
  }
  return enc == GL_SRGB;
}

// The unit is selected directly because the cache may find the texture already bound and skip its
// GL calls, the unit switch among them. The texture calls that follow act on the active unit and
// would then reach some other texture.
void Device::bindScratch(uint32_t target, uint32_t name) {
  gl_->ActiveTexture(GL_TEXTURE15);
  cache_.BindTextureTarget(15, target, name);
}

// Tries a depth format by attaching a 4x4 texture of it beside an RGBA8 colour texture and asking
// GL whether the framebuffer is complete. All objects are deleted again, whatever the answer.
bool Device::depthWorks(const detail::texInfo& c) {
  drainErrors();
  GLuint tex[2] = {0, 0};
  gl_->GenTextures(2, tex);
  bindScratch(GL_TEXTURE_2D, tex[0]);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  bindScratch(GL_TEXTURE_2D, tex[1]);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, c.internal, 4, 4, 0, c.format, c.xtype, nullptr);
  // The default minifying filter expects mipmaps, and this texture has only level 0.
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GLuint fbo = 0;
  gl_->GenFramebuffers(1, &fbo);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, c.attach, GL_TEXTURE_2D, tex[1], 0);
  // The error check also catches a format that glTexImage2D refused. The answer is taken before
  // the cleanup below, so that nothing the cleanup does can change it.
  const bool ok = gl_->CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                  gl_->GetError() == GL_NO_ERROR;
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_->DeleteFramebuffers(1, &fbo);
  cache_.ForgetTexture(tex[0]);
  cache_.ForgetTexture(tex[1]);
  gl_->DeleteTextures(2, tex);
  // The framebuffer was bound and unbound directly, so what the cache remembers may no longer
  // match GL.
  cache_.Invalidate();
  return ok;
}

// Takes the first candidate that works, so their order is the preference. An index above 0 means
// that stencil is lost, since the later candidates hold depth only, and this is logged.
void Device::probeDepth() {
  for (size_t i = 0; i < std::size(device_detail::kDepthCandidates); i++) {
    const detail::texInfo& c = device_detail::kDepthCandidates[i];
    if (!depthWorks(c)) continue;
    depth_ = c;
    if (i > 0) {
      log_.Warn("depth-stencil render targets are incomplete on this driver, using a depth-only format",
                vlog::F("format", c.name), vlog::F("renderer", caps_.Renderer));
    }
    return;
  }
  // The first candidate is kept so that depth_ still names a format. The device is created all the
  // same.
  depth_ = device_detail::kDepthCandidates[0];
  log_.Error("no depth format is renderable, 3D views will fail to create render targets",
             vlog::F("renderer", caps_.Renderer));
}

// Tests float targets by use, because a complete framebuffer does not prove that values above 1
// survive or that blending works. It draws one pixel with additive blending into a 1x1 RGBA16F
// texture, reads it back and compares. The GL state it changes is saved first and put back on each
// way out.
bool Device::probeRGBA16F() {
  GLint tex2D = 0, drawFBO = 0, readFBO = 0, program = 0, vao = 0;
  GLint viewport[4] = {};
  GLfloat clear[4] = {};
  GLboolean mask[4] = {};
  GLint srcRGB = 0, dstRGB = 0, srcA = 0, dstA = 0, eqRGB = 0, eqA = 0;
  // This reads the binding of whichever unit is active. The probe never switches units, so restore
  // puts the texture back in the same place.
  gl_->GetIntegerv(GL_TEXTURE_BINDING_2D, &tex2D);
  gl_->GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFBO);
  gl_->GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFBO);
  gl_->GetIntegerv(GL_CURRENT_PROGRAM, &program);
  gl_->GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  gl_->GetIntegerv(GL_VIEWPORT, viewport);
  gl_->GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  gl_->GetBooleanv(GL_COLOR_WRITEMASK, mask);
  gl_->GetIntegerv(GL_BLEND_SRC_RGB, &srcRGB);
  gl_->GetIntegerv(GL_BLEND_DST_RGB, &dstRGB);
  gl_->GetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
  gl_->GetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
  gl_->GetIntegerv(GL_BLEND_EQUATION_RGB, &eqRGB);
  gl_->GetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqA);
  const GLboolean blend = gl_->IsEnabled(GL_BLEND), depthTest = gl_->IsEnabled(GL_DEPTH_TEST),
                  cull = gl_->IsEnabled(GL_CULL_FACE), scissor = gl_->IsEnabled(GL_SCISSOR_TEST);

  GLuint tex = 0, fbo = 0, prog = 0, arr = 0;
  std::vector<GLuint> stages;
  // Shared by the early exits and the normal end, so it may run with only some objects made. GL
  // ignores the name 0 in these delete calls, which covers those not yet created. The old bindings
  // return before the deletes, so the program and framebuffer are no longer in use when they go.
  auto restore = [&] {
    for (GLuint s : stages) gl_->DeleteShader(s);
    gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFBO));
    gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFBO));
    gl_->UseProgram(GLuint(program));
    gl_->BindVertexArray(GLuint(vao));
    gl_->BindTexture(GL_TEXTURE_2D, GLuint(tex2D));
    gl_->Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl_->ClearColor(clear[0], clear[1], clear[2], clear[3]);
    gl_->ColorMask(mask[0], mask[1], mask[2], mask[3]);
    gl_->BlendFuncSeparate(GLenum(srcRGB), GLenum(dstRGB), GLenum(srcA), GLenum(dstA));
    gl_->BlendEquationSeparate(GLenum(eqRGB), GLenum(eqA));
    auto setEnabled = [&](GLenum cap, GLboolean on) { on ? gl_->Enable(cap) : gl_->Disable(cap); };
    setEnabled(GL_BLEND, blend);
    setEnabled(GL_DEPTH_TEST, depthTest);
    setEnabled(GL_CULL_FACE, cull);
    setEnabled(GL_SCISSOR_TEST, scissor);
    if (prog) gl_->DeleteProgram(prog);
    gl_->DeleteVertexArrays(1, &arr);
    gl_->DeleteFramebuffers(1, &fbo);
    gl_->DeleteTextures(1, &tex);
    // The probe's calls went straight to GL, so the cache must not trust what it remembered before
    // them.
    cache_.Invalidate();
  };

  drainErrors(16);
  gl_->GenTextures(1, &tex);
  gl_->BindTexture(GL_TEXTURE_2D, tex);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl_->GenFramebuffers(1, &fbo);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  const GLenum attachment = GL_COLOR_ATTACHMENT0;
  // Draw and read buffer choices are stored in the framebuffer object, so they vanish with it and
  // need no restoring.
  gl_->DrawBuffers(1, &attachment);
  gl_->ReadBuffer(GL_COLOR_ATTACHMENT0);
  if (gl_->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || gl_->GetError() != GL_NO_ERROR) {
    restore();
    return false;
  }
  // The version directive has to come first in the source. ES also has no default float precision
  // in fragment shaders, hence the extra line.
  const std::string version = es_ ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
  // The triangle needs no vertex data. Vertex ids 0, 1 and 2 give p as (0,0), (2,0) and (0,2), so
  // the corners lie at (-1,-1), (3,-1) and (-1,3) and cover the whole viewport.
  auto vs = compileStage(StageVertex,
                         version + "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); "
                                   "gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }");
  if (vs) stages.push_back(*vs);
  // Red is 2.0 so that a target that clamps to 1 gives itself away.
  auto fs = compileStage(StageFragment,
                         version + "out vec4 color;\nvoid main() { color = vec4(2.0, 0.5, 0.25, 0.5); }");
  if (fs) stages.push_back(*fs);
  if (!vs || !fs) {
    restore();
    return false;
  }
  prog = gl_->CreateProgram();
  gl_->AttachShader(prog, *vs);
  gl_->AttachShader(prog, *fs);
  gl_->LinkProgram(prog);
  GLint linked = 0;
  gl_->GetProgramiv(prog, GL_LINK_STATUS, &linked);
  if (!linked) {
    restore();
    return false;
  }
  // A core context refuses to draw without a vertex array bound, even when the shader reads no
  // attributes.
  gl_->GenVertexArrays(1, &arr);
  gl_->BindVertexArray(arr);
  gl_->UseProgram(prog);
  gl_->Disable(GL_DEPTH_TEST);
  gl_->Disable(GL_CULL_FACE);
  gl_->Disable(GL_SCISSOR_TEST);
  gl_->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_->Viewport(0, 0, 1, 1);
  gl_->ClearColor(1.0f, 0.0f, 0.0f, 0.25f);
  gl_->Clear(GL_COLOR_BUFFER_BIT);
  gl_->Enable(GL_BLEND);
  gl_->BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Source and destination are simply added, so the pixel must come out as the clear colour plus
  // the shader's colour.
  gl_->BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
#if defined(__SANITIZE_ADDRESS__)
  // Mesa keeps what it builds for the process's first float-target draw until exit and
  // unloads the driver before the leak checker runs, so the checker cannot tell that memory
  // from ours: it is not tracked.
  __lsan::ScopedDisabler driverCache;
#endif
  gl_->DrawArrays(GL_TRIANGLES, 0, 3);
  float px[4] = {};
  gl_->ReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, px);
  // Read before restore, whose own GL calls could otherwise add an error or be blamed for this
  // one.
  const bool readOK = gl_->GetError() == GL_NO_ERROR;
  restore();
  if (!readOK) return false;
  // The sums of clear and drawn colour: 1+2, 0+0.5, 0+0.25 and 0.25+0.5. A target that clamped
  // would give 1 for red.
  const float want[4] = {3.0f, 0.5f, 0.25f, 0.75f};
  for (int i = 0; i < 4; i++) {
    // NaN has its own test because a comparison with it is false, so it would pass the tolerance
    // check.
    if (std::isnan(px[i]) || std::fabs(px[i] - want[i]) > 0.01f) return false;
  }
  return true;
}

void Device::installDebugOutput() {
  if (!gl_->DebugMessageCallback || !gl_->DebugMessageControl) return;
  gl_->Enable(GL_DEBUG_OUTPUT);
  // Synchronous output makes the driver call back inside the GL call that caused the message and
  // on the same thread, so the logger is not entered from a driver thread.
  gl_->Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  gl_->DebugMessageCallback(device_detail::debugMessage, &log_);
  // Turns off notification messages from any source and of any type; a count of 0 with no ids
  // addresses the whole class.
  gl_->DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  log_.Debug("KHR_debug output enabled");
}

// Does nothing unless debugging is on and the entry point was found, so callers need no check of
// their own. GL accepts a label only for an object that exists, and a name fresh from glGen*
// becomes one at its first bind.
void Device::label(uint32_t identifier, uint32_t name, const std::string& text) {
  if (!debug_ || !caps_.DebugOutput || text.empty() || !gl_->ObjectLabel) return;
  gl_->ObjectLabel(identifier, name, GLsizei(text.size()), text.c_str());
}

// Turns queued GL errors into one error that names op and the label, with the codes joined as in
// "INVALID_ENUM,OUT_OF_MEMORY". Without debug_ it returns success without asking GL. An error left
// over from an earlier unchecked call is reported under this op.
Status Device::checkError(std::string_view op, const std::string& labelText) {
  if (!debug_) return {};
  std::string names;
  // At most eight errors are collected, which bounds both the loop and the message on a context
  // that keeps reporting errors.
  for (int i = 0; i < 8; i++) {
    const GLenum e = gl_->GetError();
    if (e == GL_NO_ERROR) break;
    if (!names.empty()) names += ",";
    names += GLErrorName(e);
  }
  if (names.empty()) return {};
  return std::unexpected(
      errs::New("gpu.resource", std::string(op) + " failed", errs::F("label", labelText), errs::F("gl", names)));
}

// ---- frames and destruction --------------------------------------------------------------

Frame& Device::BeginFrame(int64_t width, int64_t height) {
  fbW_ = width;
  fbH_ = height;
  frame_.stats = FrameStats{};
  // From here until EndFrame, destroy only queues its requests.
  inFrame_ = true;
  return frame_;
}

void Device::EndFrame() {
  if (pass_.active) {
    log_.Warn("render pass was not ended before EndFrame");
    pass_.active = false;
  }
  // A query left recording would time the next frame into this one's result.
  if (activeQuery_ != 0) {
    log_.Warn("gpu query was not ended before EndFrame");
    pass_.EndQuery();
  }
  // Must follow the end of the pass, and runs before the queued destroys are carried out.
  if (standInWindow_) presentWindowStandIn();
  // Cleared before the queue is worked off, so a destroy requested from now on takes effect at
  // once.
  inFrame_ = false;
  // destroyNow looks each handle up again by its generation, so a resource queued twice is deleted
  // once and the second entry finds nothing.
  for (const detail::pendingDestroy& p : pending_) destroyNow(p.kind, p.index, p.gen);
  pending_.clear();
}

// Inside a frame only the handle is stored, and the resource stays alive for the draws that still
// follow.
void Device::destroy(detail::resourceKind k, uint32_t index, uint32_t gen) {
  if (!inFrame_) {
    destroyNow(k, index, gen);
    return;
  }
  pending_.push_back({k, index, gen});
}

// Each case works in the same order: make the cache forget the name, delete the GL object, free
// the slot. GL may give a deleted name to a new object, and a cache that still thought it bound
// would skip the bind. The slot goes last because the pointer from Get reads from it. A dead
// handle does nothing.
void Device::destroyNow(detail::resourceKind k, uint32_t index, uint32_t gen) {
  switch (k) {
    case detail::kindBuffer:
      if (auto* b = buffers_.Get({index, gen})) {
        cache_.ForgetUniformBuffer(b->id);
        gl_->DeleteBuffers(1, &b->id);
        buffers_.Free({index, gen});
      }
      break;
    case detail::kindTexture:
      if (auto* t = textures_.Get({index, gen})) {
        // Deleting a texture detaches it only from the framebuffer bound at that moment, so the
        // cached framebuffers that use it are dropped first.
        forgetFramebuffers(Texture{index, gen});
        cache_.ForgetTexture(t->id);
        gl_->DeleteTextures(1, &t->id);
        textures_.Free({index, gen});
      }
      break;
    case detail::kindSampler:
      if (auto* s = samplers_.Get({index, gen})) {
        cache_.ForgetSampler(s->id);
        gl_->DeleteSamplers(1, &s->id);
        samplers_.Free({index, gen});
      }
      break;
    case detail::kindShader:
      if (auto* s = shaders_.Get({index, gen})) {
        cache_.ForgetProgram(s->program);
        gl_->DeleteProgram(s->program);
        shaders_.Free({index, gen});
      }
      break;
    case detail::kindPipeline:
      if (auto* p = pipelines_.Get({index, gen})) {
        // A pass that still names this pipeline goes back to having none.
        if (pass_.pipe == Pipeline{index, gen}) pass_.pipe = Pipeline{};
        cache_.ForgetVertexArray(p->vao);
        gl_->DeleteVertexArrays(1, &p->vao);
        pipelines_.Free({index, gen});
      }
      break;
    case detail::kindQuery:
      if (auto* q = queries_.Get({index, gen})) {
        // A query still recording would keep timing into whatever comes next.
        if (q->id == activeQuery_) {
          gl_->EndQuery(GL_TIME_ELAPSED);
          activeQuery_ = 0;
          if (pass_.query == Query{index, gen}) pass_.query = Query{};
        }
        gl_->DeleteQueries(1, &q->id);
        queries_.Free({index, gen});
      }
      break;
  }
}

// Deletes every GL object still held and empties the arenas, so the context must be current.
// Calling it again finds nothing left to delete.
void Device::Close() {
  // Queued destroys can be dropped, since their resources are still in the arenas and are deleted
  // with the rest below.
  pending_.clear();
  inFrame_ = false;
  pass_.active = false;
  // Objects are unbound before they are deleted; GL only marks a program that is in use and keeps
  // it until it is released.
  if (cache_.VertexArray() != 0) cache_.BindVertexArray(0);
  if (cache_.Program() != 0) cache_.UseProgram(0);
  if (cache_.Framebuffer() != 0) cache_.BindFramebuffer(0);
  // The cached framebuffers go before the textures attached to them.
  deleteFramebuffers();
  closeWindowStandIn();
  standInWindow_ = false;
  // Ended before the query objects are deleted, so that none is deleted while it still records.
  if (activeQuery_ != 0) gl_->EndQuery(GL_TIME_ELAPSED);
  pipelines_.Each([&](auto, detail::glPipeline* p) { gl_->DeleteVertexArrays(1, &p->vao); });
  shaders_.Each([&](auto, detail::glShader* s) { gl_->DeleteProgram(s->program); });
  samplers_.Each([&](auto, detail::glSampler* s) { gl_->DeleteSamplers(1, &s->id); });
  textures_.Each([&](auto, detail::glTexture* t) { gl_->DeleteTextures(1, &t->id); });
  buffers_.Each([&](auto, detail::glBuffer* b) { gl_->DeleteBuffers(1, &b->id); });
  queries_.Each([&](auto, detail::glQuery* q) { gl_->DeleteQueries(1, &q->id); });
  // The walks above delete only the GL names. Clearing the arenas afterwards is what empties the
  // slots.
  buffers_.Clear();
  textures_.Clear();
  samplers_.Clear();
  shaders_.Clear();
  pipelines_.Clear();
  queries_.Clear();
  pass_.reset();
  activeQuery_ = 0;
  cache_.Invalidate();
}

// The counts come from the arenas, so a resource whose destroy is queued inside a frame is still
// counted until EndFrame.
gpu::ResourceStats Device::ResourceStats() const {
  gpu::ResourceStats s;
  s.Buffers = buffers_.Len();
  s.Textures = textures_.Len();
  s.Samplers = samplers_.Len();
  s.Shaders = shaders_.Len();
  s.Pipelines = pipelines_.Len();
  s.Framebuffers = int64_t(fbos_.size());
  // Each is not const, but this walk only reads.
  const_cast<core::handle::Arena<detail::glTexture>&>(textures_).Each(
      [&](auto, const detail::glTexture* t) { s.TextureStorageBytes += t->desc.StorageBytes(); });
  return s;
}

}  // namespace vorn::gpu::gl33
