// The desktop platform on SDL 2: start-up, the window with its OpenGL 3.3 core context,
// the swap interval, the clock, the event poll with its translation, audio output,
// clipboard, cursors, text input, file dialogs, locales, theme, displays, window modes
// and the window icon.
//
// Rules:
//  1. Everything runs on the thread that started the process; every SDL video, event and
//     GL call is made there. Only the audio output is also called from the audio pump.
//  2. What SDL 2 lacks comes from the desktop's own interfaces: typed clipboard data
//     through X11 selections (x11clip), file dialogs through the desktop portal or
//     zenity and the theme through the portal (desktop). A dialog's answer crosses back
//     to the main thread through SDL's event queue.
//  3. A failing step of start-up or window creation releases what the earlier steps made
//     and writes a boot-log line before it returns its error.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/format/image/image.hpp"
#include "vorn/platform/platform.hpp"

struct SDL_Window;
struct SDL_Cursor;

namespace vorn::platform::sdl {

class X11Clipboard;
class DesktopBus;
class Platform;

// Set by the application before New: how it names itself to the system. The editor sets
// them; other applications leave them empty.
inline AppMetadata Metadata;
// Set before CreateWindow: the window icon in several sizes.
inline std::vector<format::image::Image> Icons;

namespace detail {

// One SDL event flattened into a record of fixed layout; kind -1 means nothing to
// report, 0..26 an EventKind, kDialogKind a file dialog's answer.
inline constexpr int32_t kDialogKind = 27;
struct flatEvent {
  int32_t kind;
  uint32_t scancode;
  uint32_t key;
  uint32_t mod;
  int32_t repeat;
  int32_t button;  // mouse button (ours), pad button or pad axis
  float x, y, dx, dy, wx, wy;
  int32_t flipped;
  uint32_t pad;  // gamepad instance id
  int32_t textn;
  char text[32];
  const char* data;  // text of text, drop and pad events; a dialog's path
  int32_t start, length;
  uint32_t device;     // audio device
  int32_t axis;        // raw gamepad axis value
  int32_t isDefault;   // the audio device is the open output's
  int32_t freeData;    // data belongs to the SDL event and is freed after translation
};

// The plain fields of an event from its flat record; false for kinds that are dropped
// (unknown kinds, pad buttons and axes outside the lists).
bool translateFlat(const flatEvent& f, Event& out);
// SDL's modifier bits as ours.
input::Mods convertMods(uint32_t sdlMods);
// SDL 2 mouse buttons (1 left, 2 middle, 3 right, 4 x1, 5 x2) as ours; others 7.
input::Button convertButton(uint8_t sdlButton);

}  // namespace detail

class Window final : public platform::Window,
                     public Clipboard,
                     public ClipboardItems,
                     public Cursorer,
                     public MouseCapturer,
                     public TextInputer,
                     public Displayer,
                     public FileDialogs,
                     public Localer,
                     public SystemThemer,
                     public Exposer {
 public:
  Window(Platform* p, SDL_Window* win, void* ctx, bool fullscreen);
  ~Window() override;

  void Close() override;
  WindowMetrics Metrics() const override { return metrics_; }
  void SetFullscreen(bool on) override;
  void SetTitle(std::string_view title) override;
  VSyncMode SetVSync(VSyncMode m) override;
  void SwapBuffers() override;
  double RefreshRate() const override;

  // Makes the window's GL context current on the calling thread.
  Status MakeCurrent();
  // An OpenGL entry point through SDL, or null.
  void* GLProcAddress(const char* name) const;

  std::optional<Bytes> ClipboardData(std::string_view mime) override;
  std::string ClipboardText() override;
  bool SetClipboardData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) override;
  void SetClipboardText(std::string_view text) override;
  std::vector<std::string> ClipboardMimes() override;
  bool SetClipboardItems(const std::vector<ClipItem>& items) override;

  void SetCursor(CursorShape s) override;
  void CaptureMouse(bool on) override;
  void StartTextInput() override;
  void StopTextInput() override;
  void SetTextInput(bool on);
  void SetTextInputArea(core::mathx::Rect r, int64_t cursor) override;

  std::vector<Display> Displays() override;
  Status SetWindowMode(platform::WindowMode m, int64_t display, DisplayMode mode) override;
  int64_t WindowDisplay() override;
  platform::WindowMode WindowMode() const override { return mode_; }

  Status ShowFileDialog(const FileDialog& d, DialogCompletion done) override;
  std::vector<std::string> PreferredLocales() override;
  platform::SystemTheme SystemTheme() override;

  // Sets the icon from images of several sizes; nothing without an open window or images.
  void SetIcon(const std::vector<format::image::Image>& images);

  uint64_t Exposures() const override { return exposures_; }
  void Exposed() { ++exposures_; }

  bool Fullscreen() const { return fullscreen_; }
  bool TextInputActive() const { return textInput_; }
  SDL_Window* Handle() const { return win_; }
  void refreshMetrics();

 private:
  Platform* p_;
  SDL_Window* win_;
  uint64_t exposures_ = 0;
  void* ctx_;
  WindowMetrics metrics_{};
  VSyncMode vsync_ = VSyncMode::Off;
  bool fullscreen_;
  uint8_t cursor_ = 255;
  bool textInput_ = false;
  platform::WindowMode mode_ = platform::WindowMode::Windowed;
};

class Audio;

class Platform final : public platform::Platform, public Audioer, public Injector {
 public:
  // Starts SDL's video and events (gamepads when they can start); the error
  // platform.init "SDL_Init failed" when it cannot.
  static Result<std::unique_ptr<Platform>> New();
  ~Platform() override;

  Result<std::shared_ptr<platform::Window>> CreateWindow(const WindowDesc& d) override;
  platform::Info Info() const override { return info_; }
  double Now() override;
  void PollEvents(EventHandler handler) override;
  void Shutdown() override;
  void Inject(Event e) override { injected_.push_back(std::move(e)); }

  Result<std::shared_ptr<AudioOutput>> OpenAudio(const AudioSpec& spec) override;

  Window* CurrentWindow() const { return win_.get(); }

 private:
  friend class Window;
  Platform();
  std::vector<Event> injected_, delivering_;

  bool pollOne(detail::flatEvent& f);
  void dialogAnswer(const detail::flatEvent& f);

  std::shared_ptr<Window> win_;
  std::shared_ptr<Audio> audio_;
  platform::Info info_;
  uint64_t start_ = 0;
  std::map<int64_t, DialogCompletion> dialogs_;
  int64_t dialogSeq_ = 0;
  std::array<SDL_Cursor*, 16> cursors_{};
  std::unique_ptr<X11Clipboard> x11_;
  std::unique_ptr<DesktopBus> bus_;
  // Set at shutdown: dialogs still open close themselves and report nothing.
  std::shared_ptr<std::atomic<bool>> dialogCancel_;
  std::map<uint32_t, void*> pads_;  // open game controllers by instance id
  bool shutdown_ = false;
};

// The platform's audio output: an SDL 2 audio device fed by pushing (SDL_QueueAudio).
class Audio final : public AudioOutput {
 public:
  Audio(uint32_t dev, AudioSpec spec) : dev_(dev), spec_(spec) {}
  ~Audio() override { Close(); }
  void Close() override;
  void Pause(bool paused) override;
  int64_t Queued() override;
  AudioSpec Spec() const override { return spec_; }
  int64_t Write(std::span<const float> samples) override;
  // The SDL device id; 0 after Close.
  uint32_t Device();

 private:
  std::mutex mu_;
  uint32_t dev_;  // 0 after Close
  const AudioSpec spec_;
};

}  // namespace vorn::platform::sdl
