// What the web platform makes of the browser's input, kept apart from the browser so it
// builds and is tested natively: KeyboardEvent codes as physical keys, the key's value
// as a key code or typed text, and gamepads read once a frame (the Gamepad API's pads
// and the page's touch pad) turned into connection, button and axis events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/platform/platform.hpp"

namespace vorn::platform::web {

// The physical key of a KeyboardEvent code ("KeyA", "Enter", "ShiftLeft", …); Code 0
// for codes without a key of ours.
input::Scancode ScancodeOf(std::string_view code);
// The key code of a key event: the character of a one-character key value, lower-case
// for letters as a layout without modifiers gives it, else bit 30 plus the scancode.
input::Keycode KeycodeOf(std::string_view key, input::Scancode scan);
// The text a key press types: its value when that is one character and neither Ctrl nor
// the command key is held; empty otherwise.
std::string_view TypedText(std::string_view key, bool ctrl, bool meta);

// One gamepad as the page shows it in a frame, in the standard mapping (buttons 0 A,
// 1 B, 2 X, 3 Y, 4 LB, 5 RB, 6 LT, 7 RT, 8 Back, 9 Start, 10 L3, 11 R3, 12–15 the
// pad's up, down, left, right, 16 Guide; axes 0–3 the sticks).
struct PadSnapshot {
  std::string Key;  // what tells pads apart: the Gamepad API's index, or the touch pad
  std::string Name;
  bool Connected = false;
  std::vector<float> Buttons;  // values 0..1
  std::vector<float> Axes;
};

// Turns a frame's pads into events against what the last frame showed. A pad keeps its
// identifier (from 1) while it stays connected; a pad that goes releases what it held
// before its removal is reported.
class PadTracker {
 public:
  void Update(const std::vector<PadSnapshot>& pads, std::vector<Event>& out);

 private:
  struct tracked {
    std::string key;
    uint32_t id = 0;
    std::array<bool, input::kPadButtons> down{};
    std::array<float, input::kPadAxes> axes{};
    bool seen = false;
  };
  std::vector<tracked> pads_;
  uint32_t next_ = 1;
};

// The pixel size of a canvas laid out at css by css pixels on a display of the given
// device pixel ratio, the ratio capped at maxRatio when that is above 0.
WindowMetrics CanvasMetrics(double cssW, double cssH, double ratio, double maxRatio);

}  // namespace vorn::platform::web
