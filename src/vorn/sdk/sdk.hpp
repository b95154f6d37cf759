// The native-module SDK: what a project's own C++ modules see of the engine. A native
// module implements sdk::Module and declares everything through sdk::Registry, a narrow
// facade over the engine's module registry; the hosts turn native modules into registry
// modules with Adapt or AdaptAll. Every check and every refusal is the module registry's:
// refusals are collected with the module's id and reported together when the project
// starts.
//
//   class Spinner final : public sdk::Module, public sdk::Initer {
//     sdk::ModuleInfo Info() const override { return {.ID = "spinner", .Version = "1.0.0"}; }
//     sdk::Status Register(sdk::Registry& r) override { ... }
//     sdk::Status Init(sdk::InitContext& ctx) override { ... }
//   };
//
// The guide is the "extensions" page of the engine documentation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/contracts/inputactions/inputactions.hpp"
#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/data/library.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/phase.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/script/bind/decl.hpp"

namespace vorn::sdk {

// ---- the names native code uses -------------------------------------------------------

using Status = core::errs::Status;
using Error = core::errs::Error;
using ModuleInfo = engine::module::Info;
using InitContext = engine::module::InitContext;
using AttachContext = engine::module::AttachContext;
using SystemDesc = engine::SystemDesc;
using System = engine::System;
using Context = engine::Context;
using TemplateDesc = engine::module::TemplateDesc;
using TemplateSetup = engine::module::TemplateSetup;
using NodeHandle = scene::NodeHandle;
using ScriptCtx = script::bind::Ctx;
using EventID = contracts::scriptevents::EventID;
using ScriptEventDesc = contracts::scriptevents::Event;
using SaveSectionImpl = contracts::persistence::Section;
using InputActions = contracts::inputactions::Set;
using FileTree = engine::module::FileTree;
using ServiceValue = engine::ServiceValue;
using SettingDesc = engine::settings::Desc;
using SettingChoice = engine::settings::Choice;
using engine::Contracts;

template <class T>
using FieldList = schema::FieldList<T>;
using schema::Doc;
using schema::FieldDoc;

inline constexpr engine::Phase PhaseUpdate = engine::Phase::Update;
inline constexpr schema::SpaceKind SpaceAny = schema::SpaceKind::Any;
inline constexpr schema::SpaceKind Kind3D = schema::SpaceKind::ThreeD;
inline constexpr engine::settings::Flags SettingUser = engine::settings::FlagUser;
inline constexpr engine::settings::Flags SettingProject = engine::settings::FlagProject;

// The event id ScriptEvent gives for a refused event.
inline constexpr EventID NoEvent = 0xFFFF;

// A field type referring to a data asset whose record is a T.
template <class T>
using DataRef = data::Ref<T>;

// The documentation of a script method or function (an option of Method0..2, Proc0..2
// and the binding adapters).
inline script::bind::Option ScriptDoc(std::string text) { return script::bind::Doc(std::move(text)); }

// Declares the opaque script handle type path.name over the host key type K on a script
// module (see the binding layer's Handle): the conversions between a key and its 64-bit
// identifier, 0 naming nothing.
template <class K, class ToKey, class ToID, class... O>
void ScriptHandle(script::bind::Module& m, const script::bind::Name& name, bool await, ToKey&& toKey, ToID&& toID,
                  O&&... opts) {
  script::bind::Handle<K>(m, name, await, std::forward<ToKey>(toKey), std::forward<ToID>(toID),
                          std::forward<O>(opts)...);
}

// Connects a host handler to a component signal of one parameter on a node of the
// world: fn is called with the decoded argument at each emission. The connection, or
// the zero value when the world has no signal hub or the signal's declaration failed.
template <class A, class F>
script::vm::Value Connect1(const engine::World* w, NodeHandle n, const engine::module::Signal1<A>& sig, F&& fn) {
  engine::module::signalTarget t = sig.target(w, n);
  if (!t.hub) return {};
  return t.hub->Connect(t.src, sig.Index(),
                        [a = sig.a, fn = std::forward<F>(fn)](std::span<const script::vm::Value> args) {
                          if (args.size() >= size_t(a.Slots())) fn(a.Get(args));
                        });
}

// Built-in assets native code may name without the asset package.
extern const core::ids::AssetID MaterialUnlit;  // also the material named Default
extern const core::ids::AssetID MaterialAdditive;
extern const core::ids::AssetID MaterialFlash;
extern const core::ids::AssetID MaterialDissolve;
extern const core::ids::AssetID MaterialOutline;
extern const core::ids::AssetID MaterialPixelSnap;
extern const core::ids::AssetID MeshCube;
extern const core::ids::AssetID MeshPlane;
extern const core::ids::AssetID MeshSphere;
extern const core::ids::AssetID MeshCylinder;

// ---- the facade ---------------------------------------------------------------------

// What a native module's Register receives; made for that one call.
class Registry {
 public:
  explicit Registry(engine::module::Registry& r) : r_(&r) {}

  // A documentation source owned by the module.
  void Docs(FileTree fs) { r_->Docs(std::move(fs)); }
  // An icon source: files named by id, "@", size and scale, then ".png".
  void Icons(FileTree fs, std::string prefix) { r_->Icons(std::move(fs), std::move(prefix)); }
  // Offers input actions and contexts (a copy) to the input module.
  void ProvideInputActions(const InputActions& set) {
    r_->Provide("inputactions", std::make_shared<const InputActions>(set));
  }
  // Offers a post-processing effect description (a copy) to the 2D render module.
  template <class Descriptor>
  void ProvidePostEffect(const Descriptor& d) {
    r_->Provide("postfx.effect", std::make_shared<const Descriptor>(d));
  }
  // A save-game section named after the module.
  void SaveSection(std::string id, std::shared_ptr<SaveSectionImpl> s) { r_->SaveSection(std::move(id), std::move(s)); }
  // The schema registry behind the module registry's type table.
  schema::Registry& Schema() { return r_->Schema(); }
  // A script event; NoEvent when the module registry refuses it.
  EventID ScriptEvent(ScriptEventDesc e) { return r_->ScriptEvent(std::move(e)); }
  // The script binding module of an import path.
  script::bind::Module& ScriptModule(std::string_view path) { return r_->ScriptModule(path); }
  // A world service offered under the id.
  void Service(std::string id, ServiceValue v) { r_->Service(std::move(id), std::move(v)); }
  // A system of the module.
  void System(SystemDesc d) { r_->System(std::move(d)); }
  // A node template of the module.
  void Template(TemplateDesc t) { r_->Template(std::move(t)); }
  // A setting of the module.
  void Setting(SettingDesc d) { r_->Setting(std::move(d)); }

  // Declares a component type (see the component builder of the module system).
  template <class T, class... O>
  engine::module::ComponentBuilder<T> Component(O&&... opts) {
    return engine::module::Component<T>(*r_, std::forward<O>(opts)...);
  }

 private:
  engine::module::Registry* r_;
};

// ---- native modules -------------------------------------------------------------------

class Module {
 public:
  virtual ~Module() = default;
  virtual ModuleInfo Info() const = 0;
  virtual Status Register(Registry& r) = 0;
};

// Optional hooks: a native module offers one by also deriving from it. World attaching
// takes both WorldAttacher and WorldDetacher; a module offering only one gets neither.
class Initer {
 public:
  virtual ~Initer() = default;
  virtual Status Init(InitContext& ctx) = 0;
};
class WorldAttacher {
 public:
  virtual ~WorldAttacher() = default;
  virtual Status AttachWorld(const AttachContext& ctx) = 0;
};
class WorldDetacher {
 public:
  virtual ~WorldDetacher() = default;
  virtual void DetachWorld(const AttachContext& ctx) = 0;
};
class Shutdowner {
 public:
  virtual ~Shutdowner() = default;
  virtual void Shutdown() = 0;
};
class Reconfigurer {
 public:
  virtual ~Reconfigurer() = default;
  virtual Status Reconfigure(const AttachContext& ctx) = 0;
};

// The native module as a module of the module registry, with every optional hook.
std::shared_ptr<engine::module::Module> Adapt(std::shared_ptr<Module> m);
// Adapt of each, in the same order.
std::vector<std::shared_ptr<engine::module::Module>> AdaptAll(const std::vector<std::shared_ptr<Module>>& mods);

}  // namespace vorn::sdk
