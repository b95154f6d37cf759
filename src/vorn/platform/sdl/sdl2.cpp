#include "vorn/platform/sdl/sdl2.hpp"

#include <array>

namespace vorn::platform::sdl {

namespace sdl2_detail {

SdlFuncs table;

// The run-time name first; the development link when only that is installed.
constexpr std::array<const char*, 2> kSdlFiles = {"libSDL2-2.0.so.0", "libSDL2.so"};

}  // namespace sdl2_detail

const std::string& LoadSdl() {
  static const std::string why = [] {
    SdlFuncs& t = sdl2_detail::table;
    const core::dynlib::Symbol symbols[] = {VORN_SDL_FUNCS(VORN_DYNLIB_SYMBOL) VORN_DYNLIB_SYMBOL(SDL_GetWindowWMInfo)};
    std::string err = core::dynlib::Open(sdl2_detail::kSdlFiles, symbols);
    if (!err.empty()) t = SdlFuncs{};
    return err;
  }();
  return why;
}

}  // namespace vorn::platform::sdl
