// The art docks through the UI driver on the null device: the hint without a drawing, the
// docks following the focused drawing, the previews' textures made once and released when
// their panel leaves the layout or their drawing closes, the pixel preview during strokes
// and playback, the lit-surface reasons, the colour dock's Escape and the property bar's
// paging and scrolling.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "vorn/art/art.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/modules/render2d/editor/art_rig_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace docns = vorn::editor::core::document;

constexpr std::string_view kArtDockIDs[12] = {"art.tools",    "art.options",   "art.properties", "art.palette",
                                              "art.color",    "art.layers",    "art.channels",   "art.selection",
                                              "art.info",     "art.timeline",  "art.preview",    "art.asset_preview"};
constexpr std::string_view kOpenHint = "Double-click a PNG or .vnart file in Assets to start drawing.";

class ArtDockRig : public arttest::Fixture {
 protected:
  // A second, side × side drawing opened beside the first; its panel.
  std::shared_ptr<artPanel> openOther(int64_t side) {
    auto d = art::New(side, side, "rgba", {});
    if (!d) return nullptr;
    auto bytes = (*d)->Encode();
    std::ofstream(root / "assets/other.vnart", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    docns::AssetRequest req;
    req.Asset = {6, 6};
    req.Path = "assets/other.vnart";
    req.Kind = "texture";
    auto [doc, err] = docs->OpenAsset(req);
    if (doc == nullptr || err) return nullptr;
    return plugin->docks->active;
  }
  int64_t textures() { return device.ResourceStats().Textures; }
  artDocks& docks() { return *plugin->docks; }
};

TEST_F(ArtDockRig, EveryDockShowsTheHintUntilADrawingIsOpenThenTheDrawing) {
  for (std::string_view id : kArtDockIDs) {
    const auto [p, ok] = workspace->Panel(std::string(id));
    ASSERT_TRUE(ok) << id;
    EXPECT_NE(dock(id).find(kOpenHint), std::string::npos) << id;
    EXPECT_EQ(p->EditedDocument(), nullptr) << id;
  }
  open();
  for (std::string_view id : kArtDockIDs) {
    const std::string drawn = dock(id);
    EXPECT_EQ(drawn.find(kOpenHint), std::string::npos) << id;
    EXPECT_EQ(workspace->Panel(std::string(id)).first->EditedDocument(), panel->doc) << id;
  }
  EXPECT_NE(dock("art.info").find("Frames: 1"), std::string::npos);
  // The "Palette / Layers" dock is the whole bar: it lists the layers and the menus.
  const std::string bar = dock("art.properties");
  EXPECT_NE(bar.find("+ Layer"), std::string::npos);
  EXPECT_NE(bar.find("Pixels"), std::string::npos);
  EXPECT_NE(bar.find("Palette"), std::string::npos);
  // The layers dock holds only the layer part.
  const std::string layers = dock("art.layers");
  EXPECT_NE(layers.find("+ Layer"), std::string::npos);
  EXPECT_EQ(layers.find("Pixels"), std::string::npos);
}

TEST_F(ArtDockRig, PreviewFollowsTheFocusedDrawingAndReleasesWhatItNoLongerShows) {
  const int64_t none = textures();
  open();
  const int64_t withCanvas = textures();
  dock("art.preview");
  ASSERT_TRUE(docks().pixels);
  EXPECT_EQ(docks().owner, panel->docID);
  EXPECT_EQ(textures(), withCanvas + 1);
  const pixelsRef first = docks().pixels;
  dock("art.preview");
  EXPECT_EQ(docks().pixels, first);  // nothing changed: no new image, no new texture
  EXPECT_EQ(textures(), withCanvas + 1);

  // A second drawing becomes the docks' drawing: the preview refits on its 10 × 10 canvas
  // and the first drawing's preview texture is released.
  auto other = openOther(10);
  ASSERT_TRUE(other);
  ASSERT_NE(other, panel);
  dock("art.preview");
  EXPECT_EQ(docks().owner, other->docID);
  ASSERT_TRUE(docks().pixels);
  EXPECT_EQ(docks().pixels->data.Width, 10);
  EXPECT_EQ(textures(), withCanvas + 1);
  const auto& th = drv.Ctx().Theme;
  const float P = th.Padding;
  const float aw = width - 2 * P, ah = height - (P + th.RowHeight + th.Spacing) - P;
  EXPECT_FLOAT_EQ(docks().viewport.Zoom, 0.94f * std::min(aw / 10, ah / 10));

  // Out of the layout, the texture goes on the next tick; the image stays and is uploaded
  // again once the panel is back.
  const pixelsRef kept = docks().pixels;
  undock("art.preview");
  reg->RunTicks();
  EXPECT_EQ(textures(), withCanvas);
  EXPECT_EQ(docks().pixels, kept);
  dock("art.preview");
  EXPECT_EQ(docks().pixels, kept);
  EXPECT_EQ(textures(), withCanvas + 1);

  // Closing the shown drawing empties every dock and releases both previews.
  dock("art.asset_preview");
  ASSERT_TRUE(docs->CloseAsset(other->asset, true));
  reg->RunTicks();
  EXPECT_FALSE(docks().active);
  EXPECT_FALSE(docks().pixels);
  EXPECT_FALSE(docks().assetPreview->active);
  EXPECT_NE(dock("art.layers").find(kOpenHint), std::string::npos);
  EXPECT_NE(dock("art.preview").find(kOpenHint), std::string::npos);
  panel->close(true);
  EXPECT_EQ(textures(), none);
}

TEST_F(ArtDockRig, PixelPreviewShowsAStrokeLiveAndFollowsPlayback) {
  open();
  art::Session& s = *panel->model->Session;
  dock("art.preview");
  const pixelsRef before = docks().pixels;
  ASSERT_TRUE(before);
  const int64_t textures = device.ResourceStats().Textures;
  moveTo(3, 4);
  frame();
  drv.Press();
  frame();
  ASSERT_TRUE(s.GestureActive());
  dock("art.preview");
  ASSERT_NE(docks().pixels, before);
  EXPECT_TRUE(docks().draft);
  EXPECT_EQ(docks().pixels, panel->view->pixels);  // the canvas's image, not a second one
  const uint8_t* px = docks().pixels->data.Pixels.data() + 4 * (4 * 16 + 3);
  EXPECT_EQ(px[3], 255);  // the stroke in progress is shown
  moveTo(6, 4);
  frame();
  dock("art.preview");
  EXPECT_EQ(docks().preview.pixels, panel->view->pixels);  // the preview's texture followed
  EXPECT_EQ(device.ResourceStats().Textures, textures);    // patched, not made again
  drv.Release();
  frame();
  ASSERT_FALSE(s.GestureActive());
  dock("art.preview");
  EXPECT_FALSE(docks().draft);  // rebuilt once more after the stroke
  const pixelsRef after = docks().pixels;
  EXPECT_EQ(after->data.Pixels[4 * (4 * 16 + 6) + 3], 255);
  dock("art.preview");
  EXPECT_EQ(docks().pixels, after);
  // With onion skin on the canvas shows ghosts: the preview composes its own image.
  panel->view->onion = true;
  frame();
  art::Operation pixel;
  pixel.Kind = "add-frame";
  pixel.DurationMS = 100;
  ASSERT_TRUE(panel->model->Execute(art::Background(), pixel));
  frame();
  dock("art.preview");
  EXPECT_NE(docks().pixels, panel->view->pixels);
  panel->view->onion = false;
  ASSERT_TRUE(panel->model->SessionUndo());
  frame();

  // Three frames of 100 ms and a tag over the last two: playing the tag shows its frames
  // by the elapsed time; a tag that is gone leaves the active frame.
  for (int i = 0; i < 2; ++i) {
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    ASSERT_TRUE(panel->model->Execute(art::Background(), op));
  }
  const art::Info info = s.Document->GetInfo();
  ASSERT_EQ(info.Frames.size(), 3u);
  art::Operation tag;
  tag.Kind = "tag";
  tag.Tag = art::Tag{{}, "run", info.Frames[1].Id, info.Frames[2].Id, "forward"};
  ASSERT_TRUE(panel->model->Execute(art::Background(), tag));
  const art::ID runID = s.Document->GetInfo().Tags.at(0).Id;
  ASSERT_TRUE(s.Select("", info.Frames[0].Id, ""));
  artView& v = *panel->view;
  v.playing = true;
  v.tag = runID;
  v.playStart = drv.Time - 0.15;  // 150 ms in: the tag's second frame
  dock("art.preview");
  EXPECT_EQ(docks().frame, info.Frames[2].Id);
  v.tag = "gone";
  dock("art.preview");
  EXPECT_EQ(docks().frame, info.Frames[0].Id);
}

TEST_F(ArtDockRig, LitSurfaceKeepsItsModeAndSaysWhyItCannotShow) {
  open();
  EXPECT_EQ(docks().mode, 0);  // the animation preview starts with the pixels
  ASSERT_TRUE(docks().assetPreview);
  EXPECT_EQ(docks().assetPreview->mode, 1);  // the asset preview with the lit surface
  // The rig's editor has no runtime loader.
  EXPECT_NE(dock("art.asset_preview").find("The surface preview needs a runtime asset loader"), std::string::npos);
  EXPECT_EQ(docks().assetPreview->active, panel);
  EXPECT_EQ(docks().mode, 0);
  // A drawing not saved as an asset yet asks to be saved first.
  panel->model->Draft = true;
  EXPECT_NE(dock("art.asset_preview").find("Save the drawing before previewing it as a game asset."),
            std::string::npos);
  panel->model->Draft = false;
  // Leaving the layout forgets the drawing on the next tick.
  undock("art.asset_preview");
  reg->RunTicks();
  EXPECT_FALSE(docks().assetPreview->active);
  EXPECT_EQ(docks().assetPreview->mode, 1);
  // Switching the animation preview to the surface and back shows the pixels at once.
  docks().mode = 1;
  dock("art.preview");
  docks().mode = 0;
  dock("art.preview");
  EXPECT_TRUE(docks().pixels);
  EXPECT_FALSE(docks().surface.mat);
}

TEST_F(ArtDockRig, ColourDockEscapeCancelsTheOneShotEyedropperOnlyWhenFocused) {
  open();
  artView& v = *panel->view;
  v.tool = ToolLine;
  panel->toggleOneShotPicker();
  ASSERT_TRUE(v.pickOnce);
  ASSERT_EQ(v.tool, ToolEyedropper);
  drv.Key(kArtKeyEscape);
  dock("art.color", {0, 0, width, height}, false);
  EXPECT_TRUE(v.pickOnce);
  drv.Key(kArtKeyEscape);
  dock("art.color");
  EXPECT_FALSE(v.pickOnce);
  EXPECT_EQ(v.tool, ToolLine);
}

TEST_F(ArtDockRig, ColourBodySwapsAndAddsTheForegroundToThePalette) {
  open();
  artView& v = *panel->view;
  const auto& th = drv.Ctx().Theme;
  v.color = {1, 0, 0, 1};
  v.background = {0, 0, 1, 1};
  const float pitch = th.RowHeight + th.Spacing;
  auto click = [&](float y) {
    drv.Move(width / 2, y);
    dock("art.color");
    drv.Press();
    dock("art.color");
    drv.Release();
    dock("art.color");
  };
  click(th.Padding + 2 * pitch + th.RowHeight / 2);  // "Swap foreground / background"
  EXPECT_EQ(artColorBytes(v.color), (art::Color{0, 0, 255, 255}));
  EXPECT_EQ(artColorBytes(v.background), (art::Color{255, 0, 0, 255}));
  ASSERT_FALSE(v.recentColors.empty());
  EXPECT_EQ(v.recentColors[0], (art::Color{0, 0, 255, 255}));
  // "Add foreground to palette" sits under the picker: the palette gains the colour and
  // selects it.
  const std::string drawn = dock("art.color");
  ASSERT_NE(drawn.find("Add foreground to palette"), std::string::npos);
  const size_t n = panel->model->Session->Document->GetInfo().Palette.size();
  panel->addForegroundSwatch();
  const art::Info info = panel->model->Session->Document->GetInfo();
  ASSERT_EQ(info.Palette.size(), n + 1);
  EXPECT_EQ(info.Palette.back().Color, (art::Color{0, 0, 255, 255}));
  EXPECT_EQ(v.palette, int(n));
  // Read-only, the button is gone.
  panel->model->PendingRecovery = true;
  EXPECT_EQ(dock("art.color").find("Add foreground to palette"), std::string::npos);
}

TEST_F(ArtDockRig, OptionsBodyShowsTheControlsOfTheTool) {
  open();
  artView& v = *panel->view;
  struct kase {
    int tool, eraserMode;
    bool filled, source;
  };
  const kase cases[] = {
      {ToolPencil, 0, false, true},  {ToolLine, 0, false, true},    {ToolPolygon, 0, true, true},
      {ToolRectangle, 0, true, true}, {ToolEraser, 0, false, true}, {ToolEraser, 1, false, false},
      {ToolFill, 0, false, false},
  };
  for (const kase& k : cases) {
    v.tool = k.tool;
    v.eraserMode = k.eraserMode;
    const std::string drawn = dock("art.options");
    EXPECT_EQ(drawn.find("Filled shapes") != std::string::npos, k.filled) << k.tool;
    EXPECT_EQ(drawn.find("\"Capture\"") != std::string::npos, k.source) << k.tool << " " << k.eraserMode;
  }
  v.tool = ToolFill;
  EXPECT_NE(dock("art.options").find("Contiguous fill on the active layer"), std::string::npos);
}

TEST_F(ArtDockRig, PropertyBarPagesThePaletteAndLayersAndLeavesTheBrushToTheToolsDock) {
  open();
  artView& v = *panel->view;
  const auto& th = drv.Ctx().Theme;
  auto load = [&](int n) {
    art::Operation op;
    op.Kind = "palette-load";
    for (int i = 0; i < n; ++i) op.Palette.push_back({i == 0 ? art::Color{} : art::Color{uint8_t(10 * i), 0, 0, 255}, ""});
    auto r = panel->model->Execute(art::Background(), op);
    ASSERT_TRUE(r) << r.error().Text();
  };
  // A narrow bar (under 200) pages four swatches at a time.
  load(9);
  const float bw = 180;
  auto bar = [&] {
    drv.Frame([&](ui::core::Context& c) { panel->propertyParts(c, true, "art.test", 2, 0, 0, bw, 300); });
  };
  const float W = bw - 2 * th.Padding, cw = (W - 4 * 5) / 6;
  const float next = th.Padding + 5 * (cw + 4) + cw / 2, mid = th.Padding + th.RowHeight / 2;
  for (int i = 0; i < 3; ++i) {
    drv.Move(next, mid);
    bar();
    drv.Press();
    bar();
    drv.Release();
    bar();
  }
  EXPECT_EQ(v.palettePage, 2);  // three pages; "›" on the last stays there
  load(4);
  bar();
  EXPECT_EQ(v.palettePage, 0);

  // Nine layers: the second page holds one row and "›" stays on it.
  for (int i = 0; i < 8; ++i) {
    art::Operation op;
    op.Kind = "add-layer";
    op.Name = "L" + std::to_string(i);
    op.LayerKind = "raster";
    ASSERT_TRUE(panel->model->Execute(art::Background(), op));
  }
  v.layerPage = 5;
  drv.Frame([&](ui::core::Context& c) { panel->propertyParts(c, true, "art.layers", 4, 0, 0, 300, 600); });
  EXPECT_EQ(v.layerPage, 1);

  // With the tools dock in the layout the full bar leaves out the brush settings.
  const std::string withBrush = dock("art.properties");
  EXPECT_NE(withBrush.find("Pixel perfect"), std::string::npos);
  dock("art.tools");
  EXPECT_EQ(dock("art.properties").find("Pixel perfect"), std::string::npos);
  undock("art.tools");
  EXPECT_NE(dock("art.properties").find("Pixel perfect"), std::string::npos);
}

TEST_F(ArtDockRig, PartRegionScrollsOnlyWhenItsContentOverflows) {
  open();
  artView& v = *panel->view;
  const auto& th = drv.Ctx().Theme;
  auto region = [&](float h) {
    drv.Frame([&](ui::core::Context& c) {
      panel->partRegion(c, "art.test", [&] { c.Cursor().Next(400); }, 0, 0, 200, h);
    });
  };
  drv.Move(100, 50);
  region(600);  // content 400 + 2P fits 600
  drv.Wheel(-1);
  region(600);
  EXPECT_EQ(v.partScroll.at("art.test")->offset, 0);
  region(100);  // now it overflows: one notch scrolls three rows
  drv.Wheel(-1);
  region(100);
  EXPECT_FLOAT_EQ(v.partScroll.at("art.test")->offset, 3 * th.RowHeight);
  for (int i = 0; i < 40; ++i) {
    drv.Wheel(-1);
    region(100);
  }
  const float content = v.partScroll.at("art.test")->content;
  EXPECT_FLOAT_EQ(v.partScroll.at("art.test")->offset, content - 100);  // clamped at the end
}

// A tool button's tooltip names the tool and its key; the ellipse selection has no key,
// so its tooltip is the label alone.
TEST_F(ArtDockRig, ToolButtonsNameTheirKey) {
  open();
  const auto& th = drv.Ctx().Theme;
  const float minimum = std::max(32.0f, 1.5f * th.RowHeight), maximum = std::max(44.0f, 2 * th.RowHeight);
  const ui::core::Rect r{0, 0, 300, 400};
  const float W = r.W - 2 * th.Padding;
  const int columns = std::clamp(int(std::floor((W + 4) / (minimum + 4))), 1, ToolCount);
  const float size = std::min(maximum, (W - 4 * float(columns - 1)) / float(columns));
  auto hover = [&](int tool) {
    const int col = tool % columns, row = tool / columns;
    drv.Move(th.Padding + float(col) * (size + 4) + size / 2, th.Padding + float(row) * (size + th.Spacing) + size / 2);
    std::string drawn;
    for (int i = 0; i < 40; ++i) drawn = dock("art.tools", r);
    return drawn;
  };
  EXPECT_NE(hover(ToolPencil).find("Pencil · B"), std::string::npos);
  const std::string ellipse = hover(ToolEllipseSelection);
  EXPECT_NE(ellipse.find("Ellipse selection"), std::string::npos);
  EXPECT_EQ(ellipse.find("Ellipse selection · "), std::string::npos);
}

// A toggle whose label does not fit shows it shortened and whole as its tooltip; one that
// fits shows it as it is and has no tooltip; either flips its value on a click.
TEST(ArtToggle, ElidesALongLabelAndExplainsItInTheTooltip) {
  ui::uitest::Driver d(400, 300);
  bool on = false;
  auto frames = [&](float w) {
    std::string drawn;
    for (int i = 0; i < 40; ++i)
      drawn = ui::uitest::Dump(d.Frame([&](ui::core::Context& c) {
        artToggle(c, "t", "Emission strength", &on, {0, 0, w, 20});
      }));
    return drawn;
  };
  d.Move(10, 10);
  const std::string narrow = frames(40);
  EXPECT_NE(narrow.find("\"Emission strength\""), std::string::npos);  // the tooltip
  EXPECT_NE(narrow.find("…"), std::string::npos);
  const std::string wide = frames(300);
  EXPECT_EQ(wide.find("…"), std::string::npos);
  d.Press();
  frames(300);
  d.Release();
  frames(300);
  EXPECT_TRUE(on);
}

TEST(ArtModeLabel, NamesTheThreeModesAndPassesOthersThrough) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"rgba", "RGBA"}, {"indexed", "Indexed"}, {"grayscale", "Grayscale"}, {"Indexed", "Indexed"}, {"hsv", "hsv"}};
  for (const auto& [mode, want] : cases) EXPECT_EQ(artModeLabel(mode), want) << mode;
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
