// The SDL 2 functions the desktop platform calls, in a table filled when the platform
// first needs SDL (see core/dynlib). Included only by the platform's sources: it brings
// SDL's header. Every SDL call of the platform goes through Sdl(); the executable links
// no SDL, so a call that bypasses the table fails to link.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "vorn/core/dynlib/dynlib.hpp"

struct SDL_SysWMinfo;

namespace vorn::platform::sdl {

#define VORN_SDL_FUNCS(X) \
  X(SDL_CaptureMouse) \
  X(SDL_CloseAudioDevice) \
  X(SDL_CreateRGBSurfaceWithFormat) \
  X(SDL_CreateSystemCursor) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) \
  X(SDL_FreeCursor) \
  X(SDL_FreeSurface) \
  X(SDL_GL_CreateContext) \
  X(SDL_GL_DeleteContext) \
  X(SDL_GL_GetDrawableSize) \
  X(SDL_GL_GetProcAddress) \
  X(SDL_GL_GetSwapInterval) \
  X(SDL_GL_MakeCurrent) \
  X(SDL_GL_ResetAttributes) \
  X(SDL_GL_SetAttribute) \
  X(SDL_GL_SetSwapInterval) \
  X(SDL_GL_SwapWindow) \
  X(SDL_GameControllerClose) \
  X(SDL_GameControllerGetJoystick) \
  X(SDL_GameControllerName) \
  X(SDL_GameControllerOpen) \
  X(SDL_GetClipboardText) \
  X(SDL_GetClosestDisplayMode) \
  X(SDL_GetCurrentDisplayMode) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetDefaultAudioInfo) \
  X(SDL_GetDisplayBounds) \
  X(SDL_GetDisplayDPI) \
  X(SDL_GetDisplayMode) \
  X(SDL_GetDisplayName) \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_GetError) \
  X(SDL_GetMouseState) \
  X(SDL_GetNumDisplayModes) \
  X(SDL_GetNumVideoDisplays) \
  X(SDL_GetPerformanceCounter) \
  X(SDL_GetPerformanceFrequency) \
  X(SDL_GetPreferredLocales) \
  X(SDL_GetQueuedAudioSize) \
  X(SDL_GetVersion) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetWindowDisplayMode) \
  X(SDL_GetWindowSize) \
  X(SDL_Init) \
  X(SDL_InitSubSystem) \
  X(SDL_JoystickInstanceID) \
  X(SDL_OpenAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_PollEvent) \
  X(SDL_PumpEvents) \
  X(SDL_PushEvent) \
  X(SDL_QueueAudio) \
  X(SDL_Quit) \
  X(SDL_RegisterEvents) \
  X(SDL_SetClipboardText) \
  X(SDL_SetCursor) \
  X(SDL_SetError) \
  X(SDL_SetHint) \
  X(SDL_SetTextInputRect) \
  X(SDL_SetWindowBordered) \
  X(SDL_SetWindowDisplayMode) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_SetWindowIcon) \
  X(SDL_SetWindowPosition) \
  X(SDL_SetWindowSize) \
  X(SDL_SetWindowTitle) \
  X(SDL_ShowSimpleMessageBox) \
  X(SDL_ShowWindow) \
  X(SDL_StartTextInput) \
  X(SDL_StopTextInput) \
  X(SDL_WasInit) \
  X(SDL_free) \
  X(SDL_strdup)

struct SdlFuncs {
  VORN_SDL_FUNCS(VORN_DYNLIB_MEMBER)
  // Declared by SDL_syswm.h, which brings Xlib's macros: typed by hand here, checked
  // against the header in wm.cpp.
  SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// Opens libSDL2 and fills the table the first time it is called, from any thread; ""
// once the table is whole, else why SDL cannot be used (the same answer every time).
const std::string& LoadSdl();

namespace sdl2_detail {
extern SdlFuncs table;
}

// The table; its entries may be called only after LoadSdl answered "" (every Platform,
// Window and Audio exists only then).
inline const SdlFuncs& Sdl() { return sdl2_detail::table; }

}  // namespace vorn::platform::sdl
