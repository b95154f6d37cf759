// The animation events page of the project settings.
#include <algorithm>
#include <set>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/animation/editor/editor.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::animation::editor {

namespace ext = vorn::editor::ext;
namespace wd = vorn::ui::widgets;
namespace errs = vorn::core::errs;

// Lets the user edit the project's event table and shows what is wrong with it. Hook wraps
// RunHook, which registers Draw as the settings page; Draw edits the draft in place, takes a free
// name for a new row from NextName and shows the text of ValidationMessage below the rows.
// NextName tries numbers from 1 against the whole list, so Event1 and Event3 give Event2, and it
// ends because the list is finite.
std::string NextName(const std::vector<EventDesc>& events) {
  for (int n = 1;; ++n) {
    std::string name = "Event" + std::to_string(n);
    if (std::none_of(events.begin(), events.end(), [&](const EventDesc& e) { return e.Name == name; })) return name;
  }
}

// Stops at the first bad row, testing empty name, duplicate and payload in that order; names are
// compared exactly.
std::string ValidationMessage(const Settings& s) {
  std::set<std::string, std::less<>> seen;
  for (const EventDesc& e : s.Events) {
    if (e.Name.empty()) return i18n::Tr("editor.animation_settings.empty_name", "An event needs a name");
    if (seen.contains(e.Name))
      return i18n::Tr("editor.animation_settings.duplicate", "Event {name} is declared twice", {i18n::Str("name", e.Name)});
    if (uint8_t(e.Payload) >= 4)
      return i18n::Tr("editor.animation_settings.invalid_payload", "Event {name} has an unknown payload",
                      {i18n::Str("name", e.Name)});
    seen.insert(e.Name);
  }
  return {};
}

bool Draw(vorn::editor::core::context::Editor& ed, engine::module::SectionValue& v) {
  auto s = engine::module::SectionAs<Settings>(v);
  // s is null when the section does not hold Settings; then nothing is drawn and the draft counts
  // as unchanged.
  if (!s || ed.UI == nullptr) return false;
  ui::core::Context& c = *ed.UI;
  wd::Label(c, i18n::Tr("editor.animation_settings.events", "Animation Events"));
  wd::LabelDim(c, i18n::Tr("editor.animation_settings.built_in", "Built in: Footstep (none), Hit (float)"));
  wd::LabelDim(c, i18n::Tr("editor.animation_settings.built_in_readonly", "Built-in events cannot be overridden"));
  bool changed = false;
  {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    if (wd::ButtonRect(c, c.ID("add-event"), i18n::Tr("editor.animation_settings.add_event", "Add event"), r)) {
      s->Events.push_back({NextName(s->Events), PayloadNone});
      changed = true;
    }
  }
  // Needs a variable of its own: payloads holds views, and a view of a temporary string would
  // dangle.
  const std::string none = i18n::Tr("editor.animation_settings.none", "None");
  // The order matters: the index picked in the combo is stored as the PayloadKind, so "float" at 2
  // becomes PayloadKind(2).
  const std::string_view payloads[] = {none, "int", "float", "bool"};
  for (size_t i = 0; i < s->Events.size(); ++i) {
    // Mixes the row number into the ids, since the rows share the names "name", "payload" and
    // "remove".
    c.PushIDInt(int64_t(i));
    wd::Separator(c);
    EventDesc& e = s->Events[i];
    {
      auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.animation_settings.name", "Name"));
      (void)lr;
      if (wd::TextFieldRect(c, c.ID("name"), e.Name, true, vr.X, vr.Y, vr.W, vr.H).Edited) changed = true;
    }
    {
      auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.animation_settings.payload", "Payload"));
      (void)lr;
      int k = int(e.Payload);
      if (wd::Combo(c, c.ID("payload"), &k, payloads, false, vr)) {
        e.Payload = PayloadKind(k);
        changed = true;
      }
    }
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    if (wd::ButtonRect(c, c.ID("remove"), i18n::Tr("editor.animation_settings.delete_event", "Delete event"), r)) {
      // The removed row's field may hold the focus: its editing ends with it.
      c.CancelFocus();
      c.SetComposition("", 0);
      s->Events.erase(s->Events.begin() + ptrdiff_t(i));
      // The break skips the PopID at the end of the loop, so the id pushed for this row is popped
      // here.
      c.PopID();
      changed = true;
      // The erase has invalidated e and moved the next row to index i, so the remaining rows wait
      // for the next draw.
      break;
    }
    c.PopID();
  }
  // Checked after the rows so that the message covers edits made in this very call.
  if (const std::string msg = ValidationMessage(*s); !msg.empty()) {
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    c.PushClip(r);
    c.Text(msg, r.X, c.TextY(r), c.Theme.Error);
    c.PopClip();
  }
  return changed;
}

errs::Status RunHook(ext::Registry& r) {
  std::vector<i18n::Text> words{{"", "animation"}};
  // Skips empty and repeated words, as a translation may read the same as the English text added
  // after it.
  auto add = [&words](const std::string& w) {
    if (w.empty()) return;
    if (std::none_of(words.begin(), words.end(), [&](const i18n::Text& t) { return t.En == w; })) words.push_back({"", w});
  };
  for (auto [key, en] : {std::pair<std::string_view, std::string_view>{"editor.animation_settings.events", "Animation Events"},
                         {"editor.animation_settings.payload", "Payload"}}) {
    for (const std::string& t : i18n::Default().Translations(key)) add(t);
    add(std::string(en));
  }
  if (auto st = r.SettingsPage("animation", Draw, std::move(words)); !st) return st;
  // The navigation lists the page by the module's own word, not the section's title.
  if (auto* ed = r.Editor(); ed != nullptr && ed->Pages) ed->Pages->Relabel("animation", {"editor.animation.title", "Animation"});
  return {};
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::animation::editor
