// For tests that need an OpenGL 3.3 core context, or an OpenGL ES 3.0 one (what WebGL 2
// gives a browser), without a display server: an EGL context on Mesa's surfaceless
// platform with a small pbuffer as its default framebuffer (the software renderer serves
// where there is no GPU). Tests call Get() (or Get(Kind::ES)) and skip with Reason() when
// it gives nothing; each Get makes its context current.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace vorn::gpu::gl33::testing {

class GLContext {
 public:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  enum class Kind { Desktop, ES };

  // The process-wide context of that kind, current on the calling (main) thread; null
  // when none.
  static GLContext* Get(Kind kind = Kind::Desktop) {
    static GLContext desktop(Kind::Desktop);
    static GLContext es(Kind::ES);
    GLContext& c = kind == Kind::ES ? es : desktop;
    if (!c.ok_) return nullptr;
    eglBindAPI(kind == Kind::ES ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    eglMakeCurrent(c.dpy_, c.surf_, c.surf_, c.ctx_);
    return &c;
  }
  static const std::string& Reason(Kind kind = Kind::Desktop) {
    Get(kind);
    return reason(kind);
  }
  static void* Proc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
  // The kind's name in a parameterised test's name.
  static const char* Name(Kind kind) { return kind == Kind::ES ? "ES" : "Desktop"; }

 private:
  static std::string& reason(Kind kind) {
    static std::string r[2];
    return r[kind == Kind::ES ? 1 : 0];
  }

  explicit GLContext(Kind kind) : kind_(kind) {
    const bool es = kind == Kind::ES;
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) { fail("EGL has no eglGetPlatformDisplayEXT"); return; }
    dpy_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, &major, &minor)) {
      { fail("no surfaceless EGL display (install libegl-mesa0 and libgl1-mesa-dri)"); return; }
    }
    eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                               EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                               EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfg = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(dpy_, cfgAttrs, &cfg, 1, &n) || n < 1) {
      fail(es ? "no EGL config for OpenGL ES 3" : "no EGL config for OpenGL");
      return;
    }
    const EGLint pb[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
    surf_ = eglCreatePbufferSurface(dpy_, cfg, pb);
    const EGLint ctxAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLint esAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    ctx_ = eglCreateContext(dpy_, cfg, EGL_NO_CONTEXT, es ? esAttrs : ctxAttrs);
    if (surf_ == EGL_NO_SURFACE || ctx_ == EGL_NO_CONTEXT) {
      fail(es ? "no OpenGL ES 3.0 context through EGL" : "no OpenGL 3.3 core context through EGL");
      return;
    }
    if (!eglMakeCurrent(dpy_, surf_, surf_, ctx_)) { fail("cannot make the EGL context current"); return; }
    ok_ = true;
  }

  void fail(const char* why) { reason(kind_) = why; }

  Kind kind_;
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLSurface surf_ = EGL_NO_SURFACE;
  ::EGLContext ctx_ = EGL_NO_CONTEXT;
  bool ok_ = false;
};

}  // namespace vorn::gpu::gl33::testing
