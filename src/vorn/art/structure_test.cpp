// Layer, frame, cel, tag and slice edits.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// The fixture gives every test a fresh 16 by 16 document with one open edit, and the tests call
// the edit and then read its working state through in. That pointer belongs to e and is valid only
// while e lives. The ids base and f1 name the layer and frame that a new document starts with.
// Nothing is applied to the document; the last test goes as far as Prepare to show that its final
// state is still accepted.
struct StructFixture : ::testing::Test {
  void SetUp() override {
    d = MustNew(16, 16);
    // 1 is the revision of a new document; the Commit helper passes d.Revision() in the same
    // place.
    auto b = d->Begin(1, "t");
    ASSERT_TRUE(b);
    e = std::move(*b);
    in = &e->internal();
    base = in->work->Layers[0].Id;
    f1 = in->work->Frames[0].Id;
  }
  std::vector<std::string> layerNames() const {
    std::vector<std::string> out;
    for (const Layer& l : in->work->Layers) out.push_back(l.Name);
    return out;
  }
  std::shared_ptr<Document> d;
  std::unique_ptr<Edit> e;
  Edit::impl* in = nullptr;
  ID base, f1;
};

// The list grows to [Layer 1, G, C, T], with C inside G and the others at top level, and the index
// arithmetic below relies on that order.
TEST_F(StructFixture, LayersAddMoveWithinGroupsAndDelete) {
  auto group = e->AddLayer("G", "group", "");
  auto child = e->AddLayer("C", "raster", *group);
  auto top = e->AddLayer("T", "raster", "");
  ASSERT_TRUE(group && child && top);
  EXPECT_EQ(e->AddLayer("x", "tilemap", "").error().Text(), "art: invalid layer kind");
  EXPECT_EQ(e->AddLayer("x", "raster", base).error().Text(), "art: invalid group");
  EXPECT_EQ(layerNames(), (std::vector<std::string>{"Layer 1", "G", "C", "T"}));
  // Cleared after the additions, so that a true value later could only come from the move.
  in->structural = false;
  ASSERT_TRUE(e->MoveLayer(*top, 5));
  EXPECT_FALSE(in->structural) << "an offset off the list is a silent no-op";
  // T is at index 3, and one step back is C, whose parent is G.
  EXPECT_EQ(e->MoveLayer(*top, -1).error().Text(), "art: reorder must stay within a group");
  // Two steps back is G itself, which shares T's empty parent, so T takes index 1 and G and C
  // shift up.
  ASSERT_TRUE(e->MoveLayer(*top, -2)) << "layers of other groups in between are passed over";
  EXPECT_EQ(layerNames(), (std::vector<std::string>{"Layer 1", "T", "G", "C"}));
  EXPECT_EQ(e->DeleteLayer("0000000000000fff").error(), ErrLocked()) << "a missing layer counts as locked";
  // A cel on the child shows that deleting the group reaches down to the cels of its descendants.
  auto cel = e->EnsureCel(*child, f1, "albedo");
  ASSERT_TRUE(cel);
  ASSERT_TRUE(e->DeleteLayer(*group));
  EXPECT_EQ(layerNames(), (std::vector<std::string>{"Layer 1", "T"}));
  EXPECT_EQ(in->celIndex(*cel), SIZE_MAX) << "the child's cel went with the group";
  ASSERT_TRUE(e->DeleteLayer(*top));
  EXPECT_EQ(e->DeleteLayer(base).error().Text(), "art: cannot delete the last layer");
}

// Locks are tested on the layer itself and through its group; the layers are [Layer 1, G, C].
TEST_F(StructFixture, LockedLayersAndTheirGroups) {
  auto group = e->AddLayer("G", "group", "");
  auto child = e->AddLayer("C", "raster", *group);
  Layer g = in->work->Layers[1];
  g.Locked = true;
  ASSERT_TRUE(e->SetLayer(g));
  Layer c = in->work->Layers[2];
  c.Name = "renamed";
  EXPECT_EQ(e->SetLayer(c).error(), ErrLocked()) << "inside a locked group";
  Layer b = in->work->Layers[0];
  b.Locked = true;
  ASSERT_TRUE(e->SetLayer(b));
  b.Locked = false;
  EXPECT_TRUE(e->SetLayer(b)) << "a locked top-level layer can be unlocked";
  // Only the local copy changes kind, since the call is refused; it is set back to raster before
  // its next use.
  b.Kind = "group";
  EXPECT_EQ(e->SetLayer(b).error().Text(), "art: layer kind cannot be changed");
  // C is not locked itself; the lock comes from its group.
  EXPECT_EQ(e->EnsureCel(*child, f1, "albedo").error(), ErrLocked());
  // The group is locked as well, but EnsureCel tests the kind before the lock, so the kind error
  // is the one reported.
  EXPECT_EQ(e->EnsureCel(*group, f1, "albedo").error().Text(), "art: invalid cel layer");
  // This relies on base having been unlocked above, or the lock error would come first.
  EXPECT_EQ(e->EnsureCel(base, f1, "specular").error().Text(), "art: invalid cel frame/channel");
  // An existing cel is returned even once its layer is locked.
  const ID cel = in->work->Cels[0].Id;
  b.Kind = "raster";
  b.Locked = true;
  ASSERT_TRUE(e->SetLayer(b));
  EXPECT_EQ(e->EnsureCel(base, f1, "albedo").value(), cel);
}

// Frames are built into the order f0, f1, f2, f3, then deleted one by one to watch the tags and
// slices follow.
TEST_F(StructFixture, FramesAndTheirTags) {
  auto f2 = e->AddFrame(f1, 100), f3 = e->AddFrame(*f2, 100), f0 = e->AddFrame("", 100);
  ASSERT_TRUE(f2 && f3 && f0);
  EXPECT_EQ(in->work->Frames.front().Id, *f0) << "an empty after puts the frame first";
  EXPECT_EQ(in->work->Frames.back().Id, *f3);
  // The duration is fine here; the unknown frame causes the refusal under the shared message.
  EXPECT_EQ(e->SetDuration("nope", 10).error().Text(), "art: invalid frame duration");
  auto whole = e->SetTag(Tag{.Id = {}, .Name = "all", .From = f1, .To = *f3, .Direction = "forward"});
  auto one = e->SetTag(Tag{.Id = {}, .Name = "one", .From = *f2, .To = *f2, .Direction = "ping-pong"});
  ASSERT_TRUE(whole && one);
  // 257 characters is one more than a tag name may have.
  EXPECT_EQ(e->SetTag(Tag{.Id = {}, .Name = std::string(257, 'n'), .From = f1, .To = f1, .Direction = "forward"}).error().Text(),
            "art: invalid animation tag");
  EXPECT_EQ(e->SetTag(Tag{.Id = {}, .Name = "back", .From = *f3, .To = f1, .Direction = "forward"}).error().Text(),
            "art: invalid animation tag");
  // Both frames are valid, so the call gets past the range test and fails on the id.
  EXPECT_EQ(e->SetTag(Tag{.Id = "nope", .Name = "x", .From = f1, .To = f1, .Direction = "forward"}).error().Text(),
            "art: missing tag");
  auto frameSlice = e->SetSlice(Slice{.Id = {}, .Name = "s", .Frame = *f3, .Rect = {}, .Pivot = {}});
  auto allSlice = e->SetSlice(Slice{.Id = {}, .Name = "g", .Frame = {}, .Rect = {}, .Pivot = {}});
  ASSERT_TRUE(frameSlice && allSlice);
  // The tag "one" covers f2 alone and goes; "all" still runs from f1 to f3 and keeps its ends.
  ASSERT_TRUE(e->DeleteFrame(*f2));
  EXPECT_EQ(in->work->Tags.size(), 1u) << "a tag on only that frame goes";
  // Leaves [f0, f3], with the tag "all" shrunk to f3 alone, which is why the next deletion removes
  // it.
  ASSERT_TRUE(e->DeleteFrame(f1));
  EXPECT_EQ(in->work->Tags[0].From, *f3) << "the first frame moves on";
  ASSERT_TRUE(e->DeleteFrame(*f3));
  EXPECT_TRUE(in->work->Tags.empty());
  EXPECT_EQ(in->work->Slices.size(), 1u) << "the frame's slice went, the slice of every frame stays";
  EXPECT_EQ(e->DeleteFrame(*f0).error().Text(), "art: cannot delete the last frame");
  EXPECT_EQ(e->DeleteSlice("nope").error().Text(), "art: missing slice");
}

// Follows one image through a linked copy, an unlinked copy and an unlink, using pixel writes to
// tell shared images from separate ones.
TEST_F(StructFixture, CopiesLinksAndDuplicates) {
  const ID cel = in->work->Cels[0].Id;
  auto f2 = e->AddFrame(f1, 100);
  EXPECT_EQ(e->CopyCel(cel, base, f1, true).value(), cel) << "onto itself: nothing happens";
  auto linked = e->CopyCel(cel, base, *f2, true);
  ASSERT_TRUE(linked);
  ASSERT_TRUE(e->SetPixel(*linked, 1, 1, nullptr, false, Paint{.Color = testing::kRed}));
  EXPECT_EQ(e->Pixel(cel, 1, 1).value(), testing::kRed) << "linked cels show one image";
  auto layer2 = e->AddLayer("L2", "raster", "");
  auto copy = e->CopyCel(cel, *layer2, f1, false);
  ASSERT_TRUE(copy);
  const auto& images = in->work->Images;
  const ID copyImage = in->work->Cels[in->celIndex(*copy)].Image;
  EXPECT_EQ(images.at(copyImage)->Tiles[0].T, images.at(in->work->Cels[0].Image)->Tiles[0].T)
      << "an unlinked copy shares storage until written";
  ASSERT_TRUE(e->SetPixel(*copy, 1, 1, nullptr, false, Paint{.Color = testing::kBlue}));
  EXPECT_EQ(e->Pixel(cel, 1, 1).value(), testing::kRed);
  EXPECT_EQ(e->Pixel(*copy, 1, 1).value(), testing::kBlue);
  // cel and linked share an image until here, so this gives linked its own, and the green pixel
  // must not show in cel.
  ASSERT_TRUE(e->Unlink(*linked));
  ASSERT_TRUE(e->SetPixel(*linked, 2, 2, nullptr, false, Paint{.Color = testing::kGreen}));
  EXPECT_EQ(e->Pixel(cel, 2, 2).value(), Color{});
  const size_t images0 = images.size();
  ASSERT_TRUE(e->Unlink(*copy)) << "the only user of its image is left as it is";
  EXPECT_EQ(images.size(), images0);
  // Duplicating a frame with a cel on a locked layer fails after the frame was added.
  Layer l2 = in->work->Layers[1];
  l2.Locked = true;
  ASSERT_TRUE(e->SetLayer(l2));
  const size_t frames = in->work->Frames.size();
  // The cel on the base layer is copied first, then the one on the locked layer is refused.
  EXPECT_EQ(e->DuplicateFrame(f1, false).error(), ErrLocked());
  EXPECT_EQ(in->work->Frames.size(), frames + 1);
  // The half-filled frame is still a valid document state, since a frame need not have a cel on
  // every layer.
  auto ch = e->Prepare();
  ASSERT_TRUE(ch) << ch.error().Text();
}

}  // namespace
}  // namespace vorn::art
