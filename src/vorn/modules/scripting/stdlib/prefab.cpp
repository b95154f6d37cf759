// Prefab copies from scripts: `vorn/scene`'s Instantiate, and the NodeRef methods that
// find the copy a node belongs to. Instancing itself is the prefab library's.
#include <string>

#include "vorn/engine/prefabs.hpp"
#include "vorn/modules/scripting/stdlib/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::scripting::stdlib::detail {

namespace bind = vorn::script::bind;

namespace detail_prefab {

H instantiate(Ctx& c, PrefabRef prefab, H parent) {
  scene::Scene* s = sceneOf(c);
  if (!s) return {};
  // The parent is checked before the prefab.
  if (parent.Gen == 0) {
    parent = s->Root();
  } else if (!s->IsAlive(parent)) {
    c.Fail("parent node is destroyed");
    return {};
  }
  if (!s->Resolver() || prefab.ID.IsZero()) {
    c.Fail("prefab reference is nil");
    return {};
  }
  // The world's shared library compiles each prefab once; a call without a world (a bare
  // test runtime) compiles it for this call alone.
  engine::Prefabs own;
  engine::Prefabs* lib = engine::PrefabsOf(c.World);
  auto tmpl = (lib ? lib : &own)->Template(*s, prefab.ID);
  if (!tmpl) {
    c.Fail("prefab " + prefab.ID.String() + " is not loaded: " + tmpl.error().Text());
    return {};
  }
  auto top = scene::sceneio::Instantiate(*s, parent, **tmpl);
  if (!top) {
    c.Fail(top.error().Text());
    return {};
  }
  return *top;
}

// The top node of the nearest prefab copy holding n (n itself for a top node), or nil.
H prefabRoot(scene::Scene& s, H n) {
  for (H cur = n; cur.Gen != 0 && cur != s.Root() && s.IsAlive(cur); cur = s.Parent(cur))
    if (s.GetByType(cur, scene::sceneio::PrefabInstanceTypeID)) return cur;
  return {};
}

}  // namespace detail_prefab

void installInstantiate(bind::Module& m) {
  bind::Func2<PrefabRef, H, H>(
      m, "Instantiate", detail_prefab::instantiate,
      bind::Doc("Instantiate creates a copy of a prefab under parent, or under the root when parent is nil.\nThe new "
                "nodes appear at the end of the phase; their scripts get Ready before the next Update."),
      bind::Params("prefab", "parent"),
      bind::Example("b := scene.Instantiate(Bullet, nil)\nb.SetPosition(node.WorldPosition())"));
}

void installPrefabNode(bind::Module& m) {
  bind::Func1<H, bool>(
      m, "IsPrefabInstance",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s && detail_prefab::prefabRoot(*s, n).Gen != 0;
      },
      bind::Doc("IsPrefabInstance reports whether the node is a prefab copy or lies inside one."),
      bind::Example("if node.IsPrefabInstance() {"));
  bind::Func1<H, H>(
      m, "PrefabRoot",
      [](Ctx& c, H n) {
        scene::Scene* s = alive(c, n);
        return s ? detail_prefab::prefabRoot(*s, n) : H{};
      },
      bind::Doc("PrefabRoot returns the root of the nearest prefab copy that holds the node, the node itself for a "
                "root, or nil."),
      bind::Example("owner := node.PrefabRoot()\nowner.Destroy()"));
}

}  // namespace vorn::modules::scripting::stdlib::detail
