// Source art links and live previews over a real project: which assets have editable
// source art (drawings and colour PNGs), and the live-preview push of unsaved pixels 50 ms
// after the last change (clock injected), never during a stroke.
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

class ArtLive : public Project {
 protected:
  void seed() override {
    put("assets/hero.vnart", drawing(8, 8));
    put("assets/Shot.PNG", pngBytes());
    put("assets/bump.png", pngBytes());
    put("assets/bump.png.meta", "meta version=1 {\n  id = \"" + AssetID{9, 9}.String() +
                                     "\"\n  importer = \"texture\"\n  settings {\n    role = \"normal\"\n  }\n}\n");
  }
  static std::string pngBytes() {
    auto d = art::New(2, 2, "rgba", {});
    auto png = (*d)->PNG((*d)->GetInfo().Frames[0].Id, "albedo");
    return std::string(png->begin(), png->end());
  }
  // The number of live-preview pushes so far: each one fails here (no asset loader) and
  // says so in a notice.
  size_t pushes() const {
    size_t n = 0;
    for (const auto& note : ed.Notices()) n += note.Text.find("working metadata requires") != std::string::npos;
    return n;
  }
};

TEST_F(ArtLive, DrawingsAndColourPNGsHaveEditableSourceArt) {
  EXPECT_TRUE(canEditSourceArt(ed, idOf("assets/hero.vnart")));
  EXPECT_TRUE(canEditSourceArt(ed, idOf("assets/Shot.PNG"))) << "a colour PNG, extension in any case";
  EXPECT_FALSE(canEditSourceArt(ed, idOf("assets/bump.png"))) << "a normal map";
  EXPECT_FALSE(canEditSourceArt(ed, AssetID{0xb190000000000000ull, 1})) << "built in";
  EXPECT_FALSE(canEditSourceArt(ed, AssetID{1, 2})) << "no project source";
  EXPECT_EQ(editSourceArt(ed, AssetID{1, 2}).error().Text(), "This asset has no editable project image source.");
  ASSERT_TRUE(editSourceArt(ed, idOf("assets/hero.vnart")));
  EXPECT_NE(docs->AssetDoc(idOf("assets/hero.vnart")), nullptr);
}

TEST_F(ArtLive, AnUnsavedStrokeIsPushedFiftyMillisecondsAfterTheLastChange) {
  auto p = openPanel("assets/hero.vnart");
  ASSERT_TRUE(p && p->model);
  std::map<vorn::editor::core::selection::DocID, artPreviewStamp> stamps;
  pollArtSourcePreviews(ed, stamps, 0);
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_EQ(pushes(), 0u) << "a clean drawing needs no push";
  art::Operation op;
  op.Kind = "add-frame";
  op.DurationMS = 100;
  p->execute(op);
  struct tick {
    double at;
    size_t pushes;
  };
  for (const tick& t : {tick{1.0, 0}, tick{1.04, 0}, tick{1.05, 1}, tick{2.0, 1}}) {
    pollArtSourcePreviews(ed, stamps, t.at);
    EXPECT_EQ(pushes(), t.pushes) << "at " << t.at;
  }
  EXPECT_FALSE(p->doc->WorkingPreview.Error.empty()) << "a failed push is recorded";
  // A stroke in progress holds the push back until it ends.
  art::Session& s = *p->model->Session;
  art::Brush b;
  b.Size = 1;
  b.Paint.Color = {255, 0, 0, 255};
  ASSERT_TRUE(s.BeginGesture("pencil", {1, 1}, false, b));
  const art::Point to[] = {{4, 4}};
  ASSERT_TRUE(s.MoveGesture(to));
  pollArtSourcePreviews(ed, stamps, 3.0);
  pollArtSourcePreviews(ed, stamps, 3.5);
  EXPECT_EQ(pushes(), 1u) << "no push during a stroke";
  ASSERT_TRUE(s.EndGesture());
  pollArtSourcePreviews(ed, stamps, 4.0);
  pollArtSourcePreviews(ed, stamps, 4.06);
  EXPECT_EQ(pushes(), 2u);
  // A closed drawing leaves the table in the same frame.
  ASSERT_TRUE(docs->CloseAsset(p->asset, true));
  pollArtSourcePreviews(ed, stamps, 5.0);
  EXPECT_TRUE(stamps.empty());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
