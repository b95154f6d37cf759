// The single-line text field: shows the bound text until clicked, then edits a copy in the
// context's shared buffer, writing it back on Enter or loss of focus (or on every change in
// live mode) and dropping it on Escape.
#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/widget_state.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace strs = vorn::core::strs;

namespace {
// The context's scratch text, reused frame to frame.
std::string& fieldScratch(Context& c) { return c.Widgets().FieldText; }
// Leaves the buffer's text in the shared scratch as a side effect; the commit in TextFieldRect
// copies it from there when this returns false.
bool fieldSameText(Context& c, const textedit::Buffer& b, std::string_view s) {
  std::string& t = fieldScratch(c);
  t.clear();
  b.AppendTo(t);
  return t == s;
}
void fieldAppendRunes(std::string& out, std::span<const char32_t> r) {
  for (char32_t c : r) strs::AppendRune(out, c);
}
}  // namespace

TextEdit TextField(Context& c, ID id, std::string& text) {
  core::Cursor& k = c.Cursor();
  const Rect r = k.Next(k.RowH);
  return TextFieldRect(c, id, text, false, r.X, r.Y, r.W, r.H);
}

// Works in a fixed order: text left over from a lost focus is committed first, then a stale edit
// is dropped, then mouse and keys are applied, and the result is drawn last, so a commit shows in
// the same frame.
TextEdit TextFieldRect(Context& c, ID id, std::string& text, bool live, float x, float y, float w, float h) {
  TextEdit out;
  const Rect r{x, y, w, h};
  if (id != 0) {
    auto [lost, ok] = c.LostText(id);
    // The commit goes only into the value the edit started from: when the widget now shows
    // another value (another object under the same ID), the typed text is not written there.
    if (ok && lost != text && (live || c.LostOrigin(id) == text)) {
      text.assign(lost);
      out.Committed = true;
    }
  }
  bool focused = c.Focus() == id;
  if (focused && !live && c.EditingID() == id && c.EditOrigin() != text) {
    // The bound value changed under the edit (the widget now shows another object): the
    // edit is dropped rather than committed into that object.
    c.CancelFocus();
    focused = false;
  }
  // Hit testing and drawing share this 4 unit inset; they must get the same ix or clicks would
  // land beside the runes they point at.
  const float ix = x + 4, iw = w - 8;
  if (c.MouseOver(id, r)) c.SetCursorShape(core::CursorText);
  if (c.Pressed(id, r)) {
    if (focused) {
      textedit::Buffer& b = c.EditBuffer(id, text);
      // Only a field that already has focus places the caret by the click, with shift extending
      // the selection; the click that gives focus selects everything instead.
      b.SetCursor(indexAt(c, b, ix, y, iw, h), (c.Mods() & 1) != 0);
      if (c.DoubleClicked(id)) b.SelectAll();
    } else {
      c.SetFocus(id);
      c.EditBuffer(id, text).SelectAll();
      focused = true;
    }
  }
  bool editing = false;
  textedit::Buffer* buf = nullptr;
  if (focused) {
    textedit::Buffer& b = c.EditBuffer(id, text);
    buf = &b;
    const auto d = c.MouseDelta();
    // Needs real pointer movement: a button merely held after the press would otherwise replace
    // the select-all of that press with a caret position.
    if (c.Active() == id && c.MouseDown(0) && (d.X != 0 || d.Y != 0)) b.SetCursor(indexAt(c, b, ix, y, iw, h), true);
    out.Edited = editKeys(c, b, true);
    if (c.KeyPressed(40) || c.KeyPressed(88)) {
      // An unchanged text ends the edit without reporting Committed.
      if (!fieldSameText(c, b, text)) {
        text = fieldScratch(c);
        out.Committed = true;
      }
      c.CancelFocus();
    } else if (c.KeyPressed(41)) {
      c.CancelFocus();
    } else {
      editing = true;
    }
    // Runs after the key handling, so the bound text takes this frame's edits; the edit origin
    // moves along to stay equal to it.
    if (live && out.Edited) {
      text.clear();
      b.AppendTo(text);
      c.SetEditOrigin(text);
    }
  }
  // On the frame that commits or cancels, editing is already false, so the box returns to its idle
  // colours and the bound text is drawn instead of the buffer.
  const Color fill = editing ? c.Theme.WidgetDown : (c.Hot() == id ? c.Theme.WidgetHot : c.Theme.Widget);
  c.Box(r, c.Theme.Radius.Field, fill, editing ? c.Theme.Accent : c.Theme.Border);
  c.PushClip({ix, y, iw, h});
  const float ty = y + (h - c.LineHeight()) / 2;
  if (editing && c.Font() != nullptr && buf != nullptr)
    drawEditing(c, *buf, ix, y, iw, h, ty);
  else
    c.List().Text(text, ix, ty, c.Theme.Text);
  c.PopClip();
  return out;
}

// Applies one frame of input to the buffer, typed text before movement, deletion and shortcuts,
// and reports a change by comparing revisions rather than texts.
bool editKeys(Context& c, textedit::Buffer& b, bool pasteAllowed) {
  const uint64_t rev = b.Revision();
  const bool shift = (c.Mods() & 1) != 0, ctrl = (c.Mods() & 2) != 0;
  // Text arriving while ctrl is held is ignored, so a shortcut does not also type its letter.
  if (!c.TextInput().empty() && !ctrl) b.Insert(c.TextInput());
  if (c.KeyRepeated(80)) b.Move(textedit::DirLeft, ctrl, shift);
  if (c.KeyRepeated(79)) b.Move(textedit::DirRight, ctrl, shift);
  if (c.KeyPressed(74)) b.Move(textedit::DirHome, false, shift);
  if (c.KeyPressed(77)) b.Move(textedit::DirEnd, false, shift);
  if (c.KeyRepeated(42)) b.Delete(textedit::DirLeft, ctrl);
  if (c.KeyRepeated(76)) b.Delete(textedit::DirRight, ctrl);
  if (ctrl) {
    if (c.KeyPressed(4)) {
      b.SelectAll();
    } else if (c.KeyPressed(6)) {
      if (c.Clipboard != nullptr && b.HasSelection()) c.Clipboard->SetText(b.Copy());
    } else if (c.KeyPressed(27)) {
      // Cut is evaluated only with a clipboard to receive the text, so nothing is removed without
      // one.
      if (c.Clipboard != nullptr && b.HasSelection()) c.Clipboard->SetText(b.Cut());
    } else if (pasteAllowed && c.KeyPressed(25)) {
      if (c.Clipboard != nullptr) b.Insert(c.Clipboard->Text());
    } else if (c.KeyRepeated(29)) {
      b.Undo();
    }
  }
  const auto [comp, caret] = c.Composition();
  b.Composition(comp, caret);
  return b.Revision() != rev;
}

// Turns the pointer's x into a rune index, undoing the scroll: with x 100, a scroll of 30 and the
// pointer at 150, it looks 80 units into the text. Without a font it gives the end of the text.
int64_t indexAt(Context& c, textedit::Buffer& b, float x, float, float, float) {
  if (c.Font() == nullptr) return b.Len();
  std::span<const char32_t> r = b.Runes();
  const std::span<const render::text::Rune> runes(reinterpret_cast<const render::text::Rune*>(r.data()), r.size());
  return c.Font()->IndexAtRunes(runes, c.Mouse().X - (x - c.EditScroll()));
}

void drawEditing(Context& c, textedit::Buffer& b, float x, float y, float w, float h, float ty) {
  const render::text::Font* f = c.Font();
  if (f == nullptr) return;
  auto asRunes = [](std::span<const char32_t> s) {
    return std::span<const render::text::Rune>(reinterpret_cast<const render::text::Rune*>(s.data()), s.size());
  };
  const auto text = asRunes(b.Runes());
  const auto comp = asRunes(b.CompositionRunes());
  // The composition sits at the buffer's cursor, so the caret is the width before that cursor plus
  // the part of the composition before its own caret.
  const float cx = f->XRunes(text, b.Cursor()) + f->XRunes(comp, b.CompositionCursor());
  float& scroll = c.EditScroll();
  // Scrolls just enough to keep the caret visible. With w 100, cx 250 and scroll 0 the scroll
  // becomes 152 and the caret lands at 98; moving back to cx 40 sets it to 40. The value lives in
  // the context, where indexAt reads it for later clicks.
  if (cx - scroll > w - 2) scroll = cx - w + 2;
  if (cx - scroll < 0) scroll = cx;
  const float sx = x - scroll;
  // Drawn before the text so that the runes stay on top of the highlight.
  if (b.HasSelection()) {
    const auto [lo, hi] = b.Selection();
    const float a = sx + f->XRunes(text, lo), e = sx + f->XRunes(text, hi);
    c.List().Rect({a, y + 3, e - a, h - 6}, c.Theme.Selection);
  }
  // The text goes out as three runs, before the cursor, the composition, and after the cursor, so
  // an open composition pushes the rest to the right without being in the buffer's runes.
  std::string& run = fieldScratch(c);
  const size_t cur = size_t(b.Cursor());
  run.clear();
  fieldAppendRunes(run, b.Runes().first(cur));
  c.List().Text(run, sx, ty, c.Theme.Text);
  float px = sx + f->XRunes(text, b.Cursor());
  if (!comp.empty()) {
    run.clear();
    fieldAppendRunes(run, b.CompositionRunes());
    c.List().Text(run, px, ty, c.Theme.Accent);
    const float cw = f->WidthRunes(comp);
    c.List().Rect({px, ty + c.LineHeight() - 1, cw, 1}, c.Theme.Accent);
    px += cw;
  }
  run.clear();
  fieldAppendRunes(run, b.Runes().subspan(cur));
  c.List().Text(run, px, ty, c.Theme.Text);
  // Blinks by half seconds of the context's time: at 3.2 floor(6.4) is even and the caret shows,
  // at 3.7 floor(7.4) is odd and it is hidden.
  if (int64_t(std::floor(c.Time * 2)) % 2 == 0) c.List().Rect({sx + cx, y + 4, 1, h - 8}, c.Theme.Text);
  c.WantTextInput(b.Cursor(), {sx + cx, y, 1, h});
}

}  // namespace vorn::ui::widgets
