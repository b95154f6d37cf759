// A code panel's hover box and quick docs: once the pointer rests half a second over the
// text, the box at the pointer with the diagnostic there (its notes, help and fix) and
// what the language service says of the symbol (signature, whether it is an engine
// builtin, documentation); Ctrl+Q pins the same lines for the caret as the panel's note,
// and F1 opens the documentation of the word at the caret. Owns the pointer's lookup.
// Owned by its panel, on the main thread.
//
// hover.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

struct hoverState {
  int64_t off = -1;
  double since = 0;
  bool done = false, ok = false;
  langsvc::Hover info;
  bool hasDiag = false;
  script::diag::Diagnostic dg;
  bool builtin = false;
  // The box's lines joined by line breaks, made once per lookup (the box is drawn every
  // frame while it shows).
  std::string text;
  bool laid = false;
};

// The colour of the hover box's first line: the diagnostic's severity, else plain text.
vorn::core::mathx::Color hoverColour(const hoverState& h, const ui::theme::Theme& th);

class Hover {
 public:
  explicit Hover(Panel::impl& panel) : p_(panel) {}

  // The pointer over the text at offset off this frame: a new offset starts the rest
  // over; after half a second the diagnostic and the symbol there are looked up once.
  void Rest(int64_t off);
  void Reset() { hover_ = hoverState{}; }
  // The box at the pointer once it rested and there is something to say.
  void Draw(ui::core::Context& c);
  // Pins the lines for the caret as the panel's note, or notes that there are none.
  void QuickDoc(ui::core::Context& c);
  // Opens the documentation of the word at the caret: the symbol's page when the
  // analysis knows one, else a search for the word.
  void OpenDocs();
  // The box's lines for a looked-up state, and the colour of the first one.
  std::pair<std::vector<std::string>, vorn::core::mathx::Color> Lines(const hoverState& h,
                                                                      const ui::theme::Theme& th) const;
  // Shows a looked-up state at the pointer, as a rest over its offset would.
  void Show(hoverState h) { hover_ = std::move(h); }
  const hoverState& State() const { return hover_; }

 private:
  // What the language service says of the symbol at an offset of the snapshot's text.
  void lookUp(hoverState& h, uint32_t at) const;

  Panel::impl& p_;
  hoverState hover_;
};

}  // namespace vorn::editor::panels::scripteditor
