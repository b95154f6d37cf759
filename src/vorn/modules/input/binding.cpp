// Controls and the binding grammar: parsing, the canonical text and the player's label.
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace pin = vorn::platform::input;

namespace bindingnames {

// In this and the following tables a name's position is its Control::Code, so inserting or
// reordering rows changes what existing codes mean. X1, for example, is mouse button 3.
constexpr std::array<std::string_view, 5> mouseButtons = {"Left", "Right", "Middle", "X1", "X2"};
constexpr std::array<std::string_view, 3> mouseAxes = {"X", "Y", "Wheel"};
// name() checks codes against the literal 14 for this table and 5 for padAxes, so a longer table
// needs those limits changed too.
constexpr std::array<std::string_view, 15> padButtons = {"A",  "B",  "X",      "Y",        "Back",
                                                         "Guide", "Start", "L3", "R3",       "LB",
                                                         "RB", "DPadUp", "DPadDown", "DPadLeft", "DPadRight"};
constexpr std::array<std::string_view, 6> padAxes = {"LeftX", "LeftY", "RightX", "RightY", "LT", "RT"};
constexpr std::array<std::string_view, 2> sticks = {"LeftStick", "RightStick"};

// Key name → scancode, built once; a later scancode with the same name wins.
const std::unordered_map<std::string, uint16_t>& keyNames() {
  // A function-local static is filled on the first call, once even if several threads arrive
  // together.
  static const std::unordered_map<std::string, uint16_t> table = [] {
    std::unordered_map<std::string, uint16_t> t;
    // Code 0 is left out because keyCode returns 0 for an unknown name.
    for (uint16_t c = 1; c <= 511; ++c) {
      auto [name, ok] = pin::KeyName(pin::Scancode{c});
      if (ok) t[name] = c;
    }
    return t;
  }();
  return table;
}

// Gives the row's index, which becomes the control's code, or -1 when the name is not there. The
// comparison is exact, so case matters.
template <size_t N>
int rowOf(const std::array<std::string_view, N>& rows, std::string_view s) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i] == s) return int(i);
  return -1;
}

// Plain comparisons do not depend on the locale and accept negative char values, which
// std::isspace does not.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

errs::Error bad(std::string msg) { return errs::New("project.bad_file", "input: " + std::move(msg)); }

}  // namespace bindingnames

// Returns 0 for a name that is not in the table. The map is keyed by std::string, hence the copy
// for the lookup.
uint16_t keyCode(std::string_view name) {
  const auto& t = bindingnames::keyNames();
  auto it = t.find(std::string(name));
  return it == t.end() ? 0 : it->second;
}

std::pair<Control, bool> ParseControl(std::string_view text) {
  using namespace bindingnames;
  // The split is at the first dot. The part before it picks the tables to search, so X is button 2
  // after Pad but axis 0 after Mouse.
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {{}, false};
  const std::string_view prefix = text.substr(0, dot), rest = text.substr(dot + 1);
  if (prefix == "Key") {
    // An unknown key gives 0 and drops through to the failure at the end, as the -1 of rowOf does
    // below.
    if (uint16_t c = keyCode(rest)) return {{DeviceKey, c}, true};
  } else if (prefix == "Pad") {
    if (int i = rowOf(sticks, rest); i >= 0) return {{DevicePadStick, uint16_t(i)}, true};
    if (int i = rowOf(padButtons, rest); i >= 0) return {{DevicePadButton, uint16_t(i)}, true};
    if (int i = rowOf(padAxes, rest); i >= 0) return {{DevicePadAxis, uint16_t(i)}, true};
  } else if (prefix == "Mouse") {
    if (int i = rowOf(mouseButtons, rest); i >= 0) return {{DeviceMouseButton, uint16_t(i)}, true};
    if (int i = rowOf(mouseAxes, rest); i >= 0) return {{DeviceMouseAxis, uint16_t(i)}, true};
  }
  return {{}, false};
}

std::string Control::name() const {
  using namespace bindingnames;
  switch (Device) {
    case DeviceKey: {
      auto [n, ok] = pin::KeyName(pin::Scancode{Code});
      return ok ? n : std::string();
    }
    case DeviceMouseButton: return Code < mouseButtons.size() ? std::string(mouseButtons[Code]) : std::string();
    case DeviceMouseAxis: return Code < 3 ? std::string(mouseAxes[Code]) : std::string();
    // Only the low byte selects the name, so a code of 0x0102 prints as X, the same as 2. The
    // mouse and stick cases compare the whole code.
    case DevicePadButton: return (Code & 0xff) <= 14 ? std::string(padButtons[Code & 0xff]) : std::string();
    case DevicePadAxis: return (Code & 0xff) <= 5 ? std::string(padAxes[Code & 0xff]) : std::string();
    case DevicePadStick: return Code <= 1 ? std::string(sticks[Code]) : std::string();
    default: return {};
  }
}

// The inverse of ParseControl for controls that have a name. A code outside its table leaves just
// the prefix, such as "Pad.", and an unlisted device gives an empty string.
std::string Control::String() const {
  switch (Device) {
    case DeviceKey: return "Key." + name();
    case DeviceMouseButton:
    case DeviceMouseAxis: return "Mouse." + name();
    case DevicePadButton:
    case DevicePadAxis:
    case DevicePadStick: return "Pad." + name();
    default: return {};
  }
}

// Mouse names keep the word Mouse because a bare X would read like the pad button X.
std::string Control::Label() const {
  if (Device == DeviceMouseButton || Device == DeviceMouseAxis) return "Mouse " + name();
  return name();
}

// The names are indexed by the enum's value, so their order must follow Kind. The config reader
// searches these same names, which keeps reading and writing in step; String(Trigger) works
// likewise.
std::string_view String(Kind k) {
  static constexpr std::array<std::string_view, 5> names = {"button", "axis1", "axis2", "pointer", "pointerDelta"};
  return k < names.size() ? names[k] : std::string_view();
}

std::string_view String(Trigger t) {
  static constexpr std::array<std::string_view, 6> names = {"press", "release", "hold", "tap", "doubleTap", "toggle"};
  return t < names.size() ? names[t] : std::string_view();
}

// Looks at the parts only; a modifier on the pad does not make the binding a pad binding.
bool Binding::Pad() const {
  for (int i = 0; i < count(); ++i)
    if (Parts[size_t(i)].Pad()) return true;
  return false;
}

bool Binding::Uses(input::Device d, uint16_t code) const {
  const Control c{d, code};
  // The IsZero test keeps an absent modifier from matching a query for the zero control.
  if (!Mod.IsZero() && Mod == c) return true;
  for (int i = 0; i < count(); ++i)
    if (Parts[size_t(i)] == c) return true;
  return false;
}

bool Binding::Fits(Kind k) const {
  // Looking at the first part is enough, since ParseBinding refuses a stick in a composite.
  const bool stick = Parts[0].Device == DevicePadStick;
  // A stick supplies two axes by itself, so it fits axis2 alone. Any other single control fits
  // button or axis1, a pair makes one axis and four controls make two. The pointer kinds fall to
  // the default and accept no binding.
  switch (k) {
    case KindButton: return Shape == ShapeOne && !stick;
    case KindAxis1: return (Shape == ShapeOne && !stick) || Shape == ShapeTwo;
    case KindAxis2: return (Shape == ShapeOne && stick) || Shape == ShapeFour;
    default: return false;
  }
}

// Rebuilds the stored text and glyph from the other fields, so it has to run again after any of
// them changes. The glyph shows only the controls, without options.
void Binding::Refresh() {
  std::string t, l;
  if (!Mod.IsZero()) {
    t = Mod.String() + "+";
    l = Mod.Label() + "+";
  }
  for (int i = 0; i < count(); ++i) {
    if (i > 0) {
      t += "/";
      l += "/";
    }
    t += Parts[size_t(i)].String();
    l += Parts[size_t(i)].Label();
  }
  if (Invert) t += " invert";
  // Options come out in a fixed order whatever the input had, and scales of 0 and 1 are both left
  // out: "Key.A deadzone=0.3 invert scale=1" becomes "Key.A invert deadzone=0.3".
  if (Scale != 0 && Scale != 1) t += " scale=" + strs::FormatFloat32(Scale);
  if (Deadzone > 0) t += " deadzone=" + strs::FormatFloat32(Deadzone);
  text = std::move(t);
  glyph = "[" + l + "]";
}

// Clears *b first and fills it while reading, so after an error it may hold half a binding and
// must not be used.
errs::Status ParseBinding(std::string_view text, Binding* b) {
  using bindingnames::bad;
  *b = Binding{};
  std::vector<std::string_view> fields;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && bindingnames::space(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !bindingnames::space(text[j])) ++j;
    if (j > i) fields.push_back(text.substr(i, j - i));
    i = j;
  }
  if (fields.empty()) return std::unexpected(bad("empty binding"));
  // All controls must stand in the first field. In "Key.A / Key.D" the lone slash is therefore
  // read as an option and refused.
  std::string_view controls = fields[0];
  // Only the first plus splits off a modifier. In "Key.A+Key.B+Key.C" the rest, "Key.B+Key.C",
  // stays whole and fails as an unknown control.
  if (size_t plus = controls.find('+'); plus != std::string_view::npos) {
    auto [m, ok] = ParseControl(controls.substr(0, plus));
    if (!ok) return std::unexpected(bad("unknown control " + std::string(controls.substr(0, plus))));
    b->Mod = m;
    controls = controls.substr(plus + 1);
  }
  std::vector<std::string_view> pieces;
  // Empty pieces are kept, so "Key.A/" yields two, and the empty one is refused by ParseControl
  // below.
  for (size_t start = 0;;) {
    size_t slash = controls.find('/', start);
    pieces.push_back(controls.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() == 1)
    b->Shape = ShapeOne;
  else if (pieces.size() == 2)
    b->Shape = ShapeTwo;
  else if (pieces.size() == 4)
    b->Shape = ShapeFour;
  else
    return std::unexpected(bad("binding " + std::string(text) + " needs one, two or four controls"));
  // The number of pieces has been checked by now, so a wrong count is reported before any unknown
  // control among them.
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto [c, ok] = ParseControl(pieces[i]);
    if (!ok) return std::unexpected(bad("unknown control " + std::string(pieces[i])));
    if (c.Device == DevicePadStick && pieces.size() > 1)
      return std::unexpected(bad("a stick cannot be part of a composite: " + std::string(text)));
    b->Parts[i] = c;
  }
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string_view f = fields[i];
    const size_t eq = f.find('=');
    // Without an equals sign eq is npos and word is the whole field; the value is then empty,
    // which is how a bare "scale" ends in "needs a number".
    const std::string_view word = f.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : f.substr(eq + 1);
    if (word == "invert") {
      b->Invert = true;
    } else if (word == "scale" || word == "deadzone") {
      auto v = strs::ParseFloat32(value);
      if (!v) return std::unexpected(bad("binding " + std::string(text) + ": " + std::string(word) + " needs a number"));
      (word == "scale" ? b->Scale : b->Deadzone) = *v;
    } else {
      return std::unexpected(bad("binding " + std::string(text) + ": unknown option " + std::string(f)));
    }
  }
  // Comes last, when the modifier, parts and options are all in place.
  b->Refresh();
  return {};
}

}  // namespace vorn::modules::input
