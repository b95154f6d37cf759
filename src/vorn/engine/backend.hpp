// What the engine uses of the platform (window, events, clock, input) and of the GPU
// device: the operations the builder and the frame loop call, and nothing else. The
// desktop platform and the OpenGL device implement these; the engine carries a headless
// platform and a null device of its own, so it runs without a window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::log {
class Logger;
}

namespace vorn::engine {

// ---- platform --------------------------------------------------------------------

// Vertical synchronisation: 0 off, 1 on, 2 adaptive.
using VSyncMode = uint8_t;
inline constexpr VSyncMode VSyncOff = 0, VSyncOn = 1, VSyncAdaptive = 2;
// "off", "on", "adaptive"; "unknown" for any other value.
std::string_view VSyncName(VSyncMode m);

struct WindowMetrics {
  int64_t LogicalW = 0, LogicalH = 0;
  int64_t PixelW = 0, PixelH = 0;
  float PixelDensity = 0;
  float DisplayScale = 0;

  // PixelW / LogicalW when both are positive, else PixelDensity when positive, else 1.
  float Density() const;
};

struct WindowDesc {
  std::string Title{};
  int64_t Width = 0, Height = 0;
  bool Resizable = false, Fullscreen = false, HighDPI = false, SRGB = false, Debug = false, Hidden = false;
  VSyncMode VSync = VSyncOff;
};

enum class EventKind : uint8_t {
  Quit,
  WindowResized,
  WindowFocusGained,
  WindowFocusLost,
  WindowMinimized,
  WindowRestored,
  KeyDown,
  KeyUp,
  TextInput,
  MouseMove,
  MouseDown,
  MouseUp,
  MouseWheel,
};

struct Event {
  EventKind Kind{};
  WindowMetrics Window{};  // the window events carry the new metrics
  int32_t Key = 0;         // key code of key events
  int32_t Button = 0;      // mouse button of button events
  float X = 0, Y = 0;      // mouse position, or wheel amounts
};

struct PlatformInfo {
  std::string OS{}, Arch{}, Backend{}, Version{}, VideoDriver{};
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void Close() = 0;
  virtual WindowMetrics Metrics() const = 0;
  // Applies a mode and returns the one applied.
  virtual VSyncMode SetVSync(VSyncMode m) = 0;
  virtual void SwapBuffers() = 0;
};

// Optional capability of a window that can host the OpenGL device.
class GLWindow {
 public:
  virtual ~GLWindow() = default;
  virtual void* GLProcAddress(std::string_view name) = 0;
};

using EventHandler = std::function<void(const Event&)>;

class Platform {
 public:
  virtual ~Platform() = default;
  virtual core::errs::Result<std::unique_ptr<engine::Window>> CreateWindow(const WindowDesc& d) = 0;
  virtual PlatformInfo Info() const = 0;
  // Seconds on the platform's clock.
  virtual double Now() = 0;
  // Calls the handler once per pending event.
  virtual void PollEvents(const EventHandler& handle) = 0;
  virtual void Shutdown() = 0;
};

// Optional platform capabilities, found once when the engine is built.
class Driver {
 public:
  virtual ~Driver() = default;
  // Calls step once per display frame until it returns false.
  virtual void Drive(const std::function<bool()>& step) = 0;
};
class FrameClockResetter {
 public:
  virtual ~FrameClockResetter() = default;
  // Whether the frame clock must restart (the first step after it is 0).
  virtual bool ConsumeFrameClockReset() = 0;
};
class FrameLimiter {
 public:
  virtual ~FrameLimiter() = default;
  virtual void SetFrameLimit(double fps) = 0;
};

// ---- input -----------------------------------------------------------------------

// The input of one frame. Bit 1 of a key or button byte is "held", bit 2 "pressed this
// frame".
struct InputState {
  std::array<uint8_t, 512> Keys{};
  std::array<uint8_t, 8> Buttons{};
  float MouseX = 0, MouseY = 0;
  float WheelX = 0, WheelY = 0;

  // Rolls the state into a new frame: held bits stay, per-frame bits and wheel clear.
  void BeginFrame();
};

// Feeds an input event into the state; other kinds leave it as it is; a focus loss
// releases everything.
void ApplyInput(InputState& s, const Event& e);

// ---- GPU device ------------------------------------------------------------------

struct Capabilities {
  std::string Vendor{}, Renderer{}, Version{}, GLSL{};
  bool SRGB = false;
  bool DebugOutput = false;
};

struct FrameStats {
  uint32_t DrawCalls = 0, Vertices = 0, Triangles = 0, TexSwitches = 0, PipelineSwitches = 0;
};

// One frame of GPU work, open between the device's BeginFrame and EndFrame.
class GPUFrame {
 public:
  virtual ~GPUFrame() = default;
  virtual FrameStats Stats() const = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // The frame stays valid until EndFrame.
  virtual GPUFrame* BeginFrame(int64_t pixelW, int64_t pixelH) = 0;
  virtual void EndFrame() = 0;
  virtual Capabilities Caps() const = 0;
  virtual void Close() = 0;
};

// Optional device capability: reads the back buffer, bottom row first, into pixels of
// width × height × 4 bytes.
class BackbufferReader {
 public:
  virtual ~BackbufferReader() = default;
  virtual core::errs::Status ReadBackbuffer(int64_t w, int64_t h, std::span<uint8_t> pixels) = 0;
};

// ---- the engine's own headless back ends ----------------------------------------

struct HeadlessOptions {
  // Above 0: the clock is virtual and advances by this much at every event poll.
  double FrameTime = 0;
};

// A platform without a real window: its window has a fixed size and does nothing.
std::shared_ptr<Platform> NewHeadlessPlatform(HeadlessOptions o = {});
// A device that draws nothing and counts nothing; it cannot read back.
std::unique_ptr<Device> NewNullDevice();
// The OpenGL 3.3 device over a window's entry-point lookup. Until the GPU layer lands
// this fails, so a windowed build reports it.
core::errs::Result<std::unique_ptr<Device>> NewGLDevice(GLWindow& w, bool debug,
                                                        std::shared_ptr<core::log::Logger> log);
// The desktop platform. Until the platform layer lands this fails with "platform.init".
core::errs::Result<std::shared_ptr<Platform>> NewDesktopPlatform();

}  // namespace vorn::engine
