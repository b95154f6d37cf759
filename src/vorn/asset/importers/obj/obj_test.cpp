/*
 * Exercises the OBJ parser on small in-memory texts, then the importer around it. The parse helper
 * views a text as bytes and calls Parse directly, so a test picks scale, texture flip and normal
 * generation per call. The refusal cases compare the full error text with its line number; the
 * accepted ones check corner sharing, index order, normals and bounds. A further test goes through
 * Import with settings and decodes the stored artifact, and the last one feeds mutated texts and
 * validates whatever still parses.
 */
#include "vorn/asset/importers/obj/obj.hpp"

#include <gtest/gtest.h>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/render/mesh/data.hpp"

namespace vorn::asset::importers::obj {
namespace {

namespace vt = vorn::format::vntext;
namespace pl = vorn::asset::pipeline;
using core::mathx::Vec3;

// The span borrows the characters, so the text must outlive the call that reads it.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

core::errs::Result<render::mesh::Data> parse(std::string_view s, float scale = 1, bool flip = true, bool gen = false) {
  return Parse(bytes(s), scale, flip, gen);
}

constexpr std::string_view kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(ObjImporter, RefusesBadLinesWithTheirNumber) {
  struct refusal {
    std::string src, err;
  };
  // Among the index cases, 4294967298 is 2^32 + 2: cut to 32 bits it would become the valid index
  // 2, so it has to be range-checked at full width. The 20-digit index does not fit 64 bits either
  // and counts as malformed instead. The long line holds 2^20 + 1 characters, one more than the
  // limit.
  for (const auto& c : std::vector<refusal>{
           {"v 1 2\n", "asset.import_failed: expected 3 numbers line=1"},
           {"# c\n\nv 1 x 2\n", "asset.import_failed: malformed number \"x\" line=3"},
           {"v 1 1e99 2\n", "asset.import_failed: malformed number \"1e99\" line=1"},
           {"v +-1 0 0\n", "asset.import_failed: malformed number \"+-1\" line=1"},
           // Not numbers a mesh can hold, though a float reader takes them.
           {"v nan 0 0\n", "asset.import_failed: malformed number \"nan\" line=1"},
           {"v 0 inf 0\n", "asset.import_failed: malformed number \"inf\" line=1"},
           {"vt -infinity 0\n", "asset.import_failed: malformed number \"-infinity\" line=1"},
           {"vn 0 0 NaN\n", "asset.import_failed: malformed number \"NaN\" line=1"},
           {"vt 1\n", "asset.import_failed: expected 2 numbers line=1"},
           {std::string(kTri) + "f 1 2\n", "asset.import_failed: face needs at least three vertices line=4"},
           {std::string(kTri) + "f 1 2 0\n", "asset.import_failed: index 0 is out of range line=4"},
           {std::string(kTri) + "f 1 2 4\n", "asset.import_failed: index 4 is out of range line=4"},
           {std::string(kTri) + "f 1 2 -4\n", "asset.import_failed: index -4 is out of range line=4"},
           {std::string(kTri) + "f 1 2 99999999999999999999\n",
            "asset.import_failed: malformed index \"99999999999999999999\" line=4"},
           {std::string(kTri) + "f 1 2 4294967298\n", "asset.import_failed: index 4294967298 is out of range line=4"},
           {std::string(kTri) + "f a 2 3\n", "asset.import_failed: malformed index \"a\" line=4"},
           {std::string(kTri) + "f 1/1 2 3\n", "asset.import_failed: index 1 is out of range line=4"},  // forward reference
           {std::string(kTri) + "vn 0 0 1\nf 1//2 2 3\n", "asset.import_failed: index 2 is out of range line=5"},
           {std::string(kTri), "asset.import_failed: obj has no faces"},
           {"v 0 0 0\n" + std::string((1 << 20) + 1, 'x') + "\n",
            "asset.import_failed: cannot read the file: line is longer than 1048576 bytes line=1"},
       }) {
    // Cuts the trace to 60 characters, because one of the sources is over a megabyte long.
    SCOPED_TRACE(c.src.substr(0, 60));
    auto m = parse(c.src);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Text(), c.err);
  }
  // A position the scale pushes past the float range.
  auto big = parse("v 3e38 0 0\nv 0 0 0\nv 0 1 0\nf 1 2 3\n", 10);
  // 3e38 itself fits a float, whose largest value is about 3.4e38, but times 10 it does not. The
  // refusal therefore depends on the scaled value, and still names the line of the position.
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "asset.import_failed: position is out of range at this scale line=1");
}

TEST(ObjImporter, FacesVerticesAndTextureCoordinates) {
  // Windows line ends, skipped statements, four numbers on a position line.
  auto m = parse(
      "# a quad\r\no quad\r\ng g\r\ns 1\r\nusemtl m\r\nmtllib x.mtl\r\nl 1 2\r\np 1\r\n"
      "v 0 0 0 1\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nvt 0.5 0.25\r\nvn 0 0 2\r\n"
      "f 1/1/1 2/1/1 3/1/1 4/1/1\r\nf 1/1/1 3/1/1 -1/1/1\r\nf 1 2 3\r\n");
  ASSERT_TRUE(m) << m.error().Text();
  // The second face reuses the first face's corners; the third face's plain corners are new.
  EXPECT_EQ(m->Vertices.size(), 7u);
  // The quad fans from its first corner into 0 1 2 and 0 2 3. In the second face -1 means the
  // fourth position, so its triples match corners 0, 2 and 3. The plain corners of the last face
  // carry no texture or normal index, which makes them the new vertices 4, 5 and 6.
  EXPECT_EQ(m->Indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 3, 4, 5, 6}));
  // The file's 0.25 becomes 1 - 0.25 with the flip on.
  EXPECT_EQ(m->Vertices[0].UV.Y, 0.75f);  // flipped
  EXPECT_EQ(m->Vertices[0].Color, 0xffffffffu);
  // Both vertices come from position 1 and differ in their triple, so they are stored apart.
  EXPECT_EQ(m->Vertices[4].Pos, m->Vertices[0].Pos);

  auto flat = parse(std::string(kTri) + "vt 0.5 0.25\nf 1/1 2/1 3/1\n", 1, false);
  ASSERT_TRUE(flat);
  // With the flip off the coordinate stays as the file has it.
  EXPECT_EQ(flat->Vertices[0].UV.Y, 0.25f);
  // Negative indices count back from the last element read.
  auto neg = parse(std::string(kTri) + "f -3 -2 -1\n");
  ASSERT_TRUE(neg);
  // With three positions read, -2 resolves to the second one.
  EXPECT_EQ(neg->Vertices[1].Pos, (Vec3{1, 0, 0}));
}

TEST(ObjImporter, NormalsFromTheFileOrGenerated) {
  const std::string all = std::string(kTri) + "vn 0 0 -3\nf 1//1 2//1 3//1\n";
  auto kept = parse(all);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Vertices[0].Normal, (Vec3{0, 0, -1}));  // normalised, not replaced
  auto gen = parse(all, 1, true, true);
  ASSERT_TRUE(gen);
  // The corners run counter-clockwise seen from +Z: (1,0,0) cross (0,1,0) is (0,0,1), opposite to
  // the normal in the file.
  EXPECT_EQ(gen->Vertices[0].Normal, (Vec3{0, 0, 1}));  // from the winding
  // One corner without a normal makes the whole mesh's normals generated.
  auto mixed = parse(std::string(kTri) + "v 0 0 1\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1 2 4\n");
  ASSERT_TRUE(mixed);
  // The file's normal points to -Z, so a positive Z shows that it was replaced even though the
  // first face names it for its three corners.
  EXPECT_EQ(mixed->Vertices[0].Normal.Z > 0, true);
  // Degenerate triangles only: the up vector.
  auto degenerate = parse("v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
  ASSERT_TRUE(degenerate);
  // The three points lie on the X axis, so the cross product is zero and gives no direction to
  // normalise.
  EXPECT_EQ(degenerate->Vertices[0].Normal, (Vec3{0, 1, 0}));
  // Scale 0 counts as 1; -1 mirrors without reordering the corners.
  auto zero = parse(std::string(kTri) + "f 1 2 3\n", 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->Vertices[1].Pos, (Vec3{1, 0, 0}));
  auto mirror = parse(std::string(kTri) + "f 1 2 3\n", -1);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->Vertices[1].Pos, (Vec3{-1, 0, 0}));
  EXPECT_EQ(mirror->Indices, (std::vector<uint32_t>{0, 1, 2}));
  // The bounds follow the scaled positions: the corner at X 1 moved to -1 and is now the minimum.
  EXPECT_EQ(mirror->Bounds.Min.X, -1);
}

TEST(ObjImporter, ImportWrapsErrorsAndReadsSettings) {
  SourceMeta meta;
  meta.Settings = New()->Defaults();
  // Replaces one default; the remaining settings keep the importer's own values.
  meta.Settings.Set("scale", vt::Int(2));
  pl::ImportContext ctx;
  ctx.Path = "assets/m.obj";
  ctx.Meta = &meta;
  const std::string src = std::string(kTri) + "f 1 2 3\n";
  ctx.Source.assign(src.begin(), src.end());
  auto res = New()->Import(ctx);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ((*res)->Kind, "mesh");
  ASSERT_EQ((*res)->Artifacts.size(), 1u);
  auto m = render::mesh::Decode((*res)->Artifacts[0].Data);
  ASSERT_TRUE(m);
  // Position (1,0,0) at scale 2, read back from the encoded artifact, shows that the setting
  // reached the parser.
  EXPECT_EQ(m->Vertices[1].Pos, (Vec3{2, 0, 0}));

  // Reuses the context with a source that has positions but no face.
  ctx.Source.assign(kTri.begin(), kTri.end());
  auto bad = New()->Import(ctx);
  ASSERT_FALSE(bad);
  // The wrapper adds the path, and the parser's own message follows it. That message has no line,
  // since the missing faces belong to no single one.
  EXPECT_EQ(bad.error().Text(), "asset.import_failed: cannot parse the obj path=assets/m.obj: asset.import_failed: obj has no faces");
}

// Mutated files: never a crash; whatever parses is a valid mesh.
TEST(ObjImporter, FuzzedFiles) {
  // Mixes full triples, negative indices and corners without a texture index, so mutations start
  // close to the different face forms.
  const std::string seed =
      "# seed\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
      "f 1/1/1 2/2/1 3/1/1 4/2/1\nf -1 -2 -3\nf 1//1 3//1 4//1\n";
  // A fixed start value, so that a failing text can be produced again.
  core::strs::testing::Rng r{0x44};
  for (int i = 0; i < 4000; ++i) {
    // Mutates the original seed in each round, not the previous result, so damage does not pile
    // up. The alphabet favours characters that mean something in an OBJ file.
    const std::string s = core::strs::testing::Mutate(seed, r, "vtnf/-+ .0123456789e#\n\r\t");
    auto m = parse(s, 1, true, i % 2 == 0);
    if (!m) {
      // A refusal is a fine outcome as long as it carries the importer's error code.
      EXPECT_EQ(m.error().Code(), "asset.import_failed");
      continue;
    }
    ASSERT_TRUE(m->Validate()) << s;
  }
}

}  // namespace
}  // namespace vorn::asset::importers::obj
