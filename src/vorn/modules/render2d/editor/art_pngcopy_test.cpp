// An independent drawing from a project PNG over a real project; the PNG and its .meta are
// byte-identical afterwards.
#include "vorn/modules/render2d/editor/art_project_test.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

class ArtPNGCopy : public Project {
 protected:
  void seed() override { put("assets/hero.png", halvesPNG()); }
  void SetUp() override {
    Project::SetUp();
    registerImageViewer();
  }
  AssetDocument* openPNG() {
    docns::AssetRequest req;
    req.Asset = idOf("assets/hero.png");
    req.Path = "assets/hero.png";
    req.Kind = "texture";
    auto [d, err] = docs->OpenAsset(req);
    EXPECT_NE(d, nullptr) << err.Text();
    return d;
  }
  std::string question() {
    auto qs = ed.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    if (qs.empty()) return "";
    std::string v = qs[0].Title + "|" + (qs[0].Values.empty() ? "" : qs[0].Values[0]);
    ed.Ask(std::move(qs[0]));
    return v;
  }
  art::Info infoOf(const std::string& rel) {
    const std::string b = get(rel);
    auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), {});
    EXPECT_TRUE(d) << (d ? "" : d.error().Text());
    return d ? (*d)->GetInfo() : art::Info{};
  }
};

TEST_F(ArtPNGCopy, TheWholeImageBecomesAnOpenDrawingAndThePNGStaysAsItWas) {
  AssetDocument* d = openPNG();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(canCopyPNGToArt(ed, *d));
  const std::string png = get("assets/hero.png"), meta = get("assets/hero.png.meta");
  ASSERT_TRUE(askPNGArtCopy(ed, *d));
  EXPECT_EQ(question(), "Edit as .vnart copy\u2026|assets/hero.vnart");
  answer(0, {"assets/hero.png.vnart.txt"});
  EXPECT_EQ(lastNotice(), "image: editable copy must use .vnart");
  ASSERT_TRUE(askPNGArtCopy(ed, *d));
  answer(0, {" assets/Hero.VNART "});
  ASSERT_TRUE(exists("assets/Hero.VNART")) << lastNotice();
  const art::Info info = infoOf("assets/Hero.VNART");
  EXPECT_EQ(info.Canvas.Width, 32);
  EXPECT_EQ(info.Canvas.Height, 16);
  EXPECT_EQ(get("assets/hero.png"), png);
  EXPECT_EQ(get("assets/hero.png.meta"), meta);
  EXPECT_NE(docs->AssetDoc(idOf("assets/Hero.VNART")), nullptr) << "the copy is opened";
  // The PNG changing while the question is open writes nothing.
  ASSERT_TRUE(askPNGArtCopy(ed, *d));
  put("assets/hero.png", png + "x");
  answer(0, {"assets/late.vnart"});
  EXPECT_EQ(lastNotice(), "image: PNG source changed before creating the copy");
  EXPECT_FALSE(exists("assets/late.vnart"));
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
