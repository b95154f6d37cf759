// A setting's description, the value kinds a setting may have and the rules for setting
// paths. Modules describe each of their settings once and hand the description to the
// settings store while the engine is assembled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::engine::settings {

class Store;

// A setting's property bits.
struct Flags {
  uint16_t Bits = 0;

  // True when every given bit is set; asking for no bits is true.
  constexpr bool Has(Flags mask) const { return (Bits & mask.Bits) == mask.Bits; }
  friend constexpr Flags operator|(Flags a, Flags b) { return {uint16_t(a.Bits | b.Bits)}; }
  friend constexpr bool operator==(Flags, Flags) = default;
};

inline constexpr Flags FlagUser{1};           // the player may set it
inline constexpr Flags FlagProject{2};        // the project may give it a default
inline constexpr Flags FlagRestart{4};        // takes effect after a restart
inline constexpr Flags FlagNoSave{8};         // the player's value is not saved
inline constexpr Flags FlagAccessibility{16};  // also listed on the accessibility page
inline constexpr Flags FlagConfirm{32};       // a change must be confirmed or it reverts
inline constexpr Flags FlagBinding{64};       // a key-binding list

// The layer an effective value comes from.
enum Layer : uint8_t { LayerDefault = 0, LayerProject = 1, LayerUser = 2, LayerSession = 3 };
// "default", "project", "user", "session"; "" for any other number.
std::string_view String(Layer l);

// One fixed choice of a setting.
struct Choice {
  std::string Name{};   // stable identifier, the last part of its message key
  std::string Label{};  // English label; the name when registered empty
  schema::Value Value{};
};

// Descriptions are copied into the store, which keeps them unchanged; the functions are
// called on the main thread inside the store operation that needs them.
struct Desc {
  std::string ID{};     // owner + "." + name, such as "display.window.mode"
  std::string Owner{};  // the owning module
  schema::Kind Kind{};
  schema::Value Default{};  // left unset (kind invalid): the zero value of Kind
  std::string Title{};
  std::string Doc{};
  std::string Category{};
  int64_t Order = 0;
  settings::Flags Flags{};
  double Min = 0, Max = 0;
  bool HasMin = false, HasMax = false;
  double Step = 0;
  std::string Unit{};
  std::vector<Choice> Choices{};
  schema::HintSource ChoicesFrom{};
  std::function<std::vector<Choice>(const Store&)> ChoicesWhen{};
  std::function<bool(const Store&)> EnabledWhen{};
  std::function<core::errs::Status(const schema::Value&)> Validate{};
  std::function<bool(const schema::Value&)> Supports{};
  std::function<core::errs::Status(const schema::Value&)> Apply{};
  std::unordered_map<std::string, schema::Value> Presets{};
  bool Preset = false;

  // ID without the leading Owner + "." when it starts with them, else ID.
  std::string_view Path() const;
  // Title, else the last segment of Path made readable ("screenShake" → "Screen Shake").
  std::string Label() const;
  // The translated title ("setting." + ID); the English fallback is Label as it was the
  // first time the keys of this ID were made.
  std::string Text() const;
  // The translated help ("setting." + ID + ".doc"); empty without Doc.
  std::string Help() const;
  // The translated label of a choice ("setting." + ID + "." + name).
  std::string ChoiceText(const Choice& c) const;
};

// Whether a text is a setting path: not empty, and every dot-separated segment non-empty
// and made of ASCII letters, digits and underscores, not starting with a digit.
bool ValidPath(std::string_view path);

// A value converted to a setting kind, with whether the kind accepts it. On refusal the
// value comes back unchanged, except that a bool target always converts.
core::mathx::Checked<schema::Value> Normalize(schema::Kind kind, const schema::Value& v);

// The zero value of the descriptor's kind; an enum takes its first choice's value.
schema::Value zeroOf(const Desc& d);

// Whether two values are the same setting value: same kind and equal parts (floats
// compared exactly, so NaN equals nothing; lists element by element), as
// schema::EqualMode::Exact compares them.
inline bool Equal(const schema::Value& a, const schema::Value& b) {
  return schema::Equal(a, b, schema::EqualMode::Exact);
}
// The display text of a value without choice labels: On/Off, integers, floats with 4
// significant digits (colour components with 3), lists joined by ", ".
std::string plain(const schema::Value& v);
// Upper-cases the first character and puts a space before every later upper-case one.
std::string humanize(std::string_view s);
// The translated name of a settings page ("setting.category." + name).
std::string CategoryText(std::string_view name);

}  // namespace vorn::engine::settings
