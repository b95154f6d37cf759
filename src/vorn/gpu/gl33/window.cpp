// The window of a context whose default framebuffer does not encode sRGB: WebGL 2 (a
// browser's canvas is never an sRGB surface) and an ES context on a linear EGL surface.
// The renderer writes linear colour and counts on the window to encode it, as an
// sRGB-capable desktop window does with GL_FRAMEBUFFER_SRGB; without that, every colour
// but black and white would show too dark. So the passes that draw to the window draw
// into an sRGB texture of the frame's size (encoded on every write, blended in linear
// light, exactly as the desktop window does), and EndFrame copies its stored bytes into
// the default framebuffer unchanged.
#include "vorn/gpu/gl33/gl.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace vorn::gpu::gl33 {

namespace vlog = core::log;

namespace window_detail {

// One triangle that covers the target; no vertex data.
constexpr const char* kWindowCopyVS = R"(#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Fetching from the sRGB texture decodes to linear; encoding again gives back the stored
// bytes, which the linear framebuffer keeps as they come.
constexpr const char* kWindowCopyFS = R"(#version 300 es
precision highp float;
uniform highp sampler2D windowColor;
out vec4 color;
void main() {
  vec4 c = texelFetch(windowColor, ivec2(gl_FragCoord.xy), 0);
  vec3 lo = c.rgb * 12.92;
  vec3 hi = 1.055 * pow(c.rgb, vec3(1.0 / 2.4)) - 0.055;
  color = vec4(mix(lo, hi, step(vec3(0.0031308), c.rgb)), c.a);
}
)";

}  // namespace window_detail

bool Device::startWindowStandIn() {
  auto vs = compileStage(StageVertex, window_detail::kWindowCopyVS);
  if (!vs) {
    log_.Error("cannot make the sRGB window copy", vlog::F("err", vs.error()));
    return false;
  }
  auto fs = compileStage(StageFragment, window_detail::kWindowCopyFS);
  if (!fs) {
    gl_->DeleteShader(*vs);
    log_.Error("cannot make the sRGB window copy", vlog::F("err", fs.error()));
    return false;
  }
  const GLuint program = gl_->CreateProgram();
  gl_->AttachShader(program, *vs);
  gl_->AttachShader(program, *fs);
  gl_->LinkProgram(program);
  gl_->DetachShader(program, *vs);
  gl_->DetachShader(program, *fs);
  gl_->DeleteShader(*vs);
  gl_->DeleteShader(*fs);
  GLint linked = 0;
  gl_->GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    log_.Error("cannot make the sRGB window copy", vlog::F("log", programLog(program)));
    gl_->DeleteProgram(program);
    return false;
  }
  cache_.UseProgram(program);
  gl_->Uniform1i(gl_->GetUniformLocation(program, "windowColor"), 0);
  win_.program = program;
  gl_->GenVertexArrays(1, &win_.vao);
  GLuint tex[2] = {0, 0};
  gl_->GenTextures(2, tex);
  win_.color = tex[0];
  win_.depth = tex[1];
  gl_->GenFramebuffers(1, &win_.fbo);
  return true;
}

uint32_t Device::windowFramebuffer() {
  if (!standInWindow_) return 0;
  if (win_.w == fbW_ && win_.h == fbH_ && win_.fbo != 0) {
    win_.drawn = true;
    return win_.fbo;
  }
  if (fbW_ < 1 || fbH_ < 1) return 0;
  drainErrors();
  bindScratch(GL_TEXTURE_2D, win_.color);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(fbW_), GLsizei(fbH_), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  nullptr);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  bindScratch(GL_TEXTURE_2D, win_.depth);
  gl_->TexImage2D(GL_TEXTURE_2D, 0, depth_.internal, GLsizei(fbW_), GLsizei(fbH_), 0, depth_.format, depth_.xtype,
                  nullptr);
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  cache_.BindFramebuffer(win_.fbo);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, win_.color, 0);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, depth_.attach, GL_TEXTURE_2D, win_.depth, 0);
  const GLenum status = gl_->CheckFramebufferStatus(GL_FRAMEBUFFER);
  const GLenum err = gl_->GetError();
  if (status != GL_FRAMEBUFFER_COMPLETE || err != GL_NO_ERROR) {
    // Drawing unencoded beats drawing nothing.
    log_.Error("the sRGB window stand-in is incomplete; the window shows linear colour",
               vlog::F("gl", GLErrorName(err)), vlog::F("w", fbW_), vlog::F("h", fbH_));
    cache_.BindFramebuffer(0);
    closeWindowStandIn();
    standInWindow_ = false;
    return 0;
  }
  win_.w = fbW_;
  win_.h = fbH_;
  win_.drawn = true;
  return win_.fbo;
}

void Device::presentWindowStandIn() {
  if (!win_.drawn) return;
  cache_.BindFramebuffer(0);
  cache_.SetViewport({0, 0, int32_t(win_.w), int32_t(win_.h)});
  cache_.SetScissor(false, {});
  cache_.SetBlend({false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO});
  cache_.SetDepth({false, false, GL_ALWAYS});
  cache_.SetCull({false, GL_BACK});
  cache_.UseProgram(win_.program);
  cache_.BindVertexArray(win_.vao);
  cache_.BindSampler(0, 0);
  cache_.BindTexture(0, win_.color);
  gl_->DrawArrays(GL_TRIANGLES, 0, 3);
}

void Device::closeWindowStandIn() {
  if (win_.fbo != 0) {
    cache_.ForgetFramebuffer(win_.fbo);
    gl_->DeleteFramebuffers(1, &win_.fbo);
  }
  for (uint32_t t : {win_.color, win_.depth}) {
    if (t == 0) continue;
    cache_.ForgetTexture(t);
    gl_->DeleteTextures(1, &t);
  }
  if (win_.vao != 0) {
    cache_.ForgetVertexArray(win_.vao);
    gl_->DeleteVertexArrays(1, &win_.vao);
  }
  if (win_.program != 0) {
    cache_.ForgetProgram(win_.program);
    gl_->DeleteProgram(win_.program);
  }
  win_ = {};
}

}  // namespace vorn::gpu::gl33
