// The document model, validation and copy-on-write edits with their changes, checkpoints,
// snapshots and publication.
#include <gtest/gtest.h>

#include <thread>

#include "vorn/art/internal.hpp"
#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::Commit;
using testing::MustNew;

// Validation of one broken state at a time, each from a fresh valid one.
TEST(ArtValidate, EveryRuleRefusesItsBreak) {
  // Indexed mode is needed for the opaque entry zero case, which is legal in the other modes.
  auto d = MustNew(8, 8, "indexed");
  const state good = *testing::StateOf(*d);
  ASSERT_TRUE(validate(good, limitsOrDefault({})));
  // brk damages a copy of the valid state in one way, and want is the full error text, so a case
  // fails if a different rule answers first.
  struct Case {
    const char* name;
    std::function<void(state&)> brk;
    std::string want;
  };
  const ID layer = good.Layers[0].Id, frame = good.Frames[0].Id, cel = good.Cels[0].Id;
  const std::vector<Case> cases{
      {"opaque entry zero", [](state& s) { s.Palette[0].Color.A = 255; }, "art: indexed entry zero is reserved for transparency"},
      {"frame reuses a layer id", [&](state& s) { s.Frames[0].Id = layer; }, "art: invalid frame"},
      {"image reuses a cel id",
       [&](state& s) {
         auto img = s.Images.begin()->second;
         s.Images.clear();
         s.Images[cel] = img;
         // The cel has to follow its image to the new id; otherwise the cel check would refuse the
         // state before the image check runs.
         s.Cels[0].Image = cel;
       },
       "art: invalid or orphan image"},
      {"orphan image",
       [](state& s) { s.Images["00000000000000aa"] = std::make_shared<const pixels>(pixels{.Width = 1, .Height = 1, .Tiles = {}}); },
       "art: invalid or orphan image"},
      {"self parent",
       [&](state& s) {
         s.Layers[0].Kind = "group";
         // The walk compares the parent with the layer itself before it looks at the parent's
         // kind, hence the cycle error and not the parent error.
         s.Layers.push_back(Layer{.Id = "00000000000000bb", .Parent = "00000000000000bb", .Name = "x", .Kind = "raster",
                                  .Visible = true, .Locked = false, .AlphaLock = false, .Opacity = 255, .Blend = "normal"});
       },
       "art: cyclic layer group"},
      {"raster parent",
       [&](state& s) {
         s.Layers.push_back(Layer{.Id = "00000000000000bb", .Parent = layer, .Name = "x", .Kind = "raster",
                                  .Visible = true, .Locked = false, .AlphaLock = false, .Opacity = 255, .Blend = "normal"});
       },
       "art: invalid layer parent"},
      {"duration 0", [](state& s) { s.Frames[0].DurationMS = 0; }, "art: invalid frame"},
      {"duration 600001", [](state& s) { s.Frames[0].DurationMS = 600001; }, "art: invalid frame"},
      {"tag without name",
       [&](state& s) { s.Tags.push_back(Tag{.Id = "00000000000000cc", .Name = "", .From = frame, .To = frame, .Direction = "forward"}); },
       "art: invalid animation tag"},
      {"slice on a missing frame",
       [&](state& s) { s.Slices.push_back(Slice{.Id = "00000000000000cc", .Name = "", .Frame = "nope", .Rect = {}, .Pivot = {}}); },
       "art: invalid slice frame"},
      {"channels of one image",
       [&](state& s) {
         // Same layer, frame and image but another channel: the slot is free and the id is new, so
         // only the channel rule is left to object.
         Cel c = s.Cels[0];
         c.Id = "00000000000000dd";
         c.Channel = "normal";
         s.Cels.push_back(c);
       },
       "art: one image cannot link different surface channels"},
      {"tile beyond the image",
       [](state& s) {
         // The pixel record is shared with the good state, so a copy is altered and put in its
         // place. The image is 8 pixels wide, and tile 1 would start at pixel 16.
         auto img = std::make_shared<pixels>(*s.Images.begin()->second);
         img->Tiles.push_back(TileSlot{TileKey{1, 0}, std::make_shared<const Tile>(Tile{})});
         s.Images.begin()->second = img;
       },
       "art: invalid pixel tile"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy, so no damage carries over.
    state s = good;
    c.brk(s);
    auto r = validate(s, limitsOrDefault({}));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // The edges that pass: a one-frame tag, an empty slice name, the longest duration.
  state s = good;
  // The longest duration allowed, one below the refused 600001 above.
  s.Frames[0].DurationMS = 600000;
  s.Tags.push_back(Tag{.Id = "00000000000000cc", .Name = "t", .From = frame, .To = frame, .Direction = "forward"});
  s.Slices.push_back(Slice{.Id = "00000000000000dd", .Name = "", .Frame = {}, .Rect = {}, .Pivot = {}});
  EXPECT_TRUE(validate(s, limitsOrDefault({})));
}

TEST(ArtValidate, SharedTilesCountOnceAgainstThePixelBudget) {
  auto d = MustNew(32, 16);
  state s = *testing::StateOf(*d);
  auto t = std::make_shared<const Tile>(Tile{1});
  // Two positions, 0 and 1 across, both pointing at the same tile object.
  auto img = std::make_shared<pixels>(pixels{.Width = 32, .Height = 16, .Tiles = {{{0, 0}, t}, {{1, 0}, t}}});
  s.Images.begin()->second = img;
  Limits l = limitsOrDefault({});
  // Room for exactly one tile: 1024 / 1024 = 1.
  l.MaxPixelBytes = 1024;
  EXPECT_TRUE(validate(s, l)) << "one tile object at two positions is 1024 bytes";
  auto other = std::make_shared<pixels>(*img);
  // A second tile object raises the count to 2, over the limit of 1.
  other->Tiles[1].T = std::make_shared<const Tile>(Tile{2});
  s.Images.begin()->second = other;
  EXPECT_EQ(validate(s, l).error(), ErrLimit());
}

TEST(ArtDocumentModel, FramePivotPrefersTheFramesOwnSlice) {
  Info info;
  // The slice without a frame comes first and the frame's own second, so the pivots differ and
  // show which one was picked.
  info.Slices = {Slice{.Id = "a", .Name = "pivot", .Frame = {}, .Rect = {}, .Pivot = {1, 2}},
                 Slice{.Id = "b", .Name = "pivot", .Frame = "f", .Rect = {}, .Pivot = {3, 4}},
                 Slice{.Id = "c", .Name = "other", .Frame = "g", .Rect = {}, .Pivot = {9, 9}}};
  EXPECT_EQ(info.FramePivot("f"), std::pair(Point{3, 4}, true));
  EXPECT_EQ(info.FramePivot("g"), std::pair(Point{1, 2}, true)) << "only slices named pivot count";
  // With the frameless pivot gone, frame g has only a slice of another name, so nothing is found.
  info.Slices.erase(info.Slices.begin());
  EXPECT_EQ(info.FramePivot("g"), std::pair(Point{}, false));
}

TEST(ArtEdits, ChangesApplyUndoAndRefuseAMovedDocument) {
  auto d = MustNew(8, 8);
  const ID cel = testing::FirstCel(*d);
  // A new document is at revision 1, which Begin must be given.
  auto e = d->Begin(1, "paint");
  ASSERT_TRUE(e);
  ASSERT_TRUE((*e)->SetPixel(cel, 2, 3, nullptr, false, Paint{.Color = testing::kRed}));
  auto ch = (*e)->Prepare();
  ASSERT_TRUE(ch && *ch);
  EXPECT_EQ((*e)->SetPixel(cel, 0, 0, nullptr, false, Paint{}).error(), ErrFinished()) << "a prepared edit is done";
  Change& c = **ch;
  // Max is exclusive, so the single pixel (2,3) gives a rectangle of one by one.
  EXPECT_EQ(c.DirtyRect(), (Rect{{2, 3}, {3, 4}}));
  ASSERT_TRUE(c.Apply());
  // An applied change cannot be applied again until it is undone. The refused call does not move
  // the revision: apply gives 2, undo 3 and the next apply 4.
  EXPECT_EQ(c.Apply().error(), ErrRevisionChanged());
  ASSERT_TRUE(c.Undo());
  ASSERT_TRUE(c.Apply());
  EXPECT_EQ(d->Revision(), 4u) << "apply, undo, apply: three steps";
  // Undone, then something else applied on top: the undone change cannot come back.
  ASSERT_TRUE(c.Undo());
  // The commit moves the document on from the state the undone change was built on.
  Commit(*d, [&](Edit& x) { ASSERT_TRUE(x.AddFrame("", 50)); });
  EXPECT_EQ(c.Apply().error(), ErrRevisionChanged());
  // Two edits at one revision: the second to prepare loses.
  auto a = d->Begin(d->Revision(), "a"), b = d->Begin(d->Revision(), "b");
  ASSERT_TRUE((*a)->AddFrame("", 10) && (*b)->AddFrame("", 20));
  auto ca = (*a)->Prepare();
  ASSERT_TRUE((*ca)->Apply());
  EXPECT_EQ((*b)->Prepare().error(), ErrRevisionChanged());
  EXPECT_TRUE((*b)->AddFrame("", 30)) << "a failed Prepare leaves the edit open";
}

TEST(ArtEdits, CheckpointsSnapshotsAndPublish) {
  auto d = MustNew(4, 4);
  // Taken at revision 1 and kept through the apply and undo below, to compare the state before and
  // after.
  auto cp = d->TakeCheckpoint(1);
  ASSERT_TRUE(cp);
  EXPECT_FALSE(d->DirtySince(*cp));
  EXPECT_TRUE(d->DirtySince(Checkpoint())) << "the zero checkpoint matches nothing";
  auto snap = d->TakeSnapshot();
  ASSERT_TRUE(snap);
  bool ran = false;
  EXPECT_TRUE(d->Publish(*snap, [&]() -> core::errs::Status {
    ran = true;
    return {};
  }));
  EXPECT_TRUE(ran);
  auto e = d->Begin(1, "x");
  ASSERT_TRUE((*e)->AddFrame("", 10));
  auto ch = (*e)->Prepare();
  ASSERT_TRUE((*ch)->Apply());
  EXPECT_TRUE(d->DirtySince(*cp));
  ran = false;
  // The applied change moved the document to revision 2, while the snapshot still stands at 1.
  EXPECT_EQ(d->Publish(*snap, [&]() -> core::errs::Status {
              ran = true;
              return {};
            }).error(),
            ErrRevisionChanged());
  EXPECT_FALSE(ran) << "a stale snapshot is not published";
  // Undo raises the revision but puts the original state object back, and DirtySince looks only at
  // the owner and that object.
  ASSERT_TRUE((*ch)->Undo());
  EXPECT_FALSE(d->DirtySince(*cp)) << "undoing back to the saved state is clean";
  EXPECT_EQ(snap->Revision(), 1u) << "the snapshot never moves";
  auto other = MustNew(4, 4);
  // The snapshot belongs to d, so another document refuses it before looking at revisions,
  // although both started at revision 1.
  EXPECT_EQ(other->Publish(*snap, [] { return core::errs::Status{}; }).error().Text(), "art: invalid snapshot publication");
  d->Close();
  auto fresh = d->TakeSnapshot();
  EXPECT_EQ(fresh.error(), ErrClosed());
  // The snapshot is stale as well by now, but the closed check comes first and decides the error.
  EXPECT_EQ(d->Publish(*snap, [] { return core::errs::Status{}; }).error(), ErrClosed());
  EXPECT_EQ(d->GetInfo().Revision, d->Revision()) << "Info still answers when closed";
}

// A callback that calls back into its document would wait on the mutex it runs under:
// the call is refused, and so is the publication, instead of hanging.
TEST(ArtEdits, PublishRefusesACallbackThatLocksItsDocument) {
  auto d = MustNew(4, 4);
  auto snap = d->TakeSnapshot();
  ASSERT_TRUE(snap);
  core::errs::Error inner;
  auto r = d->Publish(*snap, [&]() -> core::errs::Status {
    // Revision does not refuse calls from the callback's thread, so the argument is evaluated and
    // the refusal comes from Begin.
    auto again = d->Begin(d->Revision(), "inside");  // Revision answers, Begin refuses
    if (!again) inner = again.error();
    return {};
  });
  // The callback returned success, so the failure comes from the refused call alone.
  ASSERT_FALSE(r) << "the save fails";
  EXPECT_EQ(r.error().Text(), "art: a publish callback cannot call the document it publishes");
  EXPECT_EQ(inner.Text(), r.error().Text());
  // The document is not left locked, and later publications work.
  EXPECT_TRUE(d->Publish(*d->TakeSnapshot(), [] { return core::errs::Status{}; }));
  // Other threads still wait for the lock rather than being refused.
  std::thread t;
  bool otherOK = false;
  ASSERT_TRUE(d->Publish(*d->TakeSnapshot(), [&]() -> core::errs::Status {
    // This Begin runs on a different thread from the publisher, so it waits until Publish lets go
    // of the lock.
    t = std::thread([&] { otherOK = d->Begin(d->Revision(), "later").has_value(); });
    return {};
  }));
  // Joined only after Publish has returned: inside the callback the join would wait for a thread
  // that itself waits for the lock. The join also makes otherOK ready to read.
  t.join();
  EXPECT_TRUE(otherOK);
}

TEST(ArtEdits, TileBudgetAndRetainedBytes) {
  Limits l{};
  // Two tiles of 1024 bytes, on a canvas 48 pixels wide that spans three.
  l.MaxPixelBytes = 2048;
  auto d = MustNew(48, 16, "rgba", l);
  const ID cel = testing::FirstCel(*d);
  auto e = d->Begin(1, "budget");
  const Paint red{.Color = testing::kRed};
  ASSERT_TRUE((*e)->SetPixel(cel, 0, 0, nullptr, false, red));
  // x = 17 falls in the second tile (17 / 16 = 1), which uses up the budget; x = 33 below needs a
  // third.
  ASSERT_TRUE((*e)->SetPixel(cel, 17, 0, nullptr, false, red));
  ASSERT_TRUE((*e)->SetPixel(cel, 1, 0, nullptr, false, red)) << "a tile the edit owns costs nothing again";
  EXPECT_EQ((*e)->SetPixel(cel, 33, 0, nullptr, false, red).error(), ErrLimit());
  EXPECT_EQ((*e)->Pixel(cel, 17, 0).value(), testing::kRed) << "earlier writes stay";
  (*e)->Cancel();

  // A change that only renames a layer keeps every tile: it costs the states' metadata.
  testing::Fill(*d, Rect{{0, 0}, {2, 2}}, testing::kRed);
  auto r = d->Begin(d->Revision(), "rename");
  Layer ly = d->GetInfo().Layers[0];
  ly.Name = "Ink";
  ASSERT_TRUE((*r)->SetLayer(ly));
  auto ch = (*r)->Prepare();
  ASSERT_TRUE(ch && *ch);
  // The bracket sums to 2528 and is charged for both states, 5056; the old name adds 7 bytes and
  // the new one 3, so 5066 in all.
  const int64_t meta = 2 * (1024 + 128 + 192 + 64 + 96 + 64 * 16) + int64_t(std::string("Layer 1").size() + 3);
  EXPECT_EQ((*ch)->Bytes(), meta);
  EXPECT_EQ((*ch)->DirtyRect(), (Rect{{0, 0}, {48, 16}})) << "a structural change damages the whole canvas";
  // A pixel change: the old and the new tile, and the two image records.
  auto p = d->Begin(d->Revision(), "pixel");
  // The rename was prepared but not applied, so the document has not moved and this edit can still
  // be prepared.
  ASSERT_TRUE((*p)->SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = testing::kBlue}));
  auto pc = (*p)->Prepare();
  ASSERT_TRUE(pc && *pc);
  // 5056 for the two states, 14 for the 7 bytes of "Layer 1" in each, 2048 for two tiles and 384
  // for two image records: 7502 bytes.
  EXPECT_EQ((*pc)->Bytes(), 2 * (1024 + 128 + 192 + 64 + 96 + 64 * 16) + 14 + 2 * 1024 + 2 * (64 + 128));
}

TEST(ArtEdits, WritingBackTheOldValuePreparesNothing) {
  auto d = MustNew(8, 8);
  const ID cel = testing::FirstCel(*d);
  auto e = d->Begin(1, "noop");
  ASSERT_TRUE((*e)->SetPixel(cel, 3, 3, nullptr, false, Paint{.Color = testing::kRed}));
  // Clears the pixel again, so the image ends as blank as it began.
  ASSERT_TRUE((*e)->SetPixel(cel, 3, 3, nullptr, true, Paint{}));
  ASSERT_TRUE((*e)->SetPixel(cel, 30, 3, nullptr, false, Paint{.Color = testing::kRed})) << "off the canvas: ignored";
  auto ch = (*e)->Prepare();
  ASSERT_TRUE(ch);
  // Success with a null change means there is nothing to apply. The edit is finished all the same,
  // as the next Prepare shows.
  EXPECT_EQ(*ch, nullptr);
  EXPECT_EQ((*e)->Prepare().error(), ErrFinished());
}

TEST(ArtEdits, RawStoreAndImageGrowth) {
  auto d = MustNew(32, 16);
  auto e = d->Begin(1, "grow");
  Edit::impl& in = (*e)->internal();
  EXPECT_EQ(in.raw("missing", 0, 0, 1).error().Text(), "art: missing image");
  // A cel whose image starts at canvas x 10, linked by a second cel.
  const ID cel = testing::FirstCel(*d);
  // The image's left edge now lies at canvas x 10, so canvas columns 0 to 9 are outside it.
  ASSERT_TRUE((*e)->SetCelPosition(cel, 10, 0));
  auto f2 = (*e)->AddFrame(d->GetInfo().Frames[0].Id, 100);
  const ID layer = d->GetInfo().Layers[0].Id;
  // Linked, so both cels use one image and any growth must move both.
  auto linked = (*e)->CopyCel(cel, layer, *f2, true);
  ASSERT_TRUE(linked);
  ASSERT_TRUE((*e)->SetPixel(cel, 12, 1, nullptr, false, Paint{.Color = testing::kBlue}));
  ASSERT_TRUE((*e)->SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = Color{}})) << "a zero write outside does not grow";
  EXPECT_EQ(in.work->Cels[0].X, 10);
  // Canvas x 3 is image x -7 here, so the image has to grow to the left before the pixel can be
  // stored.
  ASSERT_TRUE((*e)->SetPixel(cel, 3, 2, nullptr, false, Paint{.Color = testing::kRed}));
  for (const Cel& c : in.work->Cels) EXPECT_EQ(c.X, 0) << "every cel of the image moved";
  const pixels& img = *in.work->Images.at(in.work->Cels[0].Image);
  // The old width of 32 plus the 10 columns added on the left.
  EXPECT_GE(img.Width, 42);
  // The blue pixel was at image x 2 with the cel at 10. With the cel at 0 it must sit at image x
  // 12 to stay in place on the canvas.
  EXPECT_EQ((*e)->Pixel(cel, 12, 1).value(), testing::kBlue) << "pixels keep their canvas position";
  EXPECT_EQ((*e)->Pixel(*linked, 3, 2).value(), testing::kRed);
}

}  // namespace
}  // namespace vorn::art
