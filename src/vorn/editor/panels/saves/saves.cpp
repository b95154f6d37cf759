/*
 * Draws the save slots as a table under a toolbar, with the details of the selected slot beside or
 * below it, and runs save, load and delete. Draw rereads the store once more than a second has
 * passed; setting at_ to -10 makes the next draw reread it. Listing, details and deletion use the
 * store, while saving and loading go through the persistence service, whose absence dims their
 * buttons. The name field lives in slot_, and typed_ marks it as the user's own, which stops
 * suggest from replacing it until a save succeeds.
 */
#include "vorn/editor/panels/saves/saves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::saves {

namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;
using Context = vorn::ui::core::Context;

namespace {

// A slot name cut before its trailing digits. n means something only when ok is set; otherwise it
// stays 0.
struct splitName {
  std::string prefix;
  int64_t n = 0;
  bool ok = false;
};

// "slot12" gives "slot" and 12, while "autosave" comes back whole with ok false. A name made only
// of digits has an empty prefix.
splitName splitSlot(std::string_view name) {
  size_t i = name.size();
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == name.size()) return {std::string(name), 0, false};
  const auto n = strs::ParseInt(name.substr(i));
  // A digit run that ParseInt refuses counts as unnumbered, so NextSlot passes over the name.
  if (!n) return {std::string(name.substr(0, i)), 0, false};
  return {std::string(name.substr(0, i)), *n, true};
}

// A local date and time: "2024-01-02 15:04", with ":05" appended when asked.
std::string localTime(std::time_t t, bool seconds) {
  // localtime_r fills this local struct instead of a shared static one. Its years count from 1900
  // and its months from 0, hence the additions below.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  if (seconds)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
  return buf;
}
// The raw count is used as a time_t, so save::Time has to tick in seconds. modDate converts
// through the system clock instead, whose ticks may be finer.
std::string saveDate(save::Time t, bool seconds) {
  return localTime(std::time_t(t.time_since_epoch().count()), seconds);
}
std::string modDate(std::chrono::system_clock::time_point t) {
  return localTime(std::chrono::system_clock::to_time_t(t), false);
}

// A button drawn dimmed and deaf when off.
bool savesButton(Context& c, ui::core::ID id, std::string_view label, Rect r, bool enabled) {
  if (enabled) return widgets::ButtonRect(c, id, label, r);
  c.Box(r, c.Theme.Radius.Button, c.Theme.Widget, c.Theme.Border);
  c.TextIn(label, ui::core::AlignCenter, r, c.Theme.TextDisabled);
  return false;
}

// weight is a share relative to the other shown columns, not a width; right aligns the text to the
// right edge.
struct column {
  std::string_view key, en;
  float weight;
  bool right;
};
// savesCells and the switch in slots refer to these entries by index, so a change of order has to
// be made in all three places.
constexpr column kColumns[] = {
    {"editor.saves.col.slot", "Slot", 1.1f, false},       {"editor.saves.col.scene", "Scene", 1.6f, false},
    {"editor.saves.col.saved", "Saved", 1.5f, false},     {"editor.saves.col.playtime", "Playtime", 0.8f, true},
    {"editor.saves.col.objects", "Objects", 0.7f, true}, {"editor.saves.col.size", "Size", 0.7f, true},
};

struct cell {
  int col;
  Rect r;
};

// The shown columns' cells across a row: four under 720 wide, else six.
std::vector<cell> savesCells(float x, float y, float w, float h) {
  // The narrow set leaves out Scene and Objects.
  static constexpr int narrow[] = {0, 2, 3, 5};
  static constexpr int wide[] = {0, 1, 2, 3, 4, 5};
  std::span<const int> shown = w < 720 ? std::span<const int>(narrow) : std::span<const int>(wide);
  float total = 0;
  for (int i : shown) total += kColumns[i].weight;
  std::vector<cell> out;
  float at = x;
  for (int i : shown) {
    // Dividing by the weights of the shown columns alone makes them fill the row in both layouts.
    // The narrow weights add up to 4.1, so at width 410 Slot gets 110, or 102 after the margins of
    // 4 on each side. The clamp below keeps a very narrow cell from getting a negative width.
    const float share = w * kColumns[i].weight / total;
    out.push_back({i, {at + 4, y, std::max(0.0f, share - 8), h}});
    at += share;
  }
  return out;
}

}  // namespace

// Adds one to the highest number used with this prefix, so gaps are not refilled: "slot1" and
// "slot5" lead to "slot6". With no matching name the result ends in 1. An empty prefix counts as
// "slot".
std::string NextSlot(std::string_view prefix, const std::vector<std::string>& names) {
  const std::string p = prefix.empty() ? std::string("slot") : std::string(prefix);
  int64_t best = 0;
  for (const auto& n : names) {
    const splitName s = splitSlot(n);
    if (s.ok && s.prefix == p) best = std::max(best, s.n);
  }
  return p + std::to_string(best + 1);
}

std::string Playtime(double seconds) {
  // Adding half a second before the whole division rounds to the nearest second: 59.6 becomes 60
  // and is shown as "1:00".
  const auto ns = std::llround(seconds * 1e9);
  const int64_t total = (ns + 500000000) / 1000000000;
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  // Hours appear only when there are some: 3725 seconds read "1:02:05" and 65 read "1:05".
  char buf[40];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(total / 60), static_cast<long long>(s));
  return buf;
}

// 1023 stays "1023 B" and 1536 becomes "1.5 KB". There is no larger unit, so two mebibytes read
// "2048.0 KB".
std::string Size(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024);
  return buf;
}

std::string Panel::Title() const { return i18n::Tr("editor.saves.title", "Saves"); }

std::vector<std::string> Panel::names() const {
  std::vector<std::string> out;
  for (const auto& s : list_) out.push_back(s.Slot);
  return out;
}

// Leaves a typed name alone; otherwise proposes the next number for the current prefix.
void Panel::suggest() {
  if (!typed_) slot_ = NextSlot(prefix_, names());
}

// A zero id shows a dash. Without a Label callback the short form of the id stands in for the
// scene's name.
std::string Panel::sceneLabel(vorn::core::ids::AssetID id) const {
  if (id.IsZero()) return "\u2014";
  return d_.Label ? d_.Label(id) : id.Short();
}

// Saves under the trimmed text of the name field, then selects that slot and proposes the next
// name. A missing service or a refused save returns before the panel's state changes, so the typed
// name is still there for another try.
void Panel::SaveNow() {
  contracts::persistence::Service* svc = d_.Service ? d_.Service() : nullptr;
  auto notify = [&](core::context::Level l, std::string text) {
    if (d_.Notices != nullptr) d_.Notices->Notify(l, std::move(text));
  };
  if (svc == nullptr) {
    notify(core::context::LevelInfo, i18n::Tr("editor.saves.saving_works_during_play", "Saving works during Play"));
    return;
  }
  const std::string name(strs::TrimSpace(slot_));
  if (auto st = svc->Save(name); !st) {
    notify(core::context::LevelError, st.error().Text());
    return;
  }
  sel_ = name;
  // A numbered name sets the prefix for later proposals, so saving "boss3" leads to "boss4". A
  // name without a number keeps the earlier prefix.
  if (const splitName s = splitSlot(name); s.ok) prefix_ = s.prefix;
  typed_ = false;
  std::vector<std::string> all = names();
  // list_ was read before this save, so the name is added by hand; without it a new "boss3" would
  // be proposed again straight away.
  all.push_back(name);
  slot_ = NextSlot(prefix_, all);
  at_ = -10;
  notify(core::context::LevelInfo, i18n::Tr("editor.saves.saving_to_slot", "Saving to {slot}", {i18n::Str("slot", name)}));
}

// Double-clicking a row gets here even outside Play, when the Load button is dimmed, so the
// missing service has to be answered with a notice.
void Panel::Load(const std::string& slot) {
  contracts::persistence::Service* svc = d_.Service ? d_.Service() : nullptr;
  if (svc == nullptr) {
    if (d_.Notices != nullptr)
      d_.Notices->Notify(core::context::LevelInfo,
                         i18n::Tr("editor.saves.start_play_to_load_a", "Start Play to load a save"));
    return;
  }
  if (auto st = svc->Load(slot); !st && d_.Notices != nullptr)
    d_.Notices->Notify(core::context::LevelError, st.error().Text());
}

void Panel::Remove(const std::string& slot) {
  if (d_.Notices == nullptr) return;
  core::context::Question q;
  q.Title = i18n::Tr("editor.saves.delete_save", "Delete save");
  q.Message = i18n::Tr("editor.saves.delete_the_save_in_slot", "Delete the save in slot {slot}?", {i18n::Str("slot", slot)});
  q.Buttons = {i18n::Tr("editor.saves.delete", "Delete"), i18n::Tr("editor.saves.cancel", "Cancel")};
  // Only the slot name is kept for the answer. The store is asked for again then, as the one in
  // use now may be gone, and the panel must still exist.
  q.Then = [this, slot](int button) {
    if (button != 0) return;
    if (save::Store* st = d_.Store ? d_.Store() : nullptr)
      if (auto r = st->Delete(slot); !r && d_.Notices != nullptr)
        d_.Notices->Notify(core::context::LevelError, r.error().Text());
    // Reset after a failed delete too, so the next draw shows what the store really holds.
    at_ = -10;
    sel_.clear();
  };
  d_.Notices->Ask(std::move(q));
}

void Panel::toolbar(Context& c, save::Store& st, contracts::persistence::Service* svc) {
  auto& cur = c.Cursor();
  const float x = cur.X, y = cur.Y, W = cur.W, h = cur.RowH;
  const std::string overwrite = i18n::Tr("editor.saves.overwrite", "Overwrite");
  const std::string refresh = i18n::Tr("editor.saves.refresh", "Refresh");
  // The save button is sized for "Overwrite" even while it reads "Save", so the field beside it
  // does not change width as the name is typed.
  const float bw = c.TextSize(overwrite).X + 14, rw = c.TextSize(refresh).X + 14;
  // The field takes what the two buttons and gaps leave, but at least 80: with W 400 and buttons
  // of 80 and 70 it is 242 wide.
  const float fw = std::max(80.0f, W - bw - rw - 8);
  const ui::core::ID field = c.ID("name");
  // Only Enter saves from the field: a focus that moves away (to the Save button, say)
  // writes nothing, so a click writes one slot. The name follows the typing, so the
  // button saves what stands in the field even in the frame the field still has the focus.
  const bool enter = c.Focus() == field && (c.KeyPressed(40) || c.KeyPressed(88));
  const widgets::TextEdit te = widgets::TextFieldRect(c, field, slot_, true, x, y, fw, h);
  // An emptied field counts as untouched, so the next reading of the list fills in a proposal
  // again.
  if (te.Edited || te.Committed) typed_ = !strs::TrimSpace(slot_).empty();
  const std::string name(strs::TrimSpace(slot_));
  const bool exists = std::any_of(list_.begin(), list_.end(), [&](const save::SlotInfo& s) { return s.Slot == name; });
  const bool enabled = svc != nullptr && !name.empty();
  const bool click =
      savesButton(c, c.ID("save"), exists ? overwrite : i18n::Tr("editor.saves.save", "Save"), {x + fw + 4, y, bw, h}, enabled);
  if (click || (enter && enabled)) SaveNow();
  if (widgets::ButtonRect(c, c.ID("refresh"), refresh, {x + fw + 8 + bw, y, rw, h})) at_ = -10;
  const float y2 = y + h + cur.Space;
  const Rect status{x, y2, W, h};
  c.PushClip(status);
  // Trimmed again because SaveNow may just have put the next proposal into slot_, and the status
  // line has to describe that name, not the one saved.
  const std::string nameNow(strs::TrimSpace(slot_));
  const bool replaced =
      std::any_of(list_.begin(), list_.end(), [&](const save::SlotInfo& s) { return s.Slot == nameNow; });
  if (svc == nullptr)
    c.Text(i18n::Tr("editor.saves.dir_saving_works_during_play", "{dir} \u00b7 saving works during Play",
                    {i18n::Str("dir", st.Dir())}),
           x, c.TextY(status), c.Theme.TextDim);
  else if (replaced)
    c.Text(i18n::Tr("editor.saves.slot_already_exists_and_will", "{slot} already exists and will be replaced",
                    {i18n::Str("slot", nameNow)}),
           x, c.TextY(status), c.Theme.Warn);
  else
    c.Text(st.Dir(), x, c.TextY(status), c.Theme.TextDim);
  c.PopClip();
  cur.Y = y2 + h + cur.Space;
}

void Panel::slots(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  const Rect head{r.X, r.Y, r.W, R};
  c.Rect(head, th.CardHeader);
  for (const cell& k : savesCells(r.X, r.Y, r.W, R))
    c.TextIn(i18n::Tr(kColumns[k.col].key, kColumns[k.col].en), kColumns[k.col].right ? ui::core::AlignRight : ui::core::AlignLeft,
             k.r, th.Text);
  const Rect body{r.X, r.Y + R, r.W, std::max(0.0f, r.H - R)};
  if (list_.empty()) {
    c.TextIn(i18n::Tr("editor.saves.no_saves_yet", "No saves yet"), ui::core::AlignCenter, body, th.TextDisabled);
    return;
  }
  // A double click is only noted while the rows are drawn; Load runs after the list is done,
  // outside its callback.
  std::string openSlot;
  widgets::VirtualList(c, c.ID("slots"), body, int64_t(list_.size()), R, scroll_, [&](int64_t i, Rect rr) {
    const save::SlotInfo& s = list_[size_t(i)];
    // The id follows the slot name, so a row keeps its identity when the list is reread and
    // positions move.
    const ui::core::ID id = ui::core::IDOf("saves.row/" + s.Slot);
    if (c.Pressed(id, rr)) {
      sel_ = s.Slot;
      if (c.DoubleClicked(id)) openSlot = s.Slot;
    }
    if (sel_ == s.Slot) c.Rect(rr, th.Selection);
    else if (c.Hot() == id) c.Rect(rr, th.WidgetHot);
    // A save that could not be read stays in the list in the error colour. Its Meta is not used:
    // the file's modification time replaces the saved date, and playtime and objects stay blank.
    const bool bad = bool(s.Err);
    for (const cell& k : savesCells(rr.X, rr.Y, rr.W, rr.H)) {
      std::string text;
      switch (k.col) {
        case 0: text = s.Slot; break;
        case 1: text = bad ? "unreadable" : sceneLabel(s.Meta.Scene); break;
        case 2: text = bad ? modDate(s.Mod) : saveDate(s.Meta.Date, false); break;
        case 3: text = bad ? "" : Playtime(s.Meta.Playtime); break;
        case 4: text = bad ? "" : std::to_string(s.Meta.Objects); break;
        default: text = Size(s.Size); break;
      }
      c.PushClip(k.r);
      c.TextIn(text, kColumns[k.col].right ? ui::core::AlignRight : ui::core::AlignLeft, k.r, bad ? th.Error : th.Text);
      c.PopClip();
    }
  });
  if (!openSlot.empty()) Load(openSlot);
}

// Shows the buttons and contents of the selected slot. The buttons come before the check of the
// loaded document, so a save that cannot be read can still be deleted.
void Panel::details(Context& c, Rect r, save::Store& st, contracts::persistence::Service* svc) {
  const auto& th = c.Theme;
  if (r.W <= 0 || r.H <= 0) return;
  // The selection is kept as a name, so when that slot vanishes from the list the pointer stays
  // null and the hint is shown.
  const save::SlotInfo* s = nullptr;
  for (const auto& info : list_)
    if (info.Slot == sel_) s = &info;
  const float R = th.RowHeight;
  if (s == nullptr) {
    c.PushClip(r);
    c.Text(i18n::Tr("editor.saves.select_a_save", "Select a save to see what it holds"), r.X, r.Y + (R - c.LineHeight()) / 2,
           th.TextDim);
    c.PopClip();
    return;
  }
  // The whole save is loaded only when the slot or its modification time changes, not on each
  // frame. Both are stored before the result is looked at, so a failing save is not tried again
  // until it changes.
  if (docSlot_ != s->Slot || docMod_ != s->Mod) {
    auto d = st.Load(s->Slot);
    docSlot_ = s->Slot;
    docMod_ = s->Mod;
    if (d) {
      doc_ = std::move(*d);
      docErr_ = {};
    } else {
      doc_.reset();
      docErr_ = d.error();
    }
  }
  c.PushClip(r);
  float x = r.X;
  // A copy, so the actions below do not hold a reference into list_.
  const std::string slot = s->Slot;
  // Places the buttons from left to right by advancing x. The id comes from the English text, so
  // it does not depend on the chosen language.
  auto button = [&](std::string_view key, std::string_view en, bool enabled) {
    const std::string label = i18n::Tr(key, en);
    const float w = c.TextSize(label).X + 14;
    const bool hit = savesButton(c, c.ID(en), label, {x, r.Y, w, R}, enabled);
    x += w + 4;
    return hit;
  };
  if (button("editor.saves.load", "Load", svc != nullptr)) Load(slot);
  if (button("editor.saves.overwrite", "Overwrite", svc != nullptr)) {
    // SaveNow reads its name from the field, so the slot is put there first. Marking it as typed
    // keeps it in the field if the save fails; a successful save clears the mark.
    slot_ = slot;
    typed_ = true;
    SaveNow();
  }
  // Deleting needs only the store, so the button works outside Play too.
  if (button("editor.saves.delete", "Delete", true)) Remove(slot);
  const float top = r.Y + R + th.Spacing;
  if (docErr_ || !doc_) {
    c.Text(docErr_ ? docErr_.Text() : std::string(), r.X, top + (R - c.LineHeight()) / 2, th.Error);
    c.PopClip();
    return;
  }
  const save::Doc& d = *doc_;
  std::vector<std::pair<std::string, std::string>> rows = {
      {i18n::Tr("editor.saves.col.slot", "Slot"), s->Slot},
      {i18n::Tr("editor.saves.col.scene", "Scene"), sceneLabel(d.Meta.Scene)},
      {i18n::Tr("editor.saves.col.saved", "Saved"), saveDate(d.Meta.Date, true)},
      {i18n::Tr("editor.saves.col.playtime", "Playtime"), Playtime(d.Meta.Playtime)},
      {i18n::Tr("editor.saves.col.game", "Game"), d.Meta.Game.empty() ? std::string("\u2014") : d.Meta.Game},
      {i18n::Tr("editor.saves.col.engine", "Engine"), d.Meta.Engine.empty() ? std::string("\u2014") : d.Meta.Engine},
      {i18n::Tr("editor.saves.col.objects", "Objects"),
       i18n::Tr("editor.saves.objects_value", "{scene} scene, {spawned} spawned, {destroyed} destroyed",
                {i18n::Str("scene", std::to_string(d.Nodes.size())), i18n::Str("spawned", std::to_string(d.Spawned.size())),
                 i18n::Str("destroyed", std::to_string(d.Destroyed.size()))})},
      {i18n::Tr("editor.saves.col.next_id", "Next id"), std::to_string(d.Meta.Counter + 1)},
  };
  if (!d.Global.empty()) {
    std::string names;
    for (const auto& g : d.Global) names += (names.empty() ? "" : ", ") + g.Name;
    rows.push_back({i18n::Tr("editor.saves.col.global", "Global"), names});
  }
  for (const auto& sec : d.Sections)
    rows.push_back({i18n::Tr("editor.saves.col.section", "Section"), sec.ID + " v" + std::to_string(sec.Version)});
  // Labels take 38 percent of the width within limits: 114 at a width of 300, but 160 at 500,
  // where the share would be 190.
  const float lw = std::clamp(0.38f * r.W, 60.0f, 160.0f);
  const Rect list{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  widgets::VirtualList(c, c.ID("details"), list, int64_t(rows.size()), R + th.Spacing, dscroll_, [&](int64_t i, Rect rr) {
    const auto& [label, value] = rows[size_t(i)];
    c.Text(label, rr.X, c.TextY(rr), th.TextDim);
    c.Text(value, rr.X + lw, c.TextY(rr), th.Text);
  });
  c.PopClip();
}

void Panel::Draw(services::Frame& f, Rect rect) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, rect);
  save::Store* st = d_.Store ? d_.Store() : nullptr;
  if (st == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.saves.saves_are_not_available_this",
                                  "Saves are not available: this run has no player profile"));
    return;
  }
  // suggest follows the reading because its proposal is counted from the names in list_.
  if (f.Now - at_ > 1) {
    list_ = st->List();
    at_ = f.Now;
    suggest();
  }
  contracts::persistence::Service* svc = d_.Service ? d_.Service() : nullptr;
  toolbar(c, *st, svc);
  auto& cur = c.Cursor();
  const float W = cur.W, x = cur.X, y = cur.Y;
  // The height never drops below four rows, so in a very short dock the content may reach past the
  // panel's rectangle.
  const float h = std::max(4 * th.RowHeight, rect.Y + rect.H - y);
  // Side by side when wide, and in a short dock too, where stacked the details would get
  // no room for their Load button.
  if (W >= 640 || (W >= 360 && h < 8 * th.RowHeight)) {
    const float lw = 0.6f * W;
    slots(c, {x, y, lw, h});
    c.Rect({x + lw + th.Spacing, y, 1, h}, th.Border);
    // The divider is 1 wide with one spacing on each side. With W 700 and spacing 6 the list takes
    // 420, the details start 433 in, and 267 remain.
    const float dx = x + lw + 2 * th.Spacing + 1;
    details(c, {dx, y, std::max(0.0f, x + W - dx), h}, *st, svc);
  } else {
    // The list gets 45 percent of the height but at least three rows: with rows of 24, a height of
    // 300 gives 135, while 120 gives 72.
    const float lh = std::max(3 * th.RowHeight, 0.45f * h);
    slots(c, {x, y, W, lh});
    c.Rect({x, y + lh + th.Spacing, W, 1}, th.Border);
    const float dy = y + lh + 2 * th.Spacing + 1;
    details(c, {x, dy, W, std::max(0.0f, y + h - dy)}, *st, svc);
  }
  cur.Y = y + h + cur.Space;
}

}  // namespace vorn::editor::panels::saves
