// The reload checks a world registers in the material cache of the renderer that draws
// it: a shader or material reload that would leave a sprite or 2D mesh of the world's
// scene with a shader of the wrong domain, or with an explicit override value the new
// shader refuses, is vetoed and the previous version stays in use.
#include <fmt/format.h>

#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;

namespace reload_detail {

template <class T>
void testStore(scene::Scene& s, render::shader::Domain domain, const render::material::Shader& next,
               const std::function<bool(const render::material::Material&)>& affected, errs::Error& result) {
  auto* store = scene::storeOf<T>(s);
  if (!store) return;
  store->EachAll([&](scene::NodeHandle n, T*) {
    if (result || !s.IsAlive(n)) return;
    auto m = NodeMaterial(s, n);
    if (!m || !affected(**m)) return;
    if (next.Domain != domain) {
      result = errs::Plain(fmt::format("node {} material domain changed from {} to {}", s.Name(n),
                                       render::shader::String(domain), render::shader::String(next.Domain)));
      return;
    }
    const MaterialOverride* mo = scene::Get<MaterialOverride>(s, n);
    if (!mo || !next.Schema) return;
    for (const MaterialParameter& e : mo->Values) {
      const render::shader::Param* p = next.Schema->Param(e.Name);
      if (!p) continue;
      if (p->Kind != e.Kind || !p->Instance) {
        result = errs::Plain(fmt::format("node {} explicit material parameter {} is incompatible; keeping last-good",
                                         s.Name(n), e.Name));
        return;
      }
    }
  });
}

}  // namespace reload_detail

errs::Error checkMaterialSwap(scene::Scene& s, const render::material::Shader& next,
                              const std::function<bool(const render::material::Material&)>& affected) {
  errs::Error result;
  reload_detail::testStore<SpriteRenderer>(s, render::shader::Domain::Sprite, next, affected, result);
  reload_detail::testStore<Mesh2D>(s, render::shader::Domain::Mesh2D, next, affected, result);
  return result;
}

render::material::Cache* worldMaterials(const engine::module::AttachContext& ctx) {
  scene::frame::Runner* r = engine::base::RunnerOf(ctx.World);
  if (!r || !r->Renderer()) return nullptr;
  return &r->Renderer()->Materials();
}

namespace reload_detail {

// Held by both checks of a world: when the cache drops them (a renderer closed before its
// worlds are detached takes its cache along), the flag tells the module the cache is gone.
struct heldToken {
  std::shared_ptr<bool> held;
  explicit heldToken(std::shared_ptr<bool> h) : held(std::move(h)) {}
  heldToken(const heldToken&) = delete;
  heldToken& operator=(const heldToken&) = delete;
  ~heldToken() { *held = false; }
};

}  // namespace reload_detail

errs::Status Module::AttachWorld(const engine::module::AttachContext& ctx) {
  attachLighting(lighting.get(), ctx.World, ctx.Scene);
  render::material::Cache* cache = worldMaterials(ctx);
  if (!cache || !ctx.Scene) return {};
  // Keyed by the world, whose id is never reused. The checks share a live flag that
  // detaching clears, after which they never touch the scene again.
  reloadChecks rc{.cache = cache,
                  .key = "render2d:" + std::to_string(ctx.World->ID()),
                  .live = std::make_shared<bool>(true),
                  .held = std::make_shared<bool>(true)};
  auto token = std::make_shared<reload_detail::heldToken>(rc.held);
  scene::Scene* s = ctx.Scene;
  cache->SetReloadCheck(rc.key, [s, live = rc.live, token](const render::material::Shader& old,
                                                          const render::material::Shader& next) {
    if (!*live) return errs::Error();
    return checkMaterialSwap(*s, next, [&old](const render::material::Material& m) { return m.Shader().get() == &old; });
  });
  cache->SetMaterialReloadCheck(rc.key, [s, live = rc.live, token](const render::material::Material& mat,
                                                                  const render::material::Shader& next) {
    if (!*live) return errs::Error();
    return checkMaterialSwap(*s, next, [&mat](const render::material::Material& m) { return &m == &mat; });
  });
  checks_[ctx.World->ID()] = std::move(rc);
  return {};
}

void Module::DetachWorld(const engine::module::AttachContext& ctx) {
  // The runner's renderer may already be closed here, so the cache is not looked up
  // through it: the checks are disarmed, and removed from their cache when it still holds
  // them.
  if (ctx.World)
    if (auto it = checks_.find(ctx.World->ID()); it != checks_.end()) {
      reloadChecks rc = std::move(it->second);
      checks_.erase(it);
      *rc.live = false;
      if (*rc.held) {
        rc.cache->SetReloadCheck(rc.key, {});
        rc.cache->SetMaterialReloadCheck(rc.key, {});
      }
    }
  detachLighting(ctx.World, ctx.Scene);
}

}  // namespace vorn::modules::render2d
