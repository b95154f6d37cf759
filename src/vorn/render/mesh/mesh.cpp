#include "vorn/render/mesh/mesh.hpp"

#include <algorithm>

#include "vorn/render/material/material.hpp"

namespace vorn::render::mesh {

namespace errs = core::errs;

errs::Result<Mesh> Upload(gpu::Device& dev, const Data& d, const std::string& label) {
  if (auto ok = d.Validate(); !ok) return std::unexpected(ok.error());
  gpu::BufferDesc vb;
  vb.Usage = gpu::BufferVertex;
  vb.Data = gpu::Bytes(reinterpret_cast<const uint8_t*>(d.Vertices.data()), d.Vertices.size() * sizeof(Vertex));
  vb.Size = int64_t(vb.Data.size());
  vb.Label = label + ".vb";
  auto v = dev.CreateBuffer(vb);
  if (!v) return std::unexpected(v.error());
  gpu::BufferDesc ib;
  ib.Usage = gpu::BufferIndex;
  ib.IndexFormat = gpu::IndexUint32;
  ib.Data = gpu::Bytes(reinterpret_cast<const uint8_t*>(d.Indices.data()), d.Indices.size() * 4);
  ib.Size = int64_t(ib.Data.size());
  ib.Label = label + ".ib";
  auto i = dev.CreateBuffer(ib);
  if (!i) {
    dev.DestroyBuffer(*v);
    return std::unexpected(i.error());
  }
  return Mesh{*v, *i, int64_t(d.Indices.size()), int64_t(d.Vertices.size()), d.Bounds};
}

void Mesh::Destroy(gpu::Device& dev) {
  if (VB.Gen != 0) dev.DestroyBuffer(VB);
  if (IB.Gen != 0) dev.DestroyBuffer(IB);
  *this = Mesh{};
}

gpu::VertexLayout Layout() {
  gpu::VertexLayout l;
  l.Attrs = {{0, 0, gpu::VertexFloat32x3, 0},
             {1, 0, gpu::VertexFloat32x3, 12},
             {2, 0, gpu::VertexFloat32x2, 24},
             {3, 0, gpu::VertexUNorm8x4, 32}};
  l.Strides[0] = 36;
  return l;
}

gpu::VertexLayout LaneLayout(int n) {
  gpu::VertexLayout l = Layout();
  sprite::addLaneAttributes(l, n);
  return l;
}

// The queues grow with what frames push and keep their room across Reset, so a warm frame
// that pushes no more than an earlier one allocates nothing; sized to the capacity up front
// they took some 3 MB in every run, most of which draws few meshes or none.
Batcher::Batcher(int64_t capacity) : max_(std::max<int64_t>(capacity, 1)) {}

void Batcher::Reset() {
  opaque_.clear();
  blend_.clear();
  twoD_.clear();
  dropped_ = 0;
}

bool Batcher::PushOrdered(const mesh::Draw& d, core::mathx::Vec3 camera, const texture::Region& defaultRegion,
                          gpu::Sampler defaultSampler, uint32_t order, float zMin, float zMax) {
  if (d.Mesh == nullptr) return false;
  if (Len() >= max_) {
    ++dropped_;
    return false;
  }
  Item it{d, 0, 0};
  if (d.Material != nullptr) it.Draw.Blend = sprite::BlendMode(d.Material->Blend());
  if (it.Draw.Texture.Texture.Gen == 0) it.Draw.Texture = defaultRegion;
  if (it.Draw.Sampler.Gen == 0) it.Draw.Sampler = defaultSampler;
  const auto& b = d.Mesh->Bounds;
  const core::mathx::Vec3 centre = d.World.TransformPoint(b.Min.Add(b.Max).Scale(0.5f));
  it.Dist = centre.Sub(camera).LenSq();
  if (d.Is2D) {
    it.Key = sprite::MakeKey(d.Layer, d.Order, order, d.Z, zMin, zMax);
    twoD_.push_back(it);
  } else if (it.Draw.Blend == sprite::BlendOpaque) {
    opaque_.push_back(it);
  } else {
    blend_.push_back(it);
  }
  return true;
}

void Batcher::Sort() {
  // Stable: items that compare equal keep their submission order. Distances that are not
  // numbers compare as equal.
  std::stable_sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
    if (a.Draw.DoubleSided != b.Draw.DoubleSided) return !a.Draw.DoubleSided;
    const gpu::Texture ta = a.Draw.Texture.Texture;
    const gpu::Texture tb = b.Draw.Texture.Texture;
    if (ta.Index != tb.Index) return ta.Index < tb.Index;
    if (ta.Gen != tb.Gen) return ta.Gen < tb.Gen;
    return a.Dist < b.Dist;
  });
  std::stable_sort(blend_.begin(), blend_.end(), [](const Item& a, const Item& b) {
    if (a.Draw.Layer != b.Draw.Layer) return a.Draw.Layer < b.Draw.Layer;
    return a.Dist > b.Dist;
  });
  std::stable_sort(twoD_.begin(), twoD_.end(), [](const Item& a, const Item& b) { return a.Key < b.Key; });
}

}  // namespace vorn::render::mesh
