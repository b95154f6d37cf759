/*
 * Simulates a window system in memory. The window keeps its own mode and metrics but reaches into
 * the platform for clipboard, displays and event queue, so it must not be used after the platform
 * is gone. Size changes travel as events: SetWindowMode builds a resize, Push applies it to the
 * metrics at once, and the next PollEvents delivers it.
 */
#include "vorn/platform/headless/headless.hpp"

#include <fmt/format.h>

namespace vorn::platform::headless {

namespace errs = core::errs;

std::vector<Display> DefaultDisplays() {
  return {Display{1, "Headless", {1920, 1080, 60}, {{1920, 1080, 60}, {1280, 720, 60}}}};
}

// ---- window ---------------------------------------------------------------------

void Window::Close() {
  // An old window closed after Shutdown must not drop its successor. Clearing the pointer may
  // destroy this object, so nothing may follow it.
  if (p_->win_.get() == this) p_->win_ = nullptr;
}

std::optional<Bytes> Window::ClipboardData(std::string_view mime) {
  auto it = p_->clipData_.find(mime);
  if (it == p_->clipData_.end()) return std::nullopt;
  return it->second;
}

std::string Window::ClipboardText() { return p_->clipText_; }

bool Window::SetClipboardData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) {
  p_->clipData_.clear();
  p_->clipData_.emplace(std::string(mime), Bytes(data.begin(), data.end()));
  p_->clipText_ = std::string(text);
  return true;
}

void Window::SetClipboardText(std::string_view text) {
  p_->clipText_ = std::string(text);
  p_->clipData_.clear();
}

std::vector<Display> Window::Displays() {
  return p_->opts_.Displays.empty() ? DefaultDisplays() : p_->opts_.Displays;
}

Status Window::SetWindowMode(platform::WindowMode m, int64_t index, DisplayMode want) {
  const std::vector<Display> list = Displays();
  if (index < 0 || index >= int64_t(list.size())) {
    return std::unexpected(errs::New("platform.window", fmt::format("there is no display {}", index)));
  }
  const Display& d = list[size_t(index)];
  int64_t w = want.W, h = want.H;
  if (m == platform::WindowMode::Borderless) {
    w = d.Current.W;
    h = d.Current.H;
  } else if (m == platform::WindowMode::Fullscreen) {
    // Without a requested size, fullscreen takes the display's current one.
    if (w <= 0) {
      w = d.Current.W;
      h = d.Current.H;
    }
    if (!d.Has({w, h, 0})) {
      return std::unexpected(
          errs::New("platform.window", fmt::format("display {} has no mode {}x{}", d.Name, w, h)));
    }
  }
  // State changes only after all checks, so a refused mode leaves the window as it was.
  mode_ = m;
  display_ = index;
  fullscreen_ = m != platform::WindowMode::Windowed;
  // A windowed switch without a size keeps the metrics and queues nothing.
  if (w > 0 && h > 0) {
    Event e;
    e.Kind = EventKind::WindowResized;
    // Copying the current metrics first preserves density and scale.
    e.Window = metrics_;
    e.Window.LogicalW = e.Window.PixelW = w;
    e.Window.LogicalH = e.Window.PixelH = h;
    p_->Push(std::move(e));
  }
  return {};
}

// ---- platform ---------------------------------------------------------------------

Platform::Platform(Options opts) : opts_(std::move(opts)) {
  queue_.reserve(16);
  events_.reserve(16);
}

Result<std::shared_ptr<platform::Window>> Platform::CreateWindow(const WindowDesc& d) {
  if (win_) return std::unexpected(errs::New("platform.window", "headless platform supports a single window"));
  WindowMetrics m;
  m.LogicalW = m.PixelW = d.Width > 0 ? d.Width : 1280;
  m.LogicalH = m.PixelH = d.Height > 0 ? d.Height : 720;
  m.PixelDensity = 1;
  m.DisplayScale = 1;
  win_ = std::make_shared<Window>(this, m, d.VSync);
  return std::shared_ptr<platform::Window>(win_);
}

platform::Info Platform::Info() const { return {"linux", "amd64", "headless", "-", "none"}; }

double Platform::Now() { return opts_.FrameTime > 0 ? sim_ : clock_.Now(); }

void Platform::PollEvents(EventHandler handler) {
  // Time moves before audio and events, so a handler calling Now sees the new step.
  if (opts_.FrameTime > 0) sim_ += opts_.FrameTime;
  if (audio_) audio_->advance();
  if (queue_.empty()) return;
  // The handler may push: those events land in the new queue and wait for the next poll.
  std::swap(queue_, events_);
  // A handler must not poll again: a nested swap would exchange events_ under this loop.
  for (const Event& e : events_) handler(e);
  events_.clear();
}

Result<std::shared_ptr<AudioOutput>> Platform::OpenAudio(const AudioSpec& spec) {
  // Others may still hold the old output; once closed, it accepts no more frames.
  if (audio_) audio_->Close();
  // The output may outlive the platform (the pump holds it), so it reads a copy of the
  // clock, which shares its start.
  audio_ = std::make_shared<Audio>(spec.WithDefaults(), opts_.FrameTime, [clock = clock_] { return clock.Now(); });
  return std::shared_ptr<AudioOutput>(audio_);
}

void Platform::Push(Event e) {
  // Filling comes before applying, so a resize event with zero metrics leaves the window's size
  // unchanged instead of zeroing it.
  if (win_ && e.Window == WindowMetrics{}) e.Window = win_->metrics_;
  if (win_ && e.Kind == EventKind::WindowResized) win_->metrics_ = e.Window;
  queue_.push_back(std::move(e));
}

}  // namespace vorn::platform::headless
