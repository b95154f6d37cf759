// Pixel values, the blend, reads, the write rule, selections and the clipboard.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

TEST(ArtPixels, EncodeNearestAndPaint) {
  const std::vector<Swatch> none;
  EXPECT_EQ(encodeValue(Color{255, 255, 255, 255}, ColorMode::Gray, none), 0xffffffffu);
  // Pure red becomes brightness 0x4d (77) repeated in the three colour bytes, while alpha 128
  // stays in the top byte as 0x80.
  EXPECT_EQ(encodeValue(Color{255, 0, 0, 128}, ColorMode::Gray, none), 0x804d4d4du);
  EXPECT_EQ(encodeValue(Color{0, 255, 0, 255}, ColorMode::Gray, none), 0xff959595u);
  // Both swatches are 10 away from black in a single channel, which makes the tie for the next
  // check.
  const std::vector<Swatch> two{{{10, 0, 0, 255}, ""}, {{0, 10, 0, 255}, ""}};
  EXPECT_EQ(nearest(two, Color{0, 0, 0, 255}), 0u) << "equal distances: the lower index";
  // The colour equals swatch 1, but both swatches have alpha 255, so asking for alpha 200 leaves
  // no candidate.
  EXPECT_EQ(nearest(two, Color{0, 10, 0, 200}, 200), 0u) << "no swatch of that alpha: 0";
  const std::vector<Swatch> pal = DefaultPalette();
  EXPECT_EQ(paintValue(ColorMode::Indexed, pal, Paint{.Color = {}, .Index = 16, .UseIndex = true}).error().Text(),
            "art: invalid palette index");
  // Red sits in the lowest byte and alpha in the highest, so {1, 2, 3, 4} packs to 0x04030201.
  // Index 99 would be out of range if it were looked at.
  EXPECT_EQ(*paintValue(ColorMode::RGBA, pal, Paint{.Color = {1, 2, 3, 4}, .Index = 99, .UseIndex = true}), 0x04030201u)
      << "the index counts only in indexed mode";
}

TEST(ArtPixels, AlphaLockAndSamples) {
  auto d = MustNew(8, 8);
  const ID cel = testing::FirstCel(*d);
  testing::Commit(*d, [&](Edit& e) {
    // This pixel has to be painted before the lock goes on, since a locked layer takes no paint
    // over transparency. Its alpha of 90 is what the later reads look for.
    ASSERT_TRUE(e.SetPixel(cel, 1, 1, nullptr, false, Paint{.Color = Color{0, 0, 255, 90}}));
    Layer l = e.GetInfo()->Layers[0];
    l.AlphaLock = true;
    ASSERT_TRUE(e.SetLayer(l));
    ASSERT_TRUE(e.SetPixel(cel, 1, 1, nullptr, false, Paint{.Color = testing::kRed}));
    ASSERT_TRUE(e.SetPixel(cel, 2, 2, nullptr, false, Paint{.Color = testing::kRed}));
    ASSERT_TRUE(e.SetPixel(cel, 1, 1, nullptr, true, Paint{}));
    EXPECT_EQ(e.Pixel(cel, 1, 1).value(), (Color{255, 0, 0, 90})) << "the colour changes, the alpha stays, erasing does nothing";
    EXPECT_EQ(e.Pixel(cel, 2, 2).value(), Color{}) << "nothing is painted over transparency";
  });
  // No cel is named, so the transparent value is sampled even though the cel has a red pixel at
  // this point.
  EXPECT_EQ(d->SamplePaint("", "albedo", 1, 1).value(), (Paint{.Color = {}, .Index = 0, .UseIndex = false}));
  EXPECT_EQ(d->SamplePaint(cel, "albedo", 1, 1).value().Color, (Color{255, 0, 0, 90}));
  // SamplePaint does not turn an empty channel into albedo, unlike Render.
  EXPECT_EQ(d->SamplePaint(cel, "", 1, 1).error().Text(), "art: sample is outside the canvas or channel");
  EXPECT_EQ(d->SamplePaint(cel, "albedo", 8, 0).error().Text(), "art: sample is outside the canvas or channel");
  // The channel name is valid here; the sample fails because the cel belongs to albedo.
  EXPECT_EQ(d->SamplePaint(cel, "normal", 1, 1).error().Text(), "art: missing cel in the selected channel");
  auto ix = MustNew(4, 4, "indexed");
  // The same empty sample in an indexed document reports index 0 with UseIndex set.
  EXPECT_EQ(ix->SamplePaint("", "albedo", 0, 0).value(), (Paint{.Color = {0, 0, 0, 0}, .Index = 0, .UseIndex = true}));
  ID normal;
  testing::Commit(*ix, [&](Edit& e) {
    normal = *e.EnsureCel(e.GetInfo()->Layers[0].Id, e.GetInfo()->Frames[0].Id, "normal");
    ASSERT_TRUE(e.SetPixel(normal, 0, 0, nullptr, false, Paint{.Color = {9, 8, 7, 255}, .Index = 3, .UseIndex = true}));
  });
  EXPECT_EQ(ix->SamplePaint(normal, "normal", 0, 0).value(), (Paint{.Color = {9, 8, 7, 255}, .Index = 0, .UseIndex = false}))
      << "a normal cel of an indexed document holds colours";
  // After Close both reads fail while taking the state, before any ID or coordinate is looked at.
  ix->Close();
  EXPECT_EQ(ix->SamplePaint("", "albedo", 0, 0).error(), ErrClosed());
  EXPECT_EQ(ix->Pixel(normal, 0, 0).error(), ErrClosed());
}

TEST(ArtPixels, EqualWritesCostNothing) {
  Limits l{};
  // 1024 bytes is one 16 × 16 tile at 4 bytes a pixel, while the 32 × 32 canvas spans four tiles.
  // The document can therefore hold a single tile, and a needless allocation shows up as ErrLimit.
  l.MaxPixelBytes = 1024;
  auto d = MustNew(32, 32, "rgba", l);
  const ID cel = testing::FirstCel(*d);
  auto e = d->Begin(1, "x");
  ASSERT_TRUE((*e)->SetPixel(cel, 0, 0, nullptr, true, Paint{})) << "an erase over nothing allocates nothing";
  EXPECT_TRUE((*e)->DirtyRect().Empty());
  // Point (20, 20) lies in tile (1, 1) and uses up the whole budget. The last write, at (0, 0),
  // needs a second tile and is refused.
  ASSERT_TRUE((*e)->SetPixel(cel, 20, 20, nullptr, false, Paint{.Color = testing::kRed}));
  EXPECT_EQ((*e)->DirtyRect(), (Rect{{20, 20}, {21, 21}}));
  EXPECT_EQ((*e)->SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = testing::kRed}).error(), ErrLimit());
}

TEST(ArtSelections, RectanglesEllipsesLassosAndLimits) {
  auto r = RectSelection(10, 10, {2, 3}, {5, 7}, false);
  ASSERT_TRUE(r);
  // The maximum corner is exclusive: columns 2 to 4 and rows 3 to 6 give 3 * 4 = 12 pixels.
  EXPECT_EQ((*r)->Count(), 12);
  EXPECT_EQ((*r)->Bounds(), (Rect{{2, 3}, {5, 7}}));
  // The corners may come in either order.
  EXPECT_EQ(testing::Mask(**RectSelection(10, 10, {5, 7}, {2, 3}, false)), testing::Mask(**r));
  EXPECT_TRUE((*RectSelection(10, 10, {2, 3}, {2, 3}, false))->Bounds().Empty());
  // The centre of a corner pixel is 1.5 away from the middle on both axes, a squared distance of
  // 4.5, which is beyond the squared radius of 4. Its neighbour on the edge has 2.5 and is inside.
  EXPECT_EQ(testing::Mask(**RectSelection(4, 4, {0, 0}, {4, 4}, true)), ".##.\n####\n####\n.##.\n");
  EXPECT_EQ((*RectSelection(1, 1, {0, 0}, {1, 1}, true))->Count(), 1);
  // A long side is refused even when the area is tiny, and so is a large area: 4096 * 1025 is
  // 4,198,400 pixels.
  EXPECT_EQ(RectSelection(4097, 1, {}, {}, false).error(), ErrLimit());
  EXPECT_EQ(RectSelection(4096, 1025, {}, {}, false).error(), ErrLimit());
  const Point square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // The outline ends at 4, so the centres of the last row and column, at 4.5, are outside it.
  EXPECT_EQ(testing::Mask(**LassoSelection(5, 5, square)), "####.\n####.\n####.\n####.\n.....\n");
  EXPECT_EQ(LassoSelection(5, 5, std::span(square, 2)).error().Text(), "art: lasso needs 3..65536 points");
  // A five-pointed star drawn as one crossing outline leaves its pentagon out.
  const Point star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  auto s = LassoSelection(20, 20, star);
  ASSERT_TRUE(s);
  // A line from the middle to the right crosses the outline twice, an even count, so the point is
  // outside. From (10, 3), in the top tip, it crosses once.
  EXPECT_FALSE((*s)->Contains(10, 10));
  EXPECT_TRUE((*s)->Contains(10, 3));
  EXPECT_TRUE((*s)->validate());
  const Selection* none = nullptr;
  // A null selection means no restriction, so even a point off the canvas is contained. Its bounds
  // and count are nevertheless empty and zero, so they cannot be read as "nothing may be painted".
  EXPECT_TRUE(Contains(none, -5, 99));
  EXPECT_TRUE(BoundsOf(none).Empty());
  EXPECT_EQ(CountOf(none), 0);
}

TEST(ArtSelections, MagicWand) {
  auto d = MustNew(10, 6);
  testing::Fill(*d, Rect{{1, 1}, {3, 3}}, testing::kRed);
  testing::Fill(*d, Rect{{3, 3}, {5, 5}}, testing::kRed);  // touches the first only at a corner
  testing::Fill(*d, Rect{{7, 1}, {9, 3}}, testing::kRed);
  const ID cel = testing::FirstCel(*d);
  // The contiguous wand starts in the first 2 × 2 block and has to stay there.
  auto w = d->Wand(cel, 1, 1, 0, true);
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->Count(), 4) << "a diagonal touch does not join";
  // Without contiguity the three separate blocks match, 3 * 4 = 12 pixels.
  EXPECT_EQ((*d->Wand(cel, 1, 1, 0, false))->Count(), 12);
  // The position is settled before the tolerance: 999 is over the range, yet the answer is an
  // empty selection and not an error.
  EXPECT_EQ((*d->Wand(cel, 20, 1, 999, false))->Count(), 0) << "off the canvas: empty, even with a bad tolerance";
  EXPECT_EQ(d->Wand(cel, 1, 1, 256, true).error().Text(), "art: invalid tolerance");
  EXPECT_EQ(d->Wand("nope", 1, 1, 0, true).error().Text(), "art: missing cel");
}

TEST(ArtClipboard, CopyPasteAndTransforms) {
  auto d = MustNew(8, 8);
  const ID cel = testing::FirstCel(*d);
  testing::Fill(*d, Rect{{0, 0}, {3, 2}}, testing::kRed);
  testing::Fill(*d, Rect{{0, 0}, {1, 1}}, testing::kBlue);
  // The selection is a temporary that lives to the end of the full expression, so its raw pointer
  // may be passed to Copy here but must not be kept.
  auto one = d->Copy(cel, RectSelection(8, 8, {3, 4}, {4, 5}, false)->get());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Origin, (Point{3, 4}));
  // Nothing was painted at (3, 4). The mask records that the pixel was selected, not that it has
  // any colour.
  EXPECT_EQ(one->Mask, std::vector<bool>{true});
  EXPECT_EQ(d->Copy(cel, RectSelection(8, 8, {}, {}, false)->get()).error().Text(), "art: selection is empty");
  EXPECT_EQ(d->Copy(cel, RectSelection(9, 8, {0, 0}, {1, 1}, false)->get()).error().Text(),
            "art: selection dimensions mismatch");
  auto all = d->Copy(cel, nullptr);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Width, 8);
  // The 3 × 2 block with blue at its corner, turned and flipped.
  auto block = d->Copy(cel, RectSelection(8, 8, {0, 0}, {3, 2}, false)->get());
  // In rows the block is blue red red over red red red. Turned clockwise it is two wide and three
  // high, its top row is red blue, and the blue pixel lands at index 1.
  auto cw = block->Transform("rotate-cw", 0, 0);
  ASSERT_TRUE(cw);
  EXPECT_EQ(cw->Width, 2);
  EXPECT_EQ(cw->Height, 3);
  EXPECT_EQ(cw->Pixels[1], testing::kBlue) << "the top row is the first column read bottom to top";
  // The opposite turn has to bring back the exact pixels of the block.
  EXPECT_EQ(cw->Transform("rotate-ccw", 0, 0)->Pixels, block->Pixels);
  EXPECT_EQ(block->Transform("flip-x", 0, 0)->Transform("flip-x", 0, 0)->Pixels, block->Pixels);
  // Doubling 3 × 2 to 6 × 4 makes a 2 × 2 square of each pixel. Blue fills indices 0, 1, 6 and 7,
  // and index 2 is the first red one.
  auto big = block->Transform("scale", 6, 4);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Pixels[0], testing::kBlue);
  EXPECT_EQ(big->Pixels[7], testing::kBlue);
  EXPECT_EQ(big->Pixels[2], testing::kRed);
  // The target size matters for scaling, where a zero side is refused; the turns and flips above
  // pass zeros for it.
  EXPECT_EQ(block->Transform("scale", 0, 4).error(), ErrLimit());
  EXPECT_EQ(block->Transform("rotate-45", 0, 0).error().Text(), "art: unsupported transform \"rotate-45\"");
  // Moving the selection five to the right leaves transparency behind.
  testing::Commit(*d, [&](Edit& e) {
    auto sel = RectSelection(8, 8, {0, 0}, {3, 2}, false);
    // The last two arguments are the offset. Moved by five, the three-pixel block covers columns 5
    // to 7 and just fits the canvas.
    ASSERT_TRUE(e.Transform(cel, sel->get(), "move", 0, 0, 5, 0));
  });
  auto moved = d->Render(d->GetInfo().Frames[0].Id, {});
  EXPECT_EQ(testing::At(*moved, 5, 0), testing::kBlue);
  EXPECT_EQ(testing::At(*moved, 0, 0), Color{});
  // A clipboard wider than MaxDimension is refused before anything is written.
  Limits small{};
  small.MaxDimension = 4;
  auto tiny = MustNew(4, 4, "rgba", small);
  auto e = tiny->Begin(1, "x");
  EXPECT_EQ((*e)->Paste(testing::FirstCel(*tiny), *all, {0, 0}).error().Text(), "art: invalid clipboard");
}

TEST(ArtClipboard, LassoMaskKeepsTheTargetUnderItsHoles) {
  auto d = MustNew(6, 6);
  const ID cel = testing::FirstCel(*d);
  testing::Fill(*d, Rect{{0, 0}, {4, 4}}, testing::kRed);
  // A pixel is inside this triangle when its centre coordinates add up to less than 4. The centre
  // of (3, 0) adds up to exactly 4 and is left out, so the bounds are 3 × 3 and not 4 × 4.
  const Point tri[] = {{0, 0}, {4, 0}, {0, 4}};
  auto clip = d->Copy(cel, LassoSelection(6, 6, tri)->get());
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->Width, 3) << "the lasso's bounds";
  ASSERT_EQ(clip->Height, 3);
  // Index 8 is column 2 of row 2, whose centre coordinates add up to 5. It is within the bounds
  // but outside the lasso.
  EXPECT_FALSE(clip->Mask[8]);
  EXPECT_EQ(clip->Pixels[8], Color{});
  // Painting all of it blue lets the final check tell a kept target pixel from a pasted one, since
  // (2, 2) was red when the copy was made.
  testing::Fill(*d, Rect{{0, 0}, {6, 6}}, testing::kBlue);
  testing::Commit(*d, [&](Edit& e) { ASSERT_TRUE(e.Paste(cel, *clip, {0, 0})); });
  auto img = d->Render(d->GetInfo().Frames[0].Id, {});
  EXPECT_EQ(testing::At(*img, 0, 0), testing::kRed);
  EXPECT_EQ(testing::At(*img, 2, 2), testing::kBlue) << "outside the lasso the target stays";
}

// In an indexed document a duplicate swatch or a second transparent entry keeps its
// index when its pixels are copied, moved or turned within one palette.
TEST(ArtClipboard, IndexedCopiesKeepTheStoredIndices) {
  auto d = MustNew(4, 4, "indexed");
  const ID cel = testing::FirstCel(*d);
  testing::Commit(*d, [&](Edit& e) {
    // Entry 2 gets the colour of entry 1 and entry 3 is transparent like entry 0. A copy that
    // matched by colour would turn 2 into 1 and 3 into 0.
    ASSERT_TRUE(e.SetPaletteEntry(2, Color{24, 28, 42, 255}, "twin of 1"));
    ASSERT_TRUE(e.SetPaletteEntry(3, Color{0, 0, 0, 0}, "second clear"));
    ASSERT_TRUE(e.SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = {}, .Index = 2, .UseIndex = true}));
    ASSERT_TRUE(e.SetPixel(cel, 1, 0, nullptr, false, Paint{.Color = {}, .Index = 3, .UseIndex = true}));
  });
  testing::Commit(*d, [&](Edit& e) {
    // The 2 × 1 strip turns into a 1 × 2 column and moves down by one, so index 2 lands at (0, 1)
    // and index 3 at (0, 2).
    ASSERT_TRUE(e.Transform(cel, RectSelection(4, 4, {0, 0}, {2, 1}, false)->get(), "rotate-cw", 0, 0, 0, 1));
  });
  // The stored values are read directly, because a render shows the same colour for both twins and
  // would hide a changed index.
  const auto s = testing::StateOf(*d);
  const pixels& img = *s->Images.at(s->Cels[0].Image);
  EXPECT_EQ(img.at(0, 1), 2u) << "not the lower twin 1";
  EXPECT_EQ(img.at(0, 2), 3u) << "not the transparent 0";
  // Into another palette the colours are matched again.
  auto other = MustNew(4, 4, "indexed");
  auto clip = d->Copy(cel, nullptr);
  testing::Commit(*other, [&](Edit& e) { ASSERT_TRUE(e.Paste(testing::FirstCel(*other), *clip, {0, 0})); });
  const auto o = testing::StateOf(*other);
  // Index 2 of the source palette has become 1, the lowest entry with that colour in the other
  // document.
  EXPECT_EQ(o->Images.at(o->Cels[0].Image)->at(0, 1), 1u);
}

TEST(ArtClipboard, DuplicateLayer) {
  auto d = MustNew(8, 8);
  const ID cel = testing::FirstCel(*d);
  testing::Commit(*d, [&](Edit& e) {
    Layer l = e.GetInfo()->Layers[0];
    l.Name = "Ink";
    l.Opacity = 100;
    l.Blend = "screen";
    ASSERT_TRUE(e.SetLayer(l));
    ASSERT_TRUE(e.SetPixel(cel, 1, 1, nullptr, false, Paint{.Color = testing::kRed}));
    auto f2 = e.AddFrame(e.GetInfo()->Frames[0].Id, 100);
    // The true argument links the second frame's cel to the same image instead of giving it one of
    // its own.
    ASSERT_TRUE(e.CopyCel(cel, l.Id, *f2, true));
    // The source is locked last, after the painting and linking, so the copy can be checked for
    // coming out unlocked.
    l.Locked = true;
    ASSERT_TRUE(e.SetLayer(l));
  });
  ID copy;
  testing::Commit(*d, [&](Edit& e) {
    auto c = e.DuplicateLayer(d->GetInfo().Layers[0].Id);
    ASSERT_TRUE(c);
    copy = *c;
    // Adding a letter to a real ID gives one that no layer has.
    EXPECT_EQ(e.DuplicateLayer(copy + "x").error().Text(), "art: missing layer");
  });
  const Info info = d->GetInfo();
  ASSERT_EQ(info.Layers.size(), 2u);
  const Layer& l = info.Layers[1];
  EXPECT_EQ(l.Name, "Ink copy");
  EXPECT_FALSE(l.Locked);
  EXPECT_EQ(l.Opacity, 100);
  EXPECT_EQ(l.Blend, "screen");
  std::vector<ID> images;
  for (const Cel& c : info.Cels)
    if (c.Layer == copy) images.push_back(c.Image);
  // One cel for each of the two frames.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], images[1]) << "linked cels stay linked in the copy";
  // The copy has an image of its own, separate from the source layer's.
  EXPECT_NE(images[0], info.Cels[0].Image);
  testing::Commit(*d, [&](Edit& e) {
    auto g = e.AddLayer("G", "group", "");
    EXPECT_EQ(e.DuplicateLayer(*g).error().Text(), "art: duplicate a raster layer, not a group");
  });
}

}  // namespace
}  // namespace vorn::art
