// What scenes, components and module checks use to reach assets, and the narrower
// services a resolver may also offer (found by asking it with dynamic_cast). Results that
// may be absent come back as null pointers or with a found flag; what a service hands out
// stays valid after it replaces its own copy (shared pointers), except where a method
// says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/typed/typed.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::render::mesh {
struct Mesh;
}
namespace vorn::render::texture {
struct Region;
struct Emission;
}  // namespace vorn::render::texture
namespace vorn::render::material {
class Material;
}
namespace vorn::core::mathx {
struct Vec2;
}
namespace vorn::asset::silhouette {
struct Shape;
}

namespace vorn::asset {

// The bytes of an artifact as cached by whoever serves them; null means not found.
// Callers must not change them.
using Blob = std::shared_ptr<const vfs::Bytes>;

// An asset that was reloaded, as told to reload subscribers.
struct Reloaded {
  core::ids::AssetID ID{};
  ArtifactKind Kind{};
};

// Asset lookup by identifier.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // Changes whenever a resolution made before may be stale.
  virtual uint32_t Generation() const = 0;
  // The mesh on the GPU; false when not found.
  virtual bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) = 0;
  // The compiled prefab and scene documents.
  virtual Blob Prefab(const core::ids::AssetID& id) = 0;
  virtual Blob Scene(const core::ids::AssetID& id) = 0;
  // Calls fn for every reloaded asset until the returned function is called.
  virtual std::function<void()> Subscribe(std::function<void(const Reloaded&)> fn) = 0;
  // The texture, atlas page or sprite region as a region of a GPU texture.
  virtual bool Texture(const core::ids::AssetID& id, render::texture::Region& out) = 0;
};

// The compiled artifacts of data documents and data tables: null unless the asset
// exists with that kind and its artifact could be read.
class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual Blob Data(const core::ids::AssetID& id) = 0;
  virtual Blob Table(const core::ids::AssetID& id) = 0;
};

// Audio artifacts ("VNAU").
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual Blob Audio(const core::ids::AssetID& id) = 0;
};

// Animation clip artifacts ("VNAN").
class AnimSource {
 public:
  virtual ~AnimSource() = default;
  virtual Blob Anim(const core::ids::AssetID& id) = 0;
};

// Animation controller artifacts ("VNCT").
class CtrlSource {
 public:
  virtual ~CtrlSource() = default;
  virtual Blob Controller(const core::ids::AssetID& id) = 0;
};

// A value decoded from an asset, or the error its build gave. The value is a shared
// pointer to const of whatever the caller's build makes, so a reader keeps what it was
// given when the cache is emptied; reading it as another type finds nothing.
struct DecodeResult {
  core::typed::Shared Value{};
  core::errs::Error Err{};
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // The result stored for (id, key); calls make only when nothing is stored yet and
  // stores its result, an error included.
  virtual DecodeResult Decoded(const core::ids::AssetID& id, std::string_view key,
                               const std::function<DecodeResult()>& make) = 0;
};

// Optional capability of a Decoder: a look at the stored result without building.
class DecodedCache {
 public:
  virtual ~DecodedCache() = default;
  // The stored result for (id, key), or nothing when none is stored.
  virtual std::optional<DecodeResult> Cached(const core::ids::AssetID& id, std::string_view key) const = 0;
};

// The size at which a texture is shown, what its pixels mean and whether it is shown as a
// part of its page, read from artifact headers alone.
struct TextureMetadata {
  int64_t Width = 0;
  int64_t Height = 0;
  uint8_t Semantic = 0;  // a TextureSemantic
  bool Region = false;
  friend bool operator==(const TextureMetadata&, const TextureMetadata&) = default;
};

class TextureMetadataSource {
 public:
  virtual ~TextureMetadataSource() = default;
  virtual std::optional<asset::TextureMetadata> TextureMetadata(const core::ids::AssetID& id) = 0;
};

// Runtime materials of material assets.
class MaterialSource {
 public:
  virtual ~MaterialSource() = default;
  virtual std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) = 0;
};

// The normal-map texture of an albedo texture or sprite region: the associated id (zero
// when none) in normal, and its region when it resolves and fits.
class NormalSource {
 public:
  virtual ~NormalSource() = default;
  virtual bool NormalFor(const core::ids::AssetID& albedo, core::ids::AssetID& normal,
                         render::texture::Region& out) = 0;
};

// The emission texture of an albedo texture or sprite region, with its mode.
class EmissionSource {
 public:
  virtual ~EmissionSource() = default;
  virtual bool EmissionFor(const core::ids::AssetID& albedo, core::ids::AssetID& emission,
                           render::texture::Emission& out) = 0;
};

// Emission points of a mask sprite for the 2D particles; null when not found.
class ParticleMaskSource {
 public:
  virtual ~ParticleMaskSource() = default;
  virtual std::shared_ptr<const std::vector<core::mathx::Vec2>> ParticleMask(const core::ids::AssetID& id,
                                                                             uint8_t threshold) = 0;
};

// The silhouette of a sprite for 2D shadows; null when not found.
class SpriteShadowSource {
 public:
  virtual ~SpriteShadowSource() = default;
  virtual std::shared_ptr<const silhouette::Shape> SpriteShadow(const core::ids::AssetID& id) = 0;
};

}  // namespace vorn::asset
