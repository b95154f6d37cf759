// The editing row of one setting in the immediate-mode UI, shared by the game's settings
// screen and the editor's project settings defaults page. The caller owns the value being
// edited (its working copy), passes it each frame and keeps it when a function reports a
// change; nothing here writes to the store. Every setting kind has a row with a
// reset-to-default button and a modified marker; a volume and its mute switch share one
// row; binding lists capture a key, mouse button or gamepad input. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::platform::input {
class State;
}
namespace vorn::engine::settings {
class Store;
}

namespace vorn::engine::settings::settingsui {

using Key = uint32_t;
using Rect = vorn::core::mathx::Rect;

// The binding-capture state one screen keeps across frames.
class Editor {
 public:
  bool Capturing() const { return on; }
  void Cancel() { on = false; }

  // Draws a volume and its mute switch in one row: (volume changed, mute changed).
  std::pair<bool, bool> Pair(ui::core::Context& c, const Store& s, Key volume, schema::Value& vol, Key mute,
                             schema::Value& muted);
  // Draws one setting's row; true when the value changed.
  bool Field(ui::core::Context& c, const Store& s, Key k, schema::Value& v);
  // The buttons of a binding list in the value rectangle; true when the list changed.
  bool controls(ui::core::Context& c, uint32_t id, Key k, schema::Value& v, Rect r);

  Key key = 0;
  int64_t index = 0;
  bool on = false;
};

// The mute setting paired with a volume setting, or 0.
Key Partner(const Store& s, Key k);
// Whether the setting is the mute half of a volume and mute pair.
bool Paired(const Store& s, Key k);
// The binding text of the first input pressed this frame (Escape and the left button
// excepted), or false.
std::pair<std::string, bool> Pressed(const platform::input::State* in);
// The step of a number field: the setting's step, else a 200th of its range, else 0.1 for
// integers and 0.01 otherwise.
double Step(const Store& s, Key k);

}  // namespace vorn::engine::settings::settingsui
