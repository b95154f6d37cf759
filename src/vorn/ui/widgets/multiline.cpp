/*
 * Edits a multi-line string that belongs to the caller, using a text buffer for the caret,
 * selection and history. On entry the buffer is brought in line with the string, and after an edit
 * the string is rewritten from it. The text is wrapped into lines that hold ranges of code points,
 * cached until the text, width or font changes. Drawing, caret movement and pointer hits work on
 * those lines, so after an edit they are rebuilt before being used again.
 */
#include "vorn/ui/widgets/multiline.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace strs = vorn::core::strs;

namespace {
std::span<const render::text::Rune> mlRunes(std::span<const char32_t> s) {
  // Views the same memory under the font's type without copying. This needs Rune to have the size
  // and layout of char32_t, and the result is valid only as long as s.
  return {reinterpret_cast<const render::text::Rune*>(s.data()), s.size()};
}
}  // namespace

textedit::Buffer& Multiline::buffer(std::string_view text) {
  if (!b_) {
    b_ = std::make_unique<textedit::Buffer>();
    b_->HistoryLimit = 64;
    b_->Multiline = true;
    b_->Set(text);
    return *b_;
  }
  // The buffer is refilled only if its content differs from the string. Without this test each
  // frame would call Set and disturb the caret.
  scratch_.clear();
  b_->AppendTo(scratch_);
  if (scratch_ != text) b_->Set(text);
  return *b_;
}

// Needs the buffer to exist, so callers go through buffer() or layout() first.
void Multiline::writeBack(std::string& text) {
  text.clear();
  b_->AppendTo(text);
}

void Multiline::Insert(std::string& text, std::string_view s) {
  buffer(text).Insert(s);
  writeBack(text);
}

bool Multiline::RemoveBeforeCursor(std::string& text, char32_t r) {
  textedit::Buffer& b = buffer(text);
  // Acts only on a plain caret with exactly r before it; the test for 0 guards the index. In other
  // cases the text stays as it is and the result is false.
  if (b.HasSelection() || b.Cursor() == 0 || b.Runes()[size_t(b.Cursor() - 1)] != r) return false;
  b.Delete(textedit::DirLeft, false);
  writeBack(text);
  return true;
}

// Replaces the first match through the buffer, as an edit, and keeps the caret and selection on
// the text they were on.
bool Multiline::ReplaceFirst(std::string& text, std::string_view old, std::string_view repl) {
  if (old.empty()) return false;
  const size_t at = text.find(old);
  if (at == std::string::npos) return false;
  textedit::Buffer& b = buffer(text);
  // find gives a byte offset, while the buffer counts code points, so positions and lengths are
  // converted.
  const auto p = int64_t(strs::RuneCount(std::string_view(text).substr(0, at)));
  const auto o = int64_t(strs::RuneCount(old));
  const auto m = int64_t(strs::RuneCount(repl));
  // Positions before the match stay, those inside go to the end of the replacement and those after
  // shift. With a match at 3 of length 2 replaced by 4, position 4 becomes 7 and position 6
  // becomes 8.
  auto adjust = [&](int64_t pos) {
    if (pos <= p) return pos;
    if (pos < p + o) return p + m;
    return pos + m - o;
  };
  // Worked out before the selection below overwrites both ends.
  const int64_t anchor = adjust(b.Anchor()), caret = adjust(b.Cursor());
  b.SetCursor(p, false);
  b.SetCursor(p + o, true);
  if (!repl.empty())
    b.Insert(repl);
  else
    b.Delete(textedit::DirRight, false);
  b.SetCursor(anchor, false);
  b.SetCursor(caret, true);
  writeBack(text);
  return true;
}

void Multiline::layout(core::Context& c, std::string_view text, float W) {
  // Runs even when the cached lines are kept, because callers use the buffer right after this.
  textedit::Buffer& b = buffer(text);
  if (text == source_ && W == width_ && c.Font() == font_ && !lines_.empty()) return;
  source_.assign(text);
  width_ = W;
  font_ = c.Font();
  lines_.clear();
  const auto runes = b.Runes();
  const int64_t n = int64_t(runes.size());
  // Stores the range from s up to but not including e, plus its text as UTF-8 for drawing.
  auto add = [&](int64_t s, int64_t e) {
    editLine l{s, e, {}};
    for (int64_t i = s; i < e; ++i) strs::AppendRune(l.text, runes[size_t(i)]);
    lines_.push_back(std::move(l));
  };
  // s is the start of the current line and brk the place after its last space; x is the width so
  // far and xb the width up to brk.
  int64_t s = 0, brk = 0;
  float x = 0, xb = 0;
  for (int64_t i = 0; i < n; ++i) {
    const char32_t ch = runes[size_t(i)];
    if (ch == U'\n') {
      // The newline belongs to neither line, so a caret just before it is at the end of this one.
      add(s, i);
      s = brk = i + 1;
      x = xb = 0;
      continue;
    }
    const float a = font_ != nullptr ? font_->Advance(render::text::Rune(ch)) : 8;
    // The test s < i gives each line at least one code point, however narrow the width.
    if (x + a > W && s < i) {
      if (brk > s) {
        // Breaks after the last space and carries the width of the rest over. With 10 per
        // character and width 50, "abc defg" breaks when e arrives: "abc " is stored and x drops
        // from 50 to 10, the width of d.
        add(s, brk);
        x -= xb;
        s = brk;
      } else {
        // A word longer than the line has no space to break at and is cut before this character.
        add(s, i);
        x = 0;
        s = brk = i;
      }
      brk = s;
      xb = 0;
    }
    x += a;
    if (strs::IsSpace(ch)) {
      brk = i + 1;
      xb = x;
    }
  }
  // Added even when empty, so there is at least one line and a final newline gets a line for the
  // caret.
  add(s, n);
}

float Multiline::Height(core::Context& c, std::string_view text, int maxLines, float w) {
  // Takes off the same 10 as Draw, so both count the same lines if given the same w. With a line
  // height of 16, three lines need 54.
  layout(c, text, std::max(w - 10, 1.0f));
  const int n = std::min(int(lines_.size()), std::max(maxLines, 1));
  if (n <= 1) return c.Theme.RowHeight;
  return std::max(c.Theme.RowHeight, float(n) * c.LineHeight() + 6);
}

int Multiline::caretLine() const {
  int line = 0;
  for (size_t j = 0; j < lines_.size(); ++j)
    if (lines_[j].start <= b_->Cursor()) line = int(j);
  return line;
}

void Multiline::Draw(core::Context& c, core::ID id, std::string& text, const std::function<bool()>& paste, float x,
                     float y, float w, float h) {
  const float lineH = c.LineHeight();
  // Kept at 1 or more because it is used as a divisor.
  const float lh = std::max(lineH, 1.0f);
  layout(c, text, std::max(w - 10, 1.0f));
  const int v = std::max(1, int((h - 5) / lh));
  const bool one = lines_.size() == 1;
  const float ix = one ? 4 : 5;
  const float y0 = one ? y + (h - lineH) / 2 : y + 3;
  // Pulls the first visible line back when the text has become shorter.
  first_ = std::min(first_, std::max(0, int(lines_.size()) - v));
  const core::mathx::Rect r{x, y, w, h};
  if (c.MouseOver(id, r)) c.SetCursorShape(core::CursorText);
  const bool pressed = c.Pressed(id, r);
  if (pressed) c.SetFocus(id);
  const bool focused = c.Focus() == id;
  const render::text::Font* f = c.Font();
  textedit::Buffer& b = *b_;
  if (focused) {
    // The caret and revision at the start tell later whether the text must be written back and the
    // view scrolled.
    const int64_t caret0 = b.Cursor();
    const uint64_t rev0 = b.Revision();
    const auto d = c.MouseDelta();
    if (pressed || (c.Active() == id && c.MouseDown(0) && (d.X != 0 || d.Y != 0))) {
      // Clamped, so a drag above or below the text picks the first or last line.
      const int li = std::clamp(int((c.Mouse().Y - y - 3) / lh) + first_, 0, int(lines_.size()) - 1);
      const editLine& L = lines_[size_t(li)];
      int64_t idx = L.start;
      if (f != nullptr)
        idx += f->IndexAtRunes(mlRunes(b.Runes().subspan(size_t(L.start), size_t(L.end - L.start))),
                               c.Mouse().X - x - ix);
      // A press places the caret, or extends the selection with modifier bit 1 held; a drag
      // extends it.
      b.SetCursor(idx, !pressed || (c.Mods() & 1) != 0);
    }
    bool handled = false;
    // When the callback says it dealt with the paste, editKeys is told so through its last
    // argument.
    if ((c.Mods() & 2) != 0 && c.KeyPressed(25) && paste) handled = paste();
    editKeys(c, b, !handled);
    if ((c.KeyPressed(40) || c.KeyPressed(88)) && (c.Mods() & 1) != 0) b.Insert("\n");
    if (b.Revision() != rev0) {
      writeBack(text);
      // The old ranges may reach past the end of the changed text, so lines are rebuilt before
      // caretLine and the code below index with them.
      layout(c, text, std::max(w - 10, 1.0f));
    }
    int cl = caretLine();
    if (f != nullptr && (c.KeyRepeated(82) || c.KeyRepeated(81))) {
      const int dir = c.KeyRepeated(81) ? 1 : -1;
      const editLine& L = lines_[size_t(cl)];
      // Moves by line at the same horizontal place: the caret's x in this line is looked up in the
      // target line. On the first or last line the target is the line itself.
      const float cx = f->XRunes(mlRunes(b.Runes().subspan(size_t(L.start), size_t(L.end - L.start))),
                                 b.Cursor() - L.start);
      const int tl = std::clamp(cl + dir, 0, int(lines_.size()) - 1);
      const editLine& T = lines_[size_t(tl)];
      b.SetCursor(T.start + f->IndexAtRunes(mlRunes(b.Runes().subspan(size_t(T.start), size_t(T.end - T.start))), cx),
                  (c.Mods() & 1) != 0);
      cl = caretLine();
    }
    if (b.Cursor() != caret0 || b.Revision() != rev0) {
      first_ = std::max(first_, cl - v + 1);
      first_ = std::max(0, std::min(first_, cl));
    }
  }
  if (c.Hit(r) && c.MouseOver(id, r)) first_ -= int(c.ScrollY(2 * lh) / lh);
  first_ = std::clamp(first_, 0, std::max(0, int(lines_.size()) - v));
  const bool hot = c.Hot() == id;
  c.Box(r, c.Theme.Radius.Field, focused ? c.Theme.WidgetDown : (hot ? c.Theme.WidgetHot : c.Theme.Widget),
        focused ? c.Theme.Accent : c.Theme.Border);
  c.PushClip(r);
  const int cl = focused ? caretLine() : -1;
  const auto [lo, hi] = b.Selection();
  for (int j = first_; j < first_ + v && j < int(lines_.size()); ++j) {
    const editLine& L = lines_[size_t(j)];
    const float top = y0 + float(j - first_) * lh;
    const auto lr = mlRunes(b.Runes().subspan(size_t(L.start), size_t(L.end - L.start)));
    if (focused) {
      // The part of the selection on this line: a selection from 2 to 6 on a line from 4 to 8
      // marks 4 to 6.
      const int64_t s = std::max(L.start, lo), e = std::min(hi, L.end);
      if (s < e) {
        const float a = f != nullptr ? f->XRunes(lr, s - L.start) : 0;
        const float z = f != nullptr ? f->XRunes(lr, e - L.start) : 0;
        c.List().Rect({x + ix + a, top, z - a, lh}, c.Theme.Selection);
      }
    }
    c.List().Text(L.text, x + ix, top, c.Theme.Text);
    if (focused && j == cl) {
      const float cx = x + ix + (f != nullptr ? f->XRunes(lr, b.Cursor() - L.start) : 0);
      // Reports the caret's place in each frame it is drawn, so text input can follow it.
      c.WantTextInput(b.Cursor(), {cx, top, 1, lh});
      // Text being composed is not yet in the buffer, so it is drawn at the caret in the accent
      // colour, in place of the blinking bar.
      if (!b.CompositionRunes().empty()) {
        scratch_.clear();
        for (char32_t ch : b.CompositionRunes()) strs::AppendRune(scratch_, ch);
        c.List().Text(scratch_, cx, top, c.Theme.Accent);
      } else if (int64_t(std::floor(c.Time * 2)) % 2 == 0) {
        c.List().Rect({cx, top, 1, lh}, c.Theme.Text);
      }
    }
  }
  c.PopClip();
}

}  // namespace vorn::ui::widgets
