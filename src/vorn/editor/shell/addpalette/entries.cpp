// What the palette lists: the component and script entries tested against the target
// nodes, the template and action entries of the create mode, and the category table.

#include <algorithm>
#include <utility>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::shell::addpalette {

namespace {

namespace tpl = vorn::editor::core::templates;
using ui::widgets::palette::Item;

// name is the text rows are looked up by, key the translation key, and title the text passed along
// with it. The views refer to string literals, so they stay valid for the whole run.
struct paletteCat {
  std::string_view name, key, title, icon;
};
// A row with an empty key, as 2D and 3D have, is shown by its name untranslated; an empty icon
// means the category has none.
constexpr paletteCat kPaletteCats[] = {
    {"Engine", "editor.category.engine", "Engine", "cat.transform"},
    {"Node", "editor.category.node", "Node", "cat.node"},
    {"Rendering", "editor.category.rendering", "Rendering", "cat.rendering"},
    {"2D", "", "", "cat.rendering"},
    {"3D", "", "", "cat.3d"},
    {"Camera", "editor.category.camera", "Camera", "cat.camera"},
    {"Physics", "editor.category.physics", "Physics", "comp.rigidbody"},
    {"Audio", "editor.category.audio", "Audio", "cat.audio"},
    {"Animation", "editor.category.animation", "Animation", "anim.graph"},
    {"Gameplay", "editor.category.gameplay", "Gameplay", "cat.game"},
    {"Game", "editor.category.game", "Game", "cat.game"},
    {"Saving", "editor.category.saving", "Saving", "comp.persist"},
    {"Spawning", "editor.category.spawning", "Spawning", "file.prefab"},
    {"Prefabs", "editor.category.prefabs", "Prefabs", "file.prefab"},
    {"Input", "editor.category.input", "Input", "panel.input_devices"},
    {"Debug", "editor.category.debug", "Debug", "panel.debug_draw"},
    {"Settings", "editor.category.settings", "Settings", "cat.settings"},
    {"Data", "editor.category.data", "Data", "file.data"},
    {"UI", "editor.category.ui", "UI", ""},
    {"Lights", "editor.category.lights", "Lights", "cat.render2d"},
    {"Shapes", "editor.category.shapes", "Shapes", ""},
    {"Effects", "editor.category.effects", "Effects", "cat.particles"},
    {"Empty", "editor.category.empty", "Empty", ""},
    {"Scripts", "editor.category.scripts", "Scripts", "cat.scripts"},
};

// Null for a category outside the table; the callers then show it under its own name and without
// an icon.
const paletteCat* findPaletteCat(std::string_view c) {
  for (const auto& row : kPaletteCats)
    if (row.name == c) return &row;
  return nullptr;
}

// The scripts attached to a node, by type name.
const scene::scriptcomp::ScriptComponent* paletteScriptsOf(scene::Scene& s, scene::NodeHandle h) {
  // Null has two causes: engine.Script is not registered, or the node has none. The cast relies on
  // the component being fetched by that type's own ID.
  const schema::TypeDescriptor* t = s.Registry()->ByName("engine.Script");
  if (t == nullptr) return nullptr;
  return static_cast<const scene::scriptcomp::ScriptComponent*>(s.GetByType(h, t->ID));
}

}  // namespace

// Lighting and Lights become one category, so rows from both stand together; other names pass
// through unchanged.
std::string paletteCategory(std::string_view c) { return c == "Lighting" ? std::string("Lights") : std::string(c); }

std::string CategoryTitle(std::string_view cat) {
  const paletteCat* row = findPaletteCat(cat);
  if (row == nullptr || row->key.empty()) return std::string(cat);
  return i18n::Tr(row->key, row->title);
}

std::string CategoryIcon(std::string_view cat) {
  const paletteCat* row = findPaletteCat(cat);
  return row == nullptr ? std::string() : std::string(row->icon);
}

// Stops at the first live node that has the type, so an absent type costs a walk over the full
// scene.
bool inScene(scene::Scene& s, uint64_t type) {
  for (scene::NodeHandle h : s.PreOrder())
    if (s.IsAlive(h) && s.GetByType(h, type) != nullptr) return true;
  return false;
}

// Refills items_ and entries_, which share an index: row i of the list acts through entry i. Both
// are emptied together, and the builders below push one of each per row; a push to only one would
// pair later rows with the wrong entry.
void Service::collect() {
  entries_.clear();
  items_.clear();
  pal_.RecentTitle = i18n::Tr("editor.addpalette.recent", "Recent");
  pal_.FavoritesTitle = i18n::Tr("editor.addpalette.favorites", "Favorites");
  if (mode_ == ModeComponents) {
    pal_.Title = i18n::Tr("editor.addpalette.add_component", "Add Component");
    if (nodes_.size() > 1) pal_.Title += " to " + std::to_string(nodes_.size()) + " nodes";
    pal_.Hint = i18n::Tr("editor.addpalette.add_hint", "Enter add · Shift+Enter add more · Ctrl+D favorite · Esc close");
    components();
    scripts();
  } else {
    pal_.Title = i18n::Tr("editor.addpalette.create", "Create");
    pal_.Hint =
        i18n::Tr("editor.addpalette.create_hint", "Enter create · Shift+Enter create more · Ctrl+D favorite · Esc close");
    templates();
  }
}

void Service::components() {
  if (doc_ == nullptr || doc_->Scene() == nullptr || d_.Meta == nullptr) return;
  scene::Scene& s = *doc_->Scene();
  const schema::Registry& reg = *s.Registry();
  std::vector<const schema::TypeDescriptor*> types = reg.Components();
  // Stable, so types of equal rank keep the registry's order.
  std::stable_sort(types.begin(), types.end(), [&](const auto* a, const auto* b) {
    return d_.Meta->Rank(*a) < d_.Meta->Rank(*b);
  });
  const schema::TypeDescriptor* unknown = reg.ByName("engine.Unknown");
  for (const schema::TypeDescriptor* t : types) {
    // engine.Unknown may be unregistered, hence the null test. engine.Script is left out because
    // scripts() gives the scripts rows of their own.
    if ((unknown != nullptr && t->ID == unknown->ID) || t->FullName == "engine.Script" || t->Hidden) continue;
    const ext::inspect::Meta m = d_.Meta->Meta(*t);
    entry e;
    e.kind = entryComponent;
    e.td = t;
    // fit also fills e.nodes and e.skip, so it has to run before e is moved into the list.
    std::string why = fit(s, *t, e);
    Item it;
    // The prefixes comp:, script:, tpl: and act: keep the kinds apart. Recents, favourites and use
    // counts are stored by these keys, so changing a prefix cuts rows off from their saved record.
    it.Key = "comp:" + t->FullName;
    it.Label = m.DisplayName;
    it.Keywords = schema::SearchNames(schema::EngineCatalog(), *t);
    it.Category = paletteCategory(m.Category);
    it.Icon = m.Icon;
    it.Detail = m.Badge;
    it.Disabled = std::move(why);
    entries_.push_back(std::move(e));
    items_.push_back(std::move(it));
  }
}

// Splits the targets into e.nodes, which can take the type, and e.skip, which names the others
// with their reasons. One fitting node is enough to enable the row, and the result is then empty;
// otherwise it is the first skipped node's reason. With a sprite for a 2D node that has one and a
// 3D node, both are skipped and the answer is "already on the node".
std::string Service::fit(scene::Scene& s, const schema::TypeDescriptor& t, entry& e) const {
  // Refused before the targets are looked at, so both lists stay empty.
  if (t.SceneUnique && (nodes_.size() > 1 || inScene(s, t.ID))) return i18n::Tr("editor.addpalette.one_per_scene", "one per scene");
  std::string first;
  for (const NodeID id : nodes_) {
    const scene::NodeHandle h = s.Handle(id);
    // A node that is gone lands in neither list; if all are gone, the fallback text at the end is
    // used.
    if (h.IsZero() || !s.IsAlive(h)) continue;
    std::string why;
    if (s.GetByType(h, t.ID) != nullptr) {
      why = i18n::Tr("editor.addpalette.already_on_node", "already on the node");
    } else if (s.Accepts(h, t.ID)) {
      // Conflicts are tested before requirements, so a node with both problems reports the
      // conflict.
      if (const schema::TypeDescriptor* other = scene::mutate::Conflict(s, t, h)) {
        why = i18n::Tr("editor.addpalette.conflict", "{a} and {b} drive the same node",
                       {i18n::Str("a", d_.Meta->Meta(t).DisplayName), i18n::Str("b", d_.Meta->Meta(*other).DisplayName)});
      } else if (auto req = scene::mutate::RequiredPick(s, t, h, {}); !req) {
        const auto* c = req.error().As<errs::Coded>();
        why = c != nullptr ? c->Msg : req.error().Text();
      } else {
        e.nodes.push_back(id);
        continue;
      }
    } else {
      why = t.Space == schema::SpaceKind::ThreeD ? i18n::Tr("editor.addpalette.needs_3d_node", "needs a 3D node")
                                                 : i18n::Tr("editor.addpalette.needs_2d_node", "needs a 2D node");
    }
    e.skip.push_back(i18n::Tr("editor.addpalette.skipped_node", "{node} ({why})",
                              {i18n::Str("node", s.Name(h)), i18n::Str("why", why)}));
    // why is moved from only after the skip text has used it.
    if (first.empty()) first = std::move(why);
  }
  if (!e.nodes.empty()) return {};
  return first.empty() ? i18n::Tr("editor.addpalette.no_node_fits", "no node fits") : first;
}

// Unlike a component, a script is tested only for being attached already; space, conflicts and
// requirements play no part here.
void Service::scripts() {
  if (doc_ == nullptr || doc_->Scene() == nullptr) return;
  scene::Scene& s = *doc_->Scene();
  for (const schema::TypeRef& ref : s.Registry()->Scripts()) {
    const schema::TypeDescriptor& t = *ref;
    if (t.Hidden) continue;
    entry e;
    e.kind = entryScript;
    e.td = &t;
    for (const NodeID id : nodes_) {
      const scene::NodeHandle h = s.Handle(id);
      if (h.IsZero() || !s.IsAlive(h)) continue;
      const auto* sc = paletteScriptsOf(s, h);
      if (sc != nullptr && sc->Index(t.FullName) >= 0)
        e.skip.push_back(i18n::Tr("editor.addpalette.skipped_node", "{node} ({why})",
                                  {i18n::Str("node", s.Name(h)),
                                   i18n::Str("why", i18n::Tr("editor.addpalette.already_on_node", "already on the node"))}));
      else
        e.nodes.push_back(id);
    }
    Item it;
    it.Key = "script:" + t.FullName;
    // game.ai.Patrol gets its label from Patrol and the detail game/ai; a name without a dot is
    // used whole and has no detail.
    const size_t dot = t.FullName.rfind('.');
    it.Label = schema::Humanize(dot == std::string::npos ? std::string_view(t.FullName)
                                                         : std::string_view(t.FullName).substr(dot + 1));
    if (dot != std::string::npos) {
      it.Detail = t.FullName.substr(0, dot);
      std::replace(it.Detail.begin(), it.Detail.end(), '.', '/');
    }
    it.Category = "Scripts";
    it.Icon = "comp.script";
    if (e.nodes.empty()) it.Disabled = i18n::Tr("editor.addpalette.already_on_node", "already on the node");
    entries_.push_back(std::move(e));
    items_.push_back(std::move(it));
  }
}

void Service::templates() {
  if (doc_ != nullptr && d_.Templates != nullptr) {
    for (const tpl::Section& sec : tpl::Layout(*d_.Templates, place_)) {
      for (const tpl::Template& t : sec.Items) {
        Item it;
        it.Key = "tpl:" + t.ID;
        it.Label = tpl::Title(t);
        // The English name still finds it.
        if (it.Label != t.Name) it.Keywords.push_back(t.Name);
        // A section without a title goes under Node.
        it.Category = paletteCategory(sec.Title.empty() ? std::string_view("Node") : std::string_view(sec.Title));
        it.Icon = t.Icon;
        entry e;
        e.kind = entryTemplate;
        e.tpl = t;
        entries_.push_back(std::move(e));
        items_.push_back(std::move(it));
      }
    }
  }
  // Once At2 or At3 is set, the list ends with the templates; actions are offered only without
  // such a point.
  if (place_.At2 || place_.At3) return;
  std::vector<Action> acts;
  // The callback is optional, and it is asked again each time the list is gathered.
  if (d_.Actions) acts = d_.Actions();
  for (Action& a : acts) {
    Item it;
    it.Key = "act:" + a.Key;
    it.Label = a.Name;
    it.Category = paletteCategory(a.Category);
    it.Icon = a.Icon;
    entry e;
    e.kind = entryAction;
    // The action is moved last, after the row has read its key, name, category and icon.
    e.act = std::move(a);
    entries_.push_back(std::move(e));
    items_.push_back(std::move(it));
  }
}

}  // namespace vorn::editor::shell::addpalette
