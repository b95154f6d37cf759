// The editing session, its preview cache and the history host it hands changes to.
#include <gtest/gtest.h>

#include "vorn/art/history_test.hpp"
#include "vorn/art/session.hpp"
#include "vorn/art/testing_test.hpp"

namespace vorn::art {

// Session names this struct, in this namespace, as a friend, so it has to stay outside the unnamed
// namespace below: a struct of the same name in there would be another type with no access to
// preview_. The reference it returns is good for as long as the session lives.
struct sessionInternals {
  static previewCache& cache(Session& s) { return *s.preview_; }
};

namespace {

using testing::MustNew;

// The session is declared last and so destroyed first, while the history it holds by raw pointer
// still exists. A test that needs another canvas size calls open again and goes on with a fresh
// session, which has no clipboard and no captured brush.
struct SessionFixture : ::testing::Test {
  void SetUp() override { open(16, 16); }
  void open(int64_t w, int64_t h, Limits l = {}) {
    d = MustNew(w, h, "rgba", l);
    history = std::make_unique<testing::History>(d->GetLimits());
    auto s = NewSession(d, history.get());
    ASSERT_TRUE(s) << s.error().Text();
    session = std::move(*s);
  }
  // Renders the document instead of asking the session for a preview, so the strokes of a gesture
  // that has not ended do not show here.
  Color committed(int64_t x, int64_t y) const { return testing::At(*d->Render(session->Frame, {}), x, y); }
  previewCache& cache() { return sessionInternals::cache(*session); }
  std::shared_ptr<Document> d;
  std::unique_ptr<testing::History> history;
  std::unique_ptr<Session> session;
};

// Takes one stroke through undo and redo and compares Dirty with the saved checkpoint on the way.
// Undo has to bring the flag back to false, so a flag that is merely set by a change would fail.
TEST_F(SessionFixture, DirtinessFollowsTheSavedState) {
  EXPECT_EQ(NewSession(d, nullptr).error().Text(), "art: document and history host are required");
  SessionInfo i = session->GetInfo();
  EXPECT_FALSE(i.Dirty);
  EXPECT_EQ(i.Layer, d->GetInfo().Layers[0].Id);
  EXPECT_EQ(i.Channel, "albedo");
  session->MarkUnsaved();
  EXPECT_TRUE(session->GetInfo().Dirty);
  // The saved revision has to be the document's current one. This also clears the mark set above,
  // so the stroke below starts from a clean state.
  ASSERT_TRUE(session->MarkSaved(d->Revision()));
  ASSERT_TRUE(session->BeginGesture("pencil", {1, 1}, false, testing::Pencil(testing::kRed)));
  ASSERT_TRUE(session->EndGesture());
  EXPECT_TRUE(session->GetInfo().Dirty);
  EXPECT_EQ(session->GetInfo().Undo, 1);
  ASSERT_TRUE(session->Undo());
  EXPECT_FALSE(session->GetInfo().Dirty) << "back at the saved state";
  // Taken while the stroke is undone; the redo then puts the stroke back before the save is
  // reported. The checkpoint must therefore describe the snapshot's state and not the document as
  // it is at the time of the call.
  auto snap = d->TakeSnapshot();
  ASSERT_TRUE(session->Redo());
  ASSERT_TRUE(session->MarkSnapshotSaved(*snap));
  EXPECT_TRUE(session->GetInfo().Dirty) << "the document moved on after the snapshot";
  EXPECT_EQ(session->MarkSnapshotSaved(*MustNew(2, 2)->TakeSnapshot()).error().Text(),
            "art: saved snapshot belongs to another document");
  // The document has moved past revision 1 by now, so a save reported for that revision is
  // refused.
  EXPECT_EQ(session->MarkSaved(1).error(), ErrRevisionChanged());
  // No brush has been captured, and the JSON leaves the key out instead of writing a zero width.
  EXPECT_EQ(SessionInfoJSON(session->GetInfo()).find("\"brushWidth\""), std::string::npos);
}

// Error texts are compared in full, and a running gesture is refused in two wordings: Select,
// SamplePaint and CaptureBrush ask to finish or cancel it, while Redo, SetSelection, Paste and
// Execute say that one is active. Moving a call from one group to the other breaks this test.
TEST_F(SessionFixture, SelectIsolationAndRefusalsDuringAGesture) {
  const ID layer = d->GetInfo().Layers[0].Id;
  EXPECT_EQ(session->Select(layer, "", "specular").error().Text(), "art: invalid channel");
  // Empty arguments are accepted, unlike an ID that does not exist.
  EXPECT_TRUE(session->Select("", "", ""));
  EXPECT_EQ(session->Select("", "nope", "").error().Text(), "art: missing frame");
  EXPECT_EQ(session->SetIsolation("nope").error().Text(), "art: missing isolated layer");
  ASSERT_TRUE(session->SetIsolation(layer));
  EXPECT_EQ(session->GetInfo().Isolation, layer);
  ASSERT_TRUE(session->BeginGesture("line", {0, 0}, false, testing::Pencil(testing::kRed)));
  EXPECT_EQ(session->BeginGesture("line", {0, 0}, false, testing::Pencil(testing::kRed)).error().Text(),
            "art: a gesture is already active");
  EXPECT_EQ(session->Select(layer, "", "").error().Text(), "art: finish or cancel the current gesture");
  EXPECT_EQ(session->SamplePaint({0, 0}).error().Text(), "art: finish or cancel the current gesture");
  EXPECT_EQ(session->CaptureBrush().error().Text(), "art: finish or cancel the current gesture");
  EXPECT_EQ(session->Redo().error().Text(), "art: a gesture is active");
  EXPECT_EQ(session->SetSelection("all", {}, 0).error().Text(), "art: a gesture is active");
  EXPECT_EQ(session->Paste({0, 0}).error().Text(), "art: a gesture is active");
  Operation op;
  op.Kind = "add-frame";
  op.DurationMS = 10;
  EXPECT_EQ(session->Execute(Background(), op).error().Text(), "art: a gesture is active");
  EXPECT_TRUE(session->SetIsolation("")) << "isolation may change during a gesture";
  ASSERT_TRUE(session->Undo()) << "undo during a gesture cancels it";
  EXPECT_FALSE(session->GetInfo().Gesture);
  // The cancelled line left no history entry, so this undo took nothing back from the document.
  EXPECT_EQ(session->GetInfo().Undo, 0);
  EXPECT_EQ(session->BeginGesture("spray", {0, 0}, false, testing::Pencil(testing::kRed)).error().Text(),
            "art: unsupported pointer tool");
}

// Covers rubber-band shapes, which are redrawn for the latest pointer position, and the tools that
// need several points before they form a shape.
TEST_F(SessionFixture, ShapeGesturesAndPointLimits) {
  EXPECT_TRUE(session->EndGesture()) << "nothing to end";
  EXPECT_EQ(session->MoveGesture(std::vector<Point>{{1, 1}}).error().Text(), "art: no active gesture");
  ASSERT_TRUE(session->BeginGesture("rectangle", {1, 1}, true, testing::Pencil(testing::kRed)));
  // The first move spans (1,1) to (8,8) and the second shrinks that to (1,1) to (3,3). Pixel (5,5)
  // lies inside the first rectangle alone, so it shows whether the earlier draft was dropped.
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{8, 8}}));
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{3, 3}}));
  EXPECT_TRUE(session->MoveGesture({}));
  EXPECT_EQ(session->MoveGesture(std::vector<Point>(65537, Point{1, 1})).error(), ErrLimit());
  EXPECT_TRUE(session->GetInfo().Gesture) << "a refused move keeps the gesture";
  ASSERT_TRUE(session->EndGesture());
  EXPECT_EQ(committed(3, 3), testing::kRed);
  EXPECT_EQ(committed(5, 5), Color{}) << "earlier rubber-band positions leave no trace";
  EXPECT_EQ(history->LastLabel(), "rectangle");

  ASSERT_TRUE(session->BeginGesture("polygon", {0, 0}, true, testing::Pencil(testing::kBlue)));
  // Two points are too few for the polygon tool. The preview refuses them but leaves the gesture
  // open for more, whereas EndGesture below fails with the same text and closes it.
  EXPECT_EQ(session->PreviewGesturePoints(std::vector<Point>{{0, 0}, {4, 0}}).error().Text(), "art: incomplete shape points");
  EXPECT_TRUE(session->GetInfo().Gesture);
  EXPECT_EQ(session->EndGesture().error().Text(), "art: incomplete shape points");
  EXPECT_FALSE(session->GetInfo().Gesture);
  ASSERT_TRUE(session->BeginGesture("curve", {0, 0}, false, testing::Pencil(testing::kBlue)));
  // As the control points of Edit::Curve these give a vertical line at x = 10. The path between
  // them is 10 long, so n is 20; at j = 10, t is 0.5 and y is 0.375 * 10 + 0.125 * 10 = 5, the
  // pixel checked below.
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{10, 0}, {10, 0}, {10, 10}, {10, 10}}));
  ASSERT_TRUE(session->EndGesture());
  EXPECT_EQ(committed(10, 5), testing::kBlue);
  EXPECT_EQ(session->PreviewGesturePoints(std::vector<Point>{{0, 0}}).error().Text(), "art: no active multi-point shape");
}

// The tool decides between painting and erasing, not the brush: the pencil paints although Erase
// is set, and the eraser clears although it is not.
TEST_F(SessionFixture, PencilAndEraserFollowTheirTool) {
  Brush erasing = testing::Pencil(testing::kRed);
  erasing.Erase = true;
  ASSERT_TRUE(session->BeginGesture("pencil", {2, 2}, false, erasing));
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{4, 2}}));
  ASSERT_TRUE(session->EndGesture());
  // The pointer went from x = 2 straight to x = 4; the gesture fills in the pixel between.
  EXPECT_EQ(committed(3, 2), testing::kRed);
  ASSERT_TRUE(session->BeginGesture("eraser", {3, 2}, false, testing::Pencil(testing::kRed)));
  ASSERT_TRUE(session->EndGesture());
  EXPECT_EQ(committed(3, 2), Color{});
  EXPECT_EQ(committed(2, 2), testing::kRed);
}

TEST_F(SessionFixture, SelectionsClipboardAndBrushes) {
  // The corners come in no particular order and both belong to the selection, while Rect leaves
  // out its Max. So (5,7) and (2,3) give (2,3) to (6,8), which is 4 by 5 or 20 pixels.
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{5, 7}, {2, 3}}, 0));
  EXPECT_EQ(session->GetInfo().Selection, (Rect{{2, 3}, {6, 8}}));
  EXPECT_EQ(session->SetSelection("rectangle", std::vector<Point>{{5, 7}}, 0).error().Text(), "art: selection needs two points");
  EXPECT_EQ(session->SetSelection("wand", {}, 0).error().Text(), "art: wand needs one point");
  EXPECT_EQ(session->SetSelection("magic", {}, 0).error().Text(), "art: unsupported selection");
  EXPECT_EQ(session->GetInfo().SelectedPixels, 20) << "a refused selection keeps the old one";
  EXPECT_EQ(session->Paste({0, 0}).error().Text(), "art: clipboard is empty");
  ASSERT_TRUE(session->SetSelection("none", {}, 0));
  EXPECT_EQ(session->CaptureBrush().error().Text(), "art: select a brush region first");
  open(200, 200);
  // Corners 0 and 128 make 129 columns, one more than a brush may have; 0 and 127 below make
  // exactly 128.
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{0, 0}, {128, 10}}, 0));
  EXPECT_EQ(session->CaptureBrush().error().Text(), "art: custom brushes are limited to 128 by 128 pixels");
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{0, 0}, {127, 127}}, 0));
  ASSERT_TRUE(session->CaptureBrush());
  EXPECT_EQ(session->BrushRevision(), 1u);
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{0, 0}, {9, 29}}, 0));
  ASSERT_TRUE(session->CaptureBrush());
  EXPECT_EQ(session->BrushSize(), (Point{10, 30}));
  Brush stamp = testing::Pencil(testing::kRed, 3);
  stamp.Source = "stamp";
  stamp.Round = stamp.PixelPerfect = true;
  auto r = session->PreviewBrush(stamp);
  ASSERT_TRUE(r);
  // The captured brush is 10 by 30, and its longer side replaces the size of 3 asked for. Round
  // and PixelPerfect are switched off for a stamp.
  EXPECT_EQ(r->Size, 30);
  EXPECT_FALSE(r->Round);
  EXPECT_FALSE(r->PixelPerfect);
  EXPECT_TRUE(r->Stamp);
  // A stamp gesture keeps the pattern it resolved, after the brush is cleared.
  testing::Fill(*d, Rect{{0, 0}, {10, 30}}, testing::kGreen);
  ASSERT_TRUE(session->SetSelection("none", {}, 0));
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{0, 0}, {9, 29}}, 0));
  ASSERT_TRUE(session->CaptureBrush());
  // The captured brush outlives the selection it was taken from, so the stroke can start at
  // (100,100), outside that region.
  ASSERT_TRUE(session->SetSelection("none", {}, 0));
  ASSERT_TRUE(session->BeginGesture("pencil", {100, 100}, false, stamp));
  session->ClearBrush();
  // Counts the three successful captures and the clearing; the refused capture of 129 columns did
  // not raise it.
  EXPECT_EQ(session->BrushRevision(), 4u);
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{150, 100}}));
  ASSERT_TRUE(session->EndGesture());
  EXPECT_EQ(committed(150, 100), testing::kGreen);
  EXPECT_EQ(session->BeginGesture("pencil", {0, 0}, false, stamp).error().Text(), "art: capture a brush from a selection first");
  // Copy and paste through the session.
  ASSERT_TRUE(session->SetSelection("rectangle", std::vector<Point>{{0, 0}, {1, 1}}, 0));
  ASSERT_TRUE(session->Copy());
  ASSERT_TRUE(session->SetSelection("none", {}, 0));
  // The point is where the top left pixel of the copied 2 by 2 block goes, so its last pixel lands
  // on (191,191).
  ASSERT_TRUE(session->Paste({190, 190}));
  EXPECT_EQ(committed(191, 191), testing::kGreen);
  EXPECT_EQ(history->LastLabel(), "Paste");
}

// Execute returns the ID its operation produced or touched: the new frame for add-frame, which
// also becomes active, and the cel for a stroke. The stroke names no target, so it lands in the
// active cel.
TEST_F(SessionFixture, OperationsMoveTheActiveFrameAndLayer) {
  const ID first = session->Frame;
  Operation op;
  op.Kind = "add-frame";
  op.Frame = first;
  op.DurationMS = 50;
  auto f = session->Execute(Background(), op);
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(session->Frame, *f);
  ASSERT_TRUE(session->Undo());
  EXPECT_EQ(session->Frame, first) << "the frame went; the first becomes active";
  Operation stroke;
  stroke.Kind = "stroke";
  stroke.Points = {{1, 1}, {3, 1}};
  stroke.Brush = testing::Pencil(testing::kBlue);
  auto cel = session->Execute(Background(), stroke);
  ASSERT_TRUE(cel) << cel.error().Text();
  EXPECT_EQ(*cel, session->ActiveCel());
  EXPECT_EQ(committed(2, 1), testing::kBlue);
  auto p = session->SamplePaint({2, 1});
  EXPECT_EQ(p->Color, testing::kBlue);
}

// Follows lastRegion, the part the latest preview composited anew, through one kind of change
// after another. The order matters, since each check relies on the preview before it having
// brought the cache up to date.
TEST_F(SessionFixture, PreviewsRecompositeOnlyWhatChanged) {
  open(64, 64);
  testing::Fill(*d, Rect{{0, 0}, {64, 64}}, testing::kBlue);
  auto first = session->Preview("", false, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache().lastRegion(), (Rect{{0, 0}, {64, 64}}));
  auto second = session->Preview("", false, false);
  EXPECT_TRUE(cache().lastRegion().Empty());
  EXPECT_EQ(second->Pix, first->Pix);
  second->Pix[0] = 7;
  EXPECT_NE(session->Preview("", false, false)->Pix[0], 7) << "every caller gets its own copy";
  // Tiles are 16 pixels wide and high: 20 / 16 = 1 and 40 / 16 = 2, so the pixel lies in the tile
  // from (16,32) to (32,48).
  testing::Fill(*d, Rect{{20, 40}, {21, 41}}, testing::kRed);
  auto one = session->Preview("", false, false);
  EXPECT_EQ(cache().lastRegion(), (Rect{{16, 32}, {32, 48}})) << "one changed pixel: its tile";
  EXPECT_EQ(testing::At(*one, 20, 40), testing::kRed);
  // The place the cel left has to be composited as well as the one it now covers, or its old
  // pixels would stay in the kept image.
  testing::Commit(*d, [&](Edit& e) { ASSERT_TRUE(e.SetCelPosition(testing::FirstCel(*d), 8, 0)); });
  ASSERT_TRUE(session->Preview("", false, false));
  EXPECT_EQ(cache().lastRegion(), (Rect{{0, 0}, {64, 64}})) << "a moved cel: its old and new rectangles";
  testing::Commit(*d, [&](Edit& e) {
    Layer l = e.GetInfo()->Layers[0];
    l.Visible = false;
    ASSERT_TRUE(e.SetLayer(l));
  });
  auto hidden = session->Preview("", false, false);
  EXPECT_EQ(cache().lastRegion(), (Rect{{0, 0}, {64, 64}}));
  EXPECT_EQ(testing::At(*hidden, 30, 30), Color{});
  // Five keys: the oldest goes, and asking for it again composites it whole.
  for (const char* ch : {"normal", "height", "emission"}) {
    ASSERT_TRUE(session->Select("", "", ch));
    ASSERT_TRUE(session->Preview("", false, false));
  }
  // Albedo and the three channels above fill the cache.
  EXPECT_EQ(cache().size(), 4u);
  // Asking for references makes another key for the same frame and channel. The size stays at
  // four, so the albedo image, the oldest, had to go.
  ASSERT_TRUE(session->Preview("", false, true));
  EXPECT_EQ(cache().size(), 4u);
  ASSERT_TRUE(session->Select("", "", "albedo"));
  ASSERT_TRUE(session->Preview("", false, false));
  EXPECT_EQ(cache().lastRegion(), (Rect{{0, 0}, {64, 64}})) << "evicted";
  d->Close();
  EXPECT_EQ(session->Preview("", false, false).error(), ErrClosed());
  EXPECT_EQ(cache().size(), 0u);
}

// A gesture changes what the preview shows without changing the document, so the cache has to
// follow the draft too, both while it grows and when it is dropped.
TEST_F(SessionFixture, PreviewsShowTheGestureUntilItIsCancelled) {
  open(64, 32);
  const ID f1 = session->Frame;
  ASSERT_TRUE(session->Preview("", false, false));
  Operation op;
  op.Kind = "add-frame";
  op.Frame = f1;
  op.DurationMS = 100;
  const ID f2 = *session->Execute(Background(), op);
  // Adding the frame made it active; the gesture below is meant for the first one.
  ASSERT_TRUE(session->Select("", f1, ""));
  ASSERT_TRUE(session->Preview("", false, false));
  ASSERT_TRUE(session->BeginGesture("pencil", {40, 10}, false, testing::Pencil(testing::kRed)));
  ASSERT_TRUE(session->MoveGesture(std::vector<Point>{{42, 10}}));
  auto during = session->Preview("", false, false);
  EXPECT_EQ(testing::At(*during, 41, 10), testing::kRed);
  EXPECT_EQ(testing::At(*session->Preview(f2, false, false), 41, 10), Color{}) << "another frame shows the committed state";
  session->CancelGesture();
  auto after = session->Preview("", false, false);
  EXPECT_EQ(testing::At(*after, 41, 10), Color{}) << "the gesture's area is composited again";
  EXPECT_FALSE(cache().lastRegion().Empty());
  // The onion skin lies under the frame.
  testing::Commit(*d, [&](Edit& e) {
    // The frame was just added, so a cel is ensured before a pixel is written to it.
    auto c = e.EnsureCel(d->GetInfo().Layers[0].Id, f2, "albedo");
    ASSERT_TRUE(e.SetPixel(*c, 5, 5, nullptr, false, Paint{.Color = testing::kWhite}));
  });
  // The active frame is f1, which is empty at (5,5) after the cancelled stroke. The white pixel of
  // its neighbour f2 therefore shows through as a tinted ghost, with alpha 85, a third of 255.
  auto onion = session->Preview("", true, false);
  EXPECT_EQ(testing::At(*onion, 5, 5), (Color{100, 180, 255, 85}));
}

// The canvas has 4096 * 1024 = 4,194,304 pixels, so an estimate of more than 8 bytes per pixel
// takes it over 32 MiB.
TEST_F(SessionFixture, LargeFramesAreNeverKept) {
  open(4096, 1024);
  testing::Commit(*d, [&](Edit& e) {
    ASSERT_TRUE(e.Fill(Background(), testing::FirstCel(*d), 0, 0, 0, nullptr, Paint{.Color = testing::kRed}, true));
  });
  ASSERT_TRUE(session->Preview("", false, false));
  EXPECT_EQ(cache().size(), 0u) << "an estimate over 32 MiB is composited in full every time";
}

// Exercises the history host that the fixture uses, without a session: the cap on steps, undo
// inside a transaction and the budget in bytes.
TEST(ArtHistoryHost, BudgetStepsAndTransactions) {
  Limits l{};
  l.MaxHistorySteps = 2;
  auto d = MustNew(8, 8, "rgba", l);
  testing::History h(d->GetLimits());
  auto step = [&](int64_t ms) {
    auto e = d->Begin(d->Revision(), "frame");
    EXPECT_TRUE((*e)->AddFrame("", ms));
    return h.Exec(std::move(*(*e)->Prepare()));
  };
  EXPECT_TRUE(h.Exec(nullptr));
  EXPECT_EQ(h.Counts(), (std::pair<int64_t, int64_t>{0, 0}));
  // Three steps against a cap of two: the oldest entry is dropped, but the frame it added stays in
  // the document. That is why four frames are counted after the redo, the first one and three
  // added.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(step(i));
  EXPECT_EQ(h.Counts(), (std::pair<int64_t, int64_t>{2, 0})) << "the step cap";
  ASSERT_TRUE(h.Undo());
  EXPECT_EQ(h.Counts(), (std::pair<int64_t, int64_t>{1, 1}));
  h.BeginTransaction();
  EXPECT_EQ(h.Undo().error().Text(), "cannot undo inside an open transaction");
  h.EndTransaction();
  ASSERT_TRUE(h.Redo());
  EXPECT_EQ(d->GetInfo().Frames.size(), 4u);
  Limits tight{};
  tight.MaxHistoryBytes = 100;
  auto t = MustNew(8, 8, "rgba", tight);
  testing::History th(t->GetLimits());
  auto e = t->Begin(1, "big");
  ASSERT_TRUE((*e)->AddFrame("", 5));
  // Read before Exec, to show that a change too large for the budget is refused before it touches
  // the document.
  const uint64_t rev = t->Revision();
  EXPECT_EQ(th.Exec(std::move(*(*e)->Prepare())).error().Text(), "art: operation exceeds undo budget");
  EXPECT_EQ(t->Revision(), rev) << "refused, not applied";
}

}  // namespace
}  // namespace vorn::art
