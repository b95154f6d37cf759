/*
 * Pins down the shader module's fixed results: name and lane tables, std140 offsets, layout
 * hashes, packed uniform blocks and the mapping of compiler logs back to source lines. The hash
 * tests compare variants of one small parameter list against a base hash, and one test checks the
 * hashed bytes themselves. The block tests write into byte buffers and read floats back at std140
 * offsets. The log tests share a fixture with a short line map and two file names, and differ
 * mainly in the log format they feed in.
 */
#include "vorn/render/shader/shader.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace vorn::render::shader {
namespace {

TEST(ShaderKinds, TablesAndUnknownValues) {
  EXPECT_EQ(GLSL(Kind::Vec3), "vec3");
  EXPECT_EQ(Lanes(Kind::Vec3), 3);
  // Three lanes but an alignment of 16, as std140 requires for three-component vectors.
  EXPECT_EQ(align(Kind::Vec3), 16);
  EXPECT_EQ(Lanes(Kind::Sampler2D), 0);
  // Values cast in from outside the enum still give usable answers: a float with one lane, or the
  // text "unknown" for a domain.
  EXPECT_EQ(GLSL(Kind(9)), "float");
  EXPECT_EQ(Lanes(Kind(9)), 1);
  EXPECT_EQ(String(Domain(7)), "unknown");
  EXPECT_EQ(String(Blend::Additive), "additive");
  Kind k;
  EXPECT_TRUE(ParseKind("sampler2D", k));
  EXPECT_EQ(k, Kind::Sampler2D);
  // The capitalised enumerator name is not accepted as a source spelling.
  EXPECT_FALSE(ParseKind("Vec2", k));
  Domain d;
  EXPECT_TRUE(ParseDomain("mesh2d", d));
  EXPECT_EQ(d, Domain::Mesh2D);
  Blend b;
  EXPECT_FALSE(ParseBlend("alpha", b));
}

TEST(ShaderStd140, Offsets) {
  struct Case {
    std::vector<Kind> kinds;
    std::vector<int> offsets;
    int size;
  };
  // In the first case the float ends at 4, the vec3 moves up to 16 and ends at 28, and the next
  // float fits straight after it. The size is rounded up to 16: in the fifth case the vec2 at 32
  // ends at 40, so the block takes 48.
  const Case cases[] = {
      {{Kind::Float, Kind::Vec3, Kind::Float}, {0, 16, 28}, 32},
      {{Kind::Vec2, Kind::Float, Kind::Vec4}, {0, 8, 16}, 32},
      {{Kind::Vec3, Kind::Float}, {0, 12}, 16},
      {{Kind::Float, Kind::Vec2}, {0, 8}, 16},
      {{Kind::Float, Kind::Vec3, Kind::Float, Kind::Vec2}, {0, 16, 28, 32}, 48},
      {{}, {}, 0},
  };
  for (const auto& c : cases) {
    auto l = Std140(c.kinds);
    EXPECT_EQ(l.Offsets, c.offsets);
    EXPECT_EQ(l.Size, c.size);
  }
}

std::vector<Param> twoParams() {
  Param a;
  a.Name = "Speed";
  a.Kind = Kind::Float;
  Param b;
  b.Name = "Tint";
  b.Kind = Kind::Vec4;
  // The float ends at byte 4 and a vec4 aligns to 16, so the block is the 32 bytes that the hash
  // tests pass as its size.
  b.Offset = 16;
  return {a, b};
}

TEST(ShaderLayoutHash, OnlyLayoutMatters) {
  const auto base = twoParams();
  const Hash h = LayoutHash(Domain::Sprite, base, 32, 0);

  // Defaults, ranges, docs, former names and the colour flag leave the hash alone, so they can be
  // edited without changing a shader's layout identity.
  auto cosmetic = base;
  cosmetic[0].Default = {3, 0, 0, 0};
  cosmetic[0].HasRange = true;
  cosmetic[0].Max = 9;
  cosmetic[0].Doc = "how fast";
  cosmetic[1].Former = {"Color"};
  cosmetic[1].Color = true;
  EXPECT_EQ(LayoutHash(Domain::Sprite, cosmetic, 32, 0), h);

  // Each copy departs from the base in one way: order, name, kind or instance flag.
  auto swapped = base;
  std::swap(swapped[0], swapped[1]);
  auto renamed = base;
  renamed[0].Name = "Sped";
  auto retyped = base;
  retyped[0].Kind = Kind::Int;
  auto instanced = base;
  instanced[0].Instance = true;
  for (const auto* changed : {&swapped, &renamed, &retyped, &instanced})
    EXPECT_NE(LayoutHash(Domain::Sprite, *changed, 32, 0), h);
  EXPECT_NE(LayoutHash(Domain::Mesh2D, base, 32, 0), h);
  EXPECT_NE(LayoutHash(Domain::Sprite, base, 48, 0), h);

  // With no feature bits the two hash functions must agree.
  EXPECT_EQ(FeatureLayoutHash(Domain::Sprite, base, 32, 0, 0), h);
  EXPECT_NE(FeatureLayoutHash(Domain::Sprite, base, 32, 0, FeatureLighting), h);
}

TEST(ShaderLayoutHash, KnownStream) {
  // An empty sprite layout hashes the five words 1, 0, 0, 0, 0.
  uint8_t words[20] = {1};
  // Setting only the first byte fixes the words as 32-bit little-endian.
  EXPECT_EQ(LayoutHash(Domain::Sprite, {}, 0, 0), Sha256(std::span<const uint8_t>(words, 20)));
}

float readFloat(const std::vector<uint8_t>& b, size_t off) {
  float f;
  // Copying the bytes avoids the aliasing and alignment trouble of a pointer cast; four bytes must
  // remain after the offset.
  std::memcpy(&f, b.data() + off, 4);
  return f;
}

TEST(ShaderBlocks, FrameAndView) {
  std::vector<uint8_t> frame(16);
  PutFrame(frame, 1.5f, 0.25f, 2.0f, 7);
  EXPECT_EQ(readFloat(frame, 0), 1.5f);
  EXPECT_EQ(readFloat(frame, 4), 0.25f);
  EXPECT_EQ(readFloat(frame, 8), 2.0f);
  EXPECT_EQ(readFloat(frame, 12), 7.0f);

  // The 0xff fill exposes bytes that are left unwritten, such as the padding float at 108, which
  // must come out as zero. The 112 bytes are a 64-byte matrix and three vec4 values at 64, 80 and
  // 96.
  std::vector<uint8_t> view(112, 0xff);
  core::mathx::Mat4 m{};
  for (int i = 0; i < 16; ++i) m.M[i] = float(i);
  PutView(view, m, {1, 2, 3, 4}, 2, 32, 0.5f, {5, 6, 7});
  EXPECT_EQ(readFloat(view, 4 * 13), 13.0f);
  EXPECT_EQ(readFloat(view, 72), 3.0f);
  EXPECT_EQ(readFloat(view, 84), 32.0f);
  EXPECT_EQ(readFloat(view, 92), 1.0f);
  EXPECT_EQ(readFloat(view, 104), 7.0f);
  EXPECT_EQ(readFloat(view, 108), 0.0f);
}

TEST(ShaderDiag, ErrorLine) {
  Diag d;
  d.Code = "SHD003";
  d.File = "a.vnshader";
  d.Line = 4;
  d.Msg = "bad";
  EXPECT_EQ(d.Error(), "a.vnshader:4: SHD003: bad");
  d.Line = 0;
  EXPECT_EQ(d.Error(), "a.vnshader: SHD003: bad");
}

class ShaderMapLog : public ::testing::Test {
 protected:
  ShaderMapLog() : map(20) {
    map[11] = {1, 7};
    map[4] = {0, 3};
    map[2] = {-1, 0};
  }
  std::vector<Loc> map;
  std::vector<std::string> files{"s.vnshader", "engine/lighting.glsl"};
};

TEST_F(ShaderMapLog, SeverityColonForm) {
  auto ds = MapLog("ERROR: 0:12: 'x' : undeclared identifier\n", map, files, "SHD001");
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].File, "engine/lighting.glsl");
  EXPECT_EQ(ds[0].Line, 7);
  EXPECT_EQ(ds[0].Msg, "'x' : undeclared identifier");
  EXPECT_EQ(ds[0].Code, "SHD001");
  EXPECT_EQ(ds[0].RawLog, "ERROR: 0:12: 'x' : undeclared identifier\n");
}

TEST_F(ShaderMapLog, ParenthesisForm) {
  auto ds = MapLog("0(5) : error C0000: syntax error\n", map, files, "SHD009");
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].File, "s.vnshader");
  EXPECT_EQ(ds[0].Line, 3);
  EXPECT_EQ(ds[0].Msg, "error C0000: syntax error");
}

TEST_F(ShaderMapLog, MesaLineWithColumnReportedOnce) {
  // Mesa writes "0:LINE(COL): error: …"; the column must not be read as a second line.
  const std::string log =
      "0:12(5): error: `foo' undeclared\n"
      "0:12(5): error: `foo' undeclared\n"
      "0:5(1): warning: unused\n";
  auto ds = MapLog(log, map, files, "SHD009");
  // Three log lines give two entries because the repeated error is merged.
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].Line, 7);
  EXPECT_EQ(ds[0].Msg, "error: `foo' undeclared");
  EXPECT_EQ(ds[1].Line, 3);
  EXPECT_EQ(ds[1].Msg, "warning: unused");
}

TEST_F(ShaderMapLog, GeneratedAndOutOfRangeLines) {
  auto ds = MapLog("0:3: prelude problem\n0:99: far away\n", map, files, "SHD001");
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].File, "s.vnshader");
  EXPECT_EQ(ds[0].Line, 0);
  EXPECT_EQ(ds[0].Error(), "s.vnshader: SHD001: prelude problem");
  EXPECT_EQ(ds[1].Line, 0);
}

TEST_F(ShaderMapLog, NothingToMatch) {
  EXPECT_TRUE(MapLog("", map, files, "SHD001").empty());
  EXPECT_TRUE(MapLog("link failed without details", map, files, "SHD001").empty());
  // A file index with no matching name keeps its message and leaves the file empty.
  auto ds = MapLog("0:12: x\n", map, {}, "SHD001");
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].File, "");
}

}  // namespace
}  // namespace vorn::render::shader
