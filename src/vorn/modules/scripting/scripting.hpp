// The scripting module ("script"): declares the script component, installs the script
// libraries into the binding table, uses the scripting systems' engine module, binds
// every engine event and component script method that modules declared, and publishes
// the script services into every play world. It keeps no script state: the application
// creates the world's runtime and publishes it under "script.runtime".
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/engine/module/devhook.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/modules/scripting/stdlib/stdlib.hpp"

namespace vorn::vfs {
class Tree;
}

namespace vorn::modules::scripting {

class Module final : public engine::module::Module {
 public:
  Module() = default;
  explicit Module(stdlib::Options opt) : opt(opt) {}

  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  // Publishes the seven script services into a play world; other worlds get none.
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/scripting"; }

 private:
  stdlib::Options opt;
};

// The module's built-in files as (path, bytes), sorted by path: every file of its folder
// but the sources. Generated at build time.
std::span<const std::pair<std::string_view, std::string_view>> embedded();

// The documentation tree: the built-in folder res/docs; null when there is none.
std::shared_ptr<const vfs::Tree> DocsTree();

// Declares every engine event of the registry to scripts, in declaration order; each
// failure is an "engine.module" error naming the event, all of them joined. Without a
// binding table it does nothing.
core::errs::Status bindEvents(engine::module::Registry& r);

// The development hook: adds the script importer, compiling into the development
// environment's script workspace (or none), to the asset pipeline's importer registry.
// Not built where VORN_NO_DEV_HOOKS is defined (the web player).
std::shared_ptr<const engine::module::DevHook> DevHook();

}  // namespace vorn::modules::scripting
