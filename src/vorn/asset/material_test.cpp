/*
 * Tests reading, editing and writing material documents, their binary artifacts, and the runtime
 * materials built from them. The helpers turn outcomes into strings, so a test compares whole
 * messages: failure and decodeText give "ok" or the error text, and texts prints a problem list.
 * Artifact tests start from a valid encoding, change bytes and mostly call rehash so that the
 * change gets past the checksum. Build tests use shaders made in memory by shaderOf and a resolver
 * lambda in place of real textures.
 */
#include "vorn/asset/material.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/render/shader/shader.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace mat = vorn::render::material;
namespace sh = vorn::render::shader;
namespace vt = vorn::format::vntext;

namespace asset_material_test {

using Bytes = std::vector<uint8_t>;

// Ids are compared elsewhere as AssetID pairs: this one is {0, 10} and kTex is {0, 11}.
const std::string kShader = "0000000000000000000000000000000a";
const std::string kTex = "0000000000000000000000000000000b";
// Ends before the body, so a case can add attributes. It is also spelled exactly as
// MarshalMaterial writes the start of a document, and its output is compared with it.
const std::string kHead = "material version=1 shader=asset(\"" + kShader + "\")";

asset::MaterialDoc parse(const std::string& text) {
  auto d = asset::ParseMaterial(text, "m.vnmat");
  EXPECT_TRUE(d) << (d ? "" : d.error().Text());
  return d ? *d : asset::MaterialDoc{};
}

std::string failure(const std::string& text) {
  auto d = asset::ParseMaterial(text, "m.vnmat");
  return d ? "ok" : d.error().Text();
}

std::string reason(const std::string& r) { return "asset.bad_artifact: material: " + r + " path=m.vnmat"; }

TEST(MaterialDoc, Limits) {
  std::string doc = kHead + " {\n  note=\"";
  const std::string tail = "\"\n}\n";
  // The filler makes up whatever head and tail leave of the limit, so the text is exactly as long
  // as permitted; the x inserted afterwards goes inside the string and makes it one byte too long.
  std::string exact = doc + std::string(asset::MaterialMaxBytes - doc.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), asset::MaterialMaxBytes);
  EXPECT_EQ(failure(exact), "ok");
  exact.insert(doc.size(), "x");
  EXPECT_EQ(failure(exact), reason("document exceeds size limit"));

  auto nested = [&](int lists, const std::string& prefix = "") {
    return kHead + " {\n  note=" + prefix + std::string(size_t(lists), '[') + std::string(size_t(lists), ']') + "\n}\n";
  };
  EXPECT_EQ(failure(nested(31)), "ok");  // with the body's brace: 32 open at once
  EXPECT_EQ(failure(nested(32)), reason("document exceeds nesting limit"));
  // Brackets inside strings, also after an escaped quote, are not counted.
  EXPECT_EQ(failure(kHead + " {\n  a=\"" + std::string(40, '[') + "\\\"" + std::string(40, '{') + "\"\n}\n"), "ok");
  // Items are budgeted over the whole document.
  std::string many = kHead + " {\n  params {\n";
  // Each parameter costs two items, field and value: 8200 for these, plus six for the root, two
  // attributes with values and the params block.
  for (int i = 0; i < 4100; ++i) many += "    p" + std::to_string(i) + "=1\n";
  many += "  }\n}\n";
  EXPECT_EQ(failure(many), reason("document exceeds semantic limits or contains an invalid value"));
}

TEST(MaterialDoc, Refusals) {
  const std::string id = "asset(\"" + kShader + "\")";
  // Each text breaks one rule and keeps the earlier ones, so the message shows which check refused
  // it. For example, the second version=1 passes the version test and is stopped only as a
  // duplicate.
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"texture version=1 shader=" + id + " {}", reason("not a material document")},
      {"material version=2 shader=" + id + " {}", reason("version must be 1")},
      {"material version=1.0 shader=" + id + " {}", reason("version must be 1")},
      {"material shader=" + id + " {}", reason("version must be 1")},
      {"material version=1 shader=\"" + kShader + "\" {}", reason("shader=asset(…) is missing")},
      {"material version=1 shader=asset(\"00000000000000000000000000000000\") {}", reason("shader is not an asset id")},
      {"material version=1 shader=asset(\"xyz\") {}", reason("shader is not an asset id")},
      {kHead + " version=1 {}", reason("duplicate attribute version")},
      {kHead + " { a=1 a=2 }", reason("duplicate field a")},
      {kHead + " { blend=Opaque }", reason("blend is premultiplied, opaque or additive")},
      {kHead + " { blend=1 }", reason("blend is premultiplied, opaque or additive")},
      {kHead + " { variants=A }", reason("variants is a list of keywords")},
      {kHead + " { variants=[\"1a\"] }", reason("variant keywords must be valid and unique")},
      {kHead + " { variants=[a, a] }", reason("variant keywords must be valid and unique")},
      {kHead + " { variants=[" + std::string(33, 'k') + "] }", reason("variant keywords must be valid and unique")},
      {kHead + " { variants=[3] }", reason("variant keywords must be valid and unique")},
      {kHead + " { params {} params {} }", reason("duplicate params block")},
      {kHead + " { params { a=1 a=2 } }", reason("duplicate parameter a")},
      {kHead + " { params { F=1e39 } }", reason("F: number is not a finite float32")},
      {kHead + " { params { V=[1, 1e39] } }", reason("V: vector component is not a finite float32")},
      {kHead + " { params { T=asset(\"12\") } }", reason("T: identifier must be 32 hex characters")},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.doc), c.want) << c.doc;
  EXPECT_NE(failure("material {").find("m.vnmat:"), std::string::npos);  // the parser's own error
}

TEST(MaterialDoc, ReadsBlendVariantsAndProjections) {
  auto d = parse(kHead + " {\n  blend=\"opaque\"\n  variants=[GLOW, _x2]\n  params {\n"
                 "    I=2\n    Big=3000000000\n    F=0.5\n    B=true\n    C=#ff000080\n    E=Fast\n"
                 "    T=asset(\"00000000000000000000000000000000\")\n    V=[1, true]\n    S=\"text\"\n  }\n}\n");
  EXPECT_TRUE(d.HasBlend);
  EXPECT_EQ(d.Blend, sh::Blend::Opaque);
  EXPECT_EQ(d.Variants, (std::vector<std::string>{"GLOW", "_x2"}));
  ASSERT_EQ(d.Values.size(), 9u);
  auto at = [&](size_t i) { return d.Values[i]; };
  EXPECT_EQ(at(0).Kind, sh::Kind::Int);
  EXPECT_EQ(at(0).Lanes[0], 2.0f);
  EXPECT_EQ(at(0).N, 1);
  EXPECT_EQ(at(0).Line, 5);
  EXPECT_EQ(at(1).N, -1);
  EXPECT_EQ(at(2).Kind, sh::Kind::Float);
  EXPECT_EQ(at(3).Lanes[0], 1.0f);
  EXPECT_EQ(at(4).Kind, sh::Kind::Vec4);
  EXPECT_TRUE(at(4).Color);
  EXPECT_EQ(at(4).Lanes, (std::array<float, 4>{1, 0, 0, 128.0f / 255.0f}));
  EXPECT_EQ(at(5).Kind, sh::Kind::Int);
  EXPECT_EQ(at(5).Symbol, "Fast");
  // No shader is known yet, so Fast has no number.
  EXPECT_EQ(at(5).Lanes[0], 0.0f);
  EXPECT_TRUE(at(6).Asset);
  EXPECT_TRUE(at(6).Reference.IsZero());
  EXPECT_EQ(at(6).Kind, sh::Kind::Sampler2D);
  EXPECT_EQ(at(7).Kind, sh::Kind::Vec2);
  // Two items choose Vec2; the bool among them then sets N to -1.
  EXPECT_EQ(at(7).N, -1);
  EXPECT_EQ(int(at(8).Kind), 255);
  EXPECT_EQ(at(8).N, -1);
  EXPECT_EQ(d.Textures.size(), 1u);
  EXPECT_TRUE(parse(kHead + " { blend=additive }").HasBlend);
}

TEST(MaterialDoc, EditingAndWriting) {
  auto d = parse(kHead + " {\n  note=1\n  blend=opaque\n  variants=[b, a]\n}\n");
  ASSERT_TRUE(d.SetValue("Speed", vt::Float64(2)));
  ASSERT_TRUE(d.SetValue("Tint", vt::Color(0xff0000ff)));
  ASSERT_TRUE(d.SetValue("Speed", vt::Int(3)));  // keeps its place
  EXPECT_EQ(asset::MarshalMaterial(d), kHead + " {\n  note=1\n  blend=opaque\n  variants=[a, b]\n  params {\n"
                                               "    Speed=3\n    Tint=#ff0000ff\n  }\n}\n");
  EXPECT_EQ(d.Values.size(), 2u);
  EXPECT_EQ(d.Value("Speed")->Int(), 3);
  EXPECT_FALSE(d.Value("Nope"));

  const std::string before = asset::MarshalMaterial(d);
  struct Case {
    std::string name;
    vt::Value v;
    std::string want;
  } cases[] = {
      {"1bad", vt::Int(1), reason("invalid parameter name 1bad")},
      {"F", vt::Float64(1e39), reason("F: number is not a finite float32")},
      {"F", vt::Float64(NAN), reason("parameter exceeds semantic limits or has an invalid value")},
  };
  // The three fail at different points: the name test, refresh after the edit, and the check of
  // the value alone. 1e39 is a finite double and so gets as far as project, which makes it the
  // case that needs the tree put back.
  for (const auto& c : cases) {
    auto st = d.SetValue(c.name, c.v);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.want) << c.name;
    EXPECT_EQ(asset::MarshalMaterial(d), before) << c.name;
    EXPECT_EQ(d.Values.size(), 2u);
  }

  EXPECT_TRUE(d.Unset("Speed"));
  EXPECT_FALSE(d.Unset("Speed"));
  EXPECT_EQ(d.Values.size(), 1u);
  // Blend and Variants are read from the fields when the document is written, so no refresh is
  // needed; both lines disappear from the output.
  d.HasBlend = false;
  d.Variants.clear();
  EXPECT_EQ(asset::MarshalMaterial(d), kHead + " {\n  note=1\n  params {\n    Tint=#ff0000ff\n  }\n}\n");

  asset::MaterialDoc fresh;
  // No text was read: SetValue builds the tree from Shader, and {0, 10} writes as the id in kHead.
  fresh.Shader = ids::AssetID{0, 10};
  ASSERT_TRUE(fresh.SetValue("X", vt::Int(1)));
  EXPECT_EQ(asset::MarshalMaterial(fresh), kHead + " {\n  params {\n    X=1\n  }\n}\n");
}

TEST(MaterialDoc, Deps) {
  // A and B repeat one id, C names the shader and Z is zero, so only D and one kTex join the
  // shader.
  auto d = parse(kHead + " { params { A=asset(\"" + kTex + "\") B=asset(\"" + kTex + "\") C=asset(\"" + kShader +
                 "\") D=asset(\"00000000000000000000000000000001\") Z=asset(\"00000000000000000000000000000000\") } }");
  EXPECT_EQ(d.Deps(), (std::vector<ids::AssetID>{{0, 10}, {0, 1}, {0, 11}}));
}

// ---- artifacts ---------------------------------------------------------------------------

void rehash(Bytes& b) {
  // The last 32 bytes are the SHA-256 of all before them. Without this a changed byte would be
  // reported as a checksum mismatch and the check under test would not be reached.
  auto h = sh::Sha256(std::span<const uint8_t>(b).first(b.size() - 32));
  std::copy(h.begin(), h.end(), b.end() - 32);
}

std::string decodeText(const Bytes& b) {
  auto d = asset::DecodeMaterial(b, "m.vnmat");
  return d ? "ok" : d.error().Text();
}

TEST(MaterialArtifact, RoundTripKeepsEverything) {
  // Besides the parameters the text has a label, a node reference, a struct and a further block,
  // which the build does not use but the artifact must keep.
  auto d = parse("material \"lbl\" version=1 shader=asset(\"" + kShader + "\") extra=node(\"" + kTex + "\") {\n"
                 "  blend=additive\n  variants=[B, A]\n  misc={ x=1 y=[2.5, true] }\n"
                 "  params {\n    F=0.25\n    C=#01020304\n    T=asset(\"" + kTex + "\")\n  }\n  other \"o\" {}\n}\n");
  Bytes b = asset::EncodeMaterial(d);
  auto back = asset::DecodeMaterial(b, "m.vnmat");
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(asset::MarshalMaterial(*back), asset::MarshalMaterial(d));
  EXPECT_EQ(asset::EncodeMaterial(*back), b);
  EXPECT_EQ(back->Values[0].Line, 6);
  EXPECT_EQ(back->Textures.at("T"), (ids::AssetID{0, 11}));
}

TEST(MaterialArtifact, Refusals) {
  Bytes good = asset::EncodeMaterial(parse(kHead + " { params { B=true F=1.5 } }"));
  ASSERT_EQ(decodeText(good), "ok");
  const std::string header = reason("invalid binary artifact header");
  const std::string invalid = reason("truncated, oversized or invalid binary document");
  // One byte less than the smallest frame: eight bytes at the start and 32 of checksum.
  EXPECT_EQ(decodeText(Bytes(good.begin(), good.begin() + 39)), header);
  // Starts like a good artifact but is one byte over the limit. Its checksum is wrong too; the
  // expected header error shows that the size is tested first.
  Bytes huge(asset::MaterialArtifactMax + 1, 0);
  std::copy(good.begin(), good.begin() + 8, huge.begin());
  EXPECT_EQ(decodeText(huge), header);

  Bytes empty = {'V', 'N', 'M', 'T', 1, 0, 1, 0};
  // Room for the checksum and nothing else: the frame is valid and the document in it is empty.
  empty.resize(40);
  rehash(empty);
  EXPECT_EQ(decodeText(empty), invalid);

  // Index 4 is the version byte, changed again below; here it still reports the checksum, so the
  // checksum is tested before the version. Steps of seven reach into the payload and the checksum
  // itself without trying each byte.
  for (size_t i = 4; i < good.size(); i += 7) {
    Bytes b = good;
    b[i] ^= 0x20;
    EXPECT_EQ(decodeText(b), reason("artifact checksum mismatch")) << i;
  }
  Bytes v2 = good;
  v2[4] = 2;
  rehash(v2);
  EXPECT_EQ(decodeText(v2), reason("unsupported artifact version; reimport the source"));
  Bytes extra = good;
  // A document followed by one spare byte must be refused, even under a right checksum.
  extra.insert(extra.end() - 32, 0);
  rehash(extra);
  EXPECT_EQ(decodeText(extra), invalid);

  // The bool byte follows the kind byte 3 of field B; the float marker ends field F.
  const std::string s(good.begin(), good.end());
  // The explicit length 5 is needed because the literal holds zero bytes, at which a plain
  // conversion to string would stop.
  const size_t boolAt = s.find(std::string("B\x01\x00\x00\x00", 5));
  ASSERT_NE(boolAt, std::string::npos);
  Bytes badBool = good;
  // Past the name byte, eight more bytes and the kind byte lies the value, where 2 is neither
  // false nor true.
  badBool[boolAt + 1 + 8 + 1] = 2;
  rehash(badBool);
  EXPECT_EQ(decodeText(badBool), invalid);
  const size_t floatAt = s.find(std::string("F\x01\x00\x00\x00", 5));
  ASSERT_NE(floatAt, std::string::npos);
  const size_t kindAt = floatAt + 1 + 8;
  ASSERT_EQ(good[kindAt], 2);
  // Offset 9 is past the kind byte and the eight bytes of the double, which is the marker; offset
  // 0 is the kind byte itself.
  for (auto [offset, value] : std::vector<std::pair<size_t, uint8_t>>{{9, 2}, {0, 0}, {0, 11}}) {
    Bytes b = good;
    b[kindAt + offset] = value;
    rehash(b);
    EXPECT_EQ(decodeText(b), invalid) << offset << "=" << int(value);
  }
  Bytes nan = good;
  const double q = std::nan("");
  std::memcpy(&nan[kindAt + 1], &q, 8);
  rehash(nan);
  EXPECT_EQ(decodeText(nan), invalid);
  Bytes noName = good;
  noName[floatAt - 4] = 0;  // the length of the name "F"
  rehash(noName);
  // With the length wrong the rest of the data is read out of step, so just a refusal is expected
  // and no certain message.
  EXPECT_NE(decodeText(noName), "ok");
}

TEST(MaterialArtifact, DepthBudgetAndLongStrings) {
  // Node trees made in memory can exceed what the reader takes.
  auto fromNode = [](vt::Node n) { return *asset::materialFromNode(std::move(n), "m.vnmat"); };
  // A new tree for each case. fromNode skips the limits of ParseMaterial, so the decoder is the
  // one that meets these trees.
  auto base = [&] { return *vt::Parse(kHead + " {}", "m"); };
  vt::Node deep = base();
  vt::Node* at = &deep;
  // Each block goes inside the previous one, so the last is at depth 33 with the root at 0; the
  // limit is 32, which the second tree reaches exactly.
  for (int i = 0; i < 33; ++i) {
    at = &at->Blocks.emplace_back();
    at->Head = "n";
  }
  EXPECT_EQ(decodeText(asset::EncodeMaterial(fromNode(deep))), reason("truncated, oversized or invalid binary document"));
  vt::Node ok = base();
  at = &ok;
  for (int i = 0; i < 32; ++i) {
    at = &at->Blocks.emplace_back();
    at->Head = "n";
  }
  EXPECT_EQ(decodeText(asset::EncodeMaterial(fromNode(ok))), "ok");

  vt::Node many = base();
  vt::Node& p = many.Blocks.emplace_back();
  p.Head = "params";
  for (int i = 0; i < 4095; ++i) p.Fields.push_back(vt::Field{"p" + std::to_string(i), vt::Int(1), {}});
  // root, two attributes with values, params, 4095 fields with values: 8196 items.
  EXPECT_EQ(decodeText(asset::EncodeMaterial(fromNode(many))), reason("truncated, oversized or invalid binary document"));
  // 6 + 2 * 4093 = 8192 items, which are still accepted.
  p.Fields.resize(4093);
  EXPECT_EQ(decodeText(asset::EncodeMaterial(fromNode(many))), "ok");

  vt::Node big = base();
  big.Fields.push_back(vt::Field{"note", vt::String(std::string(3u << 20, 'x')), {}});
  EXPECT_EQ(decodeText(asset::EncodeMaterial(fromNode(big))), "ok");
}

// ---- building runtime materials ----------------------------------------------------------

sh::Param param(std::string name, sh::Kind k) {
  sh::Param p;
  p.Name = std::move(name);
  p.Kind = k;
  return p;
}

// A runtime shader over the parameters: uniform ones laid out by std140, samplers given
// the slots they have.
mat::ShaderRef shaderOf(std::vector<sh::Param> ps, std::vector<std::string> keywords = {}) {
  std::vector<sh::Kind> kinds;
  for (const auto& p : ps)
    if (p.Kind != sh::Kind::Sampler2D) kinds.push_back(p.Kind);
  auto layout = sh::Std140(kinds);
  // Advances only past uniforms, so offsets and parameters stay paired when samplers stand between
  // them.
  size_t u = 0;
  for (auto& p : ps)
    if (p.Kind != sh::Kind::Sampler2D) p.Offset = layout.Offsets[u++];
  auto s = std::make_shared<mat::Shader>();
  s->Name = "Test";
  s->Keywords = std::move(keywords);
  // The only variant has mask 0, so a material whose keywords set a bit cannot be built.
  s->Variants.push_back(mat::Variant{0, {}});
  s->Schema = mat::NewSchema(std::move(ps), layout.Size, 0);
  return s;
}

mat::ShaderRef testShader() {
  sh::Param speed = param("Speed", sh::Kind::Float);
  speed.Former = {"Velocity"};
  sh::Param mode = param("Mode", sh::Kind::Int);
  mode.Enum = {"Slow", "Fast"};
  sh::Param tint3 = param("Tint3", sh::Kind::Vec3);
  tint3.Color = true;
  sh::Param tint4 = param("Tint4", sh::Kind::Vec4);
  tint4.Color = true;
  sh::Param tex = param("Tex", sh::Kind::Sampler2D);
  tex.Slot = 2;
  sh::Param normal = param("NormalMap", sh::Kind::Sampler2D);
  normal.Slot = 1;
  normal.Normal = true;
  sh::Param emission = param("EmissionMap", sh::Kind::Sampler2D);
  emission.Slot = 10;
  emission.Emission = true;
  return shaderOf({speed, mode, param("Flag", sh::Kind::Bool), tint3, tint4, param("Plain", sh::Kind::Vec4), tex,
                   normal, emission});
}

// One line per problem: code, @, line, a ~ for a warning, then the message.
std::string texts(const std::vector<mat::Problem>& ps) {
  std::string out;
  for (const auto& p : ps) out += p.Code + "@" + std::to_string(p.Line) + (p.Warn ? "~" : "") + " " + p.Msg + "\n";
  return out;
}

TEST(MaterialBuild, PreparedValues) {
  auto s = testShader();
  auto d = parse(kHead + " {\n  params {\n    Velocity=2\n    Mode=Fast\n    Tint3=#ff000080\n    Tint4=#ff000080\n"
                 "    Plain=#ff000080\n    Unknown=1\n  }\n}\n");
  auto v = d.preparedValues(*s);
  ASSERT_EQ(v.size(), 6u);
  // Velocity is an int under a former name, so both the rename and the widening to Float are
  // tested.
  EXPECT_EQ(v[0].Name, "Speed");
  EXPECT_EQ(v[0].Kind, sh::Kind::Float);
  EXPECT_EQ(v[1].Int, 1);
  EXPECT_EQ(v[1].Lanes[0], 1.0f);
  EXPECT_EQ(v[2].Kind, sh::Kind::Vec3);
  EXPECT_EQ(v[2].N, 3);
  EXPECT_EQ((std::array<float, 3>{v[2].Lanes[0], v[2].Lanes[1], v[2].Lanes[2]}), (std::array<float, 3>{1, 0, 0}));
  const float lin = vorn::core::mathx::SRGBToLinear(128.0f / 255.0f);
  // 0x80 is used because 0 and 1 are unchanged by the conversion. Alpha stays 128/255, and Plain,
  // not marked as a colour, stays as written in all four lanes.
  auto d2 = parse(kHead + " { params { Tint4=#80808080 Plain=#80808080 } }").preparedValues(*s);
  EXPECT_EQ(d2[0].Lanes, (std::array<float, 4>{lin, lin, lin, 128.0f / 255.0f}));
  EXPECT_EQ(d2[1].Lanes, (std::array<float, 4>{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}));
  EXPECT_EQ(v[5].Name, "Unknown");
  auto bad = parse(kHead + " { params { Mode=Turbo Tint4=[0.5, 0.5, 0.5, 1] } }").preparedValues(*s);
  EXPECT_EQ(bad[0].Int, -1);
  EXPECT_EQ(bad[0].N, -1);
  EXPECT_EQ(bad[1].Lanes[0], 0.5f);  // a list is not linearised
}

TEST(MaterialBuild, ValidateAndBuild) {
  auto s = testShader();
  EXPECT_EQ(texts(parse(kHead + " {}").Validate(nullptr)), "MAT004@0 shader schema is unavailable\n");
  EXPECT_EQ(parse(kHead + " {}").Build("m", nullptr, nullptr).first, nullptr);

  auto twice = parse(kHead + " {\n  params {\n    Speed=1\n    Velocity=2\n  }\n}\n");
  EXPECT_EQ(texts(twice.Validate(s.get())),
            "MAT002@4 Speed is explicitly assigned through multiple current/former names\n");
  EXPECT_EQ(twice.Build("m", s, nullptr).first, nullptr);

  // An int is widened for a Float parameter but not for a Bool.
  auto flag = parse(kHead + " {\n  params {\n    Flag=1\n  }\n}\n");
  EXPECT_EQ(texts(flag.Validate(s.get())), "MAT002@3 Flag takes bool, got int\n");

  auto mode = parse(kHead + " {\n  params {\n    Mode=Turbo\n  }\n}\n");
  EXPECT_NE(texts(mode.Validate(s.get())), "");

  auto good = parse(kHead + " {\n  params {\n    Speed=2\n    Mode=Fast\n    Tint4=#ffffffff\n    Extra=5\n"
                    "    Tex=asset(\"00000000000000000000000000000000\")\n  }\n}\n");
  int calls = 0;
  auto [m, problems] = good.Build("mine", s, [&](const ids::AssetID&, mat::Tex&) {
    ++calls;
    return false;
  });
  ASSERT_NE(m, nullptr) << texts(problems);
  EXPECT_EQ(calls, 0);  // a zero reference binds an empty texture without asking
  EXPECT_EQ(texts(problems), "MAT001@6~ Test has no parameter Extra; the value stays in the file\n");
  EXPECT_EQ(m->Name, "mine");
  EXPECT_EQ((*m->Get("Speed"))[0], 2.0f);
  EXPECT_EQ(*m->GetInt("Mode"), 1);
  EXPECT_TRUE(m->Explicit("Tint4"));
  // The document sets no blend, so the shader's own is taken.
  EXPECT_EQ(m->Blend(), sh::Blend::Premultiplied);
  EXPECT_TRUE(m->RetainedReference("Extra") == std::nullopt);
}

mat::Tex binding(bool regionOnly, bool normal) {
  // Leaves EmissionMode at its default, so no case here binds an emission texture successfully.
  mat::Tex t;
  t.Texture = {1, 1};
  t.RegionOnly = regionOnly;
  t.NormalMap = normal;
  return t;
}

TEST(MaterialBuild, Textures) {
  auto s = testShader();
  const std::string ref = "asset(\"" + kTex + "\")";
  struct Case {
    const char* param;
    bool resolves;
    mat::Tex binding;
    std::string want;  // the problems; "null" prefix when no material comes back
  } cases[] = {
      {"Tex", false, {}, "null MAT004@3 Tex texture asset " + kTex + " cannot be resolved\n"},
      {"NormalMap", false, {}, "MAT004@3~ explicit normal NormalMap (" + kTex + ") is unresolved; reference retained, flat fallback\n"},
      {"EmissionMap", false, {},
       "MAT004@3~ explicit emission EmissionMap (" + kTex + ") is unresolved; reference retained, uniform emission fallback\n"},
      {"NormalMap", true, {},
       "null MAT004@3 NormalMap requires an asset imported with normal semantics (linear, without premultiplication)\n"},
      {"EmissionMap", true, {}, "null MAT004@3 EmissionMap requires an asset imported as emission RGB or emission mask\n"},
      {"Tex", true, binding(true, false),
       "null MAT004@3 Tex requires a compatible texture; only @normal and @emission accept their own region mapping\n"},
      {"Tex", true, binding(false, false), ""},
      {"NormalMap", true, binding(false, true), ""},
  };
  for (const auto& c : cases) {
    auto d = parse(kHead + " {\n  params {\n    " + c.param + "=" + ref + "\n  }\n}\n");
    // The resolver fills t even when it returns false; only the return value decides whether the
    // binding is used.
    auto [m, problems] = d.Build("m", s, [&](const ids::AssetID& id, mat::Tex& t) {
      EXPECT_EQ(id, (ids::AssetID{0, 11}));
      t = c.binding;
      return c.resolves;
    });
    EXPECT_EQ((m ? "" : "null ") + texts(problems), c.want) << c.param;
  }
  // Without a resolver every reference is unresolved.
  auto [m, problems] = parse(kHead + " {\n  params {\n    Tex=" + ref + "\n  }\n}\n").Build("m", s, nullptr);
  EXPECT_EQ(m, nullptr);
}

TEST(MaterialBuild, VariantsAndBlend) {
  std::vector<std::string> keywords;
  // K0 to K32: one more than a 32-bit mask has bits.
  for (int i = 0; i < 33; ++i) keywords.push_back("K" + std::to_string(i));
  auto s = shaderOf({param("X", sh::Kind::Float)}, keywords);
  // A keyword at position 32 adds no bit, so the material takes variant 0.
  auto [m, problems] = parse(kHead + " { blend=additive variants=[K32] }").Build("m", s, nullptr);
  ASSERT_NE(m, nullptr) << texts(problems);
  EXPECT_EQ(m->Mask(), 0u);
  EXPECT_EQ(m->Blend(), sh::Blend::Additive);
  // K1 would need a variant with bit 1 set. The wording is not that of Build's own MAT003, so the
  // problem came from Validate and the build stopped before Material::New.
  auto [none, why] = parse(kHead + " { variants=[K1] }").Build("m", s, nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(texts(why), "MAT003@0 Test does not list the variant K1\n");
}

}  // namespace asset_material_test
