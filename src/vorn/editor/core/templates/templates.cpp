// The template registry, asset drops, the create menu layout and placing a template's
// node into the open scene document.
#include "vorn/editor/core/templates/templates.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::templates {

namespace cmds = vorn::editor::core::history::commands;
namespace mathx = vorn::core::mathx;
using scene::NodeHandle;

// With a 3D point only 3D templates fit, with a 2D point only the others, and with neither every
// template does. The 3D point is looked at first, so it decides if both are set.
bool Place::Fits(const Template& t) const {
  if (At3) return t.Space == scene::Space::ThreeD;
  if (At2) return t.Space != scene::Space::ThreeD;
  return true;
}

scene::Space SpaceOf(schema::SpaceKind k) {
  return k == schema::SpaceKind::ThreeD ? scene::Space::ThreeD : scene::Space::TwoD;
}

NodeHandle createNode(scene::Scene& s, NodeHandle parent, bool is3D, std::string_view name) {
  if (is3D) {
    // A refused creation becomes the zero handle, which the builders below test before they run a
    // setup on the node.
    auto h = s.CreateIn(parent, name, ids::NodeID{}, scene::Space::ThreeD);
    return h ? *h : NodeHandle{};
  }
  return s.Create(parent, name);
}

// For example, "particles.particle system" gives "editor.template.particles.particle_system". The
// cast to unsigned char is needed because isalnum is undefined for negative char values.
std::string TitleKey(std::string_view id) {
  std::string key = "editor.template.";
  // Ids may hold spaces and dashes ("particles.particle system"); keys are words.
  for (char c : id) key += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
  return key;
}

std::string Title(const Template& t) {
  // Without an id there is no message key to look up, so the name is shown untranslated.
  if (t.ID.empty()) return t.Name;
  return i18n::Tr(TitleKey(t.ID), t.Name);
}

errs::Result<Template> FromDesc(const engine::module::TemplateDesc& d) {
  if (!d.Setup)
    return std::unexpected(errs::New("editor.panel", "template setup has an unsupported type", errs::F("template", d.ID),
                                     errs::F("module", d.Owner)));
  Template t;
  t.ID = d.ID;
  t.Name = d.Name;
  t.Category = d.Category;
  t.Menu = d.Menu;
  t.Icon = d.Icon;
  t.Module = d.Owner;
  t.Builtin = d.Builtin;
  t.Space = SpaceOf(d.Space);
  // The created node may be named differently from the menu entry: Name "Lamp" with Node
  // "LampNode" lists "Lamp" and creates "LampNode".
  const std::string node = d.Node.empty() ? d.Name : d.Node;
  const bool is3D = t.Space == scene::Space::ThreeD;
  // Captures copies of the name and the setup, so the template keeps working after the description
  // is gone.
  t.Build = [node, is3D, setup = d.Setup](scene::Scene& s, NodeHandle parent) {
    NodeHandle h = createNode(s, parent, is3D, node);
    if (!h.IsZero()) setup(s, h);
    return h;
  };
  return t;
}

// ---- the registry ----------------------------------------------------------------------

errs::Status Registry::Load(const std::vector<engine::module::TemplateDesc>& descs) {
  // A failing description is collected and the loop goes on, so the good ones before and after it
  // are registered even though the result is an error. Callers must not read an error as "nothing
  // loaded".
  std::vector<errs::Error> failed;
  for (const auto& d : descs) {
    auto t = FromDesc(d);
    if (!t) {
      failed.push_back(t.error());
      continue;
    }
    if (auto ok = Register(std::move(*t)); !ok) failed.push_back(ok.error());
  }
  if (errs::Error e = errs::Join(std::move(failed))) return std::unexpected(e);
  return {};
}

// All checks come before the list is touched, so a refused template leaves the registry as it was.
// The first template with an id keeps it; a second one does not replace it.
errs::Status Registry::Register(Template t) {
  if (t.ID.empty() || !t.Build)
    return std::unexpected(errs::New("editor.panel", "template needs an id and a build function", errs::F("template", t.ID)));
  if (Get(t.ID).second)
    return std::unexpected(errs::New("editor.panel", "duplicate template id", errs::F("template", t.ID)));
  if (t.Name.empty()) t.Name = t.ID;
  list_.push_back(std::move(t));
  return {};
}

void Registry::Unregister(std::string_view id) {
  // Erasing the first match is enough because Register keeps ids unique. An unknown id changes
  // nothing.
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Template& t) { return t.ID == id; });
  if (it != list_.end()) list_.erase(it);
}

// Returns a copy, which stays valid when the list changes later; the flag tells a missing id from
// a found template.
std::pair<Template, bool> Registry::Get(std::string_view id) const {
  for (const auto& t : list_)
    if (t.ID == id) return {t, true};
  return {Template{}, false};
}

// Runs the build function directly on the given scene: no scratch scene, no OnAdd hooks and no
// undo step. Exceptions pass on to the caller, unlike in build().
NodeHandle Registry::Spawn(scene::Scene& s, NodeHandle parent, std::string_view id) const {
  for (const auto& t : list_)
    if (t.ID == id) return t.Build(s, parent);
  return {};
}

std::vector<Template> Registry::Root() const {
  std::vector<Template> out;
  for (const auto& t : list_)
    if (t.Builtin) out.push_back(t);
  return out;
}

std::vector<std::string> Registry::Modules() const {
  // The set removes repeated owners and sorts the names, which fixes the order of the module
  // sections in Layout.
  std::set<std::string> names;
  for (const auto& t : list_)
    if (!t.Builtin) names.insert(t.Module);
  return {names.begin(), names.end()};
}

std::vector<Template> Registry::InModule(std::string_view module) const {
  std::vector<Template> out;
  for (const auto& t : list_)
    if (!t.Builtin && t.Module == module) out.push_back(t);
  // Sorting by category puts equal categories side by side, as Layout needs for its breaks. The
  // sort is stable, so registration order holds within a category: B, A, B becomes A, then the two
  // B in their old order.
  std::stable_sort(out.begin(), out.end(), [](const Template& a, const Template& b) { return a.Category < b.Category; });
  return out;
}

errs::Status Registry::AddDrop(std::string owner, std::string kind, scene::Space space,
                               std::function<void(scene::Scene&, NodeHandle, ids::AssetID)> setup) {
  if (kind.empty() || !setup)
    return std::unexpected(errs::New("editor.panel", "asset drop needs a kind and a setup", errs::F("module", owner)));
  // Several drops may serve the same kind; the order in which they were added decides which one
  // drop() finds.
  drops_.push_back(Drop{std::move(owner), std::move(kind), space, std::move(setup)});
  return {};
}

void Registry::RemoveDrops(std::string_view owner) {
  std::erase_if(drops_, [&](const Drop& d) { return d.Owner == owner; });
}

// The first drop that matches the kind wins, and an unset space matches both 2D and 3D.
std::pair<Drop, bool> Registry::drop(std::string_view kind, std::optional<scene::Space> space) const {
  for (const auto& d : drops_)
    if (context::AssetMatches(d.Kind, kind) && (!space || d.Space == *space)) return {d, true};
  return {Drop{}, false};
}

bool Registry::Accepts(std::string_view kind, std::optional<scene::Space> space) const {
  // Only asks whether a prefab source is set. The asset is not known here, so its space is checked
  // in ForAsset, which can still refuse a kind accepted here.
  if (kind == "prefab") return prefabs_ != nullptr;
  return drop(kind, space).second;
}

// Makes a template on the fly without registering it. Prefabs are built by the prefab source;
// other kinds get a bare node that the matching drop's setup fills in with the asset.
std::pair<Template, bool> Registry::ForAsset(std::string_view kind, std::optional<scene::Space> space,
                                             ids::AssetID asset, std::string_view name) const {
  const std::string display(name.empty() ? kind : name);
  Template t;
  t.Name = display;
  t.Builtin = true;
  if (kind == "prefab") {
    if (prefabs_ == nullptr) return {Template{}, false};
    const scene::Space own = prefabs_->Space(asset).first;
    if (space && *space != own) return {Template{}, false};
    t.ID = "prefab." + asset.String();
    t.Module = "editor";
    // Makes InstantiatePlace leave out the OnAdd hooks for the nodes of a prefab instance.
    t.NoOnAdd = true;
    t.Space = own;
    // Keeps the plain pointer to the source, so the source must outlive this template, even if
    // SetPrefabs is called again in between.
    t.Build = [src = prefabs_, asset](scene::Scene& s, NodeHandle parent) {
      auto h = src->Build(s, parent, asset);
      return h ? *h : NodeHandle{};
    };
    return {std::move(t), true};
  }
  auto [d, ok] = drop(kind, space);
  if (!ok) return {Template{}, false};
  // Built from the kind asked for, not the drop's own kind, as in "render2d.drop.texture".
  t.ID = d.Owner + ".drop." + std::string(kind);
  t.Module = d.Owner;
  t.Space = d.Space;
  const bool is3D = d.Space == scene::Space::ThreeD;
  t.Build = [display, is3D, setup = d.Setup, asset](scene::Scene& s, NodeHandle parent) {
    NodeHandle h = createNode(s, parent, is3D, display);
    if (!h.IsZero()) setup(s, h, asset);
    return h;
  };
  return {std::move(t), true};
}

// ---- placing -----------------------------------------------------------------------------

errs::Result<NodeHandle> build(scene::Scene& s, const Template& t) {
  NodeHandle h;
  // Module templates are outside code: whatever they throw must not end the editor.
  try {
    h = t.Build(s, s.Root());
  } catch (...) {
    return std::unexpected(errs::New("editor.panel", "template panicked", errs::F("template", t.ID),
                                     errs::F("panic", errs::DescribeCurrentException())));
  }
  // Covers a build that reports nothing built as well as one that returns a handle to a node it
  // has already destroyed.
  if (h.IsZero() || !s.IsAlive(h))
    return std::unexpected(errs::New("editor.panel", "template returned no node", errs::F("template", t.ID)));
  return h;
}

errs::Status place(scene::Scene& doc, scene::Scene& scratch, NodeHandle node, ids::NodeID parent, const Place& where) {
  NodeHandle ph = parent.IsZero() ? NodeHandle{} : doc.Handle(parent);
  // A missing, dead or root parent means the point is used as it stands; only a real parent needs
  // the conversion into its local space.
  const bool hasParent = !ph.IsZero() && doc.IsAlive(ph) && ph != doc.Root();
  // Reached when the parent's transform has no inverse, for instance with a scale of zero. The
  // document has not been changed at this stage.
  auto refuse = [&] {
    return std::unexpected(errs::New("scene.bad_reparent", "parent transform cannot be inverted",
                                     errs::F("parent", std::string(doc.Name(ph)))));
  };
  if (where.At3 && scratch.Space(node) == scene::Space::ThreeD) {
    mathx::Vec3 p = *where.At3;
    if (hasParent) {
      auto inv = doc.World4(ph).InverseAffine();
      if (!inv.Ok) return refuse();
      p = inv.Value.TransformPoint(p);
    }
    scene::Transform3D t = scratch.Local3D(node);
    // The point is added to the position the template gave its node, so a built-in offset
    // survives. The 2D branch below replaces the position instead.
    t.Position = t.Position.Add(p);
    scratch.SetLocal3D(node, t);
    return {};
  }
  if (where.At2 && scratch.Space(node) != scene::Space::ThreeD) {
    mathx::Vec2 p = *where.At2;
    if (hasParent) {
      auto inv = doc.World(ph).Inverse();
      if (!inv.Ok) return refuse();
      p = inv.Value.Apply(p);
    }
    scratch.SetPosition(node, p);
  }
  // A place whose dimension differs from the node's space also ends here: the node keeps the
  // template's position and this counts as success.
  return {};
}

// Builds in a scratch scene, runs the hooks, places the node and inserts its saved text through
// the history. Each step before Exec works on the scratch scene, so an error there leaves
// document, history and selection alone.
errs::Result<std::vector<ids::NodeID>> InstantiatePlace(context::Editor& ed, ids::NodeID parent, int64_t index,
                                                        const Place& where, const Template& t) {
  document::SceneDocument* doc = ed.Doc();
  if (doc == nullptr || doc->Scene() == nullptr) return std::unexpected(errs::New("editor.document", "no scene is open"));
  scene::Scene& ds = *doc->Scene();
  if (t.Space == scene::Space::ThreeD && !parent.IsZero()) {
    NodeHandle ph = ds.Handle(parent);
    if (ds.IsAlive(ph) && !ds.AllowsSpace(ph, scene::Space::ThreeD)) {
      ed.Notify(context::LevelWarning, i18n::Note("editor.templates.a_3d_node_needs_a_3d_parent",
                                                  "a 3D node needs a 3D parent; created at the scene root"));
      parent = ids::NodeID{};
      // The index counted among the children of the refused parent and means nothing at the root,
      // so the node is appended.
      index = -1;
    }
  }
  // Points at the document's types without owning them: the empty owner means nothing is deleted
  // when the scratch scene goes.
  std::shared_ptr<scene::Types> types(std::shared_ptr<void>(), ds.Types());
  std::unique_ptr<scene::Scene> scratch = scene::New(types, ds.Resolver(), 16, scene::Space::TwoD);
  auto built = build(*scratch, t);
  if (!built) return std::unexpected(built.error());
  scratch->Flush();
  if (!t.NoOnAdd) {
    // The hooks run over a list taken beforehand, since a hook may change the tree. The alive
    // check skips nodes that an earlier hook removed.
    const std::vector<NodeHandle> order = scratch->PreOrder();
    for (NodeHandle h : order)
      if (h != scratch->Root() && scratch->IsAlive(h)) ed.RunOnAdd(scratch.get(), h);
  }
  // Placed after the hooks and before saving, so the saved text carries the final position.
  if (auto ok = place(ds, *scratch, *built, parent, where); !ok) return std::unexpected(ok.error());
  std::string text = scene::sceneio::SaveSubtree(*scratch, *built, "prefab");
  const i18n::Arg args[] = {i18n::Str("name", Title(t))};
  const std::string label = i18n::Tr("editor.history.create", "Create {name}", args);
  auto cmd = std::make_unique<cmds::Mutation>(
      label, cmds::EnvFor(ds, ed.Hooks), scene::mutate::Tx{label, {cmds::Insert(parent, index, std::move(text))}});
  // Taken before ownership moves to the history; the created ids are read through it only after
  // Exec has succeeded.
  cmds::Mutation* m = cmd.get();
  if (auto ok = doc->History.Exec(std::move(cmd)); !ok) return std::unexpected(ok.error());
  std::vector<ids::NodeID> created = m->Created();
  ed.Select(created);
  return created;
}

errs::Result<std::vector<ids::NodeID>> Instantiate(context::Editor& ed, const Template& t, ids::NodeID parent,
                                                   int64_t index, std::optional<Vec2> at) {
  return InstantiatePlace(ed, parent, index, Place{.At2 = at, .At3 = std::nullopt}, t);
}

errs::Result<std::vector<ids::NodeID>> InstantiateAt3(context::Editor& ed, const Template& t, Vec3 at) {
  return InstantiatePlace(ed, ids::NodeID{}, -1, Place{.At2 = std::nullopt, .At3 = at}, t);
}

// ---- the create menu ------------------------------------------------------------------

std::vector<Section> Layout(const Registry& r, const Place& where) {
  Section first;
  Section three;
  three.Title = "3D";
  three.Icon = "cat.3d";
  std::vector<Section> menus;
  for (const Template& t : r.Root()) {
    if (!where.Fits(t)) continue;
    if (!t.Menu.empty()) {
      auto it = std::find_if(menus.begin(), menus.end(), [&](const Section& s) { return s.Title == t.Menu; });
      if (it == menus.end()) {
        menus.emplace_back();
        menus.back().Title = t.Menu;
        menus.back().Icon = "cat." + t.Module;
        // Looked up anew because growing the vector may have invalidated the old iterator.
        it = menus.end() - 1;
      }
      // A menu name outranks the space, so a 3D template with a menu lands here and not under
      // "3D". With a 3D point everything left is 3D, and templates without a menu go to the
      // untitled section.
      it->Items.push_back(t);
    } else if (t.Space == scene::Space::ThreeD && !where.At3) {
      three.Items.push_back(t);
    } else {
      first.Items.push_back(t);
    }
  }
  // The untitled section is kept even when empty, so callers can rely on it being first; the
  // others appear only with items.
  std::vector<Section> out{std::move(first)};
  if (!three.Items.empty()) out.push_back(std::move(three));
  for (auto& m : menus) out.push_back(std::move(m));
  for (const std::string& mod : r.Modules()) {
    Section s;
    s.Title = mod;
    s.Icon = "cat." + mod;
    s.Module = true;
    for (const Template& t : r.InModule(mod)) {
      if (!where.Fits(t)) continue;
      // Recorded before the item is added, so the size is the index of the new category's first
      // item. Categories A, B, B, Z give breaks 1 and 3. Templates that don't fit were skipped
      // above, so the indexes count listed items only.
      if (!s.Items.empty() && s.Items.back().Category != t.Category) s.Breaks.push_back(int(s.Items.size()));
      s.Items.push_back(t);
    }
    if (!s.Items.empty()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vorn::editor::core::templates
