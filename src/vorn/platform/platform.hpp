// The narrow contract between the engine and whatever supplies a window, a clock, input
// events and the other services of the host system: the desktop platform for real runs
// and the headless platform for tests, tools and runs without a display.
//
// Rules:
//  1. The engine owns one Platform and at most one Window. It polls events once per frame
//     and hands each to ApplyInput before the application sees it.
//  2. Everything beyond Platform and Window is an optional capability, a small interface
//     the caller finds with dynamic_cast (once, not every frame) and uses only when it is
//     there. A missing capability is never an error.
//  3. The platform, its window and the event handler belong to the main thread. Only an
//     AudioOutput may be called from the audio pump's task; it locks for itself.
//  4. Events are produced only inside PollEvents, and a file dialog's completion runs
//     there too, on the main thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::platform {

template <class T>
using Result = core::errs::Result<T>;
using Status = core::errs::Status;
using Bytes = std::vector<uint8_t>;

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
  TextEditing,
  DropBegin,
  DropFile,
  DropText,
  DropComplete,
  PadAdded,
  PadRemoved,
  PadButtonDown,
  PadButtonUp,
  PadAxis,
  AudioDeviceAdded,
  AudioDeviceRemoved,
  AudioDeviceFormatChanged,
  SystemTheme,
};
// The kind's name; "Unknown" above SystemTheme.
std::string_view String(EventKind k);

enum class VSyncMode : uint8_t { Off, On, Adaptive };
// "off", "on", "adaptive"; "unknown" for other values.
std::string_view String(VSyncMode m);

enum class WindowMode : uint8_t { Windowed, Borderless, Fullscreen };
enum class DialogKind : uint8_t { OpenFolder, OpenFile, SaveFile };

// Any other value shows the arrow.
enum CursorShape : uint8_t {
  CursorDefault,
  CursorText,
  CursorPointer,
  CursorMove,
  CursorResizeEW,
  CursorResizeNS,
  CursorResizeNWSE,
  CursorResizeNESW,
  CursorNotAllowed,
  CursorCrosshair,
};

enum SystemTheme : uint8_t { ThemeUnknown, ThemeLight, ThemeDark };

// A standard role of a menu item; values are chosen by the menu's author.
enum class MenuRole : uint8_t {};

struct WindowMetrics {
  int64_t LogicalW = 0;  // layout units
  int64_t LogicalH = 0;
  int64_t PixelW = 0;  // drawable pixels
  int64_t PixelH = 0;
  float PixelDensity = 0;  // pixels per layout unit, as the system reports it
  float DisplayScale = 0;  // the user's content scale of the window's display

  // PixelW / PixelH, or 1 when PixelH is 0.
  float Aspect() const;
  // PixelW / LogicalW when both are positive, else PixelDensity when positive, else 1.
  float Density() const;
  // DisplayScale when positive, else 1.
  float UIScale() const;
  friend bool operator==(const WindowMetrics&, const WindowMetrics&) = default;
};

struct AudioDevice {
  uint32_t ID = 0;
  bool Default = false;  // the device the platform's open audio output plays to
};

inline constexpr int kEventTextBytes = 32;

// One platform event, a plain value copied to every consumer.
struct Event {
  EventKind Kind = EventKind::Quit;
  input::KeyEvent Key;      // KeyDown, KeyUp
  input::MouseEvent Mouse;  // mouse kinds; the drop kinds carry the drop position in Pos
  std::array<char, kEventTextBytes> Text{};  // TextInput
  uint8_t TextN = 0;
  std::string Str;  // TextEditing composition, DropFile path, DropText text
  int32_t EditStart = 0;
  int32_t EditLen = 0;
  WindowMetrics Window;  // at the time of the event, whenever a window exists
  input::PadEvent Pad;
  AudioDevice Audio;

  std::string_view TextBytes() const { return std::string_view(Text.data(), TextN < kEventTextBytes ? TextN : kEventTextBytes); }
};

struct WindowDesc {
  std::string Title;
  int64_t Width = 0;  // layout units
  int64_t Height = 0;
  bool Resizable = false;
  bool Fullscreen = false;
  bool HighDPI = false;  // drawable at full pixel density
  bool SRGB = false;     // sRGB-capable framebuffer
  bool Debug = false;    // debug GL context
  bool Hidden = false;   // create without showing
  VSyncMode VSync = VSyncMode::Off;
};

// Where a window opens on a display whose usable area (the desktop less its panels) is
// X, Y, W, H: a resizable window larger than the area shrinks to fit it; the window is
// centred on the area with its top-left corner kept on it, so its title and menu bar are
// on screen. An area without size leaves the window as asked (Placed false).
struct WindowPlace {
  int64_t X = 0, Y = 0, W = 0, H = 0;
  bool Placed = false;
};
WindowPlace PlaceWindow(int64_t areaX, int64_t areaY, int64_t areaW, int64_t areaH, int64_t w, int64_t h,
                        bool resizable);

struct Info {
  std::string OS;
  std::string Arch;
  std::string Backend;
  std::string Version;
  std::string VideoDriver;
};

struct AudioSpec {
  int64_t SampleRate = 0;  // frames per second
  int64_t Channels = 0;
  int64_t Frames = 0;  // frames per device block

  // Zero or negative fields become 48000, 2 and 512.
  AudioSpec WithDefaults() const;
  friend bool operator==(const AudioSpec&, const AudioSpec&) = default;
};

struct DisplayMode {
  int64_t W = 0;
  int64_t H = 0;
  float Hz = 0;  // 0 when the system reports none
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

struct Display {
  uint32_t ID = 0;
  std::string Name;
  DisplayMode Current;             // the desktop mode
  std::vector<DisplayMode> Modes;  // fullscreen modes offered

  // A mode of the same size is offered; the rate is not compared.
  bool Has(DisplayMode m) const;
};

struct FileDialog {
  DialogKind Kind = DialogKind::OpenFile;
  std::string Start;    // folder or file to open at; empty for the system's choice
  std::string Filter;   // the filter's display name
  std::string Pattern;  // extensions without dots, separated by ";"; empty for none
};

struct ClipItem {
  std::string Mime;
  Bytes Data;
};

struct UserEntry {
  std::string Name;  // last path element
  int64_t Size = 0;
  std::chrono::system_clock::time_point Mod;
  bool Dir = false;
};

struct MenuItem {
  int64_t ID = 0;
  std::string Label;
  std::string Shortcut;
  bool Enabled = false;
  bool Checked = false;
  bool Separator = false;
  MenuRole Role{};
  std::vector<MenuItem> Items;
};

struct Menu {
  std::string Title;
  std::vector<MenuItem> Items;
};

struct AppMetadata {
  std::string Name;
  std::string Version;
  std::string Identifier;
};

// A non-owning reference to a callable of one event, valid for the call it is passed to.
class EventHandler {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, EventHandler> && std::is_invocable_v<F&, const Event&>)
  EventHandler(F&& f)  // NOLINT: converts from any callable
      : ctx_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* c, const Event& e) { (*static_cast<std::remove_reference_t<F>*>(c))(e); }) {}
  void operator()(const Event& e) const { call_(ctx_, e); }

 private:
  void* ctx_;
  void (*call_)(void*, const Event&);
};

class Window {
 public:
  virtual ~Window() = default;
  // Destroys the drawing context and the window; a second call does nothing.
  virtual void Close() = 0;
  // Cached at the last refresh (creation, resize, minimise, restore, mode change).
  virtual WindowMetrics Metrics() const = 0;
  // Desktop fullscreen or back; remembered only when the system accepted it.
  virtual void SetFullscreen(bool on) = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // Returns the mode actually in effect.
  virtual VSyncMode SetVSync(VSyncMode m) = 0;
  virtual void SwapBuffers() = 0;
  // The refresh rate of the display the window is on, in Hz; 0 when unknown.
  virtual double RefreshRate() const { return 0; }
};

class Platform {
 public:
  virtual ~Platform() = default;
  // The single window with its drawing context; a second call while one exists fails.
  virtual Result<std::shared_ptr<Window>> CreateWindow(const WindowDesc& d) = 0;
  virtual platform::Info Info() const = 0;
  // Seconds, near 0 at creation, never decreasing.
  virtual double Now() = 0;
  // Drains every pending event, calling the handler once per event in arrival order.
  virtual void PollEvents(EventHandler handler) = 0;
  // Ends the platform; no platform call follows.
  virtual void Shutdown() = 0;
};

// Folds one event into the input state; the engine calls it for every polled event.
void ApplyInput(input::State& s, const Event& e);

// Shows a message box for a fatal error; returns whether one was shown. The desktop
// platform installs its error box here; empty otherwise.
extern std::function<bool(std::string_view title, std::string_view message)> Alert;

// ---- optional capabilities ---------------------------------------------------------

// Events the program posts for the next poll: PollEvents delivers them after the system's
// own, through the same handler, as if a device had sent them (the editor's virtual
// gamepad). Main thread only.
class Injector {
 public:
  virtual ~Injector() = default;
  virtual void Inject(Event e) = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual void Close() = 0;
  virtual void Pause(bool paused) = 0;
  // Frames written and not yet played.
  virtual int64_t Queued() = 0;
  // The audio format actually opened.
  virtual AudioSpec Spec() const = 0;
  // Interleaved 32-bit float samples; returns the whole frames accepted.
  virtual int64_t Write(std::span<const float> samples) = 0;
};

// On the platform.
class Audioer {
 public:
  virtual ~Audioer() = default;
  virtual Result<std::shared_ptr<AudioOutput>> OpenAudio(const AudioSpec& spec) = 0;
};

// On the window.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The bytes offered under the type, or nothing when it is not on offer.
  virtual std::optional<Bytes> ClipboardData(std::string_view mime) = 0;
  virtual std::string ClipboardText() = 0;
  // Offers the bytes under the type and the text as plain text.
  virtual bool SetClipboardData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) = 0;
  virtual void SetClipboardText(std::string_view text) = 0;
};

class ClipboardItems {
 public:
  virtual ~ClipboardItems() = default;
  virtual std::vector<std::string> ClipboardMimes() = 0;
  // Offers all items at once.
  virtual bool SetClipboardItems(const std::vector<ClipItem>& items) = 0;
};

class Cursorer {
 public:
  virtual ~Cursorer() = default;
  virtual void SetCursor(CursorShape s) = 0;
};

// A window whose contents the window system may lose and ask for again (uncovered,
// shown): a caller that keeps an unchanged picture on screen instead of drawing it again
// draws once more when the count moves.
class Exposer {
 public:
  virtual ~Exposer() = default;
  virtual uint64_t Exposures() const = 0;
};

class MouseCapturer {
 public:
  virtual ~MouseCapturer() = default;
  // Keep receiving mouse events outside the window, during drags.
  virtual void CaptureMouse(bool on) = 0;
};

class TextInputer {
 public:
  virtual ~TextInputer() = default;
  virtual void StartTextInput() = 0;
  virtual void StopTextInput() = 0;
  // Where an input method places its candidate window, in layout units.
  virtual void SetTextInputArea(core::mathx::Rect r, int64_t cursor) = 0;
};

class Displayer {
 public:
  virtual ~Displayer() = default;
  virtual std::vector<Display> Displays() = 0;
  // index is into Displays(); the mode gives size and rate.
  virtual Status SetWindowMode(platform::WindowMode m, int64_t display, DisplayMode mode) = 0;
  virtual int64_t WindowDisplay() = 0;
  virtual platform::WindowMode WindowMode() const = 0;
};

// Called on the main thread during PollEvents; picked is true only when the user chose.
using DialogCompletion = std::function<void(std::string path, bool picked)>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Shows a native dialog without blocking.
  virtual Status ShowFileDialog(const FileDialog& d, DialogCompletion done) = 0;
};

class Localer {
 public:
  virtual ~Localer() = default;
  // Languages in order of preference: "en" or "en-GB".
  virtual std::vector<std::string> PreferredLocales() = 0;
};

class SystemThemer {
 public:
  virtual ~SystemThemer() = default;
  virtual platform::SystemTheme SystemTheme() = 0;
};

class PixelRatioLimiter {
 public:
  virtual ~PixelRatioLimiter() = default;
  virtual void SetMaxPixelRatio(double r) = 0;
};

class MenuBar {
 public:
  virtual ~MenuBar() = default;
  virtual void SetMenuBar(std::string_view title, const std::vector<Menu>& menus) = 0;
  // Appends the IDs clicked since the last call and returns the list.
  virtual std::vector<int64_t>& MenuClicks(std::vector<int64_t>& out) = 0;
};

// On the platform: runs the frame loop itself, calling step once per frame until it
// returns false.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void Drive(const std::function<bool()>& step) = 0;
};

class FrameLimiter {
 public:
  virtual ~FrameLimiter() = default;
  // Frames per second; 0 for none.
  virtual void SetFrameLimit(double fps) = 0;
};

class FrameClockResetter {
 public:
  virtual ~FrameClockResetter() = default;
  // True once after the platform's clock jumped.
  virtual bool ConsumeFrameClockReset() = 0;
};

// The player's file store, handed to the save store and the settings store.
class UserFS {
 public:
  virtual ~UserFS() = default;
  // Entries sorted by name; entries whose details cannot be read are left out.
  virtual Result<std::vector<UserEntry>> List(const std::string& dir) = 0;
  virtual Result<Bytes> ReadFile(const std::string& path) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Result<UserEntry> Stat(const std::string& path) = 0;
  // Atomic: the target is either the old file or the whole new one.
  virtual Status WriteFile(const std::string& path, std::span<const uint8_t> data) = 0;
};

}  // namespace vorn::platform
