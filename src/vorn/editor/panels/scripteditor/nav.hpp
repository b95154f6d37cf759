// Going places from a code panel. Navigation (keeps nothing): the definition or the
// implementation at the caret (native symbols to their library stub or native source,
// else a note), the usages of the symbol in the Find and Usages panel, stepping through
// the file's problems (the first problem of another file when this one has none), jumps
// recorded in the host's history, and the word or selection a query starts from. Peek:
// the definition's lines in a popup under the caret without leaving the panel, scrolled
// by the wheel, opened with Return or a double click. Both owned by their panel, on the
// main thread.
//
// nav.cpp implements all of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class Navigation {
 public:
  explicit Navigation(Panel::impl& panel) : p_(panel) {}

  // F12, Ctrl+B, Ctrl+click: the definition at the caret (a read-only document notes how
  // to reach the native implementation).
  void Definition();
  // Ctrl+Alt+B: the implementation at the caret; in a library stub, the native source of
  // the declaration at or after the caret.
  void Implementation();
  // Shift+F12, Alt+F7: the usages of the symbol at the caret.
  void Usages();
  // F2 (Shift+F2 back): the next error after the caret (warnings when there is no error),
  // wrapping, with its message and help as the note.
  void NextError(bool backwards);
  // Moves the caret to an offset, recording the place left in the host's history.
  void JumpTo(int64_t off);
  // The identifier around the caret (ASCII letters, digits and "_"), or empty.
  std::string WordAt() const;
  // The selection when it is one line, else the word at the caret.
  std::string SelectionQuery() const;
  // Whether the symbol at an offset of the snapshot's text is an engine builtin without
  // an implementation in the project.
  bool BuiltinAt(source::FileID f, uint32_t off) const;

 private:
  void stubSource();

  Panel::impl& p_;
};

// The peek popup: the definition's lines shown under the caret without leaving the panel.
// doc is the panel's own text model, or own: a copy of the analysed text of another file.
struct peekState {
  bool open = false;
  code::Doc* doc = nullptr;
  std::shared_ptr<code::Doc> own;
  std::string path;
  int64_t off = 0;   // the definition's offset in doc
  int64_t line = 0;  // its zero-based line
  int64_t top = 0;   // the first line shown
  float acc = 0;     // the fraction of a line left over from wheel scrolling
  Rect box{};        // where the popup was last drawn
};

class Peek {
 public:
  explicit Peek(Panel::impl& panel) : p_(panel) {}

  bool Open() const { return peek_.open; }
  void Close() { peek_ = peekState{}; }
  // Ctrl+Shift+I: the definition at the caret in the popup, or a note why not.
  void Show();
  // Return or a double click: closes the popup and goes to the definition.
  void Accept();
  // The popup under the caret (above it near the text's bottom); a press outside it
  // closes it.
  void Draw(ui::core::Context& c);
  const peekState& State() const { return peek_; }

 private:
  void line(ui::core::Context& c, code::Doc& d, int64_t ln,
            const std::array<vorn::core::mathx::Color, code::highlight::kKinds>& pal, float x, float y);

  Panel::impl& p_;
  peekState peek_;
  // line's buffers, reused line after line.
  std::string line_;
  std::vector<int32_t> disp_;
  std::vector<int64_t> idx_;
  std::vector<code::highlight::Span> spans_;
  std::string text_, header_;
};

}  // namespace vorn::editor::panels::scripteditor
