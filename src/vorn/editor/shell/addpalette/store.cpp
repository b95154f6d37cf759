// The palette's record file: read once per service, written after every use and star.
// A missing, unreadable or foreign file is an empty record; the next write replaces it.

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell::addpalette {

namespace {

namespace vntext = vorn::format::vntext;

// Indexed by mode, components first, for both writing and reading. Renaming a head makes the lists
// stored under the old one read as empty.
constexpr std::string_view kModeHeads[2] = {"components", "create"};

vntext::Value paletteStrings(const std::vector<std::string>& list) {
  vntext::ValueList items;
  for (const auto& s : list) items.push_back(vntext::String(s));
  return vntext::List(std::move(items));
}

// A missing attribute or one that is not a list gives an empty result, and elements that are not
// strings are dropped. The first of equal keys keeps its place: "a", 3, "b", "a" reads as "a",
// "b".
std::vector<std::string> paletteReadStrings(const vntext::Node& n, std::string_view name) {
  std::vector<std::string> out;
  const vntext::Value* v = n.Attr(name);
  if (v == nullptr || v->Kind() != vntext::KindList) return out;
  // Keys already taken, by view into the parsed file: a long list (a damaged file) costs
  // one lookup a key, not a walk of the keys before it.
  std::unordered_set<std::string_view> seen;
  for (const auto& e : v->List())
    if (e.Kind() == vntext::KindString && seen.insert(e.Str()).second) out.emplace_back(e.Str());
  return out;
}

// Each element is searched for only among those after it, so every pair is compared once. The cost
// grows with the square of the length.
bool paletteHasTwice(const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (std::find(list.begin() + ptrdiff_t(i) + 1, list.end(), list[i]) != list.end()) return true;
  return false;
}

}  // namespace

// Attribute names and heads must match those decodeStore() looks for, since a name it does not
// find reads as an empty list there.
std::string encodeStore(const store& s) {
  vntext::Node root;
  root.Head = "palette";
  root.Attrs.push_back({"version", vntext::Int(1), {}});
  for (int m = 0; m < 2; ++m) {
    vntext::Node n;
    n.Head = std::string(kModeHeads[m]);
    n.Attrs.push_back({"recent", paletteStrings(s.modes[m].recent), {}});
    n.Attrs.push_back({"favorites", paletteStrings(s.modes[m].favs), {}});
    n.Attrs.push_back({"open", paletteStrings(s.modes[m].open), {}});
    root.Blocks.push_back(std::move(n));
  }
  for (const auto& [key, count] : s.uses) {  // std::map: ascending byte order
    vntext::Node n;
    n.Head = "use";
    n.Attrs.push_back({"key", vntext::String(key), {}});
    n.Attrs.push_back({"count", vntext::Int(count), {}});
    root.Blocks.push_back(std::move(n));
  }
  return vntext::Write(root);
}

store decodeStore(std::string_view text) {
  store s;
  auto parsed = vntext::Parse(text, "palette.vntext");
  // Text that does not parse or has another root head gives the empty record, so the caller has no
  // error to handle.
  if (!parsed || parsed->Head != "palette") return s;
  for (const vntext::Node& b : parsed->Blocks) {
    for (int m = 0; m < 2; ++m)
      if (b.Head == kModeHeads[m])
        s.modes[m] = {paletteReadStrings(b, "recent"), paletteReadStrings(b, "favorites"),
                      paletteReadStrings(b, "open")};
    if (b.Head != "use") continue;
    const vntext::Value* key = b.Attr("key");
    const vntext::Value* count = b.Attr("count");
    if (key == nullptr || key->Kind() != vntext::KindString || key->Str().empty()) continue;
    // Counts of zero or less are dropped, which keeps the rule paletteBroken() checks: a stored
    // use has a key and a count of at least 1.
    if (count == nullptr || count->Kind() != vntext::KindInt || count->Int() <= 0) continue;
    s.uses[std::string(key->Str())] = count->Int();
  }
  return s;
}

// Returns the first broken rule as text, or an empty string when all hold. It changes nothing, so
// it can run after each change to the record or the items.
std::string paletteBroken(const store& s, Mode mode, std::span<const NodeID> targets, std::span<const entry> entries,
                          std::span<const ui::widgets::palette::Item> items) {
  static constexpr std::string_view kListNames[3] = {"recent", "favourites", "open categories"};
  for (int m = 0; m < 2; ++m) {
    const std::vector<std::string>* lists[3] = {&s.modes[m].recent, &s.modes[m].favs, &s.modes[m].open};
    for (int k = 0; k < 3; ++k)
      if (paletteHasTwice(*lists[k])) return std::string(kListNames[k]) + " of a mode hold a key twice";
  }
  for (const auto& [key, count] : s.uses)
    if (key.empty() || count < 1) return "a use count is below 1 or has no key";
  // entries and items are parallel: the same index means the same row. This must be checked before
  // the loop below, which reads entries by the index of items.
  if (entries.size() != items.size()) return "items and entries differ in number";
  if (mode == ModeCreate && !targets.empty()) return "the create mode has target nodes";
  const std::vector<std::string>& favs = s.modes[mode == ModeCreate ? 1 : 0].favs;
  for (size_t i = 0; i < items.size(); ++i) {
    const ui::widgets::palette::Item& it = items[i];
    // Both sides are truth values, so this catches a starred item missing from the favourites as
    // well as a favourite shown without its star.
    if (it.Starred != (std::find(favs.begin(), favs.end(), it.Key) != favs.end()))
      return "item " + it.Key + " is starred apart from the favourites";
    const entry& e = entries[i];
    for (size_t n = 0; n < e.nodes.size(); ++n) {
      if (std::find(targets.begin(), targets.end(), e.nodes[n]) == targets.end())
        return "item " + it.Key + " has a target the palette was not opened for";
      if (std::find(e.nodes.begin() + ptrdiff_t(n) + 1, e.nodes.end(), e.nodes[n]) != e.nodes.end())
        return "item " + it.Key + " has a target twice";
    }
    const bool byNodes = e.kind == entryComponent || e.kind == entryScript;
    // A component or script row must have either targets or a reason for being disabled. Enabled
    // with no nodes gives true == true and disabled with two nodes gives false == false; both are
    // reported.
    if (byNodes && it.Disabled.empty() == e.nodes.empty())
      return "item " + it.Key + " is enabled apart from its targets";
  }
  return {};
}

std::string Service::validate() const { return paletteBroken(store_, mode_, nodes_, entries_, items_); }

void Service::load() {
  if (loaded_ || d_.Root.empty()) return;
  // Set before the read, so a failed read is not tried again and later openings keep the record in
  // memory with the uses and stars added since.
  loaded_ = true;
  auto bytes = core::state::LoadPalette(d_.Root);
  store_ = bytes ? decodeStore(*bytes) : store{};
  // The items are collected after this, so only the record itself is checked here.
  VORN_VALIDATE(paletteBroken(store_, ModeComponents, {}, {}, {}));
}

void Service::save() {
  // Without a root there is nowhere to write, so the record lives only as long as the service.
  if (d_.Root.empty()) return;
  auto st = core::state::SavePalette(d_.Root, encodeStore(store_));
  // A failed write only warns. The record in memory is kept, and the next use or star writes it
  // whole again.
  if (st || d_.Ctx == nullptr) return;
  const i18n::Arg args[] = {i18n::Str("error", st.error().Text())};
  d_.Ctx->Notify(core::context::LevelWarning,
                 i18n::Note("editor.addpalette.cannot_save_the_palette_state", "cannot save the palette state: {error}",
                            args));
}

}  // namespace vorn::editor::shell::addpalette
