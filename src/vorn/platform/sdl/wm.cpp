// The window system's own name of a window, kept in a file of its own: SDL_syswm.h
// brings Xlib, whose short macros (Status, Bool, None, CursorShape, …) clash with names
// of the engine.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "vorn/platform/sdl/sdl2.hpp"

namespace vorn::platform::sdl {

static_assert(std::is_same_v<decltype(SdlFuncs::SDL_GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>,
              "the table's SDL_GetWindowWMInfo has the type SDL_syswm.h declares");

std::string PortalParent(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !Sdl().SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return "";
  return fmt::format("x11:{:x}", static_cast<unsigned long>(info.info.x11.window));
}

}  // namespace vorn::platform::sdl

#undef Status
#undef Bool
#undef None
#undef True
#undef False
#undef Success
#undef Always
#undef CurrentTime
#undef CursorShape
