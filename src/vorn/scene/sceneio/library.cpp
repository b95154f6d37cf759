/*
 * Supplies prefab trees and compiled templates by asset id. A tree comes from the ones set by
 * hand, then from those already read, and last from the resolver's bytes, which are parsed into a
 * tree without a scene. A template is such a tree with its nested instances expanded, written back
 * as document text. Both kinds pass through one decode step that uses the resolver's shared cache
 * when the library has no trees of its own.
 */
#include "vorn/scene/sceneio/library.hpp"

#include <string>

#include "vorn/asset/resolver.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/sceneio/internal.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
using errs::F;

namespace library_detail {

// The kind is part of the cache request, so one asset id can hold both a tree and a template; each
// kind must always go with the same type, as the cached value is read back as that type.
constexpr std::string_view kModel = "prefab.model";
constexpr std::string_view kTemplate = "prefab.template";

// Through the resolver's shared cache when it has one and the library holds no trees of
// its own (those would be other content under the same ids); else made here.
template <class T>
errs::Result<std::shared_ptr<const T>> decode(asset::Resolver* res, bool ownTrees, const core::ids::AssetID& id,
                                              std::string_view kind,
                                              const std::function<errs::Result<std::shared_ptr<const T>>()>& make) {
  auto* dec = res && !ownTrees ? dynamic_cast<asset::Decoder*>(res) : nullptr;
  if (!dec) return make();
  asset::DecodeResult r = dec->Decoded(id, kind, [&]() -> asset::DecodeResult {
    auto v = make();
    if (!v) return {{}, v.error()};
    return {*v, {}};
  });
  if (r.Err) return std::unexpected(r.Err);
  return r.Value.As<const T>();
}

}  // namespace library_detail

std::unique_ptr<Library> NewLibrary(const schema::Registry* reg, asset::Resolver* res) {
  return std::make_unique<Library>(reg, res);
}

// Returns null on failure and remembers that null, so a prefab that failed is not tried again
// until Set or Unset clears the memory.
std::shared_ptr<const prefab::Node> Library::Prefab(const core::ids::AssetID& id) {
  if (auto it = set_.find(id); it != set_.end()) return it->second;
  if (auto it = local_.find(id); it != local_.end()) return it->second;
  auto r = library_detail::decode<prefab::Node>(res_, !set_.empty(), id, library_detail::kModel,
                                                [&] { return parse(id); });
  std::shared_ptr<const prefab::Node> tree = r ? *r : nullptr;
  local_[id] = tree;
  return tree;
}

void Library::Set(const core::ids::AssetID& id, std::shared_ptr<const prefab::Node> tree) {
  set_[id] = std::move(tree);
  local_.clear();
}

void Library::Unset(const core::ids::AssetID& id) {
  set_.erase(id);
  local_.clear();
}

errs::Result<std::shared_ptr<const prefab::Node>> Library::parse(const core::ids::AssetID& id) {
  // A library without a resolver can still serve trees given through Set, which never get here.
  if (!res_ || !reg_)
    return std::unexpected(errs::New("asset.not_found", "prefab is not available", F("prefab", id.String())));
  asset::Blob bytes = res_->Prefab(id);
  if (!bytes)
    return std::unexpected(errs::New("asset.not_found", "prefab is not imported", F("prefab", id.String())));
  auto tree = ParsePrefab(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                          id.String(), *reg_);
  if (!tree) return std::unexpected(tree.error());
  return std::make_shared<const prefab::Node>(std::move(*tree));
}

// Results are not kept in the library itself: without a shared cache, or with trees set by hand,
// each call compiles anew.
errs::Result<sceneio::Template> Library::Template(const core::ids::AssetID& id) {
  auto r = library_detail::decode<sceneio::Template>(res_, !set_.empty(), id, library_detail::kTemplate,
                                                     [&] { return compile(id); });
  if (!r) return std::unexpected(r.error());
  if (!*r)
    return std::unexpected(
        errs::New("asset.load_failed", "prefab template is not available", F("prefab", id.String())));
  return **r;
}

errs::Result<std::shared_ptr<const sceneio::Template>> Library::compile(const core::ids::AssetID& id) {
  std::shared_ptr<const prefab::Node> tree = Prefab(id);
  if (!tree) return std::unexpected(errs::New("asset.not_found", "prefab is not loaded", F("prefab", id.String())));
  // Passing this library lets nested instances find their prefabs by the same lookup, including
  // trees set by hand.
  auto e = prefab::Expand(this, *tree, nullptr);
  if (!e) return std::unexpected(e.error());
  writer w;
  w.reg = reg_;
  w.lib = this;
  vntext::Node root = docRoot("prefab");
  root.Blocks.push_back(modelNode(w, e->Tree, keyID, nullptr));
  return std::make_shared<const sceneio::Template>(sceneio::Template{id, vntext::Write(root)});
}

// Reads the first node block and ignores later ones. Warnings go to a local report and are
// dropped; only errors reach the caller.
errs::Result<prefab::Node> ParsePrefab(std::string_view bytes, std::string_view path, const schema::Registry& reg) {
  Report report;
  auto root = parseDocument(bytes, path, report);
  if (!root) return std::unexpected(root.error());
  for (const vntext::Node& child : root->Blocks) {
    if (child.Head != "node") continue;
    loader l;
    l.reg = &reg;
    l.report = &report;
    l.path = std::string(path);
    return readModel(l, child);
  }
  return std::unexpected(errs::New("sceneio.parse", "prefab has no root node", F("path", std::string(path))));
}

}  // namespace vorn::scene::sceneio
