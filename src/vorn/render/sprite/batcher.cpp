#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>
#include <sys/mman.h>

#include "vorn/render/material/material.hpp"
#include "vorn/render/sprite/sprite.hpp"

namespace vorn::render::sprite {

namespace errs = core::errs;
using detail::spriteClipBits;
using detail::spriteGeneralBits;
using detail::spritePackTint;
using detail::spritePair;
using detail::spriteRawKey;
using detail::spriteRawPair;
using detail::spriteWord;
using detail::spriteZeroPair;

// ---- draw geometry ------------------------------------------------------------------

namespace {

// Whole-byte shifts of a vector register. The instruction takes its count as an immediate;
// the header's wrappers are functions when the header came in through the precompiled
// header, and an unoptimised build does not fold their argument into one.
#if defined(__x86_64__)
template <int N>
__m128i bytesUp(__m128i v) {
  return __m128i(__builtin_ia32_pslldqi128(v, N * 8));
}
template <int N>
__m128i bytesDown(__m128i v) {
  return __m128i(__builtin_ia32_psrldqi128(v, N * 8));
}
#else
template <int N>
__m128i bytesUp(__m128i v) {
  return _mm_slli_si128(v, N);
}
template <int N>
__m128i bytesDown(__m128i v) {
  return _mm_srli_si128(v, N);
}
#endif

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

[[gnu::noinline]] Vec2 spriteSinCosMiss(float r) { return spriteSinCos(r); }

texture::Region spriteFlip(texture::Region r, bool x, bool y) {
  if (x) r = r.FlippedX();
  if (y) r = r.FlippedY();
  return r;
}

}  // namespace

namespace {

constexpr size_t kListHugePage = size_t(2) << 20;

}  // namespace

void* listAllocate(size_t bytes) {
  if (bytes < kListHugePage) return ::operator new(bytes, std::align_val_t(64));
  // Whole, aligned huge pages, advised before anything touches them; the advice is only
  // a wish, and where the system refuses it the list lies on small pages as before.
  const size_t size = (bytes + kListHugePage - 1) & ~(kListHugePage - 1);
  void* p = ::operator new(size, std::align_val_t(kListHugePage));
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void listRelease(void* p, size_t bytes) noexcept {
  if (bytes < kListHugePage)
    ::operator delete(p, bytes, std::align_val_t(64));
  else
    ::operator delete(p, (bytes + kListHugePage - 1) & ~(kListHugePage - 1), std::align_val_t(kListHugePage));
}

Surface& SurfaceList::Add() {
  const size_t block = used_ / kBlock;
  if (block == blocks_.size()) blocks_.push_back(std::make_unique<Surface[]>(kBlock));
  Surface& s = blocks_[block][used_ % kBlock];
  s = Surface{};
  ++used_;
  return s;
}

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
    // Most sprites are not rotated, and the arc tangent is most of this function's cost:
    // that of a zero sine over a positive cosine is the zero itself, its sign kept.
    Rotation = m.M[1] == 0 && m.M[0] > 0 ? m.M[1] : float(std::atan2(double(m.M[1]), double(m.M[0])));
  }
}

// ---- keys --------------------------------------------------------------------------

namespace {

uint64_t spriteClampAxis(int16_t v) { return uint64_t(std::clamp<int>(v, -2048, 2047) + 2048); }

// The depth of z over a view of the given span (zMax - zMin, or NaN for a view without
// depth), quantised to 16 bits: t = (z - zMin) / span, clamped to 0..1, times 65535,
// truncated. A NaN t (from z, the view, or infinity over infinity) gives 0: the maximum
// takes its second operand when one is NaN.
// The settling of pushed keys does the same four at a time.
inline uint64_t spriteDepth(float z, float zMin, float span) {
  __m128 t = _mm_div_ss(_mm_sub_ss(_mm_set_ss(z), _mm_set_ss(zMin)), _mm_set_ss(span));
  t = _mm_min_ss(_mm_max_ss(t, _mm_setzero_ps()), _mm_set_ss(1.0f));
  return uint64_t(uint32_t(_mm_cvttss_si32(_mm_mul_ss(t, _mm_set_ss(65535.0f)))));
}

// The span a view's depth is quantised over: NaN when zMin < zMax does not hold (equal,
// inverted or not-a-number bounds), which quantises every depth to 0.
inline float spriteDepthSpan(float zMin, float zMax) { return zMin < zMax ? zMax - zMin : NAN; }

uint64_t spriteQuantizeZ(float z, float zMin, float zMax) { return spriteDepth(z, zMin, spriteDepthSpan(zMin, zMax)); }

}  // namespace

uint64_t MakeKey(int16_t layer, int16_t order, uint32_t index, float z, float zMin, float zMax) {
  return spriteClampAxis(layer) << 52 | spriteClampAxis(order) << 40 | spriteQuantizeZ(z, zMin, zMax) << 24 |
         uint64_t(index & 0xffffff);
}

bool OutOfRange(int16_t layer, int16_t order, float z, float zMin, float zMax) {
  // Without branches, as every push asks: an axis is in range when it lies in 0..4095
  // once shifted, and then so do both or-ed together.
  return (uint32_t((int32_t(layer) + 2048) | (int32_t(order) + 2048)) > 4095u) | (z < zMin) | (z > zMax);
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


// Copies one 64-byte line around the cache: pushed records are read back only by the
// sort, long after the push, and passing through the cache they would evict the small
// tables every push consults.
inline void spriteStream(void* dst, const void* src) {
  auto* d = static_cast<__m128i*>(dst);
  const auto* s = static_cast<const __m128i*>(src);
  _mm_stream_si128(d, _mm_load_si128(s));
  _mm_stream_si128(d + 1, _mm_load_si128(s + 1));
  _mm_stream_si128(d + 2, _mm_load_si128(s + 2));
  _mm_stream_si128(d + 3, _mm_load_si128(s + 3));
}

// The sort's move: every pushed line to the next place of its class (next[cls[i]]), whole
// lines around the cache. Where the processor has them, 32-byte stores fill each line's
// write-combining buffer in two (a million lines over 6,400 classes: 6.2 against 5.5 ms
// with four 16-byte stores).
void spriteMoveLines(void* moved, const void* recs, const uint32_t* cls, uint32_t* next, int64_t n) {
  auto* to = static_cast<char*>(moved);
  const auto* from = static_cast<const char*>(recs);
  for (int64_t i = 0; i < n; ++i) spriteStream(to + size_t(next[cls[i]]++) * 64, from + size_t(i) * 64);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void spriteMoveLinesWide(void* moved, const void* recs, const uint32_t* cls, uint32_t* next,
                                                 int64_t n) {
  auto* to = static_cast<char*>(moved);
  const auto* from = static_cast<const char*>(recs);
  for (int64_t i = 0; i < n; ++i) {
    auto* d = reinterpret_cast<__m256i*>(to + size_t(next[cls[i]]++) * 64);
    const auto* s = reinterpret_cast<const __m256i*>(from + size_t(i) * 64);
    _mm256_stream_si256(d, _mm256_load_si256(s));
    _mm256_stream_si256(d + 1, _mm256_load_si256(s + 1));
  }
}

bool spriteWideStores() {
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}
#else
// Elsewhere (WebAssembly's 128-bit vectors) the 16-byte stores are the only ones.
constexpr auto spriteMoveLinesWide = spriteMoveLines;
constexpr bool spriteWideStores() { return false; }
#endif

inline uint64_t spriteMix(uint64_t h, uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }

// Clips rarely differ between states, so they are left to the equality test.
inline uint64_t spriteStateHash(const Batcher::stateWords& s) {
  const uint64_t h = spriteMix(spriteMix(s.w[0], s.w[1]), s.w[2] ^ s.w[5]);
  return h ^ h >> 31;
}

inline bool spriteSameState(const Batcher::stateWords& a, const Batcher::stateWords& b) {
  return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3]) | (a.w[4] ^ b.w[4]) |
          (a.w[5] ^ b.w[5])) == 0;
}

}  // namespace

namespace {

// Two of a clip's floats plus +0 (which folds -0 into 0, so that equal clips have equal
// words) in the low half of a vector. The clip's halves are added as pairs: the clip
// arrives as two register halves, and a vector of all four floats is stored in halves
// and read back whole, which store forwarding cannot serve.
inline __m128i spriteClipPair(float a, float b) {
  return _mm_castps_si128(_mm_add_ps(spriteRawPair(a, b), _mm_setzero_ps()));
}

}  // namespace

// The words of a state as it lies in memory.
Batcher::stateWords Batcher::words(gpu::Texture t, gpu::Sampler s, material::Material* m, Rect clip, uint32_t light,
                                   bool opaque, BlendMode blend, bool scissor) {
  auto plusZero = [](float a, float b) { return uint64_t(_mm_cvtsi128_si64(spriteClipPair(a, b))); };
  return {{uint64_t(t.Index) | uint64_t(t.Gen) << 32, uint64_t(s.Index) | uint64_t(s.Gen) << 32,
           uint64_t(reinterpret_cast<uintptr_t>(m)), plusZero(clip.X, clip.Y), plusZero(clip.W, clip.H),
           uint64_t(light) | uint64_t(opaque) << 32 | uint64_t(blend) << 40 | uint64_t(scissor) << 48}};
}

size_t Batcher::lightingHash::operator()(const lightingState& s) const noexcept {
  uint64_t h = uint64_t(s.normal.Index) << 32 ^ s.normal.Gen;
  h = h * 0x9E3779B97F4A7C15ull ^ (uint64_t(s.emission.Index) << 32 ^ s.emission.Gen);
  h = h * 0x9E3779B97F4A7C15ull ^ (uint64_t(s.set) << 8 ^ s.mode);
  h *= 0x9E3779B97F4A7C15ull;
  return size_t(h ^ h >> 29);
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
  batches_.reserve(64);
}

Batcher::~Batcher() { Close(); }

void Batcher::sizeLists(size_t n) {
  inst_.resize(n);
  moved_.resize(n);
  keys_.resize(n);
  classOfSprite_.resize(n);
  scratch_.resize(n);
  sorted_.resize(n);
  runs_.resize(n);
  sortedLane_.resize(n);
  sortedTrim_.resize(n);
  sortedAux_.resize(n);
  sortKeys_.resize(n);
  lists_ = int64_t(n);
  setPlainEnd();
}

// The per-sprite lists start empty and double as frames push more, up to the instance
// buffer's capacity, which grows itself once they reach it: a batcher that draws few
// sprites touches little memory, and a warm frame pushes no more than an earlier one did.
bool Batcher::makeRoom() {
  constexpr int64_t kFirstLists = 256;
  if (lists_ >= max_ && !grow()) return false;
  sizeLists(size_t(std::min(max_, std::max(kFirstLists, lists_ * 2))));
  return true;
}

void Batcher::Close() {
  for (gpu::Buffer* b : {&vb_, &lvb_, &trimVB_, &auxVB_}) {
    if (b->Gen != 0) dev_.DestroyBuffer(*b);
    *b = {};
  }
}

void Batcher::SetLimit(int64_t limit) { limit_ = std::clamp<int64_t>(std::max(limit, max_), 1, MaxCapacity); }

void Batcher::SetView(float zMin, float zMax, float pixelsPerUnit) {
  settle();  // the keys pushed so far belong to the old view
  zMin_ = zMin;
  zMax_ = zMax;
  zSpan_ = spriteDepthSpan(zMin, zMax);
  ppu_ = pixelsPerUnit;
  natKey_ = 0;
}

void Batcher::Reset() {
  len_ = 0;
  states_.clear();
  std::fill(stateTable_.begin(), stateTable_.end(), 0u);
  for (auto& e : stateCache_) e.id = 0;
  ctxGen_ += 1 << 8;  // the plain cache's ids name states of the frame before
  auxIdx_.clear();
  trimIdx_.clear();
  sequence_.clear();
  profile_.clear();
  sideLists_ = false;
  setPlainEnd();
  lanes_.clear();
  trims_.clear();
  aux_.clear();
  batches_.clear();
  laneOut_.clear();
  trimOut_.clear();
  auxOut_.clear();
  lightingStates_.clear();
  std::fill(lightingTable_.begin(), lightingTable_.end(), 0u);
  lastLightingID_ = 0;
  streams_.clear();
  drawn_.clear();
  sortedKeys_ = {};
  byClass_ = false;
  sortedN_ = 0;
  runCount_ = 0;
  dropped_ = 0;
  clamped_ = 0;
  settled_ = 0;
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
  return true;
}

uint32_t Batcher::internState(const stateWords& s) {
  if (states_.size() * 2 >= stateTable_.size()) {
    // Grow and rehash; ids stay.
    stateTable_.assign(std::max<size_t>(64, stateTable_.size() * 2), 0u);
    const size_t mask = stateTable_.size() - 1;
    for (size_t id = 0; id < states_.size(); ++id) {
      size_t at = size_t(spriteStateHash(std::bit_cast<stateWords>(states_[id]))) & mask;
      while (stateTable_[at] != 0) at = (at + 1) & mask;
      stateTable_[at] = uint32_t(id + 1);
    }
  }
  const size_t mask = stateTable_.size() - 1;
  size_t at = size_t(spriteStateHash(s)) & mask;
  for (;;) {
    const uint32_t e = stateTable_[at];
    if (e == 0) {
      states_.push_back(std::bit_cast<state>(s));
      stateTable_[at] = uint32_t(states_.size());
      return uint32_t(states_.size() - 1);
    }
    if (spriteSameState(std::bit_cast<stateWords>(states_[e - 1]), s)) return e - 1;
    at = (at + 1) & mask;
  }
}

uint32_t Batcher::internLighting(const Draw& d) {
  lightingState s;
  if (d.Lighting && d.Surface != nullptr) {
    s.normal = d.Surface->Normal.Texture;
    if (d.Surface->Emission.Valid()) {
      s.emission = d.Surface->Emission.Region.Texture;
      s.mode = d.Surface->Emission.Mode;
    }
  }
  s.set = d.LightSet;
  if (lastLightingID_ != 0 && s == lastLighting_) return lastLightingID_;
  if (lightingStates_.size() * 2 >= lightingTable_.size()) {
    // Grow and rehash; ids stay.
    lightingTable_.assign(std::max<size_t>(64, lightingTable_.size() * 2), 0u);
    const size_t mask = lightingTable_.size() - 1;
    for (size_t id = 0; id < lightingStates_.size(); ++id) {
      size_t at = lightingHash{}(lightingStates_[id]) & mask;
      while (lightingTable_[at] != 0) at = (at + 1) & mask;
      lightingTable_[at] = uint32_t(id + 1);
    }
  }
  const size_t mask = lightingTable_.size() - 1;
  size_t at = lightingHash{}(s) & mask;
  uint32_t id = 0;
  for (;;) {
    const uint32_t e = lightingTable_[at];
    if (e == 0) {
      lightingStates_.push_back(s);
      id = uint32_t(lightingStates_.size());
      lightingTable_[at] = id;
      break;
    }
    if (lightingStates_[e - 1] == s) {
      id = e;
      break;
    }
    at = (at + 1) & mask;
  }
  lastLighting_ = s;
  lastLightingID_ = id;
  return id;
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
  if (!d.Lighting || d.Surface == nullptr) return a;
  const texture::Region& n = d.Surface->Normal;
  if (n.Texture.Gen != 0) {
    a.NormalUV = {n.UVMin.X, n.UVMin.Y, n.UVMax.X, n.UVMax.Y};
    a.NormalLocal = n.LocalRect();
  }
  if (d.Surface->Emission.Valid()) {
    const auto& r = d.Surface->Emission.Region;
    a.EmissionUV = {r.UVMin.X, r.UVMin.Y, r.UVMax.X, r.UVMax.Y};
    a.EmissionLocal = r.LocalRect();
  }
  return a;
}


}  // namespace

// Both caches sit on the push path: inlined, a hit costs a compare, where a call spills
// the record's registers.
[[gnu::always_inline]] inline Vec2 Batcher::naturalSizeOf(uint32_t wh) {
  const uint64_t key = uint64_t(wh) | uint64_t(1) << 32;
  if (key != natKey_) [[unlikely]] {
    const float p = ppu_ <= 0 ? 1 : ppu_;
    natSize_ = {float(wh & 0xffff) / p, float(wh >> 16) / p};
    natKey_ = key;
  }
  return natSize_;
}

[[gnu::always_inline]] inline Vec2 Batcher::naturalSize(const texture::Region& r) {
  const bool source = r.SourceW != 0 && r.SourceH != 0;
  const uint16_t w = source ? r.SourceW : r.W;
  const uint16_t h = source ? r.SourceH : r.H;
  return naturalSizeOf(uint32_t(w) | uint32_t(h) << 16);
}

[[gnu::always_inline]] inline Vec2 Batcher::sinCos(float rotation) {
  const uint32_t bits = std::bit_cast<uint32_t>(rotation);
  if ((bits << 1) == 0) return {0, 1};  // +0 or -0
  if (bits != lastRotBits_) [[unlikely]] {
    lastSinCos_ = spriteSinCosMiss(rotation);
    lastRotBits_ = bits;
  }
  return lastSinCos_;
}

// The record is assembled in registers and streamed out: built in memory field by field
// and read back whole, it would stall on store forwarding at every push.
struct Batcher::rows {
  __m128 posSize;
  __m128 sinCosOrigin;
  __m128 uv;
};

namespace {

inline size_t spriteStateSlot(const Batcher::stateWords& st) { return size_t((st.w[0] ^ st.w[2] >> 6) & 63); }

}  // namespace

uint32_t Batcher::stateMiss(stateWords st) {
  const uint32_t id = internState(st);
  stateCache_[spriteStateSlot(st)] = {st, id + 1};
  return id;
}

inline void Batcher::store(size_t pos, const rows& r, uint32_t color, const stateWords& st, int32_t lane,
                           uint64_t raw) {
  const stateCacheEntry& e = stateCache_[spriteStateSlot(st)];
  const uint32_t id = e.id != 0 && spriteSameState(e.s, st) ? e.id - 1 : stateMiss(st);
  auto* d = reinterpret_cast<__m128i*>(&inst_[pos]);
  _mm_stream_si128(d, _mm_castps_si128(r.posSize));
  _mm_stream_si128(d + 1, _mm_castps_si128(r.sinCosOrigin));
  _mm_stream_si128(d + 2, _mm_castps_si128(r.uv));
  _mm_stream_si128(d + 3, _mm_setr_epi32(int32_t(color), int32_t(id), lane, int32_t(pos)));
  keys_[pos] = raw;
  ++len_;
}

namespace {

// Whether a region is trimmed, which sends its draw down the general path.
inline bool spriteTrimmed(const texture::Region& r) {
  return r.SourceW != 0 && r.SourceH != 0 && (r.SourceW != r.W || r.SourceH != r.H || r.TrimX != 0 || r.TrimY != 0);
}

}  // namespace

// The push's first try takes only a plain sprite of a plain region whose natural size,
// rotation and state the caches hold, so that it calls nothing; everything else comes
// here, which takes the general path or fills the caches.
bool Batcher::pushMiss(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor, uint32_t order) {
  if (len_ >= lists_ && !makeRoom()) {
    ++dropped_;
    return false;
  }
  const size_t pos = size_t(len_);
  const bool trimmed = spriteTrimmed(d.Region);
  if ((spriteGeneralBits(d, sideLists_, order, pos) | uint32_t(trimmed)) != 0) {
    pushGeneral(d, defaultSampler, clip, scissor, order, trimmed);
    return true;
  }
  if (spriteZeroPair(d.Size)) naturalSize(d.Region);
  sinCos(d.Rotation);
  const stateWords st =
      words(d.Region.Texture, d.Sampler.Gen != 0 ? d.Sampler : defaultSampler, nullptr, clip, 0, false, d.Blend, scissor);
  const stateCacheEntry& e = stateCache_[spriteStateSlot(st)];
  const uint32_t id = e.id != 0 && spriteSameState(e.s, st) ? e.id - 1 : stateMiss(st);
  const uint64_t stateHigh = uint64_t(id) << 32;
  // The plain cache learns the state under the context it came with.
  const __m128i clipBits = spriteClipBits(clip);
  const uint64_t sampler = std::bit_cast<uint64_t>(defaultSampler);
  const __m128i kept = _mm_load_si128(reinterpret_cast<const __m128i*>(ctxClip_));
  if ((_mm_movemask_epi8(_mm_cmpeq_epi32(clipBits, kept)) != 0xffff) | (sampler != ctxSampler_) |
      (uint64_t(scissor) != ctxScissor_)) {
    _mm_store_si128(reinterpret_cast<__m128i*>(ctxClip_), clipBits);
    ctxSampler_ = sampler;
    ctxScissor_ = uint64_t(scissor);
    ctxGen_ += 1 << 8;
  }
  const uint64_t texture = spriteWord(&d.Region.Texture);
  plainCache_[texture & 63] = {texture, spriteWord(&d.Sampler), uint64_t(d.Blend) | ctxGen_, stateHigh};
  pushPlain(d, pos, stateHigh);
  return true;
}

void Batcher::pushGeneral(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor, uint32_t order,
                          bool trimmed) {
  const size_t pos = size_t(len_);
  const texture::Region& src = d.Region;
  // An affine sprite carries its full basis in the auxiliary record; its quad is built
  // at its natural size, unscaled and unrotated.
  const bool affine = d.HasLinear || d.Lighting;
  Vec2 size = d.Size;
  if (size.X == 0 && size.Y == 0) size = naturalSize(src);
  if (!affine) size = size.Mul(spriteScale(d));
  Vec2 origin = d.Origin;
  texture::Region local = src;  // as drawn, mirroring included
  if (trimmed) {
    local = spriteFlip(src, d.FlipX, d.FlipY);
    size = {size.X * float(local.W) / float(local.SourceW), size.Y * float(local.H) / float(local.SourceH)};
    origin = {(d.Origin.X * float(local.SourceW) - float(local.TrimX)) / float(local.W),
              (d.Origin.Y * float(local.SourceH) - float(local.TrimY)) / float(local.H)};
  } else {
    if (d.FlipX) std::swap(local.UVMin.X, local.UVMax.X);
    if (d.FlipY) std::swap(local.UVMin.Y, local.UVMax.Y);
  }
  const Vec2 sc = affine ? Vec2{0, 1} : sinCos(d.Rotation);

  material::Material* mat = d.Material;
  const bool coverage =
      d.PixelCoverage && mat != nullptr && (mat->Shader()->Features & shader::FeaturePixelCoverage) != 0;
  if (mat != nullptr && (trimmed || coverage)) {
    TrimRecord t = local.LocalRect();
    if (coverage) t[0] += 2.0f;
    spritePad(trimIdx_, pos, int32_t(-1));
    trimIdx_.push_back(int32_t(trims_.size()));
    trims_.push_back(t);
  }
  if (affine) {
    spritePad(auxIdx_, pos, int32_t(-1));
    auxIdx_.push_back(int32_t(aux_.size()));
    aux_.push_back(spriteMakeAux(d));
  }
  bool opaque = false;
  if (mat != nullptr && opaque_ != nullptr && mat->Shader() && mat->Shader()->OpaqueWithOpaqueAlbedo &&
      mat->Blend() == shader::Blend::Premultiplied && d.Tint.A >= 1)
    opaque = opaque_->OpaqueRegion(local.Texture, local.UVMin.X, local.UVMin.Y, local.UVMax.X, local.UVMax.Y);
  int32_t lane = -1;
  if (mat != nullptr && mat->Lanes() > 0) {
    lane = int32_t(lanes_.size());
    lanes_.push_back(d.Lanes != nullptr ? *d.Lanes : mat->DefaultLanes());
  }
  const uint32_t light = (d.Lighting || d.LightSet != 0) ? internLighting(d) : 0;
  store(pos,
        rows{_mm_setr_ps(d.Position.X, d.Position.Y, size.X, size.Y), _mm_setr_ps(sc.X, sc.Y, origin.X, origin.Y),
             _mm_setr_ps(local.UVMin.X, local.UVMin.Y, local.UVMax.X, local.UVMax.Y)},
        spritePackTint(d.Tint),
        words(src.Texture, d.Sampler.Gen != 0 ? d.Sampler : defaultSampler, mat, clip, light, opaque, d.Blend, scissor),
        lane, spriteRawKey(d));
  if (d.Profile != nullptr || !profile_.empty()) {
    spritePad(profile_, pos, static_cast<SubmissionStats*>(nullptr));
    profile_.push_back(d.Profile);
  }
  if (order != pos || !sequence_.empty()) {
    if (sequence_.capacity() < pos + 1) sequence_.reserve(size_t(max_));
    while (sequence_.size() < pos) sequence_.push_back(uint32_t(sequence_.size()));
    sequence_.push_back(order);
  }
  sideLists_ = !profile_.empty() || !sequence_.empty();
  setPlainEnd();
}

namespace {

// Sorts draw keys whose low 24 bits are their positions, so already ascending: a stable
// least-significant-digit radix sort of the upper 40 bits alone (11-bit digits, a digit
// on which every key agrees costs only its counting) gives the same order as sorting
// whole keys.
std::span<uint64_t> spriteRadix(std::span<uint64_t> keys, spriteList<uint64_t>& scratch,
                                std::vector<uint32_t>& counts) {
  constexpr int kShift[4] = {24, 35, 46, 57};
  constexpr uint32_t kBuckets = 2048;
  const size_t n = keys.size();
  if (n < 2) return keys;
  if (scratch.size() < n) scratch.resize(n);
  counts.assign(4 * kBuckets, 0);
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

namespace {

// A class's table slot: the top bits of the key bits times an odd constant, which all
// forty key bits reach (a middle slice of the product would let keys that differ only
// in their top bits, layers 2040 and 2048 say, share slots).
inline size_t spriteClassSlot(uint64_t hi, int shift) { return size_t((hi * 0x9E3779B97F4A7C15ull) >> shift); }

}  // namespace

namespace {

// The sort keys of raw keys [from, to), written over them when Write, as MakeKey gives
// them under the view (zMin, zMax and its span); returns how many OutOfRange counts.
// Four at a time: the same float operations lane by lane, and the axes clamped as
// 16-bit lanes.
template <bool Write>
uint32_t spriteSettle(uint64_t* keys, size_t from, size_t to, float zMin, float zMax, float span) {
  uint32_t out = 0;
  size_t i = from;
  if (to - from >= 4) {
    const __m128 mins = _mm_set1_ps(zMin), maxs = _mm_set1_ps(zMax), spans = _mm_set1_ps(span);
    const __m128i low = _mm_set1_epi16(-2048), high = _mm_set1_epi16(2047), lift = _mm_set1_epi16(2048);
    const __m128i ones = _mm_set1_epi32(-1);
    __m128i count = _mm_setzero_si128();
    __m128i pos = _mm_setr_epi32(int32_t(i), int32_t(i + 1), int32_t(i + 2), int32_t(i + 3));
    for (; i + 4 <= to; i += 4) {
      const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i)));
      const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i + 2)));
      const __m128i axes = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128 z = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128i clamped = _mm_min_epi16(_mm_max_epi16(axes, low), high);
      const __m128i zOut = _mm_castps_si128(_mm_or_ps(_mm_cmplt_ps(z, mins), _mm_cmpgt_ps(z, maxs)));
      count = _mm_sub_epi32(count, _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi32(clamped, axes), ones), zOut));
      if constexpr (Write) {
        __m128 t = _mm_div_ps(_mm_sub_ps(z, mins), spans);
        t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128i depth = _mm_cvttps_epi32(_mm_mul_ps(t, _mm_set1_ps(65535.0f)));
        const __m128i lifted = _mm_add_epi16(clamped, lift);
        const __m128i hi = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(lifted, _mm_set1_epi32(0xffff)), 20),
                         _mm_slli_epi32(_mm_srli_epi32(lifted, 16), 8)),
            _mm_srli_epi32(depth, 8));
        const __m128i lo = _mm_or_si128(_mm_slli_epi32(depth, 24), _mm_and_si128(pos, _mm_set1_epi32(0xffffff)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + i), _mm_unpacklo_epi32(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + i + 2), _mm_unpackhi_epi32(lo, hi));
        pos = _mm_add_epi32(pos, _mm_set1_epi32(4));
      }
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
    out = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  for (; i < to; ++i) {
    const uint64_t raw = keys[i];
    const auto layer = int16_t(raw & 0xffff), order = int16_t(raw >> 16 & 0xffff);
    const float z = std::bit_cast<float>(uint32_t(raw >> 32));
    out += uint32_t(OutOfRange(layer, order, z, zMin, zMax));
    if constexpr (Write) keys[i] = MakeKey(layer, order, uint32_t(i), z, zMin, zMax);
  }
  return out;
}

}  // namespace

void Batcher::settle() {
  clamped_ += spriteSettle<true>(keys_.data(), size_t(settled_), size_t(len_), zMin_, zMax_, zSpan_);
  settled_ = len_;
}

uint32_t Batcher::Clamped() const {
  return clamped_ + spriteSettle<false>(const_cast<uint64_t*>(keys_.data()), size_t(settled_), size_t(len_), zMin_,
                                        zMax_, zSpan_);
}

uint32_t Batcher::classFind(uint64_t hi) {
  uint64_t* table = classTable_.data();
  const size_t mask = classTable_.size() - 1;
  size_t at = spriteClassSlot(hi, 64 - std::countr_zero(classTable_.size()));
  for (;; at = (at + 1) & mask) {
    const uint64_t e = table[at];
    // Equal key bits leave the id + 1, which lies in 1..2^24 - 1.
    if ((e ^ hi) - 1 < 0xffffff) return uint32_t(e & 0xffffff) - 1;
    if (e == 0) break;
  }
  const auto id = uint32_t(classKeys_.size());
  if (id >= kMaxClasses) return ~0u;
  table[at] = hi | (id + 1);
  classKeys_.push_back(hi);
  classCount_.push_back(0);
  classSlotOf_.push_back(uint32_t(at));
  // A quarter full at most: most lookups end at their first slot, so the probe's branch
  // is predicted even when every sprite changes class.
  if (classKeys_.size() >= classTable_.size() / 4) {
    // Grow and rehash; ids stay.
    classTable_.assign(classTable_.size() * 2, 0);
    table = classTable_.data();
    const size_t wider = classTable_.size() - 1;
    const int shift = 64 - std::countr_zero(classTable_.size());
    for (size_t c = 0; c < classKeys_.size(); ++c) {
      size_t to = spriteClassSlot(classKeys_[c], shift);
      while (table[to] != 0) to = (to + 1) & wider;
      table[to] = classKeys_[c] | (c + 1);
      classSlotOf_[c] = uint32_t(to);
    }
  }
  return id;
}

bool Batcher::classify(int64_t n) {
  // A slot holds the class's key bits with its id + 1 in the low 24 bits, 0 when empty
  // (a key of all-zero bits still has an id + 1 of at least 1).
  for (uint32_t slot : classSlotOf_) classTable_[slot] = 0;
  classKeys_.clear();
  classCount_.clear();
  classSlotOf_.clear();
  if (classTable_.empty()) classTable_.assign(256, 0);
  // The loop keeps only what a lookup that ends at its first slot needs; longer probes
  // and new classes go to classFind, after which the lists are read again.
  const uint64_t* table = classTable_.data();
  int shift = 64 - std::countr_zero(classTable_.size());
  uint32_t* counts = nullptr;
  const uint64_t* keys = keys_.data();
  uint64_t lastKey = 1;  // no key's upper bits: their low 24 bits are 0
  uint32_t last = 0;
  uint32_t* out = classOfSprite_.data();
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t hi = keys[i] & ~uint64_t(0xffffff);
    if (hi != lastKey) {
      const uint64_t e = table[spriteClassSlot(hi, shift)];
      if ((e ^ hi) - 1 < 0xffffff) [[likely]] {
        last = uint32_t(e & 0xffffff) - 1;
      } else {
        last = classFind(hi);
        if (last == ~0u) return false;
        table = classTable_.data();
        shift = 64 - std::countr_zero(classTable_.size());
        counts = classCount_.data();
      }
      lastKey = hi;
    }
    _mm_stream_si32(reinterpret_cast<int*>(out + i), int32_t(last));
    ++counts[last];
  }
  return true;
}

void Batcher::Sort() {
  settle();
  const int64_t n = len_;
  sortedN_ = n;
  byClass_ = false;
  if (n == 0) {
    sortedKeys_ = {};
    return;
  }
  const bool withTrim = !trims_.empty();
  const bool withAux = !aux_.empty();
  const bool withSeq = !sequence_.empty();
  const bool withLanes = !lanes_.empty();
  // The lists a sorted record fills besides its instance and run state.
  auto placeSide = [&](size_t to, const pushed& r, uint64_t k) {
    const size_t i = r.pos;
    if (withLanes) sortedLane_[to] = r.lane;
    if (withTrim) sortedTrim_[to] = i < trimIdx_.size() ? trimIdx_[i] : -1;
    if (withAux) sortedAux_[to] = i < auxIdx_.size() ? auxIdx_[i] : -1;
    if (withSeq) sortKeys_[to] = (k & ~uint64_t(0xffffff)) | (sequence_[i] & 0xffffff);
  };
  // Runs of equal states are found as the sorted records pass, without a branch: each
  // record writes its place and state into the next run's slot, which only a new state
  // keeps.
  uint64_t* runs = runs_.data();
  size_t nRuns = 0;
  uint32_t lastState = ~0u;  // no state's id
  auto run = [&](size_t to, uint32_t st) {
    runs[nRuns] = uint64_t(to) | uint64_t(st) << 32;
    nRuns += st != lastState;
    lastState = st;
  };
  auto place = [&](size_t to, const pushed& r, uint64_t k) {
    sorted_[to] = r.inst;
    run(to, r.state);
    placeSide(to, r, k);
  };
  const pushed* recs = inst_.data();
  if (classify(n)) {
    // Few key classes: order them and give each its first place; every record then
    // moves (whole lines, around the cache) to the next place of its class in push
    // order, which keeps equal keys in submission order as the key's index bits would;
    // a last sequential pass splits the moved records into the sorted lists.
    const size_t nc = classKeys_.size();
    classOrder_.resize(nc);
    for (size_t c = 0; c < nc; ++c) classOrder_[c] = classKeys_[c] | c;  // ids fit the low 24 bits
    std::sort(classOrder_.begin(), classOrder_.end());
    classNext_.resize(nc);
    uint32_t* next = classNext_.data();
    uint32_t at = 0;
    classEnds_.clear();
    for (uint64_t ck : classOrder_) {
      const size_t c = size_t(ck & 0xffffff);
      next[c] = at;
      at += classCount_[c];
      classEnds_.push_back(at);
    }
    const uint32_t* cls = classOfSprite_.data();
    pushed* moved = moved_.data();
    (spriteWideStores() ? spriteMoveLinesWide : spriteMoveLines)(moved, recs, cls, next, n);
    _mm_sfence();
    // The split writes every list in order, so its stores go around the cache too: the
    // instances four at a time (208 bytes, thirteen aligned 16-byte stores), the run
    // states one by one. The sorted keys are not written: the moved records keep their
    // positions, and Key finds a place's class among the classes' ends.
    Instance* out = sorted_.data();
    const bool withSide = withLanes || withTrim || withAux || withSeq;
    const uint64_t* order = classOrder_.data();
    size_t classEnd = 0;
    uint64_t hi = 0;
    auto split = [&](size_t at) {
      const pushed& r = moved[at];
      run(at, r.state);
      if (withSide) [[unlikely]] {
        while (at >= classEnd) {
          const size_t c = size_t(*order++ & 0xffffff);
          hi = classKeys_[c];
          classEnd += classCount_[c];
        }
        placeSide(at, r, hi | r.pos);
      }
    };
    const size_t total = size_t(n);
    size_t j = 0;
    const __m128i low = _mm_setr_epi32(-1, 0, 0, 0);
    // Four instances start on a 16-byte boundary when the list does, which operator new
    // gives; the rest (and any list it did not align) are copied one by one.
    const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
    for (; aligned && j + 4 <= total; j += 4) {
      const auto* a = reinterpret_cast<const __m128i*>(&moved[j]);
      const auto* b = a + 4;
      const auto* c = a + 8;
      const auto* d = a + 12;
      const __m128i a3 = _mm_and_si128(_mm_load_si128(a + 3), low);
      const __m128i b0 = _mm_load_si128(b), b1 = _mm_load_si128(b + 1), b2 = _mm_load_si128(b + 2);
      const __m128i b3 = _mm_and_si128(_mm_load_si128(b + 3), low);
      const __m128i c0 = _mm_load_si128(c), c1 = _mm_load_si128(c + 1), c2 = _mm_load_si128(c + 2);
      const __m128i c3 = _mm_and_si128(_mm_load_si128(c + 3), low);
      const __m128i d0 = _mm_load_si128(d), d1 = _mm_load_si128(d + 1), d2 = _mm_load_si128(d + 2);
      const __m128i d3 = _mm_and_si128(_mm_load_si128(d + 3), low);
      auto* o = reinterpret_cast<__m128i*>(out + j);
      _mm_stream_si128(o, _mm_load_si128(a));
      _mm_stream_si128(o + 1, _mm_load_si128(a + 1));
      _mm_stream_si128(o + 2, _mm_load_si128(a + 2));
      _mm_stream_si128(o + 3, _mm_or_si128(a3, bytesUp<4>(b0)));
      _mm_stream_si128(o + 4, _mm_or_si128(bytesDown<12>(b0), bytesUp<4>(b1)));
      _mm_stream_si128(o + 5, _mm_or_si128(bytesDown<12>(b1), bytesUp<4>(b2)));
      _mm_stream_si128(o + 6, _mm_or_si128(_mm_or_si128(bytesDown<12>(b2), bytesUp<4>(b3)), bytesUp<8>(c0)));
      _mm_stream_si128(o + 7, _mm_or_si128(bytesDown<8>(c0), bytesUp<8>(c1)));
      _mm_stream_si128(o + 8, _mm_or_si128(bytesDown<8>(c1), bytesUp<8>(c2)));
      _mm_stream_si128(o + 9, _mm_or_si128(_mm_or_si128(bytesDown<8>(c2), bytesUp<8>(c3)), bytesUp<12>(d0)));
      _mm_stream_si128(o + 10, _mm_or_si128(bytesDown<4>(d0), bytesUp<12>(d1)));
      _mm_stream_si128(o + 11, _mm_or_si128(bytesDown<4>(d1), bytesUp<12>(d2)));
      _mm_stream_si128(o + 12, _mm_or_si128(bytesDown<4>(d2), bytesUp<12>(d3)));
      for (size_t q = 0; q < 4; ++q) split(j + q);
    }
    for (; j < total; ++j) {
      split(j);
      out[j] = moved[j].inst;
    }
    _mm_sfence();
    byClass_ = true;
    runCount_ = nRuns;
    return;
  }
  _mm_sfence();
  sortedKeys_ = spriteRadix({keys_.data(), size_t(n)}, scratch_, radixCounts_);
  const uint64_t* ks = sortedKeys_.data();
  constexpr int64_t kAhead = 32;
  for (int64_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&recs[ks[i + kAhead] & 0xffffff]);
    place(size_t(i), recs[ks[i] & 0xffffff], ks[i]);
  }
  runCount_ = nRuns;
}

uint64_t Batcher::Key(int64_t i) const {
  if (!sequence_.empty()) return sortKeys_[size_t(i)];
  if (!byClass_) return sortedKeys_[size_t(i)];
  const size_t at = size_t(std::upper_bound(classEnds_.begin(), classEnds_.end(), uint32_t(i)) - classEnds_.begin());
  return classKeys_[size_t(classOrder_[at] & 0xffffff)] | moved_[size_t(i)].pos;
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
  const uint64_t* runs = runs_.data();
  for (size_t r = 0; r < runCount_; ++r) {
    const int64_t a = int64_t(uint32_t(runs[r]));
    const int64_t i = r + 1 < runCount_ ? int64_t(uint32_t(runs[r + 1])) : sortedN_;
    const state& run = states_[runs[r] >> 32];
    const lightingState noLighting{};
    const lightingState& l = run.light != 0 ? lightingStates_[run.light - 1] : noLighting;
    int64_t laneFirst = -1;
    if (run.mat != nullptr && run.mat->Lanes() > 0) {
      laneFirst = int64_t(laneOut_.size());
      for (int64_t k = a; k < i; ++k) {
        const int32_t li = sortedLane_[size_t(k)];
        laneOut_.push_back(li >= 0 ? lanes_[size_t(li)] : run.mat->DefaultLanes());
      }
    }
    // Every field given: a default-made batch is cleared first with a string store,
    // whose start-up costs more than the batch's own stores, once per batch.
    batches_.push_back(Batch{run.opaque, l.set, a, i - a, run.texture, l.normal, l.emission, l.mode, run.sampler,
                             run.blend, run.clip, run.scissor, run.mat, laneFirst,
                             trims_.empty() ? -1 : collectTrim(run.mat, a, i), aux_.empty() ? -1 : collectAux(a, i)});
    if (i < sortedN_) {
      const state& next = states_[runs[r + 1] >> 32];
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
