/*
 * Builds try bundles byte by byte and checks what DecodeTryArtifacts makes of them: a valid
 * bundle, then broken framing, then assets that contradict each other. bundle() writes the head
 * and records with the manifest hash left at zero, seal() fills that hash in, and sealed() does
 * both. The order matters: bytes changed after sealing run into the manifest hash check, while
 * bytes changed before it reach the checks behind. decode() reduces the outcome to "ok" or the
 * error text.
 */
#include "vorn/asset/try_artifacts.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/render/shader/shader.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace sh = vorn::render::shader;

namespace asset_try_artifacts_test {

using Bytes = std::vector<uint8_t>;

// The kind is the raw code byte, so a test can write one that the decoder does not know.
struct Art {
  uint8_t kind;
  std::string name;
  Bytes data;
};
// The writing side's own record, apart from asset::TryAsset: its artifacts own their bytes, where
// the decoded ones are views.
struct TryAsset {
  ids::AssetID id;
  uint8_t kind;
  std::string name;
  std::vector<ids::AssetID> deps;
  std::vector<Art> arts;
};

// Writes little-endian, the order the decoder reads: put(b, 1, 4) appends 01 00 00 00.
void put(Bytes& b, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A bundle as the documentation generator writes it; count overrides the asset count.
Bytes bundle(const std::vector<TryAsset>& assets, int64_t count = -1) {
  Bytes b = {'V', 'N', 'T', 'B'};
  put(b, 1, 4);
  put(b, count < 0 ? assets.size() : uint64_t(count), 4);
  // The source hash is 1 to 32, not zeros, because an all-zero one is refused.
  for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i + 1));
  // Grows the head from 44 to 76 bytes, leaving zeros where seal() later writes the manifest hash.
  b.resize(76);
  for (const auto& a : assets) {
    put(b, a.id.Hi, 8);
    put(b, a.id.Lo, 8);
    b.push_back(a.kind);
    put(b, a.name.size(), 2);
    b.insert(b.end(), a.name.begin(), a.name.end());
    put(b, a.deps.size(), 2);
    for (const auto& d : a.deps) {
      put(b, d.Hi, 8);
      put(b, d.Lo, 8);
    }
    b.push_back(uint8_t(a.arts.size()));
    for (const auto& art : a.arts) {
      b.push_back(art.kind);
      put(b, art.name.size(), 2);
      b.insert(b.end(), art.name.begin(), art.name.end());
      put(b, art.data.size(), 4);
      // Hashes the data as given, so changing an artifact byte afterwards breaks this hash even
      // when the bundle is sealed again.
      auto h = sh::Sha256(art.data);
      b.insert(b.end(), h.begin(), h.end());
      b.insert(b.end(), art.data.begin(), art.data.end());
    }
  }
  return b;
}

// Has to run after the last edit to the head or records. The hash does not cover its own 32 bytes,
// so sealing twice gives the same result.
void seal(Bytes& b) {
  auto h = asset::tryArtifactsHash(b);
  std::copy(h.begin(), h.end(), b.begin() + 44);
}

Bytes sealed(const std::vector<TryAsset>& assets, int64_t count = -1) {
  Bytes b = bundle(assets, count);
  seal(b);
  return b;
}

std::string decode(const Bytes& b) {
  auto t = asset::DecodeTryArtifacts(b);
  return t ? "ok" : t.error().Text();
}

// Allocates 4 bytes per pixel, the size the decoder requires, so a 2x2 texture gets 16.
Bytes textureBytes(int64_t w, int64_t h) {
  Bytes px(size_t(w * h * 4), 0xff);
  return asset::EncodeTexture({.Width = w, .Height = h, .Pixels = px});
}

// Goes through the text form and dereferences the parse result unchecked, so the arguments must
// give a valid document. An empty texture leaves out the params block.
Bytes materialBytes(const std::string& shader, const std::string& texture = "") {
  std::string doc = "material version=1 shader=asset(\"" + shader + "\") {";
  if (!texture.empty()) doc += " params { T=asset(\"" + texture + "\") }";
  doc += " }";
  return asset::EncodeMaterial(*asset::ParseMaterial(doc, "m"));
}

const ids::AssetID kTryTex{1, 1}, kTryMat{1, 2}, kOther{1, 3};
// A builtin need not be in the bundle, but a material that uses it must still list it as a
// dependency.
const ids::AssetID kTryShader = asset::BuiltinID(0xc80);

TryAsset tryTexture() { return {kTryTex, 1, "tex", {}, {{1, "", textureBytes(2, 2)}}}; }
// The material data refers to both the shader and the texture whatever deps says, so leaving one
// out of deps gives the omitted-dependency cases.
TryAsset material(std::vector<ids::AssetID> deps) {
  return {kTryMat, 4, "mat", std::move(deps), {{4, "", materialBytes(kTryShader.String(), kTryTex.String())}}};
}

TEST(TryArtifacts, DecodesAConsistentBundle) {
  // Kept in a variable because the decoded artifacts point into it; a temporary would be gone
  // before the checks below.
  const Bytes b = sealed({tryTexture(), material({kTryShader, kTryTex})});
  auto t = asset::DecodeTryArtifacts(b);
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ(t->SourceHash[0], 1);
  ASSERT_EQ(t->Assets.size(), 2u);
  EXPECT_EQ(t->Assets[0].Kind, "texture");
  EXPECT_EQ(t->Assets[1].Deps, (std::vector<ids::AssetID>{kTryShader, kTryTex}));
  EXPECT_GE(t->Assets[0].Artifacts[0].Data.data(), b.data());  // a view into the bundle
  EXPECT_LT(t->Assets[0].Artifacts[0].Data.data(), b.data() + b.size());
}

// Copies of good are changed without sealing again and so fail at the head checks or the manifest
// hash. The bundles sealed after their edit pass that hash and fail in the records.
TEST(TryArtifacts, Framing) {
  const Bytes good = sealed({tryTexture()});
  Bytes v2 = good;
  // No new seal is needed, as the version is refused before the hash is computed.
  v2[4] = 2;
  Bytes magic = good;
  magic[0] = 'X';
  Bytes source = good;
  source[12] ^= 1;
  Bytes later = good;
  // Byte 80 lies in the first asset's ID, which takes bytes 76 to 91.
  later[80] ^= 1;
  Bytes manifest = good;
  // Byte 50 lies within the stored manifest hash at 44 to 75, so here the hash is wrong and the
  // content is not.
  manifest[50] ^= 1;
  Bytes trailing = bundle({tryTexture()});
  trailing.push_back(0);
  seal(trailing);
  Bytes shortData = bundle({tryTexture()});
  // Removes the last byte of the artifact data, so its stored length exceeds what is left.
  shortData.pop_back();
  seal(shortData);
  Bytes shortID = bundle({tryTexture()});
  // Leaves 10 of the 16 ID bytes. The failed read makes the later counts 0, and it is the artifact
  // count of 0 that gets reported.
  shortID.resize(76 + 10);
  seal(shortID);
  // The asset's own kind is valid; the unknown code 6, one past the last known, sits on its
  // artifact.
  Bytes badKind = bundle({{kTryTex, 1, "tex", {}, {{6, "", textureBytes(1, 1)}}}});
  seal(badKind);
  // One byte over the limit, with a head copied from a good bundle so that size is what decides.
  Bytes huge(asset::TryMaxBytes + 1, 0);
  std::copy(good.begin(), good.begin() + 76, huge.begin());
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"75 bytes", Bytes(good.begin(), good.begin() + 75), "unsupported or oversized try artifact manifest"},
      {"8 MiB and one", huge, "unsupported or oversized try artifact manifest"},
      {"version 2", v2, "unsupported or oversized try artifact manifest"},
      {"magic", magic, "unsupported or oversized try artifact manifest"},
      {"65 assets", sealed({tryTexture()}, 65), "try artifact asset count is outside budget"},
      {"0 assets", sealed({tryTexture()}, 0), "try artifact asset count is outside budget"},
      {"source hash changed", source, "try artifact manifest hash mismatch"},
      {"record changed", later, "try artifact manifest hash mismatch"},
      {"manifest hash changed", manifest, "try artifact manifest hash mismatch"},
      {"ends inside data", shortData, "truncated try artifact manifest"},
      {"ends inside an id", shortID, "try artifact per-asset budget exceeded"},
      {"kind 6", badKind, "unknown try artifact kind"},
      {"trailing byte", trailing, "trailing try artifact data"},
      // A failure inside an asset's own fields shows as the check that follows them.
      {"long asset name", sealed({{kTryTex, 1, std::string(257, 'n'), {}, {{1, "", textureBytes(1, 1)}}}}),
       "try artifact per-asset budget exceeded"},
      {"long artifact name", sealed({{kTryTex, 1, "t", {}, {{1, std::string(257, 'n'), textureBytes(1, 1)}}}}),
       "try artifact name exceeds 256 bytes"},
      {"five artifacts", sealed({{kTryTex, 1, "t", {}, std::vector<Art>(5, {1, "", textureBytes(1, 1)})}}),
       "try artifact per-asset budget exceeded"},
      {"65 deps", sealed({{kTryTex, 1, "t", std::vector<ids::AssetID>(65, kTryShader), {{1, "", textureBytes(1, 1)}}}}),
       "try artifact dependency budget exceeded"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.want) << c.name;
  // An artifact whose bytes do not match its stored hash.
  Bytes tampered = bundle({tryTexture()});
  // The last byte belongs to the texture data. Sealing afterwards makes the manifest agree, which
  // leaves the artifact's own hash as the mismatch.
  tampered.back() ^= 1;
  seal(tampered);
  EXPECT_EQ(decode(tampered), "try artifact 00000000000000010000000000000001 hash mismatch");
  // A 16 MiB texture cannot fit the per-artifact budget.
  Bytes big = bundle({{kTryTex, 1, "t", {}, {{1, "", Bytes(1, 0)}}}});
  // Offset of the artifact's length field: head 76, ID 16, kind 1, name length 2, the name "t" 1,
  // dependency count 2, artifact count 1, artifact kind 1 and name length 2 make 102. A longer
  // asset name or a dependency would shift it.
  const size_t lenAt = 76 + 16 + 1 + 2 + 1 + 2 + 1 + 1 + 2;
  // Comes to 16777236, above the limit of 2097152. The data stays one byte long, so the expected
  // message also shows that the budget is checked before the bytes are taken.
  const uint32_t len = 2048u * 2048u * 4u + 20u;
  std::memcpy(&big[lenAt], &len, 4);
  seal(big);
  EXPECT_EQ(decode(big), "try artifact byte budget exceeded");
}

TEST(TryArtifacts, Consistency) {
  const std::string tex = kTryTex.String(), mat = kTryMat.String();
  // Normal is left at zero, which counts as no reference, so the page is the one dependency this
  // region needs.
  TryAsset region = {kOther, 3, "reg", {kTryTex}, {{3, "", asset::EncodeRegion({.Page = kTryTex, .W = 1, .H = 1, .PageW = 2, .PageH = 2})}}};
  TryAsset regionNoDep = region;
  regionNoDep.deps.clear();
  // These textures refer to nothing in their data; the declared dependencies alone form the cycle.
  // The walk starts at kTryTex, goes to kOther and meets kTryTex again, so the error names
  // kTryTex.
  TryAsset cycleA = {kTryTex, 1, "a", {kOther}, {{1, "", textureBytes(1, 1)}}};
  TryAsset cycleB = {kOther, 1, "b", {kTryTex}, {{1, "", textureBytes(1, 1)}}};
  struct Case {
    const char* name;
    std::vector<TryAsset> assets;
    std::string want;
  } cases[] = {
      {"builtin shader declared", {tryTexture(), material({kTryShader, kTryTex})}, "ok"},
      {"builtin shader omitted", {tryTexture(), material({kTryTex})},
       "try asset " + mat + ": try asset " + mat + " omits artifact dependency " + kTryShader.String()},
      {"texture omitted", {tryTexture(), material({kTryShader})},
       "try asset " + mat + ": try asset " + mat + " omits artifact dependency " + tex},
      {"duplicate id", {tryTexture(), tryTexture()}, "invalid or duplicate try asset " + tex},
      {"builtin id", {{asset::BuiltinID(0x10), 1, "t", {}, {{1, "", textureBytes(1, 1)}}}},
       "invalid or duplicate try asset " + asset::BuiltinID(0x10).String()},
      {"zero id", {{{}, 1, "t", {}, {{1, "", textureBytes(1, 1)}}}}, "invalid or duplicate try asset " + ids::AssetID{}.String()},
      {"name with a line feed", {{kTryTex, 1, "a\nb", {}, {{1, "", textureBytes(1, 1)}}}}, "invalid or duplicate try asset " + tex},
      {"shader artifact on a texture", {{kTryTex, 1, "t", {}, {{1, "", textureBytes(1, 1)}, {5, "", Bytes(3, 0)}}}},
       "invalid artifact in try asset " + tex},
      {"empty data", {{kTryTex, 1, "t", {}, {{1, "", {}}}}}, "invalid artifact in try asset " + tex},
      {"region only", {{kTryTex, 1, "t", {}, {{3, "", Bytes(3, 0)}}}}, "try asset " + tex + " has no texture artifact"},
      {"atlas page", {{kTryTex, 2, "p", {}, {{2, "", textureBytes(1, 1)}}}}, "ok"},
      {"self dependency", {{kTryTex, 1, "t", {kTryTex}, {{1, "", textureBytes(1, 1)}}}},
       "try asset " + tex + " has a missing, duplicate or self dependency " + tex},
      {"unknown dependency", {{kTryTex, 1, "t", {{9, 9}}, {{1, "", textureBytes(1, 1)}}}},
       "try asset " + tex + " has a missing, duplicate or self dependency 00000000000000090000000000000009"},
      {"odd pixel size", {{kTryTex, 1, "t", {}, {{1, "", [] { auto b = textureBytes(1, 1); b.push_back(0); return b; }()}}}},
       "try asset " + tex + ": try texture dimensions, filter or pixel size are invalid"},
      {"bad texture", {{kTryTex, 1, "t", {}, {{1, "", Bytes(3, 0)}}}},
       "try asset " + tex + ": asset.bad_artifact: not a texture artifact"},
      {"region with its page", {tryTexture(), region}, "ok"},
      {"region without its page", {tryTexture(), regionNoDep},
       "try asset " + kOther.String() + ": try asset " + kOther.String() + " omits artifact dependency " + tex},
      {"cycle", {cycleA, cycleB}, "try artifact dependency cycle at " + tex},
  };
  // Sealing gives every case valid hashes, so the expected errors come from the consistency checks
  // and not from framing.
  for (const auto& c : cases) EXPECT_EQ(decode(sealed(c.assets)), c.want) << c.name;

  Bytes zeroSource = bundle({tryTexture()});
  std::fill(zeroSource.begin() + 12, zeroSource.begin() + 44, 0);
  // Sealed after the source hash is cleared, as the manifest hash covers it; otherwise the
  // mismatch would be reported first.
  seal(zeroSource);
  EXPECT_EQ(decode(zeroSource), "try artifacts need a source hash and 1..64 assets");
  // A wrapped error keeps its cause reachable.
  auto t = asset::DecodeTryArtifacts(sealed({{kTryTex, 1, "t", {}, {{1, "", Bytes(3, 0)}}}}));
  // Needed before error() is called. The bundle was a temporary and no longer exists here, so a
  // successful result would hold dangling views.
  ASSERT_FALSE(t);
  EXPECT_TRUE(vorn::core::errs::Has(t.error(), "asset.bad_artifact"));
}

}  // namespace asset_try_artifacts_test
