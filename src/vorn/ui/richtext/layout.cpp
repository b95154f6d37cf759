// Rich text layout: blocks wrapped into lines of positioned runs, and the Text object that
// caches a layout and draws it with scrolling, links, highlighted code and Run buttons.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/richtext/richtext.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::richtext {

namespace strs = vorn::core::strs;

namespace {

// The views point into the spans handed to rtPieces, or at a literal for a space, so a piece must
// not outlive those spans.
struct piece {
  std::string_view text;
  Style style;
  std::string_view target;
  Face face;
  bool space;
};

// Cuts spans into words and spaces, with a run of spaces collapsing to one: "a  b" gives "a", " ",
// "b". Only ' ' separates, so a tab stays inside its word. A word whose style changes midway
// becomes several pieces, and wrap may break a line between them.
void rtPieces(const std::vector<Span>& spans, Face face, std::vector<piece>& out) {
  for (const Span& sp : spans) {
    const Face f = sp.Style == StyleCode ? FaceMono : face;
    std::string_view t = sp.Text;
    while (!t.empty()) {
      const bool sp0 = t[0] == ' ';
      size_t e = 0;
      while (e < t.size() && (t[e] == ' ') == sp0) ++e;
      out.push_back({sp0 ? std::string_view(" ") : t.substr(0, e), sp.Style, sp.Target, f, sp0});
      t.remove_prefix(e);
    }
  }
}

// State of one layout pass. y is the top of the next line to place, and every method that adds
// lines to doc must move it on. table also makes short-lived builders just to call wrap, and their
// doc and y stay unused.
struct builder {
  Measurer& m;
  const Highlighter* hl;
  float width;
  Doc doc;
  float y = 0;

  // Cuts a word into chunks of whole code points that fit a (each at least one code point).
  std::vector<std::string_view> splitWord(std::string_view word, Face f, float a) {
    std::vector<std::string_view> chunks;
    // End offset of each code point in what is left of the word. The offsets are relative to that
    // rest, so they are rebuilt after each chunk is cut off.
    std::vector<size_t> ends;
    while (!word.empty()) {
      ends.clear();
      for (size_t i = 0; i < word.size();) {
        // The floor of 1 keeps the loop moving even if decoding reports a size of zero.
        i += size_t(std::max(strs::DecodeRune(word.substr(i)).size, 1));
        ends.push_back(i);
      }
      const size_t n = ends.size();
      auto fits = [&](size_t k) { return m.Width(f, word.substr(0, ends[k - 1])) <= a; };
      // Doubles l while the prefix still fits, then bisects between the last success and the first
      // failure, so long words need few measurements. With 20 code points of which 13 fit, l stops
      // at 8, the range is 8 to 15, and the probes 12, 14 and 13 settle on 13. This relies on a
      // longer prefix not being narrower.
      size_t l = 1;
      while (2 * l <= n && fits(2 * l)) l *= 2;
      size_t lo = l, hi = std::min(2 * l - 1, n);
      if (!fits(lo)) hi = lo;  // one code point wider than a: a chunk of its own
      while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      chunks.push_back(word.substr(0, ends[lo - 1]));
      word.remove_prefix(ends[lo - 1]);
    }
    return chunks;
  }

  // Wraps spans into lines of runs from x0; appends the lines to out.
  void wrap(const std::vector<Span>& spans, Face face, float x0, std::vector<std::vector<Run>>& out) {
    std::vector<piece> ps;
    rtPieces(spans, face, ps);
    const float right = width;
    // right is an absolute x while a is the room on an empty line. The first decides when to wrap,
    // the second whether a word has to be cut.
    const float a = width - x0;
    std::vector<Run> line;
    float x = x0;
    bool pendingBreak = false;
    // Finishes the current line and goes back to x0. Trimming looks at the last run alone and
    // measures it again, since its width included the spaces. pendingBreak then tells the next run
    // that a space was dropped at the break, which add records as BreakSpace.
    auto endLine = [&](bool trimSpaces) {
      bool removed = false;
      if (trimSpaces && !line.empty()) {
        Run& last = line.back();
        const size_t keep = last.Text.find_last_not_of(' ');
        const size_t newLen = keep == std::string::npos ? 0 : keep + 1;
        if (newLen < last.Text.size()) {
          last.Text.resize(newLen);
          last.W = m.Width(last.Face, last.Text);
          removed = true;
        }
      }
      out.push_back(std::move(line));
      line.clear();
      x = x0;
      pendingBreak = removed;
    };
    // Extends the last run when style, target and face agree, otherwise starts a new one. A merged
    // run is measured as a whole because text set together need not be as wide as the sum of its
    // parts, and x follows from that new width.
    auto add = [&](std::string_view text, const piece& p, float w) {
      if (!line.empty() && line.back().Style == p.style && line.back().Target == p.target && line.back().Face == p.face) {
        Run& r = line.back();
        r.Text.append(text);
        r.W = m.Width(r.Face, r.Text);
        x = r.X + r.W;
        return;
      }
      Run r;
      r.Text = std::string(text);
      r.X = x;
      r.W = w;
      r.Face = p.face;
      r.Style = p.style;
      r.BreakSpace = pendingBreak;
      r.Target = std::string(p.target);
      pendingBreak = false;
      line.push_back(std::move(r));
      x += w;
    };
    for (const piece& p : ps) {
      // Spaces at the start of a line are dropped. Elsewhere a space may hang past the right edge
      // without wrapping; if a word then wraps, endLine trims it.
      if (p.space && line.empty()) continue;
      const float w = m.Width(p.face, p.text);
      if (!p.space && !line.empty() && x + w > right) endLine(true);
      // A word too wide even for an empty line is cut into chunks. The last chunk stays on the
      // open line, so the following text continues right after it.
      if (!p.space && w > a) {
        const auto chunks = splitWord(p.text, p.face, a);
        for (size_t k = 0; k < chunks.size(); ++k) {
          if (k > 0) {
            // The cut falls inside a word, so there is no space to trim and the next chunk must
            // not be marked with BreakSpace.
            endLine(false);
            pendingBreak = false;
          }
          add(chunks[k], p, m.Width(p.face, chunks[k]));
        }
        continue;
      }
      add(p.text, p, w);
    }
    // The final line keeps its trailing space, if it has one. Text without words yields no line at
    // all, which the list item case in Layout has to check for.
    if (!line.empty()) out.push_back(std::move(line));
  }

  void textLines(const std::vector<Span>& spans, Face face, float x0, LineKind kind, int level, int block) {
    std::vector<std::vector<Run>> lines;
    wrap(spans, face, x0, lines);
    const float h = m.Height(face);
    for (auto& runs : lines) {
      Line l;
      l.Kind = kind;
      l.Y = y;
      l.H = h;
      l.Runs = std::move(runs);
      l.Block = block;
      l.Level = level;
      doc.Lines.push_back(std::move(l));
      y += h;
    }
  }

  // Code lines are not wrapped and may run past the width. The 8 units added to y before and after
  // the block are the padding that rtBackground fills on the first and last line.
  void code(const Block& b, int block) {
    y += 8;
    const float h = m.Height(FaceMono);
    // A block without lines is laid out as one blank line, so it still has a background and a
    // place for its button.
    const std::vector<std::string> empty{""};
    const auto& src = b.Lines.empty() ? empty : b.Lines;
    for (size_t i = 0; i < src.size(); ++i) {
      std::string ln;
      for (char ch : src[i]) {
        // Tabs become four spaces before highlighting, so token offsets refer to the expanded line
        // and not to the source line.
        if (ch == '\t')
          ln += "    ";
        else
          ln += ch;
      }
      Line l;
      l.Kind = LineCode;
      l.Y = y;
      l.H = h;
      l.Block = block;
      l.First = i == 0;
      l.Last = i + 1 == src.size();
      // Set on the first line alone, which gives a runnable block a single button.
      l.Run = i == 0 && b.Runnable();
      float x = 8;
      auto addRun = [&](std::string_view t, std::string_view tok) {
        Run r;
        r.Text = std::string(t);
        r.X = x;
        r.W = m.Width(FaceMono, t);
        r.Face = FaceMono;
        r.Style = StyleCode;
        r.Token = std::string(tok);
        x += r.W;
        l.Runs.push_back(std::move(r));
      };
      if (hl != nullptr && *hl) {
        std::vector<Token> toks = (*hl)(b.Lang, ln);
        // Tokens may arrive in any order. After sorting, those that are empty, overlap an accepted
        // one or reach past the line are skipped, and the gaps become runs without a token. For
        // "int x" with one token 0 to 3, the runs are "int" and " x".
        std::stable_sort(toks.begin(), toks.end(), [](const Token& a, const Token& c) { return a.Start < c.Start; });
        int end = 0;
        for (const Token& t : toks) {
          if (t.Start < end || t.Start >= t.End || t.End > int(ln.size())) continue;
          if (t.Start > end) addRun(std::string_view(ln).substr(size_t(end), size_t(t.Start - end)), "");
          addRun(std::string_view(ln).substr(size_t(t.Start), size_t(t.End - t.Start)), t.Kind);
          end = t.End;
        }
        if (size_t(end) < ln.size()) addRun(std::string_view(ln).substr(size_t(end)), "");
      } else if (!ln.empty()) {
        addRun(ln, "");
      }
      doc.Lines.push_back(std::move(l));
      y += h;
    }
    y += 8;
  }

  void table(const Block& b, int block) {
    size_t cols = 0;
    for (const auto& row : b.Rows) cols = std::max(cols, row.size());
    if (cols == 0) return;
    // Natural column widths: the widest unwrapped cell plus 6 units of padding on either side.
    // Rows may have fewer cells than cols.
    std::vector<float> nat(cols, 0);
    for (const auto& row : b.Rows)
      for (size_t c = 0; c < row.size(); ++c) {
        std::vector<piece> ps;
        rtPieces(row[c], FaceBody, ps);
        float w = 0;
        for (const piece& p : ps) w += m.Width(p.face, p.text);
        nat[c] = std::max(nat[c], w + 12);
      }
    float sum = 0;
    for (float v : nat) sum += v;
    auto edges = std::make_shared<std::vector<float>>();
    edges->push_back(0);
    for (size_t c = 0; c < cols; ++c) {
      // Columns shrink in proportion when the table is too wide, but not below 48. With sum 600
      // and width 300, a column of 200 becomes 100, while one of 60 would become 30 and is raised
      // to 48, so the table can still end up wider than the width.
      const float cw = sum > width ? std::max(nat[c] * width / sum, 48.0f) : nat[c];
      edges->push_back(edges->back() + cw);
    }
    const float h = m.Height(FaceBody);
    for (size_t r = 0; r < b.Rows.size(); ++r) {
      const auto& row = b.Rows[r];
      std::vector<std::vector<std::vector<Run>>> cellLines(row.size());
      size_t n = 1;
      for (size_t c = 0; c < row.size(); ++c) {
        // The nested builder's width is the cell's absolute right edge, so wrap returns runs
        // already in table coordinates. A column from 100 to 200 has its text between 106 and 194.
        builder sub{m, hl, (*edges)[c + 1] - 6, {}, 0};
        sub.wrap(row[c], FaceBody, (*edges)[c] + 6, cellLines[c]);
        n = std::max(n, cellLines[c].size());
      }
      // Three units above and below each row, which rtBackground counts on when it places the
      // borders.
      y += 3;
      for (size_t k = 0; k < n; ++k) {
        Line l;
        l.Kind = LineTable;
        l.Y = y;
        l.H = h;
        l.Block = block;
        // The lines of a table share one edge list; it has one entry more than there are columns
        // and begins with 0.
        l.Cols = edges;
        l.Header = r == 0 && b.Header;
        l.RowTop = k == 0;
        // For a table, Last means the last line of a row, not of the block. Cells with fewer lines
        // than the tallest add no runs to the lower lines, and a row of empty cells still takes
        // one line.
        l.Last = k + 1 == n;
        for (auto& cl : cellLines)
          if (k < cl.size())
            for (Run& run : cl[k]) l.Runs.push_back(std::move(run));
        doc.Lines.push_back(std::move(l));
        y += h;
      }
      y += 3;
    }
  }
};

}  // namespace

// Places the blocks from top to bottom and stores each block's index in its lines, which is how
// Draw reports a clicked Run button. A width below 40 is treated as 40, and doc.Width holds that
// adjusted width rather than the extent of the content.
Doc Layout(const std::vector<Block>& blocks, Measurer& m, const Highlighter* hl, float width) {
  builder b{m, hl, std::max(width, 40.0f), {}, 0};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& bl = blocks[i];
    const int idx = int(i);
    // Blocks are 8 apart and a heading has 16 above it. Consecutive list items take 6 back below,
    // leaving 2.
    if (i > 0) b.y += 8;
    if (i > 0 && bl.Kind == KindHeading) b.y += 8;
    switch (bl.Kind) {
      case KindParagraph:
        b.textLines(bl.Spans, FaceBody, 0, LineText, 0, idx);
        break;
      case KindHeading: {
        const Face f = bl.Level == 1 ? FaceHeading1 : (bl.Level == 2 ? FaceHeading2 : FaceHeading3);
        b.textLines(bl.Spans, f, 0, LineHeading, bl.Level, idx);
        break;
      }
      case KindCode:
        b.code(bl, idx);
        break;
      case KindListItem: {
        if (i > 0 && blocks[i - 1].Kind == KindListItem) b.y -= 6;
        const float indent = float(bl.Level + 1) * 18;
        // Remembers where the item's lines begin, because the marker goes on the first of them. An
        // empty item adds no line and so gets no marker.
        const size_t before = b.doc.Lines.size();
        b.textLines(bl.Spans, FaceBody, indent, LineText, bl.Level, idx);
        if (b.doc.Lines.size() > before) {
          Run mk;
          // Ordinal 0 stands for an unordered item and gives a bullet. The marker is right-aligned
          // to end 6 units before the text, so "9." and "10." line up at their dots.
          mk.Text = bl.Ordinal > 0 ? std::to_string(bl.Ordinal) + "." : "\u2022";
          mk.W = m.Width(FaceBody, mk.Text);
          mk.X = indent - 6 - mk.W;
          auto& runs = b.doc.Lines[before].Runs;
          runs.insert(runs.begin(), std::move(mk));
        }
        break;
      }
      case KindTable:
        b.table(bl, idx);
        break;
      case KindRule: {
        Line l;
        l.Kind = LineRule;
        l.Y = b.y;
        l.H = 16;
        l.Block = idx;
        b.doc.Lines.push_back(std::move(l));
        b.y += 16;
        break;
      }
      case KindQuote:
        b.textLines(bl.Spans, FaceBody, 14, LineQuote, 0, idx);
        break;
    }
  }
  b.doc.Height = b.y;
  b.doc.Width = b.width;
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // document would be copied.
  return std::move(b.doc);
}

// ---- Text -----------------------------------------------------------------------------

namespace {
// Measures with the fonts chosen by pick, indexed by Face. A missing font counts as zero size, so
// layout still runs.
struct fontMeasurer final : Measurer {
  const render::text::Font* const* fs;
  float Height(Face f) override { return fs[f] != nullptr ? fs[f]->LineHeight : 0; }
  float Width(Face f, std::string_view s) override { return fs[f] != nullptr ? fs[f]->Measure(s).X : 0; }
};
// Draw uses 1 for the scrollbar thumb, numbers from 1000 for links and from 50000 for Run buttons.
// New widgets need numbers apart from these.
core::ID rtSeq(core::ID id, int64_t n) { return core::IDSeq(id, n); }
}  // namespace

// Starts new content at the top. Doc() is null until the next Measure or Draw, and a link target
// returned by Draw must not be used after this, since it points into the dropped layout.
void Text::Set(std::vector<Block> blocks) {
  blocks_ = std::move(blocks);
  doc_.reset();
  Scroll = 0;
}

// Keeps the scroll position, for content that is updated in place. Draw clamps it if the new
// content is shorter.
void Text::Replace(std::vector<Block> blocks) {
  blocks_ = std::move(blocks);
  doc_.reset();
}

// Chooses the five fonts again when the body font pointer changes. The layout is dropped with them
// because its widths and heights came from the old fonts.
void Text::pick(core::Context& c) {
  if (key_ != nullptr && key_ == c.Font()) return;
  key_ = c.Font();
  fs_[FaceBody] = c.Font();
  fs_[FaceMono] = c.MonoFont();
  const float factors[3] = {1.6f, 1.3f, 1.1f};
  for (int i = 0; i < 3; ++i) {
    // Asks for the font closest to the scaled theme size: a size of 10 asks for 16, 13 and 11. The
    // body font steps in when there is none. The loop needs the heading faces to be consecutive in
    // Face.
    const render::text::Font* f = c.Fonts() != nullptr ? c.Fonts()->Closest(factors[i] * c.Theme.FontSize, c.Scale())
                                                       : nullptr;
    fs_[FaceHeading1 + i] = f != nullptr ? f : c.Font();
  }
  doc_.reset();
}

const render::text::Font* Text::RunFont(core::Context& c, Face f) {
  pick(c);
  return fs_[f];
}

// Lays out again only if the layout was dropped or the width differs. pick must come first, as it
// may drop the layout. Assigning Highlight does not drop it, so a new highlighter shows after the
// next relayout.
void Text::ensure(core::Context& c, float inner) {
  pick(c);
  if (doc_ && width_ == inner) return;
  fontMeasurer m;
  m.fs = fs_;
  doc_ = Layout(blocks_, m, Highlight ? &Highlight : nullptr, inner);
  width_ = inner;
}

float Text::Measure(core::Context& c, float width) {
  if (c.Font() == nullptr) return 0;
  // Must match the width computed in Draw, so that both share the cached layout. The scrollbar's
  // room is set aside even when no bar is shown, which keeps the wrapping independent of the
  // height.
  const float inner = std::max(width - 4 * c.Theme.Padding - c.Theme.ScrollbarW, 40.0f);
  ensure(c, inner);
  return doc_->Height + 4 * c.Theme.Padding;
}

namespace {
// Code lines are coloured by token, with unknown kinds drawn plain. Elsewhere a link's colour wins
// over its style. Strong text has no colour of its own; Draw makes it bolder.
vorn::core::mathx::Color rtRunColor(const theme::Theme& t, const Line& l, const Run& r) {
  if (l.Kind == LineCode) {
    const std::string_view k = r.Token;
    if (k == "keyword") return t.Code.Keyword;
    if (k == "type") return t.Code.Type;
    if (k == "func") return t.Code.Function;
    if (k == "string") return t.Code.String;
    if (k == "number") return t.Code.Number;
    if (k == "comment") return t.Code.Comment;
    if (k == "attr") return t.Code.Attribute;
    if (k == "builtin") return t.Code.Builtin;
    return t.Code.Plain;
  }
  if (!r.Target.empty()) return t.Accent;
  if (r.Style == StyleCode) return t.Code.Plain;
  if (r.Style == StyleEmphasis || r.Style == StyleDim) return t.TextDim;
  return t.Text;
}

// How far drawing may reach above and below a line. Runs are centred in their line, so half the
// font's line height bounds the overhang whatever the line's height. With line height 20, glyph
// top -2 and scale 1, above is 10 + 2 + 0.5 = 12.5. The lower minimum leaves room for a Run
// button.
std::pair<float, float> rtClipMargins(const render::text::Font* const* fs, float rowH) {
  float above = 8, below = std::max(8.0f, rowH + 2);
  for (int i = 0; i < 5; ++i) {
    const render::text::Font* f = fs[i];
    if (f == nullptr || !(f->Scale > 0))
      return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    const float half = f->LineHeight / 2;
    const auto [top, bottom] = f->GlyphVerticalBounds();
    above = std::max(above, half - top + 0.5f / f->Scale);
    below = std::max(below, bottom - half + 0.5f / f->Scale);
  }
  return {above, below};
}

void rtBackground(core::Context& c, const Line& l, float left, float lineY, float u) {
  const theme::Theme& t = c.Theme;
  draw::List& d = c.List();
  switch (l.Kind) {
    case LineHeading:
      if (l.Level <= 2) d.Rect({left, lineY + l.H + 1, u, 1}, t.Separator);
      break;
    case LineCode:
      d.Rect({left, l.First ? lineY - 8 : lineY, u, l.H + (l.First ? 8.0f : 0.0f) + (l.Last ? 8.0f : 0.0f)},
             t.Code.Background);
      break;
    case LineRule:
      d.Rect({left, lineY + l.H / 2, u, 1}, t.Border);
      break;
    case LineQuote:
      d.Rect({left + 4, lineY, 2, l.H}, t.AccentDim);
      break;
    case LineTable: {
      if (!l.Cols || l.Cols->empty()) break;
      const float right = l.Cols->back();
      float top = lineY, height = l.H;
      if (l.RowTop) {
        d.Rect({left, lineY - 3, right, 1}, t.Border);
        top = lineY - 3;
        height = l.H + 3;
      }
      if (l.Last) {
        height += 3;
        // This border falls exactly where the next row draws its top one, since the rows are
        // separated by 3 units below and 3 above.
        d.Rect({left, top + height, right, 1}, t.Border);
      }
      if (l.Header) d.Rect({left, top, right, height}, t.PanelAlt);
      // The last edge is pulled in by 1 so that the line stays within the table's width. The extra
      // unit of height reaches the bottom border.
      for (float cx : *l.Cols) d.Rect({std::min(left + cx, left + right - 1), top, 1, height + 1}, t.Border);
      break;
    }
    default:
      break;
  }
}
}  // namespace

std::pair<std::string_view, int> Text::Draw(core::Context& c, core::ID id, float x, float y, float w, float h) {
  std::pair<std::string_view, int> res{{}, -1};
  if (c.Font() == nullptr) return res;
  const theme::Theme& t = c.Theme;
  const float u = std::max(w - 4 * t.Padding - t.ScrollbarW, 40.0f);
  ensure(c, u);
  const float pad = 2 * t.Padding;
  const float content = doc_->Height + 2 * pad;
  const float maxScroll = std::max(content - h, 0.0f);
  if (c.MouseOver(id, {x, y, w, h})) {
    const float d = c.ScrollY(3 * t.RowHeight);
    if (d != 0) Scroll -= d;
  }
  // Clamped on every call and not just after the wheel, because a replaced text or a taller
  // rectangle can lower maxScroll.
  Scroll = std::clamp(Scroll, 0.0f, maxScroll);
  c.PushClip({x, y, w, h});
  const float ox = x + pad, oy = y + pad - Scroll;
  float viewY = y, viewH = h, reachUp = 8, reachDown = 8;
  // While a widget is active, lines are tested against the text's own rectangle alone, so those
  // outside the clip still make their link and button calls.
  if (CullClipped && c.Active() == 0) {
    // The clip now in force includes the rectangle pushed above; cull against it.
    const auto [clip, ok] = c.ClipRect();
    if (ok) {
      viewY = clip.Y;
      viewH = clip.H;
    }
    const auto [above, below] = rtClipMargins(fs_, t.RowHeight);
    reachUp = above;
    reachDown = below;
  }
  int links = 0;
  for (const Line& l : doc_->Lines) {
    const float lineY = oy + l.Y;
    // Lines are stored by increasing Y, so the first one below the view ends the loop.
    if (lineY - 8 > y + h || lineY - reachUp > viewY + viewH) break;
    if (lineY + l.H + 8 < y || lineY + l.H + reachDown < viewY) {
      // Skipped lines still count their links, so a link keeps its id while scrolling. With three
      // links scrolled away above, the next one is still 1003.
      for (const Run& r : l.Runs) links += r.Target.empty() ? 0 : 1;
      continue;
    }
    rtBackground(c, l, ox, lineY, u);
    for (const Run& r : l.Runs) {
      const render::text::Font* f = fs_[r.Face];
      c.PushFont(f);
      const float runX = ox + r.X;
      const float ty = lineY + (l.H - (f != nullptr ? f->LineHeight : 0)) / 2;
      if (r.Style == StyleCode && l.Kind != LineCode) c.List().Rect({runX - 2, lineY + 1, r.W + 4, l.H - 2}, t.Code.Background);
      const vorn::core::mathx::Color col = rtRunColor(t, l, r);
      if (!r.Target.empty()) {
        const core::ID lid = rtSeq(id, links + 1000);
        ++links;
        // The view points into the cached layout and stays valid until that is rebuilt. A link
        // wrapped over two lines has a separate id and click area on each.
        if (c.Clicked(lid, {runX, lineY, r.W, l.H})) res.first = r.Target;
        if (c.Hot() == lid) c.List().Rect({runX, lineY + l.H - 2, r.W, 1}, t.Accent);
      }
      c.Text(r.Text, runX, ty, col);
      // Bold is imitated by drawing the text again 0.6 to the right, so the measured run widths
      // hold for it too.
      if (r.Style == StyleStrong || l.Kind == LineHeading || (l.Kind == LineTable && l.Header))
        c.Text(r.Text, runX + 0.6f, ty, col);
      c.PopFont();
    }
    if (l.Run && RunButtons) {
      const float bw = c.TextSize("Run").X + 16;
      const float bh = t.RowHeight + 2;
      if (widgets::ButtonRect(c, rtSeq(id, l.Block + 50000), "Run", {ox + u - bw - 4, lineY - 4, bw, bh}))
        res.second = l.Block;
    }
  }
  // The scrollbar is drawn after the text's clip is removed.
  c.PopClip();
  if (content > h) {
    const float sw = t.ScrollbarW;
    c.Rect({x + w - sw, y, sw, h}, t.PanelAlt);
    // The thumb's share of the height equals the visible share of the content, with a minimum of
    // 20. With h 200 and content 800 it is 50 high, and at scroll 300 of 600 it sits 75 down.
    const float th = std::max(h * h / content, 20.0f);
    const float top = y + (maxScroll > 0 ? Scroll / maxScroll : 0) * (h - th);
    const core::ID tid = rtSeq(id, 1);
    const core::mathx::Rect thumb{x + w - sw + 1, top, sw - 2, th};
    const auto [dragging, d] = c.Drag(tid, thumb);
    // Turns thumb travel into scroll distance: with 150 of travel for 600 of scroll, dragging by
    // 10 scrolls 40. The h > th test avoids dividing by zero or less in a very low view. The text
    // is already drawn, so the change shows at the next Draw.
    if (dragging && d.Y != 0 && h > th) Scroll = std::clamp(Scroll + d.Y * maxScroll / (h - th), 0.0f, maxScroll);
    c.Rect(thumb, c.Hot() == tid || c.Active() == tid ? t.WidgetHot : t.Widget);
  }
  return res;
}

}  // namespace vorn::ui::richtext
