// The structure aids of a code panel that come from the analysis, each owned by its panel
// and run on the main thread:
//  - Lenses: the code lens after a script's declaration line, how many scene nodes of
//    the open scenes carry the script; a click selects them.
//  - Occurrences: the symbol at the caret (or the selected text) marked wherever it occurs
//    in the file, writes underlined, once the caret has rested 0.15 s.
//  - Signature: the popup over the caret with the call's signature, the active parameter
//    marked (Ctrl+P, "(" and ",").
//  - Outline: the file's symbols in a popup with a fuzzy filter (Ctrl+F12).
//  - Breadcrumbs: the bar above the text with the symbols around the caret.
//  - SelectionRanges: Ctrl+W grows the selection to the enclosing syntax range, Ctrl+Shift+W
//    takes the steps back.
//
// structure.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

// Whether the text of a line from pos on (after an occurrence) writes to it: an
// assignment, a compound assignment, ":=", "++" or "--".
bool isWrite(std::string_view line, size_t pos);

// The code lens text for a number of attached nodes.
std::string lensLabel(int64_t n);

struct lens {
  int64_t line = 0;
  std::string full;
  Rect rect{};
};

class Lenses {
 public:
  explicit Lenses(Panel::impl& panel) : p_(panel) {}

  // Before the lines are drawn: the lenses of the latest analysis, their labels worded
  // again only when a count or the editor's language changed.
  void Prepare();
  // The lens of line ln, if it has one, after the line's text (v its layout).
  void Draw(ui::core::Context& c, const render::text::Font* f, const lineView& v, int64_t ln, float OX, float top,
            float ty, float space);
  // A click on a lens selects the nodes that carry the script.
  void Clicks(ui::core::Context& c);
  // Whether the pointer is over a lens drawn this frame.
  bool Over(Vec2 m) const;
  void Reset();
  const std::vector<lens>& List() const { return lenses_; }
  const std::vector<std::string>& Labels() const { return texts_; }

 private:
  Panel::impl& p_;
  std::vector<lens> lenses_;
  mark key_;
  std::vector<std::string> texts_;  // the drawn labels, kept so a frame allocates nothing
  std::vector<int64_t> counts_;
  uint64_t lang_ = 0;  // the catalogue generation texts_ were worded in
};

class Occurrences {
 public:
  explicit Occurrences(Panel::impl& panel) : p_(panel) {}

  // Once a frame: occurrences disappear at once on any edit, caret move or new analysis,
  // and come back once things have stood still for 0.15 seconds.
  void Update(double now);
  // The marks on one line (v its layout, [S, E) its bytes).
  void Draw(ui::core::Context& c, const render::text::Font* f, const lineView& v, int64_t S, int64_t E, float OX,
            float top) const;
  void Reset();
  bool Empty() const { return occ_.empty(); }
  // The occurrences in the present text; parallel to them, whether each is written to;
  // Current the one at the caret (-1: none).
  const std::vector<code::highlight::Sem>& Spans() const { return occ_; }
  const std::vector<uint8_t>& Writes() const { return write_; }
  int64_t Current() const { return cur_; }

 private:
  void find();
  void text(int64_t lo, int64_t hi);
  bool writeAt(int64_t off) const;

  Panel::impl& p_;
  std::vector<code::highlight::Sem> occ_;
  std::vector<uint8_t> write_;
  int64_t cur_ = -1;
  settle settle_;
};

class Signature {
 public:
  explicit Signature(Panel::impl& panel) : p_(panel) {}

  bool Open() const { return open_; }
  void Close() { open_ = false; }
  // Asks for the signature of the call around the caret; whether there is one.
  bool Query();
  // Once a frame while open: asked again when the text or the caret moved.
  void Refresh();
  void Draw(ui::core::Context& c);
  const langsvc::Signature& Info() const { return info_; }

 private:
  Panel::impl& p_;
  bool open_ = false;
  langsvc::Signature info_;
  mark key_;
};

struct outlineItem {
  std::string label, detail;
  int64_t depth = 0, off = 0;
};

class Outline {
 public:
  explicit Outline(Panel::impl& panel) : p_(panel) {}

  bool Open() const { return open_; }
  void Close() { open_ = false; }
  // Opens the popup over the file's symbols, or notes that the analysis is not there yet.
  void Show();
  // The popup with its filter field, which has the keyboard; Return or a click jumps.
  void Draw(ui::core::Context& c);
  const std::vector<outlineItem>& Items() const { return items_; }
  // The items the filter shows, best first.
  const std::vector<int64_t>& View() const { return view_; }
  int64_t Selected() const { return sel_; }

 private:
  void walk(const std::vector<langsvc::Symbol>& syms, int64_t depth);
  void filter();
  void pick(ui::core::Context& c, int64_t row);

  Panel::impl& p_;
  bool open_ = false, focus_ = false;
  std::string query_;
  int64_t sel_ = 0;
  std::vector<outlineItem> items_;
  std::vector<int64_t> view_;
};

struct crumb {
  std::string label;
  int64_t off = 0;
};

class Breadcrumbs {
 public:
  explicit Breadcrumbs(Panel::impl& panel) : p_(panel) {}

  // The bar in r: the file's name, then the symbols around the caret; a click jumps.
  void Draw(ui::core::Context& c, Rect r);
  void Reset();
  const std::vector<crumb>& Items() const { return crumbs_; }

 private:
  void update();

  Panel::impl& p_;
  std::vector<crumb> crumbs_;
  mark key_;
};

class SelectionRanges {
 public:
  explicit SelectionRanges(Panel::impl& panel) : p_(panel) {}

  void Grow();
  void Shrink();
  void Reset() { stack_.clear(); }

 private:
  Panel::impl& p_;
  std::vector<code::Selection> stack_;  // the selections Grow replaced, newest last
  code::Selection top_{};
};

}  // namespace vorn::editor::panels::scripteditor
