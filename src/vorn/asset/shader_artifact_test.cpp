/*
 * Tests the shader artifact format from both ends: a real shader is built, encoded, decoded and
 * turned into a runtime shader, and damaged artifacts are checked for the exact reason they are
 * refused. Damage is done in two ways. check() edits the struct and encodes it again, so both
 * hashes fit and a refusal comes from the validator, while byte edits on an encoded artifact reach
 * the decoder's own header, framing and hash tests. After a byte edit, rehashShader is needed when
 * the tested check lies behind the content hash comparison.
 */
#include "vorn/asset/shader_artifact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/vfs/vfs.hpp"

namespace asset = vorn::asset;
namespace sh = vorn::render::shader;
namespace shx = vorn::render::shaderx;
namespace ids = vorn::core::ids;
namespace vfs = vorn::vfs;

namespace asset_shader_artifact_test {

using Bytes = std::vector<uint8_t>;

sh::Param param(std::string name, sh::Kind k, int offset) {
  sh::Param p;
  p.Name = std::move(name);
  p.Kind = k;
  p.Offset = offset;
  return p;
}

// A small valid artifact: one variant without keywords, one source file, a float at 0
// and a vec3 at 16 in a 32-byte block.
asset::ShaderArtifact minimal() {
  asset::ShaderArtifact a;
  a.Validation = asset::ValidationSchema;
  // The first text has two newlines and the others one, which the map lengths 2, 1, 1 and 1 below
  // must match; the {-1, 0} entries stand for lines from no file.
  a.Variants.push_back({0, {"#version 330 core\nvoid main() {}\n", "#version 330 core\n", "#version 300 es\n",
                            "#version 300 es\n"}});
  a.Maps = {{{{-1, 0}, {0, 1}}, {{-1, 0}}, {{-1, 0}}, {{-1, 0}}}};
  a.Files = {"a.vnshader"};
  a.Dependencies = {{"a.vnshader", sh::Sha256("x")}};
  a.Params = {param("X", sh::Kind::Float, 0), param("Y", sh::Kind::Vec3, 16)};
  a.Size = 32;
  return a;
}

// Replaces the trailing content hash after an edit of the bytes.
void rehashShader(Bytes& b) {
  // Without a fresh hash an edited artifact stops at the content hash mismatch, and checks behind
  // it are not reached. The last 32 bytes are left out of the input, just as in EncodeShader.
  auto h = sh::Sha256(std::span<const uint8_t>(b).first(b.size() - 32));
  std::copy(h.begin(), h.end(), b.end() - 32);
}

std::string decodeShaderText(const Bytes& b) {
  auto d = asset::DecodeShader(b);
  return d ? "ok" : d.error().Text();
}

// Starts from a valid artifact, so a refusal can be blamed on the change alone. EncodeShader
// recomputes both hashes afterwards; a wrong layout hash therefore cannot be produced this way.
std::string check(const std::function<void(asset::ShaderArtifact&)>& change) {
  asset::ShaderArtifact a = minimal();
  change(a);
  return decodeShaderText(asset::EncodeShader(a));
}

// The bytes of a as format version 2 (no features field) or 3.
Bytes olderVersion(asset::ShaderArtifact a, uint16_t version) {
  Bytes b = asset::EncodeShader(a);
  b[4] = uint8_t(version);
  // Bytes 12 to 15 hold the features, after magic (4), version (2), ABI (2) and four single-byte
  // fields. Versions 3 and 4 have the same framing, so for 3 changing the version byte is enough.
  if (version == 2) b.erase(b.begin() + 12, b.begin() + 16);
  rehashShader(b);
  return b;
}

const std::string kPrefix = "asset.bad_artifact: shader artifact: ";

TEST(ShaderArtifact, RoundTripOfACompiledShader) {
  auto fs = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "embedded", .ReadOnly = true,
                                 .Source = vorn::render::res::NewSource()}});
  ASSERT_TRUE(fs);
  auto src = vorn::render::res::FindText("shaders/materials/dissolve.vnshader");
  ASSERT_TRUE(src);
  auto parsed = shx::ParseWithIncludes(*src, "engine://shaders/materials/dissolve.vnshader",
                                       shx::RootResolver(**fs, "engine://shaders/include", "res://assets/shaders/include"));
  ASSERT_TRUE(parsed.diags.empty()) << parsed.diags[0].Error();
  asset::ShaderArtifact a = asset::BuildShader(parsed.unit);
  EXPECT_EQ(a.Validation, asset::ValidationSchema);
  // The content hash covers the encoded bytes, so BuildShader leaves it zero and EncodeShader
  // fills it in, which the check after encoding confirms.
  EXPECT_EQ(a.ContentHash, sh::Hash{});
  ASSERT_EQ(a.Variants.size(), 1u);
  EXPECT_EQ(a.Files, (std::vector<std::string>{"engine://shaders/materials/dissolve.vnshader",
                                               "engine://shaders/include/sprite.glsl"}));
  Bytes b = asset::EncodeShader(a);
  EXPECT_NE(a.ContentHash, sh::Hash{});
  auto d = asset::DecodeShader(b);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Params.size(), 6u);
  EXPECT_EQ(d->Variants[0].Sources, a.Variants[0].Sources);
  EXPECT_EQ(d->Maps, a.Maps);
  EXPECT_EQ(asset::EncodeShader(*d), b);  // a decoded version-4 artifact encodes to the same bytes

  auto rt = d->Runtime(ids::AssetID{1, 2}, "Dissolve");
  EXPECT_EQ(rt->ID, (ids::AssetID{1, 2}));
  EXPECT_EQ(rt->Name, "Dissolve");
  ASSERT_NE(rt->Schema, nullptr);
  EXPECT_EQ(rt->Schema->Size, d->Size);
  ASSERT_NE(rt->Schema->Param("Threshold"), nullptr);
  EXPECT_EQ(rt->Variant(0), 0);
  EXPECT_FALSE(rt->StockLit);
}

// Each damaged copy targets one step of DecodeShader, and the expected texts also pin the order of
// those steps. Offsets for minimal(): version at 4, ABI at 6, vertex policy at 11, keyword count
// at 16 and, with no keywords, variant count at 20.
TEST(ShaderArtifact, HeaderAndFraming) {
  asset::ShaderArtifact m = minimal();
  Bytes good = asset::EncodeShader(m);
  ASSERT_EQ(decodeShaderText(good), "ok");
  Bytes appended = good;
  appended.push_back(0);
  Bytes changed = good;
  // Byte 40 lies in the first stage text, which starts at 32 after the variant's mask at 24 and
  // the length at 28. The framing stays intact, so only the hash notices.
  changed[40] ^= 1;
  Bytes badHash = good;
  badHash.back() ^= 1;
  Bytes interface = good;
  interface[6] = 2;
  rehashShader(interface);
  Bytes policy = good;
  policy[11] = 2;
  rehashShader(policy);
  // No new hash is needed: the version is refused before the content hash is looked at.
  Bytes v1 = good, v5 = good;
  v1[4] = 1;
  v5[4] = 5;
  Bytes first = good;
  first[0] = 'X';
  struct Case {
    const char* name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"39 bytes", Bytes(good.begin(), good.begin() + 39), kPrefix + "bad magic"},
      {"first byte", first, kPrefix + "bad magic"},
      {"version 1", v1, kPrefix + "unknown version"},
      {"version 5", v5, kPrefix + "unknown version"},
      {"interface", interface, kPrefix + "imported for another shader ABI, reimport it"},
      {"policy", policy, kPrefix + "invalid vertex policy"},
      {"appended byte", appended, kPrefix + "truncated artifact or trailing data"},
      {"changed byte", changed, kPrefix + "content hash mismatch"},
      {"changed hash", badHash, kPrefix + "content hash mismatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeShaderText(c.bytes), c.want) << c.name;
  // One byte over the limit, with a valid magic and version in front, so the size alone causes the
  // refusal.
  Bytes huge((64u << 20) + 1, 0);
  std::copy(good.begin(), good.begin() + 8, huge.begin());
  EXPECT_EQ(decodeShaderText(huge), kPrefix + "bad magic");
  // Counts above their limits are refused before anything is read for them.
  Bytes keywords = good;
  // Nine is one above the limit of 8 keywords. count() latches the failure and the rest reads as
  // zero or empty, so the message is the one for truncation.
  keywords[16] = 9;
  rehashShader(keywords);
  EXPECT_EQ(decodeShaderText(keywords), kPrefix + "truncated artifact or trailing data");
  Bytes variants = good;
  variants[20] = 33;
  rehashShader(variants);
  EXPECT_EQ(decodeShaderText(variants), kPrefix + "truncated artifact or trailing data");
}

TEST(ShaderArtifact, OlderVersions) {
  asset::ShaderArtifact a = minimal();
  auto v2 = asset::DecodeShader(olderVersion(a, 2));
  ASSERT_TRUE(v2) << v2.error().Text();
  EXPECT_EQ(v2->Features, 0u);
  // Decoding version 2 leaves the features at zero, which minimal() has as well, so encoding again
  // yields exactly the version 4 bytes.
  Bytes again = asset::EncodeShader(*v2);
  EXPECT_EQ(again[4], 4);
  EXPECT_EQ(again, asset::EncodeShader(a));

  // Surface channels need lighting, a normal-map sampler and format version 4.
  a.Features = sh::FeatureLighting | sh::FeatureSurfaceChannels;
  EXPECT_EQ(decodeShaderText(olderVersion(a, 3)), kPrefix + "surface channels require VNSH4");
  EXPECT_EQ(decodeShaderText(asset::EncodeShader(a)), "ok");
  asset::ShaderArtifact e = minimal();
  // Surface channels are left off so that decoding gets past the feature test and reaches the
  // parameter test. The refusal comes while parameters are read, before paramFits could object to
  // slot 10 without surface channels.
  e.Features = sh::FeatureLighting;
  sh::Param em = param("Glow", sh::Kind::Sampler2D, 0);
  em.Slot = 10;
  em.Emission = true;
  e.Params.push_back(em);
  EXPECT_EQ(decodeShaderText(olderVersion(e, 3)), kPrefix + "emission parameters require VNSH4");
}

// The cases roughly follow the order of the tests in validateShaderArtifact. A case must pass the
// tests before its own, which is why several of them change more than one field.
TEST(ShaderArtifact, Validation) {
  using A = asset::ShaderArtifact;
  auto sampler = [](std::string name, int slot) {
    sh::Param p = param(std::move(name), sh::Kind::Sampler2D, 0);
    p.Slot = slot;
    return p;
  };
  // The caller must also raise a.Lanes, or paramFits refuses lane 0 because 0 < 0 is false.
  auto instance = [](std::string name, sh::Kind k, int lane, int comp) {
    sh::Param p = param(std::move(name), k, 0);
    p.Instance = true;
    p.Lane = lane;
    p.Comp = comp;
    return p;
  };
  // Some values are picked to reach one particular test: validation 17 is 16 | 1, so the schema
  // bit is set and only the upper bound fails; size 48 is a multiple of 16 and below 512, so it
  // gets past the range test and fails against the computed 32.
  struct Case {
    const char* name;
    std::function<void(A&)> change;
    std::string want;  // reason, or "ok"
  } cases[] = {
      {"feature 32", [](A& a) { a.Features = 32; }, "unknown shader feature"},
      {"surface without lighting", [](A& a) { a.Features = sh::FeatureSurfaceChannels; },
       "surface channels require forward2d lighting"},
      {"coverage with vertex", [](A& a) { a.Features = sh::FeaturePixelCoverage; a.Vertex = true; },
       "pixel coverage requires an unlit sprite without a vertex override"},
      {"scene linear on sprite", [](A& a) { a.Features = sh::FeatureSceneLinear; },
       "scene-linear post-processing requires the postfx domain"},
      {"postfx with lanes", [&](A& a) {
         // The lane count and its parameter agree, so the layout itself is consistent and only the
         // postfx rule against lanes is broken.
         a.Domain = sh::Domain::Postfx;
         a.Params.push_back(instance("L", sh::Kind::Float, 0, 0));
         a.Lanes = 1;
       },
       "invalid domain, blend or validation flags"},
      {"blend 3", [](A& a) { a.Blend = sh::Blend(3); }, "invalid domain, blend or validation flags"},
      {"validation without schema bit", [](A& a) { a.Validation = 2; }, "invalid domain, blend or validation flags"},
      {"validation 16", [](A& a) { a.Validation = 17; }, "invalid domain, blend or validation flags"},
      {"validation 15", [](A& a) { a.Validation = 15; }, "ok"},
      {"size 520", [](A& a) { a.Size = 520; }, "invalid layout or missing sources"},
      {"no variant", [](A& a) { a.Variants.clear(); }, "invalid layout or missing sources"},
      {"keyword starts with digit", [](A& a) { a.Keywords = {"1A"}; }, "invalid or duplicate keyword"},
      {"keyword twice", [](A& a) { a.Keywords = {"A", "A"}; }, "invalid or duplicate keyword"},
      {"second mask 0", [](A& a) { a.Variants.push_back(a.Variants[0]); }, "invalid or duplicate variant"},
      {"mask beyond keywords", [](A& a) { a.Variants[0].Mask = 1; }, "invalid or duplicate variant"},
      {"keyword variants", [](A& a) { a.Keywords = {"GLOW"}; a.Variants.push_back(a.Variants[0]); a.Variants[1].Mask = 1; },
       "ok"},
      {"wrong target", [](A& a) { a.Variants[0].Sources[2] = "#version 330 core\n"; }, "invalid target source"},
      {"map length", [](A& a) { a.Maps[1].push_back({-1, 0}); }, "source map does not match generated lines"},
      {"empty file name", [](A& a) { a.Files = {""}; a.Dependencies[0].Path = ""; }, "empty or duplicate source filename"},
      {"dependency missing", [](A& a) { a.Dependencies.clear(); }, "missing source dependency"},
      {"dependency elsewhere", [](A& a) { a.Dependencies[0].Path = "b"; }, "missing or duplicate source dependency"},
      {"map file out of range", [](A& a) { a.Maps[0][1].File = 1; }, "invalid source-map location"},
      {"map line 0", [](A& a) { a.Maps[0][1].Line = 0; }, "invalid source-map location"},
      {"vec3 at 4", [](A& a) { a.Params[1].Offset = 4; }, "layout does not match std140 or instance packing"},
      {"vec3 past the block", [](A& a) { a.Params[1].Offset = 32; }, "invalid or duplicate parameter Y"},
      {"size 48", [](A& a) { a.Size = 48; }, "layout does not match std140 or instance packing"},
      {"parameter named as keyword", [](A& a) { a.Keywords = {"X"}; }, "invalid or duplicate parameter X"},
      {"parameter twice", [](A& a) { a.Params[1].Name = "X"; }, "invalid or duplicate parameter X"},
      {"normal on float", [](A& a) { a.Params[0].Normal = true; }, "normal hint requires a sampler"},
      {"colour on float", [](A& a) { a.Params[0].Color = true; }, "color hint requires a vector"},
      {"enum on float", [](A& a) { a.Params[0].Enum = {"A"}; }, "enum hint requires int"},
      {"enum twice", [](A& a) { a.Params[0].Kind = sh::Kind::Int; a.Params[0].Enum = {"A", "A"}; }, "empty or duplicate enum name"},
      {"range inverted", [](A& a) { a.Params[0].HasRange = true; a.Params[0].Min = 2; a.Params[0].Max = 1; },
       "invalid parameter range"},
      {"NaN default", [](A& a) { a.Params[0].Default[3] = std::nanf(""); }, "non-finite default"},
      {"bool default 2", [](A& a) { a.Params[0].Kind = sh::Kind::Bool; a.Params[0].Default[0] = 2; }, "invalid boolean default"},
      {"two samplers on one slot", [&](A& a) { a.Params.push_back(sampler("S", 3)); a.Params.push_back(sampler("T", 3)); },
       "invalid sampler layout"},
      {"normal sampler without lighting", [&](A& a) { auto p = sampler("N", 1); p.Normal = true; a.Params.push_back(p); },
       "invalid or duplicate parameter N"},
      {"instance vec4", [&](A& a) { a.Params.push_back(instance("I", sh::Kind::Vec4, 0, 0)); a.Lanes = 1; }, "ok"},
      {"instance vec4 without lanes", [&](A& a) { a.Params.push_back(instance("I", sh::Kind::Vec4, 0, 0)); },
       "invalid or duplicate parameter I"},
      {"instance overlap", [&](A& a) {
         // The vec4 takes components 0 to 3 of lane 0, so the float at component 3 lands on a
         // taken one, although each fits by itself.
         a.Params.push_back(instance("I", sh::Kind::Vec4, 0, 0));
         a.Params.push_back(instance("J", sh::Kind::Float, 0, 3));
         a.Lanes = 1;
       }, "overlapping instance parameters"},
      {"lanes above used", [&](A& a) { a.Params.push_back(instance("I", sh::Kind::Float, 0, 0)); a.Lanes = 2; },
       "layout does not match std140 or instance packing"},
      {"former equals a name", [](A& a) { a.Params[0].Former = {"Y"}; }, "conflicting former parameter name"},
      {"former twice", [](A& a) { a.Params[0].Former = {"Old"}; a.Params[1].Former = {"Old"}; },
       "conflicting former parameter name"},
  };
  for (const auto& c : cases) {
    const std::string want = c.want == "ok" ? "ok" : kPrefix + c.want;
    EXPECT_EQ(check(c.change), want) << c.name;
  }
  // A layout hash that does not fit the parameters.
  asset::ShaderArtifact a = minimal();
  Bytes b = asset::EncodeShader(a);
  // The trailer is 32 bytes of layout hash and then 32 of content hash, so size - 64 is the first
  // layout hash byte. Rehashing lets the edit through to the last step of the validator.
  b[b.size() - 64] ^= 1;
  rehashShader(b);
  EXPECT_EQ(decodeShaderText(b), kPrefix + "layout hash mismatch");
}

}  // namespace asset_shader_artifact_test
