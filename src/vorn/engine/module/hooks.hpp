// What the builders record of a type beyond its schema description: a component type's
// hooks, custom inspector and script methods, a data type's check. The module registry
// keeps them in a table shared with its manifest, keyed by the component index of the
// scene type table (a data type by its identity), each in its own typed form: a wrong
// form is a compile error where it is stored, never a failed cast where it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/engine/module/context.hpp"

namespace vorn::script::bind {
class Module;
}

namespace vorn::engine::module {

// The editor's custom inspector of a component type; the editor derives its own.
class Inspector {
 public:
  virtual ~Inspector() = default;
};

// Binds one script method of a component on the type's script module, given the
// component's type identity; a refusal is recorded in the module's binding table.
using bindAdapter = std::function<void(script::bind::Module&, schema::TypeID)>;

// A script method as the component builder recorded it.
struct MethodDecl {
  std::string Name;
  bindAdapter Bind;
  bool Reflected = false;  // bound by inspection (dynamic codecs) rather than typed
};

// The hooks of one component type; an empty callable is an absent hook.
struct ComponentHooks {
  validateHook Validate;
  addHook OnAdd;
  removeHook OnRemoving;
  changedHook OnChanged;
  std::shared_ptr<const module::Inspector> Inspector;
  std::vector<MethodDecl> Methods;  // in declaration order
};

class Hooks {
 public:
  // The hooks recorded for a component index; null when none were.
  const ComponentHooks* At(uint32_t index) const {
    return index < byIndex_.size() && byIndex_[index] ? byIndex_[index].get() : nullptr;
  }
  // The hooks of a component index, made empty on first use.
  ComponentHooks& Edit(uint32_t index);
  // The check of a data type; null when it has none.
  const dataValidate* DataCheck(schema::TypeID id) const;
  void SetDataCheck(schema::TypeID id, dataValidate v) { data_[id] = std::move(v); }

 private:
  std::vector<std::unique_ptr<ComponentHooks>> byIndex_;
  std::unordered_map<schema::TypeID, dataValidate> data_;
};

// Runs the type's add (removal) hook on the node's component; true when a hook ran.
// False without a hook, without a scene, or when the node has no such component.
bool RunOnAdd(const Hooks& h, scene::Scene* s, scene::NodeHandle n, const VisualFn& visual,
              const schema::TypeDescriptor& t);
bool RunOnRemoving(const Hooks& h, scene::Scene* s, scene::NodeHandle n, const VisualFn& visual,
                   const schema::TypeDescriptor& t);

}  // namespace vorn::engine::module
