// A code panel's input (Input): the pointer over the text area (the wheel, a press and a
// drag to select, Ctrl+click to the definition, a double click on a word, code lens
// clicks, the hover's rest), the keyboard with its motions, edits and shortcuts, and
// automatic pairing of brackets and quotes. Every change goes through the shared text
// model, so undo and the other panels of the document see it. Owns the drag. Owned by its
// panel, on the main thread.
//
// input.cpp implements all of it.
#pragma once

#include <string_view>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class Input {
 public:
  explicit Input(Panel::impl& panel) : p_(panel) {}

  // The pointer over the text area (area the whole of it, text its part right of the
  // gutter).
  void Mouse(ui::core::Context& c, Rect area, Rect text, const render::text::Font* f);
  // The keyboard, while the panel has the focus.
  void Keys(ui::core::Context& c);
  // Types one bracket or quote with its partner, wraps the selection in a pair, or steps
  // over the closer already there; false when the character is typed as it is.
  bool AutoPair(code::Doc& d, std::string_view text);
  // Backspace between an empty pair deletes both; false when it does not apply.
  bool DeletePair(code::Doc& d);

 private:
  // The panel's shortcuts that are not plain editing; true when one ran.
  bool command(ui::core::Context& c, bool ctrl, bool shift, bool alt);

  Panel::impl& p_;
  bool dragging_ = false;
};

}  // namespace vorn::editor::panels::scripteditor
