/*
 * Checks the texture import settings from outside: the settings table and its defaults, the role
 * and colour space derived from a path plus settings, the findings of validation, the channel
 * references of surfaces, and the facts given for a source or frame. The validation, channel and
 * fact tests start from the sample source that texture() builds, alter it and look at the result.
 * Findings are flattened to text by problems() and compared as whole strings, so their order and
 * exact wording count too. A lookup function supplies facts about other sources; nullptr means
 * there is none.
 */
#include "vorn/asset/texture_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/format/vntext/vntext.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;

namespace asset_texture_settings_test {

// The two numbers are the high and low halves, so kFrame prints as 32 hex digits ending in 2 and
// kNormal as digits ending in 3, the forms that the expected texts below spell out.
const ids::AssetID kSource{0, 1};
const ids::AssetID kFrame{0, 2};
const ids::AssetID kNormal{0, 3};

// The frame covers exactly 16x16, the image size passed by the validation tests, so it adds no
// finding of its own. With a smaller nonzero image the frame would lie outside it and a frames
// finding would join the expected text.
asset::SourceMeta texture(asset::ImportSettings s = asset::TextureDefaults()) {
  asset::SourceMeta m;
  m.ID = kSource;
  m.Importer = "texture";
  m.Settings = std::move(s);
  asset::SourceFrame f;
  f.Name = "walk";
  f.ID = kFrame;
  f.Rect = {0, 0, 16, 16};
  m.Subs.push_back(f);
  return m;
}

// Gives one line per finding, as in "TEX001 padding: ...", with " (missing)" before the line feed
// when Missing is set. No findings give an empty string.
std::string problems(const std::vector<asset::TextureSourceProblem>& ps) {
  std::string out;
  for (const auto& p : ps) out += p.Code + " " + p.Field + ": " + p.Message + (p.Missing ? " (missing)" : "") + "\n";
  return out;
}

TEST(TextureSettings, TableAndDefaults) {
  auto t = asset::TextureSettings();
  // Stops the test on a wrong size, since the lines below index the table as far as t[18].
  ASSERT_EQ(t.size(), 19u);
  EXPECT_EQ(t[0].Name, "role");
  EXPECT_EQ(t[18].Name, "auto_emission");
  // An enum spec lists its choices, while generate_normal carries the roles it applies to; neither
  // key shows up in the other's JSON.
  EXPECT_EQ(asset::TextureSettingSpecJSON(t[2]),
            R"({"name":"colorspace","type":"enum","choices":["auto","srgb","linear"]})");
  EXPECT_EQ(asset::TextureSettingSpecJSON(t[13]), R"({"name":"generate_normal","type":"bool","roles":["height"]})");
  auto d = asset::TextureDefaults();
  EXPECT_EQ(d.Len(), 19u);
  EXPECT_EQ(vt::FormatValue(*d.Get("height_strength")), "1");
  // The 0 passed in differs from the expected 2, so the result has to come from the stored
  // default.
  EXPECT_EQ(d.Int("padding", 0), 2);
  EXPECT_TRUE(asset::ValidateTextureSource(texture(), "hero.png", 16, 16, nullptr).empty());
}

// Starts from empty settings instead of the defaults, so the path and the listed settings decide
// the outcome. The cases fix the precedence: role=height wins over semantic=mask, and data=true
// wins over the _n suffix. The suffix also matches in upper case and with .meta after the image
// extension, and a dot in a directory name does not disturb it.
TEST(TextureSettings, RolesAndColourSpaces) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, vt::Value>> settings;
    std::string role;  // or the error
    std::string srgb;  // "true", "false" or the error
  } cases[] = {
      {"hero.png", {}, "color", "true"},
      {"hero_N.png.meta", {}, "normal", "false"},
      {"a.b/hero_e.png", {}, "emission-rgb", "true"},
      {"hero_EM.png", {}, "emission-mask", "false"},
      {"hero_n.png", {{"data", vt::Bool(true)}}, "data", "false"},
      {"hero.png", {{"semantic", vt::String("mask")}}, "mask", "false"},
      {"hero.png", {{"role", vt::Ident("height")}, {"semantic", vt::String("mask")}}, "height", "false"},
      {"hero.png", {{"role", vt::Ident("shiny")}}, "unsupported texture role \"shiny\"", ""},
      {"hero.png", {{"srgb", vt::Bool(false)}}, "color", "false"},
      {"hero.png", {{"colorspace", vt::Ident("linear")}}, "color", "false"},
      {"hero.png", {{"colorspace", vt::Int(5)}}, "color", "true"},
      {"hero.png", {{"colorspace", vt::Ident("p3")}}, "color", "colorspace must be auto, srgb or linear"},
      {"hero_n.png", {{"colorspace", vt::Ident("srgb")}}, "normal", "normal is linear data and cannot use sRGB colorspace"},
  };
  for (const auto& c : cases) {
    asset::ImportSettings s;
    for (const auto& [k, v] : c.settings) s.Set(k, v);
    auto role = asset::TextureRoleOf(c.path, s);
    EXPECT_EQ(role ? *role : role.error().Text(), c.role) << c.path;
    // An unsupported role leaves nothing to derive a colour space from, which is why that case has
    // an empty srgb column.
    if (!role) continue;
    // Uses the role just derived, so hero_n.png with colorspace=srgb passes the role step and
    // fails here. A colorspace of the integer 5 is not an error at this point: color keeps its
    // sRGB default, and it is validation that reports the value.
    auto srgb = asset::TextureSRGB(*role, s);
    EXPECT_EQ(srgb ? (*srgb ? "true" : "false") : srgb.error().Text(), c.srgb) << c.path;
  }
}

// The cases pin the value types as well as the ranges. An int is accepted for the float
// height_strength, but 2.5 is refused for the int padding; a string is accepted for the enum
// colorspace, but an identifier is refused for the string atlas. For padding, 64 passes while 65
// and -1 fail. An unknown role gives two findings, first for the enum value and then for the role
// derived from it.
TEST(TextureSettings, ValidationFindings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, vt::Value>> settings;
    std::string want;
  } cases[] = {
      {"int strength", {{"height_strength", vt::Int(3)}}, ""},
      {"float padding", {{"padding", vt::Float64(2.5)}}, "TEX001 padding: invalid int value for padding\n"},
      {"padding -1", {{"padding", vt::Int(-1)}}, "TEX001 padding: padding must be in [0,64]\n"},
      {"padding 65", {{"padding", vt::Int(65)}}, "TEX001 padding: padding must be in [0,64]\n"},
      {"padding 64", {{"padding", vt::Int(64)}}, ""},
      {"normal in srgb", {{"role", vt::Ident("normal")}, {"colorspace", vt::String("srgb")}},
       "TEX001 colorspace: normal is linear data and cannot use sRGB colorspace\n"},
      {"unknown role", {{"role", vt::String("shiny")}},
       "TEX001 role: invalid enum value for role\nTEX001 role: unsupported texture role \"shiny\"\n"},
      {"colorspace 5", {{"colorspace", vt::Int(5)}}, "TEX001 colorspace: invalid enum value for colorspace\n"},
      {"strength NaN", {{"height_strength", vt::Float64(NAN)}}, "TEX001 height_strength: invalid float value for height_strength\n"},
      {"strength big", {{"height_strength", vt::Int(70000)}}, "TEX001 height_strength: height strength must be in [0,65536]\n"},
      {"generate without height", {{"generate_normal", vt::Bool(true)}},
       "TEX001 generate_normal: generate_normal requires a height source\n"},
      {"rotate", {{"rotate", vt::Bool(true)}}, "TEX001 rotate: rotated atlas regions are not supported\n"},
      {"trim alone", {{"trim", vt::Bool(true)}}, "TEX001 trim: trim requires an atlas group\n"},
      {"atlas mips", {{"atlas", vt::String("ui")}, {"mips", vt::Bool(true)}},
       "TEX001 mips: atlas mipmaps require per-region mip isolation\n"},
      {"string atlas", {{"atlas", vt::Ident("ui")}}, "TEX001 atlas: invalid string value for atlas\n"},
  };
  for (const auto& c : cases) {
    // Begins with the complete defaults, which have no findings by themselves, so what is reported
    // comes from the values laid over them.
    asset::ImportSettings s = asset::TextureDefaults();
    for (const auto& [k, v] : c.settings) s.Set(k, v);
    EXPECT_EQ(problems(asset::ValidateTextureSource(texture(s), "hero.png", 16, 16, nullptr)), c.want) << c.name;
  }
  // Breaks the ID and the importer together to show that the first finding does not end the
  // validation.
  asset::SourceMeta m = texture();
  m.ID = {};
  m.Importer = "image";
  EXPECT_EQ(problems(asset::ValidateTextureSource(m, "hero.png", 16, 16, nullptr)),
            "TEX001 id: source AssetID must be nonzero\nTEX001 importer: texture metadata requires the texture importer\n");
}

TEST(TextureSettings, Frames) {
  // Validates a source with the given frames and image size. Names are matched to rectangles by
  // index, so there must be at least as many names as rectangles.
  auto frames = [](std::vector<std::array<int64_t, 4>> rects, std::vector<std::pair<std::string, ids::AssetID>> names,
                   int64_t w, int64_t h) {
    asset::SourceMeta m = texture();
    // Drops the sample frame, which is 16 high and would fall outside the 20x8 image used below.
    m.Subs.clear();
    for (size_t i = 0; i < rects.size(); ++i) {
      asset::SourceFrame f;
      f.Name = names[i].first;
      f.ID = names[i].second;
      f.Rect = rects[i];
      m.Subs.push_back(f);
    }
    return problems(asset::ValidateTextureSource(m, "sheet.png", w, h, nullptr));
  };
  // The right edge may touch the image border: 10 + 10 = 20 fits a width of 20, while 11 + 10 = 21
  // in the next case does not.
  EXPECT_EQ(frames({{10, 0, 10, 8}}, {{"a", {0, 9}}}, 20, 8), "");
  EXPECT_EQ(frames({{11, 0, 10, 8}}, {{"a", {0, 9}}}, 20, 8), "TEX001 frames: frame a rectangle is outside the source image\n");
  // A width of 0 turns the bounds check off, even with a height given, so the rectangle refused
  // above now passes.
  EXPECT_EQ(frames({{11, 0, 10, 8}}, {{"a", {0, 9}}}, 0, 8), "");
  // A frame may not reuse the ID of its own source, although no other frame has it.
  EXPECT_EQ(frames({{0, 0, 1, 1}}, {{"a", kSource}}, 0, 0), "TEX001 frames: frame AssetIDs must be distinct and nonzero\n");
  // The second frame repeats ID 9 and has a slash in its name; both are reported, the ID first.
  EXPECT_EQ(frames({{0, 0, 1, 1}, {0, 0, 1, 1}}, {{"a", {0, 9}}, {"a/b", {0, 9}}}, 0, 0),
            "TEX001 frames: frame AssetIDs must be distinct and nonzero\n"
            "TEX001 frames: frame names must be unique, nonempty and contain no path separators\n");
  // A lookup that places a frame id under another source.
  asset::SourceMeta m = texture();
  auto other = [](const ids::AssetID& id) -> std::optional<asset::TextureSourceInfo> {
    asset::TextureSourceInfo i;
    i.ID = id;
    // Names an owner other than kSource, which is what makes the sample frame count as belonging
    // elsewhere.
    i.SourceID = {7, 7};
    return i;
  };
  EXPECT_EQ(problems(asset::ValidateTextureSource(m, "a.png", 16, 16, other)),
            "TEX001 frames: frame AssetID belongs to another source\n");
}

// A zero ID and the source's own ID both address the whole image, whose reference is kept under
// the plain channel name. A frame's ID addresses an entry in a list such as emission_frames.
TEST(TextureChannels, ReadAndWrite) {
  asset::SourceMeta m = texture();
  // The bool tells whether a reference is set. An unset channel is a successful answer with false,
  // but an unknown channel name is an error.
  EXPECT_EQ(asset::TextureChannel(m, {}, "normal")->second, false);
  EXPECT_EQ(asset::TextureChannel(m, {}, "gloss").error().Text(), "unsupported surface channel \"gloss\"");
  ASSERT_TRUE(asset::SetTextureChannel(m, {}, "normal", kNormal, true));
  EXPECT_EQ(*asset::TextureChannel(m, kSource, "normal"), std::pair(kNormal, true));
  ASSERT_TRUE(asset::SetTextureChannel(m, kFrame, "emission", kNormal, true));
  EXPECT_EQ(vt::FormatValue(*m.Settings.Get("emission_frames")),
            "[{ albedo=asset(\"00000000000000000000000000000002\") emission=asset(\"00000000000000000000000000000003\") }]");
  EXPECT_EQ(*asset::TextureChannel(m, kFrame, "emission"), std::pair(kNormal, true));
  // The whole image still has its normal reference here, yet the frame reports none: a frame does
  // not inherit the channels of its source.
  EXPECT_EQ(asset::TextureChannel(m, kFrame, "normal")->second, false);
  // Clearing the last frame entry leaves an empty list behind, whereas clearing the whole-image
  // channel further down removes the setting itself.
  ASSERT_TRUE(asset::SetTextureChannel(m, kFrame, "emission", kNormal, false));
  EXPECT_EQ(vt::FormatValue(*m.Settings.Get("emission_frames")), "[]");
  // The ID is printed in hex, so 99 appears as 63.
  EXPECT_EQ(asset::SetTextureChannel(m, {0, 99}, "normal", kNormal, true).error().Text(),
            "frame 00000000000000000000000000000063 is not in this source");
  ASSERT_TRUE(asset::SetTextureChannel(m, {}, "normal", {}, false));
  EXPECT_FALSE(m.Settings.Has("normal"));

  struct Case {
    vt::Value frames;
    std::string want;
  } cases[] = {
      {vt::Int(1), "normal_frames must be a list of frame references"},
      {*vt::ParseValue("[1]", "v"), "normal_frames needs structured frame references"},
      {*vt::ParseValue("[{ normal=asset(\"00000000000000000000000000000003\") }]", "v"),
       "normal_frames requires a nonzero albedo frame AssetID"},
      {*vt::ParseValue("[{ albedo=asset(\"00000000000000000000000000000002\") }]", "v"),
       "normal must be an asset(ID) reference"},
      {*vt::ParseValue("[{ albedo=asset(\"00000000000000000000000000000002\") normal=asset(\"0000000000000000000000000000000"
                       "3\") }, { albedo=asset(\"00000000000000000000000000000002\") normal=asset(\"00000000000000000000000"
                       "000000003\") }]",
                       "v"),
       "normal_frames repeats frame 00000000000000000000000000000002"},
  };
  // Reading and writing must refuse a malformed list with the same text, so a write reports the
  // bad list instead of replacing it.
  for (const auto& c : cases) {
    asset::SourceMeta x = texture();
    x.Settings.Set("normal_frames", c.frames);
    auto r = asset::TextureFrameChannels(x.Settings, "normal");
    // Guards the next line, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(asset::SetTextureChannel(x, kFrame, "normal", kNormal, true).error().Text(), c.want);
  }
}

TEST(TextureChannels, Validation) {
  // The other sources as a lookup: a normal map, a height map (with and without
  // generated normals) and an emission map of another size.
  auto lookup = [](const ids::AssetID& id) -> std::optional<asset::TextureSourceInfo> {
    asset::TextureSourceInfo i;
    i.ID = id;
    // Makes the ID its own source, so these entries stand for whole images and not for frames.
    i.SourceID = id;
    i.Width = i.Height = 16;
    // Equals the pivot the sample source gets without setting one. Another value would add a pivot
    // finding, as it does for ID 6.
    i.Pivot = {0.5f, 0.5f};
    // IDs 1, 2 and 8 fall to the default and stay unresolved. For the sample frame, ID 2, this
    // gives no finding; as a channel target, 8 is reported as missing.
    switch (id.Lo) {
      case 3: i.Role = "normal"; break;
      case 4: i.Role = "height"; i.GenerateNormal = true; break;
      case 5: i.Role = "height"; break;
      case 6: i.Role = "emission-rgb"; i.Width = 32; i.Pivot = {0, 0}; break;
      default: return std::nullopt;
    }
    return i;
  };
  struct Case {
    const char* name;
    std::string channel;
    ids::AssetID frame, target;
    std::string want;
  } cases[] = {
      {"normal map", "normal", {}, {0, 3}, ""},
      {"height with normals", "normal", {}, {0, 4}, ""},
      {"height without normals", "normal", {}, {0, 5}, "TEX001 normal: incompatible height source for normal\n"},
      {"own source", "height", {}, kSource, "TEX001 height: a surface cannot be its own height source\n"},
      {"unresolved", "normal", {}, {0, 8},
       "TEX002 normal: unresolved normal AssetID 00000000000000000000000000000008; reference retained (missing)\n"},
      {"emission of other size", "emission", {}, {0, 6},
       "TEX001 emission: logical size 16x16 differs from channel 32x16; no implicit stretching\n"
       "TEX001 emission: channel source pivot differs from the albedo logical pivot\n"},
      {"frame surface", "normal", kFrame, {0, 5},
       "TEX001 00000000000000000000000000000002.normal: incompatible height source for normal\n"},
      {"frame is its own", "normal", kFrame, kFrame,
       "TEX001 00000000000000000000000000000002.normal: a surface cannot be its own normal source\n"},
  };
  for (const auto& c : cases) {
    asset::SourceMeta m = texture();
    // Setting succeeds even when the target is the surface itself. That rule belongs to
    // validation, which reports it without also calling the target unresolved. For a frame surface
    // the field in the finding starts with the frame's ID and a dot.
    ASSERT_TRUE(asset::SetTextureChannel(m, c.frame, c.channel, c.target, true));
    EXPECT_EQ(problems(asset::ValidateTextureSource(m, "hero.png", 16, 16, lookup)), c.want) << c.name;
  }
  // Without a lookup only the structural findings remain; a non-colour source cannot
  // have channels.
  asset::SourceMeta m = texture();
  ASSERT_TRUE(asset::SetTextureChannel(m, {}, "normal", {0, 8}, true));
  EXPECT_EQ(problems(asset::ValidateTextureSource(m, "hero.png", 16, 16, nullptr)), "");
  // Same metadata, other path: the _n suffix turns the role into normal, which may not carry
  // channels.
  EXPECT_EQ(problems(asset::ValidateTextureSource(m, "hero_n.png", 16, 16, nullptr)),
            "TEX001 normal: surface channels belong to a color source\n");
  m.Settings.Set("height", vt::Int(3));
  EXPECT_EQ(problems(asset::ValidateTextureSource(m, "hero.png", 16, 16, nullptr)),
            "TEX001 height: height must be an asset(ID) reference\n");
}

// A frame takes its size from its rectangle, 16 wide, and keeps the image width of 64 as
// SourceWidth. The pivot set on the source applies to the whole image, while the frame stays at
// 0.5, 0.5.
TEST(TextureSource, Facts) {
  asset::SourceMeta m = texture();
  m.HasPivot = true;
  m.Pivot = {0.25f, 1};
  auto whole = asset::TextureSource(m, "hero.png", 64, 32, kSource);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Width, 64);
  EXPECT_EQ(whole->Rect, (std::array<int64_t, 4>{0, 0, 64, 32}));
  EXPECT_EQ(whole->Pivot, (std::array<float, 2>{0.25f, 1}));
  EXPECT_EQ(whole->Role, "color");
  auto frame = asset::TextureSource(m, "hero.png", 64, 32, kFrame);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width, 16);
  EXPECT_EQ(frame->SourceWidth, 64);
  EXPECT_EQ(frame->Pivot, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_FALSE(asset::TextureSource(m, "hero.png", 64, 32, {0, 77}));
  // The ID is still valid, but facts include the role, so an unsupported role fails the query.
  m.Settings.Set("role", vt::Ident("bogus"));
  EXPECT_FALSE(asset::TextureSource(m, "hero.png", 64, 32, kSource));
}

}  // namespace asset_texture_settings_test
