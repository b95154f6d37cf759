/*
 * Folds keyboard and mouse events into per-frame state, and supplies a platform, window and GPU
 * device that run with no display. Input is a cycle: BeginFrame drops what belonged to the last
 * frame, then ApplyInput adds the new events, so the order matters. The factories at the end
 * return the headless classes behind their interfaces, while the OpenGL and desktop ones return an
 * error value.
 */
#include "vorn/engine/backend.hpp"

#include <chrono>
#include <cstring>

namespace vorn::engine {

namespace errs = vorn::core::errs;

std::string_view VSyncName(VSyncMode m) {
  switch (m) {
    case VSyncOff: return "off";
    case VSyncOn: return "on";
    case VSyncAdaptive: return "adaptive";
    default: return "unknown";
  }
}

float WindowMetrics::Density() const {
  // Only the widths are compared: 2560 pixels over 1280 logical units gives 2. The check also
  // keeps a zero width out of the division.
  if (PixelW > 0 && LogicalW > 0) return float(PixelW) / float(LogicalW);
  if (PixelDensity > 0) return PixelDensity;
  return 1;
}

void InputState::BeginFrame() {
  // Masking with 1 turns 3 (held and just pressed) into 1, and 2 (pressed and released within one
  // frame) into 0.
  for (auto& k : Keys) k &= 1;
  for (auto& b : Buttons) b &= 1;
  WheelX = WheelY = 0;
}

void ApplyInput(InputState& s, const Event& e) {
  // A repeated down event for a held key leaves the byte alone, so the pressed bit is not raised
  // again in a later frame.
  auto press = [](uint8_t& b) { b = (b & 1) ? b : uint8_t(3); };
  switch (e.Kind) {
    case EventKind::KeyDown:
      if (e.Key >= 0 && size_t(e.Key) < s.Keys.size()) press(s.Keys[size_t(e.Key)]);
      break;
    case EventKind::KeyUp:
      // Clears the held bit alone: a down and an up between two BeginFrame calls leave 2, so a
      // quick tap still shows as pressed.
      if (e.Key >= 0 && size_t(e.Key) < s.Keys.size()) s.Keys[size_t(e.Key)] &= uint8_t(~1u);
      break;
    case EventKind::MouseDown:
      if (e.Button >= 0 && size_t(e.Button) < s.Buttons.size()) press(s.Buttons[size_t(e.Button)]);
      break;
    case EventKind::MouseUp:
      if (e.Button >= 0 && size_t(e.Button) < s.Buttons.size()) s.Buttons[size_t(e.Button)] &= uint8_t(~1u);
      break;
    case EventKind::MouseMove:
      s.MouseX = e.X;
      s.MouseY = e.Y;
      break;
    case EventKind::MouseWheel:
      s.WheelX += e.X;
      s.WheelY += e.Y;
      break;
    case EventKind::WindowFocusLost:
      s = InputState{};
      break;
    default:
      break;
  }
}

namespace {

class headlessWindow final : public Window {
 public:
  explicit headlessWindow(const WindowDesc& d) {
    m_.LogicalW = m_.PixelW = d.Width;
    m_.LogicalH = m_.PixelH = d.Height;
    m_.PixelDensity = 1;
    m_.DisplayScale = 1;
  }
  void Close() override {}
  WindowMetrics Metrics() const override { return m_; }
  // Nothing is presented, so nothing waits for the display.
  VSyncMode SetVSync(VSyncMode) override { return VSyncOff; }
  void SwapBuffers() override {}

 private:
  WindowMetrics m_;
};

class headlessPlatform final : public Platform {
 public:
  explicit headlessPlatform(HeadlessOptions o) : opt_(o), start_(std::chrono::steady_clock::now()) {}

  errs::Result<std::unique_ptr<Window>> CreateWindow(const WindowDesc& d) override {
    return std::unique_ptr<Window>(new headlessWindow(d));
  }
  PlatformInfo Info() const override {
    return PlatformInfo{.OS = "linux", .Arch = "amd64", .Backend = "headless", .Version = "", .VideoDriver = ""};
  }
  double Now() override {
    if (opt_.FrameTime > 0) return virtual_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void PollEvents(const EventHandler&) override {
    // With FrameTime 0.02, Now returns 0.06 after three polls, however long they took. The handler
    // is not called.
    if (opt_.FrameTime > 0) virtual_ += opt_.FrameTime;
  }
  void Shutdown() override {}

 private:
  HeadlessOptions opt_;
  std::chrono::steady_clock::time_point start_;
  double virtual_ = 0;
};

class nullFrame final : public GPUFrame {
 public:
  FrameStats Stats() const override { return {}; }
};

class nullDevice final : public Device {
 public:
  // The frame is a member of the device and is reused, so the caller must not delete it.
  GPUFrame* BeginFrame(int64_t, int64_t) override { return &frame_; }
  void EndFrame() override {}
  Capabilities Caps() const override { return Capabilities{.Vendor = "vorn", .Renderer = "null", .Version = "", .GLSL = ""}; }
  void Close() override {}

 private:
  nullFrame frame_;
};

}  // namespace

std::shared_ptr<Platform> NewHeadlessPlatform(HeadlessOptions o) { return std::make_shared<headlessPlatform>(o); }

std::unique_ptr<Device> NewNullDevice() { return std::make_unique<nullDevice>(); }

errs::Result<std::unique_ptr<Device>> NewGLDevice(GLWindow&, bool, std::shared_ptr<core::log::Logger>) {
  return std::unexpected(errs::New("gpu.init", "the OpenGL device is not part of this build"));
}

errs::Result<std::shared_ptr<Platform>> NewDesktopPlatform() {
  return std::unexpected(errs::New("platform.init", "the desktop platform is not part of this build"));
}

}  // namespace vorn::engine
