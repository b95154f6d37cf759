// What a module is handed at initialisation, when attached to a world, and when one of
// its components is added to a node or about to be removed from it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/engine/module/provision.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/engine/settings/fwd.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::core::log {
class Logger;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::engine {
class Engine;
class World;
}  // namespace vorn::engine
namespace vorn::engine::problems {
class Service;
struct Diagnostic;
}
namespace vorn::schema {
struct TypeDescriptor;
struct FieldDescriptor;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::engine::module {

class Sections;

struct InitContext {
  engine::Engine* Engine = nullptr;  // absent: no services are published
  std::shared_ptr<asset::Resolver> Assets{};
  std::shared_ptr<core::log::Logger> Log{};
  bool Editor = false;                           // the engine runs inside the editor
  std::shared_ptr<module::Sections> Sections{};  // the loaded project sections; may be absent
  std::shared_ptr<problems::Service> Problems{};
  settings::Store* Settings = nullptr;  // may be absent
  std::string GameName{};               // the project's module name
  std::string GameVersion{};

  std::vector<provision> provided{};  // set by Init
  std::string owner{};                // the module whose Init is running

  // Registers a setting owned by the module being initialised; key 0 and no error
  // without a store.
  core::errs::Result<settings::Key> Setting(settings::Desc d);
  // Every provision of the kind, of all modules, in declaration order.
  std::vector<module::Provision> Provided(std::string_view kind) const;
  // The current value of a project section; empty without sections or such a section.
  SectionValue Section(std::string_view id) const;
};

// The editor's edit worlds attach with Editor only, its play world with both, a game
// run with Play only.
struct AttachContext {
  engine::World* World = nullptr;
  scene::Scene* Scene = nullptr;
  std::shared_ptr<core::log::Logger> Log{};
  bool Editor = false;
  bool Play = false;  // the world runs the game
};

// Measures a node's visual rectangle: the rectangle and whether it is known.
using VisualFn = std::function<core::mathx::Checked<core::mathx::Rect>()>;

struct AddContext {
  scene::Scene* Scene = nullptr;
  scene::NodeHandle Node{};
  VisualFn Visual{};  // may be absent

  // The rectangle and true when the callable knows a rectangle of positive width and
  // height; a zero rectangle and false without a callable.
  core::mathx::Checked<core::mathx::Rect> VisualRect() const;
};

// The forms of a type's add and removal hooks in the module registry's hook table
// (hooks.hpp).
struct addHook {
  std::function<void(scene::Scene&, scene::NodeHandle, const VisualFn&, void* comp)> fn;
};
struct removeHook {
  std::function<void(scene::Scene&, scene::NodeHandle, const VisualFn&, void* comp)> fn;
};

// What a template's Setup holds: a callable taking the scene and the new node.
using TemplateSetup = std::function<void(scene::Scene&, scene::NodeHandle)>;

class ChangeSet;

// What a module's component check receives.
struct ValidateContext {
  scene::Scene* Scene = nullptr;
  scene::NodeHandle Node{};
  const schema::TypeDescriptor* Type = nullptr;
};

// The form of a component type's check in the hook table.
struct validateHook {
  std::function<std::vector<problems::Diagnostic>(scene::Scene&, scene::NodeHandle, const schema::TypeDescriptor&,
                                                  void* comp)>
      fn;
};

// The form of a type's change hook in the hook table.
struct changedHook {
  std::function<void(ChangeSet&)> fn;
};

// The form of a data type's check in the hook table: called with a pointer to a value
// of the type.
struct dataValidate {
  std::function<std::vector<problems::Diagnostic>(void* value)> fn;
};

// Gives the node a component of the type unless it has one; a new component is filled
// from the type's default value when the type has both a default and a copier. A
// refused addition (a destroyed node, say) is passed over.
void Ensure(scene::Scene& s, scene::NodeHandle n, const schema::TypeDescriptor& t);
// Whether the node has a component of one of the named types (native types first, then
// script types); unregistered names count as absent.
bool hasAny(const scene::Scene& s, scene::NodeHandle n, std::span<const std::string> names);
// The field scripts name: the exact field name, else the name with its first letter
// lower-cased. Null when neither is a current field.
const schema::FieldDescriptor* scriptField(const schema::TypeDescriptor& t, std::string_view name);

}  // namespace vorn::engine::module
