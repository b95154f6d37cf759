// Sheet texts: frames of palette characters laid out eight to a sheet row.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/pixelart/fail.hpp"
#include "vorn/format/pixelart/pixelart.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::pixelart {

// A colon is not a name character, so in a sheet "a::" is a row of pixels and not the header of a
// frame "a:".
bool detail::isName(std::string_view s) {
  if (s.empty()) return false;
  while (!s.empty()) {
    strs::Rune r = strs::DecodeRune(s);
    if (!(strs::IsLetter(r.r) || strs::IsDigit(r.r) || r.r == '_' || r.r == '-')) return false;
    s.remove_prefix(size_t(r.size));
  }
  return true;
}

namespace {

constexpr int64_t kFramesPerRow = 8;

// Rows hold code points instead of bytes, so a row's length is its width in pixels for any script.
// line is where the header stands, or the first row when there is no header, and is used for the
// message about a missing name.
struct frame {
  std::string name;
  std::vector<std::u32string> rows;
  int64_t line = 0;
};

using detail::fail;

// The frames of the text, in order.
std::vector<frame> frames(std::string_view text) {
  std::vector<frame> out;
  // Collects the frame being read. It is moved to out when the next header arrives or the text
  // ends, so both places need the same test for an empty frame.
  frame cur;
  auto line = [&](std::string_view l, int64_t lineNo) {
    // A carriage return before the line feed goes with the trimmed white space.
    l = detail::trimSpace(l);
    // Blank lines neither end a frame nor add a row, but they still count in the line numbers.
    if (l.empty()) return;
    // A line such as "ab:" is taken as a header even if the palette has all three characters,
    // while ".:" stays a row because "." is not a name.
    if (l.back() == ':' && detail::isName(l.substr(0, l.size() - 1))) {
      // A named frame without rows is kept, so that Parse can report it instead of silently losing
      // it.
      if (!cur.name.empty() || !cur.rows.empty()) out.push_back(std::move(cur));
      cur = frame{std::string(l.substr(0, l.size() - 1)), {}, lineNo};
      return;
    }
    std::u32string row;
    for (std::string_view s = l; !s.empty();) {
      strs::Rune r = strs::DecodeRune(s);
      // Tabs are dropped wherever they stand, but a space between other characters remains a
      // pixel. Spaces at the ends are already gone, so "   a" is one pixel wide.
      if (r.r != '\t') row.push_back(r.r);
      s.remove_prefix(size_t(r.size));
    }
    if (cur.name.empty() && cur.rows.empty()) cur.line = lineNo;
    cur.rows.push_back(std::move(row));
  };
  int64_t lineNo = 1;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    line(text.substr(start, nl - start), lineNo++);
  // Handles the text after the last line feed, which is empty and ignored when the text ends with
  // one.
  line(text.substr(start), lineNo);
  if (!cur.name.empty() || !cur.rows.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace

// Limits are checked before the work they bound: the text size before it is split into frames, and
// the sheet size before the image is created. Palette lookups come last, so a wrong shape is
// reported ahead of an unknown character.
errs::Result<Sheet> Parse(std::string_view text, const Palette& pal, int64_t scale) {
  if (scale < 1 || scale > kMaxScale)
    return std::unexpected(fail(fmt::format("scale {} is outside 1..16", scale)));
  if (text.size() > kMaxSheetText) return std::unexpected(fail("grid exceeds 1 MiB"));

  std::vector<frame> fs = frames(text);
  if (fs.empty()) return std::unexpected(fail("the grid is empty"));
  int64_t w = 0;
  // The widest row of the first frame sets the width for the whole sheet. In "a" over "aa" the
  // width is 2, and the check further down then names the short row.
  for (const auto& row : fs[0].rows) w = std::max<int64_t>(w, int64_t(row.size()));
  const int64_t h = int64_t(fs[0].rows.size());
  if (w == 0 || h == 0)
    return std::unexpected(fail(fmt::format("frame {} has no pixels", strs::Quote(fs[0].name))));
  if (w > kMaxFrameSide || h > kMaxFrameSide)
    return std::unexpected(fail(fmt::format(
        "a frame is {}x{}; frames are at most {} pixels a side", w, h, kMaxFrameSide)));

  std::set<std::string, std::less<>> seen;
  for (const frame& f : fs) {
    // A name may be missing only when the frame stands alone, and its name is then the empty
    // string.
    if (fs.size() >= 2 && f.name.empty())
      return std::unexpected(fail(fmt::format(
          "line {}: with several frames each starts with a line such as \"idle:\"", f.line)));
    if (!seen.insert(f.name).second)
      return std::unexpected(fail(fmt::format("frame {} appears twice", strs::Quote(f.name))));
    if (int64_t(f.rows.size()) != h)
      return std::unexpected(
          fail(fmt::format("frame {} has {} rows, the first frame {}; frames are one size",
                           strs::Quote(f.name), f.rows.size(), h)));
    for (const auto& row : f.rows) {
      if (int64_t(row.size()) != w)
        return std::unexpected(
            fail(fmt::format("frame {} has rows of {} and {} pixels; pad short rows with '.'",
                             strs::Quote(f.name), row.size(), w)));
    }
  }

  const int64_t n = int64_t(fs.size());
  // There is at least one frame here, so across is between 1 and 8 and safe to divide by. Rounding
  // up gives nine frames (9 + 7) / 8 = 2 rows.
  const int64_t across = std::min(n, kFramesPerRow);
  const int64_t down = (n + across - 1) / across;
  const int64_t cw = scale * w, ch = scale * h;
  const int64_t sw = cw * across, sh = ch * down;
  // The sides are compared first and keep the product small. Passing this check also guarantees
  // that the casts to int below lose nothing.
  if (sw > kMaxCanvasSide || sh > kMaxCanvasSide || sw * sh > kMaxCanvasPixels)
    return std::unexpected(fail("sheet exceeds the canvas budget"));

  Sheet out;
  out.Image = image::Image(int(sw), int(sh));
  for (int64_t l = 0; l < n; ++l) {
    const frame& f = fs[size_t(l)];
    // Frame 8 is the first of the second row: 8 % 8 puts it at x 0 and 8 / 8 one cell down.
    const int x0 = int(cw * (l % across)), y0 = int(ch * (l / across));
    out.Names.push_back(f.name);
    out.Cells.push_back(image::Rect{x0, y0, x0 + int(cw), y0 + int(ch)});
    for (size_t r = 0; r < f.rows.size(); ++r) {
      for (size_t c = 0; c < f.rows[r].size(); ++c) {
        const char32_t k = f.rows[r][c];
        auto it = pal.find(k);
        // The palette is asked first, so "." and the space can be given colours. They mean
        // transparent only when it has no entry for them.
        if (it == pal.end()) {
          if (k == '.' || k == ' ') continue;
          // Row and column count from 1 within the frame, after trimming and removal of tabs, so
          // the column can differ from the one in the text.
          return std::unexpected(
              fail(fmt::format("frame {} row {} column {}: {} is not in the palette ({})",
                               strs::Quote(f.name), r + 1, c + 1, strs::QuoteRune(k), Keys(pal))));
        }
        if (it->second.A == 0) continue;
        const int bx = x0 + int(scale * int64_t(c)), by = y0 + int(scale * int64_t(r));
        out.Image.Fill(image::Rect{bx, by, bx + int(scale), by + int(scale)}, it->second);
      }
    }
  }
  return out;
}

}  // namespace vorn::format::pixelart
