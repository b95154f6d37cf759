// The runtime loader: the object through which a running game, the editor's worlds,
// previews, the playground and the exporter reach imported assets by identifier. It works
// from its own copy of the asset index and an artifact file system, reads, decodes and
// uploads an asset only on its first request, keeps what it made in caches keyed by
// asset id, and swaps changed assets in while the game runs.
//
// Rules:
//  1. Main thread only; no locks. Subscriber callbacks run inside Swap and inside the
//     material cache's commit; the make callback of Decoded inside Decoded.
//  2. Lookups report absence and failure alike as not found. A failure is logged once on
//     the channel "asset" and marks the id, which is not tried again until a swap, drop
//     or commit of that id.
//  3. Swap prepares everything (reads, checks, new GPU objects) before it changes
//     anything; a failure destroys what it made and leaves every asset in service as it
//     was. After that point nothing can fail.
//  4. Live shaders and materials are never replaced by a swap: their revisions go to the
//     material cache as reload transactions and are adopted when the cache commits them.
//  5. The loader owns every GPU texture in pages_ and every mesh in meshes_; a replaced
//     page that a live material may still bind waits in the retired list until no live
//     material binds it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/asset/silhouette/silhouette.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::asset::loader {

// What the loader needs of the animation codecs to turn the built-in clip and controller
// texts into artifacts, so that every consumer receives clips and controllers in the
// artifact form. The animation module supplies it; without one the built-in clips and
// controller fail to load.
class AnimCodec {
 public:
  virtual ~AnimCodec() = default;
  // Decodes a clip document and encodes it as a clip artifact.
  virtual core::errs::Result<vfs::Bytes> Clip(const format::vntext::Node& doc) = 0;
  // A decoded and laid-out controller graph as a controller artifact, with the number of
  // problems its decoding and its own check found.
  struct Graph {
    vfs::Bytes Artifact;
    size_t Problems = 0;
  };
  virtual core::errs::Result<Graph> Controller(const format::vntext::Node& doc) = 0;
};

// A GPU texture of a texture, atlas page or built-in texture.
struct pageEntry {
  gpu::Texture handle{};
  int64_t width = 0;
  int64_t height = 0;
  gpu::FilterMode filter = gpu::FilterNearest;
  TextureSemantic semantic = SemanticColor;
};

// A resolved region and the page whose texture it uses.
struct regionEntry {
  render::texture::Region region{};
  core::ids::AssetID page{};
};

// One prepared entry of a swap. It owns its new texture or mesh until the swap moves it
// into the caches.
struct staged {
  core::ids::AssetID id{};
  ArtifactKind kind{};
  pageEntry page{};
  std::optional<render::mesh::Mesh> geo{};
  Blob blob{};
  bool isTex = false;
  bool unchanged = false;  // the bytes equal those in service
};

// The packages' compiled script artifacts, and the first read error.
struct ScriptSet {
  std::map<std::string, Blob> Packages;
  core::errs::Error Err;
};

class Loader final : public Resolver,
                     public DataSource,
                     public AudioSource,
                     public AnimSource,
                     public CtrlSource,
                     public Decoder,
                     public DecodedCache,
                     public TextureMetadataSource,
                     public MaterialSource,
                     public NormalSource,
                     public EmissionSource,
                     public ParticleMaskSource,
                     public SpriteShadowSource {
 public:
  // An absent logger is replaced by one without sinks.
  Loader(gpu::Device& dev, render::texture::Uploader& up, std::shared_ptr<core::log::Logger> logger);
  ~Loader() override;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Installs a private copy of the index and the artifact file system and takes a
  // generation step. Both are needed ("asset.not_mounted"); a failure changes nothing.
  core::errs::Status Mount(const Index* index, std::shared_ptr<vfs::FS> files);
  // The animation codecs for the built-in clips and controller.
  void SetAnimCodec(std::shared_ptr<AnimCodec> codec) { anim_ = std::move(codec); }

  // ---- Resolver ----
  uint32_t Generation() const override { return gen_; }
  bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) override;
  Blob Prefab(const core::ids::AssetID& id) override { return blob(id, "prefab"); }
  Blob Scene(const core::ids::AssetID& id) override { return blob(id, "scene"); }
  std::function<void()> Subscribe(std::function<void(const Reloaded&)> fn) override;
  // The scene's artifact read afresh for one load and not kept: a main scene is read once,
  // and its text is given back while the scene is built. Empty when the bytes are kept
  // already or cannot be read; Scene then gives the kept bytes or records the failure.
  std::optional<vfs::Bytes> SceneOnce(const core::ids::AssetID& id);
  bool Texture(const core::ids::AssetID& id, render::texture::Region& out) override;

  // ---- byte services ----
  Blob Data(const core::ids::AssetID& id) override { return blob(id, "data"); }
  Blob Table(const core::ids::AssetID& id) override { return blob(id, "table"); }
  Blob Preset(const core::ids::AssetID& id) { return blob(id, "preset"); }
  Blob Audio(const core::ids::AssetID& id) override;
  Blob Anim(const core::ids::AssetID& id) override;
  Blob Controller(const core::ids::AssetID& id) override;

  // ---- decoded values ----
  DecodeResult Decoded(const core::ids::AssetID& id, std::string_view key,
                       const std::function<DecodeResult()>& make) override;
  std::optional<DecodeResult> Cached(const core::ids::AssetID& id, std::string_view key) const override;

  std::optional<asset::TextureMetadata> TextureMetadata(const core::ids::AssetID& id) override;
  // The compiled script module of every package, by package name.
  ScriptSet Scripts();
  // Pages, blobs and meshes held.
  size_t Resident() const { return pages_.size() + blobs_.size() + meshes_.size(); }

  // ---- the module system's asset store ----
  std::shared_ptr<vfs::FS> Artifacts() const { return files_; }
  const asset::Index* Index() const { return index_.get(); }
  uint64_t Revision() const { return gen_; }

  // ---- preload, swap, drop, close ----
  core::errs::Status Preload(std::span<const core::ids::AssetID> ids);
  // Installs newly imported entries; files, when given, replaces the artifact file
  // system. All or nothing: a failure leaves every asset in service as it was.
  core::errs::Status Swap(std::span<const Entry> entries, std::shared_ptr<vfs::FS> files);
  void Drop(const core::ids::AssetID& id);
  void Close();

  // ---- materials and shaders ----
  void SetMaterials(render::material::Cache* cache);
  render::material::Schemas& Schemas() { return mat_.schemas; }
  render::material::ShaderRef Shader(const core::ids::AssetID& id);
  render::material::MaterialRef Material(const core::ids::AssetID& id) override;
  // A binding of a whole texture; nothing for a region-only one.
  std::optional<render::material::Tex> MaterialTexture(const core::ids::AssetID& id);
  // A binding of any texture, atlas page or sprite region.
  std::optional<render::material::Tex> MaterialParameterTexture(const core::ids::AssetID& id);
  // Marks the id's newest source revision rejected and cancels its pending reload work.
  void RejectSource(const core::ids::AssetID& id);

  // ---- surfaces, shadows and masks ----
  bool NormalFor(const core::ids::AssetID& albedo, core::ids::AssetID& normal, render::texture::Region& out) override;
  bool EmissionFor(const core::ids::AssetID& albedo, core::ids::AssetID& emission,
                   render::texture::Emission& out) override;
  std::shared_ptr<const silhouette::Shape> SpriteShadow(const core::ids::AssetID& id) override;
  std::shared_ptr<const std::vector<core::mathx::Vec2>> ParticleMask(const core::ids::AssetID& id,
                                                                     uint8_t threshold) override;

  // What the tests and the benchmarks look at.
  size_t retiredTextures() const { return mat_.retired.size(); }
  bool failedMark(const core::ids::AssetID& id) const { return failed_.contains(id); }
  bool rejectedMark(const core::ids::AssetID& id) const { return rejected_.contains(id); }

 private:
  struct subscriber {
    uint64_t id;
    std::function<void(const Reloaded&)> fn;
  };
  struct decodedKey {
    core::ids::AssetID id;
    std::string key;
  };
  struct decodedKeyView {
    core::ids::AssetID id;
    std::string_view key;
  };
  // Orders keys and probes alike, so a lookup needs no string of its own.
  struct decodedLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.id != b.id) return a.id < b.id;
      return std::string_view(a.key) < std::string_view(b.key);
    }
  };
  struct maskResult {
    core::ids::AssetID id{};
    uint8_t threshold = 0;
    std::shared_ptr<const std::vector<core::mathx::Vec2>> points;
    bool ok = false;
  };
  struct maskCache {
    size_t next = 0;
    std::array<maskResult, 4> slots{};
  };
  // The material and shader state.
  struct materials {
    render::material::Cache* cache = nullptr;
    render::material::Schemas schemas;
    std::unordered_map<core::ids::AssetID, render::material::ShaderRef> shaders;
    std::unordered_map<core::ids::AssetID, render::material::MaterialRef> mats;
    std::unordered_map<core::ids::AssetID, core::ids::AssetID> uses;
    std::unordered_map<core::ids::AssetID, render::material::ShaderRef> pending;
    std::vector<gpu::Texture> retired;
    // Materials whose build failed, with the assets their document depends on: they are
    // built again only when one of those (or the material itself) changes.
    std::unordered_map<core::ids::AssetID, std::vector<core::ids::AssetID>> buildFailed;
  };

  // ---- lookups shared by the loader's parts ----
  // The entry of a built-in asset or of an index entry whose source is not missing.
  std::shared_ptr<const Entry> entry(const core::ids::AssetID& id) const;
  // The cached or freshly read artifact of the asset's own kind.
  Blob blob(const core::ids::AssetID& id, std::string_view kind);
  // Marks the asset failed and logs the failure once.
  void fail(const core::ids::AssetID& id, std::string_view msg, core::errs::Error err = {});
  core::errs::Result<Blob> read(const Artifact& a);
  // A generation step: everything resolved before may be stale.
  void step();
  void notify(const Reloaded& r);

  std::optional<pageEntry> loadPage(const core::ids::AssetID& id, const Entry& e);
  core::errs::Result<pageEntry> uploadTexture(std::span<const uint8_t> bytes);
  bool loadRegion(const core::ids::AssetID& id, const Entry& e, render::texture::Region& out);
  bool uploadBuiltin(const core::ids::AssetID& id, const render::texture::Data& d, render::texture::Region& out);
  core::errs::Result<render::mesh::Data> readMesh(const Entry& e);
  // A built-in clip or controller text compiled into its artifact by the codecs.
  Blob builtinCompiled(const core::ids::AssetID& id, const std::string& text, bool controller);
  // The material texture resolver handed to material building.
  MaterialTextureResolver textureResolver();

  // ---- swaps ----
  core::errs::Result<std::optional<staged>> prepare(const Entry& e);
  bool sameUncachedBlob(const Entry& e, size_t n, const Artifact& a) const;
  void rollback(std::vector<staged>& records);
  void retire(gpu::Texture t);

  // ---- materials ----
  core::errs::Result<render::material::ShaderRef> decodeShader(const Entry& e, std::span<const uint8_t> bytes);
  std::optional<render::material::Tex> materialTexture(const core::ids::AssetID& id);
  void queueMaterialChanges(const std::vector<staged>& records);
  void materialCommitted(const core::ids::AssetID& id, std::string_view kind);
  void sweepMaterialTextures();
  void dropMaterial(const core::ids::AssetID& id);
  void dropShader(const core::ids::AssetID& id);
  // Forgets the build failures that depend on a changed asset.
  void retryFailedBuilds(const core::ids::AssetID& changed);

  // ---- surfaces ----
  bool surfaceFor(const core::ids::AssetID& albedo, bool emission, core::ids::AssetID& assoc,
                  render::texture::Region& out, uint8_t& semantic);
  core::errs::Status validateNormalSwap(std::span<const Entry> batch, const std::vector<staged>& records);
  core::errs::Result<silhouette::Shape> readShadowFrame(const core::ids::AssetID& id);

  std::unordered_map<core::ids::AssetID, std::shared_ptr<const silhouette::Shape>> shadowFrames_;
  std::optional<std::unordered_map<core::ids::AssetID, asset::TextureMetadata>> textureMetadata_;
  uint64_t metadataDeviceGen_ = 0;
  maskCache masks_;
  gpu::Device& dev_;
  gpu::ContextState* context_ = nullptr;  // the device's, when it offers one
  render::texture::Uploader& up_;
  core::log::ChannelLogger log_;
  std::unique_ptr<asset::Index> index_;
  std::shared_ptr<vfs::FS> files_;
  std::unordered_map<core::ids::AssetID, pageEntry> pages_;
  std::unordered_map<core::ids::AssetID, regionEntry> region_;
  std::unordered_map<core::ids::AssetID, core::ids::AssetID> normals_;
  std::unordered_map<core::ids::AssetID, core::ids::AssetID> emissions_;
  std::unordered_set<core::ids::AssetID> rejected_;
  std::unordered_map<core::ids::AssetID, Blob> blobs_;
  std::unordered_map<core::ids::AssetID, render::mesh::Mesh> meshes_;
  std::unordered_set<core::ids::AssetID> failed_;
  std::map<decodedKey, DecodeResult, decodedLess> decoded_;
  materials mat_;
  std::vector<subscriber> subs_;
  uint64_t nextID_ = 0;
  uint32_t gen_ = 1;
  std::shared_ptr<AnimCodec> anim_;
  // Shared with the unsubscribe functions, which may outlive the loader.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<Loader> New(gpu::Device& dev, render::texture::Uploader& up, std::shared_ptr<core::log::Logger> logger);

}  // namespace vorn::asset::loader
