/*
 * Turns browser key values and polled gamepad states into scancodes, key codes, typed text and
 * events, and works out the canvas size. The key functions and the sizing keep no state; KeycodeOf
 * falls back on a scancode, so that has to be found first. PadTracker alone remembers between
 * calls: it compares the pads it is given with what it last reported and appends the differences
 * to the caller's vector.
 */
#include "vorn/platform/web/webinput.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::platform::web {

namespace {

// Letters, digits and function keys have consecutive usages that ScancodeOf computes; the table
// holds the keys without such a run.
struct webCodeEntry {
  std::string_view code;
  uint16_t scan;
};

// KeyboardEvent codes by the USB HID usage of the key in the same place.
constexpr webCodeEntry webCodes[] = {
    {"Enter", 40},          {"Escape", 41},         {"Backspace", 42},      {"Tab", 43},
    {"Space", 44},          {"Minus", 45},          {"Equal", 46},          {"BracketLeft", 47},
    {"BracketRight", 48},   {"Backslash", 49},      {"Semicolon", 51},      {"Quote", 52},
    {"Backquote", 53},      {"Comma", 54},          {"Period", 55},         {"Slash", 56},
    {"CapsLock", 57},       {"PrintScreen", 70},    {"ScrollLock", 71},     {"Pause", 72},
    {"Insert", 73},         {"Home", 74},           {"PageUp", 75},         {"Delete", 76},
    {"End", 77},            {"PageDown", 78},       {"ArrowRight", 79},     {"ArrowLeft", 80},
    {"ArrowDown", 81},      {"ArrowUp", 82},        {"NumLock", 83},        {"NumpadDivide", 84},
    {"NumpadMultiply", 85}, {"NumpadSubtract", 86}, {"NumpadAdd", 87},      {"NumpadEnter", 88},
    {"NumpadDecimal", 99},  {"IntlBackslash", 100}, {"ContextMenu", 101},   {"Power", 102},
    {"NumpadEqual", 103},   {"NumpadComma", 133},   {"IntlRo", 135},        {"IntlYen", 137},
    {"ControlLeft", 224},   {"ShiftLeft", 225},     {"AltLeft", 226},       {"MetaLeft", 227},
    {"ControlRight", 228},  {"ShiftRight", 229},    {"AltRight", 230},      {"MetaRight", 231},
};

// The number after a prefix ("F12" → 12), or -1.
int webCodeNumber(std::string_view code, std::string_view prefix) {
  // At most two digits may follow the prefix, so n stays below 100; "F" alone and "Find" both give
  // -1.
  if (!code.starts_with(prefix) || code.size() == prefix.size() || code.size() > prefix.size() + 2) return -1;
  int n = 0;
  for (char c : code.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The code point of a value that is exactly one UTF-8 character, or 0.
uint32_t webOneRune(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length, and the whole value must match it, so named keys such as
  // "Enter" give 0. For "é" (C3 A9) the length is 2 and the result is 0xE9.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len) return 0;
  uint32_t r = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >> 6) != 2) return 0;
    r = (r << 6) | (c & 0x3f);
  }
  return r;
}

// Our pad buttons by standard-mapping index; LT and RT (6, 7) are axes here.
constexpr int webPadButtonOf[17] = {0, 1, 2, 3, 9, 10, -1, -1, 4, 6, 7, 8, 11, 12, 13, 14, 5};

}  // namespace

input::Scancode ScancodeOf(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return {uint16_t(4 + (code[3] - 'A'))};
  // Zero comes after nine in the usages: Digit1 is 30, Digit9 is 38 and Digit0 is 39. The numpad
  // digits below follow the same order.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return {uint16_t(code[5] == '0' ? 39 : 30 + (code[5] - '1'))};
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return {uint16_t(code[6] == '0' ? 98 : 89 + (code[6] - '1'))};
  // The function keys form two separate runs: F1 to F12 are 58 to 69, F13 to F24 are 104 to 115.
  if (int f = webCodeNumber(code, "F"); f >= 1 && f <= 24) return {uint16_t(f <= 12 ? 57 + f : 104 + (f - 13))};
  for (const webCodeEntry& e : webCodes)
    if (e.code == code) return {e.scan};
  return {0};
}

input::Keycode KeycodeOf(std::string_view key, input::Scancode scan) {
  uint32_t r = webOneRune(key);
  if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
  // Named keys give r = 0 and control characters fall outside the range, so both take the scancode
  // form: "ArrowLeft" with scancode 80 becomes 1073741904.
  if (r >= 0x20 && r != 0x7f) return {r};
  return {input::Keycode::kScancodeMask | scan.Code};
}

std::string_view TypedText(std::string_view key, bool ctrl, bool meta) {
  if (ctrl || meta) return {};
  const uint32_t r = webOneRune(key);
  if (r < 0x20 || r == 0x7f) return {};
  // The result is a view into key, valid no longer than the caller's string.
  return key;
}

void PadTracker::Update(const std::vector<PadSnapshot>& pads, std::vector<Event>& out) {
  for (tracked& t : pads_) t.seen = false;
  for (const PadSnapshot& p : pads) {
    // A disconnected entry stays unseen, so the last loop removes its pad just as if it were
    // absent from the list.
    if (!p.Connected) continue;
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const tracked& t) { return t.key == p.Key; });
    if (it == pads_.end()) {
      tracked t;
      t.key = p.Key;
      // Identifiers are not reused: a pad that goes and comes back under the same key gets a new
      // one.
      t.id = next_++;
      pads_.push_back(t);
      it = pads_.end() - 1;
      Event ev;
      ev.Kind = EventKind::PadAdded;
      ev.Pad.ID = it->id;
      ev.Pad.Name = p.Name.substr(0, input::kPadNameBytes);
      out.push_back(std::move(ev));
    }
    tracked& t = *it;
    t.seen = true;
    // Both arrays start at rest each frame, so a button or axis the snapshot lacks counts as
    // released or centred.
    std::array<bool, input::kPadButtons> down{};
    std::array<float, input::kPadAxes> axes{};
    for (size_t i = 0; i < p.Buttons.size() && i < std::size(webPadButtonOf); ++i)
      if (webPadButtonOf[i] >= 0) down[size_t(webPadButtonOf[i])] = p.Buttons[i] >= 0.5f;
    for (size_t i = 0; i < p.Axes.size() && i < 4; ++i) axes[i] = std::clamp(p.Axes[i], -1.0f, 1.0f);
    // The triggers arrive as buttons 6 and 7 but are reported as axes 4 and 5, with their analog
    // value kept.
    if (p.Buttons.size() > 7) {
      axes[4] = std::clamp(p.Buttons[6], 0.0f, 1.0f);
      axes[5] = std::clamp(p.Buttons[7], 0.0f, 1.0f);
    }
    for (int b = 0; b < input::kPadButtons; ++b) {
      if (down[size_t(b)] == t.down[size_t(b)]) continue;
      t.down[size_t(b)] = down[size_t(b)];
      Event ev;
      ev.Kind = down[size_t(b)] ? EventKind::PadButtonDown : EventKind::PadButtonUp;
      ev.Pad.ID = t.id;
      ev.Pad.Button = input::PadButton{uint8_t(b)};
      out.push_back(std::move(ev));
    }
    for (int a = 0; a < input::kPadAxes; ++a) {
      // The comparison is with the last reported value, not the last frame's, so a slow drift
      // still gets reported once it adds up to 1e-4.
      if (std::fabs(axes[size_t(a)] - t.axes[size_t(a)]) < 1e-4f) continue;
      t.axes[size_t(a)] = axes[size_t(a)];
      Event ev;
      ev.Kind = EventKind::PadAxis;
      ev.Pad.ID = t.id;
      ev.Pad.Axis = input::PadAxis{uint8_t(a)};
      ev.Pad.Value = axes[size_t(a)];
      out.push_back(std::move(ev));
    }
  }
  for (auto it = pads_.begin(); it != pads_.end();) {
    if (it->seen) {
      ++it;
      continue;
    }
    // Held buttons come up before the removal event, while the identifier still names a known pad;
    // axes get no closing event.
    for (int b = 0; b < input::kPadButtons; ++b) {
      if (!it->down[size_t(b)]) continue;
      Event ev;
      ev.Kind = EventKind::PadButtonUp;
      ev.Pad.ID = it->id;
      ev.Pad.Button = input::PadButton{uint8_t(b)};
      out.push_back(std::move(ev));
    }
    Event ev;
    ev.Kind = EventKind::PadRemoved;
    ev.Pad.ID = it->id;
    out.push_back(std::move(ev));
    it = pads_.erase(it);
  }
}

WindowMetrics CanvasMetrics(double cssW, double cssH, double ratio, double maxRatio) {
  // Written as a negation so that NaN also falls back to 1, as zero and negative ratios do.
  if (!(ratio > 0)) ratio = 1;
  if (maxRatio > 0 && ratio > maxRatio) ratio = maxRatio;
  WindowMetrics m;
  m.LogicalW = int64_t(std::lround(std::max(0.0, cssW)));
  m.LogicalH = int64_t(std::lround(std::max(0.0, cssH)));
  // Pixels come from the unrounded CSS size: 100.5 at ratio 2 gives 201, where the rounded logical
  // 101 would give 202.
  m.PixelW = int64_t(std::lround(std::max(0.0, cssW) * ratio));
  m.PixelH = int64_t(std::lround(std::max(0.0, cssH) * ratio));
  m.PixelDensity = float(ratio);
  // A CSS pixel already carries the user's zoom: layout needs no further scale.
  m.DisplayScale = 1;
  return m;
}

}  // namespace vorn::platform::web
