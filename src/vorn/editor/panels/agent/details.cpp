// A step's details in the Agent panel's transcript, in each of their kinds (a diff with its
// line budget, text, tiles, chips, rows, trees, fields, logs), and the links they open.
// Measuring and drawing share one walk (paint off only measures), so the height the
// transcript reserves is the height drawn. Also the diff of a proposal card.
#include <algorithm>
#include <cmath>

#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
using ui::core::Context;

namespace {

// Shared by diffs, row lists and logs while they are collapsed. A diff can run past it, as a row
// once begun is finished.
constexpr int kCardDiffLines = 12;
// Counted for each side of a change on its own, so a code row takes up to 1 + 6 + 6 lines while
// collapsed.
constexpr int kCardCodeLines = 6;
constexpr int kDetailTextLines = 16;
constexpr int kDetailGridCells = 24;

std::string_view cardFirstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

std::string_view cardTrimBreaks(std::string_view v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  return v;
}

// One more than the breaks left after trimming: "a\nb\n" gives 2, and a text of nothing but breaks
// gives 0.
int64_t cardCountLines(std::string_view v) {
  v = cardTrimBreaks(v);
  if (v.empty()) return 0;
  return int64_t(std::count(v.begin(), v.end(), '\n')) + 1;
}

}  // namespace

// ---- the diff's line budget ----------------------------------------------------------

bool IsCodeRow(const agentui::Row& r) {
  return r.Before.find('\n') != std::string::npos || r.After.find('\n') != std::string::npos || r.Icon == "file.script";
}

int64_t CodeLines(std::string_view value, bool expanded) {
  const int64_t n = cardCountLines(value);
  return expanded ? n : std::min<int64_t>(n, kCardCodeLines);
}

// Gives the lines DrawDiff draws and the rows it leaves out, so both must count alike. The budget
// is tested before a row, not within it: after 11 lines, a code row of the same group with 20
// lines on both sides adds 13, giving 24, and the rows after it are hidden.
std::pair<int64_t, int64_t> DiffLines(const std::vector<agentui::Row>& rows, bool expanded) {
  int64_t lines = 0, hidden = 0;
  // Null until the first row, so that a first group with an empty name still gets its heading
  // line.
  const std::string* group = nullptr;
  for (const auto& r : rows) {
    if (!expanded && lines >= kCardDiffLines) {
      ++hidden;
      continue;
    }
    if (group == nullptr || *group != r.Group) {
      group = &r.Group;
      ++lines;
    }
    lines += IsCodeRow(r) ? 1 + CodeLines(r.Before, expanded) + CodeLines(r.After, expanded) : 1;
  }
  return {lines, hidden};
}

// A doc target may not hold ".." anywhere; asset, file and node targets must be relative paths,
// checked part by part. Other schemes are refused.
bool ChatView::SafeLink(std::string_view link) {
  const auto colon = link.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = link.substr(0, colon);
  std::string_view target = link.substr(colon + 1);
  if (scheme == "doc") return !target.empty() && target.find("..") == std::string_view::npos;
  if (scheme != "asset" && scheme != "file" && scheme != "node") return false;
  if (scheme == "node") target = target.substr(0, target.find('#'));
  if (target.empty() || target.front() == '/' || target.front() == '~' || target.find('\\') != std::string_view::npos ||
      target.find(':') != std::string_view::npos)
    return false;
  // No part may climb out of the project.
  size_t at = 0;
  // An equal position is let in so the part after a final slash is looked at too. After the last
  // part the next start lies past the size, which ends the loop. "a/../b" is refused at its second
  // part, while "a..b" passes.
  while (at <= target.size()) {
    const size_t end = std::min(target.find('/', at), target.size());
    if (target.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

void ChatView::openLink(std::string_view link) {
  // Only what lies inside the project or the documentation.
  if (SafeLink(link) && p_.d_.Open) p_.d_.Open(link);
}

// Must be called before the row's icon and text are drawn, as the hover background would cover
// them. Returns whether the pointer is on the row; a click is handled here.
bool ChatView::linkRow(Context& c, int64_t index, std::string_view link, Rect r) {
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

// The height is settled from DiffLines before anything is drawn. A click on the last line sets all
// after that, so the taller diff shows from the next call, and the height returned still fits what
// this call drew.
float ChatView::DrawDiff(Context& c, const std::vector<agentui::Row>& rows, bool& all, float x, float y, float w,
                         bool paint) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  const auto [lines, hidden] = DiffLines(rows, all);
  const float height = float(lines) * R + (hidden > 0 ? R : 0);
  if (!paint) return height;
  const float y0 = y;
  int64_t used = 0;
  const std::string* group = nullptr;
  // Draws one side of a change and moves the shared y down by the lines drawn, which must equal
  // CodeLines for that value.
  const auto codeDiff = [&](std::string_view value, std::string_view sign, Color col) {
    std::string_view v = cardTrimBreaks(value);
    if (v.empty()) return;
    int64_t n = 0;
    c.PushFont(c.MonoFont());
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
      // Leaves before the substr below: npos + 1 wraps to 0, which would start the same text again
      // without end.
      if (e == std::string_view::npos) break;
      v = v.substr(e + 1);
    }
    c.PopFont();
  };
  for (const auto& r : rows) {
    // Once the budget is reached used no longer grows, so the rows skipped here are the ones
    // DiffLines counted as hidden.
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
      used += 1 + CodeLines(r.Before, all) + CodeLines(r.After, all);
      continue;
    }
    const bool values = !r.Before.empty() || !r.After.empty();
    // The label takes its own width up to 62 % of the row less the indent, so a long name leaves
    // room for the values: at w 320 it gets at most 186, and the values start at x + 206.
    const float lw = values ? std::min(c.TextSize(r.Text).X + 32, 0.62f * (w - 20)) : w - 40;
    c.Text(widgets::fitLabel(c, r.Text, std::max(lw - 24, 0.0f)), x + 40, c.TextY(row), th.Text);
    if (values) {
      const float vx = x + 20 + lw;
      // At most 45 % of the rest goes to the old value, 51.3 of 114 in that case, so the arrow and
      // the new value still find room.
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

// h starts as the height of the pictures and y moves below them, so the kinds add h to the height
// of their own part when they return.
float ChatView::DrawDetail(Context& c, const agentui::Detail& d, bool& all, float x, float y, float w, bool paint) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  const float img = std::min(w, 160.0f);
  float h = 0;
  for (const auto& key : d.Images) {
    if (paint) p_.Pictures().Draw(c, key, Rect{x, y + h, w, img});
    h += img;
  }
  y += h;
  const int64_t n = int64_t(d.Rows.size());
  switch (d.Kind) {
    case agentui::DetailDiff: return h + DrawDiff(c, d.Rows, all, x, y, w, paint) + S;
    case agentui::DetailText: {
      const int64_t lines = cardCountLines(d.Text);
      const int64_t shown = all ? lines : std::min<int64_t>(lines, kDetailTextLines);
      // Pushed for measuring too, since the line height comes from the current font.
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
      return h + (lines > shown ? R : 0) + float(shown) * lh + 2 * S;
    }
    case agentui::DetailTiles: {
      const int64_t shown = all ? n : std::min<int64_t>(n, kDetailGridCells);
      // At least one column, as a panel narrower than 76 would otherwise divide by zero below.
      const int64_t cols = std::max<int64_t>(1, int64_t(w / 76));
      // Rounds the rows up: at w 300 there are 3 columns, and 7 tiles take (7 + 2) / 3 = 3 rows,
      // 174 high.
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
      // cy is the top of the current line of chips, not the height so far, so the last line's R is
      // added at the end.
      float cy = 0, cx = 0;
      const std::string* group = nullptr;
      for (size_t i = 0; i < d.Rows.size(); ++i) {
        const auto& r = d.Rows[i];
        if (group == nullptr || *group != r.Group) {
          if (group != nullptr) cy += R + 4;
          group = &r.Group;
          if (paint) c.Text(r.Group, x, c.TextY(Rect{x, y + cy, w, R}), th.TextDim);
          cy += R;
          cx = 0;
        }
        const float cw = c.TextSize(r.Title).X + 14;
        // A chip wider than the panel stays first on its line; without cx > 0 it would leave an
        // empty line above. At w 200, a chip of 60 after one of 150 would end at 214 and wraps.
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
        // Skips instead of stopping, because a tree row of depth 0 or 1 may follow deep ones. Deep
        // rows do not use up the budget, so the 12 lines go to the upper two levels.
        if (!all && ((d.Kind == agentui::DetailTree && r.Depth >= 2) || shown >= kCardDiffLines)) {
          ++hidden;
          continue;
        }
        ++shown;
        if (paint) {
          const Rect row{x, ry, w, R};
          // The id comes from the index among all rows, not the shown ones, so it stays the same
          // when the list is expanded.
          const bool hot = linkRow(c, int64_t(i), r.Link, row);
          float tx = x + 2 + float(r.Depth) * 14;
          std::string_view icon = r.Icon;
          Color ic = th.TextDim;
          if (d.Kind == agentui::DetailLog && r.Level == 1) icon = "log.warn", ic = th.Warn;
          if (d.Kind == agentui::DetailLog && r.Level == 2) icon = "log.error", ic = th.Error;
          if (!icon.empty()) {
            widgets::IconIn(c, icon, Rect{tx, ry + (R - 14) / 2, 14, 14}, ic);
            tx += 20;
          }
          if (d.Kind == agentui::DetailFields) {
            c.Text(widgets::fitLabel(c, r.Title, std::max(0.42f * w - 8, 0.0f)), tx, c.TextY(row), th.TextDim);
            const float vx = tx + 0.42f * w;
            c.Text(widgets::fitLabel(c, cardFirstLine(r.Text), std::max(x + w - vx, 0.0f)), vx, c.TextY(row), th.Text);
          } else {
            const bool titled = !r.Title.empty();
            // A row without a title shows its text in the title's place, dimmed, and has no second
            // text.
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
    // A kind without a drawing of its own takes the height of its pictures and no closing gap.
    default: return h;
  }
}

}  // namespace vorn::editor::panels::agent
