// What the files of the scene script library share: the checks every function applies
// first and the prefab reference type.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::script::bind {
class Registry;
class Module;
struct Ctx;
}  // namespace vorn::script::bind

namespace vorn::modules::scripting::stdlib::detail {

using H = scene::NodeHandle;
using Ctx = script::bind::Ctx;

// A reference to a prefab asset as scripts carry it; the zero identity is nil.
struct PrefabRef {
  core::ids::AssetID ID{};

  std::string_view AssetKind() const { return "prefab"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id) { ID = id; }
};

// The call's scene, or null after recording "no scene is bound to this script".
scene::Scene* sceneOf(Ctx& c);
// The call's scene when the node is live in it; null after recording the failure.
scene::Scene* alive(Ctx& c, H n);
// n, or nil when it is nil, the hidden root or not live: scripts never see the root.
H orNil(scene::Scene& s, H n);

// The list queries' shared scratch list of node handles: grown to the largest length
// asked for, then reused.
using Scratch = std::shared_ptr<std::vector<H>>;

// vorn/scene's Find, Instantiate and Destroy, in that order.
void installScene(script::bind::Module& m);
void installSceneFind(script::bind::Module& m);
void installInstantiate(script::bind::Module& m);
void installSceneDestroy(script::bind::Module& m);
void installNode(script::bind::Module& m);
void installPrefabNode(script::bind::Module& m);
void installQueries(script::bind::Module& m, Scratch scratch);
void installTags(script::bind::Module& m);

}  // namespace vorn::modules::scripting::stdlib::detail
