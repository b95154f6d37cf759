// The engine builder and the engine: modules register their systems into the builder's
// registry, and Build freezes the order and lets every module initialise against the
// finished engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::engine {

// The caller's configuration. Build applies the defaults to its own copy: a field that
// is zero, negative or empty takes the default named beside it.
struct Config {
  std::string Title{};            // "vorn"
  int64_t Width = 0;              // 1280
  int64_t Height = 0;             // 720
  bool Debug = false;             // also selects DEBUG when LogLevel is unset
  core::log::Level LogLevel{};    // 0 is unset: DEBUG with Debug, else INFO
  double FixedHz = 0;             // 60; must lie in (0, 1000]
  double MaxFrameDelta = 0;       // 0.1 seconds
  int64_t MaxFixedSteps = 0;      // 4
  std::string ResRoot{};          // "res"
  std::string AppID{};            // "vorn"
  SystemScope LoopScope = 0;      // 1
};

// A module's contract with the builder. The module system's adapter is the one the hosts
// hand over; tests and tools may hand their own.
class Module {
 public:
  virtual ~Module() = default;
  virtual ModuleInfo Info() const = 0;
  // Registers the module's systems; called once, at once, by Use.
  virtual core::errs::Status Register(engine::Registry& reg) = 0;
};

class Engine;

// Optional capability of a Module: initialisation once the engine is built.
class ModuleIniter {
 public:
  virtual ~ModuleIniter() = default;
  virtual core::errs::Status Init(Engine& e) = 0;
};

// What the frame loop drives: the game host or the editor shell.
class App {
 public:
  virtual ~App() = default;
  virtual void FixedUpdate(double dt) = 0;
  virtual core::errs::Status Init(Engine& e) = 0;
  virtual void Render(double alpha) = 0;
  virtual void Shutdown() = 0;
  virtual void Update(double dt) = 0;
};

class Engine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The main world, named "main"; modules publish their services on it.
  World* MainWorld() { return main.get(); }
  const World* MainWorld() const { return main.get(); }
  // The configuration with defaults applied.
  engine::Config Config() const { return cfg; }
  // The frozen registry.
  engine::Registry* Registry() { return reg.get(); }

 private:
  friend class Builder;
  friend class appSystem;
  Engine();

  engine::Config cfg;
  // The modules the engine was built from: the systems they registered may point back
  // into them, so they live as long as the engine (and go after its registry).
  std::vector<std::shared_ptr<Module>> mods;
  std::shared_ptr<engine::Registry> reg;
  std::unique_ptr<World> main;
  std::shared_ptr<engine::App> app;  // set by the frame loop's first step
};

// Assembles one engine: any number of Use, Configure and Registry calls, then Build once.
class Builder {
 public:
  explicit Builder(engine::Config cfg = {});
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Registers one module at once. The first failure is kept and returned by Build; every
  // later Use does nothing.
  Builder& Use(std::shared_ptr<Module> m);
  // Calls fn with the builder's own configuration, to change it in place before Build.
  void Configure(const std::function<void(engine::Config&)>& fn) { fn(cfg); }
  // The registry modules register into; callers may register further systems through it.
  engine::Registry* Registry() { return reg.get(); }
  // Freezes the registry and initialises the modules that can be; no engine on failure.
  // A builder builds once: every later call fails.
  core::errs::Result<std::unique_ptr<Engine>> Build();

 private:
  struct used {
    std::shared_ptr<Module> mod;
    ModuleIniter* initer;  // the module's Init capability, or null
  };

  engine::Config cfg;
  std::shared_ptr<engine::Registry> reg;
  std::unique_ptr<Engine> eng;
  std::vector<used> mods;  // in Use order, parallel to the registry's module list
  bool built = false;
  core::errs::Error err;
};

std::unique_ptr<Builder> NewBuilder(Config cfg = {});

}  // namespace vorn::engine
