// Timeline edits, merge down and animation copy and paste.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// Four frames A..D on one layer; frames A..C hold cels.
struct Timeline : ::testing::Test {
  // Builds and commits the starting document, then leaves an edit open on it in e. The tests
  // change and read that open edit and do not commit it. Frame A's cel comes with the new
  // document, so only B and C get one here; D stays empty and gives the transfers a free place to
  // land.
  void SetUp() override {
    d = MustNew(8, 8);
    layer = d->GetInfo().Layers[0].Id;
    frames.push_back(d->GetInfo().Frames[0].Id);
    testing::Commit(*d, [&](Edit& e) {
      for (int i = 1; i < 4; ++i) frames.push_back(*e.AddFrame(frames.back(), 100));
      for (int i = 1; i < 3; ++i) ASSERT_TRUE(e.EnsureCel(layer, frames[size_t(i)], "albedo"));
    });
    // The edit is opened on the revision left by the commit above, so it already sees all four
    // frames.
    e = std::move(*d->Begin(d->Revision(), "t"));
  }
  // Turns frame indexes into source cells on the base layer. The channel stays empty, and the
  // tests expect such a slot to carry the "albedo" cel with it.
  std::vector<CellSlot> slots(std::initializer_list<int> fs) const {
    std::vector<CellSlot> out;
    for (int f : fs) out.push_back(CellSlot{.Layer = layer, .Frame = frames[size_t(f)], .Channel = ""});
    return out;
  }
  // Reads the working state of the open edit, not the committed document, so a transfer shows up
  // at once. It ignores the layer, which is enough as long as only the base layer holds cels.
  bool celAt(int f) const {
    for (const Cel& c : e->internal().work->Cels)
      if (c.Frame == frames[size_t(f)]) return true;
    return false;
  }
  std::shared_ptr<Document> d;
  std::unique_ptr<Edit> e;
  ID layer;
  std::vector<ID> frames;
};

// After the slots, TransferCels takes a layer offset and a frame offset, then the flags copy,
// linked and overwrite. The calls build on each other: the refused ones must leave the cels as
// they were, or the later expectations would not hold.
TEST_F(Timeline, TransferCels) {
  const auto abc = slots({0, 1, 2});
  EXPECT_TRUE(e->TransferCels(abc, 0, 0, false, false, false)) << "no offset, no change";
  // The offset is zero here too, so a duplicate is refused even when the transfer would change
  // nothing.
  EXPECT_EQ(e->TransferCels(slots({0, 0}), 0, 0, false, false, false).error().Text(), "art: duplicate source cell");
  // C sits at index 2, and 2 + 2 = 4 is past the last frame, index 3.
  EXPECT_EQ(e->TransferCels(abc, 0, 2, false, false, false).error().Text(), "art: cell transfer exceeds timeline bounds");
  EXPECT_EQ(e->TransferCels(abc, 0, 1, false, true, false).error().Text(), "art: linked transfer requires Copy");
  EXPECT_EQ(e->TransferCels({}, 0, 1, false, false, false).error(), ErrLimit());
  // A..C go to B..D. B and C are sources as well as destinations, so their cels do not count as
  // being in the way and no overwrite flag is needed. Afterwards A is empty and B, C and D hold
  // cels.
  ASSERT_TRUE(e->TransferCels(abc, 0, 1, false, false, false)) << "a block moves over its own old place";
  EXPECT_FALSE(celAt(0));
  EXPECT_TRUE(celAt(3));
  // B would land on C, which still holds a cel and is not part of the selection this time.
  EXPECT_EQ(e->TransferCels(slots({1}), 0, 1, false, false, false).error().Text(),
            "art: destination contains a cel; confirm overwrite");
  // A has been empty since the block move. Moving it onto B with overwrite set therefore removes
  // B's cel instead of doing nothing.
  ASSERT_TRUE(e->TransferCels(slots({0}), 0, 1, false, false, true)) << "an empty source clears its destination";
  EXPECT_FALSE(celAt(1));
}

// Three linked cels are copied twice, once linked to the source and once not. The second copy must
// separate from the source but keep its own three cels linked to each other.
TEST_F(Timeline, CopiesKeepOrMakeLinks) {
  // Frames A..C show one image.
  const ID shared = e->internal().work->Cels[0].Image;
  // The image ids are written straight into the working state, past the edit's own methods, so
  // changed() is called by hand before the next edit call.
  for (Cel& c : e->internal().work->Cels) c.Image = shared;
  e->internal().changed();
  auto l2 = e->AddLayer("L2", "raster", "");
  auto l3 = e->AddLayer("L3", "raster", "");
  // A layer offset of 1 lands on L2 and 2 lands on L3, both without a frame shift. Only the first
  // of these copies asks for links.
  ASSERT_TRUE(e->TransferCels(slots({0, 1, 2}), 1, 0, true, true, false));
  ASSERT_TRUE(e->TransferCels(slots({0, 1, 2}), 2, 0, true, false, false));
  std::set<ID> linked, unlinked;
  for (const Cel& c : e->internal().work->Cels) {
    if (c.Layer == *l2) linked.insert(c.Image);
    if (c.Layer == *l3) unlinked.insert(c.Image);
  }
  EXPECT_EQ(linked, std::set<ID>{shared});
  // One image for three cels: an unlinked copy duplicates a shared image once, not once per cel.
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_NE(*unlinked.begin(), shared);
  // Copying out of a locked layer works; moving out of it does not.
  Layer base = e->internal().work->Layers[0];
  base.Locked = true;
  ASSERT_TRUE(e->SetLayer(base));
  // Frame A plus 3 is frame D on L2, which is still empty, so the copy needs no overwrite.
  EXPECT_TRUE(e->TransferCels(slots({0}), 1, 3, true, false, false));
  // Overwrite is set because the copy above has just filled the destination; the lock on the
  // source layer is then the only reason left to refuse.
  EXPECT_EQ(e->TransferCels(slots({0}), 1, 3, false, false, true).error(), ErrLocked());
}

// A tag covers a run of neighbouring frames. A new order is accepted if each tagged run stays
// together, even reversed, and refused if an outside frame would fall inside it.
TEST_F(Timeline, ReorderFramesAndTags) {
  auto tag = e->SetTag(Tag{.Id = {}, .Name = "mid", .From = frames[1], .To = frames[2], .Direction = "forward"});
  auto other = e->SetTag(Tag{.Id = {}, .Name = "end", .From = frames[2], .To = frames[3], .Direction = "forward"});
  const ID dcba[] = {frames[3], frames[2], frames[1], frames[0]};
  ASSERT_TRUE(e->ReorderFrames(dcba));
  const Tag& t = e->internal().work->Tags[0];
  // The run B..C now reads C, B, so the ends of the tag are swapped to keep From the earlier
  // frame.
  EXPECT_EQ(t.From, frames[2]);
  EXPECT_EQ(t.To, frames[1]);
  // "mid" spans B and C, and here A would stand between them. "end" keeps C and D side by side, so
  // "mid" is the tag named in the error.
  const ID split[] = {frames[1], frames[0], frames[2], frames[3]};
  EXPECT_EQ(e->ReorderFrames(split).error().Text(), "art: frame reorder would split animation tag \"mid\"");
  // The length is right at four, so the repeated A has to be found by looking at the ids.
  const ID twice[] = {frames[0], frames[0], frames[1], frames[2]};
  EXPECT_EQ(e->ReorderFrames(twice).error().Text(), "art: duplicate frame");
  // Without repeats but with only three of the four frames, the order is incomplete and is refused
  // for that reason.
  EXPECT_EQ(e->ReorderFrames(std::span(dcba, 3)).error().Text(), "art: frame order must be a permutation");
  ASSERT_TRUE(e->DeleteTag(*tag));
  ASSERT_EQ(e->internal().work->Tags.size(), 1u);
  EXPECT_EQ(e->internal().work->Tags[0].Id, *other);
  EXPECT_EQ(e->DeleteTag(*tag).error().Text(), "art: missing animation tag");
}

// Both layers are partly transparent and show the same linked pair of cels on two frames. The
// merge has to keep the rendered colour and the link between the frames.
TEST(ArtMerge, FoldsALayerIntoTheOneBelow) {
  auto d = MustNew(4, 4);
  const ID lower = d->GetInfo().Layers[0].Id, f1 = d->GetInfo().Frames[0].Id;
  ID upper, f2;
  testing::Commit(*d, [&](Edit& e) {
    Layer lo = e.GetInfo()->Layers[0];
    lo.Opacity = 200;
    ASSERT_TRUE(e.SetLayer(lo));
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels[0].Id, 0, 0, nullptr, false, Paint{.Color = testing::kBlue}));
    upper = *e.AddLayer("up", "raster", "");
    Layer up = e.GetInfo()->Layers[1];
    up.Opacity = 128;
    ASSERT_TRUE(e.SetLayer(up));
    auto c = e.EnsureCel(upper, f1, "albedo");
    ASSERT_TRUE(e.SetPixel(*c, 0, 0, nullptr, false, Paint{.Color = testing::kRed}));
    f2 = *e.AddFrame(f1, 100);
    // The last argument asks for a linked copy, so f2 shows the same images as f1 on both layers.
    ASSERT_TRUE(e.CopyCel(e.GetInfo()->Cels[0].Id, lower, f2, true));
    ASSERT_TRUE(e.CopyCel(*c, upper, f2, true));
  });
  // Rendered before the merge, since the two separate layers are gone afterwards and could not be
  // compared any more.
  auto before = d->Render(f1, {});
  testing::Commit(*d, [&](Edit& e) {
    // The upper layer is the one passed in; the result is the id of the lower one, which survives.
    auto m = e.MergeDown(Background(), upper);
    ASSERT_TRUE(m) << m.error().Text();
    EXPECT_EQ(*m, lower);
  });
  const Info info = d->GetInfo();
  ASSERT_EQ(info.Layers.size(), 1u);
  // The opacities 200 and 128 are now part of the merged pixels. Keeping either on the layer would
  // apply it a second time.
  EXPECT_EQ(info.Layers[0].Opacity, 255);
  ASSERT_EQ(info.Cels.size(), 2u);
  EXPECT_EQ(info.Cels[0].Image, info.Cels[1].Image) << "linked pairs give one merged image";
  auto after = d->Render(f1, {});
  EXPECT_EQ(testing::At(*after, 0, 0), testing::At(*before, 0, 0));
  // Works out the expected colour independently of the renderer: blue at 200 over nothing, then
  // red at 128 over that.
  EXPECT_EQ(testing::At(*after, 0, 0), blendPixel(blendPixel({}, testing::kBlue, 200, "normal"), testing::kRed, 128, "normal"));
}

// The merged cels cover the canvas at (0,0): what a cel held beyond the canvas is gone.
TEST(ArtMerge, ContentOutsideTheCanvasIsDropped) {
  auto d = MustNew(4, 4);
  const ID f = d->GetInfo().Frames[0].Id, lower = d->GetInfo().Layers[0].Id;
  ID upper;
  testing::Commit(*d, [&](Edit& e) {
    const ID cel = e.GetInfo()->Cels[0].Id;
    ASSERT_TRUE(e.SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = testing::kBlue}));
    ASSERT_TRUE(e.SetCelPosition(cel, -2, 0));  // the blue pixel now lies left of the canvas
    upper = *e.AddLayer("up", "raster", "");
    ASSERT_TRUE(e.SetPixel(*e.EnsureCel(upper, f, "albedo"), 1, 1, nullptr, false, Paint{.Color = testing::kRed}));
  });
  testing::Commit(*d, [&](Edit& e) { ASSERT_TRUE(e.MergeDown(Background(), upper)); });
  const Info info = d->GetInfo();
  ASSERT_EQ(info.Cels.size(), 1u);
  EXPECT_EQ(info.Cels[0].X, 0);
  const auto s = testing::StateOf(*d);
  const pixels& img = *s->Images.at(info.Cels[0].Image);
  EXPECT_EQ(img.Width, 4);
  // The merged cel goes from x 0 to x 2, so its first column shows at canvas x 2 and the red pixel
  // from (1,1) shows at (3,1).
  testing::Commit(*d, [&](Edit& e) { ASSERT_TRUE(e.SetCelPosition(info.Cels[0].Id, 2, 0)); });
  EXPECT_EQ(testing::At(*d->Render(f, {}), 2, 0), Color{}) << "moving the cel back shows nothing where the blue was";
  EXPECT_EQ(testing::At(*d->Render(f, {}), 3, 1), testing::kRed);
  (void)lower;
}

// Each call breaks one rule of MergeDown and checks the exact message. The layers are changed step
// by step in one open edit, so the order of the calls matters.
TEST(ArtMerge, Refusals) {
  auto d = MustNew(4, 4);
  auto e = *d->Begin(1, "m");
  const ID base = d->GetInfo().Layers[0].Id;
  auto g = e->AddLayer("G", "group", "");
  auto child = e->AddLayer("C", "raster", *g);
  auto ref = e->AddLayer("R", "reference", "");
  EXPECT_EQ(e->MergeDown(Background(), *child).error().Text(), "art: no layer below in the same group")
      << "even with a layer of another group right beneath it";
  // None of the layers under R is a reference layer, so it has no partner of its own kind.
  EXPECT_EQ(e->MergeDown(Background(), *ref).error().Text(), "art: merge requires two raster or two reference layers");
  EXPECT_EQ(e->MergeDown(Background(), "nope").error().Text(), "art: missing layer");
  auto top = e->AddLayer("T", "raster", "");
  Layer t = e->internal().work->Layers.back();
  // The blend that matters here is the lower layer's: T is set to "add" while T2 above it keeps
  // its default.
  t.Blend = "add";
  ASSERT_TRUE(e->SetLayer(t));
  auto top2 = e->AddLayer("T2", "raster", "");
  EXPECT_EQ(e->MergeDown(Background(), *top2).error().Text(),
            "art: merge requires Normal blend to preserve the existing backdrop");
  // The blend is put back first so that the hidden layer is the only thing left to refuse.
  t.Blend = "normal";
  t.Visible = false;
  ASSERT_TRUE(e->SetLayer(t));
  EXPECT_EQ(e->MergeDown(Background(), *top2).error().Text(), "art: show both layers before merging");
  CancelContext c;
  // The context is cancelled before the merge starts, and its own reason comes back as the error.
  c.Cancel(core::errs::Plain("stop"));
  t.Visible = true;
  ASSERT_TRUE(e->SetLayer(t));
  EXPECT_EQ(e->MergeDown(c, *top2).error().Text(), "stop");
  (void)base;
  (void)top;
  // An indexed merge whose blend is not in the palette fails.
  auto ix = MustNew(2, 2, "indexed");
  auto x = *ix->Begin(1, "m");
  ASSERT_TRUE(x->SetPixel(testing::FirstCel(*ix), 0, 0, nullptr, false, Paint{.Color = {}, .Index = 4, .UseIndex = true}));
  auto up = x->AddLayer("up", "raster", "");
  Layer ul = x->internal().work->Layers.back();
  // With an opacity of 100 the result is a mix of palette entries 4 and 7 instead of either entry
  // itself.
  ul.Opacity = 100;
  ASSERT_TRUE(x->SetLayer(ul));
  auto uc = x->EnsureCel(*up, ix->GetInfo().Frames[0].Id, "albedo");
  ASSERT_TRUE(x->SetPixel(*uc, 0, 0, nullptr, false, Paint{.Color = {}, .Index = 7, .UseIndex = true}));
  EXPECT_EQ(x->MergeDown(Background(), *up).error().Text(),
            "art: merged color is outside the indexed palette; convert to RGBA explicitly");
}

// Copies two of four frames out of an RGBA document and pastes them into a grey one, then checks
// what is carried over, what is trimmed and what is refused.
TEST(ArtAnimationClipboard, CopyAndPasteBetweenDocuments) {
  auto src = MustNew(4, 4);
  std::vector<ID> f{src->GetInfo().Frames[0].Id};
  const ID layer = src->GetInfo().Layers[0].Id;
  testing::Commit(*src, [&](Edit& e) {
    // The added frames last 100, 150 and 200 ms, so each can be told apart by its duration after
    // the paste.
    for (int i = 1; i < 4; ++i) f.push_back(*e.AddFrame(f.back(), 50 * (i + 1)));
    ASSERT_TRUE(e.SetTag(Tag{.Id = {}, .Name = "run", .From = f[0], .To = f[3], .Direction = "forward"}));
    // An empty Frame makes the slice count for every frame; the next one belongs to f[1] alone,
    // which is not copied.
    ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "all", .Frame = {}, .Rect = {}, .Pivot = {1, 1}}));
    ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "b", .Frame = f[1], .Rect = {}, .Pivot = {}}));
    auto c = e.EnsureCel(layer, f[2], "albedo");
    // Equal red, green and blue, so the grayscale destination can hold this colour.
    ASSERT_TRUE(e.SetPixel(*c, 1, 1, nullptr, false, Paint{.Color = {50, 50, 50, 255}}));
  });
  const ID pick[] = {f[2], f[0]};
  auto clip = src->CopyAnimation(pick);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->Frames().size(), 2u);
  EXPECT_EQ(clip->Frames()[0].Id, f[0]) << "timeline order, whatever the request's";
  const ID twice[] = {f[0], f[0]};
  EXPECT_EQ(src->CopyAnimation(twice).error().Text(), "art: duplicate animation frame");
  EXPECT_EQ(src->CopyAnimation({}).error().Text(), "art: select at least one animation frame");

  auto dst = MustNew(4, 4, "grayscale");
  std::vector<ID> pasted;
  testing::Commit(*dst, [&](Edit& e) {
    auto r = e.PasteAnimation(Background(), *clip, "");
    ASSERT_TRUE(r) << r.error().Text();
    pasted = *r;
  });
  const Info di = dst->GetInfo();
  ASSERT_EQ(di.Frames.size(), 3u);
  EXPECT_EQ(di.Frames[0].Id, pasted[0]) << "an empty insertion frame pastes at the start";
  // The second pasted frame is f[2] of the source, which was added with 50 * 3 = 150 ms.
  EXPECT_EQ(di.Frames[1].DurationMS, 150);
  ASSERT_EQ(di.Tags.size(), 1u);
  // "run" ended on f[3], which was not copied, so the pasted tag shrinks to the frames that were.
  EXPECT_EQ(di.Tags[0].From, pasted[0]);
  EXPECT_EQ(di.Tags[0].To, pasted[1]);
  EXPECT_EQ(di.Slices.size(), 1u) << "the slice of every frame comes along, the other frame's does not";
  EXPECT_EQ(di.Layers.size(), 2u);
  // A colour a grey document cannot hold stops the paste.
  testing::Commit(*src, [&](Edit& e) {
    // The source has cels only on f[0] and f[2]. Both are picked, so the red pixel is in the new
    // clipboard whichever cel comes last.
    ASSERT_TRUE(e.SetPixel(e.GetInfo()->Cels.back().Id, 2, 2, nullptr, false, Paint{.Color = testing::kRed}));
  });
  auto again = src->CopyAnimation(pick);
  auto x = *dst->Begin(dst->Revision(), "x");
  EXPECT_EQ(x->PasteAnimation(Background(), *again, "").error().Text(),
            "art: animation color is not representable in destination mode/palette");
  auto other = MustNew(5, 4);
  auto y = *other->Begin(1, "y");
  EXPECT_EQ(y->PasteAnimation(Background(), *again, "").error().Text(), "art: animation clipboard canvas size differs");
  EXPECT_EQ(y->PasteAnimation(Background(), AnimationClipboard(), "").error().Text(), "art: empty animation clipboard");
}

}  // namespace
}  // namespace vorn::art
