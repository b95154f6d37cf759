// Texture facts without importing: sizes from the PNG header, frames and pivots from the
// .meta document, unsaved working copies standing in through the overlay.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::asset::pipeline {
namespace {

using pipetest::Project;

// A stand-in texture importer: the image as its artifact and one sub-asset per frame.
class TextureStandIn final : public Importer {
 public:
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".png"}; }
  std::string ID() const override { return "texture"; }
  int64_t Version() const override { return 1; }
  // The artifact is the raw source bytes, so nothing is decoded here. Sub-assets come from the
  // frames in ctx.Meta, which is why a frame added by SetSubs becomes an asset only at the next
  // import.
  core::errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "texture";
    r->Artifacts.push_back(Produced{.Kind = "texture", .Name = "", .Data = ctx.Source});
    for (const auto& f : ctx.Meta->Subs)
      r->Subs.push_back(SubResult{.ID = f.ID, .Name = f.Name, .Kind = "texture", .Artifacts = {}, .Deps = {}});
    return r;
  }
};

// Encodes an opaque white RGBA image: four bytes per pixel, so a row is w * 4 bytes. The callback
// receives the output string through its ctx pointer and appends to it.
std::string pngOf(int w, int h) {
  std::string out;
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 255);
  stbi_write_png_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
                         &out, w, h, 4, px.data(), w * 4);
  return out;
}

// The ids share their first part and differ only in n, so distinct numbers give distinct ids that
// a test can name in advance.
AssetID idOf(uint64_t n) { return AssetID{0x7e57, n}; }

struct Sheets {
  Project proj;
  std::shared_ptr<Pipeline> pipe;
  AssetID hero, other;
  // The order matters: the importer is registered and the images are written before the scan,
  // Lookup needs the indexed sources, and the second ImportAll turns the new frame into a
  // sub-asset.
  Sheets() {
    EXPECT_TRUE(proj.reg->Register(std::make_shared<TextureStandIn>()));
    std::filesystem::create_directories(proj.dir / "assets");
    std::ofstream(proj.dir / "assets/hero.png", std::ios::binary) << pngOf(8, 4);
    std::ofstream(proj.dir / "assets/other.png", std::ios::binary) << pngOf(2, 2);
    pipe = proj.Open();
    EXPECT_TRUE(pipe->Scan());
    EXPECT_TRUE(pipe->ImportAll());
    hero = pipe->Lookup("assets/hero.png").first;
    other = pipe->Lookup("assets/other.png").first;
    SourceFrame f;
    f.Name = "walk";
    f.ID = idOf(1);
    // x, y, width, height: the frame covers columns 2 to 5 and rows 0 to 1 of the 8 by 4 image.
    f.Rect = {2, 0, 4, 2};
    f.Pivot = {0.25f, 1};
    f.HasPivot = true;
    auto sliced = pipe->SetSubs(hero, {f});
    EXPECT_TRUE(sliced) << sliced.error().Text();
    EXPECT_TRUE(pipe->ImportAll());
  }
  // The .meta text of a source with one more frame of the given id.
  std::string metaWithFrame(const char* path, const AssetID& id) const {
    // Starts from the metadata on disk and returns changed text without writing it, so the added
    // frame is known only to a caller that serves this text through an overlay.
    SourceMeta m = proj.Meta(path);
    SourceFrame f;
    f.Name = "extra";
    f.ID = id;
    f.Rect = {0, 0, 1, 1};
    m.Subs.push_back(f);
    return MarshalSourceMeta(m);
  }
};

TEST(TextureSourceInfo, SourcesAndFramesFromTheHeaderAndTheMetadata) {
  Sheets s;
  auto whole = s.pipe->TextureSourceInfo(s.hero, nullptr);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->SourceID, s.hero);
  EXPECT_EQ(whole->Path, "assets/hero.png");
  EXPECT_EQ(whole->Width, 8);
  EXPECT_EQ(whole->Height, 4);
  // The source's own id selects no frame, so the rectangle spans the image and the pivot is its
  // centre.
  EXPECT_EQ(whole->Rect, (std::array<int64_t, 4>{0, 0, 8, 4}));
  EXPECT_EQ(whole->Pivot, (std::array<float, 2>{0.5f, 0.5f}));

  // A frame's id leads to its source: Width and Height come from the frame's rectangle,
  // SourceWidth and SourceHeight from the PNG header.
  auto frame = s.pipe->TextureSourceInfo(idOf(1), nullptr);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->ID, idOf(1));
  EXPECT_EQ(frame->SourceID, s.hero);
  EXPECT_EQ(frame->Width, 4);
  EXPECT_EQ(frame->Height, 2);
  EXPECT_EQ(frame->SourceWidth, 8);
  EXPECT_EQ(frame->SourceHeight, 4);
  EXPECT_EQ(frame->Pivot, (std::array<float, 2>{0.25f, 1}));

  EXPECT_FALSE(s.pipe->TextureSourceInfo(idOf(99), nullptr)) << "an id that names nothing";
}

TEST(TextureSourceInfo, TheOverlayStandsInForUnsavedFiles) {
  Sheets s;
  const std::string heroMeta = s.metaWithFrame("assets/hero.png", idOf(2));
  // Both texts carry id 2 on purpose: either alone identifies one texture, both together make the
  // owner ambiguous.
  const std::string otherMeta = s.metaWithFrame("assets/other.png", idOf(2));
  struct tc {
    const char* name;
    std::map<std::string, std::string> files;
    AssetID id;
    bool found;
    int64_t width;  // Width of the answer
    int64_t sourceWidth;
  };
  // The cut header keeps 20 of the 33 bytes that the size needs. In the first case the 1 by 1
  // frame gives width 1 while the source width stays 8.
  for (const tc& c : {
           tc{"a frame only unsaved metadata holds", {{"assets/hero.png.meta", heroMeta}}, idOf(2), true, 1, 8},
           tc{"the frame in two textures' working metadata",
              {{"assets/hero.png.meta", heroMeta}, {"assets/other.png.meta", otherMeta}}, idOf(2), false, 0, 0},
           tc{"a working image of another size", {{"assets/hero.png", pngOf(16, 16)}}, s.hero, true, 16, 16},
           tc{"a working image that is a JPEG", {{"assets/hero.png", std::string("\xff\xd8\xff\xe0", 4)}}, s.hero, false, 0, 0},
           tc{"a cut PNG header", {{"assets/hero.png", pngOf(8, 4).substr(0, 20)}}, s.hero, false, 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    // A path outside the case's map yields none, which sends the lookup to the disk; the 16 by 16
    // working image is thus combined with the stored .meta.
    auto got = s.pipe->TextureSourceInfo(c.id, [&](std::string_view p) -> std::optional<std::string> {
      auto it = c.files.find(std::string(p));
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_EQ(got.has_value(), c.found);
    if (!got) continue;
    EXPECT_EQ(got->Width, c.width);
    EXPECT_EQ(got->SourceWidth, c.sourceWidth);
  }
}

}  // namespace
}  // namespace vorn::asset::pipeline
