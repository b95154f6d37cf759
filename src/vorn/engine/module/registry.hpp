// The module registry: every module of a game declares into it what it contributes
// (systems, engine-level modules, world services, provisions, script modules, node
// templates, icon, documentation and message sources, hooks, finalisers, settings and
// save sections), each contribution booked to the module that declared it. Declaring
// never fails on the spot: a refusal is collected and registration goes on, so that one
// build reports every problem at once. Filled and built on one thread, no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/devhook.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/provision.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/settings/fwd.hpp"
#include "vorn/schema/registry.hpp"

// What the registry only points to or passes along.
namespace vorn::contracts::persistence {
class Section;
}
namespace vorn::engine {
class Module;
}
namespace vorn::engine::problems {
struct Diagnostic;
}
namespace vorn::scene {
class Types;
}
namespace vorn::vfs {
class Tree;
}
namespace vorn::script::bind {
class Registry;
class Module;
}  // namespace vorn::script::bind

namespace vorn::engine::module {

class Manifest;
struct Section;
struct IconReport;
struct AssetCheck;

// A read-only file tree of a module's icons, pages or message catalogues.
using FileTree = std::shared_ptr<const vfs::Tree>;

// ---- contribution records ------------------------------------------------------------

struct DocSource {
  std::string Owner;
  FileTree FS;
  std::string Dir;  // the folder of the module's pages in the tree
};

struct MessageSource {
  std::string Owner;
  FileTree FS;
};

struct IconSet {
  std::string Owner;
  FileTree FS;
  std::string Prefix;            // put in front of each file's id
  std::vector<std::string> IDs;  // filled by the build's icon scan, in walk order
};

struct OwnedSection {
  std::string Owner;
  std::string ID;
  std::shared_ptr<contracts::persistence::Section> Section;
};

// A node template offered in creation menus, with what makes its node.
struct TemplateDesc : schema::TemplateDesc {
  TemplateSetup Setup;  // called with the scene and the new node
};

// ---- the registry's own records ------------------------------------------------------

// One added module: the module value and its Info, read once.
struct entry {
  std::shared_ptr<Module> mod;
  module::Info info;
};

struct ownedSystem {
  engine::SystemDesc desc;
  std::shared_ptr<const entry> owner;
};

struct ownedEngine {
  std::shared_ptr<engine::Module> mod;
  std::string owner;
};

struct serviceDesc {
  std::string id;
  engine::ServiceValue value;
  std::string owner;
};


struct ownedEvent {
  contracts::scriptevents::Event event;
  std::string owner;
};

// A node template with the component type it was made for (null for a template
// declared on its own); the build keeps the type's own copy of the template in step.
struct ownedTemplate {
  TemplateDesc t;
  schema::TypeDescriptor* comp = nullptr;
};

struct finalizer {
  std::string owner;
  std::function<core::errs::Status(Registry&)> fn;
};

// A pair of callables run once every module has registered (by FinalizeData): every
// Refs first, to resolve references between data types, then every Bind. Either may be
// absent.
struct DataHook {
  std::function<core::errs::Status(Registry&)> Refs;
  std::function<core::errs::Status(Registry&)> Bind;
};

// Fields of a data type that may be changed while a game runs.
struct liveDecl {
  const schema::NativeType* typ = nullptr;
  std::vector<std::string> fields;
  std::string owner;
};

// Checks one compiled asset of the kind it was declared for.
using AssetValidator = std::function<std::vector<problems::Diagnostic>(const AssetCheck&)>;

struct ownedValidator {
  std::string kind;
  std::string owner;
  AssetValidator fn;
};

// Everything the modules declared. The registry owns it; the manifest built from the
// registry shares it rather than copying it.
struct decls {
  std::vector<schema::TypeDescriptor*> comps;
  std::vector<schema::TypeDescriptor*> datas;  // data types, in registration order
  std::vector<ownedValidator> validators;      // asset validators, in registration order
  std::vector<DataHook> dataHooks;
  std::vector<liveDecl> live;
  std::vector<ownedSystem> systems;
  std::vector<ownedEvent> events;
  std::vector<ownedEngine> engines;
  std::vector<serviceDesc> services;
  std::vector<ownedTemplate> templates;
  module::Hooks hooks;  // component hooks, inspectors and script methods; data checks
  std::vector<std::shared_ptr<const Section>> sections;
  std::vector<IconSet> icons;
  std::vector<DocSource> docs;
  std::vector<MessageSource> messages;
  std::vector<provision> provided;
  std::vector<settings::Desc> settings;
  std::vector<OwnedSection> saves;
  std::vector<settings::OwnerVersion> versions;
  std::map<std::string, std::string, std::less<>> owners;  // script module name → first opener
  std::vector<Hook<DevHook>> dev;
  std::vector<Hook<EditorHook>> editor;
  std::vector<finalizer> finals;
  std::vector<std::string> warns;
};

class Registry {
 public:
  // An empty registry over the scene type table and the script binding table (which
  // may be absent).
  Registry(std::shared_ptr<scene::Types> types, std::shared_ptr<script::bind::Registry> script);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry();

  // Adds a module while the registry is open. Unlike the declarations, a refusal is
  // returned at once.
  core::errs::Status Add(std::shared_ptr<Module> m);
  // Orders the modules by their requirements, lets each register, runs the finalisers,
  // checks every declaration and returns the manifest, or one error joining every
  // problem found. A registry builds once, whether the build succeeds or not.
  core::errs::Result<std::shared_ptr<Manifest>> Build();

  // ---- accessors ---------------------------------------------------------------------
  const std::shared_ptr<scene::Types>& Types() const { return types; }
  // The schema registry of the scene type table.
  schema::Registry& Schema() const;
  // The script binding table; null when the registry was made without one.
  script::bind::Registry* Bindings() const { return script.get(); }
  const std::vector<schema::TypeDescriptor*>& Components() const { return d->comps; }
  // The hooks and script methods the builders recorded, by component index.
  const module::Hooks& Hooks() const { return d->hooks; }
  // The data types the modules declared, in registration order (the list itself).
  const std::vector<schema::TypeDescriptor*>& DataTypes() const { return d->datas; }
  // A copy of the accepted script events in declaration order; an event's position is
  // its id.
  std::vector<contracts::scriptevents::Event> Events() const;
  // The identifier of the module whose Register is running; empty at all other times.
  const std::string& Owner() const;
  const std::vector<OwnedSection>& SaveSections() const { return d->saves; }
  // The Info of every added module that is not built in, in the order added.
  std::vector<module::Info> GameModules() const;
  // Every provision of the kind declared so far, in declaration order.
  std::vector<module::Provision> Provided(std::string_view kind) const;

  // ---- declarations (refusals are collected, see Build) -----------------------------
  // Inside a module's Register only.
  void System(engine::SystemDesc desc);
  // An engine-level module; inside a module's Register only.
  void Use(std::shared_ptr<engine::Module> m);
  void Service(std::string id, engine::ServiceValue value);
  void Provide(std::string kind, engine::ServiceValue value);
  // The binding module of a script module name; the first module to open a name owns it.
  // Without a binding table the refusal is recorded and a module of a private, empty
  // table is returned, so further declarations through it go nowhere.
  script::bind::Module& ScriptModule(std::string_view name);
  void Template(TemplateDesc t);
  void Icons(FileTree fs, std::string prefix);
  void Docs(FileTree fs);
  void Messages(FileTree fs);
  void Dev(std::shared_ptr<const DevHook> hook);
  void Editor(std::shared_ptr<const EditorHook> hook);
  // A callable run once every module has registered, with no current module.
  void Finalize(std::function<core::errs::Status(Registry&)> fn);
  // Inside a module's Register only; the descriptor's Owner becomes the module.
  void Setting(settings::Desc desc);
  // Inside a module's Register only.
  void SettingsVersion(int64_t version, settings::MigrateFn migrate);
  // A save-game section named after the module; inside a module's Register only.
  void SaveSection(std::string id, std::shared_ptr<contracts::persistence::Section> section);
  // Records the warning "module " + module + ": " + text.
  void Warn(std::string_view module, std::string_view text);
  // Declares a script event; returns its id, or 65535 when the declaration is refused.
  contracts::scriptevents::EventID ScriptEvent(contracts::scriptevents::Event e);
  // An asset check run over every compiled asset of the kind.
  void Validator(std::string kind, AssetValidator fn);
  // Appends a data hook; no check is made.
  void AddDataHook(DataHook h);
  // Names fields of a data type that may be changed while the game runs; FinalizeData
  // checks the names and marks the fields live-tunable.
  void Live(const schema::NativeType& type, std::vector<std::string> fields);
  template <class T>
  void Live(std::vector<std::string> fields) {
    Live(schema::NativeOf<T>(), std::move(fields));
  }

  // ---- for the declarations of other files of this package ---------------------------
  // The entry of the module whose Register is running, or null.
  const entry* cur() const { return current.get(); }
  // Adds a template as Template does; comp is the component type the template belongs
  // to, whose descriptor keeps its own copy of the template.
  void addTemplate(TemplateDesc t, schema::TypeDescriptor* comp);
  // Records a refusal: an "engine.module" error with the message, the cause when
  // present and the field module holding the current module; returns it.
  core::errs::Error fail(std::string msg, core::errs::Error cause = {});
  // Appends an error as it is.
  void record(core::errs::Error err) { errs.push_back(std::move(err)); }
  const std::vector<core::errs::Error>& errors() const { return errs; }
  const std::shared_ptr<decls>& declared() const { return d; }
  bool built() const { return isBuilt; }
  // The icon report of an icon audit; null in an ordinary build.
  IconReport* audit() const { return report; }
  // Builds in audit mode, collecting icon problems into the report.
  void auditInto(IconReport* r) { report = r; }
  // The engine's own icon ids; read from the engine's icon atlas unless set here.
  void useBuiltinIcons(core::strs::StringSet ids) { builtins = std::move(ids); }
  core::strs::StringSet builtinIconIDs() const;

 private:
  core::errs::Result<std::vector<std::shared_ptr<const entry>>> sort() const;
  std::string cycle(const std::vector<bool>& placed) const;
  void checkComponents(const core::strs::StringSet& known);
  void checkSystems();
  void checkServices();
  void checkTemplates(const core::strs::StringSet& known);
  void checkSections();
  void checkSettings();
  std::shared_ptr<Manifest> manifest(std::vector<std::shared_ptr<const entry>> order) const;
  // Records an "engine.module" error whose module field names the given owner.
  void failFor(const std::string& owner, std::string msg);

  // The icon registry's steps during the build.
  core::strs::StringSet scanIcons();
  void useIcon(const core::strs::StringSet& known, const std::string& owner, const std::string& icon,
               const std::string& by);
  void iconIssue(uint8_t kind, const std::string& owner, const std::string& icon, const std::string& by);

  std::shared_ptr<scene::Types> types;
  std::shared_ptr<script::bind::Registry> script;
  std::vector<std::shared_ptr<entry>> modules;
  std::shared_ptr<entry> current;
  std::shared_ptr<decls> d;
  std::vector<core::errs::Error> errs;
  bool isBuilt = false;
  IconReport* report = nullptr;
  std::optional<core::strs::StringSet> builtins;
  // Binding tables handed out by ScriptModule without a real one; kept so the modules
  // returned from them stay valid.
  std::vector<std::unique_ptr<script::bind::Registry>> scratch;
  // The accepted script events by name, so that each declaration checks in constant time.
  core::strs::StringMap<size_t> eventByName;
};

// Makes a registry over the two tables, adds the modules in order (the first refusal of
// Add is returned at once, with no manifest) and builds it.
core::errs::Result<std::shared_ptr<Manifest>> Load(std::shared_ptr<scene::Types> types,
                                                   std::shared_ptr<script::bind::Registry> script,
                                                   std::vector<std::shared_ptr<Module>> modules);

}  // namespace vorn::engine::module
