/*
 * Installs the script libraries into one binding registry and holds the guards that the scene
 * bindings share. A binding calls sceneOf, or alive when it has a receiver node; each records the
 * fault on the call context and returns null, so the binding only has to return an empty result.
 */
#include "vorn/modules/scripting/stdlib/stdlib.hpp"

#include "vorn/modules/scripting/stdlib/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/stdlib/stdlib.hpp"

namespace vorn::modules::scripting::stdlib {

namespace bind = vorn::script::bind;

void Install(bind::Registry& r, Options opt) {
  script::stdlib::InstallBase(r, opt.Seed, opt.Testing);
  auto& scene = r.Module("vorn/scene");
  auto& node = r.Methods(script::abi::Kind::NodeRef);
  detail::installScene(scene);
  detail::installNode(node);
  detail::installPrefabNode(node);
  // One scratch list is created per Install and shared by the list queries.
  detail::installQueries(scene, std::make_shared<std::vector<detail::H>>());
  detail::installTags(node);
  if (opt.Testing) script::stdlib::InstallTesting(r);
}

namespace detail {

scene::Scene* sceneOf(Ctx& c) {
  if (!c.Scene) c.Fail("no scene is bound to this script");
  return c.Scene;
}

scene::Scene* alive(Ctx& c, H n) {
  scene::Scene* s = sceneOf(c);
  if (!s) return nullptr;
  if (!s->IsAlive(n)) {
    c.Fail("node reference is nil or destroyed");
    return nullptr;
  }
  return s;
}

void installScene(bind::Module& m) {
  installSceneFind(m);
  installInstantiate(m);
  installSceneDestroy(m);
}

// Hides the scene root from scripts: a lookup that lands on it gives nil, just like a nil or dead
// handle.
H orNil(scene::Scene& s, H n) { return n.Gen == 0 || n == s.Root() || !s.IsAlive(n) ? H{} : n; }

}  // namespace detail

}  // namespace vorn::modules::scripting::stdlib
