// Sprite batching: the 2D sprite submissions of one view become 52-byte GPU instances
// ordered by a 64-bit key (layer, order, quantised depth, submission index) with a radix
// sort, and consecutive instances that share texture, sampler, material, clip, lighting
// and blend form one instanced draw. Side streams carry material lanes, trim rectangles
// and auxiliary lighting records. The 3D sprite batcher shares Batch, the run state and
// the blend states.
//
// Rules:
//  1. Every list survives from view to view; a steady frame allocates nothing.
//  2. The sorted permutation travels in the low 24 bits of each key, so the capacity is
//     at most 2^24 - 1 instances.
//  3. Material, lane and profile pointers given with a draw must stay valid until the
//     view's batches are drawn.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <emmintrin.h>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::material {
class Material;
}

namespace vorn::render::sprite {

using core::mathx::Color;
using core::mathx::Rect;
using core::mathx::Vec2;
using core::mathx::Vec3;

enum BlendMode : uint8_t { BlendPremultiplied = 0, BlendOpaque = 1, BlendAdditive = 2 };

// Counts a submission's share of the work; owned by the caller.
struct SubmissionStats {
  uint64_t Draws = 0;
  uint64_t Uploads = 0;
  uint64_t Bytes = 0;
};

struct Geometry {
  texture::Region Region;
  Vec2 Size;
  Vec2 Origin;
};

// The lighting-only maps of a lit sprite: its normal-map region and its emission. Only
// lit draws point at one; the record must stay valid until the draw is pushed.
struct Surface {
  texture::Region Normal;
  texture::Emission Emission;
};

// Surfaces that one frame's draws point at, at stable addresses: blocks are kept when
// the list is cleared, so a steady frame allocates nothing.
class SurfaceList {
 public:
  // A default record that stays in place until Clear.
  Surface& Add();
  void Clear() { used_ = 0; }
  int64_t Len() const { return int64_t(used_); }

 private:
  static constexpr size_t kBlock = 256;
  std::vector<std::unique_ptr<Surface[]>> blocks_;
  size_t used_ = 0;
};

// One sprite submission. What every push reads comes first, so a draw read from memory
// costs as few cache lines as possible.
struct Draw {
  texture::Region Region;
  Vec2 Position{};
  Vec2 Size{};   // (0,0): the region's natural size
  Vec2 Scale{};  // (0,0): (1,1)
  float Rotation = 0;
  Vec2 Origin{};  // pivot; (0,0) is the corner that shows UVMin
  float Z = 0;
  Color Tint{1, 1, 1, 1};  // straight alpha
  int16_t Layer = 0;
  int16_t Order = 0;
  BlendMode Blend = BlendPremultiplied;
  bool FlipX = false;
  bool FlipY = false;
  bool HasLinear = false;
  bool Lighting = false;
  bool PixelCoverage = false;
  uint32_t LightSet = 0;
  gpu::Sampler Sampler{};
  material::Material* Material = nullptr;
  SubmissionStats* Profile = nullptr;
  const std::array<float, 16>* Lanes = nullptr;
  uint64_t VisibilityLayers = 0;
  // The normal and emission maps; null for an unlit draw and for a lit one without maps.
  const sprite::Surface* Surface = nullptr;
  std::array<float, 4> Linear{};  // X axis then Y axis, when HasLinear

  Vec2 WorldSize(float ppu) const;
  std::array<float, 4> Basis() const;
  sprite::Geometry Geometry(float ppu) const;
  void SetTransform(const core::mathx::Mat3& m);
};
// One record per sprite per frame: its size is a cost of the 2D extract. The fields take
// 170 bytes (one region of 36, the placement, the pointers and masks of a draw); the
// lighting maps, which only lit sprites have, live in a Surface the draw points at.
static_assert(sizeof(void*) != 8 || sizeof(Draw) == 176, "render::sprite::Draw changed size; weigh the 2D extract again");

// The GPU record of one sprite.
struct Instance {
  Vec2 Pos;
  Vec2 Size;
  Vec2 SinCos;
  Vec2 Origin;
  Vec2 UVMin;
  Vec2 UVMax;
  uint32_t Color;
};
static_assert(sizeof(Instance) == 52);

using LaneRecord = std::array<float, 16>;
using TrimRecord = std::array<float, 4>;

struct Aux {
  std::array<float, 4> Affine;
  std::array<float, 4> NormalUV;
  std::array<float, 4> NormalLocal;
  std::array<float, 4> EmissionUV;
  std::array<float, 4> EmissionLocal;
  friend bool operator==(const Aux&, const Aux&) = default;
};
static_assert(sizeof(Aux) == 80);
inline constexpr Aux identityAux{{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};

// One instanced draw call.
struct Batch {
  bool Opaque = false;
  uint32_t LightSet = 0;
  int64_t First = 0;
  int64_t Count = 0;
  gpu::Texture Texture{};
  gpu::Texture Normal{};
  gpu::Texture Emission{};
  uint8_t EmissionMode = 0;
  gpu::Sampler Sampler{};
  BlendMode Blend = BlendPremultiplied;
  Rect Clip{};
  bool Scissor = false;
  material::Material* Material = nullptr;
  int64_t LaneFirst = -1;
  int64_t TrimFirst = -1;
  int64_t AuxFirst = -1;
};

struct BatchBreaks {
  uint32_t Material = 0;
  uint32_t Texture = 0;
  uint32_t Pipeline = 0;
  uint32_t Clip = 0;
  uint32_t Lighting = 0;
};

// A material pointer in a 64-bit word on every target, as a run state's words hold it
// (a 32-bit pointer would leave four bytes of the state undefined).
struct materialWord {
  uint64_t bits = 0;
  materialWord() = default;
  materialWord(material::Material* m) : bits(uint64_t(reinterpret_cast<uintptr_t>(m))) {}
  operator material::Material*() const { return reinterpret_cast<material::Material*>(uintptr_t(bits)); }
  material::Material* operator->() const { return *this; }
};

// The run state of one instance; equal states draw together. The fields leave no
// padding (the last byte is set to 0), so states compare as 48 plain bytes.
struct state {
  gpu::Texture texture{};
  gpu::Sampler sampler{};
  materialWord mat;
  Rect clip{};
  uint32_t light = 0;
  bool opaque = false;
  BlendMode blend = BlendPremultiplied;
  bool scissor = false;
  uint8_t pad = 0;
  friend bool operator==(const state& a, const state& b) { return __builtin_memcmp(&a, &b, sizeof(state)) == 0; }
};
static_assert(sizeof(state) == 48);

// Whether a texture rectangle is fully opaque; an optional device interface.
class OpaqueRegionQuery {
 public:
  virtual ~OpaqueRegionQuery() = default;
  virtual bool OpaqueRegion(gpu::Texture t, float u0, float v0, float u1, float v1) = 0;
};

inline constexpr int64_t MaxCapacity = (int64_t(1) << 24) - 1;
// A requested capacity brought into 1..MaxCapacity.
constexpr int64_t ClampCapacity(int64_t c) { return c < 1 ? 1 : (c > MaxCapacity ? MaxCapacity : c); }

uint64_t MakeKey(int16_t layer, int16_t order, uint32_t index, float z, float zMin, float zMax);
bool OutOfRange(int16_t layer, int16_t order, float z, float zMin, float zMax);

gpu::VertexLayout Layout();
gpu::VertexLayout LaneLayout(int n);
// Adds n per-instance lane attributes (locations 4 to 3 + n, four unsigned integers each)
// on slot 1 with a stride of 64 bytes; the sprite and mesh lane layouts share them.
void addLaneAttributes(gpu::VertexLayout& l, int n);
gpu::VertexLayout AuxLayout();
gpu::BlendState BlendState(BlendMode m);

// Memory of the batcher's per-sprite lists. A list of megabytes is asked for on 2 MiB
// pages: the sort's scattered stores and the streamed passes otherwise miss the TLB at
// nearly every line, and on a virtual machine each miss walks two page tables. Smaller
// lists are plain 64-byte aligned blocks.
void* listAllocate(size_t bytes);
void listRelease(void* p, size_t bytes) noexcept;
template <class T>
struct listAllocator {
  using value_type = T;
  listAllocator() = default;
  template <class U>
  listAllocator(const listAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(listAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { listRelease(p, n * sizeof(T)); }
  friend bool operator==(const listAllocator&, const listAllocator&) = default;
};
template <class T>
using spriteList = std::vector<T, listAllocator<T>>;

class Batcher {
 public:
  // A run state as the six 64-bit words it occupies in memory.
  struct stateWords {
    uint64_t w[6];
  };
  static stateWords words(gpu::Texture t, gpu::Sampler s, material::Material* m, Rect clip, uint32_t light,
                          bool opaque, BlendMode blend, bool scissor);

  static core::errs::Result<std::unique_ptr<Batcher>> New(gpu::Device& dev, int64_t capacity);
  ~Batcher();
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  void SetLimit(int64_t limit);
  void SetView(float zMin, float zMax, float pixelsPerUnit);
  void Reset();
  [[gnu::always_inline]] bool Push(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor) {
    return PushOrdered(d, defaultSampler, clip, scissor, uint32_t(Len()));
  }
  bool PushOrdered(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor, uint32_t order);
  void Sort();
  const std::vector<Batch>& Build();
  int64_t Upload();
  bool UploadLanes();
  bool UploadTrim();
  bool UploadAux();

  gpu::Buffer Buffer() const { return vb_; }
  gpu::Buffer LaneBuffer() const { return lvb_; }
  gpu::Buffer TrimBuffer() const { return trimVB_; }
  gpu::Buffer AuxBuffer() const { return auxVB_; }
  int64_t LaneBytes() const { return int64_t(laneOut_.size()) * 64; }
  int64_t TrimBytes() const { return int64_t(trimOut_.size()) * 16; }
  int64_t AuxBytes() const { return int64_t(auxOut_.size()) * 80; }
  std::span<const Instance> Instances() const { return {sorted_.data(), size_t(sortedN_)}; }
  int64_t Len() const { return len_; }
  int64_t Capacity() const { return max_; }
  uint32_t Dropped() const { return dropped_; }
  // Pushes whose layer, order or depth the key clamped (OutOfRange).
  uint32_t Clamped() const;
  uint64_t Key(int64_t i) const;
  BatchBreaks Breaks() const { return breaks_; }
  const std::vector<LaneRecord>& LaneOut() const { return laneOut_; }
  const std::vector<TrimRecord>& TrimOut() const { return trimOut_; }
  const std::vector<Aux>& AuxOut() const { return auxOut_; }
  void ProfileUploads(std::span<const Batch> batches, bool lanes, bool trim, bool aux);
  void ProfileDraw(int64_t first, int64_t end);
  void Close();

 private:
  struct lightingState {
    gpu::Texture normal{};
    gpu::Texture emission{};
    uint32_t set = 0;
    uint8_t mode = 0;
    friend bool operator==(const lightingState&, const lightingState&) = default;
  };
  struct lightingHash {
    size_t operator()(const lightingState& s) const noexcept;
  };
  struct profileStreams {
    SubmissionStats* sink;
    uint8_t mask;
  };

  Batcher(gpu::Device& dev, gpu::Buffer vb, int64_t capacity);
  bool grow();
  // The per-instance record list and the sorted lists at a length.
  void sizeLists(size_t n);
  // Grows the per-sprite lists (and the buffer, once they fill it) for the next push.
  [[gnu::noinline]] bool makeRoom();
  uint32_t internLighting(const Draw& d);
  uint32_t internState(const stateWords& s);
  Vec2 naturalSize(const texture::Region& r);
  // The natural size of a region of w × h texels (w | h << 16).
  Vec2 naturalSizeOf(uint32_t wh);
  Vec2 sinCos(float rotation);
  // The first three 16-byte rows of an instance, kept in registers.
  struct rows;
  // Writes the pushed record and raw key at pos.
  void store(size_t pos, const rows& r, uint32_t color, const stateWords& st, int32_t lane, uint64_t raw);
  // Makes sort keys of the raw keys pushed since the last time, under the current view,
  // and counts the clamped ones.
  void settle();
  // The id of a state the direct-mapped cache did not hold; fills the cache entry.
  [[gnu::noinline]] uint32_t stateMiss(stateWords st);
  // A push the first try does not take: it grows the lists, takes the general path or
  // fills the caches a plain sprite reads.
  [[gnu::noinline]] bool pushMiss(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor, uint32_t order);
  // Writes a plain sprite's record; stateHigh is its state's id shifted into the upper
  // half of a word.
  void pushPlain(const Draw& d, size_t pos, uint64_t stateHigh);
  [[gnu::noinline]] void pushGeneral(const Draw& d, gpu::Sampler defaultSampler, Rect clip, bool scissor,
                                     uint32_t order, bool trimmed);
  int64_t collectTrim(material::Material* m, int64_t a, int64_t b);
  int64_t collectAux(int64_t a, int64_t b);
  template <class T>
  bool uploadSide(const std::vector<T>& out, gpu::Buffer& buf, int64_t& cap, const char* label);
  int64_t sortedIndex(int64_t i) const {
    return byClass_ ? int64_t(moved_[size_t(i)].pos) : int64_t(sortedKeys_[size_t(i)] & 0xffffff);
  }

  gpu::Device& dev_;
  OpaqueRegionQuery* opaque_ = nullptr;
  gpu::Buffer vb_{};
  int64_t max_ = 0;
  int64_t limit_ = 0;
  int64_t lists_ = 0;  // the per-sprite lists' length, grown on demand up to max_

  // One cache line per pushed sprite: its instance, its interned run state, its lane
  // record and its position, so that the sort moves one line per sprite.
  struct alignas(64) pushed {
    Instance inst;
    uint32_t state;
    int32_t lane;
    uint32_t pos;
  };
  static_assert(sizeof(pushed) == 64);
  spriteList<pushed> inst_;   // lists_ long; len_ records in use
  spriteList<pushed> moved_;  // the records in sorted order (lists_ long)
  int64_t len_ = 0;
  // lists_ long; len_ keys in use: the first settled_ are sort keys, the rest as pushed
  // (layer and order, then the depth's bits), quantised only when the sort or a new view
  // needs them, four at a time.
  spriteList<uint64_t> keys_;
  int64_t settled_ = 0;
  std::vector<int32_t> auxIdx_;
  std::vector<int32_t> trimIdx_;
  std::vector<uint32_t> sequence_;
  std::vector<SubmissionStats*> profile_;

  std::vector<LaneRecord> lanes_;
  std::vector<TrimRecord> trims_;
  std::vector<Aux> aux_;

  spriteList<uint64_t> scratch_;
  spriteList<Instance> sorted_;
  // The sorted records' runs of equal run states: the first place in the low 32 bits,
  // the interned state id above; runCount_ of them, the sort's last.
  spriteList<uint64_t> runs_;
  size_t runCount_ = 0;
  spriteList<int32_t> sortedLane_;
  spriteList<int32_t> sortedTrim_;
  spriteList<int32_t> sortedAux_;
  spriteList<uint64_t> sortKeys_;
  // The sorted keys of the radix sort; after a sort by classes (byClass_) a place's key
  // is its class's bits (found among classEnds_) and the position its moved record keeps.
  std::span<uint64_t> sortedKeys_;
  bool byClass_ = false;
  int64_t sortedN_ = 0;

  std::vector<Batch> batches_;
  std::vector<LaneRecord> laneOut_;
  std::vector<TrimRecord> trimOut_;
  std::vector<Aux> auxOut_;
  gpu::Buffer lvb_{};
  gpu::Buffer trimVB_{};
  gpu::Buffer auxVB_{};
  int64_t laneCap_ = 0;
  int64_t trimCap_ = 0;
  int64_t auxCap_ = 0;

  float zMin_ = 0;
  float zMax_ = 1;
  float zSpan_ = 1;  // zMax_ - zMin_, NaN when the view has no depth range
  float ppu_ = 1;
  // Whether profile_ or sequence_ is in use: every later push then takes the general path.
  bool sideLists_ = false;
  // How far the plain push's first try may fill the lists: lists_, or 0 while side lists
  // are in use, so that one comparison asks both.
  int64_t plainEnd_ = 0;
  void setPlainEnd() { plainEnd_ = sideLists_ ? 0 : lists_; }
  // One-entry caches of the last natural size and rotation (per view). natKey_ holds the
  // texel size (width | height << 16) with bit 32 set, 0 when nothing is cached.
  uint64_t natKey_ = 0;
  Vec2 natSize_{};
  uint32_t lastRotBits_ = 0;  // 0: no rotation cached (a zero rotation needs none)
  Vec2 lastSinCos_{0, 1};
  uint32_t dropped_ = 0;
  uint32_t clamped_ = 0;
  BatchBreaks breaks_;

  // Run states interned per view: equal states share an id.
  std::vector<state> states_;
  std::vector<uint32_t> stateTable_;  // open addressing: id + 1, 0 empty
  // A direct-mapped cache in front of the table, keyed by texture and material.
  struct alignas(64) stateCacheEntry {
    stateWords s;
    uint32_t id;  // id + 1; 0 empty
  };
  std::array<stateCacheEntry, 64> stateCache_{};
  // The plain push's own cache. A plain sprite's state is its texture, its sampler as
  // given and its blend, and the push's context: the clip, scissor flag and default
  // sampler passed with it, which seldom change from one push to the next. The context
  // is kept as the bits last passed, with a generation (in the upper 56 bits of
  // ctxGen_) that every change of them, and every Reset, advances; an entry holds its
  // texture, sampler, blend | generation and the state id in the upper half of a word,
  // so that a push compares its context with the kept one and three words with the
  // entry, and a generation of an earlier context or view matches nothing.
  struct alignas(32) plainEntry {
    uint64_t texture = 0;
    uint64_t sampler = 0;
    uint64_t tag = 0;  // blend | generation; 0 empty (generations start at 1)
    uint64_t stateHigh = 0;
  };
  std::array<plainEntry, 64> plainCache_{};
  alignas(16) uint64_t ctxClip_[2] = {};
  uint64_t ctxSampler_ = 0;
  uint64_t ctxScissor_ = 0;
  uint64_t ctxGen_ = 1 << 8;

  // Key classes: the distinct upper 40 key bits (layer, order, depth) of the view, each
  // with its count. While there are few, the sort orders the classes and moves each
  // record straight to its place; past kMaxClasses it radix-sorts the keys.
  static constexpr uint32_t kMaxClasses = 1u << 16;
  // Gives every pushed sprite its class and counts them; false past kMaxClasses.
  bool classify(int64_t n);
  // The id of a class the first probe did not find: it probes on and adds the class
  // when it is new (growing the table); ~0 past kMaxClasses.
  [[gnu::noinline]] uint32_t classFind(uint64_t hi);
  std::vector<uint64_t> classTable_;
  std::vector<uint64_t> classKeys_;
  std::vector<uint32_t> classCount_;
  std::vector<uint32_t> classSlotOf_;
  std::vector<uint64_t> classOrder_;
  std::vector<uint32_t> classNext_;
  std::vector<uint32_t> classEnds_;  // the end of each class's places, in class order
  spriteList<uint32_t> classOfSprite_;  // lists_ long
  std::vector<uint32_t> radixCounts_;

  std::vector<lightingState> lightingStates_;
  std::vector<uint32_t> lightingTable_;  // open addressing: id (1-based), 0 empty
  lightingState lastLighting_{};
  uint32_t lastLightingID_ = 0;

  std::vector<profileStreams> streams_;
  std::vector<SubmissionStats*> drawn_;
};

// ---- the push's first try -------------------------------------------------------------

// The first try of a push is compiled into its caller's loop: called, it spent a sixth
// of its instructions on the call, the registers it saved and its arguments.
namespace detail {

// The push reads the two flags that send a sprite down the general path as one 16-bit
// word, layer and order as one 32-bit word and the mirror flags as one 16-bit word.
static_assert(offsetof(Draw, Lighting) == offsetof(Draw, HasLinear) + 1);
static_assert(offsetof(Draw, Order) == offsetof(Draw, Layer) + 2);
static_assert(offsetof(Draw, FlipY) == offsetof(Draw, FlipX) + 1);

// Whether both floats of a pair are zero (either sign), read as one word.
inline bool spriteZeroPair(const Vec2& v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7fffffff7fffffffull) == 0;
}

// Two floats as they are, in the low half of a vector.
inline __m128 spriteRawPair(float a, float b) {
  struct half {
    float a, b;
  };
  return _mm_castpd_ps(_mm_set_sd(std::bit_cast<double>(half{a, b})));
}

// A clip's bits as passed, in one vector.
inline __m128i spriteClipBits(const Rect& clip) {
  return _mm_castps_si128(_mm_movelh_ps(spriteRawPair(clip.X, clip.Y), spriteRawPair(clip.W, clip.H)));
}

// A pair of floats in the low half of a vector, read as one 8-byte load.
inline __m128 spritePair(const Vec2& v) {
  double bits;
  std::memcpy(&bits, &v, sizeof bits);
  return _mm_castpd_ps(_mm_set_sd(bits));
}

// The tint premultiplied by its alpha, (R·A, G·A, B·A, A·1), and packed as PackRGBA8
// does (clamped to 0..1, times 255 plus 0.5, truncated; NaN as 0), four channels at
// once, from the four floats as they lie in the draw.
alignas(16) inline constexpr float spriteTintConstants[3][4] = {
    {1, 1, 1, 1}, {255, 255, 255, 255}, {0.5f, 0.5f, 0.5f, 0.5f}};

inline uint32_t spritePackTint(const Color& tint) {
  // The constants are read as vectors: known to the compiler, each became a scalar load
  // and a shuffle on every push.
  const float* k = &spriteTintConstants[0][0];
  asm("" : "+r"(k));
  const __m128 one = _mm_load_ps(k);
  const __m128 t = _mm_loadu_ps(&tint.R);
  // (A, A, A, 1): the alpha twice from t, then the alpha and the one from (B, 1, A, 1).
  const __m128 alphas = _mm_shuffle_ps(t, _mm_unpackhi_ps(t, one), _MM_SHUFFLE(3, 2, 3, 3));
  __m128 c = _mm_mul_ps(t, alphas);
  c = _mm_max_ps(c, _mm_setzero_ps());  // a NaN lane takes the second operand, 0
  c = _mm_min_ps(c, one);
  c = _mm_add_ps(_mm_mul_ps(c, _mm_load_ps(k + 4)), _mm_load_ps(k + 8));
  const __m128i i = _mm_cvttps_epi32(c);
  const __m128i w = _mm_packs_epi32(i, i);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

inline uint64_t spriteWord(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// What a push keeps of a draw's key: layer and order in the low 32 bits, the depth's
// float bits above; settling makes the sort key of it (the position is the key's place).
inline uint64_t spriteRawKey(const Draw& d) {
  uint32_t axes;
  std::memcpy(&axes, &d.Layer, sizeof axes);
  return uint64_t(axes) | uint64_t(std::bit_cast<uint32_t>(d.Z)) << 32;
}

// Whether a draw takes the general path: materials, affine and lit sprites, profiles
// and order values need its bookkeeping, a plain sprite none of it.
inline uint64_t spriteGeneralBits(const Draw& d, bool sideLists, uint32_t order, size_t pos) {
  uint16_t linearOrLit;
  std::memcpy(&linearOrLit, &d.HasLinear, sizeof linearOrLit);
  return reinterpret_cast<uintptr_t>(d.Material) | reinterpret_cast<uintptr_t>(d.Profile) | d.LightSet | linearOrLit |
         uint32_t(sideLists) | (uint64_t(order) ^ pos);
}

// The UV masks of the four mirrorings (x | y << 1): a mirrored axis swaps its corners.
alignas(16) inline constexpr uint32_t spriteFlipMasks[4][4] = {
    {0, 0, 0, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, 0, ~0u}, {~0u, ~0u, ~0u, ~0u}};

}  // namespace detail

// The record of a plain sprite whose natural size and rotation the caches hold, with its
// state's id.
[[gnu::always_inline]] inline void Batcher::pushPlain(const Draw& d, size_t pos, uint64_t stateHigh) {
  using namespace detail;
  const texture::Region& src = d.Region;
  // An untrimmed region's natural size is its texel size (a source size, when set, is
  // the same); a scale of (0,0) means (1,1), and multiplying by 1 changes nothing.
  const uint64_t sizeWord = spriteWord(&d.Size);
  __m128 size = _mm_castsi128_ps(
      _mm_cvtsi64_si128(int64_t((sizeWord & 0x7fffffff7fffffffull) == 0 ? spriteWord(&natSize_) : sizeWord)));
  if (!spriteZeroPair(d.Scale)) size = _mm_mul_ps(size, spritePair(d.Scale));
  // Mirroring swaps the UV corners with masks, not branches: flip flags are random.
  uint16_t flips;
  std::memcpy(&flips, &d.FlipX, sizeof flips);
  // FlipX | FlipY << 8 times 0x81 has FlipY in bit 8 and FlipX in bit 7.
  const __m128 flip = _mm_load_ps(reinterpret_cast<const float*>(spriteFlipMasks[(uint32_t(flips) * 0x81 >> 7) & 3]));
  const __m128 uv = _mm_loadu_ps(&src.UVMin.X);
  const __m128 swapped = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128 drawn = _mm_or_ps(_mm_and_ps(flip, swapped), _mm_andnot_ps(flip, uv));
  const uint32_t rot = std::bit_cast<uint32_t>(d.Rotation);
  const uint64_t sc = (rot << 1) == 0 ? std::bit_cast<uint64_t>(Vec2{0, 1}) : spriteWord(&lastSinCos_);
  const uint32_t color = spritePackTint(d.Tint);
  auto* line = reinterpret_cast<__m128i*>(&inst_[pos]);
  _mm_stream_si128(line, _mm_castps_si128(_mm_movelh_ps(spritePair(d.Position), size)));
  _mm_stream_si128(line + 1,
                   _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(sc)), _mm_cvtsi64_si128(int64_t(spriteWord(&d.Origin)))));
  _mm_stream_si128(line + 2, _mm_castps_si128(drawn));
  // Colour and state, then no lane (-1) and the position.
  _mm_stream_si128(line + 3, _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(color | stateHigh)),
                                                _mm_cvtsi64_si128(int64_t(0xffffffffull | uint64_t(pos) << 32))));
  keys_[pos] = spriteRawKey(d);
  ++len_;
}

[[gnu::always_inline]] inline bool Batcher::PushOrdered(const Draw& d, gpu::Sampler defaultSampler, Rect clip,
                                                         bool scissor, uint32_t order) {
  using namespace detail;
  const size_t pos = size_t(len_);
  const texture::Region& src = d.Region;
  // A region whose first eight bytes (source size and trim) are zero, or equal to its
  // texel size, is not trimmed; the rest the miss path tells apart.
  const uint64_t frame = spriteWord(&src.SourceW);
  uint32_t wh;
  std::memcpy(&wh, &src.W, sizeof wh);
  if ((pos >= size_t(plainEnd_)) | (spriteGeneralBits(d, false, order, pos) != 0) | ((frame != 0) & (frame != wh)))
      [[unlikely]]
    return pushMiss(d, defaultSampler, clip, scissor, order);
  if (spriteZeroPair(d.Size) && natKey_ != (uint64_t(wh) | uint64_t(1) << 32)) [[unlikely]]
    return pushMiss(d, defaultSampler, clip, scissor, order);
  const uint32_t rot = std::bit_cast<uint32_t>(d.Rotation);
  if ((rot << 1) != 0 && rot != lastRotBits_) [[unlikely]]
    return pushMiss(d, defaultSampler, clip, scissor, order);
  // The context (clip, default sampler, scissor) as kept, then the entry's three words.
  const uint32_t clipSame = uint32_t(_mm_movemask_epi8(
      _mm_cmpeq_epi32(spriteClipBits(clip), _mm_load_si128(reinterpret_cast<const __m128i*>(ctxClip_)))));
  const uint64_t texture = spriteWord(&src.Texture);
  const plainEntry& e = plainCache_[texture & 63];
  const uint64_t differs = (clipSame ^ 0xffff) | (std::bit_cast<uint64_t>(defaultSampler) ^ ctxSampler_) |
                           (uint64_t(scissor) ^ ctxScissor_) | (texture ^ e.texture) |
                           (spriteWord(&d.Sampler) ^ e.sampler) | ((uint64_t(d.Blend) | ctxGen_) ^ e.tag);
  if (differs != 0) [[unlikely]]
    return pushMiss(d, defaultSampler, clip, scissor, order);
  pushPlain(d, pos, e.stateHigh);
  return true;
}

// ---- 3D sprites ---------------------------------------------------------------------

// The GPU record of one 3D sprite: the corner that shows UVMin and the two edges.
struct Instance3D {
  Vec3 Pos;
  Vec3 Right;
  Vec3 Down;
  Vec2 UVMin;
  Vec2 UVMax;
  uint32_t Color;

  Vec3 Center() const { return Pos.Add(Right.Scale(0.5f)).Add(Down.Scale(0.5f)); }
  core::mathx::AABB3 Bounds() const;
};
static_assert(sizeof(Instance3D) == 56);

// A textured quad placed by a full 3D world matrix.
struct Draw3D {
  texture::Region Region;  // a zero texture handle draws nothing
  core::mathx::Mat4 World{};
  Vec2 Size{};  // (0,0): the region's natural size in local units
  Vec2 Origin{};
  Color Tint{1, 1, 1, 1};
  int16_t Layer = 0;
  int16_t Order = 0;
  BlendMode Blend = BlendPremultiplied;
  gpu::Sampler Sampler{};
  bool FlipX = false;
  bool FlipY = false;

  Instance3D Instance() const;
};

gpu::VertexLayout Layout3D();

class Batcher3D {
 public:
  static core::errs::Result<std::unique_ptr<Batcher3D>> New(gpu::Device& dev, int64_t capacity);
  ~Batcher3D();
  Batcher3D(const Batcher3D&) = delete;
  Batcher3D& operator=(const Batcher3D&) = delete;

  bool Push(const Instance3D& inst, const Draw3D& d, gpu::Sampler defaultSampler, Vec3 camera);
  // Back to front within layer and order; submission order breaks ties.
  void Sort();
  const std::vector<Batch>& Build();
  int64_t Upload();
  std::span<const Instance3D> Instances() const { return {sorted_.data(), size_t(sortedN_)}; }
  gpu::Buffer Buffer() const { return vb_; }
  int64_t Len() const { return int64_t(inst_.size()); }
  uint32_t Dropped() const { return dropped_; }
  void Reset();
  void Close();

 private:
  struct key3 {
    int16_t layer;
    int16_t order;
    float dist;
    int32_t idx;
  };
  Batcher3D(gpu::Device& dev, gpu::Buffer vb, int64_t capacity);

  gpu::Device& dev_;
  int64_t max_;
  gpu::Buffer vb_;
  std::vector<Instance3D> inst_;
  std::vector<state> meta_;
  std::vector<key3> keys_;
  std::vector<Instance3D> sorted_;
  std::vector<state> sortedMeta_;
  int64_t sortedN_ = 0;
  std::vector<Batch> batches_;
  uint32_t dropped_ = 0;
};

}  // namespace vorn::render::sprite
