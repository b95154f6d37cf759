// Labels, wrapping, eliding, separators, buttons, check boxes; the drawn glyphs and icons.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/icons/icons.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets {

namespace strs = vorn::core::strs;

namespace {
// Without a font the width is 0, so callers still lay out, with centred text starting at the
// middle.
float labelsWidth(Context& c, std::string_view s) { return c.Font() != nullptr ? c.Font()->Measure(s).X : 0; }
Rect labelsRow(Context& c) {
  core::Cursor& k = c.Cursor();
  return k.Next(k.RowH);
}
}  // namespace

// Centres on the height of "M", not of the text drawn, so labels in rows of equal height sit at
// the same level whatever letters they hold. With h 22 and a line height of 14 the text starts 4
// below y.
float textY(Context& c, float, float y, float, float h) {
  const float lh = c.Font() != nullptr ? c.Font()->Measure("M").Y : 0;
  return y + (h - lh) / 2;
}

void Label(Context& c, std::string_view text) {
  const Rect r = labelsRow(c);
  c.List().Text(text, r.X, textY(c, r.X, r.Y, r.W, r.H), c.Theme.Text);
}

void LabelDim(Context& c, std::string_view text) {
  const Rect r = labelsRow(c);
  c.List().Text(text, r.X, textY(c, r.X, r.Y, r.W, r.H), c.Theme.TextDim);
}

void LabelWrapped(Context& c, std::string_view text, bool dim) {
  const Color col = dim ? c.Theme.TextDim : c.Theme.Text;
  // Each wrapped line takes a row of its own from the cursor, so the label grows downwards as
  // needed. Empty text takes no row.
  walkWrapped(c, text, c.Cursor().W, [&](std::string_view line) {
    const Rect r = labelsRow(c);
    c.List().Text(line, r.X, textY(c, r.X, r.Y, r.W, r.H), col);
  });
}

std::vector<std::string> WrapLines(Context& c, std::string_view text, float width) {
  std::vector<std::string> out;
  // The callback gets views into text, so the lines are copied to outlive it.
  walkWrapped(c, text, width, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

// Splits at newlines first, then wraps each piece with fitLine. A blank line is passed on as an
// empty view, and a final newline yields one more: "a\n" gives "a" and "". The views point into
// the caller's text.
void walkWrapped(Context& c, std::string_view text, float width, FnRef<void(std::string_view)> fn) {
  if (text.empty()) return;
  for (;;) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      fn(line);
    } else {
      while (!line.empty()) {
        // fitLine returns at least one code point of a non-empty line, which is what ends this
        // loop. Spaces at the break are dropped so the next line starts with a word; those that
        // open a source line stay.
        const std::string_view head = fitLine(c, line, width);
        fn(head);
        line.remove_prefix(head.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      }
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Returns the head of text to put on one line: all of it if it fits, else up to the last space
// reached, else as many whole code points as fit. With 10 per character and width 50, "hello
// world" gives "hello" and "abcdefgh" gives "abcde".
std::string_view fitLine(Context& c, std::string_view text, float width) {
  const render::text::Font* f = c.Font();
  if (f == nullptr) return text;
  // One pass over the code points, the pen advancing as Measure would (advance plus
  // kerning), so a long line costs a walk, not a measurement per space or per code point.
  float pen = 0;
  char32_t prev = 0;
  size_t lastSpace = 0;
  size_t fitEnd = 0;  // the longest head of whole code points that fits
  size_t i = 0;
  while (i < text.size()) {
    const strs::Rune r = strs::DecodeRune(text.substr(i));
    // Noted before the space's own advance is added: the text before it fits even when the space
    // itself does not. A space at index 0 is not counted, as breaking there would give an empty
    // head.
    if (r.r == U' ' && i > 0) lastSpace = i;
    const float next = pen + (prev != 0 ? f->Kern(render::text::Rune(prev), render::text::Rune(r.r)) : 0) +
                       f->Advance(render::text::Rune(r.r));
    if (next <= width && fitEnd == i) fitEnd = i + size_t(r.size);
    pen = next;
    prev = r.r;
    i += size_t(r.size);
    // Past the width no later space can end a fitting head, nor can the head grow.
    if (pen > width) break;
  }
  // The walk reached the end within the width: the whole line fits. (Measuring the whole
  // rest first would make wrapping a long word quadratic.)
  if (i >= text.size() && pen <= width) return text;
  if (lastSpace > 0) return text.substr(0, lastSpace);
  // Even when the first code point is wider than the line it is taken, so that walkWrapped moves
  // forward.
  if (fitEnd == 0) fitEnd = size_t(std::max(strs::DecodeRune(text).size, 1));
  return text.substr(0, fitEnd);
}

// Finds by binary search the longest head that fits together with the ellipsis. With 10 per
// character, ellipsis included, and width 50, "abcdefgh" tries 4, 6 and 5 characters and keeps 4.
// The search relies on the width not shrinking as text is added.
std::string Elide(Context& c, std::string_view text, float width) {
  // Written as a negation so that a NaN width also gives an empty string.
  if (!(width > 0)) return {};
  if (labelsWidth(c, text) <= width) return std::string(text);
  // Cuts are made at these ends alone, so a multi-byte character is not split.
  std::vector<size_t> ends;  // byte end of each leading code point
  for (size_t i = 0; i < text.size();) {
    i += size_t(std::max(strs::DecodeRune(text.substr(i)).size, 1));
    ends.push_back(i);
  }
  std::string probe;
  auto fits = [&](size_t n) {
    probe.assign(text.substr(0, n == 0 ? 0 : ends[n - 1]));
    probe += "\u2026";
    return labelsWidth(c, probe) <= width;
  };
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // Rounds up: with lo 3 and hi 4, rounding down would try 3 again and never finish.
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  // If no character fits beside it, the ellipsis is returned alone, even when it is wider than the
  // space.
  std::string out(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
  out += "\u2026";
  return out;
}

void Separator(Context& c) {
  core::Cursor& k = c.Cursor();
  // A theme without spacing falls back to a row's height, so the line still has room around it.
  // The cursor is moved by hand because this gap is not a regular row.
  const float gap = c.Theme.Spacing > 0 ? c.Theme.Spacing : k.RowH;
  c.List().Rect({k.X, k.Y + gap / 2, k.W, 1}, c.Theme.Border);
  k.Y += gap + k.Space;
}

bool Button(Context& c, std::string_view label) {
  // The ID comes from the label, so changing the label of a button also changes its identity
  // between frames.
  const ID id = c.ID(label);
  const Rect r = labelsRow(c);
  const bool clicked = c.Clicked(id, r);
  c.Box(r, c.Theme.Radius.Button, c.WidgetColor(id), c.Theme.Border);
  c.List().Text(label, r.X + (r.W - labelsWidth(c, label)) / 2, textY(c, r.X, r.Y, r.W, r.H), c.Theme.Text);
  return clicked;
}

bool Checkbox(Context& c, std::string_view label, bool& v) {
  const ID id = c.ID(label);
  const Rect r = labelsRow(c);
  const bool clicked = c.Clicked(id, r);
  // Flipped before drawing, so the mark shows the new state in the same frame. The whole row takes
  // the click, label included.
  if (clicked) v = !v;
  // In a row 22 high the box is 18 and the mark 12, inset by 3 on each side.
  const float s = r.H - 4;
  c.Box({r.X, r.Y + 2, s, s}, c.Theme.Radius.Field, c.WidgetColor(id), c.Theme.Border);
  if (v) c.List().RoundRect({r.X + 3, r.Y + 5, s - 6, s - 6}, c.Theme.Radius.Field - 2, c.Theme.Accent, draw::CornersAll);
  c.List().Text(label, r.X + r.H + 4, textY(c, r.X, r.Y, r.W, r.H), c.Theme.Text);
  return clicked;
}

// ---- glyphs -------------------------------------------------------------------------

void Chevron(Context& c, bool open, Rect r, Color col) {
  // Uses the icon when the set has it, otherwise builds a triangle from bars one unit thick.
  const std::string_view name = open ? "ui.chevron_down" : "ui.chevron_right";
  if (c.Icons != nullptr && c.Icons->Has(name)) {
    const float s = std::min(std::max(r.W, r.H), 16.0f);
    IconAt(c, name, {std::trunc(r.X + (r.W - s) / 2), std::trunc(r.Y + (r.H - s) / 2), s, s}, col);
    return;
  }
  // In a 16 by 16 rectangle m is 6 and n is 3, so the bars are 6, 4 and 2 long, tapering towards
  // the point.
  const int m = std::max(6, int(0.42f * std::min(r.W, r.H)));
  const int n = int(float(m) / 2 + 0.5f);
  const float cx = r.X + r.W / 2, cy = r.Y + r.H / 2;
  for (int i = 0; i < n; ++i) {
    const float D = float(m - 2 * i);
    if (open)
      c.List().Rect({std::trunc(cx - D / 2), std::trunc(cy - float(n) / 2 + float(i)), D, 1}, col);
    else
      c.List().Rect({std::trunc(cx - float(n) / 2 + float(i)), std::trunc(cy - D / 2), 1, D}, col);
  }
}

namespace {
// Draws a slanted line as a row of squares of side t. The steps are shorter than half of t, so the
// squares overlap without gaps: length 10 and t 2 give 12 squares 10/11 apart. k is at least 1,
// which keeps the division valid for a zero length; t must be positive.
void glyphStroke(Context& c, float x0, float y0, float x1, float y1, float t, Color col) {
  const float half = t / 2;
  const float L = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  const int k = int(L / half) + 1;
  for (int i = 0; i <= k; ++i)
    c.List().Rect({x0 + (x1 - x0) * float(i) / float(k) - half, y0 + (y1 - y0) * float(i) / float(k) - half, t, t},
                  col);
}
}  // namespace

void CheckMark(Context& c, Rect r, Color col) {
  // Both strokes share the point at 0.42, 0.72, so the corner closes. The minimum keeps the mark
  // visible in small rows.
  const float t = std::max(1.5f, r.H / 7);
  glyphStroke(c, r.X + 0.22f * r.W, r.Y + 0.52f * r.H, r.X + 0.42f * r.W, r.Y + 0.72f * r.H, t, col);
  glyphStroke(c, r.X + 0.42f * r.W, r.Y + 0.72f * r.H, r.X + 0.78f * r.W, r.Y + 0.30f * r.H, t, col);
}

// ---- icons --------------------------------------------------------------------------

Rect snap(float x, float y, float w, float h, float scale) {
  if (!(scale > 0)) scale = 1;
  // Rounds the edges to device pixels, not the size, so rectangles that touch still touch
  // afterwards. At scale 1, x 0.4 and width 10.3 give edges 0 and 11, so the width becomes 11.
  auto e = [scale](float v) { return float(std::round(double(v * scale)) / double(scale)); };
  const float l = e(x), t = e(y), rr = e(x + w), b = e(y + h);
  return {l, t, rr - l, b - t};
}

// Draws the icon from the set or, when there is no set or no such region, a badge with a letter.
// The region is asked for by the snapped height, the size at which it is drawn.
void IconAt(Context& c, std::string_view name, Rect r, Color tint) {
  const Rect s = snap(r.X, r.Y, r.W, r.H, c.Scale());
  if (c.Icons != nullptr) {
    auto [region, ok] = c.Icons->Region(name, int(s.H), c.Scale());
    if (ok) {
      c.List().Texture(region, s, tint);
      return;
    }
  }
  c.List().Rect(s, c.Theme.Badge);
  // The letter is the first one after the last dot: "ui.chevron_down" shows C. An empty name, or
  // one that ends in a dot, leaves the badge bare.
  const size_t dot = name.rfind('.');
  const std::string_view tail = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (tail.empty()) return;
  char letter = tail[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  c.TextIn(std::string_view(&letter, 1), core::AlignCenter, s, c.Theme.TextDim);
}

void IconIn(Context& c, std::string_view name, Rect r, Color tint) {
  // Keeps 2 units free on each side and stops at 16: an 18 by 18 slot gets a 14 unit icon.
  const float s = std::min(std::min(r.W, r.H) - 4, 16.0f);
  IconAt(c, name, {std::trunc(r.X + (r.W - s) / 2), std::trunc(r.Y + (r.H - s) / 2), s, s}, tint);
}

bool HasIcon(Context& c, std::string_view name) { return !name.empty() && c.Icons != nullptr && c.Icons->Has(name); }

}  // namespace vorn::ui::widgets
