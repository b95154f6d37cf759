// Independent drawings from a project PNG over a real project: the whole image, and its
// saved slices as an animation; the PNG and its .meta are byte-identical afterwards.
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

// Runs the copy dialogs against a project holding one PNG, assets/hero.png, of 32 by 16 pixels.
// The helpers rewrite its slices, open it as a texture document, and look at pending questions
// without using them up.
class ArtPNGCopy : public Project {
 protected:
  void seed() override { put("assets/hero.png", halvesPNG()); }
  void SetUp() override {
    Project::SetUp();
    registerImageViewer();
  }
  // Gives the PNG these slices (x, y, w, h) in its .meta, written as another program would
  // and handed to the pipeline as its file watcher does.
  std::string slices(std::vector<std::array<int64_t, 4>> rects) {
    // Starts from the .meta already in the project and replaces just its slices, so the asset ID
    // stays the one the copy checks for.
    auto m = asset::ParseSourceMeta(get("assets/hero.png.meta"), "assets/hero.png.meta");
    if (!m) return m.error().Text();
    m->Subs.clear();
    // Counting from 1 gives each slice its own ID and name.
    for (size_t i = 0; i < rects.size(); ++i)
      m->Subs.push_back({.Name = "s" + std::to_string(i), .ID = AssetID{0x5e, i + 1}, .Rect = rects[i]});
    put("assets/hero.png.meta", asset::MarshalSourceMeta(*m));
    // Returns the error text, so an empty string means that the change was taken in.
    return changed("assets/hero.png");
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
  // Taking the questions empties the queue, so the one that was read is asked again for a later
  // answer() to find.
  std::string question() {
    auto qs = ed.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    if (qs.empty()) return "";
    std::string v = qs[0].Title + "|" + (qs[0].Values.empty() ? "" : qs[0].Values[0]);
    ed.Ask(std::move(qs[0]));
    return v;
  }
  // A failed decode is recorded and yields an empty Info, so the test goes on to its other checks.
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
  // The name contains .vnart but ends in .txt, so it has to be refused.
  answer(0, {"assets/hero.png.vnart.txt"});
  EXPECT_EQ(lastNotice(), "image: editable copy must use .vnart");
  ASSERT_TRUE(askPNGArtCopy(ed, *d));
  // The spaces and capitals check that the path is trimmed and its extension compared without
  // regard to case, while the file keeps the case as typed.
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
  // One added byte is enough, because the source is compared byte for byte when the question is
  // submitted.
  put("assets/hero.png", png + "x");
  answer(0, {"assets/late.vnart"});
  EXPECT_EQ(lastNotice(), "image: PNG source changed before creating the copy");
  EXPECT_FALSE(exists("assets/late.vnart"));
}

TEST_F(ArtPNGCopy, SavedSlicesBecomeTheFramesOfAnAnimationWithOneDuration) {
  // The two slices are the left and right halves of the image, each 16 by 16.
  ASSERT_EQ(slices({{0, 0, 16, 16}, {16, 0, 16, 16}}), "");
  AssetDocument* d = openPNG();
  ASSERT_NE(d, nullptr);
  const std::string png = get("assets/hero.png"), meta = get("assets/hero.png.meta");
  ASSERT_TRUE(askPNGFramesArtCopy(ed, *d)) << lastNotice();
  answer(0);  // Continue
  EXPECT_EQ(question(), "Create animation from PNG slices\u2026|assets/hero-animation.vnart");
  // Zero and 600001 lie just outside the accepted range, and "ten" is not a number.
  struct Case {
    std::string duration, notice;
  } refused[] = {{"0", "Frame duration must be an integer from 1 to 600000 ms."},
                 {"600001", "Frame duration must be an integer from 1 to 600000 ms."},
                 {"ten", "Frame duration must be an integer from 1 to 600000 ms."}};
  for (const Case& c : refused) {
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    // Submit is called on a copy while the question itself goes back into the queue, so one dialog
    // serves all the refused values and the accepted one after them.
    ctxns::Question q = qs[0];
    ed.Ask(std::move(qs[0]));
    q.Submit({"assets/x.vnart", c.duration});
    EXPECT_EQ(lastNotice(), c.notice) << c.duration;
  }
  EXPECT_FALSE(exists("assets/x.vnart"));
  // The upper limit itself is accepted, and so are spaces around it.
  answer(0, {"assets/hero-animation.VNART", " 600000 "});
  ASSERT_TRUE(exists("assets/hero-animation.VNART")) << lastNotice();
  const art::Info info = infoOf("assets/hero-animation.VNART");
  EXPECT_EQ(info.Canvas.Width, 16);
  ASSERT_EQ(info.Frames.size(), 2u);
  EXPECT_EQ(info.Frames[1].DurationMS, 600000);
  EXPECT_EQ(get("assets/hero.png"), png);
  EXPECT_EQ(get("assets/hero.png.meta"), meta);
}

TEST_F(ArtPNGCopy, SlicesThatCannotBeCopiedAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::array<int64_t, 4>> rects;
    // An empty atAsk means that the first question is expected to be asked, with the refusal
    // coming at creation.
    std::string atAsk, atCreate;
  } cases[] = {
      {"one slice", {{0, 0, 16, 16}}, "A project PNG with saved slice metadata is required.", ""},
      {"one pixel past the edge", {{0, 0, 16, 16}, {17, 0, 16, 16}}, "A saved slice is empty or outside the PNG.", ""},
      {"empty", {{0, 0, 16, 16}, {16, 0, 0, 16}}, "A saved slice is empty or outside the PNG.", ""},
      {"different sizes", {{0, 0, 16, 16}, {16, 0, 16, 8}}, "", "art: PNG frames must have the same dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slices(c.rects);
    AssetDocument* d = openPNG();
    ASSERT_NE(d, nullptr);
    // slices() has rewritten the .meta on disk, so the open document is reloaded to match it.
    // Otherwise the copy could stop at the unsaved-metadata check before reaching the case under
    // test.
    ASSERT_TRUE(docs->ReloadScript(d->Metadata));
    auto st = askPNGFramesArtCopy(ed, *d);
    if (!c.atAsk.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.atAsk);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Text();
    // Continues past the notice; the next answer fills in the path and duration.
    answer(0);
    answer(0, {"assets/odd.vnart", "100"});
    EXPECT_EQ(lastNotice(), c.atCreate);
    EXPECT_FALSE(exists("assets/odd.vnart"));
  }
  // Metadata edited between the questions ends the copy.
  ASSERT_EQ(slices({{0, 0, 16, 16}, {16, 0, 16, 16}}), "");
  AssetDocument* d = openPNG();
  ASSERT_TRUE(docs->ReloadScript(d->Metadata));
  ASSERT_TRUE(askPNGFramesArtCopy(ed, *d));
  // Inserting a space changes the open metadata's revision and text without saving it, which makes
  // the capture stale.
  d->Metadata->Code->Replace(0, 0, " ");
  answer(0);
  EXPECT_EQ(lastNotice(), "The project, image document or its metadata changed; start the copy again.");
  // The copy ends at the first question, so the one for path and duration is not asked.
  EXPECT_TRUE(ed.TakeQuestions().empty());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
