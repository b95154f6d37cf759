#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/sdl/desktop.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/untracked.hpp"
#include "vorn/platform/sdl/x11clip.hpp"

namespace vorn::platform::sdl {

namespace errs = core::errs;

namespace platform_detail {

errs::Error sdlError(errs::Code code, std::string msg) {
  return errs::New(code, std::move(msg), errs::F("sdl", std::string(Sdl().SDL_GetError())));
}

// The error box of fatal start-up failures, installed as the platform's Alert hook as
// soon as this package is part of the program.
bool errorBox(std::string_view title, std::string_view message) {
  // Opening SDL for the box alone is worth it: the error is fatal anyway.
  if (!LoadSdl().empty()) return false;
  const std::string t(title), m(message);
  return Sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), nullptr) == 0;
}

const bool alertInstalled = [] {
  Alert = errorBox;
  return true;
}();

// GL_VERSION and GL_RENDERER of the current context as "version (renderer)".
std::string glIdentity() {
  using getString = const unsigned char* (*)(unsigned);
  auto gs = reinterpret_cast<getString>(Sdl().SDL_GL_GetProcAddress("glGetString"));
  auto str = [&](unsigned name) -> std::string {
    if (!gs) return "";
    const unsigned char* s = gs(name);
    return s ? reinterpret_cast<const char*>(s) : "";
  };
  constexpr unsigned kVersion = 0x1F02, kRenderer = 0x1F01;
  return str(kVersion) + " (" + str(kRenderer) + ")";
}

// A context with SDL's default attributes, to name what the driver offers when a 3.3
// core context fails; empty when no context at all can be made.
std::string glProbe(SDL_Window* win) {
  Sdl().SDL_GL_ResetAttributes();
  [[maybe_unused]] Untracked untracked;
  SDL_GLContext ctx = Sdl().SDL_GL_CreateContext(win);
  if (!ctx) return "";
  std::string text;
  if (Sdl().SDL_GL_MakeCurrent(win, ctx) == 0) text = glIdentity();
  if (text.size() > 255) text.resize(255);
  Sdl().SDL_GL_MakeCurrent(win, nullptr);
  Sdl().SDL_GL_DeleteContext(ctx);
  return text;
}

}  // namespace platform_detail

Platform::Platform() : dialogCancel_(std::make_shared<std::atomic<bool>>(false)) {}

Platform::~Platform() { Shutdown(); }

Result<std::unique_ptr<Platform>> Platform::New() {
  (void)platform_detail::alertInstalled;
  Boot("sdl", "init");
  [[maybe_unused]] Untracked untracked;
  // The library is opened here, not at program start: commands without a window never
  // map it.
  if (const std::string& why = LoadSdl(); !why.empty()) {
    Boot("sdl", "init failed: cannot load SDL 2: " + why);
    return std::unexpected(errs::New("platform.init", "SDL 2 cannot be loaded", errs::F("sdl", why)));
  }
  if (!Metadata.Name.empty()) Sdl().SDL_SetHint(SDL_HINT_APP_NAME, Metadata.Name.c_str());
  if (!Metadata.Identifier.empty()) Sdl().SDL_SetHint("SDL_VIDEO_X11_WMCLASS", Metadata.Identifier.c_str());
  // Composition text longer than an event's fixed buffer arrives whole.
  Sdl().SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (Sdl().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Boot("sdl", std::string("init failed: ") + Sdl().SDL_GetError());
    return std::unexpected(platform_detail::sdlError("platform.init", "SDL_Init failed"));
  }
  (void)Sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // no gamepads is fine
  std::unique_ptr<Platform> p(new Platform());
  SDL_version v{};
  Sdl().SDL_GetVersion(&v);
  const char* driver = Sdl().SDL_GetCurrentVideoDriver();
  p->start_ = Sdl().SDL_GetPerformanceCounter();
  p->info_ = {"linux", "amd64", "sdl2", fmt::format("{}.{}.{}", v.major, v.minor, v.patch), driver ? driver : "unknown"};
  Boot("sdl", fmt::format("SDL {}, video {}", p->info_.Version, p->info_.VideoDriver));
  p->x11_ = std::make_unique<X11Clipboard>();
  p->bus_ = std::make_unique<DesktopBus>();
  return p;
}

double Platform::Now() {
  const uint64_t ticks = Sdl().SDL_GetPerformanceCounter() - start_;
  return double(ticks) / double(Sdl().SDL_GetPerformanceFrequency());
}

Result<std::shared_ptr<platform::Window>> Platform::CreateWindow(const WindowDesc& d) {
  if (win_) return std::unexpected(errs::New("platform.window", "only one window is supported"));
  bool attrOK = true;
  auto attr = [&](SDL_GLattr a, int v) { attrOK = Sdl().SDL_GL_SetAttribute(a, v) == 0 && attrOK; };
  attr(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  attr(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  attr(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  attr(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | (d.Debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0));
  attr(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, d.SRGB ? 1 : 0);
  attr(SDL_GL_DOUBLEBUFFER, 1);
  attr(SDL_GL_RED_SIZE, 8);
  attr(SDL_GL_GREEN_SIZE, 8);
  attr(SDL_GL_BLUE_SIZE, 8);
  attr(SDL_GL_ALPHA_SIZE, 8);
  attr(SDL_GL_DEPTH_SIZE, 24);
  attr(SDL_GL_STENCIL_SIZE, 8);
  if (!attrOK) return std::unexpected(platform_detail::sdlError("platform.context", "SDL_GL_SetAttribute failed"));

  // A window without a size cannot carry a drawable; SDL would refuse it with a vaguer
  // text, so say so first.
  const int w = int(std::clamp<int64_t>(d.Width, 0, 1 << 16));
  const int h = int(std::clamp<int64_t>(d.Height, 0, 1 << 16));
  Boot("window", fmt::format("{}x{} hidden={}", d.Width, d.Height, d.Hidden ? "true" : "false"));
  if (w <= 0 || h <= 0) {
    Sdl().SDL_SetError("window size %dx%d has no area", w, h);
    Boot("window", std::string("failed: ") + Sdl().SDL_GetError());
    return std::unexpected(
        platform_detail::sdlError("platform.window", std::string("cannot open a window: ") + Sdl().SDL_GetError()));
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (d.Resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (d.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (d.HighDPI) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  const std::string title = d.Title.substr(0, 1023);
  // On the first display's usable area: a window larger than a small screen would open
  // with its menu bar above the top edge. A hidden window is nobody's to see: it keeps the
  // size asked for, so what it draws (a play test's screenshot) is the whole frame even on
  // a display smaller than the game (or on the offscreen driver's 1024 × 768).
  int x = int(SDL_WINDOWPOS_UNDEFINED), y = int(SDL_WINDOWPOS_UNDEFINED), pw = w, ph = h;
  if (SDL_Rect area{}; !d.Fullscreen && !d.Hidden && Sdl().SDL_GetDisplayUsableBounds(0, &area) == 0) {
    if (const WindowPlace at = PlaceWindow(area.x, area.y, area.w, area.h, w, h, d.Resizable); at.Placed) {
      x = int(at.X), y = int(at.Y), pw = int(at.W), ph = int(at.H);
      if (pw != w || ph != h) Boot("window", fmt::format("fitted to the display's usable area: {}x{}", pw, ph));
    }
  }
  SDL_Window* win = [&] {
    [[maybe_unused]] Untracked untracked;
    return Sdl().SDL_CreateWindow(title.c_str(), x, y, pw, ph, flags);
  }();
  if (!win) {
    Boot("window", std::string("failed: ") + Sdl().SDL_GetError());
    return std::unexpected(
        platform_detail::sdlError("platform.window", std::string("cannot open a window: ") + Sdl().SDL_GetError()));
  }
  SDL_GLContext ctx = [&] {
    [[maybe_unused]] Untracked untracked;
    return Sdl().SDL_GL_CreateContext(win);
  }();
  if (!ctx) {
    const std::string sdlErr = Sdl().SDL_GetError();
    const std::string probe = platform_detail::glProbe(win);
    Boot("gl", "3.3 core context failed: " + sdlErr + "; driver has " + probe);
    Sdl().SDL_DestroyWindow(win);
    Sdl().SDL_SetError("%s", sdlErr.c_str());
    return std::unexpected(platform_detail::sdlError(
        "platform.context",
        "OpenGL 3.3 is required, the graphics driver provides " + (probe.empty() ? "no OpenGL at all" : probe) +
            ". Install the driver from the GPU vendor; in a virtual machine or over Remote Desktop turn on 3D "
            "acceleration or run Vorn on the host"));
  }
  if (Sdl().SDL_GL_MakeCurrent(win, ctx) != 0) {
    Boot("gl", std::string("make current failed: ") + Sdl().SDL_GetError());
    const std::string sdlErr = Sdl().SDL_GetError();
    Sdl().SDL_GL_DeleteContext(ctx);
    Sdl().SDL_DestroyWindow(win);
    Sdl().SDL_SetError("%s", sdlErr.c_str());
    return std::unexpected(platform_detail::sdlError("platform.context", "SDL_GL_MakeCurrent failed"));
  }
  Boot("gl", platform_detail::glIdentity());
  auto window = std::make_shared<Window>(this, win, ctx, d.Fullscreen);
  window->SetVSync(d.VSync);
  Sdl().SDL_StopTextInput();
  window->SetIcon(Icons);
  if (!d.Hidden) Sdl().SDL_ShowWindow(win);
  window->refreshMetrics();
  win_ = window;
  Boot("window", "shown");
  return std::shared_ptr<platform::Window>(window);
}

void Platform::Shutdown() {
  if (shutdown_) return;
  shutdown_ = true;
  dialogCancel_->store(true);
  if (audio_) audio_->Close();
  audio_.reset();
  if (win_) win_->Close();
  for (SDL_Cursor*& c : cursors_) {
    if (c) Sdl().SDL_FreeCursor(c);
    c = nullptr;
  }
  for (auto& [id, gc] : pads_) Sdl().SDL_GameControllerClose(static_cast<SDL_GameController*>(gc));
  pads_.clear();
  x11_.reset();
  bus_.reset();
  Sdl().SDL_Quit();
}

// ---- window -------------------------------------------------------------------

Window::Window(Platform* p, SDL_Window* win, void* ctx, bool fullscreen)
    : p_(p), win_(win), ctx_(ctx), fullscreen_(fullscreen) {}

Window::~Window() { Close(); }

void Window::Close() {
  if (!win_) return;
  if (ctx_) Sdl().SDL_GL_DeleteContext(ctx_);
  Sdl().SDL_DestroyWindow(win_);
  ctx_ = nullptr;
  win_ = nullptr;
  if (p_ && p_->win_.get() == this) p_->win_.reset();
}

Status Window::MakeCurrent() {
  if (!win_ || Sdl().SDL_GL_MakeCurrent(win_, ctx_) != 0) {
    return std::unexpected(platform_detail::sdlError("platform.context", "SDL_GL_MakeCurrent failed"));
  }
  return {};
}

void* Window::GLProcAddress(const char* name) const { return Sdl().SDL_GL_GetProcAddress(name); }

void Window::refreshMetrics() {
  if (!win_) return;
  int lw = 0, lh = 0, pw = 0, ph = 0;
  Sdl().SDL_GetWindowSize(win_, &lw, &lh);
  Sdl().SDL_GL_GetDrawableSize(win_, &pw, &ph);
  metrics_.LogicalW = lw;
  metrics_.LogicalH = lh;
  metrics_.PixelW = pw;
  metrics_.PixelH = ph;
  // SDL 2 reports no density of its own: the drawable's pixels per layout unit.
  metrics_.PixelDensity = lw > 0 ? float(pw) / float(lw) : 0.0f;
  // Nor a content scale: the display's reported DPI against the 96 of scale 1.
  float ddpi = 0;
  const int display = Sdl().SDL_GetWindowDisplayIndex(win_);
  metrics_.DisplayScale = display >= 0 && Sdl().SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0
                              ? ddpi / 96.0f
                              : 0.0f;
}

void Window::SetTitle(std::string_view title) {
  if (!win_) return;
  char buf[1024];
  const size_t n = std::min(title.size(), sizeof buf - 1);
  std::memcpy(buf, title.data(), n);
  buf[n] = 0;
  Sdl().SDL_SetWindowTitle(win_, buf);
}

VSyncMode Window::SetVSync(VSyncMode m) {
  int interval = 0;
  if (m == VSyncMode::On) interval = 1;
  if (m == VSyncMode::Adaptive) interval = -1;
  if (Sdl().SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) Sdl().SDL_GL_SetSwapInterval(1);
  const int got = Sdl().SDL_GL_GetSwapInterval();
  vsync_ = got < 0 ? VSyncMode::Adaptive : got > 0 ? VSyncMode::On : VSyncMode::Off;
  return vsync_;
}

double Window::RefreshRate() const {
  if (!win_) return 0;
  SDL_DisplayMode mode{};
  if (Sdl().SDL_GetWindowDisplayMode(win_, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? double(mode.refresh_rate) : 0;
}

void Window::SetFullscreen(bool on) {
  if (win_ && Sdl().SDL_SetWindowFullscreen(win_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
}

namespace platform_detail {

// The start-up benchmark's probe: with VORN_FIRST_FRAME_FD naming a descriptor the process
// was started with, the first frame the process presents writes one byte to it and closes
// it, so the time to a first picture is read from outside without a trace.
void firstFrameShown() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* v = std::getenv("VORN_FIRST_FRAME_FD");
    if (v == nullptr || *v == 0) return;
    const int fd = std::atoi(v);
    if (fd <= 2) return;
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    ::close(fd);
  });
}

}  // namespace platform_detail

void Window::SwapBuffers() {
  if (!win_) return;
  Sdl().SDL_GL_SwapWindow(win_);
  platform_detail::firstFrameShown();
}

// ---- audio ----------------------------------------------------------------------

Result<std::shared_ptr<AudioOutput>> Platform::OpenAudio(const AudioSpec& want) {
  AudioSpec spec = want;
  if (spec.Channels <= 0) spec.Channels = 2;
  if (spec.Frames <= 0) spec.Frames = 512;
  auto fail = [] { return std::unexpected(platform_detail::sdlError("platform.init", "SDL audio output failed")); };
  if (!Sdl().SDL_WasInit(SDL_INIT_AUDIO)) {
    [[maybe_unused]] Untracked untracked;
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail();
  }
  if (spec.SampleRate <= 0) {
    SDL_AudioSpec def{};
    char* name = nullptr;
    spec.SampleRate = Sdl().SDL_GetDefaultAudioInfo(&name, &def, 0) == 0 && def.freq > 0 ? def.freq : 48000;
    Sdl().SDL_free(name);
  }
  SDL_AudioSpec req{}, have{};
  req.freq = int(spec.SampleRate);
  req.format = AUDIO_F32LSB;
  req.channels = Uint8(std::clamp<int64_t>(spec.Channels, 1, 255));
  req.samples = Uint16(std::clamp<int64_t>(spec.Frames, 1, 65535));
  req.callback = nullptr;  // fed by pushing
  // No format changes allowed: SDL resamples and converts to the device itself.
  const SDL_AudioDeviceID dev = Sdl().SDL_OpenAudioDevice(nullptr, 0, &req, &have, 0);
  if (dev == 0) return fail();
  if (have.samples > 0) spec.Frames = have.samples;
  Sdl().SDL_PauseAudioDevice(dev, 0);  // a new device starts paused
  if (audio_) audio_->Close();
  audio_ = std::make_shared<Audio>(dev, spec);
  return std::shared_ptr<AudioOutput>(audio_);
}

void Audio::Close() {
  std::lock_guard lk(mu_);
  if (dev_ == 0) return;
  Sdl().SDL_CloseAudioDevice(dev_);
  dev_ = 0;
}

void Audio::Pause(bool paused) {
  std::lock_guard lk(mu_);
  if (dev_) Sdl().SDL_PauseAudioDevice(dev_, paused ? 1 : 0);
}

int64_t Audio::Queued() {
  std::lock_guard lk(mu_);
  if (!dev_) return 0;
  return int64_t(Sdl().SDL_GetQueuedAudioSize(dev_)) / (4 * spec_.Channels);
}

int64_t Audio::Write(std::span<const float> samples) {
  std::lock_guard lk(mu_);
  const int64_t frames = int64_t(samples.size()) / spec_.Channels;
  if (!dev_ || frames == 0) return 0;
  const size_t bytes = size_t(frames * spec_.Channels) * sizeof(float);
  return Sdl().SDL_QueueAudio(dev_, samples.data(), Uint32(bytes)) == 0 ? frames : 0;
}

uint32_t Audio::Device() {
  std::lock_guard lk(mu_);
  return dev_;
}

}  // namespace vorn::platform::sdl
