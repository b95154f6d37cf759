// The raw input vocabulary (physical keys and their names, key codes, modifier bits,
// mouse buttons, gamepad buttons and axes), the event records that carry keyboard, mouse
// and gamepad data inside a platform event, and State: the per-frame input state the
// engine owns. State is plain data: copying it copies everything, and a frame of it can
// be saved and restored for recording and rewind.
//
// Each key and button has one byte of flags: 1 held, 2 pressed this frame, 4 released
// this frame, 8 repeated this frame. BeginFrame keeps only "held"; a key pressed and
// released within one frame reads pressed and released, not held.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::platform::input {

using core::mathx::Vec2;

// A physical key, numbered by the USB HID keyboard usage table (4 is A, 40 Enter).
struct Scancode {
  uint16_t Code;

  constexpr bool Valid() const { return Code >= 1 && Code <= 511; }
  // The key's name ("A", "1", "F1", "Enter", "KP0", …), "Unknown" for others.
  std::string_view String() const;
  friend constexpr bool operator==(Scancode, Scancode) = default;
};

// The name of a key when it can serve as an identifier in a binding text: a single digit
// becomes "Digit" plus the digit; otherwise letters, digits and underscores not starting
// with a digit. Names such as "-" or "KP/" give nothing.
std::pair<std::string, bool> KeyName(Scancode s);

// The layout-dependent key: a character's code point, or bit 30 plus the scancode for a
// key without a character.
struct Keycode {
  uint32_t Code;

  static constexpr uint32_t kScancodeMask = uint32_t(1) << 30;
  constexpr bool IsScancodeBased() const { return (Code & kScancodeMask) != 0; }
  // The code point of a character key.
  constexpr std::pair<uint32_t, bool> Rune() const {
    if (Code == 0 || IsScancodeBased()) return {0, false};
    return {Code, true};
  }
  friend constexpr bool operator==(Keycode, Keycode) = default;
};

// Modifier bits; left and right keys are not told apart.
struct Mods {
  uint16_t Bits;

  static constexpr uint16_t Shift = 1, Ctrl = 2, Alt = 4, Super = 8, Caps = 16, Num = 32;
  // Every bit of m is set.
  constexpr bool Has(uint16_t m) const { return (Bits & m) == m; }
  // The modifier of shortcuts.
  constexpr bool Primary() const { return (Bits & Ctrl) != 0; }
  // "shift+ctrl", …; "none" without bits.
  std::string String() const;
  friend constexpr bool operator==(Mods, Mods) = default;
};

// Mouse buttons: 0 left, 1 right, 2 middle, 3 x1, 4 x2; the state keeps 0..7.
struct Button {
  uint8_t Code;
  std::string_view String() const;  // "other" above 4
  friend constexpr bool operator==(Button, Button) = default;
};

// Gamepad buttons 0..14: A, B, X, Y, Back, Guide, Start, L3, R3, LB, RB, DPadUp,
// DPadDown, DPadLeft, DPadRight.
struct PadButton {
  uint8_t Code;
  std::string_view String() const;  // empty outside the list
  friend constexpr bool operator==(PadButton, PadButton) = default;
};

// Gamepad axes 0..5: LeftX, LeftY, RightX, RightY, LT, RT. Sticks run -1..1, triggers 0..1.
struct PadAxis {
  uint8_t Code;
  std::string_view String() const;  // empty outside the list
  friend constexpr bool operator==(PadAxis, PadAxis) = default;
};

inline constexpr int kKeys = 512;
inline constexpr int kButtons = 8;
inline constexpr int kPads = 4;
inline constexpr int kPadButtons = 15;
inline constexpr int kPadAxes = 6;
inline constexpr int kTextBytes = 64;
inline constexpr int kPadNameBytes = 32;
// Key presses a frame remembers with the modifiers they came with.
inline constexpr int kPressSlots = 16;

struct KeyEvent {
  Scancode Scan{};
  Keycode Key{};
  input::Mods Mods{};  // after this key event
  bool Repeat = false;
};

struct MouseEvent {
  Vec2 Pos{};    // window layout units
  Vec2 Delta{};  // since the last motion event
  Vec2 Wheel{};  // positive y away from the user, positive x to the right
  input::Button Button{};
  bool Precise = false;  // fractional wheel amounts, as from a touchpad
  bool Flipped = false;  // natural-direction scrolling
};

struct PadEvent {
  uint32_t ID = 0;  // stable while the pad stays connected
  PadButton Button{};
  PadAxis Axis{};
  float Value = 0;
  std::string Name;  // at most 32 bytes
};

// One frame of keyboard, mouse and text input.
struct Frame {
  std::array<uint8_t, kKeys> Keys{};  // by scancode; index 0 is never set
  std::array<uint8_t, kButtons> Buttons{};
  Vec2 MousePos{};
  Vec2 MouseDelta{};
  Vec2 Wheel{};
  Vec2 WheelPrecise{};  // the part of Wheel from precise devices
  bool WheelFlipped = false;
  input::Mods Mods{};
  std::array<char, kTextBytes> Text{};
  uint8_t TextN = 0;
  // The keys pressed or repeated this frame, each with the modifiers held at that moment:
  // a chord pressed and released between two polls is still read with its modifiers.
  struct Press {
    uint16_t Key = 0;
    input::Mods Mods{};
  };
  std::array<Press, kPressSlots> Presses{};
  uint8_t PressN = 0;
};

class State {
 public:
  // ---- feeding ----
  void ApplyKeyDown(Scancode scan, Keycode key, input::Mods mods, bool repeat);
  void ApplyKeyUp(Scancode scan, Keycode key, input::Mods mods);
  void ApplyMouseMove(Vec2 pos, Vec2 delta);
  void ApplyMouseDown(Button b, Vec2 pos);
  void ApplyMouseUp(Button b, Vec2 pos);
  // Sets the pointer and adds to Wheel only.
  void ApplyWheel(Vec2 pos, Vec2 wheel);
  void ApplyScroll(bool precise, bool flipped, Vec2 pos, Vec2 wheel);
  // Appends as far as 64 bytes a frame allow; the rest of the frame's text is dropped.
  void ApplyText(std::string_view bytes);
  // The slot 0..3 holding the pad, or -1 when four other pads hold them all. A pad
  // already connected keeps its slot and its old name.
  int ApplyPadAdded(uint32_t id, std::string_view name);
  void ApplyPadRemoved(uint32_t id);
  void ApplyPadButton(uint32_t id, PadButton b, bool down);
  void ApplyPadAxis(uint32_t id, PadAxis a, float value);
  // Rolls over to a new frame: keys and buttons keep only "held"; motion, wheel and text
  // start empty; pointer, modifiers and pads carry over.
  void BeginFrame();
  // Focus lost: every held key and button reads released this frame, axes, motion, wheel
  // and modifiers clear. Typed text and pad connections stay.
  void Reset();
  void CopyPads(const State& other);
  // Whether o holds exactly this input, gamepads included; numbers compare by their bits,
  // so a replay fed the stored state sees what the recorded frame saw.
  bool Same(const State& o) const;
  input::Frame Snapshot() const { return cur_; }
  void Restore(const input::Frame& f) {
    cur_ = f;
    edges_ = true;
  }

  // ---- queries ----
  bool KeyDown(Scancode s) const { return key(s) & 1; }
  bool KeyPressed(Scancode s) const { return key(s) & 2; }
  bool KeyReleased(Scancode s) const { return key(s) & 4; }
  // Pressed or auto-repeated this frame.
  bool KeyRepeated(Scancode s) const { return key(s) & (2 | 8); }
  // The modifiers held when the key was last pressed or repeated this frame (the frame's
  // first kPressSlots keys); the current ones for any other key.
  input::Mods PressMods(Scancode s) const;
  // fn(Scancode) for each key pressed or repeated this frame, held or already released,
  // in ascending order, over a copy taken first.
  template <class F>
  void EachPressed(F&& fn) const {
    const std::array<uint8_t, kKeys> keys = cur_.Keys;
    for (int i = 1; i < kKeys; i++) {
      if (keys[size_t(i)] & (2 | 8)) fn(Scancode{uint16_t(i)});
    }
  }
  bool ButtonDown(Button b) const { return button(b) & 1; }
  bool ButtonPressed(Button b) const { return button(b) & 2; }
  bool ButtonReleased(Button b) const { return button(b) & 4; }
  input::Mods Mods() const { return cur_.Mods; }
  Vec2 MousePos() const { return cur_.MousePos; }
  Vec2 MouseDelta() const { return cur_.MouseDelta; }
  Vec2 Wheel() const { return cur_.Wheel; }
  Vec2 WheelPrecise() const { return cur_.WheelPrecise; }
  bool WheelFlipped() const { return cur_.WheelFlipped; }
  // The part of the wheel that came from line-stepped wheels.
  Vec2 WheelLines() const { return cur_.Wheel.Sub(cur_.WheelPrecise); }
  std::string_view Text() const { return std::string_view(cur_.Text.data(), cur_.TextN); }
  // fn(Scancode) for each held key in ascending order, over a copy taken first, so fn
  // may feed the state.
  template <class F>
  void EachDown(F&& fn) const {
    const std::array<uint8_t, kKeys> keys = cur_.Keys;
    for (int i = 1; i < kKeys; i++) {
      if (keys[size_t(i)] & 1) fn(Scancode{uint16_t(i)});
    }
  }
  int DownCount() const;
  bool PadConnected(int slot) const;
  std::string_view PadName(int slot) const;
  bool PadDown(int slot, PadButton b) const { return padButton(slot, b) & 1; }
  bool PadPressed(int slot, PadButton b) const { return padButton(slot, b) & 2; }
  bool PadReleased(int slot, PadButton b) const { return padButton(slot, b) & 4; }
  float PadAxisValue(int slot, PadAxis a) const;

 private:
  struct pad {
    bool on = false;
    uint32_t id = 0;
    std::array<char, kPadNameBytes> name{};  // fixed, so arrivals allocate nothing
    uint8_t nameLen = 0;
    std::array<uint8_t, kPadButtons> buttons{};
    std::array<float, kPadAxes> axes{};
  };

  uint8_t key(Scancode s) const { return s.Code < kKeys ? cur_.Keys[s.Code] : 0; }
  uint8_t button(Button b) const { return b.Code < kButtons ? cur_.Buttons[b.Code] : 0; }
  uint8_t padButton(int slot, PadButton b) const;
  pad* padByID(uint32_t id);

  input::Frame cur_;
  // A key or button may carry a pressed, released or repeated mark (bits above the held
  // bit) that BeginFrame clears; while false there is none and BeginFrame has nothing to
  // clear in the 600 key and button states.
  bool edges_ = false;
  std::array<pad, kPads> pads_{};
};

}  // namespace vorn::platform::input
