/*
 * Names input codes and folds keyboard, mouse, text and gamepad events into per-frame state. The
 * Apply methods write to cur_ and pads_, with press and release deciding how a flag byte changes;
 * those that can leave a mark above the held bit also set edges_. BeginFrame has to run before the
 * events of a new frame, since it clears those marks and empties the amounts that add up. It walks
 * the flag bytes only when edges_ is set, so new code that sets a mark must set edges_ as well.
 */
#include "vorn/platform/input/input.hpp"

#include <cstring>

#include <algorithm>

namespace vorn::platform::input {

namespace names_detail {

struct keyName {
  uint16_t code;
  std::string_view name;
};

// Holds the codes outside the four unbroken runs below; String searches it from the front after
// trying the runs.
constexpr keyName kKeyNames[] = {
    {40, "Enter"},      {41, "Escape"},    {42, "Backspace"}, {43, "Tab"},       {44, "Space"},
    {45, "-"},          {46, "="},         {47, "["},         {48, "]"},         {49, "\\"},
    {50, "#"},          {51, ";"},         {52, "'"},         {53, "`"},         {54, ","},
    {55, "."},          {56, "/"},         {57, "CapsLock"},  {70, "PrintScreen"}, {71, "ScrollLock"},
    {72, "Pause"},      {73, "Insert"},    {74, "Home"},      {75, "PageUp"},    {76, "Delete"},
    {77, "End"},        {78, "PageDown"},  {79, "Right"},     {80, "Left"},      {81, "Down"},
    {82, "Up"},         {83, "NumLock"},   {84, "KP/"},       {85, "KP*"},       {86, "KP-"},
    {87, "KP+"},        {88, "KPEnter"},   {99, "KP."},       {224, "LCtrl"},    {225, "LShift"},
    {226, "LAlt"},      {227, "LGUI"},     {228, "RCtrl"},    {229, "RShift"},   {230, "RAlt"},
    {231, "RGUI"},
};

// "A".."Z", "1".."9" "0", "F1".."F12" and "KP1".."KP9" "KP0" kept as literals so String
// can hand out views without building text.
constexpr std::string_view kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                         "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
// Zero stands last because the codes run 1 to 9 and then 0: code 39 gives index 9. The keypad
// table follows the same order.
constexpr std::string_view kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
constexpr std::string_view kFKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr std::string_view kKeypad[] = {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "KP0"};

constexpr std::string_view kPadButtonNames[] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",
                                                "L3", "R3", "LB",     "RB",       "DPadUp",   "DPadDown", "DPadLeft",
                                                "DPadRight"};
constexpr std::string_view kPadAxisNames[] = {"LeftX", "LeftY", "RightX", "RightY", "LT", "RT"};
constexpr std::string_view kButtonNames[] = {"left", "right", "middle", "x1", "x2"};

constexpr bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace names_detail

std::string_view Scancode::String() const {
  namespace n = names_detail;
  // Each range is exactly as long as its table, so the subtraction stays in bounds: 29 - 4 = 25 is
  // "Z", 69 - 58 = 11 is "F12".
  if (Code >= 4 && Code <= 29) return n::kLetters[Code - 4];
  if (Code >= 30 && Code <= 39) return n::kDigits[Code - 30];
  if (Code >= 58 && Code <= 69) return n::kFKeys[Code - 58];
  if (Code >= 89 && Code <= 98) return n::kKeypad[Code - 89];
  for (const n::keyName& k : n::kKeyNames) {
    if (k.code == Code) return k.name;
  }
  return "Unknown";
}

std::pair<std::string, bool> KeyName(Scancode s) {
  const std::string_view name = s.String();
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return {"Digit" + std::string(name), true};
  // "Unknown" is spelled like an identifier, so it needs a test of its own. "KP/" passes here and
  // fails on its last character below.
  if (name == "Unknown" || name.empty() || !names_detail::isIdentStart(name[0])) return {"", false};
  if (!std::all_of(name.begin(), name.end(), names_detail::isIdentChar)) return {"", false};
  return {std::string(name), true};
}

std::string Mods::String() const {
  static constexpr std::string_view kNames[] = {"shift", "ctrl", "alt", "super", "caps", "num"};
  std::string out;
  for (int i = 0; i < 6; i++) {
    // Goes from the lowest bit up, so 3 gives "shift+ctrl". Bits above the sixth are ignored, and
    // a value with only those reads "none".
    if (!(Bits & (1u << i))) continue;
    if (!out.empty()) out += '+';
    out += kNames[i];
  }
  return out.empty() ? "none" : out;
}

std::string_view Button::String() const { return Code < 5 ? names_detail::kButtonNames[Code] : "other"; }

std::string_view PadButton::String() const {
  return Code < kPadButtons ? names_detail::kPadButtonNames[Code] : std::string_view();
}

std::string_view PadAxis::String() const { return Code < kPadAxes ? names_detail::kPadAxisNames[Code] : std::string_view(); }

// ---- state ----------------------------------------------------------------------

namespace state_detail {

// Press: a held key stays as it is.
inline void press(uint8_t& b) {
  // A second down without a release makes no new edge. A press after a release in the same frame
  // goes from 6 to 7, keeping all three marks.
  if (!(b & 1)) b |= 1 | 2;
}
// Release: only a held key is released.
inline void release(uint8_t& b) {
  // Keeps the pressed mark: 3 becomes 6. A key that was not held gets no released mark.
  if (b & 1) b = uint8_t((b & ~1) | 4);
}

}  // namespace state_detail

void State::ApplyKeyDown(Scancode scan, Keycode, input::Mods mods, bool repeat) {
  // Taken before the validity check, so a key outside the table still updates the modifiers.
  cur_.Mods = mods;
  if (!scan.Valid()) return;
  uint8_t& b = cur_.Keys[scan.Code];
  edges_ = true;
  if (repeat) {
    // A repeat does not set the held bit, so a key released by Reset stays up while its repeats
    // keep arriving.
    b |= 8;
  } else {
    state_detail::press(b);
  }
  // A key uses one slot per frame, and its latest press or repeat overwrites the modifiers. Once
  // the slots are full, further keys are not recorded and PressMods falls back to the current
  // modifiers.
  for (uint8_t i = 0; i < cur_.PressN; ++i)
    if (cur_.Presses[i].Key == scan.Code) {
      cur_.Presses[i].Mods = mods;
      return;
    }
  if (cur_.PressN < kPressSlots) cur_.Presses[cur_.PressN++] = {scan.Code, mods};
}

input::Mods State::PressMods(Scancode s) const {
  for (uint8_t i = 0; i < cur_.PressN; ++i)
    if (cur_.Presses[i].Key == s.Code) return cur_.Presses[i].Mods;
  return cur_.Mods;
}

void State::ApplyKeyUp(Scancode scan, Keycode, input::Mods mods) {
  cur_.Mods = mods;
  if (!scan.Valid()) return;
  edges_ = true;
  state_detail::release(cur_.Keys[scan.Code]);
}

void State::ApplyMouseMove(Vec2 pos, Vec2 delta) {
  cur_.MousePos = pos;
  // Several motions in one frame add up, while the position is simply the last one.
  cur_.MouseDelta = cur_.MouseDelta.Add(delta);
}

void State::ApplyMouseDown(Button b, Vec2 pos) {
  cur_.MousePos = pos;
  edges_ = true;
  // Codes from 8 up have no byte to mark, but their event still moves the pointer.
  if (b.Code < kButtons) state_detail::press(cur_.Buttons[b.Code]);
}

void State::ApplyMouseUp(Button b, Vec2 pos) {
  cur_.MousePos = pos;
  edges_ = true;
  if (b.Code < kButtons) state_detail::release(cur_.Buttons[b.Code]);
}

void State::ApplyWheel(Vec2 pos, Vec2 wheel) {
  cur_.MousePos = pos;
  cur_.Wheel = cur_.Wheel.Add(wheel);
}

void State::ApplyScroll(bool precise, bool flipped, Vec2 pos, Vec2 wheel) {
  ApplyWheel(pos, wheel);
  // Precise amounts go into both sums, so WheelLines can subtract: 1 from a stepped wheel plus
  // 0.25 precise gives 1.25 - 0.25 = 1.
  if (precise) cur_.WheelPrecise = cur_.WheelPrecise.Add(wheel);
  if (flipped) cur_.WheelFlipped = true;
}

void State::ApplyText(std::string_view bytes) {
  // TextN never exceeds kTextBytes, so room cannot go negative. With 40 bytes stored, a text of 30
  // has its first 24 copied.
  const size_t room = size_t(kTextBytes - cur_.TextN);
  const size_t n = std::min(room, bytes.size());
  std::copy_n(bytes.data(), n, cur_.Text.data() + cur_.TextN);
  cur_.TextN = uint8_t(cur_.TextN + n);
}

State::pad* State::padByID(uint32_t id) {
  for (pad& p : pads_) {
    // A removed pad leaves its id in the slot, so the id alone does not prove a connection.
    if (p.on && p.id == id) return &p;
  }
  return nullptr;
}

int State::ApplyPadAdded(uint32_t id, std::string_view name) {
  // All slots are searched for the id before a free one is taken; otherwise a pad in slot 1 would
  // get a second slot whenever slot 0 is empty.
  for (int i = 0; i < kPads; i++) {
    if (pads_[size_t(i)].on && pads_[size_t(i)].id == id) return i;
  }
  for (int i = 0; i < kPads; i++) {
    pad& p = pads_[size_t(i)];
    if (p.on) continue;
    // Wipes what the previous pad left behind, such as its name and released marks.
    p = pad{};
    p.on = true;
    p.id = id;
    p.nameLen = uint8_t(std::min(name.size(), size_t(kPadNameBytes)));
    std::copy_n(name.data(), p.nameLen, p.name.data());
    return i;
  }
  return -1;
}

void State::ApplyPadRemoved(uint32_t id) {
  pad* p = padByID(id);
  if (!p) return;
  p->on = false;
  edges_ = true;
  // Held buttons become exactly 4, dropping any pressed mark, and the rest become 0. The slot
  // stays readable, so the releases are seen until BeginFrame.
  for (uint8_t& b : p->buttons) b = (b & 1) ? 4 : 0;
  p->axes.fill(0);
}

void State::ApplyPadButton(uint32_t id, PadButton b, bool down) {
  pad* p = padByID(id);
  if (!p || b.Code >= kPadButtons) return;
  edges_ = true;
  if (down) {
    state_detail::press(p->buttons[b.Code]);
  } else {
    state_detail::release(p->buttons[b.Code]);
  }
}

void State::ApplyPadAxis(uint32_t id, PadAxis a, float value) {
  pad* p = padByID(id);
  if (!p || a.Code >= kPadAxes) return;
  p->axes[a.Code] = value;
}

void State::BeginFrame() {
  if (edges_) {
    for (uint8_t& b : cur_.Keys) b &= 1;
    for (uint8_t& b : cur_.Buttons) b &= 1;
    // Disconnected slots are included, because ApplyPadRemoved leaves released marks in them.
    for (pad& p : pads_) {
      for (uint8_t& b : p.buttons) b &= 1;
    }
    edges_ = false;
  }
  // Cleared on every call, because motion, wheel and text do not set edges_.
  cur_.MouseDelta = {};
  cur_.Wheel = {};
  cur_.WheelPrecise = {};
  cur_.WheelFlipped = false;
  // Only the counts return to zero; the stored bytes and slots stay until overwritten.
  cur_.TextN = 0;
  cur_.PressN = 0;
}

void State::Reset() {
  edges_ = true;
  for (uint8_t& b : cur_.Keys) {
    // Drops held and repeated but keeps pressed: 3 becomes 6, 9 becomes 4.
    if (b & 1) b = uint8_t((b & ~(1 | 8)) | 4);
  }
  for (uint8_t& b : cur_.Buttons) {
    if (b & 1) b = uint8_t((b & ~1) | 4);
  }
  for (pad& p : pads_) {
    for (uint8_t& b : p.buttons) {
      // Unlike keys and mouse buttons, a held pad button loses its pressed mark here.
      if (b & 1) b = 4;
    }
    p.axes.fill(0);
  }
  cur_.MouseDelta = {};
  cur_.Wheel = {};
  cur_.WheelPrecise = {};
  cur_.WheelFlipped = false;
  cur_.Mods = {};
}

void State::CopyPads(const State& other) {
  pads_ = other.pads_;
  // The copied pads may bring marks with them, whatever edges_ was before, so the next BeginFrame
  // must look.
  edges_ = true;
}

namespace {
// Field by field, so padding bytes never take part.
template <class T>
bool inputBits(const T& a, const T& b) {
  // Comparing bytes tells -0.0 from 0.0 and lets a NaN match an identical NaN, both unlike ==.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
bool inputVec(const Vec2& a, const Vec2& b) { return inputBits(a.X, b.X) && inputBits(a.Y, b.Y); }
}  // namespace

bool State::Same(const State& o) const {
  const input::Frame &a = cur_, &b = o.cur_;
  if (!inputBits(a.Keys, b.Keys) || !inputBits(a.Buttons, b.Buttons) || !inputVec(a.MousePos, b.MousePos) ||
      !inputVec(a.MouseDelta, b.MouseDelta) || !inputVec(a.Wheel, b.Wheel) ||
      !inputVec(a.WheelPrecise, b.WheelPrecise) || a.WheelFlipped != b.WheelFlipped || a.Mods.Bits != b.Mods.Bits ||
      a.TextN != b.TextN || !inputBits(a.Text, b.Text))
    return false;
  for (size_t i = 0; i < pads_.size(); ++i) {
    const pad &p = pads_[i], &q = o.pads_[i];
    if (p.on != q.on || p.id != q.id || p.nameLen != q.nameLen || !inputBits(p.name, q.name) ||
        !inputBits(p.buttons, q.buttons) || !inputBits(p.axes, q.axes))
      return false;
  }
  return true;
}

int State::DownCount() const {
  int n = 0;
  for (uint8_t b : cur_.Keys) n += b & 1;
  return n;
}

bool State::PadConnected(int slot) const { return slot >= 0 && slot < kPads && pads_[size_t(slot)].on; }

std::string_view State::PadName(int slot) const {
  if (!PadConnected(slot)) return {};
  const pad& p = pads_[size_t(slot)];
  // The view points into the slot, so it must not outlive this State or be kept across a change of
  // pads.
  return std::string_view(p.name.data(), p.nameLen);
}

uint8_t State::padButton(int slot, PadButton b) const {
  // Does not ask whether the pad is connected, so releases caused by a removal can still be read.
  if (slot < 0 || slot >= kPads || b.Code >= kPadButtons) return 0;
  return pads_[size_t(slot)].buttons[b.Code];
}

float State::PadAxisValue(int slot, PadAxis a) const {
  if (slot < 0 || slot >= kPads || a.Code >= kPadAxes) return 0;
  return pads_[size_t(slot)].axes[a.Code];
}

}  // namespace vorn::platform::input
