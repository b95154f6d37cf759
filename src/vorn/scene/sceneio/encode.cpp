/*
 * Turns prefab trees, instances and live nodes into document text. The encoders set up a writer,
 * let shared helpers build a model node or instance block, and pass it to wrapDoc, which puts it
 * under a prefab root. OwnerRoot and Overrides return no text: they find and describe the instance
 * a live node belongs to.
 */
#include <string>

#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
using errs::F;

std::string wrapDoc(std::optional<vntext::Node> obj) {
  // Without an object the result is still a document, with a root that has no blocks.
  vntext::Node root = docRoot("prefab");
  if (obj) root.Blocks.push_back(std::move(*obj));
  return vntext::Write(root);
}

std::string EncodePrefab(const schema::Registry& reg, const prefab::Node* root) {
  if (!root) return wrapDoc(std::nullopt);
  writer w;
  w.reg = &reg;
  return wrapDoc(modelNode(w, *root, localID, nullptr));
}

std::string EncodeInstance(const schema::Registry& reg, core::ids::NodeID id, const prefab::Instance& in) {
  writer w;
  w.reg = &reg;
  return wrapDoc(instanceBlock(w, id, in));
}

std::string SaveFlat(Scene& s, NodeHandle h, bool flatten) {
  writer w;
  setupWriter(w, s.Registry(), s.Resolver(), nullptr);
  w.flatRoot = h;
  w.flatten = flatten;
  return wrapDoc(node(w, s, h));
}

std::optional<OwnerRootResult> OwnerRoot(Scene& s, NodeHandle h) {
  while (!h.IsZero() && h != s.Root() && s.IsAlive(h)) {
    PrefabInstance* pi = InstanceOf(s, h);
    // Markers with neither flag set are passed over, so the walk climbs to the enclosing owner or
    // placeholder.
    if (pi && (pi->Owner || pi->Missing)) return OwnerRootResult{h, pi};
    h = s.Parent(h);
  }
  return std::nullopt;
}

errs::Result<prefab::Instance> Overrides(Scene& s, NodeHandle h, Library* lib) {
  const PrefabInstance* pi = InstanceOf(s, h);
  if (!pi || !pi->Owner)
    return std::unexpected(
        errs::New("scene.no_component", "node is not a prefab instance", F("node", std::string(s.Name(h)))));
  writer w;
  setupWriter(w, s.Registry(), s.Resolver(), lib);
  // computeInstance gives no reason when it fails, so an absent library and a missing prefab end
  // in the same error.
  if (auto in = computeInstance(w, s, h, *pi)) return std::move(*in);
  return std::unexpected(errs::New("sceneio.parse", "cannot compute the prefab overrides",
                                   F("prefab", pi->Prefab.String())));
}

}  // namespace vorn::scene::sceneio
