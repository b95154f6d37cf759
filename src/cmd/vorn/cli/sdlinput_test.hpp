// Mouse and key events as the window test drivers push them into the SDL queue.
#pragma once

#include <cstdint>

#include "vorn/platform/sdl/sdl2.hpp"

namespace vorn::cmd::clitest {

// A motion, or a single click's press or release of a button, at window pixel (x, y).
inline SDL_Event MouseEvent(uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event ev{};
  ev.type = type;
  if (type == SDL_MOUSEMOTION) {
    ev.motion.x = x, ev.motion.y = y;
  } else {
    ev.button.button = button;
    ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = x, ev.button.y = y;
  }
  return ev;
}

// A key's press or release with the modifiers held.
inline SDL_Event KeyEvent(uint32_t type, SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.scancode = code;
  ev.key.keysym.sym = sym;
  ev.key.keysym.mod = mod;
  return ev;
}

}  // namespace vorn::cmd::clitest
