#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "vorn/render/material/material.hpp"
#include "vorn/render/sprite/sprite.hpp"

namespace vorn::render::sprite {

namespace errs = core::errs;

// ---- draw geometry ------------------------------------------------------------------

namespace {

Vec2 spriteScale(const Draw& d) {
  if (d.Scale.X == 0 && d.Scale.Y == 0) return {1, 1};
  return d.Scale;
}

// (sine, cosine) of a rotation; (0, 1) when it is exactly 0, so unrotated sprites pay
// nothing.
Vec2 spriteSinCos(float r) {
  if (r == 0) return {0, 1};
  return {float(std::sin(double(r))), float(std::cos(double(r)))};
}

texture::Region spriteFlip(texture::Region r, bool x, bool y) {
  if (x) r = r.FlippedX();
  if (y) r = r.FlippedY();
  return r;
}

}  // namespace

Vec2 Draw::WorldSize(float ppu) const {
  Vec2 s = Size;
  if (s.X == 0 && s.Y == 0) {
    const float p = ppu <= 0 ? 1 : ppu;
    if (Region.SourceW != 0 && Region.SourceH != 0)
      s = {float(Region.SourceW) / p, float(Region.SourceH) / p};
    else
      s = {float(Region.W) / p, float(Region.H) / p};
  }
  if (HasLinear) return s;
  return s.Mul(spriteScale(*this));
}

std::array<float, 4> Draw::Basis() const {
  if (HasLinear) return Linear;
  const Vec2 sc = spriteScale(*this);
  const Vec2 r = spriteSinCos(Rotation);
  return {r.Y * sc.X, r.X * sc.X, -r.X * sc.Y, r.Y * sc.Y};
}

sprite::Geometry Draw::Geometry(float ppu) const {
  sprite::Geometry g;
  g.Region = spriteFlip(Region, FlipX, FlipY);
  g.Size = WorldSize(ppu);
  g.Origin = Origin;
  const texture::Region& r = g.Region;
  if (r.Trimmed()) {
    g.Size = {g.Size.X * float(r.W) / float(r.SourceW), g.Size.Y * float(r.H) / float(r.SourceH)};
    g.Origin = {(Origin.X * float(r.SourceW) - float(r.TrimX)) / float(r.W),
                (Origin.Y * float(r.SourceH) - float(r.TrimY)) / float(r.H)};
  }
  return g;
}

void Draw::SetTransform(const core::mathx::Mat3& m) {
  Position = {m.M[6], m.M[7]};
  Linear = {m.M[0], m.M[1], m.M[3], m.M[4]};
  const float lx = Vec2{m.M[0], m.M[1]}.Len();
  const float ly = Vec2{m.M[3], m.M[4]}.Len();
  const bool proper = m.M[0] * m.M[4] - m.M[3] * m.M[1] > 0 && lx > 0 && ly > 0 &&
                      std::fabs(m.M[0] * m.M[3] + m.M[1] * m.M[4]) <= 1e-6f * lx * ly;
  HasLinear = Lighting || !proper;
  if (HasLinear) {
    Scale = {1, 1};
    Rotation = 0;
  } else {
    Scale = {lx, ly};
    Rotation = float(std::atan2(double(m.M[1]), double(m.M[0])));
  }
}

// ---- keys --------------------------------------------------------------------------

namespace {

uint64_t spriteClampAxis(int16_t v) { return uint64_t(std::clamp<int>(v, -2048, 2047) + 2048); }

uint64_t spriteQuantizeZ(float z, float zMin, float zMax) {
  if (!(zMin < zMax) || z != z) return 0;
  float t = (z - zMin) / (zMax - zMin);
  t = std::clamp(t, 0.0f, 1.0f);
  return uint64_t(t * 65535.0f);
}

}  // namespace

uint64_t MakeKey(int16_t layer, int16_t order, uint32_t index, float z, float zMin, float zMax) {
  return spriteClampAxis(layer) << 52 | spriteClampAxis(order) << 40 | spriteQuantizeZ(z, zMin, zMax) << 24 |
         uint64_t(index & 0xffffff);
}

bool OutOfRange(int16_t layer, int16_t order, float z, float zMin, float zMax) {
  return layer < -2048 || layer > 2047 || order < -2048 || order > 2047 || z < zMin || z > zMax;
}

// ---- layouts and blend states --------------------------------------------------------

gpu::VertexLayout Layout() {
  gpu::VertexLayout l;
  l.Attrs = {{0, 0, gpu::VertexFloat32x4, 0},
             {1, 0, gpu::VertexFloat32x4, 16},
             {2, 0, gpu::VertexFloat32x4, 32},
             {3, 0, gpu::VertexUNorm8x4, 48}};
  l.Strides[0] = 52;
  l.PerInstance[0] = true;
  return l;
}

void addLaneAttributes(gpu::VertexLayout& l, int n) {
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) l.Attrs.push_back({uint8_t(4 + i), 1, gpu::VertexUint32x4, uint16_t(16 * i)});
  l.Strides[1] = 64;
  l.PerInstance[1] = true;
}

gpu::VertexLayout LaneLayout(int n) {
  gpu::VertexLayout l = Layout();
  addLaneAttributes(l, n);
  return l;
}

gpu::VertexLayout AuxLayout() {
  gpu::VertexLayout l = Layout();
  l.Attrs.push_back({9, 3, gpu::VertexFloat32x4, 0});
  l.Strides[3] = 80;
  l.PerInstance[3] = true;
  return l;
}

gpu::BlendState BlendState(BlendMode m) {
  switch (m) {
    case BlendPremultiplied:
      return {true, gpu::BlendOne, gpu::BlendOneMinusSrcAlpha, gpu::BlendOne, gpu::BlendOneMinusSrcAlpha};
    case BlendAdditive:
      return {true, gpu::BlendOne, gpu::BlendOne, gpu::BlendZero, gpu::BlendOne};
    default:
      return {};
  }
}

// ---- the batcher ---------------------------------------------------------------------

namespace {

// The tint premultiplied by its alpha and packed as PackRGBA8 does (clamped to 0..1,
// times 255 plus 0.5, truncated; NaN as 0), four channels at once.
inline uint32_t spritePackTint(Color t) {
  __m128 c = _mm_setr_ps(t.R * t.A, t.G * t.A, t.B * t.A, t.A);
  c = _mm_max_ps(c, _mm_setzero_ps());  // a NaN lane takes the second operand, 0
  c = _mm_min_ps(c, _mm_set1_ps(1.0f));
  c = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  const __m128i i = _mm_cvttps_epi32(c);
  const __m128i w = _mm_packs_epi32(i, i);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}


inline uint64_t spriteMix(uint64_t h, uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }

// Clips rarely differ between states, so they are left to the equality test.
uint64_t spriteStateHash(const state& s) {
  uint64_t h = spriteMix(uint64_t(s.texture.Index) << 32 | s.texture.Gen, uint64_t(s.sampler.Index) << 32 | s.sampler.Gen);
  h = spriteMix(h, uint64_t(reinterpret_cast<uintptr_t>(s.mat)) ^ uint64_t(s.light) << 40 ^ uint64_t(s.blend) << 2 ^
                       uint64_t(s.opaque) << 1 ^ uint64_t(s.scissor));
  return h ^ h >> 31;
}

}  // namespace

size_t Batcher::lightingHash::operator()(const lightingState& s) const noexcept {
  uint64_t h = uint64_t(s.normal.Index) << 32 ^ s.normal.Gen;
  h = h * 0x9E3779B97F4A7C15ull ^ (uint64_t(s.emission.Index) << 32 ^ s.emission.Gen);
  h = h * 0x9E3779B97F4A7C15ull ^ (uint64_t(s.set) << 8 ^ s.mode);
  return size_t(h);
}

errs::Result<std::unique_ptr<Batcher>> Batcher::New(gpu::Device& dev, int64_t capacity) {
  capacity = ClampCapacity(capacity);
  gpu::BufferDesc d;
  d.Usage = gpu::BufferVertex;
  d.Size = capacity * int64_t(sizeof(Instance));
  d.Dynamic = true;
  d.Label = "sprite.instances";
  auto vb = dev.CreateBuffer(d);
  if (!vb) return std::unexpected(vb.error());
  return std::unique_ptr<Batcher>(new Batcher(dev, *vb, capacity));
}

Batcher::Batcher(gpu::Device& dev, gpu::Buffer vb, int64_t capacity)
    : dev_(dev), opaque_(dynamic_cast<OpaqueRegionQuery*>(&dev)), vb_(vb), max_(capacity), limit_(capacity) {
  keys_.reserve(size_t(capacity));
  sizeLists(size_t(capacity));
  batches_.reserve(64);
}

Batcher::~Batcher() { Close(); }

void Batcher::sizeLists(size_t n) {
  inst_.resize(n);
  scratch_.resize(n);
  sorted_.resize(n);
  sortedMeta_.resize(n);
  sortedLane_.resize(n);
  sortedTrim_.resize(n);
  sortedAux_.resize(n);
  sortKeys_.resize(n);
}

void Batcher::Close() {
  for (gpu::Buffer* b : {&vb_, &lvb_, &trimVB_, &auxVB_}) {
    if (b->Gen != 0) dev_.DestroyBuffer(*b);
    *b = {};
  }
}

void Batcher::SetLimit(int64_t limit) { limit_ = std::clamp<int64_t>(std::max(limit, max_), 1, MaxCapacity); }

void Batcher::SetView(float zMin, float zMax, float pixelsPerUnit) {
  zMin_ = zMin;
  zMax_ = zMax;
  ppu_ = pixelsPerUnit;
  natValid_ = false;
  lastZValid_ = false;
}

void Batcher::Reset() {
  len_ = 0;
  keys_.clear();
  states_.clear();
  std::fill(stateTable_.begin(), stateTable_.end(), 0u);
  lastStateID_ = 0;
  auxIdx_.clear();
  trimIdx_.clear();
  sequence_.clear();
  profile_.clear();
  lanes_.clear();
  trims_.clear();
  aux_.clear();
  batches_.clear();
  laneOut_.clear();
  trimOut_.clear();
  auxOut_.clear();
  lightingStates_.clear();
  lightingIndex_.clear();
  lastLightingID_ = 0;
  streams_.clear();
  drawn_.clear();
  sortedKeys_ = {};
  sortedN_ = 0;
  dropped_ = 0;
  clamped_ = 0;
}

bool Batcher::grow() {
  const int64_t next = std::min(limit_, max_ * 2);
  if (next <= max_) return false;
  gpu::BufferDesc d;
  d.Usage = gpu::BufferVertex;
  d.Size = next * int64_t(sizeof(Instance));
  d.Dynamic = true;
  d.Label = "sprite.instances";
  auto vb = dev_.CreateBuffer(d);
  if (!vb) return false;
  dev_.DestroyBuffer(vb_);
  vb_ = *vb;
  max_ = next;
  sizeLists(size_t(next));
  return true;
}

uint32_t Batcher::internState(const state& s) {
  if (lastStateID_ != 0 && s == lastState_) return lastStateID_ - 1;
  if (states_.size() * 2 >= stateTable_.size()) {
    // Grow and rehash; ids stay.
    stateTable_.assign(std::max<size_t>(64, stateTable_.size() * 2), 0u);
    const size_t mask = stateTable_.size() - 1;
    for (size_t id = 0; id < states_.size(); ++id) {
      size_t at = size_t(spriteStateHash(states_[id])) & mask;
      while (stateTable_[at] != 0) at = (at + 1) & mask;
      stateTable_[at] = uint32_t(id + 1);
    }
  }
  const size_t mask = stateTable_.size() - 1;
  size_t at = size_t(spriteStateHash(s)) & mask;
  uint32_t id;
  for (;;) {
    const uint32_t e = stateTable_[at];
    if (e == 0) {
      states_.push_back(s);
      id = uint32_t(states_.size() - 1);
      stateTable_[at] = id + 1;
      break;
    }
    if (states_[e - 1] == s) {
      id = e - 1;
      break;
    }
    at = (at + 1) & mask;
  }
  lastState_ = s;
  lastStateID_ = id + 1;
  return id;
}

uint32_t Batcher::internLighting(const Draw& d) {
  lightingState s;
  if (d.Lighting) {
    s.normal = d.Normal.Texture;
    if (d.Emission.Valid()) {
      s.emission = d.Emission.Region.Texture;
      s.mode = d.Emission.Mode;
    }
  }
  s.set = d.LightSet;
  if (lastLightingID_ != 0 && s == lastLighting_) return lastLightingID_;
  auto [it, added] = lightingIndex_.try_emplace(s, uint32_t(lightingStates_.size() + 1));
  if (added) lightingStates_.push_back(s);
  lastLighting_ = s;
  lastLightingID_ = it->second;
  return it->second;
}

namespace {

// Pads a side list, which stays empty until first needed, up to the instance's position.
template <class T>
void spritePad(std::vector<T>& v, size_t pos, T fill) {
  if (v.capacity() < pos + 1) v.reserve(std::max(pos + 1, v.capacity() * 2));
  while (v.size() < pos) v.push_back(fill);
}

Aux spriteMakeAux(const Draw& d) {
  Aux a = identityAux;
  const auto b = d.Basis();
  a.Affine = {b[0] - 1, b[1], b[2], b[3]};
  if (d.Lighting && d.Normal.Texture.Gen != 0) {
    a.NormalUV = {d.Normal.UVMin.X, d.Normal.UVMin.Y, d.Normal.UVMax.X, d.Normal.UVMax.Y};
    a.NormalLocal = d.Normal.LocalRect();
  }
  if (d.Lighting && d.Emission.Valid()) {
    const auto& r = d.Emission.Region;
    a.EmissionUV = {r.UVMin.X, r.UVMin.Y, r.UVMax.X, r.UVMax.Y};
    a.EmissionLocal = r.LocalRect();
  }
  return a;
}

}  // namespace

bool Batcher::PushOrdered(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor, uint32_t order) {
  if (Len() >= max_ && !grow()) {
    ++dropped_;
    return false;
  }
  if (OutOfRange(d.Layer, d.Order, d.Z, zMin_, zMax_)) ++clamped_;
  const size_t pos = size_t(len_);

  // An affine sprite carries its full basis in the auxiliary record; its quad is built
  // at its natural size, unscaled and unrotated.
  const bool affine = d.HasLinear || d.Lighting;
  Vec2 size = d.Size;
  if (size.X == 0 && size.Y == 0) {
    // Runs of sprites share their texel size: the division is kept for the next one.
    const bool source = d.Region.SourceW != 0 && d.Region.SourceH != 0;
    const uint16_t w = source ? d.Region.SourceW : d.Region.W;
    const uint16_t h = source ? d.Region.SourceH : d.Region.H;
    if (w != natW_ || h != natH_ || !natValid_) {
      const float p = ppu_ <= 0 ? 1 : ppu_;
      natSize_ = {float(w) / p, float(h) / p};
      natW_ = w;
      natH_ = h;
      natValid_ = true;
    }
    size = natSize_;
  }
  if (!affine) size = size.Mul(spriteScale(d));
  Vec2 origin = d.Origin;
  texture::Region region = d.Region;
  if (region.Trimmed()) {
    region = spriteFlip(region, d.FlipX, d.FlipY);
    size = {size.X * float(region.W) / float(region.SourceW), size.Y * float(region.H) / float(region.SourceH)};
    origin = {(d.Origin.X * float(region.SourceW) - float(region.TrimX)) / float(region.W),
              (d.Origin.Y * float(region.SourceH) - float(region.TrimY)) / float(region.H)};
  } else {
    if (d.FlipX) std::swap(region.UVMin.X, region.UVMax.X);
    if (d.FlipY) std::swap(region.UVMin.Y, region.UVMax.Y);
  }
  const Vec2 sc = affine ? Vec2{0, 1} : spriteSinCos(d.Rotation);

  material::Material* mat = d.Material;
  const bool coverage = d.PixelCoverage && mat != nullptr &&
                        (mat->Shader()->Features & shader::FeaturePixelCoverage) != 0;
  int32_t trim = -1;
  if (mat != nullptr && (region.Trimmed() || coverage)) {
    TrimRecord t = region.LocalRect();
    if (coverage) t[0] += 2.0f;
    trim = int32_t(trims_.size());
    trims_.push_back(t);
  }
  int32_t auxAt = -1;
  if (affine) {
    auxAt = int32_t(aux_.size());
    aux_.push_back(spriteMakeAux(d));
  }
  if (auxAt != -1 || !auxIdx_.empty()) {
    spritePad(auxIdx_, pos, int32_t(-1));
    auxIdx_.push_back(auxAt);
  }
  if (trim != -1 || !trimIdx_.empty()) {
    spritePad(trimIdx_, pos, int32_t(-1));
    trimIdx_.push_back(trim);
  }

  const gpu::Sampler sampler = d.Sampler.Gen != 0 ? d.Sampler : defaultSampler;
  const uint32_t light = (d.Lighting || d.LightSet != 0) ? internLighting(d) : 0;

  bool opaque = false;
  if (mat != nullptr && opaque_ != nullptr && mat->Shader() && mat->Shader()->OpaqueWithOpaqueAlbedo &&
      mat->Blend() == shader::Blend::Premultiplied && d.Tint.A >= 1)
    opaque = opaque_->OpaqueRegion(region.Texture, region.UVMin.X, region.UVMin.Y, region.UVMax.X, region.UVMax.Y);

  int32_t lane = -1;
  if (mat != nullptr && mat->Lanes() > 0) {
    lane = int32_t(lanes_.size());
    lanes_.push_back(d.Lanes != nullptr ? *d.Lanes : mat->DefaultLanes());
  }
  const pushed rec{Instance{d.Position, size, sc, origin, region.UVMin, region.UVMax, spritePackTint(d.Tint)},
                   internState(state{opaque, region.Texture, sampler, mat, clip, light, d.Blend, scissor}), lane};
  inst_[pos] = rec;
  ++len_;
  if (d.Profile != nullptr || !profile_.empty()) {
    spritePad(profile_, pos, static_cast<SubmissionStats*>(nullptr));
    profile_.push_back(d.Profile);
  }

  if (order != pos || !sequence_.empty()) {
    if (sequence_.capacity() < pos + 1) sequence_.reserve(size_t(max_));
    while (sequence_.size() < pos) sequence_.push_back(uint32_t(sequence_.size()));
    sequence_.push_back(order);
  }
  // Sprites of one plane share their depth: its quantisation is kept for the next one.
  if (std::bit_cast<uint32_t>(d.Z) != lastZBits_ || !lastZValid_) {
    lastZBits_ = std::bit_cast<uint32_t>(d.Z);
    lastZValid_ = true;
    lastZKey_ = MakeKey(0, 0, 0, d.Z, zMin_, zMax_) & 0xffff000000ull;
  }
  keys_.push_back(spriteClampAxis(d.Layer) << 52 | spriteClampAxis(d.Order) << 40 | lastZKey_ | uint64_t(pos & 0xffffff));
  return true;
}

namespace {

// Sorts draw keys whose low 24 bits are their positions, so already ascending: a stable
// least-significant-digit radix sort of the upper 40 bits alone (11-bit digits, a digit
// on which every key agrees costs only its counting) gives the same order as sorting
// whole keys.
std::span<uint64_t> spriteRadix(std::span<uint64_t> keys, std::vector<uint64_t>& scratch) {
  constexpr int kShift[4] = {24, 35, 46, 57};
  constexpr uint32_t kBuckets = 2048;
  const size_t n = keys.size();
  if (n < 2) return keys;
  if (scratch.size() < n) scratch.resize(n);
  std::vector<uint32_t> counts(4 * kBuckets, 0);
  for (uint64_t k : keys)
    for (int d = 0; d < 4; ++d) ++counts[size_t(d) * kBuckets + ((k >> kShift[d]) & (kBuckets - 1))];
  uint64_t* src = keys.data();
  uint64_t* dst = scratch.data();
  for (int d = 0; d < 4; ++d) {
    uint32_t* c = counts.data() + size_t(d) * kBuckets;
    if (c[(src[0] >> kShift[d]) & (kBuckets - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t x = c[b];
      c[b] = sum;
      sum += x;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint64_t k = src[i];
      dst[c[(k >> kShift[d]) & (kBuckets - 1)]++] = k;
    }
    std::swap(src, dst);
  }
  return {src, n};
}

}  // namespace

void Batcher::Sort() {
  if (keys_.empty()) {
    sortedN_ = 0;
    sortedKeys_ = {};
    return;
  }
  sortedKeys_ = spriteRadix(keys_, scratch_);
  const int64_t n = int64_t(sortedKeys_.size());
  const bool withTrim = !trims_.empty();
  const bool withAux = !aux_.empty();
  const bool withSeq = !sequence_.empty();
  const bool withLanes = !lanes_.empty();
  const uint64_t* ks = sortedKeys_.data();
  const pushed* recs = inst_.data();
  constexpr int64_t kAhead = 16;
  for (int64_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&recs[ks[i + kAhead] & 0xffffff]);
    const uint64_t k = ks[i];
    const size_t idx = size_t(k & 0xffffff);
    const pushed& r = recs[idx];
    sorted_[size_t(i)] = r.inst;
    sortedMeta_[size_t(i)] = r.state;
    if (withLanes) sortedLane_[size_t(i)] = r.lane;
    if (withTrim) sortedTrim_[size_t(i)] = idx < trimIdx_.size() ? trimIdx_[idx] : -1;
    if (withAux) sortedAux_[size_t(i)] = idx < auxIdx_.size() ? auxIdx_[idx] : -1;
    if (withSeq) sortKeys_[size_t(i)] = (k & ~uint64_t(0xffffff)) | (sequence_[idx] & 0xffffff);
  }
  sortedN_ = n;
}

uint64_t Batcher::Key(int64_t i) const {
  if (!sequence_.empty()) return sortKeys_[size_t(i)];
  return sortedKeys_[size_t(i)];
}

int64_t Batcher::collectTrim(material::Material* m, int64_t a, int64_t b) {
  if (m == nullptr || trims_.empty()) return -1;
  bool any = false;
  for (int64_t i = a; i < b && !any; ++i) any = sortedTrim_[size_t(i)] >= 0;
  if (!any) return -1;
  const int64_t first = int64_t(trimOut_.size());
  for (int64_t i = a; i < b; ++i) {
    const int32_t t = sortedTrim_[size_t(i)];
    trimOut_.push_back(t >= 0 ? trims_[size_t(t)] : TrimRecord{});
  }
  return first;
}

int64_t Batcher::collectAux(int64_t a, int64_t b) {
  if (aux_.empty()) return -1;
  bool any = false;
  for (int64_t i = a; i < b && !any; ++i) any = sortedAux_[size_t(i)] >= 0;
  if (!any) return -1;
  const int64_t first = int64_t(auxOut_.size());
  for (int64_t i = a; i < b; ++i) {
    const int32_t x = sortedAux_[size_t(i)];
    auxOut_.push_back(x >= 0 ? aux_[size_t(x)] : identityAux);
  }
  return first;
}

const std::vector<Batch>& Batcher::Build() {
  batches_.clear();
  laneOut_.clear();
  trimOut_.clear();
  auxOut_.clear();
  breaks_ = {};
  if (sortedN_ == 0) return batches_;
  auto lightSet = [&](uint32_t light) { return light == 0 ? 0u : lightingStates_[light - 1].set; };
  int64_t a = 0;
  uint32_t runID = sortedMeta_[0];
  for (int64_t i = 1; i <= sortedN_; ++i) {
    if (i < sortedN_ && sortedMeta_[size_t(i)] == runID) continue;
    const state& run = states_[runID];
    Batch b;
    b.Opaque = run.opaque;
    b.Texture = run.texture;
    b.Sampler = run.sampler;
    b.Blend = run.blend;
    b.Clip = run.clip;
    b.Scissor = run.scissor;
    b.Material = run.mat;
    b.First = a;
    b.Count = i - a;
    b.TrimFirst = trims_.empty() ? -1 : collectTrim(run.mat, a, i);
    if (run.light != 0) {
      const lightingState& l = lightingStates_[run.light - 1];
      b.LightSet = l.set;
      b.Normal = l.normal;
      b.Emission = l.emission;
      b.EmissionMode = l.mode;
    }
    if (run.mat != nullptr && run.mat->Lanes() > 0) {
      b.LaneFirst = int64_t(laneOut_.size());
      for (int64_t k = a; k < i; ++k) {
        const int32_t li = sortedLane_[size_t(k)];
        laneOut_.push_back(li >= 0 ? lanes_[size_t(li)] : run.mat->DefaultLanes());
      }
    }
    b.AuxFirst = collectAux(a, i);
    batches_.push_back(b);
    if (i < sortedN_) {
      const state& next = states_[sortedMeta_[size_t(i)]];
      if (lightSet(run.light) != lightSet(next.light)) {
        ++breaks_.Lighting;
      } else if (run.blend != next.blend || (run.mat == nullptr) != (next.mat == nullptr) ||
                 (run.mat != nullptr && next.mat != nullptr &&
                  (run.mat->Shader() != next.mat->Shader() || run.mat->Mask() != next.mat->Mask()))) {
        ++breaks_.Pipeline;
      } else if (run.mat != next.mat) {
        ++breaks_.Material;
      } else if (run.texture == next.texture && run.sampler == next.sampler && run.light == next.light) {
        ++breaks_.Clip;
      } else {
        ++breaks_.Texture;
      }
      runID = sortedMeta_[size_t(i)];
      a = i;
    }
  }
  return batches_;
}

int64_t Batcher::Upload() {
  if (sortedN_ == 0) return 0;
  const size_t bytes = size_t(sortedN_) * sizeof(Instance);
  dev_.UpdateBuffer(vb_, 0, gpu::Bytes(reinterpret_cast<const uint8_t*>(sorted_.data()), bytes));
  return int64_t(bytes);
}

template <class T>
bool Batcher::uploadSide(const std::vector<T>& out, gpu::Buffer& buf, int64_t& cap, const char* label) {
  if (out.empty()) return true;
  const int64_t n = int64_t(out.size());
  if (n > cap) {
    const int64_t want = std::max({n, int64_t(256), 2 * cap});
    gpu::BufferDesc d;
    d.Usage = gpu::BufferVertex;
    d.Size = want * int64_t(sizeof(T));
    d.Dynamic = true;
    d.Label = label;
    auto b = dev_.CreateBuffer(d);
    if (!b) return false;
    if (buf.Gen != 0) dev_.DestroyBuffer(buf);
    buf = *b;
    cap = want;
  }
  dev_.UpdateBuffer(buf, 0, gpu::Bytes(reinterpret_cast<const uint8_t*>(out.data()), size_t(n) * sizeof(T)));
  return true;
}

bool Batcher::UploadLanes() { return uploadSide(laneOut_, lvb_, laneCap_, "sprite.lanes"); }
bool Batcher::UploadTrim() { return uploadSide(trimOut_, trimVB_, trimCap_, "sprite.trim"); }
bool Batcher::UploadAux() { return uploadSide(auxOut_, auxVB_, auxCap_, "sprite.aux"); }

void Batcher::ProfileUploads(std::span<const Batch> batches, bool lanes, bool trim, bool aux) {
  if (profile_.empty()) return;
  streams_.clear();
  for (const Batch& b : batches) {
    uint64_t bytes = sizeof(Instance);
    uint8_t mask = 1;
    if (lanes && b.LaneFirst >= 0) bytes += 64, mask |= 2;
    if (trim && b.TrimFirst >= 0) bytes += 16, mask |= 4;
    if (aux && b.AuxFirst >= 0) bytes += 80, mask |= 8;
    for (int64_t i = b.First; i < b.First + b.Count; ++i) {
      const size_t idx = size_t(sortedIndex(i));
      SubmissionStats* p = idx < profile_.size() ? profile_[idx] : nullptr;
      if (p == nullptr) continue;
      p->Bytes += bytes;
      auto it = std::find_if(streams_.begin(), streams_.end(), [&](const profileStreams& s) { return s.sink == p; });
      if (it == streams_.end())
        streams_.push_back({p, mask});
      else
        it->mask |= mask;
    }
  }
  for (const auto& s : streams_) s.sink->Uploads += uint64_t(std::popcount(s.mask));
}

void Batcher::ProfileDraw(int64_t first, int64_t end) {
  if (profile_.empty()) return;
  drawn_.clear();
  for (int64_t i = first; i < end; ++i) {
    const size_t idx = size_t(sortedIndex(i));
    SubmissionStats* p = idx < profile_.size() ? profile_[idx] : nullptr;
    if (p == nullptr || std::find(drawn_.begin(), drawn_.end(), p) != drawn_.end()) continue;
    ++p->Draws;
    drawn_.push_back(p);
  }
}

}  // namespace vorn::render::sprite
