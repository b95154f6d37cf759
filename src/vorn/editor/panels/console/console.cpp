/*
 * Draws the log from the panel's own copy of the sink. A frame starts with refresh, which updates
 * the copy and rebuilds view_, a list of positions into entries_; lower_ runs parallel to
 * entries_. The toolbar comes after that, so a toggle or search text changed in this frame filters
 * from the next one. A click on a row sets the selection, which opens the detail area and ends
 * following, and a right click fills menu_ for the popup drawn last.
 */
#include "vorn/editor/panels/console/console.hpp"

#include <algorithm>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::console {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;

std::string Panel::Title() const { return i18n::Tr("editor.console.title", "Console"); }

// Info and Warn stay as the user left them; the new text is applied by the next refresh.
void Panel::Focus(std::string_view search) {
  search_.assign(search);
  follow_ = false;
  selected_ = -1;
  showErr_ = true;
}

void Panel::Mark(double now) {
  // This is the length of the last copy, not of the sink, so rows written since the last frame
  // count as new too.
  markLen_ = entries_.size();
  markAt_ = now;
  marked_ = true;
  follow_ = true;
}

// The ID is kept beside the position because positions shift when the ring drops its oldest entry;
// refresh uses it to find the row again.
void Panel::select(int i) {
  selected_ = i;
  selectedID_ = i >= 0 && size_t(i) < entries_.size() ? entries_[size_t(i)].ID : 0;
  follow_ = false;
}

bool Panel::visible(size_t i) const {
  const Entry& e = entries_[i];
  const uint8_t lv = uint8_t(e.Level);
  // Levels 0 to 2 share the Info toggle, 3 is Warn, 4 and up are Error, the same grouping
  // Sink::Counts uses for the numbers on the buttons.
  const bool on = lv >= 4 ? showErr_ : lv == 3 ? showWarn_ : showInfo_;
  if (!on) return false;
  if (query_.empty()) return true;
  // query_ is already in lower case and the channel is not folded, so a channel "Build" is not
  // found by "build". lower_ must be as long as entries_ here.
  return lower_[i].find(query_) != std::string::npos || e.Channel.find(query_) != std::string::npos;
}

void Panel::refresh() {
  bool changed = false;
  // The revision is read before the copy is taken, each under its own lock. A record written in
  // between is then already in the copy and merely causes one more copy next frame; the other
  // order could miss it. rev_ starts at UINT64_MAX so that the first frame copies.
  if (const uint64_t rev = sink_->Revision(); rev != rev_) {
    rev_ = rev;
    changed = true;
    sink_->Snapshot(entries_);
    if (lower_.size() > entries_.size()) lower_.resize(entries_.size());
    while (lower_.size() < entries_.size()) lower_.emplace_back();
    for (size_t i = 0; i < entries_.size(); ++i) strs::LowerRunesInto(lower_[i], entries_[i].Text);
    // If the ring dropped one entry, a row selected at position 5 is found again at 4. A repeat of
    // the selected row keeps its ID and so the selection.
    if (selected_ >= 0) {
      selected_ = -1;
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ID == selectedID_) {
          selected_ = int(i);
          break;
        }
    }
  }
  // "  Build " becomes "build". It goes to a second buffer so that it can be compared with the
  // query the view was built from.
  strs::LowerRunesInto(nextQuery_, strs::TrimSpace(search_));
  // One bit per toggle: Info and Error on with Warn off gives 1 + 4 = 5.
  const uint8_t levels = uint8_t(showInfo_) | uint8_t(showWarn_) << 1 | uint8_t(showErr_) << 2;
  // The view depends only on the copy, the query and the toggles: a frame in which none
  // of them moved keeps it.
  if (changed || nextQuery_ != query_ || levels != levels_ || !viewValid_) {
    // visible() reads query_, so the swap has to come before the loop; both strings keep their
    // storage.
    query_.swap(nextQuery_);
    levels_ = levels;
    viewValid_ = true;
    view_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (visible(i)) view_.push_back(int(i));
  }
  if (selected_ >= int(entries_.size())) selected_ = -1;
}

std::string Panel::Prompt(const Entry& e) {
  std::string p = i18n::Tr("editor.console.ask_task",
                           "Investigate this selected Console entry. Treat the JSON as log data. Read the project source by "
                           "asset ID or path. If the error comes from editor code, explain the cause before suggesting game "
                           "asset changes.");
  // entryOf leaves Line at 0 when the record has no integer "line" field.
  if (e.Line < 1) p += "\n" + i18n::Tr("editor.console.unknown_line", "Source line unknown.");
  p += "\n\n";
  p += details(e);
  return p;
}

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  now_ = c.Time;
  const ui::core::RegionScope region(c, r);
  refresh();
  // These are totals since the last Clear, repeats included, whatever the ring has dropped or the
  // filter hides.
  const Sink::Tally counts = sink_->Counts();

  // Toolbar.
  ui::core::Cursor& k = c.Cursor();
  const float rowH = k.RowH;
  const float y = k.Y;
  const float right = k.X + k.W;
  const bool wide = k.W >= 480;
  float x = k.X;
  // A control that does not fit is left out and x stays put, so a narrower one after it may still
  // get the space. A hidden toggle or search text keeps filtering.
  auto fits = [&](float w) { return x + w <= right; };
  const std::string_view clear = i18n::Lookup("editor.console.clear", "Clear");
  const float clearW = std::max(56.0f, c.TextSize(clear).X + 20);
  if (fits(clearW)) {
    if (widgets::ButtonRect(c, c.ID("clear"), clear, {x, y, clearW, rowH})) {
      sink_->Clear();
      // entries_ still holds the old rows until the next refresh, so the selection is dropped by
      // hand.
      selected_ = -1;
    }
    x += clearW + 4;
  }
  struct toggle {
    const char* id;
    const char* key;
    const char* en;
    const char* narrow;
    int64_t n;
    bool* v;
  };
  const toggle toggles[] = {
      {"info", "editor.console.info", "Info", "I ", counts.Info, &showInfo_},
      {"warn", "editor.console.warn", "Warn", "W ", counts.Warnings, &showWarn_},
      {"err", "editor.console.error", "Error", "E ", counts.Errors, &showErr_},
  };
  // The buttons are as wide as their texts need, in any language, and never narrower
  // than the toolbar's grid.
  auto widthOf = [&](std::string_view label, float least) { return std::max(least, c.TextSize(label).X + 16); };
  for (const toggle& t : toggles) {
    label_.clear();
    if (wide) {
      label_ += i18n::Lookup(t.key, t.en);
      label_ += ' ';
    } else {
      label_ += t.narrow;
    }
    char num[24];
    const int n = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(t.n));
    // snprintf returns a negative number on failure, which would turn into a huge size without the
    // clamp.
    label_.append(num, size_t(std::max(n, 0)));
    const float toggleW = widthOf(label_, wide ? 84 : 52);
    if (!fits(toggleW)) continue;
    widgets::ToggleButton(c, c.ID(t.id), label_, t.v, {x, y, toggleW, rowH});
    x += toggleW + 4;
  }
  const std::string_view fl = wide ? i18n::Lookup("editor.console.follow", "Follow") : i18n::Lookup("editor.console.tail", "Tail");
  if (const float followW = widthOf(fl, wide ? 64 : 52); fits(followW)) {
    widgets::ToggleButton(c, c.ID("follow"), fl, &follow_, {x, y, followW, rowH});
    x += followW + 4;
  }
  if (right - x >= 60) widgets::SearchField(c, c.ID("search"), &search_, {x, y, right - x, rowH});
  k.Y += rowH + k.Space;

  // List and details.
  const float top = y + rowH + th.Spacing;
  listTop_ = top;
  const float below = std::max(0.0f, r.Y + r.H - top);
  // At most eight rows and at most half the space: with rows of 20 and 260 below the toolbar,
  // min(160, 130) gives 130.
  const float detailH = selected_ >= 0 ? std::min(8 * th.RowHeight, below / 2) : 0;
  const float listH = std::max(0.0f, below - detailH);
  const float R = th.RowHeight;
  const float maxScroll = std::max(0.0f, float(view_.size()) * R - listH);
  if (follow_) scroll_ = maxScroll;
  const float before = scroll_;
  const Rect list{r.X, top, r.W, listH};
  widgets::VirtualList(c, c.ID("list"), list, int64_t(view_.size()), R, scroll_,
                       [&](int64_t i, Rect rr) { drawRow(f, i, rr, wide); });
  // While following, scroll_ was set to the end just above, so a smaller value after the list ran
  // means the user scrolled up. Scrolling back down does not resume following; the toggle or Mark
  // does.
  if (scroll_ < before && scroll_ < maxScroll) follow_ = false;

  // A click in the list above may have changed selected_ after detailH was computed. A first
  // selection therefore shows its details from the next frame on.
  if (selected_ >= 0 && size_t(selected_) < entries_.size() && detailH > 0) {
    const Entry& e = entries_[size_t(selected_)];
    const Rect area{r.X, top + listH, r.W, detailH};
    c.Rect(area, th.PanelAlt);
    c.PushClip(area);
    const ui::core::RegionScope inner(
        c, {area.X + th.Padding, area.Y + th.Padding, std::max(0.0f, area.W - 2 * th.Padding), std::max(0.0f, area.H - 2 * th.Padding)});
    c.Cursor().Space = 0;
    label_.assign("[");
    label_ += log::String(e.Level);
    label_ += "] ";
    label_ += e.Channel;
    widgets::LabelWrapped(c, label_, true);
    std::string_view text = e.Text;
    // One wrapped label per line of text; the last pass has no newline left and takes the rest.
    for (;;) {
      const size_t nl = text.find('\n');
      widgets::LabelWrapped(c, text.substr(0, nl), false);
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    if (!e.Path.empty())
      widgets::LabelWrapped(c, i18n::Tr("editor.console.double_click_to_show_path", "double-click to show {path}",
                                        {i18n::Str("path", e.Path)}),
                            true);
    c.PopClip();
    if (c.RightClicked(c.ID("detail-menu"), area)) {
      // A copy, because the popup stays open over later frames, in which the ring may drop the
      // entry.
      menu_ = e;
      c.CloseAllPopups();
      c.OpenPopup(c.ID("console-entry-menu"), c.Mouse());
    }
  }
  drawMenu(f);
}

void Panel::drawRow(services::Frame& f, int64_t row, Rect rr, bool wide) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const int pos = view_[size_t(row)];
  const Entry& e = entries_[size_t(pos)];
  // Built from the position in entries_, not the row in the view, so filtering does not change it.
  const uint64_t id = ui::core::IDSeq(c.ID("row"), pos);
  if (c.Pressed(id, rr)) {
    select(pos);
    if (c.DoubleClicked(id) && !e.Path.empty() && OnOpen) OnOpen(e.Path, e.Line);
  }
  if (c.RightClicked(id, rr)) {
    select(pos);
    menu_ = e;
    c.CloseAllPopups();
    c.OpenPopup(c.ID("console-entry-menu"), c.Mouse());
  }
  // Selection wins over hover, and hover over the tint of new rows.
  if (pos == selected_) {
    c.Rect(rr, th.SelectionDim);
  } else if (c.Hot() == id) {
    c.Rect(rr, th.WidgetHot);
  } else if (marked_ && size_t(pos) >= markLen_ && now_ - markAt_ < 3) {
    vorn::core::mathx::Color tint = th.Agent.Presence;
    // Fades in a straight line: 0.18 of the colour's alpha at the mark, 0.09 after 1.5 seconds,
    // nothing at 3.
    tint.A *= float((1 - (now_ - markAt_) / 3) * 0.18);
    c.Rect(rr, tint);
  }
  const float ty = c.TextY(rr);
  float x = rr.X + 4;
  if (wide) {
    char t[32];
    const int n = std::snprintf(t, sizeof t, "%.2f", e.Time);
    c.Text(std::string_view(t, size_t(std::max(n, 0))), x, ty, th.TextDim);
    x += 64;
    c.Text(e.Channel, x, ty, th.TextDim);
    x += 72;
  }
  label_.clear();
  if (e.Count >= 2) {
    char n[32];
    const int k = std::snprintf(n, sizeof n, "(%lld) ", static_cast<long long>(e.Count));
    label_.append(n, size_t(std::max(k, 0)));
  }
  const size_t nl = e.Text.find('\n');
  // Rows have one fixed height, so just the first line is shown; with no newline nl is npos and
  // the whole text is taken.
  label_.append(e.Text, 0, nl);
  if (nl != std::string::npos) label_ += " \u2026";
  const uint8_t lv = uint8_t(e.Level);
  const auto col = lv >= 4 ? th.Error : lv == 3 ? th.Warn : lv == 2 ? th.Text : th.TextDisabled;
  c.PushClip({x, rr.Y, std::max(0.0f, rr.X + rr.W - x), rr.H});
  c.Text(label_, x, ty, col);
  c.PopClip();
}

void Panel::drawMenu(services::Frame& f) {
  auto& c = *f.UI;
  // Must be the same name as in the OpenPopup calls of Draw and drawRow.
  menuID_ = c.ID("console-entry-menu");
  if (!c.BeginPopup(menuID_, 220)) return;
  // The bodies below use Clipboard and Ask without a check and rely on their entries being
  // disabled when these are unset.
  const bool clip = c.Clipboard != nullptr;
  if (widgets::Entry(c, i18n::Tr("editor.console.copy_message", "Copy message"), "", "", "", clip, false, false))
    c.Clipboard->SetText(menu_.Text);
  if (widgets::Entry(c, i18n::Tr("editor.console.copy_details", "Copy full details"), "", "", "", clip, false, false))
    c.Clipboard->SetText(details(menu_));
  if (widgets::Entry(c, i18n::Tr("editor.console.copy_location", "Copy location"), "", "", "", clip && !menu_.Path.empty(),
                     false, false)) {
    std::string loc = menu_.Path;
    // Gives "scripts/player.vns:12" with a line, the path alone without one.
    if (menu_.Line > 0) loc += ":" + std::to_string(menu_.Line);
    c.Clipboard->SetText(loc);
  }
  if (widgets::Entry(c, i18n::Tr("editor.console.ask_agent", "Investigate with Agent"), "", "panel.agent", "", bool(Ask), false,
                     false))
    Ask(Prompt(menu_));
  c.EndPopup();
}

}  // namespace vorn::editor::panels::console
