// The contract every engine module implements, its identity record and the optional
// capabilities through which the manifest drives its life cycle: initialisation,
// worlds, live settings changes and shutdown.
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

class Module {
 public:
  virtual ~Module() = default;
  virtual module::Info Info() const = 0;
  // Declares everything the module contributes; called once, while the registry builds.
  virtual core::errs::Status Register(Registry& r) = 0;
};

// ---- optional capabilities -------------------------------------------------------
// A module offers one by also deriving from it; the registry finds each once, when the
// module is added.

class Initer {
 public:
  virtual ~Initer() = default;
  virtual core::errs::Status Init(InitContext& ctx) = 0;
};

class Reconfigurer {
 public:
  virtual ~Reconfigurer() = default;
  virtual core::errs::Status Reconfigure(const AttachContext& ctx) = 0;
};

class Shutdowner {
 public:
  virtual ~Shutdowner() = default;
  virtual void Shutdown() = 0;
};

class WorldAttacher {
 public:
  virtual ~WorldAttacher() = default;
  virtual core::errs::Status AttachWorld(const AttachContext& ctx) = 0;
  virtual void DetachWorld(const AttachContext& ctx) = 0;
};

// A module that wraps another (to add an editor hook to it, say). It forwards the
// wrapped module's capabilities by deriving from them itself.
class Wrapper {
 public:
  virtual ~Wrapper() = default;
  virtual std::shared_ptr<Module> Unwrap() const = 0;
};

// The package path of a module's implementation, such as "vorn/modules/physics"; it
// places the module's documentation pages.
class Packaged {
 public:
  virtual ~Packaged() = default;
  virtual std::string PackagePath() const = 0;
};

// A module whose icons have source images in the engine's source tree: the folder that
// holds them, relative to that tree (such as "modules/physics/res/icons/src").
class IconSourced {
 public:
  virtual ~IconSourced() = default;
  virtual std::string IconDir() const = 0;
};

// The identity of the module set as one engine-level module, and the version that every
// built-in module reports.
inline constexpr std::string_view EngineModulesID = "engine.modules";

}  // namespace vorn::engine::module
