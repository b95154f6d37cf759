// The system registry: every system of every module, each in one of the sixteen phases,
// ordered within its phase once when the registry is frozen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/phase.hpp"

namespace vorn::engine {

// One piece of per-frame work.
class System {
 public:
  virtual ~System() = default;
  virtual void Run(Context& ctx) = 0;
};

// A system's registration record.
struct SystemDesc {
  std::string ID{};  // unique across all phases
  engine::Phase Phase = engine::Phase::FrameBegin;
  SystemScope Scope = 0;  // 0 is stored as 1
  PauseMode Pause = PauseMode::PauseNormal;
  std::vector<std::string> Before{};  // systems of the same phase that must run after this one
  std::vector<std::string> After{};   // systems of the same phase that must run before this one
  std::shared_ptr<engine::System> System{};
};

// A module's identity.
struct ModuleInfo {
  std::string ID;
  std::string Version;
};

class Registry;

class SystemRegistry {
 public:
  // How the frame loop calls a system: its Run resolved once, at freezing, to a plain
  // function taking the object.
  using runFn = void (*)(engine::System*, Context&);

  SystemRegistry(const SystemRegistry&) = delete;
  SystemRegistry& operator=(const SystemRegistry&) = delete;

  // Validates and appends a system; ordering constraints are resolved only at freezing.
  core::errs::Status Register(SystemDesc d);
  // Every registered identity in registration order.
  std::vector<std::string> IDs() const;
  // The stored scope of a registered system.
  std::optional<SystemScope> ScopeOf(std::string_view id) const;
  // The phase's identities in run order; empty before freezing and above phase 15.
  const std::vector<std::string>& Order(engine::Phase p) const;

 private:
  friend class Registry;
  friend class Engine;
  friend class Builder;
  explicit SystemRegistry(Registry* r) : reg_(r) {}

  // One entry of a phase's run list: what the loop reads for every system, kept small so
  // a phase's list is a few cache lines; the identity is read only on failure.
  struct scopedSystem {
    runFn run;
    engine::System* sys;
    const SystemDesc* desc;  // the registration record, for the identity
    SystemScope scope;
    PauseMode pause;
    uint16_t zone;  // trace zone, 0 until the tracer assigns one
    engine::Phase phase;

    const std::string& id() const { return desc->ID; }
  };
  static_assert(sizeof(void*) != 8 || sizeof(scopedSystem) == 32);  // laid out for 64-bit pointers

  core::errs::Status freeze();
  core::errs::Result<std::vector<size_t>> sortPhase(engine::Phase p, const std::vector<size_t>& group) const;
  core::errs::Result<size_t> resolve(engine::Phase p, const std::string& id, const std::string& dependency) const;

  Registry* reg_;
  std::vector<SystemDesc> descs_;
  std::unordered_map<std::string, size_t> index_;
  std::array<std::vector<scopedSystem>, PhaseCount> phases_;
  std::array<std::vector<std::string>, PhaseCount> order_;
};

// What engine-level modules register into: the system registry and the modules in use.
class Registry {
 public:
  Registry() : systems_(this) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  SystemRegistry* Systems() { return &systems_; }
  const SystemRegistry* Systems() const { return &systems_; }
  const std::vector<ModuleInfo>& Modules() const { return modules_; }
  bool Frozen() const { return frozen_; }
  // Sorts every phase and closes registration; nothing when already frozen. A failure
  // leaves the registry open.
  core::errs::Status Freeze();

 private:
  friend class SystemRegistry;
  friend class Builder;
  friend class Engine;

  bool frozen_ = false;
  SystemRegistry systems_;
  std::vector<ModuleInfo> modules_;  // in Use order
};

}  // namespace vorn::engine
