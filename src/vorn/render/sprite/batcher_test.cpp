#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::sprite {
namespace {

using texture::Region;

Region region(uint32_t tex, uint16_t w, uint16_t h) { return texture::Whole(gpu::Texture{tex, 1}, w, h); }

Draw draw(uint32_t tex = 1) {
  Draw d;
  d.Region = region(tex, 16, 8);
  return d;
}

class SpriteBatcher : public ::testing::Test {
 protected:
  std::unique_ptr<Batcher> make(int64_t capacity) {
    auto b = Batcher::New(dev, capacity);
    EXPECT_TRUE(b.has_value());
    return std::move(*b);
  }
  material::MaterialRef material(const std::string& head, const std::string& decls = "") {
    auto p = shaderx::Parse("#pragma vorn abi 1\n" + head + "#pragma material\n" + decls +
                                "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
                            "t.vnshader");
    EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
    auto m = material::Material::New("m", material::FromSource(p.unit, {}, "t"), 0, shader::Blend::Premultiplied);
    mats.push_back(m);
    return m;
  }
  testing::FakeDevice dev;
  std::vector<material::MaterialRef> mats;
};

TEST_F(SpriteBatcher, EmptyAndCapacities) {
  EXPECT_EQ(ClampCapacity(0), 1);
  EXPECT_EQ(ClampCapacity(20000000), 16777215);
  auto b = make(0);
  EXPECT_EQ(b->Capacity(), 1);
  EXPECT_EQ(dev.buffers.at(b->Buffer().Index).Size, 52);
  EXPECT_EQ(dev.buffers.at(b->Buffer().Index).Label, "sprite.instances");
  const size_t logged = dev.log.size();
  b->Sort();
  EXPECT_TRUE(b->Build().empty());
  EXPECT_EQ(b->Upload(), 0);
  EXPECT_TRUE(b->UploadLanes());
  EXPECT_TRUE(b->UploadTrim());
  EXPECT_TRUE(b->UploadAux());
  EXPECT_EQ(dev.log.size(), logged);  // no device call
}

TEST_F(SpriteBatcher, FullBatcherDropsOrGrows) {
  auto b = make(2);
  EXPECT_TRUE(b->Push(draw(), {}, {}, false));
  EXPECT_TRUE(b->Push(draw(), {}, {}, false));
  EXPECT_FALSE(b->Push(draw(), {}, {}, false));
  EXPECT_EQ(b->Dropped(), 1u);

  b->Reset();
  b->SetLimit(8);
  const gpu::Buffer old = b->Buffer();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(b->Push(draw(), {}, {}, false));
  EXPECT_EQ(b->Capacity(), 4);
  EXPECT_FALSE(dev.Alive(old));
  EXPECT_EQ(dev.buffers.at(b->Buffer().Index).Size, 4 * 52);
  EXPECT_EQ(b->Dropped(), 0u);
}

// The per-sprite lists follow what is pushed, not the capacity: a large batcher drawing a
// few sprites takes little memory (its lists at the capacity would take 200 MB). The
// device keeps no copy of the instance buffer.
TEST_F(SpriteBatcher, ListsGrowWithThePushes) {
  gpu::null::Device null;
  const uint64_t before = core::stats::HeapAllocBytes();
  auto made = Batcher::New(null, 1 << 20);
  ASSERT_TRUE(made.has_value());
  auto& b = *made;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(b->Push(draw(), {}, {}, false));
  b->Sort();
  EXPECT_EQ(b->Build().size(), 1u);
  EXPECT_LT(core::stats::HeapAllocBytes() - before, uint64_t(1) << 20);
  EXPECT_EQ(b->Capacity(), 1 << 20);
}

TEST_F(SpriteBatcher, KeysClampAndCount) {
  EXPECT_EQ(MakeKey(3000, 0, 0, 0, 0, 1) >> 52, 4095u);
  EXPECT_EQ(MakeKey(-2049, 0, 0, 0, 0, 1) >> 52, 0u);
  EXPECT_EQ(MakeKey(0, -5, 7, 0, 0, 1) >> 40 & 0xfff, 2043u);
  EXPECT_EQ(MakeKey(0, 0, 0, 0.5f, 1, 1) >> 24 & 0xffff, 0u);   // zMin = zMax
  EXPECT_EQ(MakeKey(0, 0, 0, 1.5f, 1, 1) >> 24 & 0xffff, 0u);   // zMin = zMax, z above
  EXPECT_EQ(MakeKey(0, 0, 0, 0.3f, 2, 1) >> 24 & 0xffff, 0u);   // zMin > zMax
  EXPECT_EQ(MakeKey(0, 0, 0, 0.5f, NAN, 1) >> 24 & 0xffff, 0u);
  EXPECT_EQ(MakeKey(0, 0, 0, -3, 0, 1) >> 24 & 0xffff, 0u);     // below zMin
  EXPECT_EQ(MakeKey(0, 0, 0, 1, 0, 1) >> 24 & 0xffff, 65535u);
  EXPECT_EQ(MakeKey(0, 0, 0, NAN, 0, 1) >> 24 & 0xffff, 0u);
  EXPECT_EQ(MakeKey(0, 0, 0x1234567, 0, 0, 1) & 0xffffff, 0x234567u);

  // The counted range's edges, each axis alone.
  struct Case {
    int16_t layer, order;
    float z;
    bool out;
  };
  const Case edges[] = {
      {-2048, 0, 0, false}, {2047, 0, 0, false},    {-2049, 0, 0, true},  {2048, 0, 0, true},
      {0, -2048, 0, false}, {0, 2047, 0, false},    {0, -2049, 0, true},  {0, 2048, 0, true},
      {-32768, 32767, 0, true}, {0, 0, 1, false},   {0, 0, 1.0001f, true}, {0, 0, -0.0f, false},
      {0, 0, -1e-30f, true},    {0, 0, NAN, false},
  };
  for (const Case& c : edges)
    EXPECT_EQ(OutOfRange(c.layer, c.order, c.z, 0, 1), c.out) << c.layer << " " << c.order << " " << c.z;

  auto b = make(4);
  Draw d = draw();
  d.Layer = 3000;
  b->Push(d, {}, {}, false);
  d.Layer = 0;
  d.Z = -1;
  b->Push(d, {}, {}, false);
  EXPECT_EQ(b->Clamped(), 2u);
}

// The push packs keys its own way (the view's depth span kept, layer and order taken
// whole when in range); on both push paths every key must be MakeKey's, and the clamped
// count OutOfRange's, whatever the view and depth.
TEST_F(SpriteBatcher, PushedKeysAreMakeKeys) {
  struct view {
    float zMin, zMax;
  };
  const view views[] = {{0, 1}, {1, 1}, {2, 1}, {NAN, 1}, {0, NAN}, {-FLT_MAX, FLT_MAX}, {-5, 5}};
  const float zs[] = {-1, 0, -0.0f, 0.3f, 0.5f, 1, 1.5f, NAN, INFINITY, -INFINITY, 1e-30f, 4.99f};
  const int16_t axes[] = {-32768, -2049, -2048, -1, 0, 3, 2047, 2048, 3000};
  SubmissionStats stats;
  for (const view& v : views) {
    auto b = make(1024);
    b->SetView(v.zMin, v.zMax, 1);
    std::vector<Draw> pushed;
    uint32_t clamped = 0;
    for (bool general : {false, true})
      for (float z : zs)
        for (size_t a = 0; a < std::size(axes); ++a) {
          Draw d = draw();
          d.Z = z;
          d.Layer = axes[a];
          d.Order = axes[(a * 5 + 2) % std::size(axes)];
          if (general) d.Profile = &stats;
          clamped += OutOfRange(d.Layer, d.Order, d.Z, v.zMin, v.zMax);
          pushed.push_back(d);
          ASSERT_TRUE(b->Push(d, {}, {}, false));
        }
    b->Sort();
    ASSERT_EQ(b->Instances().size(), pushed.size());
    for (int64_t j = 0; j < int64_t(pushed.size()); ++j) {
      const uint32_t i = uint32_t(b->Key(j) & 0xffffff);
      const Draw& d = pushed[i];
      ASSERT_EQ(b->Key(j), MakeKey(d.Layer, d.Order, i, d.Z, v.zMin, v.zMax))
          << "view " << v.zMin << ".." << v.zMax << " z " << d.Z << " layer " << d.Layer << " order " << d.Order;
    }
    EXPECT_EQ(b->Clamped(), clamped) << "view " << v.zMin << ".." << v.zMax;
  }
  // Infinity over an infinite span is not a number: depth 0, as for a z that is not one.
  EXPECT_EQ(MakeKey(0, 0, 0, INFINITY, -FLT_MAX, FLT_MAX) >> 24 & 0xffff, 0u);
}

// Keys are quantised after the push, four at a time: each must still be made under the
// view it was pushed in, when the view changes between pushes, and counts that leave a
// tail of fewer than four must give MakeKey's keys and OutOfRange's count too.
TEST_F(SpriteBatcher, KeysFollowTheViewTheyWerePushedIn) {
  struct view {
    float zMin, zMax;
    int pushes;
  };
  const view views[] = {{0, 1, 7}, {-2, 2, 5}, {1, 1, 3}, {0, 10, 6}};
  auto b = make(64);
  std::vector<uint64_t> want;
  uint32_t clamped = 0;
  for (const view& v : views) {
    b->SetView(v.zMin, v.zMax, 1);
    for (int k = 0; k < v.pushes; ++k) {
      Draw d = draw();
      d.Z = float(k) * 0.7f - 1.5f;
      d.Layer = int16_t(k % 3 == 0 ? 2100 : k - 2);
      d.Order = int16_t(-k);
      const auto i = uint32_t(want.size());
      want.push_back(MakeKey(d.Layer, d.Order, i, d.Z, v.zMin, v.zMax));
      clamped += OutOfRange(d.Layer, d.Order, d.Z, v.zMin, v.zMax);
      ASSERT_TRUE(b->Push(d, {}, {}, false));
    }
    EXPECT_EQ(b->Clamped(), clamped) << "before the sort, view " << v.zMin << ".." << v.zMax;
  }
  b->Sort();
  EXPECT_EQ(b->Clamped(), clamped);
  std::vector<uint64_t> got;
  for (int64_t j = 0; j < b->Len(); ++j) got.push_back(b->Key(j));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// The natural size comes from a one-entry cache: consecutive sprites of different
// regions, and a new view's pixels per unit, must each get their own.
TEST_F(SpriteBatcher, NaturalSizesFollowEachRegion) {
  auto b = make(16);
  Region plain = region(1, 16, 8);
  Region sourced = region(1, 10, 6);  // untrimmed, source size set: the same size
  sourced.SourceW = 10;
  sourced.SourceH = 6;
  Region half = region(1, 12, 4);  // a source width alone is not a source size
  half.SourceW = 30;
  struct tc {
    Region r;
    float ppu;
    Vec2 want;
  };
  const tc cases[] = {{plain, 2, {8, 4}}, {sourced, 2, {5, 3}}, {plain, 2, {8, 4}}, {half, 2, {6, 2}},
                      {half, 4, {3, 1}},  {plain, 4, {4, 2}},   {plain, 0, {16, 8}}};
  for (const tc& c : cases) {
    b->Reset();
    b->SetView(0, 1, c.ppu);
    Draw d;
    d.Region = c.r;
    ASSERT_TRUE(b->Push(d, {}, {}, false));
    d.Scale = {2, 3};
    ASSERT_TRUE(b->Push(d, {}, {}, false));
    b->Sort();
    EXPECT_EQ(b->Instances()[0].Size, c.want) << c.r.W << "x" << c.r.H << " at " << c.ppu;
    EXPECT_EQ(b->Instances()[1].Size, (Vec2{c.want.X * 2, c.want.Y * 3})) << c.r.W << "x" << c.r.H;
  }
}

TEST_F(SpriteBatcher, SortsByLayerOrderDepthAndSubmission) {
  auto b = make(8);
  b->SetView(0, 10, 1);
  struct In {
    int16_t layer, order;
    float z;
  };
  const In in[] = {{1, 0, 0}, {0, 5, 0}, {0, 5, 3}, {0, 5, 3}, {-1, 9, 9}};
  for (const auto& i : in) {
    Draw d = draw();
    d.Layer = i.layer;
    d.Order = i.order;
    d.Z = i.z;
    d.Position = {float(b->Len()), 0};
    b->Push(d, {}, {}, false);
  }
  b->Sort();
  std::vector<float> order;
  for (const auto& inst : b->Instances()) order.push_back(inst.Pos.X);
  EXPECT_EQ(order, (std::vector<float>{4, 1, 2, 3, 0}));
}

// The sort against a stable sort of the keys, on both of its paths: few key classes
// (moved per class) and more than the class table takes (radix sort of the keys), with
// materials' lanes and order values riding along.
TEST_F(SpriteBatcher, SortMatchesAStableSortOfTheKeys) {
  auto m = material("", "uniform float A; // @instance @default(3)\n");
  struct tc {
    const char* name;
    int n;
    int orders;  // distinct order values
    int depths;  // distinct depths
    bool ordered;  // order values given instead of the submission index
    bool materials = true;  // every seventh sprite has a material with lanes
  };
  // Each instance is checked whole against the same draw batched alone: the sort moves
  // instances in groups, and a field misplaced in the move shows here. Counts that are
  // not a multiple of four leave a tail.
  auto alone = make(1);
  alone->SetView(0, 1, 1);
  for (const tc& c : {tc{"few classes", 5001, 4, 10, false}, tc{"few classes, order values", 5003, 4, 10, true},
                      tc{"few classes, plain sprites", 5002, 4, 10, false, false},
                      tc{"many classes", 70002, 4096, 65536, false}, tc{"many classes, order values", 70001, 4096, 65536, true}}) {
    auto b = make(c.n);
    b->SetView(0, 1, 1);
    std::vector<Instance> each;
    std::mt19937 gen(3);
    std::vector<std::array<float, 16>> lanes(size_t(c.n));
    std::vector<uint64_t> keys;
    for (int i = 0; i < c.n; ++i) {
      Draw d = draw(1 + gen() % 3);
      d.Layer = int16_t(int(gen() % 16) - 8);
      d.Order = int16_t(int(gen() % uint32_t(c.orders)) - c.orders / 2);
      d.Z = float(gen() % uint32_t(c.depths)) / float(c.depths);
      d.Position = {float(i), 0};
      d.Tint = {float(i % 5) / 4, float(i % 3) / 2, 1, float(i % 7 + 1) / 7};
      d.FlipX = i % 2 == 0;
      d.Rotation = float(i % 11) / 10;
      alone->Reset();
      ASSERT_TRUE(alone->Push(d, {}, {}, false));
      alone->Sort();
      each.push_back(alone->Instances()[0]);
      if (c.materials && i % 7 == 0) {
        d.Material = m.get();
        lanes[size_t(i)][0] = float(i);
        d.Lanes = &lanes[size_t(i)];
      }
      ASSERT_TRUE(b->PushOrdered(d, {}, {}, false, c.ordered ? uint32_t(i) * 2 + 1 : uint32_t(i)));
      keys.push_back(MakeKey(d.Layer, d.Order, uint32_t(i), d.Z, 0, 1));
    }
    std::vector<int> want(size_t(c.n));
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), [&](int a, int z) { return keys[size_t(a)] >> 24 < keys[size_t(z)] >> 24; });
    b->Sort();
    const auto got = b->Instances();
    ASSERT_EQ(got.size(), size_t(c.n)) << c.name;
    for (size_t j = 0; j < got.size(); ++j) {
      const int i = want[j];
      ASSERT_EQ(std::memcmp(&got[j], &each[size_t(i)], sizeof(Instance)), 0) << c.name << " at " << j;
      ASSERT_EQ(b->Key(int64_t(j)), (keys[size_t(i)] & ~uint64_t(0xffffff)) | (c.ordered ? uint32_t(i) * 2 + 1 : uint32_t(i)))
          << c.name;
    }
    // Lanes follow their sprites into the batches.
    for (const Batch& bt : b->Build()) {
      if (bt.LaneFirst < 0) continue;
      for (int64_t k = 0; k < bt.Count; ++k)
        ASSERT_EQ(b->LaneOut()[size_t(bt.LaneFirst + k)][0], got[size_t(bt.First + k)].Pos.X) << c.name;
    }
  }
}

// Once a frame like it has been batched, a frame of every kind of sprite (plain ones in
// many key classes, material lanes, trims, lit and transformed ones, profiled ones and
// order values) allocates nothing from push to the last upload.
TEST_F(SpriteBatcher, AWarmFrameAllocatesNothing) {
  auto m = material("", "uniform float A; // @instance @default(3)\n");
  gpu::null::Device null;
  auto made = Batcher::New(null, 64);  // grows in the first frame
  ASSERT_TRUE(made.has_value());
  Batcher& b = **made;
  b.SetLimit(4096);
  std::array<float, 16> lanes{};
  SubmissionStats stats;
  const Surface surface{region(40, 32, 32), {}};
  auto frame = [&] {
    b.Reset();
    b.SetView(0, 1, 1);
    for (int i = 0; i < 3000; ++i) {
      Draw d = draw(1 + uint32_t(i % 5));
      d.Layer = int16_t(i % 9);
      d.Order = int16_t(i % 4);
      d.Z = float(i % 13) / 13;
      d.Rotation = float(i % 3);
      switch (i % 50) {
        case 0: d.Material = m.get(), d.Lanes = &lanes; break;
        case 1: d.Material = m.get(), d.Region.SourceW = 32, d.Region.SourceH = 16, d.Region.TrimX = 2; break;
        case 2: d.Lighting = true, d.Surface = &surface; break;
        case 3: d.SetTransform(core::mathx::Mat3TRS({1, 2}, 0.5f, {2, -1})); break;
        case 4: d.Profile = &stats; break;
        default: break;
      }
      ASSERT_TRUE(b.PushOrdered(d, {}, {}, false, uint32_t(i) * 2));
    }
    b.Sort();
    const auto& batches = b.Build();
    b.Upload();
    const bool lanesUp = b.UploadLanes(), trimUp = b.UploadTrim(), auxUp = b.UploadAux();
    b.ProfileUploads(batches, lanesUp, trimUp, auxUp);
    for (const Batch& bt : batches) b.ProfileDraw(bt.First, bt.First + bt.Count);
  };
  frame();
  frame();
  const uint64_t before = core::stats::HeapAllocObjects();
  frame();
  EXPECT_EQ(core::stats::HeapAllocObjects(), before);
  EXPECT_GT(stats.Draws, 0u);
}

TEST_F(SpriteBatcher, InstanceGeometry) {
  auto b = make(8);
  b->SetView(0, 1, 4);
  Draw d = draw();  // 16 × 8 texels, no source size
  d.Tint = {1, 0.5f, 0, 0.5f};
  b->Push(d, {}, {}, false);
  d.Scale = {0, 2};
  d.Rotation = 1.5707964f;
  d.FlipY = true;
  b->Push(d, {}, {}, false);
  // The same rotation again (from the push's cache), each other mirroring.
  d.FlipX = true;
  d.FlipY = false;
  b->Push(d, {}, {}, false);
  d.FlipY = true;
  b->Push(d, {}, {}, false);
  b->Sort();
  const auto is = b->Instances();
  EXPECT_EQ(is[0].UVMin, (Vec2{0, 0}));
  EXPECT_EQ(is[1].UVMin, (Vec2{0, 1}));  // mirrored vertically
  EXPECT_EQ(is[1].UVMax, (Vec2{1, 0}));
  EXPECT_EQ(is[2].UVMin, (Vec2{1, 0}));  // mirrored horizontally
  EXPECT_EQ(is[2].UVMax, (Vec2{0, 1}));
  EXPECT_EQ(is[3].UVMin, (Vec2{1, 1}));  // both
  EXPECT_EQ(is[3].UVMax, (Vec2{0, 0}));
  EXPECT_EQ(is[0].Size, (Vec2{4, 2}));
  EXPECT_EQ(is[0].SinCos, (Vec2{0, 1}));
  EXPECT_EQ(is[0].Color, (core::mathx::Color{0.5f, 0.25f, 0, 0.5f}).PackRGBA8());
  EXPECT_EQ(is[1].Size, (Vec2{0, 4}));  // a single zero scale stays zero
  const Vec2 turned{float(std::sin(double(1.5707964f))), float(std::cos(double(1.5707964f)))};
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(is[i].SinCos, turned) << i;
}

// The colour is packed four channels at once from the tint as it lies in the draw; on
// both push paths it must be PackRGBA8 of the premultiplied tint, whatever the values.
TEST_F(SpriteBatcher, ColoursArePremultipliedPackedTints) {
  const core::mathx::Color tints[] = {{1, 0.5f, 0, 0.5f},   {0.2f, 0.4f, 0.6f, 1},  {2, -1, 0.5f, 0.75f},
                                      {1, 1, 1, NAN},       {NAN, 0.5f, 1, 1},      {0.3f, 0.7f, 0.9f, 1.5f},
                                      {1, 1, 1, -0.25f},    {0.001f, 0.999f, 0.5f, 0.003f}};
  SubmissionStats stats;
  for (bool general : {false, true}) {
    auto b = make(16);
    for (const auto& t : tints) {
      Draw d = draw();
      d.Tint = t;
      d.Position = {float(b->Len()), 0};
      if (general) d.Profile = &stats;
      ASSERT_TRUE(b->Push(d, {}, {}, false));
    }
    b->Sort();
    for (const Instance& in : b->Instances()) {
      const auto& t = tints[size_t(in.Pos.X)];
      EXPECT_EQ(in.Color, (core::mathx::Color{t.R * t.A, t.G * t.A, t.B * t.A, t.A}).PackRGBA8())
          << (general ? "general " : "plain ") << t.R << " " << t.G << " " << t.B << " " << t.A;
    }
  }
}

TEST_F(SpriteBatcher, TrimmedFlipKeepsThePivot) {
  Draw d;
  d.Region = region(1, 20, 10);
  d.Region.SourceW = 32;
  d.Region.SourceH = 32;
  d.Region.TrimX = 6;
  d.Region.TrimY = 11;
  d.Origin = {0.5f, 0.5f};
  d.FlipX = true;
  const Geometry g = d.Geometry(1);
  EXPECT_EQ(g.Region.TrimX, 6);  // 32 - 6 - 20
  EXPECT_EQ(g.Size, (Vec2{20, 10}));
  // The pivot is the frame's centre (16, 16): 10 texels into the flipped content.
  EXPECT_FLOAT_EQ(g.Origin.X, (16.0f - 6) / 20);
  EXPECT_FLOAT_EQ(g.Origin.Y, (16.0f - 11) / 10);
  EXPECT_GT(g.Region.UVMin.X, g.Region.UVMax.X);
}

TEST_F(SpriteBatcher, SideStreamsArePaddedPerBatch) {
  auto m = material("", "uniform float A; // @instance @default(3)\n");
  auto b = make(8);
  Draw plain = draw();
  plain.Material = m.get();
  Draw trimmed = plain;
  trimmed.Region.SourceW = 32;
  trimmed.Region.SourceH = 16;
  trimmed.Region.TrimX = 2;
  Draw lit = plain;
  lit.Lighting = true;
  std::array<float, 16> over{};
  over[0] = 9;
  lit.Lanes = &over;
  for (const Draw* d : {&plain, &trimmed, &lit}) b->Push(*d, {}, {}, false);
  b->Sort();
  const auto& bs = b->Build();
  // The lit sprite has its own lighting state, so it starts a batch of its own.
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[0].Count, 2);
  EXPECT_EQ(bs[0].TrimFirst, 0);
  EXPECT_EQ(b->TrimOut()[0], (TrimRecord{0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(b->TrimOut()[1][0], 2.0f / 32);
  EXPECT_EQ(bs[0].AuxFirst, -1);
  EXPECT_EQ(bs[1].AuxFirst, 0);
  // A lit sprite without a normal region still gets an auxiliary record.
  EXPECT_EQ(b->AuxOut()[0].NormalLocal, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(b->AuxOut()[0].Affine, (std::array<float, 4>{0, 0, 0, 1}));
  ASSERT_EQ(b->LaneOut().size(), 3u);
  EXPECT_EQ(b->LaneOut()[0][0], 3.0f);
  EXPECT_EQ(b->LaneOut()[2][0], 9.0f);
  EXPECT_EQ(bs[1].LaneFirst, 2);
  EXPECT_TRUE(b->UploadTrim());
  EXPECT_EQ(dev.buffers.at(b->TrimBuffer().Index).Size, 256 * 16);
  EXPECT_EQ(dev.buffers.at(b->TrimBuffer().Index).Label, "sprite.trim");
}

// A lit draw's maps come from the surface it points at: no surface and a surface
// without maps both read as flat, so they draw together; the maps change the batch's
// textures and fill the auxiliary record. An unlit draw ignores its surface.
TEST_F(SpriteBatcher, LitDrawsReadTheirSurface) {
  const Region normal = region(40, 32, 32).Sub(0, 0, 16, 16);
  const texture::Emission emission{region(41, 32, 32).Sub(16, 16, 16, 16), texture::EmissionMask};
  const Surface empty{};
  const Surface normalOnly{normal, {}};
  const Surface both{normal, emission};
  Draw lit = draw();
  lit.Lighting = true;
  struct surfaceCase {
    bool lighting;
    const Surface* surface;
  };
  const surfaceCase cases[] = {{true, nullptr}, {true, &empty}, {true, &normalOnly}, {true, &both}, {false, &both}};
  auto b = make(8);
  for (const surfaceCase& c : cases) {
    Draw d = lit;
    d.Lighting = c.lighting;
    d.Surface = c.surface;
    b->Push(d, {}, {}, false);
  }
  b->Sort();
  const auto& bs = b->Build();
  ASSERT_EQ(bs.size(), 4u);
  EXPECT_EQ(bs[0].Count, 2);
  EXPECT_EQ(bs[0].Normal, gpu::Texture{});
  EXPECT_EQ(bs[0].Emission, gpu::Texture{});
  EXPECT_EQ(bs[1].Normal, normal.Texture);
  EXPECT_EQ(bs[1].Emission, gpu::Texture{});
  EXPECT_EQ(bs[2].Normal, normal.Texture);
  EXPECT_EQ(bs[2].Emission, emission.Region.Texture);
  EXPECT_EQ(bs[2].EmissionMode, texture::EmissionMask);
  EXPECT_EQ(bs[3].AuxFirst, -1);  // unlit: no auxiliary record
  const auto& aux = b->AuxOut();
  ASSERT_GE(aux.size(), 4u);
  EXPECT_EQ(aux[size_t(bs[0].AuxFirst)], aux[size_t(bs[0].AuxFirst) + 1]);
  EXPECT_EQ(aux[size_t(bs[0].AuxFirst)].NormalUV, identityAux.NormalUV);
  const Aux& withNormal = aux[size_t(bs[1].AuxFirst)];
  EXPECT_EQ(withNormal.NormalUV, (std::array<float, 4>{normal.UVMin.X, normal.UVMin.Y, normal.UVMax.X, normal.UVMax.Y}));
  EXPECT_EQ(withNormal.EmissionUV, identityAux.EmissionUV);
  const Aux& withBoth = aux[size_t(bs[2].AuxFirst)];
  EXPECT_EQ(withBoth.EmissionUV, (std::array<float, 4>{emission.Region.UVMin.X, emission.Region.UVMin.Y,
                                                         emission.Region.UVMax.X, emission.Region.UVMax.Y}));
  EXPECT_EQ(withBoth.EmissionLocal, emission.Region.LocalRect());
}

// Records keep their addresses as the list grows past a block, and a cleared list hands
// out fresh records from the blocks it already has.
TEST(SpriteSurfaceList, AddressesHoldAndClearReuses) {
  SurfaceList l;
  std::vector<Surface*> first;
  for (uint32_t i = 0; i < 600; i++) {
    Surface& s = l.Add();
    s.Normal.Texture = gpu::Texture{i + 1, 1};
    first.push_back(&s);
  }
  for (uint32_t i = 0; i < 600; i++) ASSERT_EQ(first[i]->Normal.Texture.Index, i + 1);
  l.Clear();
  EXPECT_EQ(l.Len(), 0);
  Surface& again = l.Add();
  EXPECT_EQ(&again, first[0]);
  EXPECT_EQ(again.Normal.Texture, gpu::Texture{});
  EXPECT_EQ(l.Len(), 1);
}

TEST_F(SpriteBatcher, AuxPaddedWithIdentity) {
  auto b = make(8);
  Draw a = draw();
  Draw c = draw();
  c.HasLinear = true;
  c.Linear = {2, 0, 0, 3};
  b->Push(a, {}, {}, false);
  b->Push(c, {}, {}, false);
  b->Sort();
  const auto& bs = b->Build();
  ASSERT_EQ(bs.size(), 1u);
  ASSERT_EQ(b->AuxOut().size(), 2u);
  EXPECT_EQ(b->AuxOut()[0], identityAux);
  EXPECT_EQ(b->AuxOut()[1].Affine, (std::array<float, 4>{1, 0, 0, 3}));
  EXPECT_EQ(b->Instances()[1].Size, (Vec2{16, 8}));  // the basis travels in the record
}

TEST_F(SpriteBatcher, BreakCauses) {
  auto m1 = material("");
  auto m2 = material("");
  auto b = make(8);
  Draw d = draw();
  b->Push(d, {}, {0, 0, 10, 10}, true);
  b->Push(d, {}, {0, 0, 20, 20}, true);  // only the clip differs
  Draw e = d;
  e.LightSet = 2;
  e.Material = m1.get();
  b->Push(e, {}, {0, 0, 20, 20}, true);  // light set and material
  Draw f = e;
  f.Material = m2.get();
  b->Push(f, {}, {0, 0, 20, 20}, true);  // another material, other shader: pipeline
  b->Sort();
  EXPECT_EQ(b->Build().size(), 4u);
  const auto br = b->Breaks();
  EXPECT_EQ(br.Clip, 1u);
  EXPECT_EQ(br.Lighting, 1u);
  EXPECT_EQ(br.Pipeline, 1u);
  EXPECT_EQ(br.Material, 0u);
  EXPECT_EQ(b->Build()[2].LightSet, 2u);
}

// A plain sprite's state follows everything each push is given, however warm the push's
// caches are: its texture, own sampler and blend, and the clip (-0 as 0), scissor flag
// and default sampler passed with it. A second frame, pushed backwards, has states of
// its own.
TEST_F(SpriteBatcher, PlainStatesFollowWhatEachPushIsGiven) {
  const gpu::Sampler s1{1, 1}, s2{2, 1};
  const Rect a{0, 0, 10, 10}, wider{0, 0, 20, 20}, negZero{-0.0f, 0, 10, 10};
  struct tc {
    uint32_t tex;
    gpu::Sampler own, fallback;
    Rect clip;
    bool scissor;
    BlendMode blend;
  };
  const tc pushes[] = {
      {1, {}, s1, a, false, BlendPremultiplied},
      {1, {}, s1, a, false, BlendPremultiplied},      // the same state
      {1, {}, s1, wider, false, BlendPremultiplied},  // the clip
      {1, {}, s1, a, false, BlendPremultiplied},      // the first clip again
      {1, {}, s1, a, true, BlendPremultiplied},       // the scissor flag
      {1, {}, s2, a, true, BlendPremultiplied},       // the default sampler
      {1, s1, s2, a, true, BlendPremultiplied},       // an own sampler
      {1, s1, s1, a, true, BlendPremultiplied},       // ... which the default does not change
      {2, s1, s1, a, true, BlendPremultiplied},       // the texture
      {2, s1, s1, a, true, BlendAdditive},            // the blend
      {2, s1, s1, negZero, true, BlendAdditive},      // -0 is 0
      {1, {}, s1, a, false, BlendPremultiplied},      // the first state again
  };
  struct want {
    uint32_t tex;
    gpu::Sampler sampler;
    float clipW;
    bool scissor;
    BlendMode blend;
    int64_t count;
  };
  auto b = make(64);
  for (bool backwards : {false, true}) {
    b->Reset();
    std::vector<want> wants;
    for (size_t k = 0; k < std::size(pushes); ++k) {
      const tc& p = pushes[backwards ? std::size(pushes) - 1 - k : k];
      Draw d = draw(p.tex);
      d.Sampler = p.own;
      d.Blend = p.blend;
      ASSERT_TRUE(b->Push(d, p.fallback, p.clip, p.scissor));
      const want w{p.tex, p.own.Gen != 0 ? p.own : p.fallback, p.clip.W, p.scissor, p.blend, 1};
      if (!wants.empty() && wants.back().tex == w.tex && wants.back().sampler == w.sampler &&
          wants.back().clipW == w.clipW && wants.back().scissor == w.scissor && wants.back().blend == w.blend)
        ++wants.back().count;
      else
        wants.push_back(w);
    }
    b->Sort();
    const auto& got = b->Build();
    ASSERT_EQ(got.size(), wants.size()) << (backwards ? "backwards" : "forwards");
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Texture.Index, wants[i].tex) << i;
      EXPECT_EQ(got[i].Sampler, wants[i].sampler) << i;
      EXPECT_EQ(got[i].Clip.W, wants[i].clipW) << i;
      EXPECT_EQ(std::bit_cast<uint32_t>(got[i].Clip.X), 0u) << i;
      EXPECT_EQ(got[i].Scissor, wants[i].scissor) << i;
      EXPECT_EQ(got[i].Blend, wants[i].blend) << i;
      EXPECT_EQ(got[i].Count, wants[i].count) << i;
    }
  }
}

TEST_F(SpriteBatcher, OrderValuesReplaceTheIndexInKeys) {
  auto b = make(4);
  b->Push(draw(), {}, {}, false);
  b->Push(draw(), {}, {}, false);
  b->Sort();
  EXPECT_EQ(b->Key(1) & 0xffffff, 1u);
  b->Reset();
  b->PushOrdered(draw(), {}, {}, false, 0);
  b->PushOrdered(draw(), {}, {}, false, 500);
  b->Sort();
  EXPECT_EQ(b->Key(0) & 0xffffff, 0u);
  EXPECT_EQ(b->Key(1) & 0xffffff, 500u);
}

TEST_F(SpriteBatcher, ProfilingCountsPerSubmission) {
  auto b = make(8);
  SubmissionStats s;
  Draw d = draw();
  d.Profile = &s;
  b->Push(draw(), {}, {}, false);
  b->Push(d, {}, {}, false);
  b->Push(d, {}, {}, false);
  b->Sort();
  const auto bs = b->Build();
  b->ProfileUploads(bs, true, true, true);
  EXPECT_EQ(s.Bytes, 104u);
  EXPECT_EQ(s.Uploads, 1u);
  b->ProfileDraw(0, 3);
  EXPECT_EQ(s.Draws, 1u);
}

TEST_F(SpriteBatcher, UploadsSortedInstances) {
  auto b = make(4);
  Draw d = draw();
  d.Layer = 1;
  b->Push(d, {}, {}, false);
  b->Push(draw(2), {}, {}, false);
  b->Sort();
  EXPECT_EQ(b->Upload(), 104);
  const auto& bytes = dev.bufferData.at(b->Buffer().Index);
  Instance first;
  std::memcpy(&first, bytes.data(), sizeof first);
  EXPECT_EQ(first.UVMax, (Vec2{1, 1}));
  EXPECT_EQ(dev.log.back(), "update buffer " + std::to_string(b->Buffer().Index) + " 0 104");
}

TEST(SpriteDraw, SetTransform) {
  Draw d;
  d.SetTransform(core::mathx::Mat3TRS({3, 4}, 0.5f, {2, 3}));
  EXPECT_FALSE(d.HasLinear);
  EXPECT_EQ(d.Position, (Vec2{3, 4}));
  EXPECT_NEAR(d.Scale.X, 2, 1e-6f);
  EXPECT_NEAR(d.Rotation, 0.5f, 1e-6f);
  d.SetTransform(core::mathx::Mat3{{1, 0, 0, 0.5f, 1, 0, 0, 0, 1}});  // sheared
  EXPECT_TRUE(d.HasLinear);
  EXPECT_EQ(d.Scale, (Vec2{1, 1}));
  d.SetTransform(core::mathx::Mat3TRS({0, 0}, 0, {-1, 1}));  // mirrored
  EXPECT_TRUE(d.HasLinear);
  EXPECT_EQ(d.Basis(), (std::array<float, 4>{-1, 0, 0, 1}));

  // Zero sines, as the arc tangent answers them: the zero's sign kept over a positive
  // cosine, a half turn over a negative one.
  struct Case {
    float c, s;
  };
  for (const Case k : {Case{2, 0}, Case{2, -0.0f}, Case{-2, 0}, Case{-2, -0.0f}}) {
    d = Draw{};
    d.SetTransform(core::mathx::Mat3{{k.c, k.s, 0, -k.s, k.c, 0, 5, 6, 1}});
    const float want = float(std::atan2(double(k.s), double(k.c)));
    EXPECT_EQ(std::bit_cast<uint32_t>(d.Rotation), std::bit_cast<uint32_t>(want)) << k.c << " " << k.s;
    EXPECT_FALSE(d.HasLinear);
  }
}

TEST(SpriteLayouts, Streams) {
  const auto l = LaneLayout(2);
  ASSERT_EQ(l.Attrs.size(), 6u);
  EXPECT_EQ(l.Attrs[5].Location, 5);
  EXPECT_EQ(l.Attrs[5].Offset, 16);
  EXPECT_EQ(l.Strides[1], 64);
  EXPECT_TRUE(gpu::ValidateVertexLayout(l, {}).has_value());
  EXPECT_TRUE(gpu::ValidateVertexLayout(AuxLayout(), {}).has_value());
  EXPECT_FALSE(BlendState(BlendOpaque).Enabled);
  EXPECT_EQ(BlendState(BlendAdditive).SrcA, gpu::BlendZero);
}

}  // namespace
}  // namespace vorn::render::sprite
