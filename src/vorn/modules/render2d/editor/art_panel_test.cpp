// The pixel-art panel driven through the UI test driver on a fixture project, headless on
// the null device: opening a drawing through its handler, tool keys, strokes and their
// undo, Escape during a stroke, lasso selections and their outline, the canvas texture's
// lifetime; and the pure pieces (brush, colour bytes, outline runs) by tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/modules/render2d/editor/art_rig_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace fs = std::filesystem;
namespace docns = vorn::editor::core::document;
namespace ws = vorn::editor::core::workspace;

constexpr int kKeyB = 5, kKeyG = 10, kKeyQ = 20, kKeyA = 4, kKeyZ = 29, kKeyEscape = 41;

// The fixture's drawing is 16 × 16, its panel 900 × 700.
class ArtPanelRig : public arttest::Fixture {
 protected:
  art::Color pixel(int64_t x, int64_t y) {
    art::Session& s = *panel->model->Session;
    return *s.Document->Pixel(s.ActiveCel().empty() ? art::ID() : s.ActiveCel(), x, y);
  }
  art::Color shown(int64_t x, int64_t y) {
    const auto& d = panel->view->pixels->data;
    const uint8_t* px = d.Pixels.data() + 4 * (y * d.Width + x);
    return {px[0], px[1], px[2], px[3]};
  }

};

TEST_F(ArtPanelRig, OpeningTwiceKeepsOnePanelAndOneView) {
  open();
  auto first = panel;
  docns::AssetRequest req{.Asset = {5, 5}, .Path = "assets/hero.vnart", .Kind = "texture"};
  auto [doc, err] = docs->OpenAsset(req);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(plugin->docks->active->view, first->view);
  EXPECT_EQ(plugin->docks->active->model, first->model);
  EXPECT_EQ(first->ID(), "render2d.art/00000000000000050000000000000005");
  EXPECT_EQ(first->Title(), "hero.vnart");
}

TEST_F(ArtPanelRig, PencilStrokeAndUndo) {
  open();
  drv.Key(kKeyG);
  frame();
  EXPECT_EQ(panel->view->tool, ToolFill);
  drv.Key(kKeyB);
  frame();
  ASSERT_EQ(panel->view->tool, ToolPencil);
  panel->view->color = {1, 0, 0, 1};
  moveTo(2, 3);
  frame();
  drv.Press();
  frame();
  EXPECT_TRUE(panel->model->Gesture());
  for (int x = 3; x <= 6; ++x) {
    moveTo(x, 3);
    frame();
  }
  drv.Release();
  frame();
  EXPECT_FALSE(panel->model->Gesture());
  for (int x = 2; x <= 6; ++x) EXPECT_EQ(pixel(x, 3), (art::Color{255, 0, 0, 255})) << x;
  EXPECT_EQ(shown(4, 3), (art::Color{255, 0, 0, 255}));  // the canvas image followed
  EXPECT_TRUE(panel->doc->Dirty());
  drv.Key(kKeyZ, 2);
  frame();
  EXPECT_EQ(pixel(4, 3).A, 0);
  EXPECT_EQ(shown(4, 3).A, 0);
  EXPECT_FALSE(panel->doc->Dirty());
}

TEST_F(ArtPanelRig, EscapeDuringAStrokeCancelsOnlyTheStroke) {
  open();
  drv.Key(kKeyA, 2);  // select all
  frame();
  ASSERT_NE(panel->model->Session->Selection, nullptr);
  moveTo(1, 1);
  frame();
  drv.Press();
  frame();
  moveTo(5, 1);
  frame();
  ASSERT_TRUE(panel->model->Gesture());
  drv.Key(kKeyEscape);
  frame();
  EXPECT_FALSE(panel->model->Gesture());
  EXPECT_NE(panel->model->Session->Selection, nullptr);  // the selection stays
  drv.Release();
  frame();
  EXPECT_EQ(pixel(1, 1).A, 0);
  EXPECT_FALSE(panel->doc->Dirty());
  // With nothing in progress Escape drops the selection.
  drv.Key(kKeyEscape);
  frame();
  EXPECT_EQ(panel->model->Session->Selection, nullptr);
}

TEST_F(ArtPanelRig, LassoSelectsAndItsOutlineFollowsEachNewSelection) {
  open();
  drv.Key(kKeyQ);
  frame();
  ASSERT_EQ(panel->view->tool, ToolLasso);
  moveTo(2, 2);
  frame();
  drv.Press();
  frame();
  for (auto [x, y] : {std::pair{10, 2}, {10, 10}, {2, 10}}) {
    moveTo(x, y);
    frame();
  }
  EXPECT_TRUE(panel->view->selecting);
  EXPECT_EQ(panel->view->selectionPoints.size(), 4u);
  drv.Release();
  frame();
  EXPECT_FALSE(panel->view->selecting);
  const art::SelectionRef first = panel->model->Session->Selection;
  ASSERT_NE(first, nullptr);
  frame();
  EXPECT_EQ(panel->view->outlineSelection, first);
  EXPECT_EQ(panel->view->outline, artSelectionOutline(first.get()).first);
  EXPECT_FALSE(panel->view->outline.empty());
  // Dropped and made again: a new value, so the outline is recomputed.
  ASSERT_TRUE(panel->model->Session->SetSelection("none", {}, 0));
  frame();
  EXPECT_TRUE(panel->view->outline.empty());
  const art::Point corners[2] = {{0, 0}, {4, 4}};
  ASSERT_TRUE(panel->model->Session->SetSelection("rectangle", corners, 0));
  frame();
  EXPECT_EQ(panel->view->outline.size(), 4u);
}

// Canvas and thumbnail textures counted on the null device.
TEST_F(ArtPanelRig, TexturesMadeOncePerChangeAndReleasedOnClose) {
  const auto textures = [&] { return device.ResourceStats().Textures; };
  const int64_t none = textures();
  open();
  frame();
  const int64_t base = textures();
  EXPECT_GE(base, none + 2);  // the canvas and the layer row's thumbnail at least
  EXPECT_EQ(panel->view->thumbnails.size(), 1u);
  const uint64_t clock = panel->view->thumbnailClock;
  frame();
  frame();
  EXPECT_EQ(textures(), base);  // warm frames make no texture
  EXPECT_GT(panel->view->thumbnailClock, clock);
  const auto pixelsBefore = panel->view->pixels;
  const auto thumbBefore = panel->view->thumbnails.begin()->second->pixels;
  art::Operation op;
  op.Kind = "fill";
  op.Points = {{0, 0}};
  op.Brush.Paint.Color = {0, 0, 255, 255};
  op.Brush.Size = 1;
  panel->execute(op);
  frame();
  EXPECT_NE(panel->view->pixels, pixelsBefore);
  EXPECT_NE(panel->view->thumbnails.begin()->second->pixels, thumbBefore);  // rendered again after the change
  EXPECT_EQ(textures(), base);  // replaced, not added
  panel->close(true);
  EXPECT_EQ(textures(), none);
  EXPECT_TRUE(panel->view->thumbnails.empty());
  reg->RunTicks();
  EXPECT_TRUE(plugin->views.empty());
}

TEST_F(ArtPanelRig, ThumbnailCacheEvictsTheLeastRecentlyDrawn) {
  open();
  artView& v = *panel->view;
  const art::ID layer = panel->model->Session->Layer;
  drv.Frame([&](ui::core::Context& c) {
    for (int i = 0; i < int(kArtThumbnailLimit); ++i) panel->thumbnail(c, layer, "f" + std::to_string(i), 0, 0, 8, 8);
    panel->thumbnail(c, layer, "f0", 0, 0, 8, 8);  // f1 is now the oldest
    panel->thumbnail(c, layer, "new", 0, 0, 8, 8);
    panel->thumbnail(c, layer, "zero", 0, 0, 0, 8);  // no rectangle: no entry
  });
  EXPECT_EQ(v.thumbnails.size(), kArtThumbnailLimit);
  auto has = [&](const char* f) { return v.thumbnails.contains({layer, f, "albedo"}); };
  EXPECT_TRUE(has("f0"));
  EXPECT_FALSE(has("f1"));
  EXPECT_TRUE(has("new"));
  EXPECT_FALSE(has("zero"));
}

TEST_F(ArtPanelRig, AddAFramePlayAndStop) {
  open();
  // "+ Frame" is the first button of the timeline's third row.
  const auto& th = drv.Ctx().Theme;
  const auto& t = panel->view->timelineRect;
  const float M = th.RowHeight + th.Spacing;
  drv.Click(t[0] + th.Padding + 10, t[1] + th.Padding + 2 * M + th.RowHeight / 2);
  frame();
  frame();
  const art::Info info = panel->model->Session->Document->GetInfo();
  ASSERT_EQ(info.Frames.size(), 2u);
  EXPECT_EQ(panel->model->Session->Frame, info.Frames[1].Id);  // the new frame is current
  EXPECT_EQ(info.Frames[1].DurationMS, 100);
  // Return plays; the canvas then shows the frame of the elapsed time; Return stops.
  drv.Key(40);
  frame();
  EXPECT_TRUE(panel->view->playing);
  for (int i = 0; i < 4; ++i) frame();  // 5/60 s in: still the first 100 ms frame
  EXPECT_EQ(panel->view->shownFrame, info.Frames[0].Id);
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(panel->view->shownFrame, info.Frames[1].Id);
  drv.Key(40);
  frame();
  EXPECT_FALSE(panel->view->playing);
  EXPECT_EQ(panel->view->shownFrame, panel->model->Session->Frame);
}

TEST_F(ArtPanelRig, CurveAndPolygonBuiltClickByClick) {
  open();
  panel->view->color = {0, 0, 1, 1};
  auto click = [&](double x, double y) {
    moveTo(x, y);
    frame();
    drv.Press();
    frame();
    drv.Release();
    frame();
  };
  drv.Key(6);  // C: curve
  frame();
  ASSERT_EQ(panel->view->tool, ToolCurve);
  click(1, 1);   // start
  click(14, 1);  // end
  EXPECT_EQ(panel->view->construction.size(), 2u);
  EXPECT_TRUE(panel->model->Gesture());
  click(5, 6);  // first control
  click(9, 6);  // second control: finished
  EXPECT_TRUE(panel->view->construction.empty());
  EXPECT_FALSE(panel->model->Gesture());
  EXPECT_EQ(pixel(1, 1), (art::Color{0, 0, 255, 255}));
  EXPECT_EQ(pixel(14, 1), (art::Color{0, 0, 255, 255}));
  EXPECT_EQ(panel->model->History->Cursor(), 1);

  drv.Key(19);  // P: polygon, closed by clicking its first vertex
  frame();
  panel->view->filled = true;
  click(2, 8);
  click(12, 8);
  click(12, 14);
  click(2, 14);
  EXPECT_EQ(panel->view->construction.size(), 4u);
  click(2, 8);
  EXPECT_TRUE(panel->view->construction.empty());
  EXPECT_EQ(pixel(7, 11), (art::Color{0, 0, 255, 255}));  // filled inside
  EXPECT_EQ(panel->model->History->Cursor(), 2);

  // A right click abandons a polygon under construction without a step.
  click(0, 0);
  click(3, 0);
  drv.Press(1);
  frame();
  drv.Release(1);
  frame();
  EXPECT_TRUE(panel->view->construction.empty());
  EXPECT_FALSE(panel->model->Gesture());
  EXPECT_EQ(panel->model->History->Cursor(), 2);
}

// The palette grid and the picker drawn alone in a 300-unit region at the origin.
TEST_F(ArtPanelRig, PaletteClicksAndOneRecentColourPerPickerDrag) {
  open();
  const auto& th = drv.Ctx().Theme;
  const std::vector<art::Swatch> palette = panel->model->Session->Document->GetInfo().Palette;
  ASSERT_GE(palette.size(), 3u);
  auto part = [&](auto&& body) {
    drv.Frame([&](ui::core::Context& c) {
      ui::core::RegionScope region(c, {0, 0, 300, 300});
      body(c);
    });
  };
  const float W = 300 - 2 * th.Padding;
  const float target = std::max(24.0f, 1.2f * th.RowHeight), largest = std::max(36.0f, 1.8f * th.RowHeight);
  const float columns = std::min(float(palette.size()), std::floor((W + 4) / (target + 4)));
  const float side = std::min(largest, (W - 4 * (columns - 1)) / columns);
  auto swatch = [&](int k) { return Vec2{th.Padding + float(k) * (side + 4) + side / 2, th.Padding + side / 2}; };
  auto grid = [&](ui::core::Context& c) { panel->paletteGrid(c, palette); };
  drv.Move(swatch(2).X, swatch(2).Y);
  part(grid);
  drv.Press();
  part(grid);
  drv.Release();
  part(grid);
  EXPECT_EQ(panel->view->palette, 2);
  EXPECT_EQ(artColorBytes(panel->view->color), palette[2].Color);
  ASSERT_EQ(panel->view->recentColors.size(), 1u);
  EXPECT_EQ(panel->view->recentColors[0], palette[2].Color);
  drv.Move(swatch(1).X, swatch(1).Y);
  part(grid);
  drv.Press(1);
  part(grid);
  drv.Release(1);
  part(grid);
  EXPECT_EQ(panel->view->backgroundPalette, 1);
  EXPECT_EQ(artColorBytes(panel->view->background), palette[1].Color);
  EXPECT_EQ(panel->view->palette, 2);  // the foreground stays

  // A drag over the saturation and value square changes the colour on every frame and
  // records one recent colour, at the release.
  panel->view->recentColors.clear();
  auto picker = [&](ui::core::Context& c) { panel->colorPicker(c); };
  const float o = th.Padding;
  drv.Move(o + 10, o + 10);
  part(picker);
  drv.Press();
  part(picker);
  const art::Color first = artColorBytes(panel->view->color);
  for (int i = 1; i <= 5; ++i) {
    drv.Move(o + 10 + float(i) * 20, o + 10 + float(i) * 10);
    part(picker);
    EXPECT_TRUE(panel->view->recentColors.empty()) << i;
  }
  EXPECT_NE(artColorBytes(panel->view->color), first);
  drv.Release();
  part(picker);
  ASSERT_EQ(panel->view->recentColors.size(), 1u);
  EXPECT_EQ(panel->view->recentColors[0], artColorBytes(panel->view->color));
}

TEST(ArtPicker, HueSaturationValueAndAlpha) {
  struct hsvCase {
    uint8_t a;
    float h, s, v;
    art::Color want;
  };
  const hsvCase toBytes[] = {
      {255, 0, 1, 1, {255, 0, 0, 255}},
      {255, 1, 1, 1, {255, 0, 0, 255}},
      {9, 0.5f, 0, 0.5f, {128, 128, 128, 9}},
      {255, 0, 1, 2, {255, 0, 0, 255}},
      {255, std::nanf(""), std::nanf(""), 1, {255, 255, 255, 255}},
  };
  for (const auto& k : toBytes) EXPECT_EQ(artHSVColor(k.a, k.h, k.s, k.v), k.want) << k.h << " " << k.v;
  auto near = [](std::array<float, 3> got, std::array<float, 3> want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-6f) << i;
  };
  near(artColorHSV({255, 128, 0, 255}, 0, 0), {128.0f / 255 / 6, 1, 1});
  near(artColorHSV({128, 128, 128, 255}, 0.3f, 0.9f), {0.3f, 0, 128.0f / 255});
  near(artColorHSV({0, 0, 0, 255}, 0.3f, 0.7f), {0.3f, 0.7f, 0});
  EXPECT_EQ(artAlphaAt(10, 100, 12), 0);
  EXPECT_EQ(artAlphaAt(10, 100, 108), 255);
  EXPECT_EQ(artAlphaAt(10, 100, 60), 128);
  EXPECT_EQ(artAlphaAt(10, 100, std::nanf("")), 0);
  const std::vector<art::Swatch> pal = {{{0, 0, 0, 0}, ""}, {{1, 2, 3, 255}, ""}, {{1, 2, 3, 255}, ""}};
  EXPECT_EQ(artPaletteColorIndex(pal, {1, 2, 3, 255}, 2), 2);
  EXPECT_EQ(artPaletteColorIndex(pal, {1, 2, 3, 255}, 0), 1);
  EXPECT_EQ(artPaletteColorIndex(pal, {9, 9, 9, 255}, 1), -1);
}

TEST_F(ArtPanelRig, ADialogAnsweredAfterAnUndoChangesNothing) {
  open();
  auto stroke = [&](int y) {
    moveTo(1, y);
    frame();
    drv.Press();
    frame();
    moveTo(4, y);
    frame();
    drv.Release();
    frame();
  };
  stroke(2);
  drv.Key(25);  // V: move pixels
  frame();
  auto asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  auto q = asked.back();
  EXPECT_EQ(q.Fields, (std::vector<std::string>{"X", "Y"}));
  drv.Key(kKeyZ, 2);  // undo the stroke before answering
  frame();
  const uint64_t rev = panel->model->Session->Document->Revision();
  q.Submit({"3", "0"});
  EXPECT_EQ(panel->err.Text(), "The document or selection changed. Open the action again.");
  EXPECT_EQ(panel->model->Session->Document->Revision(), rev);

  // Asked and answered on the same drawing, it moves the pixels.
  stroke(5);
  drv.Key(25);
  frame();
  asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  asked.back().Submit({" 3 ", "+1"});
  EXPECT_FALSE(panel->err) << panel->err.Text();
  EXPECT_EQ(pixel(1, 5).A, 0);
  EXPECT_EQ(pixel(4, 6).A, 255);
  // Typed numbers that are no integers are refused.
  drv.Key(25);
  frame();
  const uint64_t before = panel->model->Session->Document->Revision();
  asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  asked.back().Submit({"1e3", "0"});
  EXPECT_TRUE(panel->err);
  asked.back().Submit({"99999999999999999999", "0"});
  EXPECT_NE(panel->err.Text().find("out of range"), std::string::npos);
  EXPECT_EQ(panel->model->Session->Document->Revision(), before);
}

// The cel grid drawn alone in a 600 × 300 rectangle at the origin.
// A question whose drawing was closed, or closed and opened again, refuses its answer:
// the document is compared by its serial, never by a freed address.
TEST_F(ArtPanelRig, ADialogAnsweredAfterItsDrawingClosedChangesNothing) {
  open();
  ASSERT_TRUE(panel->model->Session->SetSelection("all", {}, 0));
  panel->askTransform(false);
  auto asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  const auto q = asked.back();
  const std::shared_ptr<artPanel> first = panel;
  first->close(true);
  q.Submit({"3", "0"});
  EXPECT_EQ(first->err.Text(), "The document or selection changed. Open the action again.");
  open();  // the same asset in a new document
  ASSERT_NE(panel, first);
  const uint64_t rev = panel->model->Session->Document->Revision();
  q.Submit({"3", "0"});
  EXPECT_EQ(first->err.Text(), "The document or selection changed. Open the action again.");
  EXPECT_EQ(panel->model->Session->Document->Revision(), rev);
}

TEST_F(ArtPanelRig, ShiftSelectedCelsMoveOneFrame) {
  open();
  art::Session& s = *panel->model->Session;
  const art::ID layer0 = s.Layer;
  for (int i = 0; i < 2; ++i) {
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    panel->execute(op);
  }
  art::Info info = s.Document->GetInfo();
  ASSERT_EQ(info.Frames.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    art::Operation op = {};
    op.Kind = "stroke";
    op.Layer = layer0;
    op.Frame = info.Frames[size_t(k)].Id;
    op.Points = {{k, 0}};
    op.Brush.Size = 1;
    op.Brush.Paint.Color = {255, 255, 255, 255};
    panel->execute(op);
    ASSERT_FALSE(panel->err) << panel->err.Text();
  }
  const auto& th = drv.Ctx().Theme;
  const float f = th.RowHeight + th.Spacing;
  const float N = std::min(std::clamp(0.24f * 600, 86.0f, 150.0f), 600 - th.ScrollbarW - 32);
  const float C = std::clamp(std::floor((600 - N - th.ScrollbarW) / 48), 1.0f, 32.0f);
  const float m = (600 - N - th.ScrollbarW) / std::min(C, 192.0f);  // one layer: 192 / 1 rows
  auto cellAt = [&](int layer, int frame) { return Vec2{N + float(frame) * m + 6, f + float(layer) * f + 4}; };
  auto grid = [&] {
    drv.Frame([&](ui::core::Context& c) { panel->timelineGrid(c, true, true, 0, 0, 600, 300); });
  };
  auto click = [&](Vec2 p, uint16_t mods) {
    drv.Hold(mods);
    drv.Move(p.X, p.Y);
    grid();
    drv.Press();
    grid();
    drv.Release();
    grid();
    drv.Hold(0);
  };
  click(cellAt(0, 0), 0);
  EXPECT_EQ(s.Frame, info.Frames[0].Id);
  click(cellAt(0, 1), 1);  // Shift: the rectangle from the anchor
  const std::vector<art::CellSlot> want = {{layer0, info.Frames[0].Id, "albedo"}, {layer0, info.Frames[1].Id, "albedo"}};
  EXPECT_EQ(panel->timelineSelection(), want);
  EXPECT_EQ(panel->view->timelineAnchor, want[0]);

  panel->askCelTransfer(false, false);
  auto asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Values, (std::vector<std::string>{"1", "0", "no"}));
  asked[0].Submit({"1", "0", "no"});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  info = s.Document->GetInfo();
  auto celAt = [&](int frame) {
    for (const auto& c : info.Cels)
      if (c.Layer == layer0 && c.Frame == info.Frames[size_t(frame)].Id) return true;
    return false;
  };
  EXPECT_FALSE(celAt(0));
  EXPECT_TRUE(celAt(1));
  EXPECT_TRUE(celAt(2));
  const std::vector<art::CellSlot> moved = {{layer0, info.Frames[1].Id, "albedo"}, {layer0, info.Frames[2].Id, "albedo"}};
  EXPECT_EQ(panel->timelineSelection(), moved);
  EXPECT_EQ(s.Frame, info.Frames[1].Id);
  // The same again runs past the last frame and is refused without a change.
  panel->askCelTransfer(false, false);
  asked = ed.TakeQuestions();
  ASSERT_EQ(asked.size(), 1u);
  asked[0].Submit({"1", "0", "no"});
  EXPECT_EQ(panel->err.Text(), "art: cell transfer exceeds timeline bounds");
  EXPECT_EQ(panel->timelineSelection(), moved);
  // The replacement answer is exact.
  panel->askCelTransfer(false, false);
  asked = ed.TakeQuestions();
  asked[0].Submit({"0", "0", "Yes"});
  EXPECT_EQ(panel->err.Text(), "art: replacement must be yes or no");
}

// Held over a frame header, the pointer shows its number and duration in milliseconds;
// over a layer button, the layer's name even when it fits.
TEST_F(ArtPanelRig, TimelineHeadersAndLayerButtonsExplainThemselves) {
  open();
  const art::Info info = panel->model->Session->Document->GetInfo();
  ASSERT_FALSE(info.Layers.empty());
  const auto& th = drv.Ctx().Theme;
  const float f = th.RowHeight + th.Spacing;
  const float N = std::min(std::clamp(0.24f * 600, 86.0f, 150.0f), 600 - th.ScrollbarW - 32);
  // What the tooltip layer shows once the pointer rested there.
  auto hover = [&](float x, float y) {
    drv.Move(x, y);
    std::string tips;
    for (int i = 0; i < 40; ++i)
      tips = ui::uitest::DumpLayer(
          drv.Frame([&](ui::core::Context& c) { panel->timelineGrid(c, true, true, 0, 0, 600, 300); }), 3);
    return tips;
  };
  const std::string header = "\"1 \u00b7 " + std::to_string(info.Frames[0].DurationMS) + " ms\"";
  EXPECT_NE(hover(N + 10, th.RowHeight / 2).find(header), std::string::npos) << header;
  EXPECT_NE(hover(10, f + th.RowHeight / 2).find("\"" + info.Layers[0].Name + "\""), std::string::npos)
      << "the layer's name as its tooltip";
}

// The layer list drawn alone in a 300-unit region at the origin.
TEST_F(ArtPanelRig, LayerListAddsSelectsAndHidesLayers) {
  open();
  const auto& th = drv.Ctx().Theme;
  auto list = [&] {
    drv.Frame([&](ui::core::Context& c) {
      ui::core::RegionScope region(c, {0, 0, 300, 300});
      panel->layerList(c, true);
    });
  };
  auto click = [&](float x, float y) {
    drv.Move(x, y);
    list();
    drv.Press();
    list();
    drv.Release();
    list();
  };
  const float row0 = th.Padding + th.RowHeight / 2, pitch = th.RowHeight + th.Spacing;
  art::Session& s = *panel->model->Session;
  const art::ID first = s.Layer;
  click(th.Padding + 10, row0);  // "+ Layer"
  art::Info info = s.Document->GetInfo();
  ASSERT_EQ(info.Layers.size(), 2u);
  EXPECT_EQ(s.Layer, info.Layers[1].Id);
  click(th.Padding + th.RowHeight + 20, row0 + pitch);  // the first layer's name
  EXPECT_EQ(s.Layer, first);
  click(300 - th.Padding - 56 + 10, row0 + pitch);  // its visibility
  info = s.Document->GetInfo();
  EXPECT_FALSE(info.Layers[0].Visible);
  ASSERT_TRUE(panel->model->SessionUndo());
  EXPECT_TRUE(s.Document->GetInfo().Layers[0].Visible);
}

// The Layer menu drawn alone: its popup's "Duplicate" entry copies the current layer.
TEST_F(ArtPanelRig, LayerMenuDuplicatesTheCurrentLayer) {
  open();
  const auto& th = drv.Ctx().Theme;
  auto menus = [&] {
    drv.Frame([&](ui::core::Context& c) {
      ui::core::RegionScope region(c, {0, 0, 300, 300});
      panel->authoringMenus(c, true, 3);
    });
  };
  auto click = [&](float x, float y) {
    drv.Move(x, y);
    menus();
    drv.Press();
    menus();
    drv.Release();
    menus();
  };
  click(th.Padding + 20, th.Padding + th.RowHeight / 2);
  menus();  // the popup measures itself in its first frame
  const auto popup = drv.Ctx().PopupRect(drv.Ctx().ID("layer-actions-popup"));
  ASSERT_GT(popup.H, 0) << "the menu did not open";
  // The fourth entry (after properties, group and reference).
  click(popup.X + 30, popup.Y + th.Padding + 3 * (th.RowHeight + th.Spacing) + th.RowHeight / 2);
  const art::Info info = panel->model->Session->Document->GetInfo();
  ASSERT_EQ(info.Layers.size(), 2u) << panel->err.Text();
  EXPECT_EQ(info.Layers[1].Name, "Layer 1 copy");
  EXPECT_EQ(panel->model->Session->Layer, info.Layers[1].Id);
}

TEST_F(ArtPanelRig, PaletteImportRefusesLargeFilesAndDecodesSmallOnes) {
  open();
  const fs::path big = root / "big.gpl", small = root / "small.GPL", odd = root / "p.txt";
  std::ofstream(big) << "GIMP Palette\n" << std::string(size_t(kArtPaletteFileLimit), '#') << "\n";
  std::ofstream(small) << "GIMP Palette\nName: t\n255 0 0 red\n0 255 0 green\n";
  std::ofstream(odd) << "x";
  auto answer = [&](const fs::path& p) {
    panel->askPaletteImport();
    auto asked = ed.TakeQuestions();
    ASSERT_EQ(asked.size(), 1u);
    asked[0].Submit({" " + p.string() + " "});
  };
  answer(big);
  EXPECT_EQ(panel->err.Text(), "external file is not regular or exceeds the size limit");
  answer(odd);
  EXPECT_EQ(panel->err.Text(), "art: unsupported palette format \"txt\"");
  answer(small);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  const auto pal = panel->model->Session->Document->GetInfo().Palette;
  ASSERT_EQ(pal.size(), 3u);  // the transparent entry first
  EXPECT_EQ(pal[1].Color, (art::Color{255, 0, 0, 255}));
  EXPECT_EQ(artPaletteFormat("a/b.c/file"), "");
  EXPECT_EQ(artPaletteFormat("x/Palette.JSON"), "json");
}

TEST_F(ArtPanelRig, LayerPropertiesDialog) {
  open();
  art::Session& s = *panel->model->Session;
  const art::Layer layer = s.Document->GetInfo().Layers[0];
  auto answer = [&](std::vector<std::string> values) {
    panel->askLayerProperties(layer);
    auto asked = ed.TakeQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Values, (std::vector<std::string>{"Layer 1", "255", "normal", ""}));
    asked[0].Submit(values);
  };
  answer({"Ink", "300", "normal", ""});
  EXPECT_EQ(panel->err.Text(), "value out of range: 300");
  answer({"Ink", "128", "normal", "Nowhere"});
  EXPECT_EQ(panel->err.Text(), "art: group \"Nowhere\" does not exist");
  answer({"Ink", "128", "overlay", ""});
  EXPECT_EQ(panel->err.Text(), "art: invalid layer");
  EXPECT_EQ(s.Document->GetInfo().Layers[0].Name, "Layer 1");
  answer({"Ink ", " 128 ", " multiply ", ""});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  const art::Layer got = s.Document->GetInfo().Layers[0];
  EXPECT_EQ(got.Name, "Ink ");  // the name as typed
  EXPECT_EQ(got.Opacity, 128);
  EXPECT_EQ(got.Blend, "multiply");
}

TEST(ArtDuration, TypedNumbersSaturate) {
  const std::pair<std::string_view, int64_t> ok[] = {
      {"250", 250}, {"  42ms", 42}, {"-7", -7}, {"+9", 9}, {"99999999999999999999999", INT64_MAX}};
  for (auto [in, want] : ok) EXPECT_EQ(artParseDuration(in).value_or(0), want) << in;
  for (std::string_view bad : {"", "ms", "-", " nan"}) EXPECT_FALSE(artParseDuration(bad)) << bad;
}

// ---- pure pieces ------------------------------------------------------------------------------

TEST(ArtColors, BytesRoundHalfAwayFromZero) {
  struct colorCase {
    vorn::core::mathx::Color in;
    art::Color want;
  };
  const colorCase cases[] = {
      {{1, 1, 1, 1}, {255, 255, 255, 255}},
      {{0.5f, 0, 2, -1}, {188, 0, 255, 0}},
      {{0, 0, 0, 0.5f}, {0, 0, 0, 128}},
      {{std::nanf(""), 0, 0, 1}, {0, 0, 0, 255}},
  };
  for (const auto& k : cases) {
    const art::Color got = artColorBytes(k.in);
    EXPECT_EQ(got, k.want) << k.in.R << " " << k.in.A;
  }
  // Bytes through the linear colour and back are the same bytes.
  for (int b = 0; b < 256; ++b) {
    const art::Color c{uint8_t(b), uint8_t(255 - b), uint8_t(b / 2), uint8_t(b)};
    EXPECT_EQ(artColorBytes(artColorOf(c)), c) << b;
  }
}

TEST(ArtColors, EraserStrengthAndRecentColours) {
  const std::pair<double, int> strengths[] = {{1, 3}, {50, 128}, {100, 255}, {0, 255}, {-5, 3}, {1e300, 255}};
  for (auto [pct, want] : strengths) EXPECT_EQ(artEraseStrength(pct), want) << pct;
  EXPECT_EQ(artEraseStrength(std::nan("")), 255);
  artView v;
  for (int i = 0; i < 14; ++i) rememberColor(v, {uint8_t(i), 0, 0, 255});
  rememberColor(v, {5, 0, 0, 255});
  ASSERT_EQ(v.recentColors.size(), 12u);
  EXPECT_EQ(v.recentColors.front(), (art::Color{5, 0, 0, 255}));
  EXPECT_EQ(std::count(v.recentColors.begin(), v.recentColors.end(), art::Color{5, 0, 0, 255}), 1);
  EXPECT_EQ(v.recentColors[1], (art::Color{13, 0, 0, 255}));
}

TEST(ArtSelectionOutline, RunsOfTheBorder) {
  using E = artSelectionEdge;
  auto sel = [](std::initializer_list<std::pair<art::Point, art::Point>> rects, art::Point hole = {-1, -1}) {
    auto s = std::make_shared<art::Selection>(16, 8);
    for (auto [a, b] : rects)
      for (int64_t y = a.Y; y <= b.Y; ++y)
        for (int64_t x = a.X; x <= b.X; ++x)
          if (!(x == hole.X && y == hole.Y)) s->set(x, y);
    return s;
  };
  auto one = sel({{{3, 4}, {3, 4}}});
  EXPECT_EQ(artSelectionOutline(one.get()).first,
            (std::vector<E>{{{3, 4}, {4, 4}}, {{3, 5}, {4, 5}}, {{3, 4}, {3, 5}}, {{4, 4}, {4, 5}}}));
  auto block = sel({{{0, 0}, {9, 4}}});
  EXPECT_EQ(artSelectionOutline(block.get()).first,
            (std::vector<E>{{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}, {{0, 0}, {0, 5}}, {{10, 0}, {10, 5}}}));
  auto holed = sel({{{0, 0}, {9, 4}}}, {5, 2});
  const auto edges = artSelectionOutline(holed.get()).first;
  EXPECT_EQ(edges.size(), 8u);
  for (const E& e : {E{{5, 2}, {6, 2}}, E{{5, 3}, {6, 3}}, E{{5, 2}, {5, 3}}, E{{6, 2}, {6, 3}}})
    EXPECT_NE(std::find(edges.begin(), edges.end(), e), edges.end());
  EXPECT_TRUE(artSelectionOutline(nullptr).first.empty());
  // A checkerboard past the edge limit is drawn as its bounding rectangle.
  auto checker = std::make_shared<art::Selection>(256, 256);
  for (int64_t y = 0; y < 128; ++y)
    for (int64_t x = 0; x < 128; ++x)
      if ((x + y) % 2 == 0) checker->set(x, y);
  auto [box, simplified] = artSelectionOutline(checker.get());
  EXPECT_TRUE(simplified);
  EXPECT_EQ(box.size(), 4u);
}

// The example operation of each tool; the curve's points in the operation's own order.
TEST(ArtToolSample, ExampleOperationOfEachTool) {
  struct row {
    int tool;
    std::string_view kind;
    std::vector<art::Point> points;
  };
  const std::vector<art::Point> stroke = {{8, 43}, {28, 26}, {47, 34}, {70, 16}, {96, 29}, {119, 17}};
  const row rows[] = {
      {ToolPencil, "stroke", stroke},
      {ToolEraser, "stroke", stroke},
      {ToolFill, "fill", {{64, 32}}},
      {ToolLine, "line", {{9, 48}, {118, 15}}},
      {ToolRectangle, "rectangle", {{18, 12}, {109, 51}}},
      {ToolEllipse, "ellipse", {{18, 12}, {109, 51}}},
      {ToolGradient, "gradient", {{8, 32}, {119, 32}}},
      {ToolCurve, "curve", {{8, 44}, {119, 20}, {30, 4}, {91, 59}}},
      {ToolPolygon, "polygon", {{12, 46}, {36, 13}, {73, 25}, {110, 11}, {117, 49}}},
  };
  for (const row& r : rows) {
    const auto op = artSampleOperation(r.tool);
    EXPECT_TRUE(op.ok) << r.tool;
    EXPECT_EQ(op.kind, r.kind) << r.tool;
    EXPECT_EQ(std::vector<art::Point>(op.points.begin(), op.points.end()), r.points) << r.tool;
  }
  for (int tool : {ToolSelection, ToolWand, ToolEyedropper, ToolEllipseSelection, ToolLasso, -1, ToolCount})
    EXPECT_FALSE(artSampleOperation(tool).ok) << tool;
}

// The preview is made once, kept while the tool paints no stroke, reused when nothing
// that decides its look changed and made again when something did.
TEST_F(ArtPanelRig, StrokePreviewIsCachedUntilItsLookChanges) {
  const auto textures = [&] { return device.ResourceStats().Textures; };
  const int64_t none = textures();
  open();
  dock("art.options");
  artView& v = *panel->view;
  ASSERT_TRUE(v.toolSample.pixels) << v.toolSample.err.Text();
  const auto& px = v.toolSample.pixels->data;
  ASSERT_EQ(px.Width, 128);
  ASSERT_EQ(px.Height, 64);
  const auto at = [&](int64_t x, int64_t y) {
    const uint8_t* p = v.toolSample.pixels->data.Pixels.data() + 4 * (y * 128 + x);
    return art::Color{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(8, 43), (art::Color{255, 255, 255, 255}));  // the stroke's first point, in the foreground colour
  EXPECT_EQ(at(0, 0), (art::Color{}));
  const auto first = v.toolSample.pixels;
  const int64_t warm = textures();
  dock("art.options");
  EXPECT_EQ(v.toolSample.pixels, first);
  EXPECT_EQ(textures(), warm);
  v.tool = ToolEyedropper;
  dock("art.options");
  EXPECT_EQ(v.toolSample.pixels, first);  // the note shows; the sample stays
  v.tool = ToolPencil;
  dock("art.options");
  EXPECT_EQ(v.toolSample.pixels, first);  // reused
  const std::function<void()> changes[] = {
      [&] { v.color = {1, 0, 0, 1}; },
      [&] { v.background = {0, 1, 0, 1}; },
      [&] { v.size = 3; },
      [&] { v.tool = ToolRectangle; },
      [&] { v.filled = true; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    const auto before = v.toolSample.pixels;
    changes[i]();
    dock("art.options");
    EXPECT_NE(v.toolSample.pixels, before) << i;
    EXPECT_EQ(textures(), warm) << i;  // replaced, not added
  }
  // A filled red rectangle: its middle is painted.
  EXPECT_EQ(at(64, 32), (art::Color{255, 0, 0, 255}));
  // A custom brush before one was captured: the session's error in place of the picture.
  v.tool = ToolPencil;
  v.brushSource = 1;
  dock("art.options");
  EXPECT_FALSE(v.toolSample.pixels);
  EXPECT_EQ(v.toolSample.err.Text(), "art: capture a brush from a selection first");
  EXPECT_FALSE(panel->err);
  // Capturing one advances the brush revision, and the same settings draw again.
  ASSERT_TRUE(panel->model->Session->SetSelection("rectangle", std::vector<art::Point>{{0, 0}, {3, 3}}, 0));
  ASSERT_TRUE(panel->model->Session->CaptureBrush());
  v.brushSource = 1;
  v.tool = ToolPencil;
  dock("art.options");
  EXPECT_TRUE(v.toolSample.pixels) << v.toolSample.err.Text();
  EXPECT_FALSE(v.toolSample.err);
  panel->close(true);
  EXPECT_EQ(textures(), none);  // the sample's texture released with the others
}

// The eraser's sample is painted in "rgba" even in an indexed drawing: its backdrop keeps
// the exact colour no palette holds, the stroke clears to transparent, and a smudge brush
// gets a second colour on the left half.
TEST_F(ArtPanelRig, EraserSampleOverItsBackdrop) {
  open();
  art::Operation mode;
  mode.Kind = "mode";
  mode.Mode = "indexed";
  panel->execute(mode);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  ASSERT_EQ(panel->docInfo().Canvas.Mode, "indexed");
  const art::Session& s = *panel->model->Session;
  const auto px = [](const art::Image& im, int64_t x, int64_t y) {
    const uint8_t* p = im.At(x, y);
    return art::Color{p[0], p[1], p[2], p[3]};
  };
  art::Brush b;
  b.Size = 1;
  b.Paint.Color = {255, 255, 255, 255};
  auto plain = artRenderToolSample(s, ToolEraser, false, b);
  ASSERT_TRUE(plain && *plain) << (plain ? "" : plain.error().Text());
  EXPECT_EQ(px(**plain, 0, 0), (art::Color{112, 146, 184, 255}));
  EXPECT_EQ(px(**plain, 127, 63), (art::Color{112, 146, 184, 255}));
  EXPECT_EQ(px(**plain, 8, 43).A, 0);
  b.Smudge = true;
  b.EraseStrength = 255;
  auto smudged = artRenderToolSample(s, ToolEraser, false, b);
  ASSERT_TRUE(smudged && *smudged) << (smudged ? "" : smudged.error().Text());
  EXPECT_EQ(px(**smudged, 2, 2), (art::Color{232, 120, 78, 255}));
  EXPECT_EQ(px(**smudged, 100, 2), (art::Color{112, 146, 184, 255}));
  auto nothing = artRenderToolSample(s, ToolLasso, false, b);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  // A palette change of the indexed drawing makes the pencil's sample again.
  artView& v = *panel->view;
  v.tool = ToolPencil;
  v.palette = 1;  // entry 0 stays transparent
  dock("art.options");
  const auto before = v.toolSample.pixels;
  ASSERT_TRUE(before) << v.toolSample.err.Text();
  dock("art.options");
  EXPECT_EQ(v.toolSample.pixels, before);
  art::Operation recolor;
  recolor.Kind = "palette-color";
  recolor.Index = 1;
  recolor.Swatch = art::Swatch{{10, 20, 30, 255}, "ink"};
  panel->execute(recolor);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  dock("art.options");
  EXPECT_NE(v.toolSample.pixels, before);
  const uint8_t* p = v.toolSample.pixels->data.Pixels.data() + 4 * (43 * 128 + 8);
  EXPECT_EQ((art::Color{p[0], p[1], p[2], p[3]}), (art::Color{10, 20, 30, 255}));
}

// The frames/tags actions on a six-frame drawing: the tag dialog's checks, moving frames
// around a tag, the pivot dialog and copying a range.
TEST_F(ArtPanelRig, TagPivotAndFrameRangeDialogs) {
  open();
  art::Session& s = *panel->model->Session;
  artView& v = *panel->view;
  for (int i = 0; i < 5; ++i) {
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    panel->execute(op);
  }
  std::vector<art::ID> frames;
  for (const art::Frame& f : s.Document->GetInfo().Frames) frames.push_back(f.Id);
  ASSERT_EQ(frames.size(), 6u);
  v.tagName = "walk";
  auto ask = [&](auto open, std::vector<std::string> want, std::vector<std::string> answer) {
    open();
    auto asked = ed.TakeQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Values, want);
    asked[0].Submit(answer);
  };
  const auto newTag = [&] { panel->askTagProperties({}, v.tagName, {}, {}, "forward"); };
  const std::vector<std::string> proposed = {"walk", "1", "6", "forward"};
  ask(newTag, proposed, {"walk", "3", "2", "forward"});
  EXPECT_EQ(panel->err.Text(), "art: invalid tag frame range");
  ask(newTag, proposed, {"walk", "1", "x", "forward"});
  EXPECT_TRUE(panel->err);
  ask(newTag, proposed, {"walk", "1", "2", "Forward"});
  EXPECT_EQ(panel->err.Text(), "art: invalid animation tag");
  ask(newTag, proposed, {"", "1", "2", "forward"});
  EXPECT_EQ(panel->err.Text(), "art: invalid animation tag");
  ask(newTag, proposed, {"  ", " 2 ", "3", " ping-pong "});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  art::Info info = s.Document->GetInfo();
  ASSERT_EQ(info.Tags.size(), 1u);
  const art::Tag tag = info.Tags[0];
  EXPECT_EQ(tag.Name, "  ");
  EXPECT_EQ(tag.From, frames[1]);
  EXPECT_EQ(tag.To, frames[2]);
  EXPECT_EQ(tag.Direction, "ping-pong");
  EXPECT_EQ(v.tag, tag.Id);  // the saved tag is the chosen one
  EXPECT_EQ(v.tagName, "  ");
  // Editing proposes the tag's own frames.
  ask([&] { panel->askTagProperties(tag.Id, tag.Name, tag.From, tag.To, tag.Direction); },
      {"  ", "2", "3", "ping-pong"}, {"run", "2", "3", "forward"});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  EXPECT_EQ(s.Document->GetInfo().Tags[0].Name, "run");

  // Moving frames: nothing before the first; the frame after the tag may not cross it.
  ASSERT_TRUE(s.Select("", frames[0], ""));
  const uint64_t before = s.Document->Revision();
  panel->moveFrame(-1);
  EXPECT_EQ(s.Document->Revision(), before);
  ASSERT_TRUE(s.Select("", frames[3], ""));
  panel->moveFrame(-1);
  EXPECT_EQ(panel->err.Text(), "art: frame reorder would split animation tag \"run\"");
  panel->moveFrame(1);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  info = s.Document->GetInfo();
  EXPECT_EQ(info.Frames[4].Id, frames[3]);  // the current frame moved with the swap
  EXPECT_EQ(s.Frame, frames[3]);

  // The pivot: the canvas centre, then the frame-less default, then the frame's own.
  ask([&] { panel->askPivot(); }, {"8", "8"}, {"a", "1"});
  EXPECT_TRUE(panel->err);
  art::Operation fallback;
  fallback.Kind = "slice";
  fallback.Slice = art::Slice{{}, "pivot", {}, {{0, 0}, {16, 16}}, {4, 18}};
  panel->execute(fallback);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  ask([&] { panel->askPivot(); }, {"4", "18"}, {" 5 ", "-6"});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  ask([&] { panel->askPivot(); }, {"5", "-6"}, {"7", "7"});
  info = s.Document->GetInfo();
  ASSERT_EQ(info.Slices.size(), 2u);  // one default, one for the frame, updated in place
  for (const art::Slice& sl : info.Slices)
    EXPECT_EQ(sl.Pivot, sl.Frame.empty() ? (art::Point{4, 18}) : (art::Point{7, 7}));

  // Copying a range into the shared animation clipboard.
  ask([&] { panel->askCopyAnimation(); }, {"1", "6"}, {"0", "2"});
  EXPECT_EQ(panel->err.Text(), "art: invalid animation frame range");
  EXPECT_FALSE(plugin->docks->animationClipboard);
  ask([&] { panel->askCopyAnimation(); }, {"1", "6"}, {"2", "4"});
  ASSERT_FALSE(panel->err) << panel->err.Text();
  ASSERT_TRUE(plugin->docks->animationClipboard);
  EXPECT_EQ(plugin->docks->animationClipboard->Frames().size(), 3u);
}

// The menu lists eight tags a page; its entries are built when it opens.
TEST_F(ArtPanelRig, FramesAndTagsMenuPagesTwentyTags) {
  open();
  art::Session& s = *panel->model->Session;
  for (int i = 0; i < 20; ++i) {
    art::Operation op;
    op.Kind = "tag";
    op.Tag = art::Tag{{}, "t" + std::to_string(i + 1), s.Frame, s.Frame, "forward"};
    panel->execute(op);
    ASSERT_FALSE(panel->err) << panel->err.Text();
  }
  const auto& th = drv.Ctx().Theme;
  auto menu = [&] {
    drv.Frame([&](ui::core::Context& c) { panel->timelineActions(c, true, 0, 0, 200, th.RowHeight); });
  };
  auto click = [&](float x, float y) {
    drv.Move(x, y);
    menu();
    drv.Press();
    menu();
    drv.Release();
    menu();
  };
  // Opens the menu and clicks its entry number k.
  auto pick = [&](int k) {
    click(20, th.RowHeight / 2);
    menu();
    const auto popup = drv.Ctx().PopupRect(drv.Ctx().ID("timeline-actions-popup"));
    ASSERT_GT(popup.H, 0) << "the menu did not open";
    click(popup.X + 30, popup.Y + th.Padding + float(k) * (th.RowHeight + th.Spacing) + th.RowHeight / 2);
  };
  const auto tagID = [&](int n) { return s.Document->GetInfo().Tags[size_t(n - 1)].Id; };
  pick(4);  // the first tag of page one
  EXPECT_EQ(panel->view->tag, tagID(1));
  EXPECT_EQ(panel->view->tagName, "t1");
  pick(12);  // "Previous tags" is disabled on the first page
  EXPECT_EQ(panel->view->tagPage, 0);
  pick(13);  // "Next tags"
  pick(13);
  EXPECT_EQ(panel->view->tagPage, 2);
  pick(7);  // the last tag of page three
  EXPECT_EQ(panel->view->tag, tagID(20));
  pick(9);  // "Next tags" is disabled on the last page
  EXPECT_EQ(panel->view->tagPage, 2);
  pick(2);  // "Delete selected tag" clears the choice
  EXPECT_EQ(s.Document->GetInfo().Tags.size(), 19u);
  EXPECT_TRUE(panel->view->tag.empty());
  // Deleting tags so that the page no longer exists shows the last one.
  for (int i = 0; i < 8; ++i) {
    art::Operation op;
    op.Kind = "delete-tag";
    op.Tag = s.Document->GetInfo().Tags.back();
    panel->execute(op);
  }
  pick(4);
  EXPECT_EQ(panel->view->tagPage, 1);
  EXPECT_EQ(panel->view->tag, tagID(9));
}

// Under 140 units of cursor width the frames/tags menu and the delete button move to a
// row of their own; a rectangle lower than the rows scrolls the whole timeline, and the
// grid then leaves the wheel to it.
TEST_F(ArtPanelRig, TimelineNarrowRowAndOuterScroll) {
  open();
  const auto& th = drv.Ctx().Theme;
  const float P = th.Padding, M = th.RowHeight + th.Spacing;
  auto draw = [&](float w, float h) {
    drv.Frame([&](ui::core::Context& c) { panel->timeline(c, true, 0, 0, w, h); });
  };
  auto click = [&](float w, float h, float x, float y) {
    drv.Move(x, y);
    draw(w, h);
    drv.Press();
    draw(w, h);
    drv.Release();
    draw(w, h);
  };
  const auto menuOpen = [&] { return drv.Ctx().PopupRect(drv.Ctx().ID("timeline-actions-popup")).H > 0; };
  struct kase {
    float cursorWidth;
    bool narrow;
  };
  for (const kase k : {kase{139, true}, kase{140, false}}) {
    const float w = k.cursorWidth + 2 * P;
    click(w, 600, P + 10, P + 4 * M + th.RowHeight / 2);  // row 4 of the narrow layout
    draw(w, 600);
    EXPECT_EQ(menuOpen(), k.narrow) << k.cursorWidth;
    drv.Key(kArtKeyEscape);
    draw(w, 600);
    draw(w, 600);
  }
  // With one frame the delete button says why it cannot act.
  const float narrowW = 139 + 2 * P, m = std::min(th.RowHeight, 139.0f);
  drv.Move(P + 139 - m / 2, P + 4 * M + th.RowHeight / 2);
  std::string drawn;
  for (int i = 0; i < 40; ++i)
    drawn = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) { panel->timeline(c, true, 0, 0, narrowW, 600); }));
  EXPECT_NE(drawn.find("Delete current frame · A drawing must keep"), std::string::npos) << drawn;

  // 100 units high: content of 2P + 2 spacings + six rows does not fit, so one wheel notch
  // moves the timeline three rows, up to its end, and not the grid.
  const float content = 2 * P + 2 * th.Spacing + 6 * M;
  ASSERT_GT(content, 100);
  drv.Move(200, 50);
  draw(600, 100);
  drv.Wheel(-1);
  draw(600, 100);
  EXPECT_FLOAT_EQ(panel->view->timelinePanelScroll, std::min(3 * th.RowHeight, content - 100));
  for (int i = 0; i < 10; ++i) {
    drv.Wheel(-1);
    draw(600, 100);
  }
  EXPECT_FLOAT_EQ(panel->view->timelinePanelScroll, content - 100);
  EXPECT_EQ(panel->view->timelineScroll, 0);
  draw(600, 600);  // tall enough again
  EXPECT_EQ(panel->view->timelinePanelScroll, 0);
}

// The picker's square follows the hue of the foreground colour: its top right cell is the
// hue at full saturation and value, worked out again when the hue changes.
TEST_F(ArtPanelRig, PickerSquareFollowsTheHue) {
  open();
  artView& v = *panel->view;
  auto cornerColour = [&](vorn::core::mathx::Color c) {
    v.color = c;
    const ui::draw::List& l = drv.Frame([&](ui::core::Context& ctx) {
      ui::core::RegionScope region(ctx, {0, 0, 300, 300});
      panel->colorPicker(ctx);
    });
    // The square's cells are the first 20 × 20 rectangles of the stream, row by row, each
    // row followed by its cell of the hue strip.
    if (l.Stream(0).size() < 20) return art::Color{};
    return artColorBytes(l.Stream(0)[19].color);
  };
  EXPECT_EQ(cornerColour(artColorOf({255, 0, 0, 255})), (art::Color{255, 0, 0, 255}));
  EXPECT_EQ(cornerColour(artColorOf({0, 0, 255, 255})), (art::Color{0, 0, 255, 255}));
  EXPECT_EQ(cornerColour(artColorOf({0, 0, 128, 255})), (art::Color{0, 0, 255, 255}));  // same hue, darker
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
