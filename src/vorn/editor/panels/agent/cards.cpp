// The Agent panel's cards and details: proposal cards with their diff, notes, problems and
// buttons (Apply, Dry-run, Skip, Undo, Select) and the Apply All strip; a step's detail in
// each of its kinds; question cards. Measuring and drawing share one walk (paint off only
// measures), so the height the transcript reserves is the height drawn.
#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;
namespace ctxns = vorn::editor::core::context;
using ui::core::Context;

namespace {

// Budget for a collapsed diff and for a collapsed list of detail rows. It is tested before a row
// is added, so the last row admitted may carry a diff past 12 lines.
constexpr int kCardDiffLines = 12;
// Limit for each side of one code row, so a collapsed code row takes at most 1 + 6 + 6 = 13 lines.
constexpr int kCardCodeLines = 6;
constexpr int kDetailTextLines = 16;
constexpr int kDetailGridCells = 24;

std::string_view cardFirstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

// Cuts line breaks at the end only; blank lines inside the text stay. The result is a view into
// the caller's string and must not outlive it.
std::string_view cardTrimBreaks(std::string_view v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  return v;
}

// Counts the lines that would be drawn: "a\nb\n" is trimmed to "a\nb", holds one break and gives
// 2. Empty text, or text of nothing but breaks, gives 0.
int64_t cardCountLines(std::string_view v) {
  v = cardTrimBreaks(v);
  if (v.empty()) return 0;
  return int64_t(std::count(v.begin(), v.end(), '\n')) + 1;
}

}  // namespace

// ---- the diff's line budget ----------------------------------------------------------

bool IsCodeRow(const agentui::Row& r) {
  // A single line break on either side is enough to make a row a code row, even a trailing one.
  // DiffLines and drawDiff both ask this, so the measured and the drawn form of a row agree.
  return r.Before.find('\n') != std::string::npos || r.After.find('\n') != std::string::npos || r.Icon == "file.script";
}

// The number of lines codeDiff in drawDiff draws for one side: a 9-line value gives 6 while
// collapsed and 9 when expanded. Change the two together, or the height and the drawing drift
// apart.
int64_t CodeLines(std::string_view value, bool expanded) {
  const int64_t n = cardCountLines(value);
  return expanded ? n : std::min<int64_t>(n, kCardCodeLines);
}

// Returns the lines to reserve and the number of rows left out, counted as rows and not as lines.
// Thirteen plain rows of one group give {12, 2}: the group's heading and eleven rows fill the
// budget, and two rows stay hidden.
std::pair<int64_t, int64_t> DiffLines(const std::vector<agentui::Row>& rows, bool expanded) {
  int64_t lines = 0, hidden = 0;
  const std::string* group = nullptr;
  for (const auto& r : rows) {
    // Lines stop growing once the budget is reached, so all later rows are hidden too. A code row
    // that starts at 11 lines is still taken whole and may end the count at 24.
    if (!expanded && lines >= kCardDiffLines) {
      ++hidden;
      continue;
    }
    // Only neighbouring rows are compared, so a group that comes back after another one gets a
    // second heading. The pointer refers into rows, which saves copying the name.
    if (group == nullptr || *group != r.Group) {
      group = &r.Group;
      ++lines;
    }
    lines += IsCodeRow(r) ? 1 + CodeLines(r.Before, expanded) + CodeLines(r.After, expanded) : 1;
  }
  return {lines, hidden};
}

void Panel::openLink(std::string_view link) {
  // Only what lies inside the project or the documentation.
  if (SafeLink(link) && d_.Open) d_.Open(link);
}

// Returns whether the row is hovered, not whether it was clicked; the click is handled here. It
// paints the highlight, so call it before the row's icon and text or they end up underneath. The
// index must be unique among the linked rows of one detail.
bool Panel::linkRow(Context& c, int64_t index, std::string_view link, Rect r) {
  if (link.empty()) return false;
  const auto id = c.IDInt(index + 2000);
  if (c.Clicked(id, r)) openLink(link);
  if (c.Hot() != id) return false;
  c.RoundRect(r, c.Theme.Radius.Button, c.Theme.WidgetHot);
  return true;
}

namespace {

// The "+{v} more" line: true when clicked.
bool agentMoreLine(Context& c, int64_t v, float x, float y, bool paint) {
  // Leaving before the id is made keeps a measuring pass from taking the click.
  if (v <= 0 || !paint) return false;
  const auto& th = c.Theme;
  const std::string label = i18n::Tr("editor.agent.v_more", "+{v} more", {i18n::Int("v", v)});
  const Rect hit{x, y, c.TextSize(label).X + 8, th.RowHeight};
  const auto id = c.ID("more");
  const bool clicked = c.Clicked(id, hit);
  c.Text(label, x + 2, c.TextY(hit), c.Hot() == id ? th.Accent : th.TextDim);
  return clicked;
}

}  // namespace

// Takes the height from DiffLines before drawing, then walks the rows by the same rules with its
// own count in used. A click on the more line sets all after that, so this call still returns the
// collapsed height and the caller has to notice the change.
float Panel::drawDiff(Context& c, const std::vector<agentui::Row>& rows, bool& all, float x, float y, float w,
                      bool paint) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  const auto [lines, hidden] = DiffLines(rows, all);
  const float height = float(lines) * R + (hidden > 0 ? R : 0);
  if (!paint) return height;
  const float y0 = y;
  int64_t used = 0;
  const std::string* group = nullptr;
  // Draws one side of a code row, a line at a time, and moves the outer y down. An empty side
  // draws nothing, which matches the 0 that CodeLines gives for it.
  const auto codeDiff = [&](std::string_view value, std::string_view sign, Color col) {
    std::string_view v = cardTrimBreaks(value);
    if (v.empty()) return;
    int64_t n = 0;
    c.PushFont(c.MonoFont());
    // The value was trimmed, so it cannot end in a break and the loop leaves through one of its
    // two breaks. A blank line in the middle still gets its own tinted row, as it was counted.
    while (!v.empty() || n == 0) {
      if (!all && n >= kCardCodeLines) break;
      const size_t e = v.find('\n');
      const std::string_view line = v.substr(0, e);
      const Rect row{x + 40, y, w - 40, R};
      c.Rect(row, Color{col.R, col.G, col.B, col.A * 0.12f});
      c.Text(sign, row.X + 4, c.TextY(row), col);
      c.Text(widgets::fitLabel(c, line, std::max(row.W - 24, 0.0f)), row.X + 18, c.TextY(row), th.Code.Plain);
      y += R;
      ++n;
      if (e == std::string_view::npos) break;
      v = v.substr(e + 1);
    }
    c.PopFont();
  };
  for (const auto& r : rows) {
    // Stops at the same row where DiffLines began counting hidden ones, so the more line lands
    // right below the last drawn row.
    if (!all && used >= kCardDiffLines) break;
    if (group == nullptr || *group != r.Group) {
      group = &r.Group;
      widgets::IconIn(c, r.Icon == "file.script" ? "file.script" : "cat.node", Rect{x, y + (R - 14) / 2, 14, 14},
                      th.TextDim);
      c.Text(widgets::fitLabel(c, r.Title, std::max(w - 20, 0.0f)), x + 20, c.TextY(Rect{x, y, w, R}), th.Text);
      y += R;
      ++used;
    }
    const Color ic = r.Icon == "edit.add" ? th.Agent.DiffAdd : r.Icon == "edit.remove" ? th.Agent.DiffRemove : th.TextDim;
    widgets::IconIn(c, r.Icon, Rect{x + 20, y + (R - 14) / 2, 14, 14}, ic);
    const Rect row{x, y, w, R};
    if (IsCodeRow(r)) {
      c.Text(widgets::fitLabel(c, r.Text, std::max(w - 40, 0.0f)), x + 40, c.TextY(row), th.TextDim);
      y += R;
      codeDiff(r.Before, "\u2212", th.Agent.DiffRemove);
      codeDiff(r.After, "+", th.Agent.DiffAdd);
      // Must add what DiffLines adds for a code row, or the two walks would stop at different
      // rows.
      used += 1 + CodeLines(r.Before, all) + CodeLines(r.After, all);
      continue;
    }
    const bool values = !r.Before.empty() || !r.After.empty();
    // The label column fits its text up to 62% of the width, so long names leave space for the
    // values. With w = 320 the cap is 186: a text 100 wide gets a column of 132, one 200 wide gets
    // 186 and is shortened to 162.
    const float lw = values ? std::min(c.TextSize(r.Text).X + 32, 0.62f * (w - 20)) : w - 40;
    c.Text(widgets::fitLabel(c, r.Text, std::max(lw - 24, 0.0f)), x + 40, c.TextY(row), th.Text);
    if (values) {
      const float vx = x + 20 + lw;
      // The old value may use at most 45% of what is left, so a long one cannot push the arrow and
      // the new value out of the row.
      const std::string_view before = widgets::fitLabel(c, r.Before, std::max(0.45f * (x + w - vx), 0.0f));
      c.Text(before, vx, c.TextY(row), th.Agent.DiffRemove);
      const float ax = vx + c.TextSize(before).X + 6;
      c.Text("\u2192", ax, c.TextY(row), th.TextDisabled);
      const float afx = ax + c.TextSize("\u2192").X + 6;
      c.Text(widgets::fitLabel(c, r.After, std::max(x + w - afx, 0.0f)), afx, c.TextY(row), th.Agent.DiffAdd);
    }
    y += R;
    ++used;
  }
  if (agentMoreLine(c, hidden, x, y, paint)) all = true;
  (void)y0;
  return height;
}

// Images come first, stacked in slots as high as the width but at most 160. After them h holds
// their height and y is moved below them, so each kind draws from y and returns h plus its own
// height. A kind without a case shows its images only.
float Panel::drawDetail(Context& c, const agentui::Detail& d, bool& all, float x, float y, float w, bool paint) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  const float img = std::min(w, 160.0f);
  float h = 0;
  for (const auto& key : d.Images) {
    if (paint) drawImage(c, key, Rect{x, y + h, w, img});
    h += img;
  }
  y += h;
  const int64_t n = int64_t(d.Rows.size());
  switch (d.Kind) {
    case agentui::DetailDiff: return h + drawDiff(c, d.Rows, all, x, y, w, paint) + S;
    case agentui::DetailText: {
      const int64_t lines = cardCountLines(d.Text);
      const int64_t shown = all ? lines : std::min<int64_t>(lines, kDetailTextLines);
      // The font is pushed when only measuring too, because the height below is built from this
      // font's line height.
      c.PushFont(c.MonoFont());
      const float lh = c.LineHeight();
      if (paint) {
        c.RoundRect(Rect{x, y, w, float(shown) * lh + S}, th.Radius.Button, th.Code.Background);
        std::string_view v = cardTrimBreaks(d.Text);
        float ly = y + S / 2;
        for (int64_t i = 0; i < shown; ++i) {
          const size_t e = v.find('\n');
          c.Text(widgets::fitLabel(c, v.substr(0, e), std::max(w - 8, 0.0f)), x + 4, ly, th.Code.Plain);
          ly += lh;
          v = e == std::string_view::npos ? std::string_view() : v.substr(e + 1);
        }
      }
      c.PopFont();
      if (agentMoreLine(c, lines - shown, x, y + float(shown) * lh + 1.5f * S, paint)) all = true;
      // Counts the same in both passes. Forty lines collapsed show 16, leave 24 for the more line
      // and take 16 line heights, one row and two spacings.
      return h + (lines > shown ? R : 0) + float(shown) * lh + 2 * S;
    }
    case agentui::DetailTiles: {
      const int64_t shown = all ? n : std::min<int64_t>(n, kDetailGridCells);
      // At least one column, which keeps a very narrow panel from dividing by zero below. At w =
      // 300 there are 3 columns, so 24 tiles round up to (24 + 2) / 3 = 8 rows and a height of
      // 464.
      const int64_t cols = std::max<int64_t>(1, int64_t(w / 76));
      const float gh = float((shown + cols - 1) / cols) * 58;
      if (paint)
        for (int64_t i = 0; i < shown; ++i) {
          const auto& r = d.Rows[size_t(i)];
          const float cx = x + float(i % cols) * 76, cy = y + float(i / cols) * 58;
          (void)linkRow(c, i, r.Link, Rect{cx, cy, 72, 54});
          widgets::IconIn(c, r.Icon, Rect{cx + 24, cy + 6, 24, 24}, th.TextDim);
          c.TextIn(widgets::fitLabel(c, r.Title, 68), ui::core::AlignCenter, Rect{cx, cy + 32, 72, R}, th.Text);
        }
      if (agentMoreLine(c, n - shown, x, y + gh, paint)) all = true;
      return h + gh + (shown < n ? R : 0) + S;
    }
    case agentui::DetailChips: {
      float cy = 0, cx = 0;
      const std::string* group = nullptr;
      // The chips are walked in full even without paint, since where the lines wrap decides the
      // height. Chips are not cut down, so this kind leaves all alone.
      for (size_t i = 0; i < d.Rows.size(); ++i) {
        const auto& r = d.Rows[i];
        if (group == nullptr || *group != r.Group) {
          // Closes the last chip line of the group before; cy is the top of the current line, not
          // its bottom.
          if (group != nullptr) cy += R + 4;
          group = &r.Group;
          if (paint) c.Text(r.Group, x, c.TextY(Rect{x, y + cy, w, R}), th.TextDim);
          cy += R;
          cx = 0;
        }
        const float cw = c.TextSize(r.Title).X + 14;
        // Wraps only when the line already holds a chip, so one wider than the panel stays on its
        // own line. At w = 200 with chips 90 wide, the second starts at 94 and ends at 184, while
        // the third would end at 278 and wraps.
        if (cx > 0 && cx + cw > w) {
          cy += R + 4;
          cx = 0;
        }
        if (paint) {
          // Only a chip with a link takes input, lights up and explains itself.
          const Rect chip{x + cx, y + cy, cw, R};
          const auto id = c.ID(r.Title);
          bool hot = false;
          if (!r.Link.empty()) {
            if (c.Clicked(id, chip)) openLink(r.Link);
            hot = c.Hot() == id;
          }
          c.RoundRect(chip, R / 2, hot ? th.WidgetHot : th.Widget);
          c.TextIn(r.Title, ui::core::AlignCenter, chip, th.Text);
          if (hot && !r.Text.empty()) widgets::TooltipAfter(c, id, r.Text, 0.5);
        }
        cx += cw + 4;
      }
      // Adds the last chip line, whose height cy does not yet include.
      return h + cy + (d.Rows.empty() ? 0 : R) + S;
    }
    case agentui::DetailRows:
    case agentui::DetailTree:
    case agentui::DetailFields:
    case agentui::DetailLog: {
      int64_t shown = 0, hidden = 0;
      float ry = y;
      for (size_t i = 0; i < d.Rows.size(); ++i) {
        const auto& r = d.Rows[i];
        // A collapsed tree hides rows from depth 2 down even when the budget has space, and still
        // shows shallower rows that follow them. A tree with 3 shallow and 20 deep rows shows 3
        // and offers 20 more.
        if (!all && ((d.Kind == agentui::DetailTree && r.Depth >= 2) || shown >= kCardDiffLines)) {
          ++hidden;
          continue;
        }
        ++shown;
        if (paint) {
          const Rect row{x, ry, w, R};
          const bool hot = linkRow(c, int64_t(i), r.Link, row);
          float tx = x + 2 + float(r.Depth) * 14;
          std::string_view icon = r.Icon;
          Color ic = th.TextDim;
          // In a log, levels 1 and 2 replace the row's own icon and colour; other levels keep the
          // icon they came with.
          if (d.Kind == agentui::DetailLog && r.Level == 1) icon = "log.warn", ic = th.Warn;
          if (d.Kind == agentui::DetailLog && r.Level == 2) icon = "log.error", ic = th.Error;
          if (!icon.empty()) {
            widgets::IconIn(c, icon, Rect{tx, ry + (R - 14) / 2, 14, 14}, ic);
            tx += 20;
          }
          if (d.Kind == agentui::DetailFields) {
            c.Text(widgets::fitLabel(c, r.Title, std::max(0.42f * w - 8, 0.0f)), tx, c.TextY(row), th.TextDim);
            // The value's column is a fixed share of the width and does not depend on the title's
            // length, so values line up for rows of equal depth that all have an icon or all have
            // none.
            const float vx = tx + 0.42f * w;
            c.Text(widgets::fitLabel(c, cardFirstLine(r.Text), std::max(x + w - vx, 0.0f)), vx, c.TextY(row), th.Text);
          } else {
            // A row without a title shows its text as a dim label instead. With a title, only the
            // first line of the text follows it, in the space that is left.
            const bool titled = !r.Title.empty();
            const std::string_view label =
                widgets::fitLabel(c, titled ? std::string_view(r.Title) : std::string_view(r.Text), std::max(x + w - tx, 0.0f));
            c.Text(label, tx, c.TextY(row), titled ? (hot ? th.Accent : th.Text) : th.TextDim);
            if (titled && !r.Text.empty()) {
              const float sx = tx + c.TextSize(label).X + 8;
              c.Text(widgets::fitLabel(c, cardFirstLine(r.Text), std::max(x + w - sx, 0.0f)), sx, c.TextY(row),
                     th.TextDisabled);
            }
          }
        }
        ry += R;
      }
      if (agentMoreLine(c, hidden, x, ry, paint)) all = true;
      return h + float(shown) * R + (hidden > 0 ? R : 0) + S;
    }
    default: return h;
  }
}

// ---- proposal cards ------------------------------------------------------------------------

bool Panel::applyStrip(const Block& b) const {
  if (b.Card <= 0) return false;
  // Counts the waiting cards that are not destructive; with fewer than two, the card's own Apply
  // button is enough and no strip is shown.
  int harmless = 0;
  for (const auto& c : cards_)
    if (c.State == agentui::StatePending && !c.Destructive) ++harmless;
  if (harmless < 2) return false;
  const agentui::Card* mine = cardOf(b.Card);
  if (mine == nullptr || mine->State != agentui::StatePending) return false;
  // The strip belongs to the first shown block whose card still waits, even if that card is
  // destructive. Blocks are compared by address, so b must be the element of shown() itself; a
  // copy would not match.
  for (const auto& o : shown()) {
    if (o.Kind != blockCard || o.Card <= 0) continue;
    const agentui::Card* oc = cardOf(o.Card);
    if (oc != nullptr && oc->State == agentui::StatePending) return &o == &b;
  }
  return false;
}

// h runs as an offset from oy and grows the same with and without paint; only drawing and input
// depend on paint. Anything new that takes up space must therefore add to h outside the paint
// checks.
float Panel::cardBody(Context& c, Block& b, const agentui::Card* card, bool paint, float ox, float oy, float w) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  const float ix = ox + 8, iw = w - 16;
  // Without a card the block's own text stands in: its first line is skipped and up to 12 of the
  // following lines are shown, with no buttons. The views point into b.Text.
  if (card == nullptr) {
    const auto lines = [&] {
      std::vector<std::string_view> out;
      const std::string_view t = b.Text;
      const size_t nl = t.find('\n');
      std::string_view rest = nl == std::string_view::npos ? std::string_view() : t.substr(nl + 1);
      while (!rest.empty() && out.size() < 12) {
        const size_t e = rest.find('\n');
        out.push_back(rest.substr(0, e));
        if (e == std::string_view::npos) break;
        rest = rest.substr(e + 1);
      }
      return out;
    }();
    if (paint)
      for (size_t k = 0; k < lines.size(); ++k)
        c.Text(widgets::fitLabel(c, lines[k], std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + S + float(k) * R, iw, R}),
               th.TextDim);
    return float(lines.size()) * R + 2 * S;
  }
  const bool was = b.All;
  // An outside agent's card names that agent ("via CLI") above its changes.
  const float via = card->Via.empty() ? 0 : R;
  if (paint && via > 0)
    c.Text(widgets::fitLabel(c, card->Via, std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + S, iw, R}), th.TextDim);
  // The last S is the gap above the diff, so oy + h is now the diff's bottom edge, where the next
  // line goes.
  float h = via + drawDiff(c, card->Rows, b.All, ix, oy + S + via, iw, paint) + S;
  // The diff's more line changed All during this call, after the height was taken. The same reset
  // follows each change of Open or All in the card code and must stay with it.
  if (b.All != was) b.HW = -1;
  const auto line = [&](std::string_view text) {
    if (paint) {
      Color col = th.TextDim;
      if (text.starts_with("error:") || (card->State == agentui::StateFailed && text == card->Err))
        col = th.Error;
      else if (text.starts_with("warning:"))
        col = th.Warn;
      c.Text(widgets::fitLabel(c, text, std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + h, iw, R}), col);
    }
    h += R;
  };
  // Notes appear only in the expanded card, while problems and a failed card's error are shown in
  // both forms.
  if (b.All)
    for (const auto& n : card->Notes) line(n);
  for (const auto& p : card->Problems) line(p);
  if (card->State == agentui::StateFailed && !card->Err.empty()) line(card->Err);
  bool selectable = false;
  // Select needs an applied card with a file and at least one change that names a node.
  if (card->State == agentui::StateApplied && !card->File.empty())
    for (const auto& ch : card->Applied) selectable |= !ch.NodeID.IsZero();
  // A settled card with nothing to undo or select ends here and reserves no button row.
  if (card->State != agentui::StatePending && !card->CanUndo && !selectable) return h + S;
  if (paint) {
    float bx = ix;
    const float by = oy + h + S;
    const std::string base = "card." + std::to_string(card->ID) + ".";
    // Places a button at bx and moves bx past it, so the order of the calls is the order on
    // screen. The key serves both as the widget id and as the end of the spot's name, such as
    // "card.7.skip".
    const auto plain = [&](std::string_view key, std::string_view label) {
      const Rect r{bx, by, c.TextSize(label).X + 20, R};
      if (tracking_) spot(base + std::string(key), r);
      bx += r.W + 6;
      return widgets::ButtonRect(c, c.ID(key), label, r);
    };
    if (card->State == agentui::StatePending) {
      const std::string_view apply = i18n::Lookup("editor.agent.apply", "Apply");
      const Rect ar{bx, by, c.TextSize(apply).X + 24, R};
      if (tracking_) spot(base + "apply", ar);
      bx += ar.W + 6;
      if (agentPrimaryButton(c, c.ID("apply"), apply, true, ar)) Decide(card->ID, true);
      // Starts no run: it flips the same flag as the diff's more line, so a second press folds the
      // card again.
      if (plain("dry", i18n::Lookup("editor.agent.dry_run", "Dry-run"))) {
        b.All = !b.All;
        b.HW = -1;
      }
      if (c.Hot() == c.ID("dry"))
        widgets::TooltipAfter(c, c.ID("dry"),
                              i18n::Lookup("editor.agent.dry_run_tip",
                                       "Show everything the dry run reported: every change, note and problem"),
                              0.5);
      if (plain("skip", i18n::Lookup("editor.agent.skip", "Skip"))) Decide(card->ID, false);
    } else {
      // The button is drawn inside the condition, so CanUndo has to be tested first or it would
      // show on cards that cannot be undone.
      if (card->CanUndo && plain("undo", i18n::Lookup("editor.agent.undo", "Undo")))
        if (auto st = UndoCard(card->ID); !st && d_.Notices != nullptr)
          d_.Notices->Notify(ctxns::LevelWarning, st.error().Text());
      if (selectable && plain("select", i18n::Lookup("editor.agent.select", "Select")))
        for (const auto& ch : card->Applied)
          if (!ch.NodeID.IsZero() && d_.Open) d_.Open("node:" + card->File + "#" + ch.NodeID.String());
    }
  }
  h += R + S;
  return h + S;
}

void Panel::drawCard(Context& c, Block& b, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  float top = r.Y;
  if (applyStrip(b)) {
    const Rect strip{r.X, r.Y, r.W, R};
    c.RoundRect(strip, th.Radius.Button, th.AccentDim);
    int n = 0;
    // Uses the same test as applyStrip, so the strip never shows a count below two.
    for (const auto& card : cards_) n += card.State == agentui::StatePending && !card.Destructive;
    const std::string_view all = i18n::Lookup("editor.agent.apply_all", "Apply All");
    const float aw = c.TextSize(all).X + 24;
    // The count keeps clear of the button in a narrow panel.
    c.Text(widgets::fitLabel(c,
                             i18n::TrN("editor.agent.waiting_n", n, "{n} change waits for you", "{n} changes wait for you",
                                       std::initializer_list<i18n::Arg>{i18n::Int("n", n)}),
                             std::max(r.W - aw - 16, 0.0f)),
           r.X + 8, c.TextY(strip), th.Text);
    const Rect ar{r.X + r.W - aw, r.Y, aw, R};
    if (tracking_) spot("apply_all", ar);
    const auto id = c.ID("apply-all");
    if (agentPrimaryButton(c, id, all, true, ar)) ApplyAll();
    if (c.Hot() == id)
      widgets::TooltipAfter(c, id,
                            i18n::Lookup("editor.agent.apply_this_answer_s_changes",
                                     "Apply this answer's changes, the waiting ones and those still to come; removals, "
                                     "moves and deletes still wait for you"),
                            0.5);
    top = r.Y + R + S;
  }
  const agentui::Card* card = cardOf(b.Card);
  // A block whose card is not found is drawn as applied and not destructive.
  const agentui::State state = card != nullptr ? card->State : agentui::StateApplied;
  const bool destructive = card != nullptr && card->Destructive;
  // The strip is taken out of the block's height, so the box still ends at the bottom of r.
  const Rect box{r.X, top, r.W, r.Y + r.H - top};
  c.RoundRect(box, th.Radius.Button, th.Agent.Tool);
  const Rect head{r.X, top, r.W, R};
  const auto hid = c.ID("card-head");
  // Handled before the chevron and the body are drawn, so both follow the new state in this frame,
  // though r still has the old height.
  if (c.Clicked(hid, head)) {
    b.Open = !b.Open;
    b.HW = -1;
  }
  if (c.Hot() == hid) c.RoundRect(head, th.Radius.Button, th.WidgetHot);
  widgets::Chevron(c, b.Open, Rect{r.X + 2, top, 14, R}, th.TextDim);
  const ToolStep* step = b.Steps.empty() ? nullptr : &b.Steps[0];
  widgets::IconIn(c, destructive ? std::string_view("status.warning") : step != nullptr ? std::string_view(step->Look.Icon) : "",
                  Rect{r.X + 18, top + (R - 14) / 2, 14, 14}, th.Text);
  const auto [icon, label, col] = agentCardStateOf(c, state);
  // Width kept at the right edge for the state, with 18 more for an icon. In a card 300 wide, a
  // label of 50 with an icon gives 76 and leaves 178 for the title.
  const float L = c.TextSize(label).X + 8 + (icon.empty() ? 0 : 18);
  if (step != nullptr)
    c.Text(widgets::fitLabel(c, step->Look.Title, std::max(r.W - 38 - L - 8, 0.0f)), r.X + 38, c.TextY(head), th.Text);
  if (!icon.empty()) {
    widgets::IconIn(c, icon, Rect{r.X + r.W - L, top + (R - 14) / 2, 14, 14}, col);
    c.Text(label, r.X + r.W - L + 18, c.TextY(head), col);
  } else {
    c.Text(label, r.X + r.W - L, c.TextY(head), col);
  }
  if (tracking_) spot("card." + std::to_string(b.Card) + ".head", head);
  if (b.Open) {
    // The returned height tells where the step's images begin, below the buttons.
    const float body = cardBody(c, b, card, true, r.X, top + R, r.W);
    if (step != nullptr) {
      const float img = std::min(r.W, 160.0f);
      float iy = top + R + body;
      for (const auto& key : step->Look.Detail.Images) {
        drawImage(c, key, Rect{r.X, iy, r.W, img});
        iy += img;
      }
    }
  }
  // Waiting wins over destructive, so a destructive card gets the warning outline only once it is
  // settled; its warning icon shows in both states.
  c.List().RectOutline(box, state == agentui::StatePending ? th.Accent : destructive ? th.Warn : th.Border, 1);
}

// ---- question cards ------------------------------------------------------------------------

float Panel::questionBody(Context& c, Block& b, bool paint, Rect r) {
  // One walk moves y down for measuring and drawing alike, and r.H is read only when painting, so
  // a measuring call can leave it open.
  const auto& th = c.Theme;
  const float R = th.RowHeight, P = th.Padding, S = th.Spacing;
  const agentui::Question* q = questionOf(b.Question);
  float y = r.Y + P;
  if (paint) {
    c.RoundRect(r, th.Radius.Button, th.Agent.Tool);
    c.Rect(Rect{r.X, r.Y, 2, r.H}, th.Accent);
    c.Text(i18n::Lookup("editor.agent.asks", "The agent asks"), r.X + P, c.TextY(Rect{r.X, y, r.W, R}), th.TextDim);
  }
  y += R;
  // A question that is not found keeps just its heading, with a height of one row and two
  // paddings.
  if (q == nullptr) return y - r.Y + P;
  const float tw = std::max(r.W - 2 * P, 1.0f);
  widgets::walkWrapped(c, q->Text, tw, [&](std::string_view line) {
    if (paint) c.Text(line, r.X + P, y, th.Text);
    y += c.LineHeight();
  });
  y += S;
  const bool pending = q->State == agentui::StatePending;
  if (pending) {
    // Runs while measuring too, so that Pick[i] is valid for each option below. A change in the
    // number of options drops the earlier picks.
    if (b.Pick.size() != q->Options.size()) b.Pick.assign(q->Options.size(), false);
    for (size_t i = 0; i < q->Options.size(); ++i) {
      const auto& o = q->Options[i];
      const Rect row{r.X + P, y, tw, R};
      if (paint) {
        // Gives each option its own id although all use the name "option". Nothing may leave the
        // loop body before the matching PopID.
        c.PushIDInt(int64_t(i));
        const auto id = c.ID("option");
        if (tracking_) spot("question." + std::to_string(q->ID) + "." + std::to_string(i), row);
        // Digit keys pick the options of the newest pending question.
        const bool digit = i < 9 && c.Focus() == 0 && c.KeyPressed(30 + int(i)) && q->ID == Questions().back();
        if (c.Clicked(id, row) || digit) {
          // With several choices allowed a click only marks the option and the Answer button sends
          // the marks; otherwise the click itself is the answer.
          if (q->Multiple) {
            b.Pick[i] = !b.Pick[i];
          } else {
            Answer(q->ID, {int64_t(i)}, "");
          }
        }
        c.RoundRect(row, th.Radius.Button, c.Hot() == id || b.Pick[i] ? th.WidgetHot : th.Widget);
        std::string text = std::to_string(i + 1) + ". " + o.Label;
        if (!o.Detail.empty()) text += " \u2014 " + o.Detail;
        if (q->Multiple && b.Pick[i]) widgets::CheckMark(c, Rect{row.X + row.W - 18, row.Y + (R - 14) / 2, 14, 14}, th.Accent);
        c.Text(widgets::fitLabel(c, text, std::max(row.W - 24, 0.0f)), row.X + 6, c.TextY(row), th.Text);
        c.PopID();
      }
      y += R + 4;
    }
    // A plain single choice needs no button. With a free text field and a single choice nothing is
    // marked here, so the button sends no picks and just the trimmed text.
    if (q->Other || q->Multiple) {
      if (q->Other) {
        if (paint) {
          widgets::TextFieldRect(c, c.ID("other"), b.Other, true, r.X + P, y, tw, R);
          if (b.Other.empty() && c.EditingID() != c.ID("other"))
            c.Text(i18n::Lookup("editor.agent.other_hint", "Something else\u2026"), r.X + P + 4, c.TextY(Rect{r.X, y, r.W, R}),
                   th.TextDisabled);
          if (tracking_) spot("question." + std::to_string(q->ID) + ".other", Rect{r.X + P, y, tw, R});
        }
        y += R + S;
      }
      if (paint) {
        const std::string_view label = i18n::Lookup("editor.agent.answer", "Answer");
        const Rect ar{r.X + P, y, c.TextSize(label).X + 24, R};
        if (tracking_) spot("question." + std::to_string(q->ID) + ".answer", ar);
        if (agentPrimaryButton(c, c.ID("answer"), label, true, ar)) {
          std::vector<int64_t> picked;
          for (size_t i = 0; i < b.Pick.size(); ++i)
            if (b.Pick[i]) picked.push_back(int64_t(i));
          Answer(q->ID, picked, strs::TrimSpace(b.Other));
        }
      }
      y += R;
    }
  } else {
    // An applied question shows its answer even if that is empty; in other settled states an empty
    // answer is replaced by the "Not answered" text.
    const std::string_view text = q->State == agentui::StateApplied || !q->Answer.empty()
                                 ? std::string_view(q->Answer)
                                 : i18n::Lookup("editor.agent.not_answered", "Not answered");
    if (paint) c.Text(widgets::fitLabel(c, text, tw), r.X + P, c.TextY(Rect{r.X, y, r.W, R}), th.TextDim);
    y += R;
  }
  return y - r.Y + P;
}

}  // namespace vorn::editor::panels::agent
