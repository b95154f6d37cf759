// A platform without a window system, input devices or a sound card, for tests, tools
// and runs without a display.
//  - Time is stepped (a positive FrameTime: each PollEvents adds exactly that much) or
//    real (Now follows the wall clock from New).
//  - Events come only from the program: Push queues any event for the next poll, and a
//    window-mode change queues the resize it causes. The window's metrics follow those
//    events, so layout code sees consistent sizes.
//  - The audio output consumes what is written at the sample rate on the same time base.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/platform/headless/audio.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::platform::headless {

struct Options {
  double FrameTime = 0;           // simulated seconds per poll; 0 or less: real time
  std::vector<Display> Displays;  // empty: one 1920 x 1080 display named "Headless"
};

class Platform;

class Window final : public platform::Window,
                     public Clipboard,
                     public Cursorer,
                     public MouseCapturer,
                     public TextInputer,
                     public Displayer {
 public:
  Window(Platform* p, WindowMetrics m, VSyncMode vsync) : p_(p), metrics_(m), vsync_(vsync) {}

  void Close() override;
  WindowMetrics Metrics() const override { return metrics_; }
  void SetFullscreen(bool on) override { fullscreen_ = on; }
  void SetTitle(std::string_view) override {}
  VSyncMode SetVSync(VSyncMode m) override { return vsync_ = m; }
  void SwapBuffers() override {}

  std::optional<Bytes> ClipboardData(std::string_view mime) override;
  std::string ClipboardText() override;
  bool SetClipboardData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) override;
  void SetClipboardText(std::string_view text) override;

  void SetCursor(CursorShape s) override { cursor_ = s; }
  void CaptureMouse(bool on) override { captured_ = on; }
  void StartTextInput() override { textInput_ = true; }
  void StopTextInput() override { textInput_ = false; }
  void SetTextInputArea(core::mathx::Rect r, int64_t) override { textArea_ = r; }

  std::vector<Display> Displays() override;
  Status SetWindowMode(platform::WindowMode m, int64_t display, DisplayMode mode) override;
  int64_t WindowDisplay() override { return display_; }
  platform::WindowMode WindowMode() const override { return mode_; }

  bool Fullscreen() const { return fullscreen_; }
  CursorShape Cursor() const { return cursor_; }
  bool TextInputActive() const { return textInput_; }
  bool Captured() const { return captured_; }
  core::mathx::Rect TextArea() const { return textArea_; }

 private:
  friend class Platform;

  Platform* p_;
  WindowMetrics metrics_;
  VSyncMode vsync_;
  bool fullscreen_ = false;
  bool textInput_ = false;
  core::mathx::Rect textArea_{};
  CursorShape cursor_ = CursorDefault;
  bool captured_ = false;
  platform::WindowMode mode_ = platform::WindowMode::Windowed;
  int64_t display_ = 0;
};

class Platform final : public platform::Platform, public Audioer, public Injector {
 public:
  explicit Platform(Options opts);

  Result<std::shared_ptr<platform::Window>> CreateWindow(const WindowDesc& d) override;
  platform::Info Info() const override;
  double Now() override;
  void PollEvents(EventHandler handler) override;
  // Forgets the window; the window object, queued events and audio stay as they are.
  void Shutdown() override { win_ = nullptr; }

  // Closes an open output first; never fails.
  Result<std::shared_ptr<AudioOutput>> OpenAudio(const AudioSpec& spec) override;

  // Queues an event for the next poll. Zero window metrics are filled from the window;
  // a WindowResized event gives the window its metrics at once.
  void Push(Event e);
  void Inject(Event e) override { Push(std::move(e)); }

  // The platform's current window and audio output, or null.
  Window* CurrentWindow() const { return win_.get(); }
  std::shared_ptr<Audio> CurrentAudio() const { return audio_; }

 private:
  friend class Window;

  Options opts_;
  core::clock::Clock clock_;
  double sim_ = 0;
  std::shared_ptr<Window> win_;
  std::vector<Event> queue_;
  std::vector<Event> events_;
  std::string clipText_;
  std::map<std::string, Bytes, std::less<>> clipData_;
  std::shared_ptr<Audio> audio_;
};

// The default display list: one display, ID 1, "Headless", 1920 x 1080 at 60 Hz with
// the modes 1920 x 1080 and 1280 x 720 at 60 Hz.
std::vector<Display> DefaultDisplays();

}  // namespace vorn::platform::headless
