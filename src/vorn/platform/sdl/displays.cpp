// Displays, window modes and the window icon.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"

namespace vorn::platform::sdl {

namespace errs = core::errs;

namespace displays_detail {

// Caps on what is listed. A display's index is also its place in the list, so WindowDisplay maps
// anything at or past this limit to 0.
constexpr int kMaxDisplays = 16;
constexpr int kMaxModes = 64;

DisplayMode modeOf(const SDL_DisplayMode& m) { return {m.w, m.h, float(m.refresh_rate)}; }

}  // namespace displays_detail

// SDL reports failed counts as negative numbers, which the loops treat as zero. A display whose
// current mode cannot be read stays in the list with a default Current, so that later displays
// keep their index.
std::vector<Display> Window::Displays() {
  namespace d = displays_detail;
  std::vector<Display> out;
  const int n = std::min(Sdl().SDL_GetNumVideoDisplays(), d::kMaxDisplays);
  for (int i = 0; i < n; i++) {
    Display disp;
    // SDL 2 names displays by their index.
    disp.ID = uint32_t(i);
    const char* name = Sdl().SDL_GetDisplayName(i);
    disp.Name = name ? name : "";
    SDL_DisplayMode cur{};
    if (Sdl().SDL_GetCurrentDisplayMode(i, &cur) == 0) disp.Current = d::modeOf(cur);
    const int modes = std::min(Sdl().SDL_GetNumDisplayModes(i), d::kMaxModes);
    for (int m = 0; m < modes; m++) {
      SDL_DisplayMode dm{};
      if (Sdl().SDL_GetDisplayMode(i, m, &dm) == 0) disp.Modes.push_back(d::modeOf(dm));
    }
    out.push_back(std::move(disp));
  }
  return out;
}

int64_t Window::WindowDisplay() {
  if (!win_) return 0;
  const int i = Sdl().SDL_GetWindowDisplayIndex(win_);
  return i >= 0 && i < displays_detail::kMaxDisplays ? i : 0;
}

// Works on the display at index and ends early at the first SDL call that fails. The steps before
// it are not undone, but mode_ and fullscreen_ then keep their old values.
Status Window::SetWindowMode(platform::WindowMode mode, int64_t index, DisplayMode want) {
  const std::vector<Display> list = Displays();
  if (index < 0 || index >= int64_t(list.size())) {
    return std::unexpected(errs::New("platform.window", fmt::format("there is no display {}", index)));
  }
  const int disp = int(index);
  // Fullscreen without a width means the display's present mode, so its resolution stays as it is.
  if (mode == platform::WindowMode::Fullscreen && want.W <= 0 && list[size_t(index)].Current.W > 0) {
    want = list[size_t(index)].Current;
  }
  auto fail = [] {
    return std::unexpected(
        errs::New("platform.window", "cannot change the window mode", errs::F("sdl", std::string(Sdl().SDL_GetError()))));
  };
  SDL_Rect bounds{};
  if (!win_ || Sdl().SDL_GetDisplayBounds(disp, &bounds) != 0) return fail();
  switch (mode) {
    case platform::WindowMode::Borderless:
      // Desktop fullscreen covers the display the window is on, so the window is moved there
      // first.
      Sdl().SDL_SetWindowPosition(win_, bounds.x, bounds.y);
      if (Sdl().SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return fail();
      break;
    case platform::WindowMode::Fullscreen: {
      SDL_DisplayMode req{};
      req.w = int(want.W);
      req.h = int(want.H);
      req.refresh_rate = int(want.Hz);
      SDL_DisplayMode closest{};
      // The wanted size and rate need not exist on the display; SDL picks the nearest mode, and
      // that one is set before going fullscreen.
      if (!Sdl().SDL_GetClosestDisplayMode(disp, &req, &closest)) return fail();
      Sdl().SDL_SetWindowPosition(win_, int(SDL_WINDOWPOS_CENTERED_DISPLAY(disp)), int(SDL_WINDOWPOS_CENTERED_DISPLAY(disp)));
      if (Sdl().SDL_SetWindowDisplayMode(win_, &closest) != 0) return fail();
      if (Sdl().SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN) != 0) return fail();
      break;
    }
    default:
      // Fullscreen is left first, so that border, size and position apply to the ordinary window.
      // Without a positive width and height the size is left alone.
      if (Sdl().SDL_SetWindowFullscreen(win_, 0) != 0) return fail();
      Sdl().SDL_SetWindowBordered(win_, SDL_TRUE);
      if (want.W > 0 && want.H > 0) Sdl().SDL_SetWindowSize(win_, int(want.W), int(want.H));
      Sdl().SDL_SetWindowPosition(win_, int(SDL_WINDOWPOS_CENTERED_DISPLAY(disp)), int(SDL_WINDOWPOS_CENTERED_DISPLAY(disp)));
      break;
  }
  // SDL 2 has no call that waits for the window manager; pumping lets the change land.
  Sdl().SDL_PumpEvents();
  mode_ = mode;
  fullscreen_ = mode != platform::WindowMode::Windowed;
  refreshMetrics();
  return {};
}

// Copies one of the images into an SDL surface; the pixels are read as 4 bytes each, in RGBA
// order.
void Window::SetIcon(const std::vector<format::image::Image>& images) {
  if (!win_ || images.empty()) return;
  std::vector<const format::image::Image*> sorted;
  for (const auto& img : images) sorted.push_back(&img);
  // Widths 16, 48 and 128 lead to the 48 below, and 16 with 24 to the 24. Images of equal width
  // keep the caller's order.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->Width() < b->Width(); });
  // The main icon: the first at least 32 pixels wide, else the widest.
  const format::image::Image* main = sorted.back();
  for (const auto* img : sorted) {
    if (img->Width() >= 32) {
      main = img;
      break;
    }
  }
  if (main->Width() <= 0 || main->Height() <= 0) return;
  // SDL 2 windows carry one icon image: the alternate sizes have nowhere to go.
  SDL_Surface* s = Sdl().SDL_CreateRGBSurfaceWithFormat(0, main->Width(), main->Height(), 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  const std::span<const uint8_t> pix = main->Pix();
  const size_t row = size_t(main->Width()) * 4;
  for (int y = 0; y < main->Height(); y++) {
    // Copied row by row because the surface's pitch may be larger than width times 4.
    std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch), pix.data() + size_t(y) * row, row);
  }
  Sdl().SDL_SetWindowIcon(win_, s);
  // SDL keeps its own copy of the icon, so the surface can go at once.
  Sdl().SDL_FreeSurface(s);
}

}  // namespace vorn::platform::sdl
