// The type-erased half of the typed builders through which a module declares its
// component and data types. The generic builders only wrap the module's typed functions
// into the stored callable forms and forward here, so the work is compiled once.
//
// A builder never fails on the spot: a refused call records an "engine.module" error in
// the module registry's list (so the build lists every problem) and the builder keeps
// the first error it met. Once the schema is frozen, the edit gate turns the first
// change into a frozen error kept by the builder alone, and ignores every change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::script::abi {
struct TypeRef;
}  // namespace vorn::script::abi
namespace vorn::script::bind {
class Module;
class Registry;
}  // namespace vorn::script::bind

namespace vorn::engine::module {

struct signalRef;

// Makes a fresh default value of a type and hands out a pointer to it.
using DefaultFn = std::function<std::shared_ptr<void>()>;

// The state the builders share: the registry, the descriptor being edited (null after a
// failed declaration) and the first error.
class builderCore {
 public:
  // kind names the declared type in messages: "component" or "data type".
  builderCore(Registry& r, const char* kind) : r(&r), kind(kind) {}

  schema::TypeDescriptor* Descriptor() const { return desc; }
  core::errs::Error Err() const { return err; }

  // A null maker is refused as a nil default; a later one replaces an earlier one.
  void Default(DefaultFn make);
  void Category(std::string text);
  void Display(std::string text);

  // Records a refusal in the registry's list and keeps the first one.
  void fail(std::string msg, core::errs::Error cause = {});
  // The edit gate: the descriptor while it may be changed, else null.
  schema::TypeDescriptor* edit();
  // Takes the descriptor and books it to the module whose Register is running.
  void own(schema::TypeDescriptor* d);
  // "component X" / "data type X" with X the descriptor's full name.
  std::string what() const;

  Registry* r;
  schema::TypeDescriptor* desc = nullptr;
  core::errs::Error err;

 private:
  const char* kind;
};

// The component builder's erased work.
class componentCore : public builderCore {
 public:
  explicit componentCore(Registry& r) : builderCore(r, "component") {}

  // Finishes the declaration after the type was entered in the scene type table:
  // reg is that registration's outcome, t the record type.
  void declared(const core::errs::Status& reg, const schema::NativeType& t);
  // The type's hooks in the registry's table; null after a failed declaration or once
  // the schema is frozen.
  ComponentHooks* hooks();

  // A hook with an empty callable is refused as nil; a second one as declared twice.
  void Validate(validateHook h);
  void OnAdd(addHook h);
  void OnRemoving(removeHook h);
  void OnChanged(changedHook h);
  void NodeIcon(int64_t priority);
  // A null inspector is refused; a later one replaces an earlier one.
  void Inspector(std::shared_ptr<const module::Inspector> v);
  void Requires(std::vector<std::string> names);
  void RequiresOneOf(std::vector<std::string> names);
  void Suggests(std::vector<std::string> names);
  void Conflicts(std::vector<std::string> names);
  void SearchAliases(std::vector<std::string> words);
  void SceneUnique();
  void Template(std::string name, TemplateSetup setup);
  void Icon(std::string id);

  // ---- the script surface ----------------------------------------------------------
  void Script(std::vector<std::string> names);
  void ScriptNone();
  // A script method; hasFn tells whether the module gave a function, reflected whether
  // it binds by inspection.
  void method(std::string name, bool hasFn, bindAdapter bind, bool reflected);
  // Declares a signal with its parameter types; the failed reference when refused.
  signalRef signal(std::string_view name, std::string_view doc, std::vector<std::string> names,
                   std::vector<script::abi::TypeRef> params);
  // Records the failure to find a signal's value codecs.
  void codecFailed(std::string_view name, const core::errs::Error& failure);
  // The registry's binding table, else a fresh one kept in scratch.
  script::bind::Registry& bindings(std::unique_ptr<script::bind::Registry>& scratch) const;

 private:
  // Stores a hook in its member unless it is nil or one is already there.
  template <class H>
  void hook(H ComponentHooks::*member, H h, const char* name);
  // Whether the method may be recorded (named, with a function, not declared before).
  bool methodOK(const std::string& name, bool hasFn);

  uint32_t index = 0;  // the type's component index; 0 until declared
};

// The setup of a component's node template: the components the type requires, then the
// type's own, then the module's setup (may be absent).
TemplateSetup componentSetup(const schema::TypeDescriptor* t, TemplateSetup setup);

// Wraps a function making a T into a default maker (null for a null function).
template <class T>
DefaultFn defaultOf(std::function<T()> fn) {
  if (!fn) return nullptr;
  return [fn = std::move(fn)]() -> std::shared_ptr<void> { return std::make_shared<T>(fn()); };
}

}  // namespace vorn::engine::module
