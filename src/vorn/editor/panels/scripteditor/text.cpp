// The text area of a code panel: the cached layout of each visible line, and one frame of
// drawing (gutter, current block and line, guides, selection, inlay hints, coloured
// spans, bracket boxes, code lenses, diagnostic waves, agent bars and ghost lines, the
// minimap strip and the caret); placing the caret by the pointer and scrolling it into
// view.
#include "vorn/editor/panels/scripteditor/text.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/input.hpp"
#include "vorn/editor/panels/scripteditor/minimap.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::editor::panels::scripteditor {

namespace hl = code::highlight;
namespace uic = vorn::ui::core;
using Severity = script::diag::Severity;
using vorn::core::mathx::Color;

// Builds the display form of a line: disp holds one code point per column and idx maps each byte
// to its column. For "a\tb" disp is 'a', three spaces and 'b', and idx is 0, 1, 4, 5.
void expand(std::string_view s, std::vector<int32_t>& disp, std::vector<int64_t>& idx) {
  disp.clear();
  idx.clear();
  size_t i = 0;
  while (i < s.size()) {
    const auto b = uint8_t(s[i]);
    int n = 1;
    int32_t r = 0xFFFD;
    if (b < 0x80) {
      r = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
    } else {
      n = 0;
    }
    // The lead byte supplies the top bits and each continuation byte six more: C3 A9 gives 3, then
    // (3 << 6) | 0x29 = 0xE9. A sequence cut off by the end of the line fails the length check
    // before any byte past it is read.
    if (n > 1) {
      // A well-formed sequence decodes; anything else is one replacement per byte.
      bool ok = i + size_t(n) <= s.size();
      int32_t v = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
      for (int k = 1; ok && k < n; ++k) {
        const auto cb = uint8_t(s[i + size_t(k)]);
        if ((cb & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (cb & 0x3F);
      }
      if (ok) {
        r = v;
      } else {
        n = 1;
        r = 0xFFFD;
      }
    } else if (n == 0) {
      // A byte that cannot start a sequence still has to consume one byte, otherwise the loop
      // would never advance.
      n = 1;
    }
    // Every byte of a sequence gets the column of its character, so an offset into the middle of
    // one still maps to a valid column.
    const auto col = int64_t(disp.size());
    for (int k = 0; k < n; ++k) idx.push_back(col);
    if (r == '\t') {
      do disp.push_back(' ');
      while (disp.size() % 4 != 0);
    } else {
      disp.push_back(r);
    }
    i += size_t(n);
  }
  // The extra entry gives the end of the line a column too. Callers rely on it: idx.size() - 1 is
  // the line's length in bytes.
  idx.push_back(int64_t(disp.size()));
}

// The x of a column, measured from the line's start without padding or scrolling. The cached
// prefix sums serve only the font they were measured with; any other font is measured afresh.
float lineView::x(const render::text::Font* f, int64_t col) const {
  col = std::clamp<int64_t>(col, 0, int64_t(disp.size()));
  float v = 0;
  if (f != nullptr && f == pxFont && px.size() == disp.size() + 1)
    v = px[size_t(col)];
  else if (f != nullptr)
    v = f->XRunes(disp, col);
  // A hint placed at a column pushes that column itself to the right, so the hint's gap lies just
  // left of the returned x.
  for (const auto& h : hints)
    if (h.at <= col) v += h.w;
  return v;
}

// Each column is taken up to the middle of its glyph, so a point in the right half of a character
// yields the column after it. Points beyond the last middle yield the end of the line.
int64_t lineView::index(const render::text::Font* f, float at) const {
  for (int64_t c = 0; c < int64_t(disp.size()); ++c) {
    const float half = f != nullptr ? f->Advance(disp[size_t(c)]) / 2 : 0;
    if (at < x(f, c) + half) return c;
  }
  return int64_t(disp.size());
}

// The reverse of the decoding in expand: 0xE9 becomes C3 A9. It appends, so the caller clears the
// string first.
void appendRune(std::string& out, int32_t r) {
  const auto u = uint32_t(r);
  if (u < 0x80) {
    out.push_back(char(u));
  } else if (u < 0x800) {
    out.push_back(char(0xC0 | (u >> 6)));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(char(0xE0 | (u >> 12)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (u >> 18)));
    out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  }
}

// The semantic tokens that touch the bytes [S, E), relative to S, as one hash.
static uint64_t scriptEditorSemKey(const std::vector<hl::Sem>& sem, int64_t S, int64_t E) {
  // Sorted by start: from the first token starting on the line, back over any that
  // reach into it from before.
  auto it = std::lower_bound(sem.begin(), sem.end(), S, [](const hl::Sem& t, int64_t at) { return t.Start < at; });
  while (it != sem.begin() && std::prev(it)->End > S) --it;
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](int64_t v) { h = (h ^ uint64_t(v)) * 0x100000001b3ull; };
  for (; it != sem.end() && it->Start < E; ++it) {
    // Offsets are hashed relative to the line's start, so an edit further up that merely shifts
    // the line keeps its key and its cached spans.
    mix(it->Start - S);
    mix(it->End - S);
    mix(int64_t(it->Kind));
  }
  return h;
}

// Works in two stages. The first depends on the line's bytes and incoming highlight state, the
// second on semantic tokens, font and inlay hints, so a new analysis does not cost a new expansion
// and highlighting of the text.
lineView& TextView::View(int64_t ln, const render::text::Font* f) {
  code::Doc* c = p_.Code();
  const int64_t cl = std::clamp<int64_t>(ln, 0, std::max<int64_t>(c->Lines() - 1, 0));
  lineView& v = views_[ln];
  // Checked once per text revision: an unchanged text reads no line again.
  if (!v.valid || v.checkedRev != c->Rev()) {
    line_.clear();
    c->LineBytes(ln, line_);
    const uint64_t h = code::Fnv64(line_);
    const uint32_t st = c->LineState(cl).V;
    v.checkedRev = c->Rev();
    // The incoming state counts as well as the bytes, because an edit on an earlier line can
    // change how an untouched line is highlighted.
    if (!v.valid || v.hash != h || v.in != st) {
      expand(line_, v.disp, v.idx);
      c->Highlight(line_, hl::State{st}, v.base);
      v.levels.clear();
      // Depth carries over from the lines before. An opening bracket takes the depth before it is
      // raised and a closing one the depth after it is lowered, so partners share a level: from
      // depth 0, "(a[b])" gives its brackets 0, 1, 1, 0. Surplus closing brackets stay at 0.
      int64_t depth = hl::State{st}.Depth();
      for (const auto& s : v.base) {
        if (s.Kind != hl::KindBracket) {
          v.levels.push_back(-1);
          continue;
        }
        const char ch = line_[size_t(s.Start)];
        if (ch == '(' || ch == '[' || ch == '{' || ch == '<') {
          v.levels.push_back(depth);
          ++depth;
        } else {
          depth = std::max<int64_t>(depth - 1, 0);
          v.levels.push_back(depth);
        }
      }
      int64_t lead = 0;
      while (lead < int64_t(v.disp.size()) && v.disp[size_t(lead)] == ' ') ++lead;
      // A line of nothing but blanks counts as not indented and so gets no indent guides. Tabs are
      // already spaces here.
      v.indent = lead == int64_t(v.disp.size()) ? 0 : lead;
      v.hash = h;
      v.in = st;
      v.valid = true;
      // With both fonts cleared, the second stage runs again for the new text, including the
      // measuring of px.
      v.font = nullptr;
      v.pxFont = nullptr;
    }
  }
  const int64_t S = c->LineStart(cl);
  const std::vector<hl::Sem>& sem = p_.analysis().Sem();
  const uint64_t semKey = scriptEditorSemKey(sem, S, S + int64_t(v.idx.size()) - 1);
  if (v.semKey != semKey || v.font != f || v.hintVer != inlayVer_) {
    // Widths depend on text and font alone, so new hints or tokens reuse them.
    if (v.pxFont != f) {
      // As the font measures a run: each rune's advance, kerned against the one before.
      v.px.resize(v.disp.size() + 1);
      float x = 0;
      v.px[0] = 0;
      for (size_t i = 0; i < v.disp.size(); ++i) {
        if (f != nullptr) {
          if (i > 0) x += f->Kern(v.disp[i - 1], v.disp[i]);
          x += f->Advance(v.disp[i]);
        }
        v.px[i + 1] = x;
      }
      v.pxFont = f;
    }
    // The hints must be in place before the spans are positioned below, since x() adds their
    // widths. A hint's width is its label plus 8 pixels for the badge and its margins; offsets
    // outside the line are dropped.
    v.hints.clear();
    if (auto it = inlays_.find(ln); it != inlays_.end())
      for (const auto& in : it->second)
        if (in.off >= 0 && in.off < int64_t(v.idx.size()))
          v.hints.push_back({v.idx[size_t(in.off)], in.label, (f != nullptr ? f->Measure(in.label).X : 0) + 8});
    // Starting from a copy of the lexical spans lets the semantic tokens be laid over them again
    // at any time without highlighting the line anew.
    v.spans = v.base;
    hl::Overlay(v.spans, c->LineStart(cl), sem);
    // The list of strings never shrinks, so their buffers are reused; nTexts, not texts.size(),
    // says how many are in use.
    if (v.texts.size() < v.spans.size()) v.texts.resize(v.spans.size());
    v.xs.clear();
    for (size_t i = 0; i < v.spans.size(); ++i) {
      const auto& s = v.spans[i];
      const int64_t a = v.idx[size_t(s.Start)], z = v.idx[size_t(std::min<int64_t>(s.End, int64_t(v.idx.size()) - 1))];
      std::string& t = v.texts[i];
      t.clear();
      for (int64_t k = a; k < z; ++k) appendRune(t, v.disp[size_t(k)]);
      v.xs.push_back(v.x(f, a));
    }
    v.nTexts = v.spans.size();
    // The spans may have changed without a new text revision, so the bracket flags that run
    // parallel to them are marked stale.
    v.unmatchedRev = UINT64_MAX;
    v.semKey = semKey;
    v.font = f;
    v.hintVer = inlayVer_;
  }
  return v;
}

std::array<Color, hl::kKinds> codePalette(const vorn::ui::theme::CodeTheme& t) { return hl::PaletteOf(t); }

// Ranges narrower than 6 pixels are widened to 6 so that even an empty one can be seen: from 10 to
// 11 the loop draws at 10 and 14.
static void scriptEditorWave(ui::core::Context& c, float x0, float x1, float y, Color col) {
  const float end = x1 - x0 < 6 ? x0 + 6 : x1;
  for (float x = x0; x < end; x += 4) {
    c.Rect({x, y, 2, 1.5f}, col);
    c.Rect({x + 2, y + 1, 2, 1.5f}, col);
  }
}

static Color scriptEditorAlpha(Color c, float a) {
  c.A = a;
  return c;
}

static int scriptEditorDigits(int64_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void TextView::drawSpans(ui::core::Context& c, lineView& v, int64_t S, float OX, float top, float ty,
                         const std::array<Color, hl::kKinds>& pal) {
  const auto& ct = c.Theme.Code;
  code::Doc* d = p_.Code();
  const bool rainbow = p_.host->Rainbow;
  // Which brackets lack a partner depends on the whole text: asked again once per revision.
  if (v.unmatchedRev != d->Rev() || v.unmatched.size() != v.nTexts) {
    // The flags run parallel to the spans, so non-bracket spans keep a 0. Span starts are relative
    // to the line, hence the S added for the document's offset.
    v.unmatched.assign(v.nTexts, 0);
    for (size_t i = 0; i < v.nTexts; ++i)
      if (v.spans[i].Kind == hl::KindBracket) v.unmatched[i] = d->Unmatched(S + v.spans[i].Start) ? 1 : 0;
    v.unmatchedRev = d->Rev();
  }
  for (size_t i = 0; i < v.nTexts; ++i) {
    if (v.texts[i].empty()) continue;
    const auto& s = v.spans[i];
    Color col = pal[size_t(s.Kind) % pal.size()];
    // A missing partner takes precedence over the rainbow colour. Levels wrap after six colours,
    // so level 7 is drawn like level 1.
    if (s.Kind == hl::KindBracket) {
      if (v.unmatched[i] != 0) {
        col = ct.BracketMismatch;
        const int64_t endCol = v.idx[size_t(std::min<int64_t>(s.End, int64_t(v.idx.size()) - 1))];
        scriptEditorWave(c, OX + v.xs[i], OX + v.x(v.font, endCol), top + p_.lineH - 3, col);
      } else if (rainbow && v.levels[i] >= 0) {
        col = ct.Rainbow[size_t(v.levels[i] % 6)];
      }
    }
    c.Text(v.texts[i], OX + v.xs[i], ty, col);
  }
}

void TextView::drawBrackets(ui::core::Context& c, const lineView& v, const render::text::Font* f, int64_t S,
                            int64_t E, float OX, float top) {
  // State 0 draws nothing, 1 boxes both partners, and any other state boxes only the bracket at
  // brA_ in the mismatch colour.
  if (brState_ == 0) return;
  const auto& ct = c.Theme.Code;
  auto box = [&](int64_t p, Color col) {
    // Called for every visible line, so a partner on another line is skipped here and boxed when
    // its own line is drawn.
    if (p < S || p >= E) return;
    const float x0 = OX + v.x(f, v.idx[size_t(p - S)]), x1 = OX + v.x(f, v.idx[size_t(p - S + 1)]);
    c.Outline({x0, top + 1, x1 - x0, p_.lineH - 2}, col);
  };
  if (brState_ == 1) {
    box(brA_, ct.BracketMatch);
    box(brB_, ct.BracketMatch);
  } else {
    box(brA_, ct.BracketMismatch);
  }
}

void TextView::underlines(ui::core::Context& c, const lineView& v, const render::text::Font* f, int64_t S,
                          int64_t E, float OX, float top) {
  const auto& th = c.Theme;
  for (const auto& dg : p_.analysis().Diags()) {
    const int64_t s0 = dg.Primary.Start, e0 = dg.Primary.End;
    // An empty range is treated as one byte long, so a diagnostic at a single position still gets
    // a wave.
    const int64_t end = s0 < e0 ? e0 : s0 + 1;
    if (end < S || E < s0) continue;
    // Cuts the range to this line and makes it relative: for a line at 100 to 110 and a diagnostic
    // at 105 to 130, a is 5 and z is 10.
    const int64_t a = std::clamp<int64_t>(std::max(s0, S) - S, 0, int64_t(v.idx.size()) - 1);
    const int64_t z = std::clamp<int64_t>(std::min(end, E) - S, 0, int64_t(v.idx.size()) - 1);
    scriptEditorWave(c, OX + v.x(f, v.idx[size_t(a)]), OX + v.x(f, v.idx[size_t(z)]), top + p_.lineH - 3,
                     dg.Severity == Severity::Warning || dg.Severity == Severity::Info ? th.Warn : th.Error);
  }
}

void TextView::collectAgent(double t) {
  // Cleared before the early return, so no bars or ghosts linger when there is no presence source.
  presence_.clear();
  if (p_.host->d.Presence == nullptr) return;
  p_.host->d.Presence->LinesOf(p_.doc->Path, t, presence_);
}

void TextView::drawGhosts(ui::core::Context& c, Rect text, float OX) {
  const auto& th = c.Theme;
  for (const auto& m : presence_) {
    if (!m.Pending || m.Ghost.empty()) continue;
    // To counts lines from 1, so To rows from the top is the lower edge of that line: with To 5
    // the box starts right under the row of index 4.
    const float gy = text.Y + float(m.To) * p_.lineH - p_.scrollY;
    const float h = float(m.Ghost.size()) * p_.lineH + 4;
    if (gy > text.Y + text.H || gy + h < text.Y) continue;
    c.PushClip(text);
    const Rect box{text.X, gy, text.W, h};
    c.Rect(box, th.Code.Background);
    c.Rect(box, scriptEditorAlpha(th.Agent.DiffAdd, 0.12f));
    c.Outline(box, th.Agent.Presence);
    for (size_t k = 0; k < m.Ghost.size(); ++k) {
      const float ty = gy + 2 + float(k) * p_.lineH + (p_.lineH - c.LineHeight()) / 2;
      c.Text("+", text.X + 4, ty, th.Agent.DiffAdd);
      c.Text(m.Ghost[k], OX, ty, th.TextDim);
    }
    c.PopClip();
  }
}

void TextView::updateInlays() {
  // Parameter-name hints of the latest analysis, placed on the current text. The cached
  // line layouts are rebuilt only when the hints changed, not after every edit.
  code::Doc* d = p_.Code();
  // The key includes the hint switch and the snapshot, so turning hints off or receiving a new
  // analysis is noticed even when the text stands still.
  const mark k{d->Rev(), 0, p_.host->Hints ? 1 : 0, p_.analysis().Snapshot().get()};
  if (k == inlayKey_) return;
  inlayKey_ = k;
  inlayNext_.clear();
  auto [fileID, ok] = p_.analysis().File();
  if (p_.host->Hints && !p_.ReadOnly() && ok && p_.analysis().Snapshot() != nullptr && p_.host->lang != nullptr)
    for (auto& h : p_.host->lang->HintsIn(p_.analysis().Snapshot(), fileID)) {
      // Hint offsets belong to the text the analysis saw. They are carried over to the present
      // revision, and those that no longer map are dropped.
      auto [at, mapped] = d->Map(p_.analysis().SnapRev(), h.Off);
      if (!mapped) continue;
      const int64_t ln = d->Line(at);
      inlayNext_[ln].push_back({at - d->LineStart(ln), std::move(h.Label)});
    }
  // Hints are compared by line and offset within the line, so typing that leaves them in place
  // does not raise the version and View keeps its layouts. Raising it makes each line rebuild when
  // next asked for.
  if (inlayNext_ == inlays_) return;
  inlays_.swap(inlayNext_);
  ++inlayVer_;
}

void TextView::brackets() {
  code::Doc* d = p_.Code();
  const mark k{d->Rev(), d->Sel.Head, 0, nullptr};
  if (k == brKey_) return;
  brKey_ = k;
  code::BracketHit b = d->BracketAt(d->Sel.Head);
  // The bracket right after the caret is preferred; the one just before it is tried only when
  // there is none.
  if (b.State == code::BracketNone && d->Sel.Head > 0) b = d->BracketAt(d->Sel.Head - 1);
  brState_ = uint8_t(b.State);
  brA_ = b.Pos;
  brB_ = b.Partner;
}

// The order matters: input comes first, then whatever is derived from text and caret, then
// scrolling, and only then the drawing. An edit or caret move made by the input thus shows in the
// same frame.
void TextView::Draw(ui::core::Context& c, float X, float Y, float W, float H) {
  const render::text::Font* f = c.MonoFont();
  if (f == nullptr || H <= 0) return;
  c.PushFont(f);
  // Pops the font when the function is left, whichever way that happens.
  struct popFont {
    ui::core::Context& c;
    ~popFont() { c.PopFont(); }
  } pf{c};
  code::Doc* d = p_.Code();
  const auto& th = c.Theme;
  const auto& ct = th.Code;
  const auto pal = codePalette(ct);
  // Stored in the panel before anything else runs, because Hit, revealCaret and the drawing
  // helpers all read p_.lineH.
  const float lineH = p_.lineH = f->LineHeight + 3;
  const float d0 = f->Advance('0');
  const float m = ct.Gutter.MarkerW * d0;
  // The right edge of the line numbers. The gutter grows with the digit count, so going from 999
  // to 1000 lines moves the text one digit to the right.
  const float R = X + m + float(scriptEditorDigits(d->Lines()) + 1) * d0;
  const float G = R - X + ct.Gutter.NumberPad * d0;
  pad_ = ct.Gutter.CodePad * d0;
  // The minimap gets its strip only if more than 420 pixels remain beside the gutter; otherwise
  // the width is 0 and the text takes the room.
  const float mapW = p_.host->Minimap && !p_.InZen() && W - G > 420 ? 110.0f : 0.0f;
  p_.viewLines = std::max<int64_t>(int64_t(H / lineH) - 1, 1);
  const Rect text{X + G, Y, std::max(W - G - mapW, 0.0f), H};
  const Rect whole{X, Y, W, H};
  p_.input().Mouse(c, whole, text, f);
  if (c.Focus() == p_.fid) p_.input().Keys(c);
  // Read again after the input, which may have moved the focus.
  p_.focused = c.Focus() == p_.fid;
  p_.analysis().Remap();
  p_.analysis().UpdateMarks();
  updateInlays();
  p_.occurrences().Update(p_.now);
  p_.signature().Refresh();
  if (p_.reveal) {
    revealCaret(f, whole, text);
    p_.reveal = false;
  }
  if (followLine_ > 0) {
    p_.scrollY = float(followLine_ - 1) * lineH - H / 3;
    followLine_ = 0;
  }
  // Leaves room for one blank row under the last line: 100 lines of 20 in a height of 600 scroll
  // to at most 1420. A text shorter than the area stays at 0.
  p_.scrollY = std::clamp(p_.scrollY, 0.0f, std::max(0.0f, float(d->Lines()) * lineH - H + lineH));
  collectAgent(p_.now);
  p_.scrollX = std::max(p_.scrollX, 0.0f);
  brackets();
  updateBlock();
  p_.lenses().Prepare();
  const float OX = pad_ + text.X - p_.scrollX;
  c.Rect(whole, ct.Background);
  c.Rect({X, Y, G, H}, ct.GutterBg);
  c.PushClip(whole);
  const int64_t first = int64_t(p_.scrollY / lineH);
  // The two extra rows cover the partly visible ones at the top and bottom.
  const int64_t end = std::min<int64_t>(first + int64_t(H / lineH) + 2, d->Lines());
  buildGuides(first, end);
  const auto [lo, hi] = d->Sel.Range();
  const int64_t caretLine = d->Line(std::clamp<int64_t>(d->Sel.Head, 0, d->Len()));
  const float space = f->Advance(' ');
  if (ct.GuideColumn > 0) {
    const float gx = OX + float(ct.GuideColumn) * space;
    if (gx >= text.X && gx < text.X + text.W) c.Rect({gx, Y, 1, H}, ct.Guide);
  }
  // What every line reads, looked up once.
  const Host::impl& host = *p_.host;
  const Analysis& an = p_.analysis();
  const Occurrences& occ = p_.occurrences();
  Lenses& lenses = p_.lenses();
  const float scrollY = p_.scrollY;
  const double now = p_.now;
  char num[24];
  for (int64_t i = first; i < end; ++i) {
    const float top = Y + float(i) * lineH - scrollY;
    const float ty = top + (lineH - f->LineHeight) / 2;
    const int64_t S = d->LineStart(i), E = d->LineEnd(i);
    lineView& v = View(i, f);
    // Text, bands and hints are clipped to the text area, so a line scrolled sideways cannot run
    // over the gutter. Line numbers and bars are drawn after this clip is popped.
    c.PushClip(text);
    const Rect band{text.X, top, text.W, lineH};
    if (host.Block && blockOK_ && block_.Line0 <= i && i <= block_.Line1) c.Rect(band, ct.CurrentBlock);
    if (i == caretLine && p_.focused) c.Rect(band, ct.CurrentLine);
    // The flash fades linearly over 0.6 s; after 0.15 s its alpha is 0.75.
    if (i == p_.flashLine && now - p_.flashAt >= 0 && now - p_.flashAt < 0.6)
      c.Rect(band, scriptEditorAlpha(ct.Occurrence, float(1 - (now - p_.flashAt) / 0.6)));
    drawGuides(c, v, i, OX, top, space);
    if (lo < hi && hi >= S && E >= lo) {
      const int64_t s = std::max(lo, S), e = std::min(E, hi);
      float x0 = OX + v.x(f, v.idx[size_t(s - S)]), x1 = OX + v.x(f, v.idx[size_t(e - S)]);
      // If the selection goes on past this line, one more space is filled to show the selected
      // line break, which also makes selected empty lines visible.
      if (E < hi) x1 += space;
      c.Rect({x0, top, x1 - x0, lineH}, th.Selection);
    }
    if (!occ.Empty()) occ.Draw(c, f, v, S, E, OX, top);
    for (const auto& h : v.hints) {
      // x() at the hint's column already includes the hint's width, so the badge is drawn back
      // into the gap to its left.
      const float hx = OX + v.x(f, h.at);
      c.Rect({hx - h.w + 1, top + 2, h.w - 3, lineH - 4}, th.Badge);
      c.Text(h.label, hx - h.w + 4, ty, th.Unit);
    }
    drawSpans(c, v, S, OX, top, ty, pal);
    drawBrackets(c, v, f, S, E, OX, top);
    if (!lenses.List().empty()) lenses.Draw(c, f, v, i, OX, top, ty, space);
    underlines(c, v, f, S, E, OX, top);
    // Inline error messages: the most severe diagnostic that starts on the line, its
    // message three spaces after the line's text.
    if (host.Inline && an.Marks().contains(i)) {
      // The first error in list order wins; without one, the first diagnostic that starts on the
      // line is shown.
      const script::diag::Diagnostic* shown = nullptr;
      for (const auto& dg : an.Diags())
        if (int64_t(dg.Primary.Start) >= S && int64_t(dg.Primary.Start) <= E &&
            (shown == nullptr || (dg.Severity == Severity::Error && shown->Severity != Severity::Error)))
          shown = &dg;
      if (shown != nullptr)
        c.Text(shown->Message, OX + v.x(f, int64_t(v.disp.size())) + 3 * space, ty,
               scriptEditorAlpha(shown->Severity == Severity::Error ? th.Error : th.Warn, 0.75f));
    }
    c.PopClip();
    // The line number, written backwards into the buffer (formatting it costs more than
    // drawing it).
    char* w = num + sizeof num;
    // Digits come out last first: 120 is written as 0, 2, 1 from the buffer's end backwards. The
    // check on w guarantees at least one digit.
    for (int64_t k = i + 1; w == num + sizeof num || k > 0; k /= 10) *--w = char('0' + k % 10);
    const std::string_view ns(w, size_t(num + sizeof num - w));
    c.Text(ns, R - f->Measure(ns).X, ty, i == caretLine ? ct.LineNoActive : ct.LineNo);
    for (const auto& am : presence_) {
      // From and To count from 1 and are both included, while i counts from 0: 3 to 5 marks the
      // rows 2, 3 and 4.
      if (i < am.From - 1 || i > am.To - 1) continue;
      if (am.Pending) {
        c.Rect(band, scriptEditorAlpha(th.Agent.DiffRemove, 0.12f));
        c.Rect({text.X - 4, top, 3, lineH}, th.Agent.DiffRemove);
      } else {
        Color pc = th.Agent.Presence;
        pc.A *= am.Alpha;
        c.Rect({text.X - 4, top, 3, lineH}, pc);
      }
    }
    if (auto it = an.Marks().find(i); it != an.Marks().end())
      c.Rect({X + std::max((m - 3) / 2, 0.0f), top + 3, 3, lineH - 6}, it->second == 1 ? th.Warn : th.Error);
  }
  // Drawn after all lines, so that the ghost box covers the rows beneath it.
  drawGhosts(c, text, OX);
  if (mapW > 0) p_.minimap().Draw(c, {X + W - 110, Y, 110, H}, first);
  const auto [cl, cx] = CaretX(f);
  const float x = OX + cx, lt = Y + float(cl) * lineH - p_.scrollY;
  p_.caret = {x, lt + lineH};
  if (p_.focused) {
    // The caret is on for half a second and off for the next, starting with on at blinkAt. Text
    // input is requested in both halves.
    if (int64_t((p_.now - p_.blinkAt) * 2) % 2 == 0) c.Rect({x, lt + 2, 2, lineH - 4}, th.Text);
    c.WantTextInput(0, {x, lt, 1, lineH});
  }
  c.PopClip();
  // Beyond 512 cached lines, those more than 64 lines away from the visible range are dropped;
  // View builds them again on demand.
  if (views_.size() > 512)
    std::erase_if(views_, [&](const auto& kv) { return kv.first < first - 64 || kv.first > end + 64; });
}

// ---- structure aids ----------------------------------------------------------------------

void TextView::updateBlock() {
  code::Doc* c = p_.Code();
  const mark k{c->Rev(), c->Sel.Head, 0, nullptr};
  if (k == blockKey_) return;
  blockKey_ = k;
  std::tie(block_, blockOK_) = c->BlockAt(c->Sel.Head);
}

void TextView::buildGuides(int64_t first, int64_t end) {
  // Rebuilt only when the text or the visible range moved.
  const mark k{p_.Code()->Rev(), first, p_.host->Rainbow ? end : -end, nullptr};
  // The sign of end in the key carries the rainbow switch, so toggling it rebuilds the table even
  // if nothing scrolled.
  if (k == guideKey_) return;
  guideKey_ = k;
  guideAt_ = first;
  guides_.clear();
  if (!p_.host->Rainbow || first >= end) return;
  // One flat table with 32 levels per visible line, -1 where no block applies: level 3 of the
  // third visible line is at 2 * 32 + 3 = 67.
  guides_.assign(size_t(end - first) * 32, -1);
  for (const code::Block& b : p_.Code()->Guides()) {
    if (b.Level >= 32 || b.Line1 <= first || b.Line0 + 1 >= end) continue;
    // Only the lines strictly between a block's first and last line carry its guide.
    for (int64_t i = std::max(b.Line0 + 1, first); i < std::min(end, b.Line1); ++i)
      guides_[size_t((i - first) * 32 + b.Level)] = b.Depth;
  }
}

void TextView::drawGuides(ui::core::Context& c, const lineView& v, int64_t L, float X, float Y, float S) {
  const auto& ct = c.Theme.Code;
  const bool rainbow = p_.host->Rainbow;
  const float lineH = p_.lineH;
  // One guide per four columns of indent, each left of the text: an indent of 8 draws at columns 0
  // and 4.
  for (int64_t i = 0; 4 * i < v.indent; ++i) {
    const bool on = blockOK_ && i == block_.Level && L > block_.Line0 && L < block_.Line1;
    Color col = on ? ct.IndentGuideActive : ct.IndentGuide;
    if (rainbow) {
      int64_t d = i;
      const int64_t at = (L - guideAt_) * 32 + i;
      // Levels above 31 must not be looked up, as their index would fall into the next line's row.
      // They, and lines without an entry, use the indent level as depth.
      if (i <= 31 && at >= 0 && at < int64_t(guides_.size()) && guides_[size_t(at)] != -1) d = guides_[size_t(at)];
      col = on ? ct.GuideRainbowActive[size_t(d % 6)] : ct.GuideRainbow[size_t(d % 6)];
    }
    c.Rect({X + 4 * float(i) * S, Y, 1, lineH}, col);
  }
}

// ---- placing the caret -------------------------------------------------------------------

std::pair<int64_t, float> TextView::CaretX(const render::text::Font* f) {
  code::Doc* d = p_.Code();
  const int64_t head = std::clamp<int64_t>(d->Sel.Head, 0, d->Len());
  const int64_t ln = d->Line(head);
  const lineView& v = View(ln, f);
  // The result is relative to the line's start; callers add padding and scrolling themselves.
  const int64_t b = std::clamp<int64_t>(head - d->LineStart(ln), 0, int64_t(v.idx.size()) - 1);
  return {ln, v.x(f, v.idx[size_t(b)])};
}

void TextView::revealCaret(const render::text::Font* f, Rect a, Rect text) {
  // Keeps three lines of margin around the caret, but at most half the spare height, so that the
  // upper and lower conditions cannot both hold in a low panel: height 100 with rows of 20 gives
  // 40, not 60.
  const float m = std::min(3 * p_.lineH, std::max(0.0f, (a.H - p_.lineH) / 2));
  const auto [ln, cx] = CaretX(f);
  const float y = float(ln) * p_.lineH;
  if (p_.scrollY + m > y)
    p_.scrollY = y - m;
  else if (y + p_.lineH > p_.scrollY + a.H - m)
    p_.scrollY = y + p_.lineH - a.H + m;
  // Sideways the view moves further than needed, leaving the caret 80 pixels from the right edge
  // once it comes within 40, so that typing on does not scroll at every character.
  if (cx < p_.scrollX)
    p_.scrollX = std::max(cx - 40, 0.0f);
  else if (cx > p_.scrollX + text.W - 40)
    p_.scrollX = cx - text.W + 80;
}

int64_t TextView::Hit(ui::core::Context& c, Rect text, const render::text::Font* f) {
  code::Doc* d = p_.Code();
  const Vec2 m = c.Mouse();
  int64_t ln = int64_t((m.Y - text.Y + p_.scrollY) / p_.lineH);
  // A pointer above the first or below the last line is taken to be on that line, as happens when
  // a drag leaves the area.
  ln = std::clamp<int64_t>(ln, 0, std::max<int64_t>(d->Lines() - 1, 0));
  const lineView& v = View(ln, f);
  const int64_t col = v.index(f, m.X - (text.X + pad_ - p_.scrollX));
  const int64_t S = d->LineStart(ln);
  // Finds the first byte at or after the column, which is the first byte of a character. A column
  // inside a tab goes to the byte behind it: in "a\tb" column 2 gives offset 2, the 'b'.
  for (size_t i = 0; i + 1 < v.idx.size(); ++i)
    if (v.idx[i] >= col) return S + int64_t(i);
  return d->LineEnd(ln);
}

void TextView::Reset() {
  // The layouts are dropped along with the keys, because View would otherwise accept an entry
  // whose revision number happens to match.
  brKey_ = blockKey_ = inlayKey_ = guideKey_ = mark{};
  inlays_.clear();
  ++inlayVer_;
  views_.clear();
}

}  // namespace vorn::editor::panels::scripteditor
