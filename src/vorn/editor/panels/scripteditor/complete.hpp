// A code panel's completion popup (CompletionList): when to ask the language service,
// which answers to keep, narrowing the list while typing, its keys, accepting an item
// with its snippet's tab stops, and drawing the list; owned by its panel, on the main
// thread. And the pieces of completion that tests reach directly: the word before a
// position, tab stops of snippet texts and their expansion, and the case-folded prefix
// test.
//
// complete.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

// The identifier characters right before an offset, on its line.
std::string wordBefore(const editor::core::code::Doc& d, int64_t off);

struct TabStop {
  int64_t n = 0;
  std::string placeholder;
  size_t next = 0;
  bool found = false;
};
// The tab stop at pos: "$1", "${1}" or "${1:text}".
TabStop tabStop(std::string_view text, size_t pos);

struct Snippet {
  std::string text;
  int64_t selStart = 0, selEnd = 0;
};
// The text with its stops replaced by their placeholders, and the selection: the lowest
// stop numbered 1 or more, else stop 0, else the end.
Snippet expandSnippet(std::string_view text);

// Whether label begins with prefix under simple case folding.
bool foldedPrefix(std::string_view label, std::string_view prefix);

class CompletionList {
 public:
  explicit CompletionList(Panel::impl& panel) : p_(panel) {}

  bool Open() const { return comp_.open; }
  void Close() { comp_.open = false; }
  const compState& State() const { return comp_; }
  // After text was typed: asks for a list (after ".", "@", a second letter of a word and
  // the like), narrows or closes the open one, or asks for the call's signature.
  void Typed(std::string_view text);
  // Asks the language service for the items at the caret; the answer opens the list.
  void Request();
  // Narrows the open list to the items the typed prefix begins; closes it when none is
  // left or the caret left the word.
  void Refilter();
  // The open list's keys (Up, Down, Enter, Tab, Escape); true when one was the list's.
  bool Keys(ui::core::Context& c);
  // Replaces the typed prefix with entry i of the list, selecting the snippet's first
  // placeholder.
  void Accept(int64_t i);
  // Whether accepting entry i of the list would leave the text as it is.
  bool AcceptKeeps(int64_t i) const;
  // The list under the caret (above it near the screen's bottom) and the entry's docs.
  void Draw(ui::core::Context& c);

 private:
  Panel::impl& p_;
  compState comp_;
};

}  // namespace vorn::editor::panels::scripteditor
