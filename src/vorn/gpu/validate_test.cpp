/*
 * Checks the device-independent rules for vertex layouts, texture descriptions, texture updates
 * and pass depth, along with the size and name helpers. Most tests are tables: each case holds an
 * input and the exact error text, with an empty text meaning success, and a loop runs the
 * validator and names the case on failure. Several inputs are wrong in more than one way on
 * purpose, which pins the order of the checks as well as their outcome. No device is created;
 * limits come from hand-filled capabilities, and texture lookups from a small map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "vorn/gpu/device.hpp"

namespace gpu = vorn::gpu;

namespace {

// Success becomes an empty string, so one comparison covers accepted and refused inputs alike.
std::string errText(const gpu::Status& s) { return s ? std::string() : s.error().Text(); }

// Fixed limits that the texture cases sit just inside or just beyond. The loop there overrides
// array support and maximum size for each case.
gpu::Capabilities validateCaps() {
  gpu::Capabilities c;
  c.MaxTextureSize = 16384;
  c.MaxVertexAttributes = 16;
  c.TextureArrays = true;
  c.MaxArrayTextureLayers = 2048;
  return c;
}

}  // namespace

TEST(VertexLayout, Validation) {
  using L = gpu::VertexLayout;
  auto attr = [](uint8_t loc, uint8_t slot, gpu::VertexFormat f, uint16_t off) {
    return gpu::VertexAttr{loc, slot, f, off};
  };
  L sixteen;
  sixteen.Strides = {64, 0, 0, 0};
  // All sixteen attributes read the same bytes of slot 0. Overlap is accepted; only locations must
  // differ.
  for (uint8_t i = 0; i < 16; i++) sixteen.Attrs.push_back(attr(i, 0, gpu::VertexFloat32, 0));
  L seventeen = sixteen;
  // Malformed in every other way too: the count is tested before any attribute.
  seventeen.Attrs.push_back(attr(99, 9, gpu::VertexFormat(200), 0));

  // A maxAttrs of zero or less makes the validator use its default limit of 16, as the cases with
  // 0 and -3 show.
  struct Case {
    const char* name;
    L layout;
    int64_t maxAttrs;
    std::string want;
  };
  // An attribute must end within its slot's stride: a float4 at offset 8 ends at 8 + 16 = 24, so
  // stride 24 passes and 23 does not. A slot with stride 0 fails by the same rule. In the last
  // case the second attribute ends at 4 + 4 = 8 in a stride of 4, and this is reported instead of
  // its duplicate location because each attribute's own checks come first. Locations count from 0,
  // so a limit of 8 already excludes location 8.
  const std::vector<Case> cases = {
      {"sixteen at the default limit", sixteen, 0, ""},
      {"seventeen at the default limit", seventeen, -3, "SHD004: 17 vertex attributes exceed device limit 16"},
      {"location beyond limit", L{{attr(8, 0, gpu::VertexFloat32, 0)}, {16, 0, 0, 0}, {}}, 8,
       "SHD004: vertex attribute location 8 exceeds device limit 8"},
      {"slot out of range", L{{attr(0, 4, gpu::VertexFloat32, 0)}, {16, 0, 0, 0}, {}}, 16,
       "vertex buffer slot 4 is out of range"},
      {"unknown format", L{{attr(0, 0, gpu::VertexFormat(7), 0)}, {16, 0, 0, 0}, {}}, 16,
       "unknown vertex attribute format 7"},
      {"slot without stride shows the location", L{{attr(5, 2, gpu::VertexFloat32, 0)}, {16, 16, 0, 0}, {}}, 16,
       "vertex attribute 5 exceeds its stride"},
      {"float4 at 8 needs 24", L{{attr(1, 0, gpu::VertexFloat32x4, 8)}, {23, 0, 0, 0}, {}}, 16,
       "vertex attribute 1 exceeds its stride"},
      {"float4 at 8 fits 24", L{{attr(1, 0, gpu::VertexFloat32x4, 8)}, {24, 0, 0, 0}, {}}, 16, ""},
      {"duplicate location after its own checks",
       L{{attr(3, 0, gpu::VertexFloat32, 0), attr(3, 1, gpu::VertexUNorm8x4, 0)}, {4, 4, 0, 0}, {}}, 16,
       "duplicate vertex attribute location 3"},
      {"duplicate location loses to a bad stride",
       L{{attr(3, 0, gpu::VertexFloat32, 0), attr(3, 1, gpu::VertexUNorm8x4, 4)}, {4, 4, 0, 0}, {}}, 16,
       "vertex attribute 3 exceeds its stride"},
  };
  for (const Case& c : cases) {
    gpu::Capabilities caps;
    caps.MaxVertexAttributes = c.maxAttrs;
    EXPECT_EQ(errText(gpu::ValidateVertexLayout(c.layout, caps)), c.want) << c.name;
  }
}

TEST(TextureDesc, Validation) {
  const std::vector<uint8_t> eight(8), sixteen(16);
  struct Case {
    const char* name;
    gpu::TextureDesc d;
    bool arrays;
    std::string want;
    // Only the overflow case changes this; the others keep the limit from validateCaps.
    int64_t maxSize = 16384;
  };
  auto tex = [](int64_t w, int64_t h) {
    gpu::TextureDesc d;
    d.Width = w;
    d.Height = h;
    return d;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", tex(4, 4), true, ""});
  cases.push_back({"zero width", tex(0, 4), true, "invalid texture dimensions"});
  cases.push_back({"too large", tex(16385, 4), true, "invalid texture dimensions"});
  {
    auto d = tex(4, 4);
    d.Layers = -1;
    cases.push_back({"2D with -1 layers", d, true, "2D texture requires zero or one layer"});
    // The cases hold copies of d, so changing it between pushes does not touch those already
    // listed.
    d.Layers = 2;
    cases.push_back({"2D with 2 layers", d, true, "2D texture requires zero or one layer"});
  }
  {
    auto d = tex(4, 4);
    d.Dimension = gpu::Texture2DArray;
    d.Layers = 4;
    cases.push_back({"array", d, true, ""});
    cases.push_back({"array without support", d, false, "texture array exceeds device layer capabilities"});
    // One more than the 2048 layers that validateCaps allows.
    d.Layers = 2049;
    cases.push_back({"array beyond layer limit", d, true, "texture array exceeds device layer capabilities"});
    d.Layers = 0;
    cases.push_back({"array of zero layers", d, true, "texture array exceeds device layer capabilities"});
    // Layers is still 0 here, but an unknown dimension is refused without looking at the layers.
    d.Dimension = gpu::TextureDimension(9);
    cases.push_back({"unknown dimension", d, true, "unknown texture dimension"});
  }
  {
    auto d = tex(4, 4);
    d.Format = gpu::TextureFormat(42);
    cases.push_back({"unknown format", d, true, "unsupported texture format"});
  }
  {
    auto d = tex(1, 1);
    d.Format = gpu::FormatRGBA16F;
    // RGBA16F is stored in 8 bytes a pixel but uploaded as four 32-bit floats, 16 bytes. Eight
    // bytes would match the storage size and must still be refused.
    d.Data = gpu::Bytes(eight);
    cases.push_back({"RGBA16F uploads 16 bytes", d, true, "texture data is too small"});
    d.Data = gpu::Bytes(sixteen);
    cases.push_back({"RGBA16F with 16 bytes", d, true, ""});
    d.Data.reset();
    cases.push_back({"absent data", d, true, ""});
    // An empty span that is present differs from no data: it promises contents and falls short of
    // the 16 bytes needed.
    d.Data = gpu::Bytes();
    cases.push_back({"present empty data", d, true, "texture data is too small"});
  }
  {
    auto d = tex(int64_t(1) << 32, int64_t(1) << 32);
    // The size limit is raised to 2^32 for this case; otherwise the dimension check would refuse
    // it before the overflow check is reached.
    cases.push_back({"2^32 squared overflows", d, true, "texture data size overflows addressable memory", d.Width});
  }
  for (const Case& c : cases) {
    gpu::Capabilities caps = validateCaps();
    caps.TextureArrays = c.arrays;
    caps.MaxTextureSize = c.maxSize;
    EXPECT_EQ(errText(gpu::ValidateTextureDesc(c.d, caps)), c.want) << c.name;
  }
}

TEST(TextureDesc, SizesAndLevels) {
  gpu::TextureDesc d;
  d.Width = 256;
  d.Height = 100;
  d.Mips = true;
  // The longer side decides: 256 halves down to 1 in 9 levels, and below 1024 x 1 has 11 although
  // its height is already 1.
  EXPECT_EQ(d.MipLevels(), 9);
  d.Width = 1024;
  d.Height = 1;
  EXPECT_EQ(d.MipLevels(), 11);
  // Depth allows a single level even with Mips still set.
  d.Format = gpu::FormatDepth;
  EXPECT_EQ(d.MipLevels(), 1);
  d.Format = gpu::FormatRGBA8;
  d.Mips = false;
  EXPECT_EQ(d.MipLevels(), 1);
  d.Width = 0;
  EXPECT_EQ(d.MipLevels(), 0);

  gpu::TextureDesc s;
  s.Width = 10;
  s.Height = 3;
  s.Mips = true;
  // 10 x 3 has four levels, 0 to 3. At level 3 the height shifts to 0 and is raised to 1, and
  // level 4 below does not exist.
  EXPECT_EQ(s.SubresourceSize({0, 3}), (gpu::Extent{1, 1}));
  EXPECT_EQ(s.SubresourceSize({0, 1}), (gpu::Extent{5, 1}));
  EXPECT_FALSE(s.SubresourceSize({0, 4}));
  EXPECT_FALSE(s.SubresourceSize({1, 0}));
  EXPECT_FALSE(s.SubresourceSize({-1, 0}));
  // Zero layers is a valid way to write a 2D texture and counts as one, whereas an array reports
  // the number given.
  s.Layers = 0;
  EXPECT_EQ(s.LayerCount(), 1);
  s.Dimension = gpu::Texture2DArray;
  s.Layers = 3;
  EXPECT_EQ(s.LayerCount(), 3);
  EXPECT_TRUE(s.SubresourceSize({2, 0}));

  gpu::TextureDesc b;
  b.Width = 4;
  b.Height = 4;
  b.Mips = true;
  // The levels hold 16 + 4 + 1 = 21 pixels, at 4 bytes each 84. RGBA16F stores 8 bytes a pixel and
  // doubles that to 168.
  EXPECT_EQ(b.StorageBytes(), 84u);
  b.Format = gpu::FormatRGBA16F;
  EXPECT_EQ(b.StorageBytes(), 168u);
  // An unknown format has no pixel size, so the total is 0 and not an error.
  b.Format = gpu::TextureFormat(77);
  EXPECT_EQ(b.StorageBytes(), 0u);
}

TEST(TextureUpdate, Validation) {
  gpu::TextureDesc d;
  d.Width = 8;
  d.Height = 4;
  d.Mips = true;
  // Larger than any update here needs, so cases passing its full length fail for their region and
  // not for lack of data.
  const std::vector<uint8_t> big(1024);
  struct Case {
    const char* name;
    gpu::TextureUpdate u;
    gpu::TextureFormat format;
    std::string want;
  };
  // n is the length of data offered, chosen apart from the region so that too little and too much
  // can both be tried.
  auto up = [&](int64_t mip, int64_t x, int64_t y, int64_t w, int64_t h, size_t n) {
    return gpu::TextureUpdate{{0, mip}, x, y, w, h, gpu::Bytes(big.data(), n)};
  };
  // The texture is 8 x 4 with levels 0 to 3, so mip 4 is missing. Level 1 is 4 x 2: an update 4
  // wide fits at x 0, but at x 1 it ends at 5. The depth case has a bad region and no data as
  // well, which shows that the format is refused before either is looked at. The data case offers
  // 15 bytes where 2 x 2 x 4 = 16 are needed.
  const std::vector<Case> cases = {
      {"whole level 0", up(0, 0, 0, 8, 4, 128), gpu::FormatRGBA8, ""},
      {"longer data is fine", up(0, 0, 0, 1, 1, 1024), gpu::FormatRGBA8, ""},
      {"one pixel too wide", up(0, 0, 0, 9, 4, 1024), gpu::FormatRGBA8, "texture update region is out of range"},
      {"offset pushes out", up(1, 1, 0, 4, 2, 1024), gpu::FormatRGBA8, "texture update region is out of range"},
      {"negative x", up(0, -1, 0, 1, 1, 4), gpu::FormatRGBA8, "texture update region is out of range"},
      {"zero height", up(0, 0, 0, 1, 0, 4), gpu::FormatRGBA8, "texture update region is out of range"},
      {"missing mip", up(4, 0, 0, 1, 1, 4), gpu::FormatRGBA8, "texture update subresource is out of range"},
      {"depth before region", up(0, 0, 0, 99, 99, 0), gpu::FormatDepth, "depth texture updates are unsupported"},
      {"data too small", up(0, 0, 0, 2, 2, 15), gpu::FormatRGBA8, "texture update data is too small"},
      {"R8 one byte a pixel", up(0, 0, 0, 2, 2, 4), gpu::FormatR8, ""},
  };
  for (const Case& c : cases) {
    gpu::TextureDesc t = d;
    t.Format = c.format;
    EXPECT_EQ(errText(gpu::ValidateTextureUpdate(t, c.u)), c.want) << c.name;
  }
}

namespace {

// Stands in for a device when a pass looks up its textures. Handles are found by index alone,
// without comparing generations, and a zero handle is never found.
class mapDescriber : public gpu::TextureDescriber {
 public:
  std::map<uint32_t, gpu::TextureDesc> m;
  std::optional<gpu::TextureDesc> TextureInfo(gpu::Texture t) const override {
    auto it = m.find(t.Index);
    if (it == m.end() || t.IsZero()) return std::nullopt;
    return it->second;
  }
};

}  // namespace

TEST(PassDesc, OmitMismatchedDepth) {
  mapDescriber d;
  auto add = [&](uint32_t i, int64_t w, int64_t h, gpu::TextureFormat f, gpu::TextureDimension dim) {
    gpu::TextureDesc t;
    t.Width = w;
    t.Height = h;
    t.Format = f;
    t.Dimension = dim;
    // An array needs at least one layer to have any subresource, so arrays get two while 2D
    // textures keep 0.
    t.Layers = dim == gpu::Texture2DArray ? 2 : 0;
    d.m[i] = t;
    // Generation 1 makes the handle non-zero; a zero target would mean the backbuffer.
    return gpu::Texture{i, 1};
  };
  const gpu::Texture color = add(1, 640, 360, gpu::FormatRGBA8, gpu::Texture2D);
  const gpu::Texture depthBig = add(2, 1280, 720, gpu::FormatDepth, gpu::Texture2D);
  const gpu::Texture depthSame = add(3, 640, 360, gpu::FormatDepth, gpu::Texture2D);
  const gpu::Texture arrayColor = add(4, 640, 360, gpu::FormatRGBA8, gpu::Texture2DArray);
  const gpu::Texture notDepth = add(5, 1280, 720, gpu::FormatRGBA8, gpu::Texture2D);

  struct Case {
    const char* name;
    gpu::Texture target, depth;
    int64_t mip;
    bool want;
  };
  // Depth is dropped only when a plain 2D colour target at mip 0 meets a real depth texture of
  // another size. In the other cases the method leaves the pass alone, so a wrong attachment stays
  // visible to later validation. The mip here belongs to the colour target.
  const std::vector<Case> cases = {
      {"sizes differ", color, depthBig, 0, true},
      {"sizes equal", color, depthSame, 0, false},
      {"non-zero mip", color, depthBig, 1, false},
      {"array colour target", arrayColor, depthBig, 0, false},
      {"depth of a colour format", color, notDepth, 0, false},
      {"backbuffer", gpu::Texture{}, depthBig, 0, false},
      {"unknown depth", color, gpu::Texture{9, 1}, 0, false},
  };
  for (const Case& c : cases) {
    gpu::PassDesc p;
    p.Target = c.target;
    p.DepthTarget = c.depth;
    p.TargetSubresource.Mip = c.mip;
    EXPECT_EQ(p.OmitMismatchedDepth(d), c.want) << c.name;
    // The method changes the pass as well as answering: true goes with a cleared depth handle, and
    // false must leave the handle as it was.
    EXPECT_EQ(p.DepthTarget.IsZero(), c.want || c.depth.IsZero()) << c.name;
  }
}

TEST(Enumerations, SizesAndNames) {
  EXPECT_EQ(gpu::Size(gpu::IndexUint32), 4);
  // Values outside the enumerations fall back to fixed answers: 2 bytes for an index, "vertex" for
  // a stage, and one component of 4 bytes for a vertex format.
  EXPECT_EQ(gpu::Size(gpu::IndexFormat(9)), 2);
  EXPECT_STREQ(gpu::String(gpu::StageFragment), "fragment");
  EXPECT_STREQ(gpu::String(gpu::ShaderStage(5)), "vertex");
  EXPECT_EQ(gpu::Components(gpu::VertexUNorm8x4), 4);
  EXPECT_EQ(gpu::Size(gpu::VertexUNorm8x4), 4);
  EXPECT_EQ(gpu::Size(gpu::VertexUint32x4), 16);
  EXPECT_EQ(gpu::Components(gpu::VertexFormat(50)), 1);
  EXPECT_EQ(gpu::Size(gpu::VertexFormat(50)), 4);
  EXPECT_EQ(gpu::UploadBytesPerPixel(gpu::FormatRGBA16F), 16);
  EXPECT_EQ(gpu::StorageBytesPerPixel(gpu::FormatRGBA16F), 8);

  gpu::FrameStats s;
  gpu::CountDraw(s, gpu::PrimitiveTriangleStrip, 4, 1);
  gpu::CountDraw(s, gpu::PrimitiveTriangles, 6, 10);
  gpu::CountDraw(s, gpu::PrimitiveLines, 6, 10);
  gpu::CountDraw(s, gpu::PrimitiveTriangleStrip, 2, 1);
  // Vertices are counted for each instance, whatever the primitive. Triangles come from the strip,
  // 4 - 2 = 2, and the list, 6 / 3 * 10 = 20; lines add none, and a strip of two vertices gives 0
  // and not a negative count.
  EXPECT_EQ(s, (gpu::FrameStats{4, 4 + 60 + 60 + 2, 2 + 20, 0, 0}));
}
