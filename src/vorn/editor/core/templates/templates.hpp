// Node templates: the recipes from which the editor creates nodes (the built-in node
// kinds, the templates modules declare, prefab assets, and asset drops that turn a
// dragged asset into a node), the create menu's sections for a place, and placing a
// template's node into the open scene document as one undoable step.
//
// A template is built into a scratch scene first, under a guard that turns a failing
// template (a module's code included) into an error, and only its saved text enters the
// document, so a broken template never leaves half a node behind.
//
// Main thread only; the registry has no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::engine::module {
struct TemplateDesc;
}
namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::core::templates {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
using vorn::core::mathx::Vec2;
using vorn::core::mathx::Vec3;

struct Template {
  std::string ID;
  std::string Name;
  std::string Module;
  std::string Category;
  std::string Menu;
  std::string Icon;
  bool Builtin = false;
  bool NoOnAdd = false;
  scene::Space Space = scene::Space::TwoD;
  // Creates the node (and its children) under the parent; the zero handle when nothing
  // was built.
  std::function<scene::NodeHandle(scene::Scene&, scene::NodeHandle parent)> Build;
};

// Where a node is to appear: a 2D point, a 3D point or neither (the template's position).
struct Place {
  std::optional<Vec2> At2;
  std::optional<Vec3> At3;

  bool Fits(const Template& t) const;
};

// How a dragged asset of a kind becomes a node.
struct Drop {
  std::string Owner;
  std::string Kind;
  scene::Space Space = scene::Space::TwoD;
  std::function<void(scene::Scene&, scene::NodeHandle, ids::AssetID)> Setup;
};

// Where prefab templates get their instances.
class PrefabSource {
 public:
  virtual ~PrefabSource() = default;
  virtual errs::Result<scene::NodeHandle> Build(scene::Scene& s, scene::NodeHandle parent, ids::AssetID prefab) = 0;
  virtual std::pair<scene::Space, bool> Space(ids::AssetID prefab) = 0;
};

// One section of the create menu.
struct Section {
  std::string Title;
  std::string Icon;
  bool Module = false;
  std::vector<Template> Items;
  std::vector<int> Breaks;  // indexes into Items where a new category begins
};

// A module's template description as a template.
errs::Result<Template> FromDesc(const engine::module::TemplateDesc& d);
// The name a template is offered under, in the user's language: the message of
// TitleKey(its id), with its own name as the English text.
std::string Title(const Template& t);
// "editor.template." and the id, each character other than a letter, digit or dot as "_".
std::string TitleKey(std::string_view id);
// The node space of a description's space: 3D for "3d", else 2D.
scene::Space SpaceOf(schema::SpaceKind k);

class Registry {
 public:
  // Every description in order; the failures joined into one error.
  errs::Status Load(const std::vector<engine::module::TemplateDesc>& descs);
  errs::Status Register(Template t);
  void Unregister(std::string_view id);
  const std::vector<Template>& All() const { return list_; }
  std::pair<Template, bool> Get(std::string_view id) const;
  // Builds a template directly, for the first nodes of new scenes and prefabs.
  scene::NodeHandle Spawn(scene::Scene& s, scene::NodeHandle parent, std::string_view id) const;
  std::vector<Template> Root() const;
  std::vector<std::string> Modules() const;
  std::vector<Template> InModule(std::string_view module) const;

  void SetPrefabs(PrefabSource* p) { prefabs_ = p; }
  PrefabSource* Prefabs() const { return prefabs_; }
  errs::Status AddDrop(std::string owner, std::string kind, scene::Space space,
                       std::function<void(scene::Scene&, scene::NodeHandle, ids::AssetID)> setup);
  void RemoveDrops(std::string_view owner);

  std::pair<Drop, bool> drop(std::string_view kind, std::optional<scene::Space> space) const;
  bool Accepts(std::string_view kind, std::optional<scene::Space> space) const;
  std::pair<Template, bool> ForAsset(std::string_view kind, std::optional<scene::Space> space, ids::AssetID asset,
                                     std::string_view name) const;

 private:
  std::vector<Template> list_;
  std::vector<Drop> drops_;
  PrefabSource* prefabs_ = nullptr;
};

// The template's node under parent (zero: the scene root) at index (-1: appended) in the
// active scene document, placed at the place, as one undo step; the created nodes become
// the selection and are returned.
errs::Result<std::vector<ids::NodeID>> InstantiatePlace(context::Editor& ed, ids::NodeID parent, int64_t index,
                                                        const Place& place, const Template& t);
errs::Result<std::vector<ids::NodeID>> Instantiate(context::Editor& ed, const Template& t, ids::NodeID parent,
                                                   int64_t index, std::optional<Vec2> at);
errs::Result<std::vector<ids::NodeID>> InstantiateAt3(context::Editor& ed, const Template& t, Vec3 at);

// The create menu for a place: the untitled section, "3D", the menu sections, then one
// section per module.
std::vector<Section> Layout(const Registry& r, const Place& place);

// A bare node named name under parent: 3D ones through CreateIn (zero when refused),
// others in the parent's space.
scene::NodeHandle createNode(scene::Scene& s, scene::NodeHandle parent, bool is3D, std::string_view name);
// Builds the template into s under its root, catching a failing template.
errs::Result<scene::NodeHandle> build(scene::Scene& s, const Template& t);
// Moves the built node of the scratch scene to the place, against the parent's world
// transform in the document scene.
errs::Status place(scene::Scene& doc, scene::Scene& scratch, scene::NodeHandle node, ids::NodeID parent,
                   const Place& where);

}  // namespace vorn::editor::core::templates
