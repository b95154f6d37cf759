// Shaders, pipelines and the per-draw binding of vertex buffers.
#include <charconv>

#include "vorn/gpu/gl33/gl.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace vorn::gpu::gl33 {

namespace errs = core::errs;
namespace vlog = core::log;
namespace gs = internal::glstate;

namespace shaders_detail {

// The number after a prefix: "ub3" with "ub" gives 3. An optional sign is allowed, the
// value must be 0 or more, and something must follow the prefix.
std::optional<int64_t> slotIndex(std::string_view name, std::string_view prefix) {
  // A bare prefix such as "ub" is turned away here, which also makes the read of rest[0] below
  // valid.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  bool negative = false;
  // from_chars takes no leading plus, so the sign is taken off by hand and applied after the
  // parse.
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  // The parse must use up the whole rest: "ub3x" stops at the x and "ub+" has nothing left after
  // its sign, so both give nullopt, as does a number too large for int64_t.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < 0) return std::nullopt;
  return v;
}

// GL reports an array uniform under its first element, so "tex2[0]" becomes "tex2" and can go
// through slotIndex. The result is a view into the caller's characters and must not outlive them.
std::string_view withoutArraySuffix(std::string_view n) {
  if (n.ends_with("[0]")) n.remove_suffix(3);
  return n;
}

// bindProgramSlots passes over a uniform whose type is not listed here, with neither a texture
// unit nor a warning, so a new sampler type in the shaders needs a case here.
bool isSampler(GLenum t) {
  switch (t) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D: return true;
    default: return false;
  }
}

// These names end up in the members that UniformBlockLayout returns. A type without a case, such
// as a mat3, comes out as "unknown" rather than as an error.
const char* typeName(GLenum t) {
  switch (t) {
    case GL_INT: return "int";
    case GL_FLOAT: return "float";
    case GL_FLOAT_VEC2: return "vec2";
    case GL_FLOAT_VEC3: return "vec3";
    case GL_FLOAT_VEC4: return "vec4";
    case GL_BOOL: return "bool";
    case GL_FLOAT_MAT4: return "mat4";
    default: return "unknown";
  }
}

GLenum primitiveMode(Primitive p) {
  switch (p) {
    case PrimitiveTriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveLines: return GL_LINES;
    case PrimitiveLineStrip: return GL_LINE_STRIP;
    case PrimitivePoints: return GL_POINTS;
    default: return GL_TRIANGLES;
  }
}

GLenum blendFactor(BlendFactor f) {
  switch (f) {
    case BlendZero: return GL_ZERO;
    case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDstAlpha: return GL_DST_ALPHA;
    case BlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendSrcColor: return GL_SRC_COLOR;
    case BlendOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendDstColor: return GL_DST_COLOR;
    case BlendOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum compareFunc(CompareFunc c) {
  switch (c) {
    case CompareLessEqual: return GL_LEQUAL;
    case CompareGreater: return GL_GREATER;
    case CompareGreaterEqual: return GL_GEQUAL;
    case CompareEqual: return GL_EQUAL;
    case CompareNotEqual: return GL_NOTEQUAL;
    case CompareAlways: return GL_ALWAYS;
    case CompareNever: return GL_NEVER;
    default: return GL_LESS;
  }
}

gs::Blend toBlend(const BlendState& b) {
  // With blending off the factors of the description are dropped, so all such pipelines carry the
  // same default state.
  if (!b.Enabled) return gs::Blend{};
  return {true, blendFactor(b.SrcRGB), blendFactor(b.DstRGB), blendFactor(b.SrcA), blendFactor(b.DstA)};
}

// size counts components, not bytes: VertexUNorm8x4 is 4 of GL_UNSIGNED_BYTE, four bytes in all.
// With normalized set, a stored 255 reads as 1.0 in the shader.
struct formatGL {
  int32_t size;
  GLenum type;
  bool normalized, integer;
};

formatGL vertexFormat(VertexFormat f) {
  switch (f) {
    case VertexFloat32x2: return {2, GL_FLOAT, false, false};
    case VertexFloat32x3: return {3, GL_FLOAT, false, false};
    case VertexFloat32x4: return {4, GL_FLOAT, false, false};
    case VertexUNorm8x4: return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexUint32: return {1, GL_UNSIGNED_INT, false, true};
    case VertexUint32x4: return {4, GL_UNSIGNED_INT, false, true};
    default: return {1, GL_FLOAT, false, false};
  }
}

}  // namespace shaders_detail


// Every stage other than StageFragment compiles as a vertex shader. On success the caller owns the
// returned shader object and must delete it; on failure it is already deleted here.
Result<uint32_t> Device::compileStage(ShaderStage stage, const std::string& source) {
  const GLuint s = gl_->CreateShader(stage == StageFragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
  const GLchar* src = source.c_str();
  gl_->ShaderSource(s, 1, &src, nullptr);
  gl_->CompileShader(s);
  GLint ok = 0;
  gl_->GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log belongs to the shader object, so it is read before the delete.
    std::string log = shaderLog(s);
    gl_->DeleteShader(s);
    return std::unexpected(errs::New("gpu.shader.compile", "shader compile failed", errs::F("stage", String(stage)),
                                     errs::F("log", log)));
  }
  return s;
}

namespace shaders_detail {

std::string trimLog(std::string log) {
  // GL counts the terminating zero in the log length, so the buffers filled by shaderLog and
  // programLog end in '\0', often after a newline.
  while (!log.empty() && (log.back() == '\0' || log.back() == '\r' || log.back() == '\n' || log.back() == ' ')) {
    log.pop_back();
  }
  return log;
}

}  // namespace shaders_detail

std::string Device::shaderLog(uint32_t name) {
  GLint n = 0;
  gl_->GetShaderiv(name, GL_INFO_LOG_LENGTH, &n);
  // A length of 1 is the terminator alone, which means an empty log.
  if (n < 2) return "";
  std::string log(size_t(n), '\0');
  gl_->GetShaderInfoLog(name, n, nullptr, log.data());
  return shaders_detail::trimLog(std::move(log));
}

std::string Device::programLog(uint32_t name) {
  GLint n = 0;
  gl_->GetProgramiv(name, GL_INFO_LOG_LENGTH, &n);
  if (n < 2) return "";
  std::string log(size_t(n), '\0');
  gl_->GetProgramInfoLog(name, n, nullptr, log.data());
  return shaders_detail::trimLog(std::move(log));
}

Result<Shader> Device::CreateShader(const ShaderDesc& d) {
  if (d.Sources.empty()) {
    return std::unexpected(errs::New("gpu.shader.link", "shader has no stages", errs::F("label", d.Label)));
  }
  const GLuint program = gl_->CreateProgram();
  std::vector<GLuint> stages;
  // Detaching comes first because GL puts off deleting a shader for as long as it is attached to a
  // program.
  auto dropStages = [&] {
    for (GLuint s : stages) {
      gl_->DetachShader(program, s);
      gl_->DeleteShader(s);
    }
  };
  for (const ShaderSource& src : d.Sources) {
    auto s = compileStage(src.Stage, src.Source);
    if (!s) {
      // The list holds the stages compiled before this one; the failing stage was deleted by
      // compileStage and was never added.
      dropStages();
      gl_->DeleteProgram(program);
      errs::Error e = s.error();
      e.With(errs::F("label", d.Label));
      return std::unexpected(e);
    }
    gl_->AttachShader(program, *s);
    stages.push_back(*s);
  }
  gl_->LinkProgram(program);
  GLint linked = 0;
  gl_->GetProgramiv(program, GL_LINK_STATUS, &linked);
  // A linked program keeps its own executable and needs its shader objects no more. Dropping them
  // before the check covers both outcomes, and the link log stays readable because it belongs to
  // the program.
  dropStages();
  if (!linked) {
    std::string log = programLog(program);
    gl_->DeleteProgram(program);
    return std::unexpected(
        errs::New("gpu.shader.link", "shader link failed", errs::F("label", d.Label), errs::F("log", log)));
  }
  // Block indices and uniform locations exist once the link has succeeded, so the slots are bound
  // here. The handle is allocated last, so a failed compile or link leaves no record behind.
  bindProgramSlots(program, d.Label);
  label(GL_PROGRAM, program, d.Label);
  auto [h, rec] = shaders_.Alloc();
  rec->program = program;
  return ConvertHandle<shaderTag>(h);
}

void Device::bindProgramSlots(uint32_t program, const std::string& labelText) {
  char name[256];
  GLint blocks = 0;
  gl_->GetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; i++) {
    GLsizei len = 0;
    gl_->GetActiveUniformBlockName(program, GLuint(i), sizeof name, &len, name);
    const std::string_view n(name, size_t(std::max(len, 0)));
    // ub0 to ub15 are accepted. A block named otherwise, or "ub16", gets the warning and stays on
    // GL's initial binding point 0.
    if (auto slot = shaders_detail::slotIndex(n, "ub"); slot && *slot < 16) {
      gl_->UniformBlockBinding(program, GLuint(i), GLuint(*slot));
    } else {
      log_.Warn("uniform block does not follow ubN naming", vlog::F("shader", labelText), vlog::F("block", n));
    }
  }
  // Uniform1i writes to the program in use, so this one must be current. Going through the cache
  // keeps its record in step with GL.
  cache_.UseProgram(program);
  GLint uniforms = 0;
  gl_->GetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint i = 0; i < uniforms; i++) {
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    gl_->GetActiveUniform(program, GLuint(i), sizeof name, &len, &size, &type, name);
    if (!shaders_detail::isSampler(type)) continue;
    const std::string n(shaders_detail::withoutArraySuffix(std::string_view(name, size_t(std::max(len, 0)))));
    // The highest unit taken is tex14; "tex15" gets the warning, and its sampler keeps the initial
    // unit 0.
    if (auto unit = shaders_detail::slotIndex(n, "tex"); unit && *unit < 15) {
      gl_->Uniform1i(gl_->GetUniformLocation(program, n.c_str()), GLint(*unit));
    } else {
      log_.Warn("sampler uniform does not follow texN naming", vlog::F("shader", labelText), vlog::F("uniform", n));
    }
  }
}

// There are three outcomes: an error for an invalid shader handle, an empty optional when the
// linked program has no active block of that name, and otherwise the layout with its size in
// bytes.
Result<std::optional<gpu::UniformBlockLayout>> Device::UniformBlockLayout(Shader s, int64_t block) {
  const detail::glShader* rec = shaders_.Get(ConvertHandle<detail::glShader>(s));
  if (!rec) return std::unexpected(errs::New("gpu.handle.invalid", "uniform layout: invalid shader"));
  const std::string blockName = "ub" + std::to_string(block);
  const GLuint index = gl_->GetUniformBlockIndex(rec->program, blockName.c_str());
  if (index == GL_INVALID_INDEX) return std::optional<gpu::UniformBlockLayout>();
  gpu::UniformBlockLayout out;
  GLint size = 0, count = 0;
  gl_->GetActiveUniformBlockiv(rec->program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  gl_->GetActiveUniformBlockiv(rec->program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
  out.Size = size;
  // A block without active uniforms returns its size and no members.
  if (count <= 0) return std::optional(out);
  std::vector<GLint> indices(static_cast<size_t>(count));
  gl_->GetActiveUniformBlockiv(rec->program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices.data());
  char name[256];
  for (GLint ui : indices) {
    GLsizei len = 0;
    GLint arraySize = 0;
    GLenum type = 0;
    gl_->GetActiveUniform(rec->program, GLuint(ui), sizeof name, &len, &arraySize, &type, name);
    GLint offset = 0;
    const GLuint u = GLuint(ui);
    // The offset is in bytes from the start of the block. An array member is listed once, without
    // its "[0]", at the offset of its first element.
    gl_->GetActiveUniformsiv(rec->program, 1, &u, GL_UNIFORM_OFFSET, &offset);
    out.Members.push_back({std::string(shaders_detail::withoutArraySuffix(std::string_view(name, size_t(std::max(len, 0))))),
                           shaders_detail::typeName(type), offset});
  }
  return std::optional(out);
}

Result<Pipeline> Device::CreatePipeline(const PipelineDesc& d) {
  if (Status s = ValidateVertexLayout(d.Layout, caps_); !s) return std::unexpected(s.error());
  const detail::glShader* sh = shaders_.Get(ConvertHandle<detail::glShader>(d.Shader));
  if (!sh) {
    return std::unexpected(
        errs::New("gpu.handle.invalid", "pipeline shader handle is invalid", errs::F("label", d.Label)));
  }
  detail::glPipeline p{};
  // The program's GL name is copied, so SetPipeline and prepare use it without looking the shader
  // handle up again.
  p.program = sh->program;
  p.prim = d.Primitive;
  p.mode = shaders_detail::primitiveMode(d.Primitive);
  p.blend = shaders_detail::toBlend(d.Blend);
  p.depth = {d.Depth.Test, d.Depth.Write, shaders_detail::compareFunc(d.Depth.Compare)};
  p.cull = d.Cull == CullBack ? gs::Cull{true, GL_BACK} : d.Cull == CullFront ? gs::Cull{true, GL_FRONT} : gs::Cull{};
  for (const VertexAttr& a : d.Layout.Attrs) {
    // A pass has four vertex slots, 0 to 3. This check must come before the strides and used flags
    // are indexed by slot.
    if (a.Slot > 3) {
      return std::unexpected(errs::New("gpu.resource", "vertex slot out of range", errs::F("label", d.Label),
                                       errs::F("slot", int(a.Slot))));
    }
    // GL reads a stride of 0 as tightly packed, not as a step of zero bytes, so it is refused.
    if (d.Layout.Strides[a.Slot] == 0) {
      return std::unexpected(errs::New("gpu.resource", "vertex slot has zero stride", errs::F("label", d.Label),
                                       errs::F("slot", int(a.Slot))));
    }
    const shaders_detail::formatGL f = shaders_detail::vertexFormat(a.Format);
    p.attrs.push_back({a.Location, a.Slot, f.size, f.type, f.normalized, f.integer,
                       int32_t(d.Layout.Strides[a.Slot]), int64_t(a.Offset)});
    p.used[a.Slot] = true;
  }
  // Every check on the description is done by now, so the early returns above have no GL object to
  // free.
  gl_->GenVertexArrays(1, &p.vao);
  cache_.BindVertexArray(p.vao);
  // Enabled arrays and divisors are stored in the vertex array object, so they are set once here;
  // buffers are attached at draw time by prepare. A divisor of 1 steps the attribute once per
  // instance, 0 once per vertex.
  for (const gs::Attrib& a : p.attrs) {
    gl_->EnableVertexAttribArray(a.Location);
    gl_->VertexAttribDivisor(a.Location, d.Layout.PerInstance[size_t(a.Slot)] ? 1 : 0);
  }
  label(GL_VERTEX_ARRAY, p.vao, d.Label);
  if (Status s = checkError("create pipeline", d.Label); !s) {
    // Deleting a bound vertex array makes GL fall back to 0 without the cache knowing, so it is
    // unbound through the cache first.
    if (cache_.VertexArray() != 0) cache_.BindVertexArray(0);
    gl_->DeleteVertexArrays(1, &p.vao);
    return std::unexpected(s.error());
  }
  auto [h, rec] = pipelines_.Alloc();
  *rec = std::move(p);
  return ConvertHandle<pipelineTag>(h);
}

namespace detail {

void pass::SetPipeline(Pipeline h) {
  glPipeline* p = d_->pipelines_.Get(ConvertHandle<glPipeline>(h));
  if (!p) {
    // Clearing the handle makes later draws find no pipeline in prepare, instead of going on with
    // the one set before.
    pipe = Pipeline{};
    return;
  }
  bool switched = d_->cache_.UseProgram(p->program);
  // The bind stands on the left of the || so that it runs even when the program has already
  // changed.
  switched = d_->cache_.BindVertexArray(p->vao) || switched;
  d_->cache_.SetBlend(p->blend);
  d_->cache_.SetDepth(p->depth);
  d_->cache_.SetCull(p->cull);
  // Setting the same pipeline twice in a row counts once, unless something else bound another
  // program or vertex array in between.
  if (switched || !(h == pipe)) d_->frame_.stats.PipelineSwitches++;
  pipe = h;
}

// Gets GL ready for one draw with the current pipeline and vertex buffers. It returns nullptr
// outside an active pass, or when the pipeline or a buffer it needs is invalid or cannot be bound.
glPipeline* pass::prepare(bool indexed) {
  if (!active) return nullptr;
  glPipeline* p = d_->pipelines_.Get(ConvertHandle<glPipeline>(pipe));
  if (!p) return nullptr;
  // Other work through the same cache, such as bindProgramSlots for a new shader, may have changed
  // these since SetPipeline, so they are bound again.
  d_->cache_.UseProgram(p->program);
  d_->cache_.BindVertexArray(p->vao);
  for (int slot = 0; slot < 4; slot++) {
    // Slots that no attribute reads are skipped, so a stale buffer left in one does not stop the
    // draw.
    if (!p->used[size_t(slot)]) continue;
    const Buffer b = vb[size_t(slot)];
    const glBuffer* buf = d_->buffers_.Get(ConvertHandle<glBuffer>(b));
    if (!buf) return nullptr;
    const int64_t off = vbOff[size_t(slot)];
    if (!p->bind.BindSlot(d_->api_, slot, {b.Index, b.Gen, uint32_t(off)}, buf->id, off, p->attrs)) return nullptr;
  }
  if (indexed) {
    // The index buffer binding is part of the vertex array object, so this must follow
    // BindVertexArray above.
    const glBuffer* buf = d_->buffers_.Get(ConvertHandle<glBuffer>(ib));
    if (!buf || !p->bind.BindIndex(d_->api_, {ib.Index, ib.Gen, 0}, buf->id)) return nullptr;
  }
  return p;
}

}  // namespace detail

}  // namespace vorn::gpu::gl33
