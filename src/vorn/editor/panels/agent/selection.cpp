// Selecting and copying text of the Agent panel's transcript: a press on message text
// starts a selection, a drag moves its end across messages (scrolling near the edges), a
// right-click opens the copy menu, Ctrl+C copies. Geometries are built only for messages
// under the pointer, inside the selection or being copied, and cached (at most eight) while
// a message's text, width and the UI font stay the same.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/editor/panels/agent/selection.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/richtext/richtext.hpp"

namespace vorn::editor::panels::agent {

namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;
namespace richtext = vorn::ui::richtext;
using ui::core::Context;
using vorn::core::mathx::Vec2;

// ---- spans and geometry --------------------------------------------------------------------

float glyphSpan::Advance(char32_t prev, char32_t ch) const {
  // Without a font every glyph counts as zero wide, so the span collapses onto X.
  if (Font == nullptr) return 0;
  if (Code && ch == '\t') return 4 * Font->Advance(' ');
  return Font->Advance(ch) + (prev != 0 ? Font->Kern(prev, ch) : 0);
}

// Returns the offset of the first glyph whose middle lies right of x, so the left half of a glyph
// selects before it and the right half after it. With X = 8 and glyphs 7 wide, x = 11 gives At
// (middle 11.5) and x = 12 gives At + 1 for a one-byte glyph.
int64_t glyphSpan::Hit(float x) const {
  float left = X;
  char32_t prev = 0;
  size_t i = 0;
  while (i < Text.size()) {
    const auto r = strs::DecodeRune(std::string_view(Text).substr(i));
    const float adv = Advance(prev, r.r);
    if (left + adv / 2 > x) return At + int64_t(i);
    left += adv;
    // A tab in code is measured as spaces, so the next glyph kerns against a space. Edge has to
    // step in the same way, or the highlight drifts away from the pointer.
    prev = Code && r.r == '\t' ? U' ' : r.r;
    // At least one byte is consumed per step, so the loop ends even if a decoded size is 0.
    i += size_t(std::max(r.size, 1));
  }
  return At + int64_t(Text.size());
}

// The inverse of Hit: sums the advances of the glyphs that start before offset. An offset at or
// before At gives X and one past the end gives the right edge; Highlight relies on this to pass
// the whole selection's bounds to a span.
float glyphSpan::Edge(int64_t offset) const {
  float x = X;
  char32_t prev = 0;
  size_t i = 0;
  while (i < Text.size() && At + int64_t(i) < offset) {
    const auto r = strs::DecodeRune(std::string_view(Text).substr(i));
    x += Advance(prev, r.r);
    prev = Code && r.r == '\t' ? U' ' : r.r;
    i += size_t(std::max(r.size, 1));
  }
  return x;
}

// Takes the first row whose bottom lies below y, else the last one, so points above the text use
// the first row. This needs Rows ordered from top to bottom.
int64_t textGeometry::Offset(float x, float y) const {
  if (Rows.empty()) return 0;
  const selectionRow* row = &Rows.back();
  for (const auto& r : Rows)
    if (r.Y + r.H > y) {
      row = &r;
      break;
    }
  if (row->Spans.empty()) return 0;
  const glyphSpan* span = &row->Spans.front();
  // The last span starting at or left of x wins; a point left of them all keeps the first span,
  // and Hit then returns its start.
  for (const auto& s : row->Spans)
    if (s.X <= x) span = &s;
  return span->Hit(x);
}

// Draws one rectangle per row, from the first to the last span the range touches, so gaps between
// runs are filled too.
void textGeometry::Highlight(Context& c, int64_t from, int64_t to, Vec2 origin) const {
  const auto [clip, clipped] = c.ClipRect();
  Color col = c.Theme.Accent;
  col.A *= 0.3f;
  for (const auto& row : Rows) {
    const float top = origin.Y + row.Y;
    if (clipped && (top + row.H < clip.Y || top > clip.Y + clip.H)) continue;
    const glyphSpan *first = nullptr, *last = nullptr;
    for (const auto& s : row.Spans)
      if (s.At < to && from < s.At + int64_t(s.Text.size())) {
        if (first == nullptr) first = &s;
        last = &s;
      }
    // Rows outside the range draw nothing. An empty span can pass the overlap test, but then both
    // edges equal its X and the width check below drops it.
    if (first == nullptr) continue;
    const float left = first->Edge(from), right = last->Edge(to);
    if (left < right) c.Rect(Rect{origin.X + left, top, right - left, row.H}, col);
  }
}

namespace {

// User text is not markdown, so Plain is the message itself and each wrapped line becomes one row.
// LineBytes gives the byte where each wrapped line starts in that text.
textGeometry pickUserGeometry(Context& c, const Block& b) {
  textGeometry g;
  g.Plain = b.Text;
  const float lh = c.LineHeight();
  for (size_t i = 0; i < b.Lines.size(); ++i) {
    selectionRow row{.Y = float(i) * lh, .H = lh};
    row.Spans.push_back({.X = 0, .At = i < b.LineBytes.size() ? b.LineBytes[i] : 0, .Text = b.Lines[i], .Font = c.Font()});
    g.Rows.push_back(std::move(row));
  }
  return g;
}

// Rebuilds plain text line by line while noting where each run starts, so At must be read from the
// size of Plain before the run is appended. Without a laid-out document the geometry stays empty:
// Offset gives 0 and there is nothing to copy.
textGeometry pickAgentGeometry(Context& c, const Block& b) {
  textGeometry g;
  if (!b.Md || b.Md->Doc() == nullptr) return g;
  const richtext::Doc& doc = *b.Md->Doc();
  const auto& blocks = b.Md->Blocks();
  const render::text::Font* mono = b.Md->RunFont(c, richtext::FaceMono);
  int prevBlock = -1;
  int64_t codeIndex = 0;
  for (size_t li = 0; li < doc.Lines.size(); ++li) {
    const richtext::Line& l = doc.Lines[li];
    const bool flowing = l.Kind == richtext::LineText || l.Kind == richtext::LineHeading || l.Kind == richtext::LineQuote;
    // A new block, or a line of code or table, starts on a new line. A wrapped line of the same
    // paragraph is joined with a space if its first run carries BreakSpace, and directly
    // otherwise, so soft wraps do not end up in the copy.
    if (li > 0) {
      if (l.Block != prevBlock || !flowing)
        g.Plain += '\n';
      else if (!l.Runs.empty() && l.Runs.front().BreakSpace)
        g.Plain += ' ';
    }
    // Counts code lines within one block, to pair the drawn line with the same line of the block's
    // source; a new block starts again at 0.
    codeIndex = l.Block == prevBlock ? codeIndex : 0;
    selectionRow row{.Y = l.Y, .H = l.H};
    if (l.Kind == richtext::LineCode) {
      std::string src;
      // The text comes from the block's source, not from the drawn runs, so a tab is copied as a
      // tab although it is shown as four spaces.
      if (l.Block >= 0 && size_t(l.Block) < blocks.size() && size_t(codeIndex) < blocks[size_t(l.Block)].Lines.size())
        src = blocks[size_t(l.Block)].Lines[size_t(codeIndex)];
      ++codeIndex;
      row.Spans.push_back({.X = 8, .At = int64_t(g.Plain.size()), .Text = src, .Font = mono, .Code = true});
      g.Plain += src;
    } else {
      const richtext::Run* prev = nullptr;
      for (const auto& run : l.Runs) {
        // A gap of more than one unit between runs stands for a separator: a run at 10, 20 wide,
        // followed by one at 38 gets one, followed by one at 30 does not. Table cells get a tab.
        if (prev != nullptr && run.X > prev->X + prev->W + 1) g.Plain += l.Kind == richtext::LineTable ? '\t' : ' ';
        row.Spans.push_back(
            {.X = run.X, .At = int64_t(g.Plain.size()), .Text = run.Text, .Font = b.Md->RunFont(c, run.Face)});
        g.Plain += run.Text;
        prev = &run;
      }
    }
    // A row with no runs still needs a span: Offset returns 0 for a row without spans, which would
    // throw the selection to the start of the message.
    if (row.Spans.empty()) row.Spans.push_back({.X = 0, .At = int64_t(g.Plain.size()), .Font = c.Font()});
    g.Rows.push_back(std::move(row));
    prevBlock = l.Block;
  }
  return g;
}

}  // namespace

// The returned reference points into the cache, and a later miss or a press may clear it, so use
// it before asking for another message's geometry.
const textGeometry& ChatView::geometry(Context& c, int64_t index, const Block& b) {
  transcriptPick& p = *pick_;
  if (auto it = p.Cache.find(index);
      it != p.Cache.end() && it->second.Text == b.Text && it->second.Width == b.HW && it->second.Font == c.Font())
    return it->second.Geometry;
  textGeometry g = b.Kind == blockUser ? pickUserGeometry(c, b) : pickAgentGeometry(c, b);
  // A full cache is emptied as a whole; there is no eviction order to keep.
  if (p.Cache.size() >= 8) p.Cache.clear();
  auto& slot = p.Cache[index];
  slot = {.Text = b.Text, .Width = b.HW, .Font = c.Font(), .Geometry = std::move(g)};
  return slot.Geometry;
}

// The rectangle of a message's text as draw lays it out.
Rect ChatView::pickRect(Context& c, const Block& b, Rect r) const {
  const auto& th = c.Theme;
  const float P = th.Padding;
  if (b.Kind == blockUser) {
    const float W = r.W;
    // The bubble is right-aligned and at most 85% of the row. With P = 8, W = 400 and text 100
    // wide it is 124 wide, so the text starts at r.X + 286 with a width of 104. Pointer hits and
    // highlight go wrong if this differs from the drawn layout.
    const float bw = std::min(c.TextSize(b.Text).X + 2 * P + 8, 0.85f * W);
    const float width = b.Images.empty() ? bw : std::max(bw, std::min(0.85f * W, 90.0f * float(b.Images.size()) + 2 * P));
    const float top = r.Y + P + (b.Images.empty() ? 0 : 60);
    return Rect{r.X + W - width + P + 2, top, std::max(width - 2 * P - 4, 0.0f), c.LineHeight() * float(b.Lines.size())};
  }
  const float h = b.Md && b.Md->Doc() != nullptr ? b.Md->Doc()->Height : 0;
  return Rect{r.X + 2 * P, r.Y + 2 * P, std::max(r.W - 4 * P - th.ScrollbarW, 40.0f), h};
}

// ---- the frame ------------------------------------------------------------------------------

void ChatView::beginTextPick(Context& c, Rect body, float largest) {
  // Has to run before pickText in a frame, as pickText does nothing until the state exists.
  if (!pick_) pick_ = std::make_unique<transcriptPick>();
  transcriptPick& p = *pick_;
  // Positions are indices into the shown list, so they mean nothing once another view or session
  // is shown; the whole state, cache included, starts over.
  if (p.View != viewing_ || p.Session != p_.Sessions().Session()) {
    p = transcriptPick{};
    p.View = viewing_;
    p.Session = p_.Sessions().Session();
  }
  p.Focus = c.ID("transcript.pick");
  p.Popup = c.ID("transcript.copy-menu");
  p.Body = body;
  // Scrolls one line per frame while the pointer is within 8 units of an edge or beyond it, even
  // if it does not move.
  if (p.Dragging) {
    const float y = c.Mouse().Y, line = c.LineHeight();
    if (y < body.Y + 8) {
      scroll_ = std::clamp(scroll_ - line, 0.0f, largest);
      stick_ = false;
    } else if (y > body.Y + body.H - 8) {
      scroll_ = std::clamp(scroll_ + line, 0.0f, largest);
      stick_ = false;
    }
  }
}

void ChatView::pickText(Context& c, int64_t i, const Block& b, Rect text) {
  if (c.Font() == nullptr || text.H <= 0 || !pick_) return;
  transcriptPick& p = *pick_;
  const auto [lo, hi] = p.Ordered();
  const bool inRange = p.Set && i >= lo.Block && i <= hi.Block;
  Vec2 m = c.Mouse();
  // Keeps a pointer dragged out of the transcript one unit inside it, so the message at the edge
  // still counts as under it and the selection grows as the view scrolls.
  if (p.Dragging) m.Y = std::clamp(m.Y, p.Body.Y + 1, p.Body.Y + p.Body.H - 1);
  const bool left = c.MousePressed(0), right = c.MousePressed(1);
  bool on = false;
  if (left || right) on = c.MouseOver(c.ID("selectable-text"), text);
  const bool within = m.Y >= text.Y && m.Y < text.Y + text.H;
  // Leaves before any geometry is built, unless the message is in the selection, was pressed or
  // lies under a drag.
  if (!inRange && !on && !(p.Dragging && within)) return;
  if (left && on) {
    p.Cache.clear();
    p.Origin = c.Mouse();
    p.Dragging = true;
    p.Moved = false;
    p.Set = true;
    c.SetFocus(p.Focus);
  }
  const textGeometry& g = geometry(c, i, b);
  const int64_t at = g.Offset(m.X - text.X, m.Y - text.Y);
  // A is the fixed end and B the moving one. Dragging backwards puts B before A, so read them
  // through Ordered.
  if (left && on) p.A = p.B = {i, at};
  // B follows once the pointer leaves the press point, but Moved needs more than 3 units on one
  // axis: a shift of 2 may change the selection while PickMoved still says false.
  if (p.Dragging && within && !(c.Mouse().X == p.Origin.X && c.Mouse().Y == p.Origin.Y)) {
    p.B = {i, at};
    if (std::abs(c.Mouse().X - p.Origin.X) > 3 || std::abs(c.Mouse().Y - p.Origin.Y) > 3) p.Moved = true;
  }
  if (right && on) {
    const textPosition here{i, at};
    const auto [s, e] = p.Ordered();
    // A right-click inside the selection, its ends included, keeps it; elsewhere it collapses to
    // the click. Clearing the cache here ends the life of g, which is why the offset was taken
    // earlier and the highlight fetches its geometry again.
    if (!p.Set || Before(here, s) || Before(e, here)) {
      p.A = p.B = here;
      p.Set = true;
      p.Cache.clear();
    }
    // Remembered for the popup, which finishTextPick draws in later frames when the pointer is
    // somewhere else.
    p.Menu = i;
    p.CodeBlock = -1;
    if (b.Kind == blockText && b.Md && b.Md->Doc() != nullptr)
      for (const auto& l : b.Md->Doc()->Lines)
        if (l.Kind == richtext::LineCode && m.Y >= text.Y + l.Y && m.Y < text.Y + l.Y + l.H) {
          p.CodeBlock = l.Block;
          break;
        }
    c.SetFocus(p.Focus);
    c.OpenPopup(p.Popup, c.Mouse());
  }
  if (!p.Empty()) {
    const auto [s, e] = p.Ordered();
    if (i >= s.Block && i <= e.Block) {
      const textGeometry& hg = geometry(c, i, b);
      // The first message is lit from the start offset, the last up to the end offset, and those
      // between in full.
      hg.Highlight(c, i == s.Block ? s.Offset : 0, i == e.Block ? e.Offset : int64_t(hg.Plain.size()), {text.X, text.Y});
    }
  }
}

void ChatView::finishTextPick(Context& c) {
  if (!pick_) return;
  transcriptPick& p = *pick_;
  // The drag ends whenever the button is up, even if the release itself was not seen.
  if (!c.MouseDown(0)) {
    if (p.Dragging && c.MouseReleased(0)) c.SetFocus(p.Focus);
    p.Dragging = false;
  }
  if (c.Focus() == p.Focus && c.Primary() && c.KeyPressed(6)) CopyPicked(c);
  if (!c.BeginPopup(p.Popup, 220)) return;
  const bool clip = c.Clipboard != nullptr;
  std::vector<Block>& list = Shown();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.copy_selection", "Copy selection"), "", "edit.copy", "",
                     clip && !p.Empty(), false, false))
    CopyPicked(c);
  // The index dates from the right-click and the list may have changed since, so its range is
  // checked again.
  const Block* menu = p.Menu >= 0 && size_t(p.Menu) < list.size() ? &list[size_t(p.Menu)] : nullptr;
  if (menu != nullptr && menu->Kind == blockText && menu->Md && p.CodeBlock >= 0 &&
      size_t(p.CodeBlock) < menu->Md->Blocks().size() && menu->Md->Blocks()[size_t(p.CodeBlock)].Kind == richtext::KindCode) {
    if (widgets::Entry(c, i18n::Lookup("editor.agent.copy_code", "Copy code block"), "", "edit.copy", "", clip, false,
                       false)) {
      const auto& lines = menu->Md->Blocks()[size_t(p.CodeBlock)].Lines;
      std::string out;
      // Newlines go between lines only, so a one-line block is copied without a trailing newline.
      for (size_t k = 0; k < lines.size(); ++k) out += (k > 0 ? "\n" : "") + lines[k];
      c.Clipboard->SetText(out);
    }
  }
  if (widgets::Entry(c, i18n::Lookup("editor.agent.copy_message", "Copy original message"), "", "edit.copy", "",
                     clip && menu != nullptr, false, false))
    c.Clipboard->SetText(menu->Text);
  c.EndPopup();
}

// Cuts each message's plain text to the selected part: from byte 6 of "alpha beta gamma" to byte 9
// of "delta epsilon" gives "beta gamma", a blank line and "delta eps". Other block kinds are
// skipped, offsets are held within the current text, and the clipboard stays untouched if nothing
// results.
void ChatView::CopyPicked(Context& c) {
  if (!pick_ || pick_->Empty() || c.Clipboard == nullptr) return;
  const auto [s, e] = pick_->Ordered();
  std::vector<Block>& list = Shown();
  std::string out;
  bool any = false;
  for (int64_t i = std::max<int64_t>(s.Block, 0); i <= std::min<int64_t>(e.Block, int64_t(list.size()) - 1); ++i) {
    const Block& b = list[size_t(i)];
    if (b.Kind != blockUser && b.Kind != blockText) continue;
    const textGeometry& g = geometry(c, i, b);
    const int64_t n = int64_t(g.Plain.size());
    const int64_t from = i == s.Block ? std::min(s.Offset, n) : 0;
    const int64_t to = i == e.Block && e.Offset < n ? e.Offset : n;
    if (from >= to) continue;
    // The blank line is added only once a piece was written, so skipped messages leave no gap.
    if (any) out += "\n\n";
    out.append(g.Plain, size_t(from), size_t(to - from));
    any = true;
  }
  if (!out.empty()) c.Clipboard->SetText(out);
}

// Stays true after the release, until the next press or a change of view or session.
bool ChatView::PickMoved() const { return pick_ && pick_->Moved; }

}  // namespace vorn::editor::panels::agent
