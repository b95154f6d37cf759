// Reference entries written from the module registries rather than from markdown: one
// page per project-file section with its default block and saved fields, the player
// settings page with one entry per setting, and the related pages of components and
// sections, found after indexing.
#include <algorithm>
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::docs {

void projectSections(State& st, const std::vector<std::shared_ptr<const module::Section>>& sections) {
  for (const auto& sp : sections) {
    if (!sp) continue;
    const module::Section& sec = *sp;
    const module::Info* m = st.mod(sec.Owner);
    // The owner ID stands in when the module is not registered or has no display name.
    const std::string ownerName = m != nullptr && !m->DisplayName.empty() ? m->DisplayName : sec.Owner;
    std::string body = "The `" + sec.ID + "` block of `project.vorn`, owned by the " + ownerName + " module.";
    if (sec.Version > 1)
      body += " The current version is " + std::to_string(sec.Version) +
              "; older blocks are migrated when the project loads and rewritten on save.";
    if (!sec.Former.empty()) {
      std::string names;
      // The separator closes one code span and opens the next, while the sentence below supplies
      // the outer backticks: a and b are joined as a`, `b.
      for (const auto& f : sec.Former) names += (names.empty() ? "" : "`, `") + f;
      body += " Older names of the block: `" + names + "`.";
    }
    // The default record is made once: its block for the page, its values for the fields.
    const module::SectionValue def = sec.def ? sec.DefaultValue() : module::SectionValue();
    // The block needs both a default record and an encoder, and one without fields or nested
    // blocks is left out, so the page never shows an empty example.
    if (sec.encode && sec.def) {
      const format::vntext::Node block = sec.encode(def);
      if (!block.Fields.empty() || !block.Blocks.empty()) {
        // Trailing newlines are trimmed so that the closing fence follows the last line of the
        // block directly.
        std::string text = format::vntext::Write(block);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        body += "\n\n## Default block\n\n```vntext\n" + text + "\n```";
      }
    }
    const std::string pageID = "section/" + sec.ID;
    Entry e;
    e.ID = pageID;
    e.Kind = Kind::Page;
    e.Group = "ref-settings";
    e.Owner = sec.Owner;
    e.Order = sec.Order;
    e.Title = sec.Title;
    e.Body = std::move(body);
    add(st, std::move(e));
    // A section without a record type keeps its page but gets no field entries.
    if (sec.Type == nullptr) continue;
    for (const auto& f : sec.Type->Fields) {
      // Transient fields are left out of the reference.
      if (f.Flags.Has(schema::FlagTransient)) continue;
      Entry fe;
      fe.ID = pageID + "." + f.Name;
      fe.Kind = Kind::Field;
      fe.Parent = pageID;
      fe.Owner = sec.Owner;
      fe.Title = f.Name;
      fe.Body = f.Doc;
      fe.Field = fieldInfo(*sec.Type, f, def.Record(), false);
      add(st, std::move(fe));
    }
  }
}

namespace {

// A value equal to one of the choices is shown by the choice's name, and the first equal choice
// wins; other values are formatted as plain data.
std::string secSettingValue(const settings::Desc& d, const schema::Value& v) {
  for (const auto& c : d.Choices)
    if (settings::Equal(c.Value, v)) return c.Name;
  return formatValue(nullptr, v);
}

// Kind Invalid means that no default was declared, and the zero value of the setting takes its
// place.
schema::Value secDefault(const settings::Desc& d) {
  return d.Default.Kind == schema::Kind::Invalid ? settings::zeroOf(d) : d.Default;
}

FieldInfo secSettingInfo(const settings::Desc& d) {
  FieldInfo fi;
  fi.Type = d.Choices.empty() ? std::string(schema::String(d.Kind)) : "choice";
  fi.Default = secSettingValue(d, secDefault(d));
  fi.Range = rangeOf(d.HasMin, d.HasMax, d.Unit, d.Min, d.Max);
  if (!d.Choices.empty()) {
    std::string names;
    // At most eight choice names are listed, so a setting with eleven shows the first eight.
    for (size_t i = 0; i < d.Choices.size() && i < 8; ++i) names += (i ? ", " : "") + d.Choices[i].Name;
    fi.Notes.push_back("one of: " + names);
  }
  if (!d.ChoicesFrom.Section.empty())
    fi.Notes.push_back("one of " + d.ChoicesFrom.Section + (d.ChoicesFrom.List.empty() ? "" : "." + d.ChoicesFrom.List));
  // The notes appear in table order, not in bit order, which is why 32 stands before 8. Bits are
  // tested independently: a value of 5 gives "player setting" followed by "applies after a
  // restart". The numbers must agree with the flag bits of the settings descriptors.
  static constexpr std::pair<uint16_t, std::string_view> kFlagNotes[] = {
      {1, "player setting"},        {2, "project default"},     {4, "applies after a restart"},
      {32, "asks to keep the change"}, {8, "not saved"},        {16, "accessibility option"},
      {64, "control binding"}};
  for (auto [bit, note] : kFlagNotes)
    if (d.Flags.Bits & bit) fi.Notes.emplace_back(note);
  if (d.Preset) fi.Notes.push_back("preset");
  if (!d.Category.empty()) fi.Notes.push_back("category " + d.Category);
  return fi;
}

// Builds the example from the first boolean, integer or float setting in the given order, and
// returns an empty string if there is none. The owner prefix is cut because the example nests the
// name in the owner's block: "audio.volume" of owner audio is written as volume inside audio.
std::string secDefaultsExample(const std::vector<settings::Desc>& sorted) {
  for (const auto& d : sorted) {
    if (d.Kind != schema::Kind::Bool && d.Kind != schema::Kind::Int64 && d.Kind != schema::Kind::Float64) continue;
    std::string shortName = d.ID;
    if (shortName.starts_with(d.Owner + ".")) shortName = shortName.substr(d.Owner.size() + 1);
    return "\n\n```vntext\ndefaults {\n  " + d.Owner + " {\n    " + shortName + "=" +
           formatValue(nullptr, secDefault(d)) + "\n  }\n}\n```";
  }
  return {};
}

}  // namespace

// Settings are ordered by their module's position, then by their own Order, then by ID. The sort
// works on pointers into list, so descriptors are copied only once, in their final order.
void playerSettings(State& st, const std::vector<settings::Desc>& list) {
  if (list.empty()) return;
  std::vector<const settings::Desc*> sorted;
  for (const auto& d : list) sorted.push_back(&d);
  auto docsOrder = [&](const settings::Desc* d) -> int64_t {
    const module::Info* m = st.mod(d->Owner);
    return m != nullptr ? m->DocsOrder : 1000;
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const settings::Desc* a, const settings::Desc* b) {
    const int64_t oa = docsOrder(a), ob = docsOrder(b);
    if (oa != ob) return oa < ob;
    if (a->Order != b->Order) return a->Order < b->Order;
    return a->ID < b->ID;
  });
  std::vector<settings::Desc> copies;
  copies.reserve(sorted.size());
  for (const auto* d : sorted) copies.push_back(*d);
  Entry page;
  page.ID = "section/player";
  page.Kind = Kind::Page;
  page.Owner = "engine";
  page.Group = "ref-settings";
  page.Title = "Player settings";
  // The value is 1048576, far above the 1000 that modules without info get.
  page.Order = int64_t(1) << 20;
  page.Body =
      "Options a player changes on the game's settings screen and the editor keeps in the player profile. A project "
      "gives them its own starting values in the `defaults` block of `project.vorn`; a value there is used until "
      "the player changes it." +
      secDefaultsExample(copies);
  add(st, std::move(page));
  for (const auto& d : copies) {
    Entry e;
    e.ID = "setting/" + d.ID;
    e.Kind = Kind::Field;
    e.Parent = "section/player";
    e.Owner = d.Owner;
    e.Title = d.ID;
    // A setting without documentation falls back to its label, ended with a full stop.
    e.Body = !d.Doc.empty() ? d.Doc : d.Label() + ".";
    e.Field = secSettingInfo(d);
    add(st, std::move(e));
  }
}

void related(State& st) {
  core::strs::StringMap<std::vector<std::string>> linked;
  for (const Entry& e : st.entries) {
    if (e.Kind != Kind::Page) continue;
    for (const auto& link : e.Links) {
      std::string target = link;
      // A link to a field counts for the entry that holds it, so a page linking to a single
      // setting is credited to "section/player".
      if (const Entry* t = st.find(link); t != nullptr && t->Kind == Kind::Field) target = t->Parent;
      auto& list = linked[target];
      // A page that links to the same target twice, or to two of its fields, is listed once.
      if (std::find(list.begin(), list.end(), e.ID) == list.end()) list.push_back(e.ID);
    }
  }
  for (Entry& e : st.entries) {
    // Field entries have a parent and are excluded by that test, and the player settings page is
    // excluded by its ID.
    const bool section = e.Kind == Kind::Page && e.Parent.empty() && e.ID.starts_with("section/") &&
                         e.ID != "section/player";
    if (!e.Component && !section) continue;
    std::vector<std::string> list;
    if (auto it = linked.find(e.ID); it != linked.end()) list = it->second;
    // Entries owned by "engine" get only the pages that link to them. For other owners, top-level
    // pages with the same owner are added, provided their group is known and lies outside the
    // reference section.
    if (e.Owner != "engine") {
      for (const Entry& p : st.entries) {
        if (p.Kind != Kind::Page || !p.Parent.empty() || p.Owner != e.Owner) continue;
        if (std::find(list.begin(), list.end(), p.ID) != list.end()) continue;
        const Group* g = findGroup(st, p.Group);
        if (g == nullptr || g->Section == "reference") continue;
        list.push_back(p.ID);
      }
    }
    // Linking pages come first in the list, so the cut drops owner pages before them: two linking
    // pages and four owner pages leave both linking pages and the first owner page.
    if (list.size() > 3) list.resize(3);
    e.Related = std::move(list);
  }
}

}  // namespace vorn::engine::docs
