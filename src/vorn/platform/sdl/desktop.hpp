// The desktop's own interfaces for what SDL 2 does not offer: native file dialogs through
// the desktop portal over D-Bus (with zenity as the fallback), and the light or dark
// theme from the portal's appearance setting, with its change signal.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "vorn/platform/platform.hpp"

struct SDL_Window;

namespace vorn::platform::sdl {

// A session-bus connection of the main thread: theme queries and change signals.
class DesktopBus {
 public:
  DesktopBus();
  ~DesktopBus();
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  bool Connected() const;
  // The portal's color-scheme: 1 dark, 2 light, anything else (or no portal) unknown.
  platform::SystemTheme Theme();
  // Whether the desktop portal answers on the bus (started on demand when it can be).
  bool PortalAvailable();
  // Drains the bus without blocking; true when the appearance setting changed.
  bool PollThemeChanged();

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// The portal's handle of a parent window: "x11:" and the window id in hexadecimal; ""
// when the window is not an X11 window.
std::string PortalParent(SDL_Window* win);

// Whether a zenity executable is on PATH.
bool ZenityAvailable();

struct DialogRequest {
  DialogKind Kind = DialogKind::OpenFile;
  std::string Start;
  std::string FilterName;  // "Files" when a pattern comes without a name
  std::string Pattern;     // "png;jpg"
  std::string Parent;      // the portal's parent window handle ("x11:1a00003"), or ""
  bool Portal = true;      // false: zenity
};

// Result numbers of a finished dialog: a path was picked, the user cancelled, the
// dialog failed.
inline constexpr int kDialogPicked = 1;
inline constexpr int kDialogCancelled = 0;
inline constexpr int kDialogFailed = -1;

// Shows the dialog on a thread of its own and calls done(result, path) from that thread
// once it ends, unless cancel was set meanwhile (then the dialog is closed and done is
// not called).
void StartDialog(DialogRequest r, std::shared_ptr<std::atomic<bool>> cancel,
                 std::function<void(int result, std::string path)> done);

}  // namespace vorn::platform::sdl
