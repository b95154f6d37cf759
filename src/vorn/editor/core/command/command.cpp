/*
 * Resolves chords and ids to registered commands and runs their actions. The descriptors live in
 * byID, while order holds the same ids in registration sequence; both must change together,
 * because the loops over order use the result of find without a check. Dispatch converts the
 * pressed keys to chords, lets resolve pick a command and hands its id to run. The category list
 * is a cache that Register and Unregister mark stale.
 */
#include "vorn/editor/core/command/command.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::editor::core::command {

namespace input = vorn::platform::input;

// Modifiers are written in a fixed order whatever the bits, so primary plus Alt on S gives
// "Ctrl+Alt+S". Any system name other than "darwin" takes the plain text form.
std::string Shortcut::Format(std::string_view os) const {
  if (IsZero()) return {};
  std::string s;
  if (os == "darwin") {
    if (Mods & ModPrimary) s += "\u2318";
    if (Mods & ModShift) s += "\u21e7";
    if (Mods & ModAlt) s += "\u2325";
  } else {
    if (Mods & ModPrimary) s += "Ctrl+";
    if (Mods & ModShift) s += "Shift+";
    if (Mods & ModAlt) s += "Alt+";
  }
  s += input::Scancode{Key}.String();
  return s;
}

// Label is called afresh each time, so a title can follow the editor's state. Before registration
// nameKey is empty and the raw Name is returned.
std::string Desc::Title() const {
  if (Label) return Label();
  if (nameKey.empty()) return Name;
  return std::string(i18n::Lookup(nameKey, Name));
}

// A command without a Tip gets no lookup, so a translation under its tip key alone would not show.
std::string Desc::TipText() const {
  if (TipFunc) return TipFunc();
  if (!Tip.empty() && !tipKey.empty()) return std::string(i18n::Lookup(tipKey, Tip));
  return Tip;
}

// The main chord comes first, then the alternatives in their order. Chords with key 0 are dropped,
// which also keeps them out of the conflict check.
std::vector<command::Shortcut> Desc::Keys() const {
  std::vector<command::Shortcut> out;
  if (!Shortcut.IsZero()) out.push_back(Shortcut);
  for (const auto& a : Alt)
    if (!a.IsZero()) out.push_back(a);
  return out;
}

// The zero test matters because unbound commands hold an empty chord: without it an empty query
// would match them all.
bool Desc::Matches(const command::Shortcut& s) const {
  if (s.IsZero()) return false;
  if (s == Shortcut) return true;
  return std::any_of(Alt.begin(), Alt.end(), [&](const command::Shortcut& a) { return !a.IsZero() && a == s; });
}

// The hint goes last, as in "Ctrl+A · B · drag" for two chords and the hint "drag".
std::string Desc::KeysText() const {
  std::vector<std::string> parts;
  for (const auto& k : Keys()) parts.push_back(k.String());
  if (!Hint.empty()) parts.push_back(Hint);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " \u00b7 ";
    out += parts[i];
  }
  return out;
}

Mods FromInput(input::Mods m) {
  Mods out = 0;
  if (m.Bits & input::Mods::Ctrl) out |= ModPrimary;
  if (m.Bits & input::Mods::Shift) out |= ModShift;
  if (m.Bits & input::Mods::Alt) out |= ModAlt;
  return out;
}

// Both ends belong to the range. Dispatch skips these keys, so holding a modifier alone is not a
// chord.
bool isModifier(uint16_t sc) { return sc >= 224 && sc <= 231; }

namespace {

errs::Error commandErr(std::string msg, std::string_view id) {
  return errs::New("editor.command", std::move(msg), errs::F("command", std::string(id)));
}
}  // namespace

// Scopes are compared exactly, so a global command and one in "assets" may share a chord, and
// resolve later prefers the scoped one. The command's own id is skipped, which lets Rebind set a
// chord it already has.
errs::Status Registry::checkConflict(std::string_view id, const std::vector<command::Shortcut>& keys,
                                     std::string_view scope) const {
  for (const auto& k : keys) {
    for (const auto& [oid, d] : byID) {
      if (oid == id || d.Scope != scope || !d.Matches(k)) continue;
      return std::unexpected(errs::New("editor.command", "shortcut is already bound", errs::F("command", std::string(id)),
                                       errs::F("other", oid), errs::F("shortcut", k.String())));
    }
  }
  return {};
}

errs::Status Registry::Register(Desc d) {
  if (d.ID.empty() || !d.Run) return std::unexpected(commandErr("command needs an id and a run function", d.ID));
  if (byID.contains(d.ID)) return std::unexpected(commandErr("duplicate command id", d.ID));
  // The checks come before the first change, so a refused command leaves the registry as it was.
  if (auto st = checkConflict(d.ID, d.Keys(), d.Scope); !st) return st;
  if (d.Name.empty()) d.Name = d.ID;
  // The keys derive from the id: "view.zoom" gives "editor.command.view.zoom" and the same with
  // ".tip".
  d.nameKey = "editor.command." + d.ID;
  d.tipKey = d.nameKey + ".tip";
  order.push_back(d.ID);
  // The map key is its own copy, as d is moved into the map by the same call.
  std::string id = d.ID;
  byID.emplace(std::move(id), std::move(d));
  catsOK = false;
  return {};
}

// Replaces the main chord only; the alternatives stay bound.
errs::Status Registry::Rebind(std::string_view id, command::Shortcut s) {
  auto it = byID.find(id);
  if (it == byID.end()) return std::unexpected(commandErr("unknown command", id));
  if (!s.IsZero())
    if (auto st = checkConflict(id, {s}, it->second.Scope); !st) return st;
  // A chord with key 0 clears the binding, and its modifiers are dropped too, so {0, ModPrimary}
  // is stored as {}.
  it->second.Shortcut = s.IsZero() ? command::Shortcut{} : s;
  return {};
}

// The id has to leave both containers, or the next loop over order would dereference the end of
// the map. An unknown id changes nothing.
void Registry::Unregister(std::string_view id) {
  auto it = byID.find(id);
  if (it == byID.end()) return;
  byID.erase(it);
  std::erase(order, id);
  catsOK = false;
}

std::pair<Desc, bool> Registry::Get(std::string_view id) const {
  auto it = byID.find(id);
  if (it == byID.end()) return {Desc{}, false};
  return {it->second, true};
}

// A command without an Enabled callback counts as enabled, an unknown id does not.
bool Registry::Enabled(std::string_view id) const {
  auto it = byID.find(id);
  if (it == byID.end()) return false;
  return !it->second.Enabled || it->second.Enabled();
}

errs::Status Registry::run(std::string_view id, bool fromSearch) {
  auto it = byID.find(id);
  if (it == byID.end()) return std::unexpected(commandErr("unknown command", id));
  // The action may change the registry; it runs from a copy of its callbacks.
  const Desc& d = it->second;
  if (d.Enabled && !d.Enabled()) return std::unexpected(commandErr("command is disabled", id));
  // A search falls back to Run when the command has no SearchRun. The copy stays valid if the
  // action unregisters its own command, so d must not be used after the call.
  auto action = (fromSearch && d.SearchRun) ? d.SearchRun : d.Run;
  // Copied before the action, which may free the text that id points to.
  const std::string key(id);
  auto st = action();
  if (!st) {
    // Reports only failures of the action itself; unknown and disabled commands have already
    // returned above.
    if (OnError) OnError(key, st.error());
    return st;
  }
  return {};
}

// Gives the main chord only. The text is empty for an unknown id and also for an unbound command.
std::string Registry::Shortcut(std::string_view id) const {
  auto it = byID.find(id);
  return it == byID.end() ? std::string() : it->second.Shortcut.String();
}

// A match in the current scope returns at once, while the first global match is merely remembered,
// so a global command registered earlier does not win. Matches from other scopes are passed over.
// The pointer leads into byID and is valid until that command is removed.
const Desc* Registry::resolve(const command::Shortcut& s, std::string_view scope, bool checkEnabled) const {
  const Desc* global = nullptr;
  for (const auto& id : order) {
    const Desc& d = byID.find(id)->second;
    if (!d.Matches(s)) continue;
    // A disabled scoped command is skipped, which lets a global one with the same chord take over.
    if (checkEnabled && d.Enabled && !d.Enabled()) continue;
    if (!scope.empty() && d.Scope == scope) return &d;
    if (!global && d.Scope.empty()) global = &d;
  }
  return global;
}

// Ignores the enabled check, so it also finds a command that Dispatch would pass over.
std::pair<Desc, bool> Registry::Lookup(const command::Shortcut& s, std::string_view scope) const {
  if (const Desc* d = resolve(s, scope, false)) return {*d, true};
  return {Desc{}, false};
}

std::pair<std::string, bool> Registry::Dispatch(const input::State* in, std::string_view scope) {
  if (!in) return {"", false};
  // Every key pressed this frame, also one already released again, with the modifiers it
  // was pressed with: a quick chord between two frames fires once.
  std::string id;
  in->EachPressed([&](input::Scancode sc) {
    // The first key that resolves wins; a key without a command does not stop the search.
    if (!id.empty() || isModifier(sc.Code)) return;
    if (const Desc* d = resolve({sc.Code, FromInput(in->PressMods(sc))}, scope, true)) id = d->ID;
  });
  if (id.empty()) return {"", false};
  (void)Run(id);
  // The id is returned even if the action failed; that error went to OnError when one is set.
  return {id, true};
}

// A pure query: it runs nothing and looks at neither the scope nor the enabled check.
bool Registry::Pressed(std::string_view id, const input::State* in) const {
  auto it = byID.find(id);
  if (it == byID.end() || !in) return false;
  // The bound on the key comes first, so KeyPressed is not asked about a code of 512 or more.
  for (const auto& k : it->second.Keys())
    if (k.Key < 512 && in->KeyPressed(input::Scancode{k.Key}) && k.Mods == FromInput(in->PressMods(input::Scancode{k.Key})))
      return true;
  return false;
}

std::vector<Desc> Registry::All() const {
  std::vector<Desc> out;
  out.reserve(order.size());
  for (const auto& id : order) out.push_back(byID.find(id)->second);
  // Being stable, the sort keeps registration order for equal category and name. Commands without
  // a category come first.
  std::stable_sort(out.begin(), out.end(), [](const Desc& a, const Desc& b) {
    if (a.Category != b.Category) return a.Category < b.Category;
    return a.Name < b.Name;
  });
  return out;
}

std::vector<Desc> Registry::Search(std::string_view query) const {
  const std::string q = vorn::core::strs::LowerRunes(vorn::core::strs::TrimSpace(query));
  auto all = All();
  if (q.empty()) return all;
  // Matches a substring of the name, the shown title or the id, so both the plain and the
  // translated name are found.
  std::erase_if(all, [&](const Desc& d) {
    return vorn::core::strs::LowerRunes(d.Name).find(q) == std::string::npos && vorn::core::strs::LowerRunes(d.Title()).find(q) == std::string::npos &&
           vorn::core::strs::LowerRunes(d.ID).find(q) == std::string::npos;
  });
  return all;
}

std::vector<Desc> Registry::Category(std::string_view category) const {
  std::vector<Desc> out;
  for (const auto& id : order)
    if (const Desc& d = byID.find(id)->second; d.Category == category) out.push_back(d);
  std::stable_sort(out.begin(), out.end(), [](const Desc& a, const Desc& b) { return a.Order < b.Order; });
  return out;
}

// The scope must be equal: asking for a scope does not add the global commands.
std::vector<Desc> Registry::Toolbar(std::string_view scope) const {
  std::vector<Desc> out;
  for (const auto& id : order)
    if (const Desc& d = byID.find(id)->second; d.Toolbar && d.Scope == scope) out.push_back(d);
  std::stable_sort(out.begin(), out.end(), [](const Desc& a, const Desc& b) { return a.Order < b.Order; });
  return out;
}

// Lists categories in the order they first appear in registration. The reference points to the
// cache, whose content is rebuilt by the first call after a command is added or removed.
const std::vector<std::string>& Registry::Categories() {
  if (!catsOK) {
    cats.clear();
    for (const auto& id : order) {
      const auto& c = byID.find(id)->second.Category;
      if (!c.empty() && std::find(cats.begin(), cats.end(), c) == cats.end()) cats.push_back(c);
    }
    catsOK = true;
  }
  return cats;
}

// Scans the commands directly, so it needs no cache and can stay const.
bool Registry::HasCategory(std::string_view category) const {
  return std::any_of(byID.begin(), byID.end(), [&](const auto& kv) { return kv.second.Category == category; });
}

// An empty icon or tip means keep the present one, so this cannot clear either. Unknown ids are
// skipped.
void Registry::Describe(std::string_view id, std::string_view icon, std::string_view tip) {
  auto it = byID.find(id);
  if (it == byID.end()) return;
  if (!icon.empty()) it->second.Icon = std::string(icon);
  if (!tip.empty()) it->second.Tip = std::string(tip);
}

void Registry::DescribeAll(const std::vector<Info>& infos) {
  for (const auto& i : infos) Describe(i.ID, i.Icon, i.Tip);
}

}  // namespace vorn::editor::core::command
