// Changing the assets in service while the game runs: preloading, the two-phase swap of
// an import batch with its rollback, dropping one asset and closing the loader.
#include <algorithm>
#include <cstring>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/material/cache.hpp"

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace mesh = vorn::render::mesh;
using errs::F;

namespace swap_detail {

// Kinds whose artifact bytes are staged as they are. Meshes, scripts and textures are handled
// earlier in prepare. A kind found in neither place still gets its entry into the index on a swap,
// but has no record, so no cached state is cleared for it and no subscriber is told.
bool byteKind(std::string_view k) {
  static constexpr std::string_view kKinds[] = {"anim",   "animctrl", "audio", "data",          "material",     "prefab",
                                                "preset", "scene",    "shader", "shaderinclude", "spriteregion", "table"};
  return std::find(std::begin(kKinds), std::end(kKinds), k) != std::end(kKinds);
}

}  // namespace swap_detail

// Loads the assets in list order through the ordinary getters and stops at the first failure; what
// was loaded before it stays loaded. An empty list succeeds.
errs::Status Loader::Preload(std::span<const ids::AssetID> list) {
  for (const ids::AssetID& id : list) {
    auto load = [&](std::string_view kind) -> bool {
      render::texture::Region r;
      mesh::Mesh m;
      if (kind == "anim") return Anim(id) != nullptr;
      if (kind == "animctrl") return Controller(id) != nullptr;
      if (kind == "atlaspage" || kind == "spriteregion" || kind == "texture") return Texture(id, r);
      if (kind == "audio") return Audio(id) != nullptr;
      if (kind == "data") return Data(id) != nullptr;
      if (kind == "material") return Material(id) != nullptr;
      if (kind == "mesh") return Mesh(id, m);
      if (kind == "prefab") return Prefab(id) != nullptr;
      if (kind == "preset") return Preset(id) != nullptr;
      if (kind == "scene") return Scene(id) != nullptr;
      if (kind == "shader") return Shader(id) != nullptr;
      if (kind == "table") return Table(id) != nullptr;
      // Kinds without a getter here, such as scripts, count as loaded; otherwise listing one would
      // fail the whole preload.
      return true;
    };
    // Builtins are tried before the index and need no entry there, so they can be preloaded even
    // if the index does not know them.
    if (auto b = LookupBuiltin(id)) {
      if (!load(b->Kind)) return std::unexpected(errs::New("asset.load_failed", "builtin asset failed to load", F("asset", id.String())));
      continue;
    }
    auto e = entry(id);
    if (!e) return std::unexpected(errs::New("asset.not_found", "asset is not in the index", F("asset", id.String())));
    if (!load(e->Kind))
      return std::unexpected(
          errs::New("asset.load_failed", "asset failed to load", F("asset", id.String()), F("kind", e->Kind)));
  }
  return {};
}

// Tells whether a staged blob equals what the index already describes, for an asset whose bytes
// were never cached. It compares size and hash with the current index entry, so it must run before
// Swap puts the new entry there; afterwards the entry would be compared with itself.
bool Loader::sameUncachedBlob(const Entry& e, size_t n, const Artifact& a) const {
  static constexpr std::string_view kKinds[] = {"anim", "animctrl", "audio", "data", "prefab", "preset", "scene", "table"};
  if (std::find(std::begin(kKinds), std::end(kKinds), e.Kind) == std::end(kKinds)) return false;
  // A cached blob is compared byte for byte during installation instead. An asset that failed
  // before must count as changed even with equal bytes, so that its recovery steps the generation
  // and is announced.
  if (blobs_.contains(e.ID) || failed_.contains(e.ID)) return false;
  // Without a hash, or with a recorded size that differs from the bytes read, equality cannot be
  // shown and the asset counts as changed.
  if (a.Hash.empty() || int64_t(n) != a.Size) return false;
  if (!index_) return false;
  auto cur = index_->Lookup(e.ID);
  if (!cur || cur->Missing || !cur->Error.empty() || cur->Kind != e.Kind) return false;
  const Artifact* old = cur->Artifact(e.Kind);
  return old && old->Kind == a.Kind && old->Size == a.Size && old->Hash == a.Hash;
}

// Reads and checks one entry without touching the loader's maps. There are three outcomes: an
// error, an empty optional for a kind with nothing to install, or a record. A record owns its new
// GPU objects until Swap installs them or rollback destroys them.
errs::Result<std::optional<staged>> Loader::prepare(const Entry& e) {
  auto noArtifact = [&] {
    return std::unexpected(
        errs::New("asset.bad_artifact", "entry has no artifact of its own kind", F("asset", e.ID.String())));
  };
  staged s;
  s.id = e.ID;
  s.kind = e.Kind;
  if (e.Kind == "mesh") {
    auto d = readMesh(e);
    if (!d) return std::unexpected(d.error());
    auto m = mesh::Upload(dev_, *d, "asset.mesh");
    if (!m) return std::unexpected(m.error());
    s.geo = *m;
    return s;
  }
  if (e.Kind == "script") return s;
  if (e.Kind == "texture" || e.Kind == "atlaspage") {
    const Artifact* a = e.Artifact(e.Kind);
    if (!a) return noArtifact();
    auto bytes = read(*a);
    if (!bytes) return std::unexpected(bytes.error());
    std::optional<RegionArtifact> region;
    // The region is decoded before the upload, so a damaged region returns without a texture to
    // release.
    if (const Artifact* ra = e.Artifact("spriteregion")) {
      auto rb = read(*ra);
      if (!rb) return std::unexpected(rb.error());
      auto r = DecodeRegion(**rb);
      if (!r) return std::unexpected(detail::withPath(r.error(), ra->Path));
      region = *r;
    }
    auto page = uploadTexture(**bytes);
    if (!page) return std::unexpected(detail::withPath(page.error(), a->Path));
    // The sizes are comparable only if the region lies on this very texture; a region on another
    // page says nothing about this one. A region claiming a 64 × 64 page is refused when the
    // upload is 128 × 64.
    if (region && region->Page == e.ID && (page->width != region->PageW || page->height != region->PageH)) {
      // The page is not in a record yet, so rollback would not find it and it has to be destroyed
      // here.
      dev_.DestroyTexture(page->handle);
      return std::unexpected(errs::New("asset.bad_artifact", "sprite region page dimensions do not match its texture",
                                       F("asset", e.ID.String())));
    }
    s.page = *page;
    s.isTex = true;
    return s;
  }
  if (!swap_detail::byteKind(e.Kind)) return std::optional<staged>();
  const Artifact* a = e.Artifact(e.Kind);
  if (!a) return noArtifact();
  auto bytes = read(*a);
  if (!bytes) return std::unexpected(bytes.error());
  const vfs::Bytes& b = **bytes;
  // Shaders, materials and regions are decoded just to find damage before anything is installed;
  // the result is dropped and the raw bytes are staged.
  errs::Error bad;
  if (e.Kind == "shader") {
    if (auto d = DecodeShader(b); !d) bad = d.error();
  } else if (e.Kind == "material") {
    if (auto d = DecodeMaterial(b, e.Source.empty() ? a->Path : e.Source); !d) bad = d.error();
  } else if (e.Kind == "spriteregion") {
    if (auto d = DecodeRegion(b); !d) bad = d.error();
  }
  if (bad) return std::unexpected(detail::withPath(bad, a->Path));
  s.unchanged = sameUncachedBlob(e, b.size(), *a);
  s.blob = *bytes;
  return s;
}

// Valid only for records that are not installed yet. Installation copies the handles into pages_
// and meshes_, and destroying them after that would pull them from under the loader.
void Loader::rollback(std::vector<staged>& records) {
  for (staged& s : records) {
    if (s.isTex) dev_.DestroyTexture(s.page.handle);
    if (s.geo) s.geo->Destroy(dev_);
  }
  records.clear();
}

// Replaced textures are queued and not destroyed at once, because a live material may still bind
// the old handle.
void Loader::retire(gpu::Texture t) {
  if (t.Gen != 0) mat_.retired.push_back(t);
}

errs::Status Loader::Swap(std::span<const Entry> entries, std::shared_ptr<vfs::FS> files) {
  std::shared_ptr<vfs::FS> kept = files_;
  // The new file system goes in before staging, and each failure exit below puts `kept` back. A
  // null `files` keeps the current one.
  if (files) files_ = std::move(files);
  if (!index_) {
    files_ = std::move(kept);
    return std::unexpected(errs::New("asset.not_mounted", "loader has no index mounted"));
  }
  // Staging: nothing in service changes until every entry is prepared and checked.
  std::vector<staged> records;
  for (const Entry& e : entries) {
    auto s = prepare(e);
    if (!s) {
      rollback(records);
      files_ = std::move(kept);
      // A failed prepare marks all shaders and materials of the batch, not just the entry that
      // failed. The exit after validateNormalSwap has no such loop.
      for (const Entry& x : entries)
        if (x.Kind == "shader" || x.Kind == "material") RejectSource(x.ID);
      return std::unexpected(s.error());
    }
    if (*s) records.push_back(std::move(**s));
  }
  // Runs on the complete batch, so that an albedo and its normal map may change size together
  // although either one alone would be refused.
  if (auto st = validateNormalSwap(entries, records); !st) {
    rollback(records);
    files_ = std::move(kept);
    return st;
  }

  // Installation: nothing below can fail.
  for (const Entry& e : entries) index_->Put(e);
  // Records are installed in batch order. If a texture is listed twice the later one wins, and the
  // page installed a moment before is retired like any older one.
  for (staged& s : records) {
    failed_.erase(s.id);
    normals_.erase(s.id);
    emissions_.erase(s.id);
    rejected_.erase(s.id);
    // A live shader's revision counts once the material cache commits it.
    if (!(s.kind == "shader" && mat_.shaders.contains(s.id))) retryFailedBuilds(s.id);
    if (s.isTex) {
      if (auto it = pages_.find(s.id); it != pages_.end()) retire(it->second.handle);
      pages_[s.id] = s.page;
      // Cached sprite regions carry the handle of their page, so those on the replaced page are
      // dropped and resolve against the new one when next requested.
      std::erase_if(region_, [&](const auto& kv) { return kv.second.page == s.id; });
    } else if (s.geo) {
      // Unlike a texture, the old mesh is destroyed immediately; copies of it obtained earlier are
      // dead after the swap.
      if (auto it = meshes_.find(s.id); it != meshes_.end()) it->second.Destroy(dev_);
      meshes_[s.id] = *s.geo;
    } else if (s.kind == "script") {
    } else if (s.kind == "spriteregion") {
      region_.erase(s.id);
    } else {
      auto it = blobs_.find(s.id);
      // Equal bytes keep the cached blob and mark the record unchanged, so a reimport without
      // effect neither steps nor notifies.
      if (it != blobs_.end() && *it->second == *s.blob) {
        s.unchanged = true;
      } else {
        blobs_[s.id] = s.blob;
      }
    }
  }
  queueMaterialChanges(records);
  // Live shaders and materials are left out of the step and the notices below;
  // queueMaterialChanges has just received their records.
  auto inService = [&](const staged& s) {
    return (s.kind == "shader" && mat_.shaders.contains(s.id)) || (s.kind == "material" && mat_.mats.contains(s.id));
  };
  const bool changed = std::any_of(records.begin(), records.end(),
                                   [&](const staged& s) { return !s.unchanged && !inService(s); });
  // One step serves the whole batch and comes before the first notice, so a subscriber reading the
  // generation sees the new value. Three changed data assets give one step and three notices.
  if (changed) step();
  for (const staged& s : records)
    if (!s.unchanged && !inService(s)) notify(Reloaded{s.id, s.kind});
  return {};
}

// Forgets the asset in the index and in the caches. An unknown id is no error and still steps the
// generation; subscribers are not notified, and without an index the caches are cleared all the
// same.
void Loader::Drop(const ids::AssetID& id) {
  if (index_) index_->Delete(id);
  if (auto it = pages_.find(id); it != pages_.end()) {
    retire(it->second.handle);
    pages_.erase(it);
    std::erase_if(region_, [&](const auto& kv) { return kv.second.page == id; });
  }
  if (auto it = meshes_.find(id); it != meshes_.end()) {
    it->second.Destroy(dev_);
    meshes_.erase(it);
  }
  region_.erase(id);
  normals_.erase(id);
  emissions_.erase(id);
  rejected_.erase(id);
  blobs_.erase(id);
  failed_.erase(id);
  retryFailedBuilds(id);
  mat_.buildFailed.erase(id);
  dropMaterial(id);
  dropShader(id);
  // Comes after dropMaterial and dropShader, so that a texture retired above is not held back by a
  // material that is going away in the same call.
  sweepMaterialTextures();
  step();
}

// Releases the GPU objects and empties the caches, but leaves the index and the file system in
// place, so a later request loads the asset anew. The generation does not step. Subscriptions are
// dropped without a notice and have to be made again.
void Loader::Close() {
  textureMetadata_.reset();
  masks_ = maskCache{};
  std::vector<ids::AssetID> live;
  // The ids are copied first because dropping may erase from the map being walked, which would
  // invalidate the iterator.
  for (const auto& [id, m] : mat_.mats) live.push_back(id);
  for (const auto& id : live) dropMaterial(id);
  live.clear();
  for (const auto& [id, s] : mat_.shaders) live.push_back(id);
  for (const auto& id : live) dropShader(id);
  sweepMaterialTextures();
  for (auto& [id, p] : pages_)
    if (p.handle.Gen != 0) dev_.DestroyTexture(p.handle);
  pages_.clear();
  for (auto& [id, m] : meshes_) m.Destroy(dev_);
  meshes_.clear();
  region_.clear();
  normals_.clear();
  emissions_.clear();
  rejected_.clear();
  blobs_.clear();
  failed_.clear();
  mat_.shaders.clear();
  mat_.mats.clear();
  mat_.uses.clear();
  mat_.pending.clear();
  mat_.buildFailed.clear();
  decoded_.clear();
  subs_.clear();
}

}  // namespace vorn::asset::loader
