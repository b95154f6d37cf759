// The input side of a code panel's text area: the pointer, the keyboard with its motions,
// edits and shortcuts, and automatic pairing of brackets and quotes. Every change goes
// through the shared text model, so undo and the other panels of the document see it.
#include "vorn/editor/panels/scripteditor/input.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/find.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/hover.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/editor/panels/scripteditor/text.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;

// Scancodes of the keys the text area reads.
namespace scriptkeys {
inline constexpr int A = 4, B = 5, C = 6, D = 7, F = 9, H = 11, I = 12, K = 14, P = 19, Q = 20, S = 22, V = 25, W = 26,
                     X = 27, Y = 28, Z = 29;
inline constexpr int Enter = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44, Backslash = 49, Slash = 56;
inline constexpr int F1 = 58, F2 = 59, F4 = 61, F7 = 64, F12 = 69;
// TakesKey relies on the numeric order of these codes: it treats the run from just below Home up
// to Up as motion and editing keys.
inline constexpr int Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78, Right = 79, Left = 80, Down = 81,
                     Up = 82, KeypadEnter = 88;
}  // namespace scriptkeys

// Handles one frame of pointer input in a fixed order: lens clicks, wheel, press, drag, then
// cursor shape and hover. The hover comes last because it depends on whether this frame's press
// started a drag.
void Input::Mouse(ui::core::Context& c, Rect a, Rect text, const render::text::Font* f) {
  code::Doc* d = p_.Code();
  p_.lenses().Clicks(c);
  // A popup over the text (the peek, the completion list) has the wheel to itself.
  const bool over = c.Hit(a);
  if (over && !c.MouseInOverlay()) {
    const uic::Scroll s = c.Scroll();
    // A wheel step counts as 40 pixels sideways or three text lines vertically, and pixel deltas
    // are added as they are. With a line height of 18, one step up gives vy = 54 and lowers
    // scrollY by 54.
    float hx = 40 * s.Lines.X + s.Pixels.X;
    float vy = 3 * p_.lineH * s.Lines.Y + s.Pixels.Y;
    // Shift turns vertical wheel movement into horizontal: vy = 54 becomes hx = -54, which moves
    // scrollX back by 54.
    if ((c.Mods() & 1) != 0) {
      hx -= vy;
      vy = 0;
    }
    if (hx != 0 || vy != 0) {
      p_.scrollX += hx;
      p_.scrollY -= vy;
      // The text has moved under a still pointer, so what was looked up no longer belongs to that
      // place.
      p_.hover().Reset();
    }
  }
  const bool ctrl = (c.Mods() & 2) != 0, shift = (c.Mods() & 1) != 0;
  if (c.Pressed(p_.fid, text)) {
    c.SetFocus(p_.fid);
    const int64_t o = p_.text().Hit(c, text, f);
    p_.closePopups();
    p_.hover().Reset();
    p_.note.clear();
    p_.blinkAt = p_.now;
    if (ctrl && !shift) {
      // Definition takes no position, so the caret has to be on the clicked place before the call.
      // This branch starts no drag.
      d->SetCursor(o, false);
      p_.nav().Definition();
    } else if (c.DoubleClicked(p_.fid)) {
      // dragging_ is not set here, since the drag step below would otherwise move the selection's
      // end to the pointer in this same frame.
      d->SelectWord(o);
    } else {
      if (shift)
        d->SetCursor(o, true);
      else
        d->SetCursor(o, false);
      dragging_ = true;
    }
  }
  // Not limited to the text's rectangle, so a selection keeps following the pointer outside it
  // until the button is released.
  if (dragging_) {
    if (c.MouseDown(0))
      d->SetCursor(p_.text().Hit(c, text, f), true);
    else
      dragging_ = false;
  }
  if (over && c.Hit(text)) {
    if (p_.lenses().Over(c.Mouse())) {
      c.SetCursorShape(uic::CursorHand);
      return;
    }
    c.SetCursorShape(ctrl ? uic::CursorHand : uic::CursorText);
    // Nothing rests while a selection is dragged or the completion list is open, so no new lookup
    // starts then.
    if (!dragging_ && !p_.completion().Open()) p_.hover().Rest(p_.text().Hit(c, text, f));
  } else {
    p_.hover().Reset();
  }
}

// Handles one typed bracket or quote and returns true when it did the whole job. On false the
// document is unchanged and the caller must type the character itself.
bool Input::AutoPair(code::Doc& d, std::string_view text) {
  if (text.size() != 1) return false;
  const char ch = text[0];
  const auto [lo, hi] = d.Sel.Range();
  std::string b;
  // The neighbouring bytes, with -1 for the start or end of the text. The cast to uint8_t keeps
  // bytes above 127 positive, so none can be mistaken for -1.
  const int before = lo > 0 ? (d.Slice(lo - 1, 1, b), uint8_t(b[0])) : -1;
  b.clear();
  const int after = hi < d.Len() ? (d.Slice(hi, 1, b), uint8_t(b[0])) : -1;
  auto word = [](int x) { return x >= 0 && (std::isalnum(x) != 0 || x == '_'); };
  // Typing a closer that already stands after the caret only steps over it: with the caret inside
  // "f()", a ")" moves past the existing one and the text stays the same.
  if (lo == hi && (ch == ')' || ch == ']' || ch == '}' || ch == '"') && after == ch) {
    d.SetCursor(hi + 1, false);
    return true;
  }
  char closer = 0;
  switch (ch) {
    case '(': closer = ')'; break;
    case '[': closer = ']'; break;
    case '{': closer = '}'; break;
    case '"': closer = '"'; break;
    default: return false;
  }
  // Wraps a selection and keeps the inner text selected, so a second bracket can wrap it again.
  // Selecting "abc" at 3 to 6 and typing "(" gives "(abc)" at 3 to 8, with 4 to 7 selected.
  if (lo != hi) {
    std::string inner = d.Selected();
    std::string wrapped;
    wrapped.reserve(inner.size() + 2);
    wrapped.push_back(ch);
    wrapped += inner;
    wrapped.push_back(closer);
    d.Replace(lo, hi - lo, wrapped);
    d.Select(lo + 1, hi + 1);
    return true;
  }
  // A quote straight after a word character is typed alone, as it more likely ends a string than
  // begins one.
  if (ch == '"' && (word(before) || after == '"')) return false;
  // Before a word the opener is typed alone: "(" in front of "x" gives "(x", not "()x".
  if (word(after)) return false;
  const char pair[2] = {ch, closer};
  d.Replace(lo, 0, std::string_view(pair, 2));
  d.SetCursor(lo + 1, false);
  return true;
}

// Removes an empty pair around the caret in one replacement. In "f()" with the caret at 2, the two
// bytes from 1 are "()", which leaves "f" and the caret at 1. False tells Keys to do a plain
// Backspace.
bool Input::DeletePair(code::Doc& d) {
  if (!d.Sel.Empty() || d.Sel.Head <= 0 || d.Sel.Head >= d.Len()) return false;
  std::string b;
  d.Slice(d.Sel.Head - 1, 2, b);
  if (b.size() != 2) return false;
  const bool pair = (b[0] == '(' && b[1] == ')') || (b[0] == '[' && b[1] == ']') || (b[0] == '{' && b[1] == '}') ||
                    (b[0] == '"' && b[1] == '"');
  if (!pair) return false;
  const int64_t at = d.Sel.Head - 1;
  d.Replace(at, 2, "");
  d.SetCursor(at, false);
  return true;
}

// Returns true once a shortcut is recognised, even if a read-only panel then does nothing, because
// Keys must not go on to treat the same key as a motion or an edit.
bool Input::command(ui::core::Context& c, bool ctrl, bool shift, bool alt) {
  using namespace scriptkeys;
  code::Doc* d = p_.Code();
  const bool ro = p_.ReadOnly();
  if (ctrl && c.KeyPressed(Backslash)) {
    Host::impl* h = p_.host;
    Panel::impl* self = &p_;
    // The split is queued instead of run in the middle of this panel's input. The lambda holds
    // plain pointers, so the host and the panel must still exist when it runs.
    h->defer([h, self, shift] { h->split(self, shift); });
    return true;
  }
  // Uses the repeating test, so holding the key keeps moving the lines.
  if (alt && !ctrl && (c.KeyRepeated(Up) || c.KeyRepeated(Down))) {
    if (!ro) d->ShiftLines(c.KeyRepeated(Up) ? -1 : 1);
    return true;
  }
  // Has to be taken here, since Keys would read Ctrl+Left and Ctrl+Right as word motions without
  // looking at Alt.
  if (ctrl && alt && (c.KeyPressed(Left) || c.KeyPressed(Right))) {
    if (c.KeyPressed(Left))
      p_.host->history().Back();
    else
      p_.host->history().Forward();
    return true;
  }
  if (ctrl && alt && c.KeyPressed(B)) {
    p_.nav().Implementation();
    return true;
  }
  if (!ctrl && c.KeyPressed(F2)) {
    p_.nav().NextError(shift);
    return true;
  }
  // F12 is told apart by its modifiers: with Ctrl the outline, alone the definition, with Shift
  // the usages.
  if (ctrl && !shift && c.KeyPressed(F12)) {
    p_.outline().Show();
    return true;
  }
  if (!ctrl && !alt && c.KeyPressed(F12) && !shift) {
    p_.nav().Definition();
    return true;
  }
  if (ctrl && !shift && !alt && c.KeyPressed(B)) {
    p_.nav().Definition();
    return true;
  }
  if (!ctrl && ((alt && c.KeyPressed(F7)) || (shift && c.KeyPressed(F12)))) {
    p_.nav().Usages();
    return true;
  }
  if (ctrl && c.KeyPressed(W)) {
    if (shift)
      p_.ranges().Shrink();
    else
      p_.ranges().Grow();
    return true;
  }
  if (!ctrl && !shift && !alt && c.KeyPressed(F1)) {
    p_.hover().OpenDocs();
    return true;
  }
  if (ctrl && shift && c.KeyPressed(I)) {
    p_.peek().Show();
    return true;
  }
  if (ctrl && shift && c.KeyPressed(K)) {
    if (!ro) d->DeleteLines();
    return true;
  }
  if (ctrl && !shift && c.KeyRepeated(D)) {
    if (!ro) d->DuplicateLines();
    return true;
  }
  return false;
}

// Lists by hand the chords that command and Keys read, so a shortcut added or changed there has to
// be matched here.
bool Panel::TakesKey(platform::input::Scancode key, platform::input::Mods mods) const {
  using namespace scriptkeys;
  using M = platform::input::Mods;
  const int k = key.Code;
  const bool ctrl = mods.Has(M::Ctrl), shift = mods.Has(M::Shift), alt = mods.Has(M::Alt);
  if (!ctrl && !alt) {
    // Typed text, Enter, Escape, Backspace, Tab and the motion and editing keys, and of the
    // function keys those of command (help, next error, definition and usages).
    const bool text = k < F1, motion = k >= Home - 1 && k <= Up, keypad = k >= 84 && k <= 99;
    return text || motion || keypad || k == F1 || k == F2 || k == F12;
  }
  // One of Ctrl and Alt is held from here on. After the next two tests Ctrl is down without Alt,
  // and only Shift is left to tell chords apart.
  if (alt && !ctrl) return k == F7 || k == Up || k == Down;
  if (ctrl && alt) return k == Left || k == Right || k == B;
  switch (k) {
    case A: case C: case X: case V: case Z: case Y: case S: case F: case H: case Slash: case F4: case Space: case Q:
    case Backslash: case W:
      return true;
    case P: case B: case D: case F12: return !shift;
    case I: case K: return shift;
    default: return false;
  }
}

// Runs one frame of keys from the most specific taker to the least: completion list, peek, Escape,
// command, typed text, motions, edits, then the remaining Ctrl shortcuts. The early returns stop a
// key from acting twice.
void Input::Keys(ui::core::Context& c) {
  using namespace scriptkeys;
  code::Doc* d = p_.Code();
  const bool ro = p_.ReadOnly();
  // Kept to detect at the end whether anything below edited the text, whichever path did it.
  const uint64_t rev0 = d->Rev();
  const uint16_t mods = c.Mods();
  const bool ctrl = (mods & 2) != 0, shift = (mods & 1) != 0, alt = (mods & 4) != 0;
  if (p_.completion().Open() && p_.completion().Keys(c)) {
    p_.blinkAt = p_.now;
    return;
  }
  // The open peek has Return (open it) and Escape (close it) before anything else.
  if (p_.peek().Open() && (c.KeyPressed(Enter) || c.KeyPressed(KeypadEnter))) {
    p_.peek().Accept();
    p_.blinkAt = p_.now;
    return;
  }
  // Each press closes one layer: the peek, then the signature, then the completion list and note
  // together, and last the find bar.
  if (c.KeyPressed(Escape)) {
    if (p_.peek().Open()) {
      p_.peek().Close();
    } else if (p_.signature().Open()) {
      p_.signature().Close();
    } else if (p_.completion().Open() || !p_.note.empty()) {
      p_.closePopups();
      p_.hover().Reset();
      p_.note.clear();
    } else {
      p_.findBar().Close();
    }
  }
  if (command(c, ctrl, shift, alt)) {
    p_.reveal = true;
    p_.blinkAt = p_.now;
    p_.hover().Reset();
    return;
  }
  bool moved = false;
  if (std::string_view t = c.TextInput(); !t.empty() && !ctrl && !ro) {
    // A slow frame can carry several typed characters ("if x {" typed quickly): each
    // bracket and quote is paired on its own, the text between them typed as it came.
    size_t from = 0;
    // For "if x {" the loop types "if x " in one go, then lets AutoPair insert "{}" with the caret
    // between.
    for (size_t i = 0; i < t.size(); ++i) {
      if (std::string_view("()[]{}\"").find(t[i]) == std::string_view::npos) continue;
      if (i > from) d->Type(t.substr(from, i - from));
      if (!AutoPair(*d, t.substr(i, 1))) d->Type(t.substr(i, 1));
      from = i + 1;
    }
    if (from < t.size()) d->Type(t.substr(from));
    p_.completion().Typed(t);
  }
  // With repeat set the motion goes on while the key is held; Home and End act once per press.
  // Shift is passed on to extend the selection.
  auto motion = [&](int key, bool repeat, code::Dir dir, bool word) {
    if (repeat ? c.KeyRepeated(key) : c.KeyPressed(key)) {
      d->Move(dir, word, shift);
      moved = true;
    }
  };
  motion(Left, true, code::DirLeft, ctrl);
  motion(Right, true, code::DirRight, ctrl);
  motion(Up, true, code::DirUp, false);
  motion(Down, true, code::DirDown, false);
  motion(Home, false, ctrl ? code::DirDocStart : code::DirHome, false);
  motion(End, false, ctrl ? code::DirDocEnd : code::DirEnd, false);
  if (c.KeyRepeated(PageUp)) {
    d->MoveLines(-p_.viewLines, shift);
    moved = true;
  }
  if (c.KeyRepeated(PageDown)) {
    d->MoveLines(p_.viewLines, shift);
    moved = true;
  }
  if (!ro) {
    // Ctrl deletes by word and skips the pair check; otherwise an empty pair goes as a whole
    // before a single deletion is tried.
    if (c.KeyRepeated(Backspace)) {
      if (ctrl)
        d->Delete(false, true);
      else if (!DeletePair(*d))
        d->Delete(false, false);
      p_.completion().Refilter();
    }
    if (c.KeyRepeated(Delete)) d->Delete(true, ctrl);
    if (c.KeyRepeated(Enter) || c.KeyRepeated(KeypadEnter)) d->Newline();
    if (c.KeyRepeated(Tab)) {
      const auto [lo, hi] = d->Sel.Range();
      if (shift)
        d->Unindent();
      else if (d->Line(lo) == d->Line(hi))
        d->Type("\t");
      else
        d->Indent();
    }
  }
  if (ctrl) {
    auto* clip = c.Clipboard;
    if (c.KeyPressed(A)) {
      d->SelectAll();
    } else if (c.KeyPressed(C)) {
      if (!d->Sel.Empty() && clip != nullptr) clip->SetText(d->Selected());
    } else if (c.KeyPressed(X)) {
      // In a read-only panel this still copies the selection and leaves the text alone.
      if (!d->Sel.Empty() && clip != nullptr) {
        clip->SetText(d->Selected());
        if (!ro) d->Cut();
      }
    } else if (c.KeyPressed(V)) {
      if (!ro && clip != nullptr) d->Paste(clip->Text());
    } else if (c.KeyRepeated(Z)) {
      if (!ro) (shift ? d->Redo() : d->Undo());
    } else if (c.KeyRepeated(Y)) {
      if (!ro) d->Redo();
    } else if (c.KeyPressed(S)) {
      if (!ro) p_.save();
    } else if (c.KeyPressed(F)) {
      p_.findBar().Show(false);
    } else if (c.KeyPressed(H)) {
      p_.findBar().Show(!ro);
    } else if (c.KeyPressed(Slash)) {
      if (!ro) d->ToggleComment();
    } else if (c.KeyPressed(F4)) {
      p_.RequestClose();
    } else if (c.KeyPressed(Space)) {
      if (!ro) p_.completion().Request();
    } else if (c.KeyPressed(P) && !shift) {
      if (!p_.signature().Query())
        p_.setNote(i18n::Tr("editor.scripteditor.no_call_at_cursor", "No call at the cursor"), p_.now);
      // Returns before the final block, because a caret motion or edit in the same frame would
      // clear the note just set there. Quick documentation below returns early for the same
      // reason.
      return;
    } else if (c.KeyPressed(Q)) {
      p_.hover().QuickDoc(c);
      return;
    }
  }
  // Select All and Copy change neither the revision nor moved, so they leave the scroll position
  // and the note as they are.
  if (moved || d->Rev() != rev0) {
    p_.reveal = true;
    p_.blinkAt = p_.now;
    p_.hover().Reset();
    p_.note.clear();
    if (moved && p_.completion().Open()) p_.completion().Refilter();
  }
}

}  // namespace vorn::editor::panels::scripteditor
