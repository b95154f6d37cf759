/*
 * Checks the built-in assets through their public functions against worked values: exact pixels,
 * row positions, sample counts and artifact bytes. Identity of the returned pointers is compared
 * where data is meant to be shared. Texts and artifacts are parsed or decoded again, so these
 * tests also rest on the parser and the decoders. Many expected numbers follow from the table
 * order, the id layout and the generator constants; a change to one of those needs the matching
 * numbers here changed as well.
 */
#include "vorn/asset/builtin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/render/texture/texture.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace render = vorn::render;
namespace sh = vorn::render::shader;
namespace vt = vorn::format::vntext;

namespace asset_builtin_test {

TEST(Builtins, ParticleMasks) {
  auto at = [](const render::texture::Data& d, int x, int y) { return d.Pixels[size_t(y * 24 + x) * 4]; };
  // Binding a reference through the temporary pointer works because the static slot keeps the
  // streak alive; with a texture made on each call, such as the white one, it would dangle.
  const auto& streak = *asset::BuiltinTexture(asset::BuiltinID(0xd01));
  EXPECT_EQ(streak.Width, 24);
  EXPECT_TRUE(streak.Premultiplied);
  EXPECT_FALSE(streak.NonColor);
  EXPECT_EQ(streak.Pixels.size(), 2304u);
  for (int y : {11, 12}) {
    for (int x = 0; x < 24; ++x) {
      // Column 10 has its centre at -0.125, stretched to -0.6875; the radius 0.689 gives h = 0.467
      // and 255 · 0.450 + 0.5, cut to 115. Columns 11 and 12 lie within radius 1/3 and saturate,
      // while columns 9 and 14 are stretched past 1.
      const int want = x == 10 || x == 13 ? 115 : (x == 11 || x == 12 ? 255 : 0);
      EXPECT_EQ(at(streak, x, y), want) << x << "," << y;
      for (size_t c = 1; c < 4; ++c) EXPECT_EQ(streak.Pixels[size_t(y * 24 + x) * 4 + c], want);
    }
  }
  // At the top edge even the middle columns reach a radius of 0.985, whose value of 0.36 rounds to
  // 0.
  for (int x = 0; x < 24; ++x) EXPECT_EQ(at(streak, x, 0), 0);
  const auto puffRef = asset::BuiltinTexture(asset::BuiltinID(0xd00));
  const auto& puff = *puffRef;
  EXPECT_EQ(at(puff, 0, 0), 0);
  EXPECT_EQ(at(puff, 23, 23), 0);
  for (int y : {11, 12}) {
    // The shift of the outline moves column 0 from -0.958 to -0.892, further inside the radius of
    // 1, which leaves 18.
    EXPECT_EQ(at(puff, 0, y), 18);
    // The saturated run is off centre for the same reason: columns 7 to 14 fall within radius 1/3
    // and column 15 does not.
    for (int x = 7; x <= 14; ++x) EXPECT_EQ(at(puff, x, y), 255);
  }
  EXPECT_EQ(asset::BuiltinTexture(asset::BuiltinID(0xd00)), puffRef);  // computed once and shared
}

TEST(Builtins, TableAndSpace) {
  const auto& t = asset::Builtins();
  // Seven rows listed in makeTable itself, 4 sounds, 13 animation rows and 19 material rows.
  ASSERT_EQ(t.size(), 43u);
  EXPECT_EQ(t[0].Name, "engine/meshes/cube");
  EXPECT_EQ(t[6].ID.Lo, 0x10u);
  EXPECT_EQ(t[7].Name, "engine/audio/beep");
  // Animation rows begin at 11, so index 18 is the eighth runner frame and 23 the controller at
  // the end of the group.
  EXPECT_EQ(t[18].Name, "engine/sprites/runner_7");
  EXPECT_EQ(t[23].Kind, "animctrl");
  EXPECT_EQ(t[24].Name, "engine/materials/unlit");
  EXPECT_EQ(t[24].Kind, "material");
  EXPECT_EQ(t[25].Name, "engine/shaders/unlit");
  EXPECT_EQ(t[25].Kind, "shader");
  // Materials and shaders alternate from 24, so the ninth pair ends at 24 + 2 · 8 + 1 = 41 with
  // shader 0xc88.
  EXPECT_EQ(t[41].ID.Lo, 0xc88u);
  EXPECT_EQ(t[42].Name, "engine/textures/material-noise");
  EXPECT_EQ(t[11].ID.String(), "b1900000000000000000000000000b00");
  for (const auto& b : t) EXPECT_TRUE(asset::IsBuiltin(b.ID)) << b.Name;

  EXPECT_EQ(asset::LookupBuiltin(ids::AssetID{asset::BuiltinHigh, 0xc83})->Name, "engine/shaders/dissolve");
  EXPECT_FALSE(asset::LookupBuiltin(ids::AssetID{}).has_value());
  // 0x5 lies in the built-in space but has no row; membership in the space, tested below, looks at
  // the high word alone.
  EXPECT_FALSE(asset::LookupBuiltin(ids::AssetID{asset::BuiltinHigh, 0x5}).has_value());
  EXPECT_EQ(asset::builtinMaterialEntries().size(), 19u);
  EXPECT_EQ(asset::builtinAnimEntries().size(), 13u);

  EXPECT_TRUE(asset::IsBuiltin(ids::AssetID{asset::BuiltinHigh, 0x999}));
  EXPECT_FALSE(asset::IsBuiltin(ids::AssetID{0, 0x10}));
  EXPECT_FALSE(asset::IsBuiltin(ids::AssetID{asset::BuiltinHigh + 1, 0x10}));
}


// Body, eye and empty pixels of a runner frame as text rows: '#' body, 'o' eye.
std::vector<std::string> rows(const render::texture::Data& d) {
  std::vector<std::string> out(16, std::string(16, '.'));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = &d.Pixels[size_t(y * 16 + x) * 4];
      if (p[3] == 0) continue;
      // Red alone tells the colours apart, 236 for the body and 24 for the eyes; a visible pixel
      // of another colour shows up as '?' and breaks the comparison.
      out[y][x] = p[0] == 236 ? '#' : (p[0] == 24 ? 'o' : '?');
    }
  return out;
}

int count(const std::vector<std::string>& r, char c) {
  int n = 0;
  for (const auto& row : r) n += int(std::count(row.begin(), row.end(), c));
  return n;
}

TEST(Builtins, RunnerFrames) {
  const auto f0 = rows(asset::runnerFrame(0));
  // The 8 × 7 body loses 4 corners and 2 eye pixels, leaving 50; two legs of 5 rows bring it to
  // 60.
  EXPECT_EQ(count(f0, '#'), 60);
  EXPECT_EQ(count(f0, 'o'), 2);
  EXPECT_EQ(f0[5].substr(4, 8), "#####oo#");
  // At phase 0 both swings are 0, so the legs hang straight down in columns 6 and 9.
  for (int y = 10; y <= 14; ++y) EXPECT_EQ(f0[y], "......#..#......") << y;
  EXPECT_EQ(f0[3], ".....######.....");

  const auto f2 = rows(asset::runnerFrame(2));
  // With the body one row higher each leg has 6 rows, so 50 + 12 pixels, none of them shared by
  // the crossing legs.
  EXPECT_EQ(count(f2, '#'), 62);
  EXPECT_EQ(f2[4].substr(9, 2), "oo");
  EXPECT_EQ(f2[2], ".....######.....");
  EXPECT_EQ(f2[8], ".....######.....");
  EXPECT_EQ(f2[14], "......#..#......");  // leg 0 ends at 9, leg 1 at 6: they cross
  EXPECT_EQ(f2[9], "......#..#......");

  for (int n = 0; n < 8; ++n) {
    const auto f = rows(asset::runnerFrame(n));
    const bool bob = f[2] != std::string(16, '.');
    // Row 2 is filled only when the body is raised. In frame 4 the computed sine of half a turn is
    // at most a tiny number, which rounds to 0.
    EXPECT_EQ(bob, n != 0 && n != 4) << n;
  }
  const auto d = asset::runnerFrame(1);
  EXPECT_EQ(d.Width, 16);
  EXPECT_EQ(d.Format, vorn::gpu::FormatSRGBA8);
  EXPECT_TRUE(d.Premultiplied);
  // Frames are made once and shared; the white texture is new on every call.
  EXPECT_EQ(asset::BuiltinTexture(asset::BuiltinID(0xb03)), asset::BuiltinTexture(asset::BuiltinID(0xb03)));
  auto w1 = asset::BuiltinTexture(asset::BuiltinID(0x10));
  auto w2 = asset::BuiltinTexture(asset::BuiltinID(0x10));
  ASSERT_NE(w1, nullptr);
  EXPECT_NE(w1, w2);
  EXPECT_EQ(w1->Pixels, (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(w1->Format, vorn::gpu::FormatSRGBA8);
  EXPECT_EQ(asset::BuiltinTexture(asset::BuiltinID(0x999)), nullptr);
  EXPECT_EQ(asset::BuiltinTexture(ids::AssetID{0, 0x10}), nullptr);
}

TEST(Builtins, FramesAreMadeOnceUnderConcurrentFirstUse) {
  std::vector<std::shared_ptr<const render::texture::Data>> got(8);
  std::vector<std::thread> ts;
  // Each thread writes its own element, so got needs no lock. No other test here asks
  // BuiltinTexture for 0xb05, so the threads compete for its first use.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { got[i] = asset::BuiltinTexture(asset::BuiltinID(0xb05)); });
  for (auto& t : ts) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(Builtins, Meshes) {
  auto cube = asset::BuiltinMesh(asset::BuiltinID(0x1));
  ASSERT_TRUE(cube);
  EXPECT_TRUE(cube->Validate());
  // The cube has edge 1 and the plane side 10, and each reaches half its size from the origin,
  // hence 0.5 here and 5 below.
  EXPECT_EQ(cube->Bounds.Max.X, 0.5f);
  auto plane = asset::BuiltinMesh(asset::BuiltinID(0x2));
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->Bounds.Max.X, 5.0f);
  EXPECT_TRUE(asset::BuiltinMesh(asset::BuiltinID(0x3)));
  EXPECT_TRUE(asset::BuiltinMesh(asset::BuiltinID(0x4)));
  EXPECT_FALSE(asset::BuiltinMesh(asset::BuiltinID(0x5)));
  // The low word alone would name the cube; the wrong high word must rule it out.
  EXPECT_FALSE(asset::BuiltinMesh(ids::AssetID{1, 1}));
}

TEST(Builtins, ClipAndControllerTexts) {
  auto run = vt::Parse(*asset::BuiltinAnimText(asset::BuiltinID(0xb10)), "run");
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Head, "anim");
  EXPECT_EQ(run->Attr("length")->Float(), 0.8);
  const vt::Node* frames = run->Block("frames");
  ASSERT_NE(frames, nullptr);
  const auto& sprites = frames->Field("sprites")->List();
  ASSERT_EQ(sprites.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(sprites[i].Str(), asset::BuiltinID(0xb00 + i).String());
  int footsteps = 0;
  run->EachBlock("event", [&](const vt::Node& e) { footsteps += e.Attr("name")->Str() == "Footstep"; });
  EXPECT_EQ(footsteps, 2);

  auto jump = vt::Parse(asset::jumpClipText(), "jump");
  ASSERT_TRUE(jump);
  const auto& one = jump->Block("frames")->Field("sprites")->List();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Str(), "b1900000000000000000000000000b02");

  for (uint64_t low : {0xb11, 0xb13}) {
    auto clip = vt::Parse(*asset::BuiltinAnimText(asset::BuiltinID(low)), "clip");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Block("track")->Attr("prop")->Str(), "transform.rotation");
  }
  EXPECT_FALSE(asset::BuiltinAnimText(asset::BuiltinID(0xb14)));
  // 0xb20 has a row, yet its text comes from platformerCtrlText, so the clip lookup must refuse
  // it.
  EXPECT_FALSE(asset::BuiltinAnimText(asset::BuiltinID(0xb20)));

  auto ctrl = vt::Parse(asset::platformerCtrlText(), "ctrl");
  ASSERT_TRUE(ctrl) << ctrl.error().Text();
  EXPECT_EQ(ctrl->Field("entry")->Str(), "Idle");
  int params = 0, states = 0, transitions = 0;
  ctrl->EachBlock("param", [&](const vt::Node&) { ++params; });
  ctrl->EachBlock("state", [&](const vt::Node&) { ++states; });
  ctrl->EachBlock("transition", [&](const vt::Node&) { ++transitions; });
  EXPECT_EQ(params, 3);
  EXPECT_EQ(states, 4);
  // Idle and Run lead to each other, "any" leads to Jump and to Hit, and both of those return to
  // Idle: 2 + 2 + 2.
  EXPECT_EQ(transitions, 6);
  EXPECT_EQ(ctrl->Block("state", "Hit")->Attr("clip")->Str(), asset::BuiltinID(0xb13).String());
}

TEST(BuiltinSounds, ArtifactsAndWAV) {
  struct Case {
    uint64_t low;
    size_t samples;
    const char* bus;
    bool loops;
  } cases[] = {{0xa01, 4800, "sfx", false}, {0xa02, 1120, "ui", false}, {0xa03, 64000, "ambience", true},
               {0xa04, 256000, "music", true}};
  for (const auto& c : cases) {
    auto bytes = asset::BuiltinAudio(asset::BuiltinID(c.low));
    ASSERT_NE(bytes, nullptr) << c.low;
    EXPECT_EQ(asset::BuiltinAudio(asset::BuiltinID(c.low)), bytes);  // synthesised once
    auto a = asset::DecodeAudio(*bytes);
    ASSERT_TRUE(a) << a.error().Text();
    EXPECT_EQ(a->Format, asset::AudioWAV);
    EXPECT_EQ(a->Rate, 32000);
    EXPECT_EQ(a->Channels, 1);
    EXPECT_EQ(a->Frames, int64_t(c.samples));
    EXPECT_EQ(a->LoopStart, 0);
    // Looping is expressed by the range from 0 to the frame count; the Loop flag stays false even
    // for Hum and Melody.
    EXPECT_EQ(a->LoopEnd, c.loops ? int64_t(c.samples) : 0);
    EXPECT_EQ(a->Gain, 1.0f);
    EXPECT_EQ(a->Bus, c.bus);
    EXPECT_FALSE(a->Stream);
    EXPECT_FALSE(a->Loop);
    // A 44-byte header and two bytes for each mono sample: Click gives 44 + 2240 = 2284.
    ASSERT_EQ(a->Data.size(), 44 + 2 * c.samples);
    EXPECT_EQ(std::string(a->Data.begin(), a->Data.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(a->Data.begin() + 8, a->Data.begin() + 16), "WAVEfmt ");
    uint32_t riff = 0;
    // The bytes are copied into a host integer, so the comparison expects a little-endian machine.
    std::memcpy(&riff, &a->Data[4], 4);
    EXPECT_EQ(riff, 36 + 2 * c.samples);
    // The fades of the short sounds make their first sample silent.
    if (!c.loops) {
      EXPECT_EQ(a->Data[44] | a->Data[45], 0) << c.low;
    }
  }
  EXPECT_EQ(asset::BuiltinAudio(asset::BuiltinID(0xa00)), nullptr);
  EXPECT_EQ(asset::BuiltinAudio(asset::BuiltinID(0xa05)), nullptr);
  EXPECT_EQ(asset::BuiltinAudio(ids::AssetID{0, 0xa01}), nullptr);
  auto beep = asset::DecodeAudio(*asset::BuiltinAudio(asset::BuiltinID(0xa01)));
  EXPECT_EQ(beep->Data.size(), 9644u);
}

TEST(BuiltinSounds, PCMConversion) {
  const float samples[] = {1.5f, -1.5f, 0.5f, -0.5f, 0.0f};
  auto wav = asset::pcm16WAV(samples, 32000);
  ASSERT_EQ(wav.size(), 44u + 10u);
  auto at = [&](size_t i) { return int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8)); };
  EXPECT_EQ(at(0), 32767);
  // Clamped to -1 first, then scaled by 32767, so -32768 is never produced.
  EXPECT_EQ(at(1), -32767);
  // 0.5 · 32767 = 16383.5, and halves go away from zero on both sides, hence 16384 and -16384.
  EXPECT_EQ(at(2), 16384);
  EXPECT_EQ(at(3), -16384);
  EXPECT_EQ(at(4), 0);
  // For 10 data bytes the size field is 36 + 10 = 46. The rate 32000 is 0x7d00 and the byte rate,
  // twice that, 0xfa00, each stored low byte first.
  const uint8_t head[] = {'R', 'I', 'F', 'F', 46, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                          0x00, 0x7d, 0, 0, 0x00, 0xfa, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 10, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), std::vector<uint8_t>(std::begin(head), std::end(head)));
}

TEST(BuiltinMaterials, NamesAndTable) {
  struct Case {
    const char* name;
    uint64_t material;  // 0: not found
  } cases[] = {{"Default", 0xc00}, {"dEFAULT", 0xc00}, {"UNLIT", 0xc00}, {"litmesh2d", 0xc07},
               {"PostTint", 0xc08}, {"Post Tint", 0}, {"", 0}, {"Lit ", 0}};
  for (const auto& c : cases) {
    auto m = asset::BuiltinMaterialNamed(c.name);
    auto s = asset::BuiltinShaderNamed(c.name);
    if (c.material == 0) {
      EXPECT_FALSE(m) << c.name;
      EXPECT_FALSE(s) << c.name;
    } else {
      ASSERT_TRUE(m && s) << c.name;
      EXPECT_EQ(*m, asset::BuiltinID(c.material)) << c.name;
      // Each shader's low word is its material's plus 0x80, so one expected number covers both
      // lookups.
      EXPECT_EQ(*s, asset::BuiltinID(c.material + 0x80)) << c.name;
    }
  }
  // Ids of the right row but the wrong column: each lookup must accept only its own.
  EXPECT_FALSE(asset::BuiltinShader(asset::BuiltinID(0xc00)));
  EXPECT_FALSE(asset::BuiltinMaterial(asset::BuiltinID(0xc80)));
  const auto entries = asset::builtinMaterialEntries();
  ASSERT_EQ(entries.size(), 19u);
  EXPECT_EQ(entries[0].Name, "engine/materials/unlit");
  EXPECT_EQ(entries[1].Name, "engine/shaders/unlit");
  EXPECT_EQ(entries[18].Name, "engine/textures/material-noise");
}

TEST(BuiltinMaterials, NoiseTexture) {
  const auto& n = asset::builtinNoiseTexture();
  EXPECT_EQ(n->Width, 64);
  EXPECT_EQ(n->Height, 64);
  EXPECT_EQ(n->Format, vorn::gpu::FormatRGBA8);
  EXPECT_TRUE(n->NonColor);
  EXPECT_FALSE(n->Premultiplied);
  ASSERT_EQ(n->Pixels.size(), 16384u);
  const uint8_t want[] = {81, 224, 123, 1};
  // Red, green and blue repeat one value and alpha is 255; the four wanted values pin the seed and
  // the shift steps.
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(n->Pixels[i * 4 + c], want[i]) << i;
    EXPECT_EQ(n->Pixels[i * 4 + 3], 255);
  }
  EXPECT_EQ(asset::BuiltinTexture(asset::BuiltinID(0xc40)), n);
}

TEST(BuiltinMaterials, MaterialArtifacts) {
  for (const auto& row : asset::BuiltinMaterialTable()) {
    auto bytes = asset::BuiltinMaterial(asset::BuiltinID(row.Material));
    ASSERT_TRUE(bytes) << row.Name;
    const bool dissolve = row.Name == "Dissolve";
    EXPECT_EQ(bytes->size(), dissolve ? 231u : 151u) << row.Name;
    auto doc = asset::DecodeMaterial(*bytes, std::string(row.Name));
    ASSERT_TRUE(doc) << doc.error().Text();
    EXPECT_EQ(doc->Shader, asset::BuiltinID(row.Shader));
    EXPECT_FALSE(doc->HasBlend);
    EXPECT_TRUE(doc->Variants.empty());
    if (dissolve) {
      ASSERT_EQ(doc->Textures.size(), 1u);
      EXPECT_EQ(doc->Textures.at("Noise"), asset::BuiltinID(0xc40));
      EXPECT_EQ(doc->Values[0].Line, 3);
    } else {
      EXPECT_TRUE(doc->Values.empty());
    }
    // Decoding and encoding again must give back the same bytes, so the prepared artifacts have to
    // match what EncodeMaterial writes.
    EXPECT_EQ(asset::EncodeMaterial(*doc), std::vector<uint8_t>(bytes->begin(), bytes->end()));
  }
  // The worked layout of the Unlit material, byte for byte up to its digest.
  auto unlit = *asset::BuiltinMaterial(asset::BuiltinID(0xc00));
  std::string head(unlit.begin(), unlit.begin() + 119);
  // The lengths are passed explicitly because the literals contain zero bytes, at which a plain C
  // string would end. The pieces add up to 119 bytes, leaving 32 of the 151 for the digest.
  std::string want = std::string("VNMT\x01\x00\x01\x00", 8) + std::string("\x08\x00\x00\x00material", 12) +
                     std::string("\x00\x00\x00\x00\x02\x00\x00\x00", 8) + std::string("\x07\x00\x00\x00version", 11) +
                     std::string("\x01\x00\x00\x00\x0a\x00\x00\x00", 8) + std::string("\x01\x01\x00\x00\x00\x00\x00\x00\x00", 9) +
                     std::string("\x06\x00\x00\x00shader", 10) + std::string("\x01\x00\x00\x00\x14\x00\x00\x00", 8) +
                     std::string("\x07\x20\x00\x00\x00", 5) + asset::BuiltinID(0xc80).String() +
                     std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(head, want);
  // The manifest is embedded beside the artifacts and must be found at its exact size of 152
  // bytes.
  auto manifest = asset::detail::embeddedMaterialFiles();
  bool found = false;
  for (const auto& [path, bytes] : manifest)
    if (path == "res/materials/manifest.txt") found = bytes.size() == 152;
  EXPECT_TRUE(found);
}

TEST(BuiltinMaterials, ShaderArtifacts) {
  struct Case {
    const char* name;
    sh::Domain domain;
    sh::Blend blend;
    uint32_t features;
    int size;
    int lanes;
    bool vertex;
    std::vector<std::string> params;
  } cases[] = {
      {"Unlit", sh::Domain::Sprite, sh::Blend::Premultiplied, 18, 0, 1, false, {"Opacity"}},
      {"Additive", sh::Domain::Sprite, sh::Blend::Additive, 18, 0, 1, false, {"Opacity", "Intensity"}},
      {"Flash", sh::Domain::Sprite, sh::Blend::Premultiplied, 2, 0, 3, false, {"Flash", "FlashColor", "Opacity"}},
      {"Dissolve", sh::Domain::Sprite, sh::Blend::Premultiplied, 2, 32, 1, false,
       {"Noise", "Threshold", "NoiseScale", "EdgeWidth", "EdgeColor", "Opacity"}},
      {"Outline", sh::Domain::Sprite, sh::Blend::Premultiplied, 2, 0, 3, false, {"Thickness", "OutlineColor", "Opacity"}},
      {"PixelSnap", sh::Domain::Sprite, sh::Blend::Premultiplied, 2, 16, 1, true, {"GridPixels", "Strength", "Opacity"}},
      {"Lit", sh::Domain::Sprite, sh::Blend::Premultiplied, 7, 0, 3, false,
       {"NormalMap", "EmissionMap", "NormalStrength", "EmissionColor", "EmissionIntensity", "ReceiveShadows"}},
      {"LitMesh2D", sh::Domain::Mesh2D, sh::Blend::Premultiplied, 7, 0, 3, false,
       {"NormalMap", "EmissionMap", "NormalStrength", "EmissionColor", "EmissionIntensity", "ReceiveShadows"}},
      {"PostTint", sh::Domain::Postfx, sh::Blend::Premultiplied, 0, 16, 0, false, {"Strength"}},
  };
  for (const auto& c : cases) {
    auto id = asset::BuiltinShaderNamed(c.name);
    ASSERT_TRUE(id);
    auto bytes = asset::BuiltinShader(*id);
    ASSERT_TRUE(bytes) << c.name;
    auto a = asset::DecodeShader(*bytes);
    ASSERT_TRUE(a) << c.name << ": " << a.error().Text();
    EXPECT_EQ(a->Validation, asset::ValidationSchema | asset::ValidationReference) << c.name;
    EXPECT_EQ(a->Domain, c.domain) << c.name;
    EXPECT_EQ(a->Blend, c.blend) << c.name;
    EXPECT_EQ(a->Features, c.features) << c.name;
    EXPECT_EQ(a->Size, c.size) << c.name;
    EXPECT_EQ(a->Lanes, c.lanes) << c.name;
    EXPECT_EQ(a->Vertex, c.vertex) << c.name;
    EXPECT_TRUE(a->Keywords.empty()) << c.name;
    // Without keywords there is a single variant, the one with mask 0.
    ASSERT_EQ(a->Variants.size(), 1u) << c.name;
    EXPECT_EQ(a->Variants[0].Mask, 0u);
    std::vector<std::string> names;
    for (const auto& p : a->Params) names.push_back(p.Name);
    // Compared as a list, so the order of the parameters counts too.
    EXPECT_EQ(names, c.params) << c.name;
    std::string lower = c.name;
    for (char& ch : lower) ch = char(std::tolower(ch));
    ASSERT_FALSE(a->Files.empty());
    EXPECT_EQ(a->Files[0], "engine://shaders/materials/" + lower + ".vnshader");
    const bool sprite = std::string(c.name) != "LitMesh2D" && std::string(c.name) != "PostTint";
    const bool lit = std::string(c.name).starts_with("Lit");
    // The shader's own source comes first, then sprite.glsl, then lighting.glsl. Lit has all
    // three, LitMesh2D its own and the lighting, PostTint just its own.
    std::vector<std::string> files = {a->Files[0]};
    if (sprite) files.push_back("engine://shaders/include/sprite.glsl");
    if (lit) files.push_back("engine://shaders/include/lighting.glsl");
    EXPECT_EQ(a->Files, files) << c.name;
  }
}

TEST(Presets, ComponentOfAPreset) {
  auto doc = [](const char* text) { return *vt::Parse(text, "preset"); };
  const char* type = "particles.ParticleSystem2D";
  // The result points into the parsed document, so good must outlive c. The extra "other" block
  // shows that unrelated blocks are skipped.
  auto good = doc("prefab { node { component \"particles.ParticleSystem2D\" { rate=5 } other {} } }");
  auto c = asset::PresetComponent(good, type);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ((*c)->Field("rate")->Int(), 5);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"prefab { node { component \"particles.ParticleSystem2D\" {} } }", ""},
      {"prefab { node { component \"other.Type\" {} } }", "preset does not match the requested component"},
      {"prefab { node { component \"a\" {} component \"b\" {} } }", "expected a single preset component"},
      {"prefab { node { node {} component \"particles.ParticleSystem2D\" {} } }", "component preset contains a child node"},
      {"prefab { node {} node {} }", "preset does not match the requested component"},
      {"scene { node { component \"particles.ParticleSystem2D\" {} } }", "preset does not match the requested component"},
      {"prefab { node {} }", "preset does not match the requested component"},
  };
  for (const auto& k : cases) {
    // The document is a temporary that dies at the end of this statement, so the pointer in r may
    // be tested for success but not followed.
    auto r = asset::PresetComponent(doc(k.text), type);
    if (*k.want == 0) {
      EXPECT_TRUE(r) << k.text;
    } else {
      ASSERT_FALSE(r) << k.text;
      EXPECT_EQ(r.error().Text(), k.want) << k.text;
    }
  }
}

}  // namespace asset_builtin_test
