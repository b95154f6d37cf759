/*
 * Turns sprites placed in 3D into per-instance quad data, sorts them by layer, order and distance,
 * and groups neighbours that share texture, sampler and blend. A frame runs Reset, Push, Sort,
 * then Build and Upload. Push fills parallel lists; Sort copies them into draw order, and Build
 * and Upload read those copies, so a later Push stays out until the next Sort. Batch ranges index
 * the uploaded instances, so both must come from the same Sort.
 */
#include <algorithm>

#include "vorn/render/sprite/sprite.hpp"

namespace vorn::render::sprite {

namespace errs = core::errs;

Instance3D Draw3D::Instance() const {
  Vec2 s = Size;
  // The natural size applies only when both sides are zero; {0, 5} stays as given and yields a
  // quad without width.
  if (s.X == 0 && s.Y == 0) {
    if (Region.SourceW != 0 && Region.SourceH != 0)
      s = {float(Region.SourceW), float(Region.SourceH)};
    else
      s = {float(Region.W), float(Region.H)};
  }
  Vec2 uvMin = Region.UVMin;
  Vec2 uvMax = Region.UVMax;
  if (FlipX) std::swap(uvMin.X, uvMax.X);
  if (FlipY) std::swap(uvMin.Y, uvMax.Y);
  Instance3D out;
  // Origin is a fraction of the size, measured right and down from the corner Pos, while local Y
  // points up. Size {2, 2} with Origin {0.5, 0.5} puts Pos at local (-1, 1, 0).
  out.Pos = World.TransformPoint({-s.X * Origin.X, s.Y * Origin.Y, 0});
  out.Right = World.Col(0).Scale(s.X);
  out.Down = World.Col(1).Scale(-s.Y);
  out.UVMin = uvMin;
  out.UVMax = uvMax;
  out.Color = Tint.Premultiplied().PackRGBA8();
  return out;
}

core::mathx::AABB3 Instance3D::Bounds() const {
  core::mathx::AABB3 b{Pos, Pos};
  b = b.Expand(Pos.Add(Right));
  b = b.Expand(Pos.Add(Down));
  return b.Expand(Pos.Add(Right).Add(Down));
}

gpu::VertexLayout Layout3D() {
  gpu::VertexLayout l;
  // Offsets must match Instance3D: three 12-byte vectors, 16 bytes of UVs at 36 and the packed
  // colour at 52 make the 56-byte stride.
  l.Attrs = {{0, 0, gpu::VertexFloat32x3, 0},
             {1, 0, gpu::VertexFloat32x3, 12},
             {2, 0, gpu::VertexFloat32x3, 24},
             {3, 0, gpu::VertexFloat32x4, 36},
             {4, 0, gpu::VertexUNorm8x4, 52}};
  l.Strides[0] = 56;
  l.PerInstance[0] = true;
  return l;
}

errs::Result<std::unique_ptr<Batcher3D>> Batcher3D::New(gpu::Device& dev, int64_t capacity) {
  capacity = std::max<int64_t>(capacity, 1);
  gpu::BufferDesc d;
  d.Usage = gpu::BufferVertex;
  d.Size = capacity * int64_t(sizeof(Instance3D));
  d.Dynamic = true;
  d.Label = "sprite3d.instances";
  auto vb = dev.CreateBuffer(d);
  if (!vb) return std::unexpected(vb.error());
  return std::unique_ptr<Batcher3D>(new Batcher3D(dev, *vb, capacity));
}

Batcher3D::Batcher3D(gpu::Device& dev, gpu::Buffer vb, int64_t capacity) : dev_(dev), max_(capacity), vb_(vb) {
  // The lists grow with what frames push and keep their room across Reset, so a warm frame
  // allocates nothing; sized to the capacity up front they took about 1 MB in every run.
  batches_.reserve(32);
}

Batcher3D::~Batcher3D() { Close(); }

void Batcher3D::Close() {
  if (vb_.Gen != 0) dev_.DestroyBuffer(vb_);
  // Clearing the handle makes a second Close, such as the destructor's, do nothing.
  vb_ = {};
}

void Batcher3D::Reset() {
  inst_.clear();
  meta_.clear();
  keys_.clear();
  batches_.clear();
  sortedN_ = 0;
  dropped_ = 0;
}

bool Batcher3D::Push(const Instance3D& inst, const Draw3D& d, gpu::Sampler defaultSampler, Vec3 camera) {
  if (Len() >= max_) {
    ++dropped_;
    return false;
  }
  const int32_t idx = int32_t(inst_.size());
  inst_.push_back(inst);
  state st;
  st.texture = d.Region.Texture;
  st.sampler = d.Sampler.Gen != 0 ? d.Sampler : defaultSampler;
  st.blend = d.Blend;
  meta_.push_back(st);
  // Squared distance sorts the same as distance and needs no root.
  const Vec3 c = inst.Center().Sub(camera);
  keys_.push_back(key3{d.Layer, d.Order, c.LenSq(), idx});
  return true;
}

void Batcher3D::Sort() {
  // The index decides every tie, so an unstable sort gives one order.
  std::sort(keys_.begin(), keys_.end(), [](const key3& a, const key3& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.order != b.order) return a.order < b.order;
    if (a.dist > b.dist) return true;  // farther first; NaN falls through
    if (b.dist > a.dist) return false;
    return a.idx < b.idx;
  });
  // These lists never shrink, so entries past sortedN_ may be left from earlier frames.
  if (sorted_.size() < keys_.size()) {
    sorted_.resize(keys_.size());
    sortedMeta_.resize(keys_.size());
  }
  for (size_t i = 0; i < keys_.size(); ++i) {
    sorted_[i] = inst_[size_t(keys_[i].idx)];
    sortedMeta_[i] = meta_[size_t(keys_[i].idx)];
  }
  sortedN_ = int64_t(keys_.size());
}

const std::vector<Batch>& Batcher3D::Build() {
  batches_.clear();
  int64_t a = 0;
  // Running i up to sortedN_ closes the last run: states A, A, B give ranges (0, 2) and (2, 1).
  for (int64_t i = 1; i <= sortedN_; ++i) {
    if (i < sortedN_ && sortedMeta_[size_t(i)] == sortedMeta_[size_t(a)]) continue;
    const state& s = sortedMeta_[size_t(a)];
    Batch b;
    b.First = a;
    b.Count = i - a;
    b.Texture = s.texture;
    b.Sampler = s.sampler;
    b.Blend = s.blend;
    b.LaneFirst = b.TrimFirst = b.AuxFirst = 0;  // the 3D pass has no side streams
    batches_.push_back(b);
    a = i;
  }
  return batches_;
}

int64_t Batcher3D::Upload() {
  if (sortedN_ == 0) return 0;
  const size_t bytes = size_t(sortedN_) * sizeof(Instance3D);
  dev_.UpdateBuffer(vb_, 0, gpu::Bytes(reinterpret_cast<const uint8_t*>(sorted_.data()), bytes));
  return int64_t(bytes);
}

}  // namespace vorn::render::sprite
