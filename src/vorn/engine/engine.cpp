#include "vorn/engine/engine.hpp"

#include <algorithm>

namespace vorn::engine {

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
using errs::F;

// The three systems through which the app receives its fixed updates, updates and
// rendering. They run only in the engine's own loop (scope 4) and do nothing while the
// engine has no app.
class appSystem final : public System {
 public:
  enum class Kind : uint8_t { fixed = 0, update = 1, render = 2 };
  appSystem(Engine* e, Kind k) : e(e), kind(k) {}

  void Run(Context& ctx) override {
    if (!e->app) return;
    switch (kind) {
      case Kind::fixed:
        e->app->FixedUpdate(ctx.Dt);
        break;
      case Kind::update:
        e->app->Update(ctx.Dt);
        break;
      case Kind::render:
        e->app->Render(ctx.Alpha);
        break;
    }
  }

 private:
  Engine* e;
  Kind kind;
};

Engine::Engine() = default;

namespace {

Config withDefaults(Config c) {
  if (c.Title.empty()) c.Title = "vorn";
  if (c.Width <= 0) c.Width = 1280;
  if (c.Height <= 0) c.Height = 720;
  if (c.LogLevel == vlog::Level::TRACE) c.LogLevel = c.Debug ? vlog::Level::DEBUG : vlog::Level::INFO;
  if (c.FixedHz <= 0) c.FixedHz = 60;
  if (c.MaxFrameDelta <= 0) c.MaxFrameDelta = 0.1;
  if (c.MaxFixedSteps <= 0) c.MaxFixedSteps = 4;
  if (c.ResRoot.empty()) c.ResRoot = "res";
  if (c.AppID.empty()) c.AppID = "vorn";
  if (c.LoopScope == 0) c.LoopScope = 1;
  return c;
}

}  // namespace

Builder::Builder(engine::Config c) : cfg(std::move(c)), reg(std::make_shared<engine::Registry>()) {
  eng.reset(new Engine());
  eng->main = NewWorld("main");
  const struct {
    const char* id;
    engine::Phase phase;
    appSystem::Kind kind;
  } apps[] = {
      {"app.fixed", Phase::Physics, appSystem::Kind::fixed},
      {"app.update", Phase::Update, appSystem::Kind::update},
      {"app.render", Phase::Render, appSystem::Kind::render},
  };
  // Cannot fail on a fresh registry.
  for (const auto& a : apps)
    (void)reg->Systems()->Register(SystemDesc{.ID = a.id,
                                              .Phase = a.phase,
                                              .Scope = 4,
                                              .Pause = PauseMode::PauseNormal,
                                              .System = std::make_shared<appSystem>(eng.get(), a.kind)});
}

std::unique_ptr<Builder> NewBuilder(Config cfg) { return std::make_unique<Builder>(std::move(cfg)); }

Builder& Builder::Use(std::shared_ptr<Module> m) {
  if (err) return *this;
  if (!m) throw errs::Panic("engine: Use of an absent module");
  ModuleInfo info = m->Info();
  auto& listed = reg->modules;
  if (std::any_of(listed.begin(), listed.end(), [&](const ModuleInfo& i) { return i.ID == info.ID; })) {
    err = errs::New("engine.module", "duplicate module id", F("module", info.ID));
    return *this;
  }
  if (auto st = m->Register(*reg); !st) {
    err = errs::Wrap("engine.module", "module registration failed", st.error(), F("module", info.ID));
    return *this;
  }
  listed.push_back(std::move(info));
  auto* initer = dynamic_cast<ModuleIniter*>(m.get());
  mods.push_back(used{std::move(m), initer});
  return *this;
}

errs::Result<std::unique_ptr<Engine>> Builder::Build() {
  if (err) return std::unexpected(err);
  if (built) return std::unexpected(errs::New("engine.config", "builder has already produced an engine"));
  built = true;

  engine::Config c = withDefaults(cfg);
  if (!(c.FixedHz > 0 && c.FixedHz <= 1000))
    return std::unexpected(errs::New("engine.config", "FixedHz out of range", F("value", c.FixedHz)));
  if (auto st = reg->Freeze(); !st) return std::unexpected(st.error());

  std::unique_ptr<Engine> e = std::move(eng);
  e->cfg = std::move(c);
  e->reg = reg;
  for (const auto& u : mods) e->mods.push_back(u.mod);

  for (size_t i = 0; i < mods.size(); ++i) {
    if (!mods[i].initer) continue;
    if (auto st = mods[i].initer->Init(*e); !st)
      return std::unexpected(
          errs::Wrap("engine.module", "module initialization failed", st.error(), F("module", reg->modules[i].ID)));
  }
  return e;
}

}  // namespace vorn::engine
