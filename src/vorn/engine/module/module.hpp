// The contract every engine module implements, its identity record and the optional
// hooks through which the manifest drives its life cycle: initialisation, worlds, live
// settings changes and shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {

class Registry;
struct InitContext;
struct AttachContext;

// A module's identity, read once when the module is added.
struct Info {
  std::string ID{};  // dotted lower-case segments, unique within a registry
  std::string Version{};
  std::vector<std::string> Requires{};  // modules that must register before this one
  bool Builtin = false;                 // comes with the engine
  std::string NonDeterministic{};       // why the simulation is not deterministic; empty when it is
  std::string DisplayName{};
  int64_t DocsOrder = 0;
  std::string DocsIcon{};
  std::string DocsGroup{};
  std::vector<std::string> Codes{};  // diagnostic codes the module may report
};

// The module contract. Info and Register are required; the life-cycle hooks and the
// facts below them are optional, each with a default that answers as a module without
// it (succeeds and does nothing, or gives nothing), so a module overrides what it
// offers and a wrapper that overrides everything passes everything on.
class Module {
 public:
  virtual ~Module() = default;
  virtual module::Info Info() const = 0;
  // Declares everything the module contributes; called once, while the registry builds.
  virtual core::errs::Status Register(Registry& r) = 0;

  // ---- life cycle, driven by the manifest in dependency order ----
  virtual core::errs::Status Init(InitContext& ctx) { return {}; }
  // Live settings changed.
  virtual core::errs::Status Reconfigure(const AttachContext& ctx) { return {}; }
  virtual void Shutdown() {}
  // A world opens or closes; every module attached is detached, the failing one too.
  virtual core::errs::Status AttachWorld(const AttachContext& ctx) { return {}; }
  virtual void DetachWorld(const AttachContext& ctx) {}

  // ---- facts about the module ----
  // The module this one wraps (to add an editor hook to it, say); null for none.
  virtual std::shared_ptr<Module> Unwrap() const { return nullptr; }
  // The package path of the module's implementation, such as "vorn/modules/physics"; it
  // places the module's documentation pages. Empty for none.
  virtual std::string PackagePath() const { return {}; }
  // The folder that holds the source images of the module's icons, relative to the
  // engine's source tree (such as "modules/physics/res/icons/src"); empty for none.
  virtual std::string IconDir() const { return {}; }
};

// The identity of the module set as one engine-level module, and the version that every
// built-in module reports.
inline constexpr std::string_view EngineModulesID = "engine.modules";

}  // namespace vorn::engine::module
