/*
 * Tests the icon set from its JSON description to the returned texture region, with in-memory
 * files and a fake device whose texture table shows what was uploaded. The fixture supplies the
 * device, the uploader and a builder for small file trees; the tests hand these to Load and then
 * query the set. Because uploads wait for the first draw, texture counts are compared before and
 * after Region is called. Bad descriptions are checked through the error text that Load returns.
 */
#include "vorn/render/icons/icons.hpp"

#include <gtest/gtest.h>

#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::icons {
namespace {

namespace errs = core::errs;

class Icons : public ::testing::Test {
 protected:
  Icons() : up(dev) {}
  // An icon tree of the two embedded atlases under an invented description.
  std::unique_ptr<vfs::VFS> with(const std::string& json) {
    auto files = std::make_shared<vfs::memfs::Files>();
    for (const char* n : {"icons@1.png", "icons@2.png"}) {
      auto png = res::Find(std::string("icons/") + n);
      (*files)[std::string("i/") + n] = vfs::Bytes(png->begin(), png->end());
    }
    (*files)["i/icons.json"] = vfs::Bytes(json.begin(), json.end());
    auto v = vfs::New({vfs::Mount{.Scheme = "t", .Root = "t", .ReadOnly = true,
                                  .Source = std::make_shared<vfs::memfs::Source>(files)}});
    return std::move(*v);
  }
  // Declared before up, which is constructed from it: members are built in declaration order and
  // destroyed in reverse, so the device outlives its uploader.
  testing::FakeDevice dev;
  texture::Uploader up;
};

TEST_F(Icons, EmbeddedSet) {
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = res::NewSource()}});
  auto set = Load(**v, up, "engine://icons");
  ASSERT_TRUE(set.has_value()) << set.error().Text();
  // Atlases uploads everything now, so the texture lookups below have entries to find; until then
  // a region carries no texture.
  const auto& atlases = (*set)->Atlases();
  ASSERT_EQ(atlases.size(), 2u);
  EXPECT_EQ(atlases[0]->Scale, 1);
  // Both counts follow the embedded icons, so adding or removing one there means updating them
  // here.
  EXPECT_EQ(atlases[0]->regions16.size(), 239u);
  EXPECT_EQ(atlases[1]->regions24.size(), 239u);
  EXPECT_EQ(dev.textures.at(atlases[1]->regions24.begin()->second.Texture.Index).Width, 1024);
  EXPECT_EQ(dev.textures.at(atlases[0]->regions16.begin()->second.Texture.Index).Label, "icons@1");
  for (const char* id : {"ui.search", "cat.particles", "panel.hierarchy", "comp.sprite", "node.empty"})
    EXPECT_TRUE((*set)->Has(id)) << id;
  auto [r, ok] = (*set)->Region("ui.close", 24, 2);
  ASSERT_TRUE(ok);
  // Regions are measured in texels: logical size 24 at density 2 is 24 * 2 = 48.
  EXPECT_EQ(r.W, 48);
}

TEST_F(Icons, SizeAndScaleChoice) {
  // The scale-2 atlas is listed first, so the expectations below also rely on Load ordering the
  // atlases by Scale.
  auto v = with(R"({"atlases":[
    {"scale":2,"file":"icons@2.png","icons":[{"id":"a","size":16,"x":0,"y":0,"w":32,"h":32},
                                            {"id":"a","size":24,"x":0,"y":256,"w":48,"h":48}]},
    {"scale":1,"file":"icons@1.png","icons":[{"id":"a","size":16,"x":0,"y":0,"w":16,"h":16},
                                            {"id":"a","size":24,"x":0,"y":128,"w":24,"h":24},
                                            {"id":"big","size":24,"x":24,"y":128,"w":24,"h":24}]}]})");
  auto set = Load(*v, up, "t://i");
  ASSERT_TRUE(set.has_value()) << set.error().Text();
  Set& s = **set;
  // The larger icon takes over above 20 units: 18 stays with the 16-texel icon, 21 gets the
  // 24-texel one.
  EXPECT_EQ(s.Region("a", 18, 1).first.W, 16);
  EXPECT_EQ(s.Region("a", 21, 1).first.W, 24);
  EXPECT_EQ(s.Region("big", 16, 1).first.W, 24);  // only at 24, still found
  // No atlas has density 1.5, so the next denser one serves: 16 * 2 = 32 texels.
  EXPECT_EQ(s.Region("a", 16, 1.5f).first.W, 32);
  EXPECT_EQ(s.Region("a", 16, 2).first.W, 32);
  EXPECT_EQ(s.Region("a", 16, 3).first.W, 32);    // the largest
  EXPECT_EQ(s.Region("a", 16, 0.5f).first.W, 16);
  EXPECT_TRUE(s.Has("a"));
  EXPECT_FALSE(s.Has("big"));  // size 16 in the smallest atlas only

  std::vector<std::string> missed;
  s.OnMissing = [&](std::string_view id) { missed.emplace_back(id); };
  // Each call must return the zero region and false, yet OnMissing may hear of the identifier just
  // once.
  for (int i = 0; i < 3; ++i) {
    auto [r, ok] = s.Region("nope", 16, 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.IsZero());
  }
  EXPECT_EQ(missed, std::vector<std::string>{"nope"});
}

// Atlases are decoded and uploaded when first drawn from: a display of density 1 never
// uploads the large one, and an atlas that fails then gives way to the other.
TEST_F(Icons, AtlasesAreUploadedWhenFirstDrawnFrom) {
  const std::string desc = R"({"atlases":[
    {"scale":1,"file":"icons@1.png","icons":[{"id":"a","size":16,"x":0,"y":0,"w":16,"h":16}]},
    {"scale":2,"file":"icons@2.png","icons":[{"id":"a","size":16,"x":0,"y":0,"w":32,"h":32}]}]})";
  // The file system is a temporary destroyed at the end of this statement, so the later upload has
  // to work from PNG bytes that Load already read.
  auto set = Load(*with(desc), up, "t://i");
  ASSERT_TRUE(set.has_value()) << set.error().Text();
  Set& s = **set;
  EXPECT_TRUE(dev.textures.empty());
  // Has needs only the region tables, so asking must not trigger an upload.
  EXPECT_TRUE(s.Has("a"));
  EXPECT_TRUE(dev.textures.empty());
  auto [r, ok] = s.Region("a", 16, 1);
  ASSERT_TRUE(ok);
  ASSERT_EQ(dev.textures.size(), 1u);
  EXPECT_EQ(dev.textures.at(r.Texture.Index).Label, "icons@1");
  // The icon's right edge lies at texel 16 of an atlas 512 texels wide: 16 / 512 = 0.03125.
  EXPECT_FLOAT_EQ(r.UVMax.X, 16.0f / 512);
  EXPECT_EQ(s.Region("a", 16, 1).first, r);  // uploaded once
  EXPECT_EQ(dev.textures.size(), 1u);

  // A PNG header with a broken body: placed at load, refused when first drawn from.
  auto files = std::make_shared<vfs::memfs::Files>();
  auto good = res::Find("icons/icons@1.png");
  // Sixty-four bytes cover the PNG signature (8) and the IHDR chunk (25) but cut the rest short,
  // so the dimensions are readable at load although decoding fails.
  vfs::Bytes broken(good->begin(), good->begin() + 64);
  (*files)["i/icons@2.png"] = broken;
  (*files)["i/icons@1.png"] = vfs::Bytes(good->begin(), good->end());
  (*files)["i/icons.json"] = vfs::Bytes(desc.begin(), desc.end());
  auto v = vfs::New({vfs::Mount{.Scheme = "t", .Root = "t", .ReadOnly = true,
                                .Source = std::make_shared<vfs::memfs::Source>(files)}});
  auto set2 = Load(**v, up, "t://i");
  ASSERT_TRUE(set2.has_value()) << set2.error().Text();
  std::vector<std::string> errors;
  (*set2)->OnError = [&](const errs::Error& e) { errors.push_back(e.Text()); };
  auto [r2, ok2] = (*set2)->Region("a", 16, 2);
  ASSERT_TRUE(ok2);
  EXPECT_EQ(r2.W, 16);  // from the density-1 atlas
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("vfs.io: png decode failed")) << errors[0];
  EXPECT_NE(errors[0].find("file=icons@2.png"), std::string::npos) << errors[0];
  (*set2)->Region("a", 16, 2);
  // The failed atlas is remembered, so a second draw falls back again without another report.
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Icons, BadDescriptions) {
  struct Case {
    std::string json, want;
  };
  // Each want is only a prefix of the error text. The out-of-bounds icon ends at 500 + 16 = 516,
  // past the 512-texel width. The last case names a file that does exist, so it is refused for its
  // content and not as missing.
  const Case cases[] = {
      {R"({"atlases":[]})", "vfs.not_found: icon atlas is empty dir=t://i"},
      {R"({"atlases":null})", "vfs.not_found: icon atlas is empty dir=t://i"},
      {"[1,2", "vfs.io: icon metadata is not valid json"},
      {R"({"atlases":{"scale":1}})", "vfs.io: icon metadata is not valid json"},
      {R"({"atlases":[{"scale":1,"file":"icons@1.png","icons":[{"id":"x","size":16,"x":500,"y":0,"w":16,"h":16}]}]})",
       "vfs.io: icon lies outside its atlas file=icons@1.png id=x"},
      {R"({"atlases":[{"scale":1,"file":"../icons@1.png","icons":[]}]})",
       "vfs.io: icon atlas file is not a plain file name file=../icons@1.png"},
      {R"({"atlases":[{"scale":1,"file":"missing.png","icons":[]}]})", "vfs.not_found"},
      {R"({"atlases":[{"scale":1,"file":"icons.json","icons":[]}]})", "vfs.io: png decode failed file=icons.json: not a PNG file"},
  };
  for (const auto& c : cases) {
    auto r = Load(*with(c.json), up, "t://i");
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_TRUE(r.error().Text().starts_with(c.want)) << r.error().Text();
  }
}

}  // namespace
}  // namespace vorn::render::icons
