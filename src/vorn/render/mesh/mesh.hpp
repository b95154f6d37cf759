// Meshes on the GPU and the mesh batcher: uploaded vertex and index buffers, the vertex
// layouts of the mesh pipelines, and the queues of one view's mesh draws (opaque 3D,
// transparent 3D and 2D meshes that interleave with sprites by their sort keys).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/mesh/data.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::material {
class Material;
}

namespace vorn::render::mesh {

// A mesh uploaded into one vertex and one index buffer. The zero Mesh owns nothing.
struct Mesh {
  gpu::Buffer VB{};
  gpu::Buffer IB{};
  int64_t Count = 0;     // indices
  int64_t Vertices = 0;
  core::mathx::AABB3 Bounds{};

  // Releases both buffers and clears the mesh; a second call does nothing.
  void Destroy(gpu::Device& dev);
};

// Validates and uploads; on failure nothing is left on the device.
core::errs::Result<Mesh> Upload(gpu::Device& dev, const Data& d, const std::string& label);

gpu::VertexLayout Layout();
// Layout plus n per-instance lane attributes on slot 1 (locations 4 to 3 + n).
gpu::VertexLayout LaneLayout(int n);

// One mesh submission.
struct Draw {
  uint64_t VisibilityLayers = 0;
  uint32_t LightSet = 0;
  texture::Region Normal;
  texture::Emission Emission;
  const mesh::Mesh* Mesh = nullptr;  // a draw without a mesh is ignored
  core::mathx::Mat4 World = core::mathx::Mat4Identity();
  texture::Region Texture;  // zero texture: the default region of the push
  gpu::Sampler Sampler{};
  core::mathx::Color Color{1, 1, 1, 1};
  sprite::BlendMode Blend = sprite::BlendPremultiplied;  // the material's when one is set
  bool DoubleSided = false;
  int16_t Layer = 0;
  int16_t Order = 0;
  float Z = 0;
  bool Is2D = false;
  material::Material* Material = nullptr;
  const std::array<float, 16>* Lanes = nullptr;
};

struct Item {
  mesh::Draw Draw;
  float Dist = 0;    // squared distance from the mesh's world centre to the camera
  uint64_t Key = 0;  // sprite sort key, 2D items only
};

class Batcher {
 public:
  explicit Batcher(int64_t capacity);

  bool Push(const mesh::Draw& d, core::mathx::Vec3 camera, const texture::Region& defaultRegion,
            gpu::Sampler defaultSampler) {
    return PushOrdered(d, camera, defaultRegion, defaultSampler, 0, 0, 1);
  }
  bool PushOrdered(const mesh::Draw& d, core::mathx::Vec3 camera, const texture::Region& defaultRegion,
                   gpu::Sampler defaultSampler, uint32_t order, float zMin, float zMax);
  void Sort();
  const std::vector<Item>& Opaque() const { return opaque_; }
  const std::vector<Item>& Transparent() const { return blend_; }
  const std::vector<Item>& TwoD() const { return twoD_; }
  int64_t Len() const { return int64_t(opaque_.size() + blend_.size() + twoD_.size()); }
  uint32_t Dropped() const { return dropped_; }
  void Reset();

 private:
  int64_t max_;
  std::vector<Item> opaque_;
  std::vector<Item> blend_;
  std::vector<Item> twoD_;
  uint32_t dropped_ = 0;
};

}  // namespace vorn::render::mesh
