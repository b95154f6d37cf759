// The manifest's life cycle: the engine adapter, the settings store, initialisation,
// worlds, live settings changes and shutdown.
#include <utility>

#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace mathx = vorn::core::mathx;
using errs::F;

namespace {

// A fault of a call that has no error result (shutdown, detaching) is kept among the
// manifest's warnings, so the host can show it; the remaining modules still run.
void noteFault(decls& d, const std::string& id, std::string_view call, const errs::Error& err) {
  d.warns.push_back("module " + id + ": " + std::string(call) + " failed: " + err.Text());
}

}  // namespace

// The whole manifest as one engine-level module.
class Manifest::engineModule final : public engine::Module, public engine::ModuleIniter {
 public:
  explicit engineModule(std::shared_ptr<Manifest> m) : m(std::move(m)) {}

  engine::ModuleInfo Info() const override {
    return engine::ModuleInfo{std::string(EngineModulesID), std::string(engine::Version)};
  }

  errs::Status Register(engine::Registry& reg) override {
    engine::SystemRegistry* systems = reg.Systems();
    for (const auto& desc : m->Systems)
      if (auto ok = systems->Register(desc); !ok) return ok;
    for (const auto& e : m->d->engines) {
      engine::ModuleInfo info = e.mod->Info();
      size_t before = systems->IDs().size();
      if (auto ok = guarded([&] { return e.mod->Register(reg); }); !ok)
        return std::unexpected(errs::Wrap("engine.module", "engine module " + info.ID + " failed to register",
                                          ok.error(), F("module", e.owner)));
      auto ids = systems->IDs();
      for (size_t i = before; i < ids.size(); ++i)
        if (!ids[i].starts_with(e.owner + "."))
          return std::unexpected(errs::New("engine.module",
                                           "system " + ids[i] + " of engine module " + info.ID + " must be named " +
                                               e.owner + ".<name>",
                                           F("module", e.owner)));
    }
    return {};
  }

  errs::Status Init(engine::Engine& eng) override {
    for (const auto& e : m->d->engines) {
      auto* initer = dynamic_cast<engine::ModuleIniter*>(e.mod.get());
      if (!initer) continue;
      errs::Status ok;
      try {
        ok = initer->Init(eng);
      } catch (...) {
        return std::unexpected(errs::Wrap("engine.module", "engine module " + e.mod->Info().ID + " failed to initialize",
                                          caught(), F("module", e.owner)));
      }
      if (!ok) return ok;
    }
    return {};
  }

 private:
  std::shared_ptr<Manifest> m;
};

Manifest::Manifest(std::shared_ptr<scene::Types> types, std::shared_ptr<decls> d,
                   std::vector<std::shared_ptr<const entry>> order)
    : types(std::move(types)), d(std::move(d)), ord(std::move(order)) {}

std::shared_ptr<engine::Module> Manifest::Engine() {
  return std::make_shared<engineModule>(shared_from_this());
}

NewSettingsResult Manifest::NewSettings() const {
  NewSettingsResult res{std::make_shared<settings::Store>(), {}};
  std::vector<errs::Error> failed;
  for (const auto& v : d->versions)
    if (auto ok = res.Store->OwnerVersion(v.Owner, v.Version, v.Migrate); !ok) failed.push_back(ok.error());
  for (const auto& desc : d->settings)
    if (auto k = res.Store->Register(desc); !k) failed.push_back(k.error());
  res.Err = errs::Join(std::move(failed));
  return res;
}

errs::Status Manifest::Init(InitContext& ctx) {
  ctx.provided = d->provided;
  engine::World* world = ctx.Engine ? ctx.Engine->MainWorld() : nullptr;
  // Each module's services are published just before its Init, in dependency order, so
  // the world holds them in that order and releases them in the reverse.
  auto publish = [&](const entry& e) {
    if (!world) return;
    for (const auto& s : d->services)
      if (s.owner == e.info.ID) world->SetService(s.id, s.value);
  };
  for (const auto& e : ord) {
    publish(*e);
    {
      ctx.owner = e->info.ID;
      auto ok = guarded([&] { return e->mod->Init(ctx); });
      ctx.owner.clear();
      if (!ok) {
        Shutdown();
        if (world)
          for (auto it = d->services.rbegin(); it != d->services.rend(); ++it) world->RemoveService(it->id);
        return std::unexpected(errs::Wrap("engine.module", "module " + e->info.ID + " failed to initialize",
                                          ok.error(), F("module", e->info.ID)));
      }
    }
    inited.push_back(e);
  }
  return {};
}

Manifest::~Manifest() {
  // The modules and the services they declared go in the reverse of the dependency order,
  // each module's services before the module: a module may hold on to what the modules
  // it requires provide, up to its own end.
  // Systems may point back into their modules, so the copies made at the build go first.
  inited.clear();
  Systems.clear();
  while (!ord.empty()) {
    const entry& e = *ord.back();
    for (auto it = d->systems.rbegin(); it != d->systems.rend(); ++it)
      if (it->owner.get() == &e) it->desc.System = nullptr;
    for (auto it = d->services.rbegin(); it != d->services.rend(); ++it)
      if (it->owner == e.info.ID) it->value = nullptr;
    for (auto it = d->engines.rbegin(); it != d->engines.rend(); ++it)
      if (it->owner == e.info.ID) it->mod = nullptr;
    ord.pop_back();
  }
}

void Manifest::Shutdown() {
  // Taken out first: a module's Shutdown that leads here again finds nothing to do.
  auto list = std::exchange(inited, {});
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& e = *it;
    if (auto ok = guarded([&] { e->mod->Shutdown(); }); !ok) noteFault(*d, e->info.ID, "Shutdown", ok.error());
  }
}

errs::Result<std::function<void()>> Manifest::Attach(const AttachContext& ctx) {
  struct attachment {
    std::shared_ptr<decls> d;
    AttachContext ctx;
    std::vector<std::shared_ptr<const entry>> attached;
    bool detached = false;

    void detach() {
      if (detached) return;
      detached = true;
      for (auto it = attached.rbegin(); it != attached.rend(); ++it) {
        const auto& e = *it;
        if (auto ok = guarded([&] { e->mod->DetachWorld(ctx); }); !ok)
          noteFault(*d, e->info.ID, "DetachWorld", ok.error());
      }
    }
  };
  auto a = std::make_shared<attachment>(attachment{d, ctx, {}, false});
  for (const auto& e : ord) {
    // Appended first: a module that fails half way is detached too.
    a->attached.push_back(e);
    if (auto ok = guarded([&] { return e->mod->AttachWorld(a->ctx); }); !ok) {
      a->detach();
      return std::unexpected(errs::Wrap("engine.module", "module " + e->info.ID + " failed to attach", ok.error(),
                                        F("module", e->info.ID)));
    }
  }
  return std::function<void()>([a] { a->detach(); });
}

errs::Status Manifest::Reconfigure(const AttachContext& ctx) {
  std::vector<errs::Error> failed;
  for (const auto& e : ord) {
    if (auto ok = guarded([&] { return e->mod->Reconfigure(ctx); }); !ok)
      failed.push_back(errs::Wrap("engine.module", "module " + e->info.ID + " cannot apply the new settings",
                                  ok.error(), F("module", e->info.ID)));
  }
  if (auto err = errs::Join(std::move(failed))) return std::unexpected(err);
  return {};
}

std::optional<engine::ServiceValue> Manifest::RegisteredService(std::string_view id) const {
  for (const auto& s : d->services)
    if (s.id == id) return s.value;
  return std::nullopt;
}

std::vector<Provision> Manifest::Provided(std::string_view kind) const { return provisionsOf(d->provided, kind); }

// ---- contexts ----------------------------------------------------------------------

errs::Result<settings::Key> InitContext::Setting(settings::Desc desc) {
  if (!Settings) return settings::Key(0);
  desc.Owner = owner;
  return Settings->Register(std::move(desc));
}

std::vector<Provision> InitContext::Provided(std::string_view kind) const { return provisionsOf(provided, kind); }

SectionValue InitContext::Section(std::string_view id) const {
  if (!Sections) return {};
  auto v = Sections->Get(id);
  return v ? *v : SectionValue();
}

mathx::Checked<mathx::Rect> AddContext::VisualRect() const {
  if (!Visual) return {mathx::Rect{}, false};
  auto r = Visual();
  return {r.Value, r.Ok && r.Value.W > 0 && r.Value.H > 0};
}

}  // namespace vorn::engine::module
