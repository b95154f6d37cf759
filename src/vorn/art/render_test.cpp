// Compositing, animation timing, onion skins and thumbnails.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// Builds a blue base with two red layers inside a group at opacity 128, then checks what
// compositing keeps and drops. It also covers region rendering and the error text for a bad frame,
// channel or isolated layer.
TEST(ArtRender, GroupsBlendOnceAndSurfaceColoursSurvive) {
  auto d = MustNew(2, 1);
  const ID f = d->GetInfo().Frames[0].Id, base = d->GetInfo().Layers[0].Id;
  testing::Commit(*d, [&](Edit& e) {
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels[0].Id, 0, 0, nullptr, false, Paint{.Color = testing::kBlue}));
    auto g = e.AddLayer("G", "group", "");
    // The new group lands after the base layer, so it is at index 1 of the edit's layer list.
    Layer gl = e.GetInfo()->Layers[1];
    gl.Opacity = 128;
    ASSERT_TRUE(e.SetLayer(gl));
    for (int i = 0; i < 2; ++i) {
      auto l = e.AddLayer("red", "raster", *g);
      auto c = e.EnsureCel(*l, f, "albedo");
      ASSERT_TRUE(e.SetPixel(*c, 0, 0, nullptr, false, Paint{.Color = testing::kRed}));
    }
    auto n = e.EnsureCel(base, f, "normal");
    // The normal channel gets a colour with zero alpha, and the same value goes into the albedo
    // cel on the next line. The two renders below then differ only in how each channel treats
    // colour under zero alpha.
    ASSERT_TRUE(e.SetPixel(*n, 1, 0, nullptr, false, Paint{.Color = {10, 20, 30, 0}}));
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels[0].Id, 1, 0, nullptr, false, Paint{.Color = {10, 20, 30, 0}}));
  });
  auto img = d->Render(f, {});
  ASSERT_TRUE(img);
  // Both layers are opaque red, so the group's own image is red and is mixed once: red 255 × 128 /
  // 255 = 128 and blue 255 × 127 / 255 = 127. Fading each layer separately would leave blue near
  // 63.
  EXPECT_EQ(testing::At(*img, 0, 0), (Color{128, 0, 127, 255})) << "the group blends as one image";
  EXPECT_EQ(testing::At(*img, 1, 0), Color{}) << "albedo drops colour under zero alpha";
  auto n = d->Render(f, RenderOptions{.Channel = "normal", .References = false, .Isolate = {}});
  EXPECT_EQ(testing::At(*n, 1, 0), (Color{10, 20, 30, 0}));
  Image wrong = Image::Make(3, 1);
  EXPECT_EQ(d->RenderRegion(f, wrong, Rect{{0, 0}, {1, 1}}, {}).error().Text(), "art: composite dimensions mismatch");
  Image mine = Image::Make(2, 1);
  // Fills the buffer with 9, a value the scene does not produce, so any byte the renderer writes
  // can be told from one it left alone.
  mine.Pix.assign(mine.Pix.size(), 9);
  ASSERT_TRUE(d->RenderRegion(f, mine, Rect{{5, 5}, {9, 9}}, {}));
  EXPECT_EQ(mine.Pix[0], 9) << "an off-canvas region leaves the destination alone";
  ASSERT_TRUE(d->RenderRegion(f, mine, Rect{{1, 0}, {2, 1}}, {}));
  EXPECT_EQ(mine.Pix[0], 9) << "pixels outside the region are not touched";
  EXPECT_EQ(testing::At(mine, 1, 0), Color{});
  EXPECT_EQ(d->Render("nope", {}).error().Text(), "art: missing frame");
  EXPECT_EQ(d->Render(f, RenderOptions{.Channel = "x", .References = false, .Isolate = {}}).error().Text(), "art: invalid channel");
  EXPECT_EQ(d->Render(f, RenderOptions{.Channel = "", .References = false, .Isolate = "nope"}).error().Text(),
            "art: missing isolated layer");
}

// Places one indexed pixel under a hidden group and another on a reference layer, so the reference
// option and isolation can each be seen to decide which one shows.
TEST(ArtRender, HiddenGroupsReferencesIsolationAndIndexedRange) {
  auto d = MustNew(1, 1, "indexed");
  const ID f = d->GetInfo().Frames[0].Id;
  ID child, ref;
  testing::Commit(*d, [&](Edit& e) {
    auto g = e.AddLayer("G", "group", "");
    Layer gl = e.GetInfo()->Layers[1];
    gl.Visible = false;
    ASSERT_TRUE(e.SetLayer(gl));
    child = *e.AddLayer("C", "raster", *g);
    // The colour is left empty and UseIndex is set, so the stored value is palette entry 6, not a
    // colour match.
    ASSERT_TRUE(e.SetPixel(*e.EnsureCel(child, f, "albedo"), 0, 0, nullptr, false, Paint{.Color = {}, .Index = 6, .UseIndex = true}));
    ref = *e.AddLayer("R", "reference", "");
    ASSERT_TRUE(e.SetPixel(*e.EnsureCel(ref, f, "albedo"), 0, 0, nullptr, false, Paint{.Color = {}, .Index = 7, .UseIndex = true}));
  });
  EXPECT_EQ(testing::At(*d->Render(f, {}), 0, 0), Color{}) << "hidden group, no references";
  EXPECT_EQ(testing::At(*d->Render(f, RenderOptions{.Channel = "", .References = true, .Isolate = {}}), 0, 0),
            DefaultPalette()[7].Color);
  EXPECT_EQ(testing::At(*d->Render(f, RenderOptions{.Channel = "", .References = true, .Isolate = child}), 0, 0), Color{})
      << "isolating a layer inside a hidden group";
  // An index beyond the palette renders transparent.
  auto x = MustNew(1, 1, "indexed");
  // The edit is rendered directly and is not committed, so the out-of-range value stays out of the
  // document's history.
  auto e = *x->Begin(1, "raw");
  // Writes 200 straight into the cel's image through the internal edit, without going through
  // SetPixel.
  ASSERT_TRUE(e->internal().raw(e->GetInfo()->Cels[0].Image, 0, 0, 200));
  EXPECT_EQ(testing::At(*e->Render(x->GetInfo().Frames[0].Id, {}), 0, 0), Color{});
}

// Pairs a rounding check on cel opacity with playback timing over four frames.
TEST(ArtRender, CelOpacityRoundsAndFrameTiming) {
  auto d = MustNew(1, 1);
  const ID f = d->GetInfo().Frames[0].Id;
  testing::Commit(*d, [&](Edit& e) {
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels[0].Id, 0, 0, nullptr, false, Paint{.Color = {9, 9, 9, 1}}));
    e.internal().work->Cels[0].Opacity = 100;
    // Opacity was written straight into the working state, so the test reports the change itself
    // before committing.
    e.internal().structuralChange();
  });
  EXPECT_EQ(testing::At(*d->Render(f, {}), 0, 0), Color{}) << "(1 × 100 + 127) / 255 is 0";
  std::vector<ID> fr{f};
  ID tag;
  testing::Commit(*d, [&](Edit& e) {
    for (int i = 0; i < 3; ++i) fr.push_back(*e.AddFrame(fr.back(), 100));
    tag = *e.SetTag(Tag{.Id = {}, .Name = "pp", .From = fr[0], .To = fr[3], .Direction = "ping-pong"});
  });
  // Ping-pong plays 0, 1, 2, 3, 2, 1 without repeating the end frames. Taking each frame as 100
  // long, a cycle is 600 and time 450 falls in the fifth slot, which is frame 2.
  EXPECT_EQ(d->FrameAt(tag, 450).value(), fr[2]);
  // Negative time wraps backwards: -1 becomes 599, in the last slot of the cycle, which is frame
  // 1.
  EXPECT_EQ(d->FrameAt(tag, -1).value(), fr[1]);
  EXPECT_EQ(d->FrameAt("", 250).value(), fr[2]);
  EXPECT_EQ(d->FrameAt("nope", 0).error().Text(), "art: missing animation tag");
}

// Marks the first frame at x = 0 and the fourth at x = 1, so each ghost lands on its own pixel and
// can be checked apart from the other.
TEST(ArtRender, OnionSkins) {
  auto d = MustNew(2, 1);
  std::vector<ID> fr{d->GetInfo().Frames[0].Id};
  const ID layer = d->GetInfo().Layers[0].Id;
  testing::Commit(*d, [&](Edit& e) {
    for (int i = 0; i < 3; ++i) fr.push_back(*e.AddFrame(fr.back(), 100));
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels[0].Id, 0, 0, nullptr, false, Paint{.Color = testing::kWhite}));
    ASSERT_TRUE(e.SetPixel(*e.EnsureCel(layer, fr[3], "albedo"), 1, 0, nullptr, false, Paint{.Color = testing::kWhite}));
  });
  // Asks for one frame before and two after the second frame. The reddish pixel comes from the
  // first frame and the bluish one from the fourth, two steps ahead, with lower alpha.
  auto o = d->Onion(fr[1], 1, 2, {});
  ASSERT_TRUE(o);
  EXPECT_EQ(testing::At(*o, 0, 0), (Color{255, 100, 100, 85}));
  EXPECT_EQ(testing::At(*o, 1, 0), (Color{100, 180, 255, 63}));
  EXPECT_EQ(testing::Mask(*d->Onion(fr[1], 0, 0, {})), "..\n");
  // Nine frames back is refused, while three is accepted below even though no earlier frame
  // exists.
  EXPECT_EQ(d->Onion(fr[1], 9, 0, {}).error(), ErrLimit());
  EXPECT_TRUE(d->Onion(fr[0], 3, 0, {})) << "frames before the first are skipped";
}

TEST(ArtThumbnails, FitSampleAndLayerRules) {
  auto d = MustNew(64, 32);
  const ID f = d->GetInfo().Frames[0].Id, layer = d->GetInfo().Layers[0].Id;
  testing::Fill(*d, Rect{{0, 0}, {64, 32}}, testing::kRed);
  // A 64 by 32 canvas fitted into a 32 pixel square becomes 32 by 16. Centring leaves (32 - 16) /
  // 2 = 8 clear rows above and below, so rows 8 to 23 are red.
  auto t = d->Thumbnail(layer, f, 32, {});
  ASSERT_TRUE(t);
  EXPECT_EQ(testing::At(*t, 0, 7), Color{});
  EXPECT_EQ(testing::At(*t, 0, 8), testing::kRed);
  EXPECT_EQ(testing::At(*t, 31, 23), testing::kRed);
  EXPECT_EQ(testing::At(*t, 0, 24), Color{});
  auto tall = MustNew(1, 300);
  testing::Fill(*tall, Rect{{0, 0}, {1, 300}}, testing::kBlue);
  auto tt = tall->Thumbnail(tall->GetInfo().Layers[0].Id, tall->GetInfo().Frames[0].Id, 32, {});
  // Scaled to a height of 32, a 1 by 300 canvas would be about a tenth of a pixel wide. It is held
  // at one pixel, and (32 - 1) / 2 puts it in column 15.
  EXPECT_EQ(testing::At(*tt, 15, 0), testing::kBlue);
  EXPECT_EQ(testing::At(*tt, 14, 0), Color{});
  testing::Commit(*d, [&](Edit& e) {
    Layer l = e.GetInfo()->Layers[0];
    l.Visible = false;
    ASSERT_TRUE(e.SetLayer(l));
  });
  EXPECT_EQ(testing::At(*d->Thumbnail(layer, f, 32, {}), 10, 10), testing::kRed) << "the layer asked for is drawn even hidden";
  EXPECT_EQ(d->Thumbnail(layer, f, 0, {}).error(), ErrLimit());
  EXPECT_EQ(d->Thumbnail("nope", f, 32, {}).error().Text(), "art: missing thumbnail layer");
  EXPECT_EQ(d->Thumbnail(layer, "nope", 32, {}).error().Text(), "art: invalid thumbnail frame or channel");
  // Closing first shows which check wins: an oversized request still reports the limit, not the
  // closed document.
  d->Close();
  EXPECT_EQ(d->Thumbnail(layer, f, 257, {}).error(), ErrLimit()) << "before the document is looked at";
}

}  // namespace
}  // namespace vorn::art
