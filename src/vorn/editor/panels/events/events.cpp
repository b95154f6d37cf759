/*
 * Turns the recorder of the play world into a filtered list of events. Sync and Draw look the
 * recorder up anew, send it the break and node settings, copy its records when its revision has
 * moved, and rebuild a list of indices into that copy. View, Export and the row callback read
 * those indices, so they see what the last refresh left. The node selection decides what gets
 * recorded, while kind, frame, replay and search only decide what is visible. Check sends the
 * settings and asks for a trip without touching the copied records.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/events/events.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::events {

namespace widgets = vorn::ui::widgets;
using vorn::core::ids::NodeID;

std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      // The backslash is doubled so that a backslash followed by n in the source text cannot be
      // mistaken for an escaped line break.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The comparison uses the unsigned byte: with a signed char, UTF-8 bytes would be negative
        // and count as control characters. Bytes from 0x80 up pass through unchanged.
        if (b < 0x20 || b == 0x7f) {
          // Room for the backslash, the x, two hex digits and the terminating zero.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", b);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

namespace {
// These two kinds have no toolbar button, so refresh ignores their Show flag and apply adds them
// to every break mask.
bool alwaysShown(recorder::Kind k) { return k == recorder::Kind::Animation || k == recorder::Kind::Custom; }

}  // namespace

Panel::Panel(Deps d) : d_(std::move(d)) { Show.fill(true); }

std::string Panel::Title() const { return i18n::Tr("editor.events.title", "Event Monitor"); }

// Only stores the filter; the visible list follows at the next refresh.
void Panel::Focus(uint64_t frame) {
  frame_ = frame;
  scroll_ = 0;
}

// Returns null while there is no world or the world has no recorder. In that case *s is not
// written, so callers set it to null beforehand.
recorder::Recorder* Panel::source(scene::Scene** s) const {
  engine::World* w = d_.World ? d_.World() : nullptr;
  if (w == nullptr || w->Recorder == nullptr) return nullptr;
  if (s != nullptr) *s = engine::ServiceOf<scene::Scene>(w, "scene").get();
  return w->Recorder;
}

// Runs on each Sync and Draw, and on Check while Break is on, so repeated calls with unchanged
// settings must do no harm.
void Panel::apply(recorder::Recorder& r) {
  if (Break) {
    uint32_t mask = recorder::Bit(recorder::Kind::Animation) | recorder::Bit(recorder::Kind::Custom);
    for (int k = 0; k < recorder::kKinds; ++k)
      if (Show[size_t(k)]) mask |= recorder::Bit(recorder::Kind(k));
    r.BreakOn(mask, BreakText);  // the same settings again leave a pending trip alone
  } else {
    r.BreakOn(0, "");
  }
  std::vector<NodeID> nodes;
  if (Selected && d_.Selection != nullptr) {
    const auto sel = d_.Selection->Selected();
    nodes.assign(sel.begin(), sel.end());
  }
  // src_ still names the recorder of the last refresh here, which is how a new one is noticed and
  // given its filter. So apply has to run before refresh; the other way round, a new recorder with
  // an unchanged selection would never get the filter.
  if (&r == src_ && nodes == lastSel_) return;
  // The node list is empty both when Selected is off and when it is on with nothing selected, so
  // the recorder is told the same in both cases.
  r.SetFilter(recorder::kAllKinds, nodes);
  lastSel_ = std::move(nodes);
}

// Escapes a copy of the record before formatting it, which keeps game text from breaking the line.
// Living nodes appear by name, others by the first eight characters of their ID.
std::string Panel::line(const recorder::Record& rec, scene::Scene* s) const {
  recorder::Record r = rec;
  r.Name = OneLine(rec.Name);
  r.Detail = OneLine(rec.Detail);
  return r.Line([s](NodeID id) {
    if (s != nullptr) {
      const scene::NodeHandle h = s->Handle(id);
      if (!h.IsZero() && s->IsAlive(h)) return OneLine(s->Name(h));
    }
    return id.String().substr(0, 8);
  });
}

void Panel::refresh(recorder::Recorder& r, scene::Scene* s) {
  // The records are copied again only for another recorder or a new revision, while the view below
  // is rebuilt every time because the settings are public fields that can change without notice.
  if (&r != src_ || r.Revision() != rev_) {
    recs_.clear();
    r.Snapshot(recs_);
    rev_ = r.Revision();
    // The selected row is an index into recs_, which means nothing in the records of another
    // recorder.
    if (&r != src_) sel_ = -1;
  }
  src_ = &r;
  query_ = vorn::core::strs::LowerASCII(vorn::core::strs::TrimSpace(Search));
  view_.clear();
  for (size_t i = 0; i < recs_.size(); ++i) {
    const recorder::Record& rec = recs_[i];
    const auto k = uint8_t(rec.Kind);
    // The range test comes first because it guards the index into Show.
    if (k < recorder::kKinds && !Show[k] && !alwaysShown(rec.Kind)) continue;
    if (rec.Replayed && !Replayed) continue;
    if (frame_ != 0 && rec.Frame != frame_) continue;
    // The search runs over the formatted line, so node names and details match too. It stands last
    // because formatting is the costliest test.
    if (!query_.empty() && vorn::core::strs::LowerASCII(line(rec, s)).find(query_) == std::string::npos) continue;
    view_.push_back(i);
  }
}

void Panel::Sync() {
  scene::Scene* s = nullptr;
  recorder::Recorder* r = source(&s);
  // Without a recorder the last records and view are kept, so they can still be read and exported
  // after Play ends.
  if (r == nullptr) return;
  apply(*r);
  refresh(*r, s);
}

// The pointers lead into recs_ and are valid only until a refresh copies the records again.
std::vector<const recorder::Record*> Panel::View() const {
  std::vector<const recorder::Record*> out;
  for (size_t i : view_) out.push_back(&recs_[i]);
  return out;
}

std::pair<std::string, bool> Panel::Check() {
  recorder::Recorder* r = source(nullptr);
  if (r == nullptr || !Break) return {};
  // Sends the current settings before asking, so a changed kind or text counts from this call on.
  apply(*r);
  auto tripped = r->Tripped();
  if (!tripped) return {};
  return {std::string(recorder::String(tripped->Kind)) + " " + tripped->Name, true};
}

// Writes the view as the last refresh left it. With no running world the scene stays null and line
// falls back to shortened node IDs.
void Panel::Export() {
  scene::Scene* s = nullptr;
  (void)source(&s);
  std::string text;
  for (size_t i : view_) text += line(recs_[i], s) + "\n";
  auto [path, err] = core::state::WriteEvents(d_.Root, text);
  // The file is written before this test, so the export also works without a notice service.
  if (d_.Notices == nullptr) return;
  if (err) {
    d_.Notices->Notify(core::context::LevelError,
                       i18n::Tr("editor.events.cannot_write_the_event_log", "cannot write the event log: {error}",
                                {i18n::Str("error", err.Text())}));
    return;
  }
  d_.Notices->Notify(core::context::LevelInfo, i18n::Tr("editor.events.event_log_written_to_path",
                                                        "Event log written to {path}", {i18n::Str("path", path)}));
}

void Panel::toolbar(ui::core::Context& c) {
  auto& cur = c.Cursor();
  const float left = cur.X, right = cur.X + cur.W, h = cur.RowH;
  float x = left, y = cur.Y;
  for (recorder::Kind k : kToolbarKinds) {
    const std::string_view name = recorder::String(k);
    const float w = c.TextSize(name).X + 16;
    bool on = Show[uint8_t(k)];
    if (widgets::ToggleButton(c, c.ID(name), name, &on, {x, y, w, h})) Show[uint8_t(k)] = on;
    x += w + 4;
  }
  // If less than 120 is left beside the kind buttons, the search field moves to a row of its own.
  if (right - x < 120) {
    y += h + cur.Space;
    x = left;
  }
  widgets::SearchField(c, c.ID("search"), &Search, {x, y, std::max(0.0f, right - x), h});
  y += h + cur.Space;
  x = left;
  widgets::ToggleButton(c, c.ID("selected"), i18n::Tr("editor.events.selected_nodes", "Selected nodes"), &Selected,
                        {x, y, 130, h});
  x += 134;
  widgets::ToggleButton(c, c.ID("replayed"), i18n::Tr("editor.events.show_replayed", "Show replayed"), &Replayed,
                        {x, y, 130, h});
  x += 134;
  if (frame_ != 0) {
    const std::string label = i18n::Tr("editor.events.frame_formatuint", "frame {formatuint}  \u00d7",
                                       {i18n::Str("formatuint", std::to_string(frame_))});
    // This button exists only while a frame filter is set, and a click on it removes the filter.
    if (widgets::ButtonRect(c, c.ID("frame"), label, {x, y, 130, h})) Focus(0);
    x += 134;
  }
  if (widgets::ButtonRect(c, c.ID("export"), i18n::Tr("editor.events.export", "Export"), {x, y, 70, h})) Export();
  x += 74;
  widgets::ToggleButton(c, c.ID("break"), i18n::Tr("editor.events.break_on", "Break on"), &Break, {x, y, 110, h});
  x += 114;
  if (right - x > 40) widgets::TextFieldRect(c, c.ID("breaktext"), BreakText, true, x, y, right - x, h);
  cur.Y = y + h + cur.Space;
}

void Panel::Draw(services::Frame& f, Rect rect) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, rect);
  scene::Scene* s = nullptr;
  recorder::Recorder* r = source(&s);
  if (r == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.events.events_of_the_running_game",
                                  "Events of the running game appear here while Play runs"));
    return;
  }
  // The toolbar is drawn after the refresh, so a setting changed there takes effect in the list on
  // the next draw.
  apply(*r);
  refresh(*r, s);
  toolbar(c);
  std::string counts;
  // These numbers come from the recorder and not from the view, so the filters of the panel do not
  // lower them.
  const auto n = r->Counts();
  for (recorder::Kind k : kToolbarKinds)
    counts += std::string(recorder::String(k)) + " " + std::to_string(n[uint8_t(k)]) + "   ";
  widgets::LabelDim(c, counts);
  auto& cur = c.Cursor();
  const Rect list{rect.X, cur.Y, rect.W, std::max(0.0f, rect.Y + rect.H - cur.Y)};
  const ui::core::ID base = c.ID("rows");
  widgets::VirtualList(c, c.ID("list"), list, int64_t(view_.size()), th.RowHeight, scroll_, [&](int64_t i, Rect rr) {
    const size_t at = view_[size_t(i)];
    const recorder::Record& rec = recs_[at];
    // The ID is built from the record's index in recs_ instead of its row, so a change of filter
    // does not hand a pressed or hot state to another record.
    const ui::core::ID id = ui::core::IDSeq(base, uint32_t(at));
    if (c.Pressed(id, rr)) {
      sel_ = int64_t(at);
      // Choosing a row also selects its owner in the editor. With Selected on, that changes which
      // nodes are recorded from the next apply on.
      if (!rec.Owner.IsZero() && d_.Selection != nullptr) {
        const NodeID one[] = {rec.Owner};
        d_.Selection->Select(one);
      }
    }
    if (sel_ == int64_t(at)) c.Rect(rr, th.SelectionDim);
    else if (c.Hot() == id) c.Rect(rr, th.WidgetHot);
    if (s != nullptr && !rec.Owner.IsZero()) {
      const scene::NodeHandle h = s->Handle(rec.Owner);
      // The node may have died since the event was recorded; then the row keeps its text but has
      // no icon or path.
      if (!h.IsZero() && s->IsAlive(h)) {
        const Rect icon{rr.X + 4, rr.Y + (rr.H - 16) / 2, 16, 16};
        widgets::IconIn(c, core::props::NodeIconOf(*s, h).Icon, icon, th.TextDim);
        widgets::TooltipAfter(c, id, s->Path(h), 0.5);
      }
    }
    c.PushClip(rr);
    c.Text(line(rec, s), rr.X + 24, c.TextY(rr), rec.Kind == recorder::Kind::Fault ? th.Error : th.Text);
    c.PopClip();
  });
}

}  // namespace vorn::editor::panels::events
