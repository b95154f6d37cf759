// The built module set: the modules in dependency order and everything they declared,
// and the life cycle the application drives on it: the engine-level adapter, the
// settings store, initialisation, worlds, live settings changes and shutdown.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/fwd.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::engine::module {

class Sections;
class AssetStore;

// A new settings store with the modules' settings, and every refusal met while filling
// it, joined; the store is there in every case.
struct NewSettingsResult {
  std::shared_ptr<settings::Store> Store;
  core::errs::Error Err;
};

// Finds the project file's top-level block with a head word; null when there is none.
using BlockLookup = std::function<const format::vntext::Node*(std::string_view head)>;

class Manifest : public std::enable_shared_from_this<Manifest> {
 public:
  // Made by the registry's build. The manifest keeps the scene type table alive: the
  // component descriptors it lists belong to its schema registry.
  Manifest(std::shared_ptr<scene::Types> types, std::shared_ptr<decls> d,
           std::vector<std::shared_ptr<const entry>> order);
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;
  // Releases the modules and their services, the last in dependency order first.
  ~Manifest();

  // Copies made at the build.
  std::vector<Info> Modules;  // dependency order
  std::vector<engine::SystemDesc> Systems;
  std::vector<TemplateDesc> Templates;
  std::vector<contracts::scriptevents::Event> Events;
  std::map<std::string, std::string, std::less<>> EventOwners;

  // The registry's own lists, shared with it.
  const std::vector<IconSet>& Icons() const { return d->icons; }
  const std::vector<DocSource>& Docs() const { return d->docs; }
  const std::vector<MessageSource>& Messages() const { return d->messages; }
  const std::vector<std::shared_ptr<const Section>>& Sections() const { return d->sections; }
  const std::map<std::string, std::string, std::less<>>& ScriptOwners() const { return d->owners; }
  const std::vector<Hook<DevHook>>& Dev() const { return d->dev; }
  // The component hooks and script methods, by component index; data types' checks.
  const module::Hooks& Hooks() const { return d->hooks; }
  const std::vector<Hook<EditorHook>>& Editor() const { return d->editor; }
  const std::vector<std::string>& Warnings() const { return d->warns; }
  const std::vector<settings::Desc>& Settings() const { return d->settings; }
  const std::vector<settings::OwnerVersion>& SettingVersions() const { return d->versions; }

  // ---- asset checks ------------------------------------------------------------------

  // Runs the asset validators over every present asset of the store's index, in index
  // order, and appends their problems, completed with the validator's module and the
  // asset as subject where the validator left them empty. Nothing without validators,
  // index or artifact files.
  std::vector<problems::Diagnostic> ValidateAssets(const schema::Registry& reg,
                                                   std::shared_ptr<const AssetStore> store, bool partial,
                                                   std::vector<problems::Diagnostic> list) const;
  // The asset checks as a source of the problems service: collected again whenever the
  // store's revision changes. The source keeps the registry and store alive, not the
  // manifest (whose modules may hold the service): once the manifest is gone it adds
  // nothing.
  problems::Source AssetProblems(std::shared_ptr<const schema::Registry> reg,
                                 std::shared_ptr<const AssetStore> store) const;

  // ---- life cycle --------------------------------------------------------------------

  // The whole manifest as one engine-level module, "engine.modules": its Register
  // registers the systems and the declared engine-level modules, its Init initialises
  // those that can be. The adapter keeps the manifest alive.
  std::shared_ptr<engine::Module> Engine();
  // A new settings store with the declared owner versions and settings.
  NewSettingsResult NewSettings() const;
  // Publishes the declared services on the engine's main world, then initialises the
  // modules in dependency order. A failure shuts down what was initialised, withdraws
  // the services and names the module.
  core::errs::Status Init(InitContext& ctx);
  // Shuts the initialised modules down, newest first; a second call does nothing.
  void Shutdown();
  // Attaches every module that attaches to worlds, in dependency order, and returns the
  // callable that detaches them again (once). A failure detaches what was attached.
  core::errs::Result<std::function<void()>> Attach(const AttachContext& ctx);
  // Asks every module that can to apply changed settings; all are asked, the failures
  // are returned joined.
  core::errs::Status Reconfigure(const AttachContext& ctx);
  // The value of the first declaration of a service.
  std::optional<engine::ServiceValue> RegisteredService(std::string_view id) const;
  std::vector<Provision> Provided(std::string_view kind) const;
  // Loads every declared project section from the project file's blocks; the reserved
  // heads are the project file's own block heads. Every failure is reported, joined.
  core::errs::Result<std::shared_ptr<module::Sections>> LoadSections(const BlockLookup& lookup,
                                                                    std::span<const std::string> reserved) const;

  const std::vector<std::shared_ptr<const entry>>& order() const { return ord; }
  const std::shared_ptr<decls>& declared() const { return d; }
  // The asset validators, the registry's own list.
  const std::vector<ownedValidator>& validators() const { return d->validators; }

 private:
  class engineModule;

  std::shared_ptr<scene::Types> types;
  std::shared_ptr<decls> d;
  std::vector<std::shared_ptr<const entry>> ord;
  std::vector<std::shared_ptr<const entry>> inited;
};

}  // namespace vorn::engine::module
