// The completion popup of a code panel: when to ask, which answers to keep, filtering
// while typing, keys, accepting an item with its snippet's tab stops, and the list's
// drawing.
#include "vorn/editor/panels/scripteditor/complete.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;

// Runs the completion popup from typed character to inserted text. Typed decides from the last
// character whether to ask, refilter or close; Request pushes the text and asks the language
// service, whose answer fills comp_ and goes through Refilter. Keys and Draw then work on
// comp_.view, a list of indices into comp_.items, and both end in Accept, which expands the item's
// snippet and replaces the typed prefix. The helpers for prefixes, words and tab stops hold no
// state.
static bool scriptEditorIdent(char c) { return std::isalnum(uint8_t(c)) != 0 || c == '_'; }

// Compares rune by rune, ignoring case, with a separate index for each string because the two
// cases of a letter can differ in byte length. "SetPos" matches "setp", and an empty prefix
// matches every label.
bool foldedPrefix(std::string_view label, std::string_view prefix) {
  namespace strs = vorn::core::strs;
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= label.size()) return false;
    const strs::Rune a = strs::DecodeRune(label.substr(i)), b = strs::DecodeRune(prefix.substr(j));
    if (strs::ToLower(a.r) != strs::ToLower(b.r)) return false;
    // Stepping at least one byte keeps the loop moving even if a decode reports size zero.
    i += size_t(std::max(a.size, 1));
    j += size_t(std::max(b.size, 1));
  }
  return true;
}

// Looks only at the offset's own line, scanning back from it. At the end of "x = Conn" it gives
// "Conn"; right after a space it gives an empty string.
std::string wordBefore(const code::Doc& d, int64_t off) {
  off = std::clamp<int64_t>(off, 0, d.Len());
  const int64_t ln = d.Line(off);
  const int64_t s = d.LineStart(ln);
  std::string t;
  d.Slice(s, off - s, t);
  size_t i = t.size();
  while (i > 0 && scriptEditorIdent(t[i - 1])) --i;
  return t.substr(i);
}

// Reads "$1", "${1}" or "${1:name}" at pos, with next set just past it. Other forms, such as "$x"
// or an unclosed brace, come back as not found, and expandSnippet then copies the dollar sign as
// plain text.
TabStop tabStop(std::string_view t, size_t pos) {
  if (pos + 1 >= t.size() || t[pos] != '$') return {};
  const bool braced = t[pos + 1] == '{';
  size_t i = pos + (braced ? 2 : 1);
  const size_t d0 = i;
  int64_t n = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') n = n * 10 + (t[i++] - '0');
  if (i == d0) return {};
  if (!braced) return {n, {}, i, true};
  if (i >= t.size()) return {};
  if (t[i] == '}') return {n, {}, i + 1, true};
  if (t[i] != ':') return {};
  const size_t close = t.find('}', i + 1);
  if (close == std::string_view::npos) return {};
  return {n, std::string(t.substr(i + 1, close - i - 1)), close + 1, true};
}

// Selects the lowest-numbered stop above zero, else puts the caret at stop 0, else at the end.
// "Turn(${1:angle}, ${2:times})$0" becomes "Turn(angle, times)" with 5-10 selected, which is
// "angle".
Snippet expandSnippet(std::string_view text) {
  Snippet out;
  int64_t zero = -1, best = -1;
  int64_t bestA = 0, bestB = 0;
  for (size_t i = 0; i < text.size();) {
    TabStop s = tabStop(text, i);
    if (!s.found) {
      out.text.push_back(text[i++]);
      continue;
    }
    // Offsets are taken in the output, not the template, since the stop markup is left out of the
    // result.
    const auto a = int64_t(out.text.size());
    out.text += s.placeholder;
    if (s.n == 0) {
      zero = a;
    } else if (best < 0 || s.n < best) {
      best = s.n;
      bestA = a;
      bestB = int64_t(out.text.size());
    }
    i = s.next;
  }
  if (best > 0) {
    out.selStart = bestA;
    out.selEnd = bestB;
  } else if (zero >= 0) {
    out.selStart = out.selEnd = zero;
  } else {
    out.selStart = out.selEnd = int64_t(out.text.size());
  }
  return out;
}

// Expects the text to be in the document already, with the caret behind it; that is why the words
// before a trigger are read at at - 1.
void CompletionList::Typed(std::string_view text) {
  if (text.empty()) return;
  code::Doc* d = p_.Code();
  const char ch = text.back();
  const int64_t at = d->Sel.Head;
  switch (ch) {
    case ',':
      comp_.open = false;
      p_.signature().Query();
      return;
    case '(':
      comp_.open = false;
      p_.signature().Query();
      // The argument of Connect gets a completion list as well as the signature.
      if (wordBefore(*d, at - 1) == "Connect") Request();
      return;
    case ')':
      comp_.open = false;
      if (p_.signature().Open()) p_.signature().Query();
      return;
    case '.':
    case '@': Request(); return;
    case '<': {
      const std::string w = wordBefore(*d, at - 1);
      if (w == "Get" || w == "Has" || w == "GetScript") Request();
      return;
    }
    case ' ': {
      comp_.open = false;
      const std::string w = wordBefore(*d, at - 1);
      if (w == "start" || w == "yield") Request();
      return;
    }
    default: break;
  }
  if (scriptEditorIdent(ch)) {
    if (comp_.open)
      Refilter();
    else if (wordBefore(*d, at).size() >= 2)
      Request();
    return;
  }
  comp_.open = false;
}

void CompletionList::Request() {
  if (p_.host->lang == nullptr) return;
  // The overlay has to be pushed before asking, so that the caret offset refers to the text the
  // service sees.
  const uint64_t gen = p_.analysis().Push();
  auto [fileID, ok] = p_.analysis().File();
  if (!ok) return;
  const auto at = uint32_t(p_.Code()->Sel.Head);
  p_.host->lang->Complete(gen, fileID, at, [t = p_.analysis().Token()](langsvc::Completion cm) {
    Panel::impl* p = t.find();
    // The answer is dropped if the caret has since moved before the prefix. An empty answer leaves
    // the list as it was.
    if (p == nullptr || p->Code()->Sel.Head < int64_t(cm.Prefix.Start) || cm.Items.empty()) return;
    CompletionList& cp = p->completion();
    cp.comp_.open = true;
    cp.comp_.start = cm.Prefix.Start;
    cp.comp_.items = std::move(cm.Items);
    cp.comp_.view.clear();
    cp.comp_.sel = 0;
    // Refilter returns at once on a closed list, so open is set first. It may close the list again
    // if the caret has left the word meanwhile.
    cp.Refilter();
  });
}

void CompletionList::Refilter() {
  if (!comp_.open) return;
  code::Doc* d = p_.Code();
  const int64_t at = d->Sel.Head;
  // The list belongs to one word on one line: moving before its start or to another line closes
  // it.
  if (at < comp_.start || d->Line(at) != d->Line(std::min(comp_.start, d->Len()))) {
    comp_.open = false;
    return;
  }
  std::string typed;
  d->Slice(comp_.start, at - comp_.start, typed);
  namespace strs = vorn::core::strs;
  for (size_t i = 0; i < typed.size();) {
    auto [r, n] = strs::DecodeRune(std::string_view(typed).substr(i));
    if (r != '_' && !strs::IsLetter(r) && !strs::IsDigit(r)) {
      comp_.open = false;
      return;
    }
    i += size_t(std::max(n, 1));
  }
  comp_.view.clear();
  // The view is rebuilt from all items each time, so deleting a character brings earlier matches
  // back.
  for (size_t i = 0; i < comp_.items.size(); ++i)
    if (foldedPrefix(comp_.items[i].Label, typed)) comp_.view.push_back(int64_t(i));
  if (comp_.view.empty()) {
    comp_.open = false;
    return;
  }
  comp_.sel = std::clamp<int64_t>(comp_.sel, 0, int64_t(comp_.view.size()) - 1);
}

// Returns true when the key was used up; false lets it act on the text as usual.
bool CompletionList::Keys(ui::core::Context& c) {
  const auto n = int64_t(comp_.view.size());
  if (n == 0) return false;
  if (c.KeyRepeated(81)) {
    comp_.sel = (comp_.sel + 1) % n;
    return true;
  }
  if (c.KeyRepeated(82)) {
    // Adding n first keeps the remainder from going negative: with 5 rows, going up from row 0
    // gives 4.
    comp_.sel = (n + comp_.sel - 1) % n;
    return true;
  }
  if (c.KeyPressed(40) || c.KeyPressed(88) || c.KeyPressed(43)) {
    // A word typed out in full: accepting would change nothing, so the key does what it
    // does without the list (Enter breaks the line after "@export").
    if (AcceptKeeps(comp_.sel)) {
      comp_.open = false;
      return false;
    }
    Accept(comp_.sel);
    return true;
  }
  if (c.KeyPressed(41)) {
    comp_.open = false;
    return true;
  }
  return false;
}

// True only when the typed text equals the whole expansion and accepting would leave the caret
// where it is. The lengths are compared first, so the text is sliced only when it could match.
bool CompletionList::AcceptKeeps(int64_t i) const {
  if (i < 0 || i >= int64_t(comp_.view.size())) return false;
  const code::Doc* d = p_.Code();
  const langsvc::Item& it = comp_.items[size_t(comp_.view[size_t(i)])];
  const Snippet s = expandSnippet(it.Insert.empty() ? it.Label : it.Insert);
  const int64_t start = std::min(comp_.start, d->Len()), at = std::max(d->Sel.Head, start);
  if (!d->Sel.Empty() || s.selStart != int64_t(s.text.size()) || s.selEnd != s.selStart ||
      at - start != int64_t(s.text.size()))
    return false;
  std::string typed;
  d->Slice(start, at - start, typed);
  return typed == s.text;
}

void CompletionList::Accept(int64_t i) {
  if (i < 0 || i >= int64_t(comp_.view.size())) return;
  code::Doc* d = p_.Code();
  const langsvc::Item& it = comp_.items[size_t(comp_.view[size_t(i)])];
  const Snippet s = expandSnippet(it.Insert.empty() ? it.Label : it.Insert);
  const int64_t start = std::min(comp_.start, d->Len());
  const int64_t at = std::max(d->Sel.Head, start);
  d->Replace(start, at - start, s.text);
  // Snippet offsets count from its own start. Inserted at 40, a selection of 5-10 becomes 45-50.
  const int64_t a = std::clamp<int64_t>(start + s.selStart, 0, d->Len());
  const int64_t b = std::clamp<int64_t>(start + s.selEnd, 0, d->Len());
  if (a == b)
    d->SetCursor(a, false);
  else
    d->Select(a, b);
  comp_.open = false;
  p_.reveal = true;
  // Does for an inserted bracket what Typed does for a typed one.
  if (s.text.ends_with('(')) p_.signature().Query();
}

void CompletionList::Draw(ui::core::Context& c) {
  const auto& th = c.Theme;
  const float lh = c.LineHeight(), rh = lh + 6;
  const auto n = int64_t(comp_.view.size());
  const int64_t r = std::min<int64_t>(n, 10);
  const float w = 420, h = 4 + float(r) * rh;
  const Vec2 scr = c.Size();
  const float x = std::max(0.0f, std::min(p_.caret.X, scr.X - w));
  float y = p_.caret.Y + 2;
  // Flips the list above the caret's line when it would run off the bottom of the screen.
  if (y + h > scr.Y) y = p_.caret.Y - p_.lineH - h - 2;
  // Scrolls just enough to keep the selected row in sight: with 30 items, 10 rows and item 14
  // selected, rows 5 to 14 show.
  int64_t f = std::max<int64_t>(0, comp_.sel - r + 1);
  f = std::min(f, n - r);
  c.BeginOverlay(uic::kMaxOverlays - 1, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  // The pressed row is only noted in the loop and accepted after the overlay ends, because Accept
  // changes the document and closes the list being drawn.
  int64_t pick = -1;
  for (int64_t i = 0; i < r; ++i) {
    const int64_t u = f + i;
    const langsvc::Item& it = comp_.items[size_t(comp_.view[size_t(u)])];
    const Rect row{x + 2, y + 2 + float(i) * rh, 416, rh};
    if (c.Pressed(uic::IDSeq(p_.fid, 100 + i), row)) pick = u;
    if (u == comp_.sel) c.Rect(row, th.Selection);
    const float ty = row.Y + 0.5f * (rh - lh);
    c.Text(it.Label, x + 8, ty, th.Text);
    if (!it.Detail.empty()) {
      const float dx = x + 8 + c.TextSize(it.Label).X + 16;
      c.PushClip({dx, row.Y, std::max(0.0f, x + 2 + 416 - dx - 4), rh});
      c.Text(it.Detail, dx, ty, th.TextDim);
      c.PopClip();
    }
  }
  c.EndOverlay();
  if (pick >= 0) {
    Accept(pick);
    c.SetFocus(p_.fid);
    return;
  }
  if (comp_.sel < n) {
    const langsvc::Item& it = comp_.items[size_t(comp_.view[size_t(comp_.sel)])];
    if (!it.Doc.empty()) {
      const float bw = c.TextSize(it.Doc).X + 2 * th.Padding;
      c.BeginOverlay(uic::kMaxOverlays - 1, {x, y + h + 2, bw, lh + th.Padding * 2});
      c.Box({x, y + h + 2, bw, lh + th.Padding * 2}, th.Radius.Popup, th.PanelAlt, th.Border);
      c.Text(it.Doc, x + th.Padding, y + h + 2 + th.Padding, th.TextDim);
      c.EndOverlay();
    }
  }
}

}  // namespace vorn::editor::panels::scripteditor
