// One drawing made the way the editor makes it, headless: a session over a new document
// and the history host draws with several brushes, shapes, a fill and a gradient, moves
// and turns a selection, adds frames and a tag, undoes and redoes, and saves through
// Publish. The frame and the sprite sheet are compared with the reference images in
// src/vorn/art/testdata (VORN_UPDATE_IMAGES=1 rewrites them; a mismatch writes
// <name>.new.png beside the reference). Palettes, batches and Aseprite files go through
// their own round trips on the way.
#include <gtest/gtest.h>

#include <fstream>

#include "vorn/art/aseprite.hpp"
#include "vorn/art/aseprite_fixture_test.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/history_test.hpp"
#include "vorn/art/session.hpp"
#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

std::vector<uint8_t> e2eRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void e2eWrite(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The compositor is integer arithmetic: the pictures must match the references exactly.
void e2eCompare(const std::string& name, const std::vector<uint8_t>& png) {
  const std::string base = "src/vorn/art/testdata/" + name;
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); u && std::string(u) == "1") {
    e2eWrite(base + ".png", png);
    return;
  }
  const std::vector<uint8_t> ref = e2eRead(base + ".png");
  ASSERT_FALSE(ref.empty()) << "no reference image " << base << ".png (run with VORN_UPDATE_IMAGES=1)";
  auto want = DecodePNG(ref), got = DecodePNG(png);
  ASSERT_TRUE(want && got);
  ASSERT_EQ(got->Width, want->Width);
  ASSERT_EQ(got->Height, want->Height);
  if (got->Pix != want->Pix) e2eWrite(base + ".new.png", png);
  EXPECT_TRUE(got->Pix == want->Pix) << base << " differs (see " << base << ".new.png)";
}

Brush e2eBrush(Color c, int64_t size, bool round = true) {
  Brush b = testing::Pencil(c, size);
  b.Round = round;
  return b;
}

TEST(ArtEndToEnd, ADrawingMadeThroughTheSession) {
  auto doc = testing::MustNew(48, 32);
  testing::History history(doc->GetLimits());
  auto s = NewSession(doc, &history);
  ASSERT_TRUE(s) << s.error().Text();
  Session& ss = **s;
  const Color sky{70, 120, 208, 255}, ground{64, 166, 131, 255}, sun{255, 219, 110, 255}, ink{24, 28, 42, 255};

  // A gradient sky, a filled ground, a sun, outlines and strokes of several brushes.
  Brush grad = e2eBrush(sky, 1);
  grad.Background.Color = Color{174, 187, 204, 255};
  ASSERT_TRUE(ss.BeginGesture("gradient", {0, 0}, false, grad));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{0, 24}}));
  ASSERT_TRUE(ss.EndGesture());
  ASSERT_TRUE(ss.BeginGesture("rectangle", {0, 24}, true, e2eBrush(ground, 1, false)));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{47, 31}}));
  ASSERT_TRUE(ss.EndGesture());
  ASSERT_TRUE(ss.BeginGesture("ellipse", {34, 3}, true, e2eBrush(sun, 1)));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{42, 11}}));
  ASSERT_TRUE(ss.EndGesture());
  Brush dither = e2eBrush(ink, 3);
  dither.Background.Color = ground;
  dither.Dither = 8;
  ASSERT_TRUE(ss.BeginGesture("pencil", {2, 28}, false, dither));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{12, 26}, {22, 29}}));
  ASSERT_TRUE(ss.EndGesture());
  Brush mirrored = e2eBrush(Color{255, 105, 110, 255}, 2);
  mirrored.MirrorX = true;
  ASSERT_TRUE(ss.BeginGesture("pencil", {6, 14}, false, mirrored));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{10, 18}, {14, 14}}));
  ASSERT_TRUE(ss.EndGesture());
  Brush perfect = e2eBrush(ink, 1, false);
  perfect.PixelPerfect = true;
  ASSERT_TRUE(ss.BeginGesture("pencil", {16, 4}, false, perfect));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{17, 4}, {17, 5}, {18, 5}, {18, 6}, {22, 8}}));
  ASSERT_TRUE(ss.EndGesture());
  ASSERT_TRUE(ss.BeginGesture("polygon", {0, 0}, false, e2eBrush(ink, 1, false)));
  ASSERT_TRUE(ss.PreviewGesturePoints(std::vector<Point>{{26, 22}, {32, 14}, {38, 22}}));
  ASSERT_TRUE(ss.EndGesture());
  Operation fill;
  fill.Kind = "fill";
  fill.Points = {{32, 19}};
  fill.Brush = e2eBrush(Color{232, 57, 81, 255}, 1);
  ASSERT_TRUE(ss.Execute(Background(), fill));
  ASSERT_TRUE(ss.BeginGesture("curve", {0, 0}, false, e2eBrush(ink, 1)));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{2, 22}, {8, 8}, {20, 30}, {30, 12}}));
  ASSERT_TRUE(ss.EndGesture());
  Brush partial = e2eBrush({}, 4);
  partial.EraseStrength = 128;
  ASSERT_TRUE(ss.BeginGesture("eraser", {40, 26}, false, partial));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{46, 26}}));
  ASSERT_TRUE(ss.EndGesture());
  // A stroke undone and done again; a mistake undone for good.
  ASSERT_TRUE(ss.BeginGesture("line", {0, 0}, false, e2eBrush(ink, 5)));
  ASSERT_TRUE(ss.MoveGesture(std::vector<Point>{{47, 31}}));
  ASSERT_TRUE(ss.EndGesture());
  const uint64_t beforeUndo = doc->Revision();
  ASSERT_TRUE(ss.Undo());
  ASSERT_TRUE(ss.Redo());
  ASSERT_TRUE(ss.Undo());
  EXPECT_EQ(history.Counts().second, 1);
  EXPECT_EQ(doc->Revision(), beforeUndo + 3);
  // The sun moves and turns: select it, move it left, turn the hill's tip.
  ASSERT_TRUE(ss.SetSelection("ellipse", std::vector<Point>{{34, 3}, {42, 11}}, 0));
  Operation move;
  move.Kind = "move";
  move.Points = {{-6, 2}};
  ASSERT_TRUE(ss.Execute(Background(), move));
  ASSERT_TRUE(ss.SetSelection("rectangle", std::vector<Point>{{28, 14}, {36, 21}}, 0));
  Operation turn;
  turn.Kind = "rotate-cw";
  ASSERT_TRUE(ss.Execute(Background(), turn));
  ASSERT_TRUE(ss.SetSelection("none", {}, 0));
  // Two more frames, the second a shifted copy, and a tag over all three.
  Operation dup;
  dup.Kind = "duplicate-frame";
  dup.Frame = ss.Frame;
  ASSERT_TRUE(ss.Execute(Background(), dup));
  ASSERT_TRUE(ss.SetSelection("all", {}, 0));
  Operation shift;
  shift.Kind = "move";
  shift.Points = {{2, 0}};
  ASSERT_TRUE(ss.Execute(Background(), shift));
  ASSERT_TRUE(ss.Execute(Background(), dup));
  Operation tag;
  tag.Kind = "tag";
  const Info mid = doc->GetInfo();
  tag.Tag = Tag{.Id = {}, .Name = "breeze", .From = mid.Frames.front().Id, .To = mid.Frames.back().Id, .Direction = "ping-pong"};
  ASSERT_TRUE(ss.Execute(Background(), tag));
  EXPECT_TRUE(ss.GetInfo().Dirty);

  // Save through Publish on a snapshot encoded off the live state.
  auto snap = doc->TakeSnapshot();
  ASSERT_TRUE(snap);
  auto bytes = snap->Encode();
  ASSERT_TRUE(bytes);
  std::vector<uint8_t> saved;
  ASSERT_TRUE(doc->Publish(*snap, [&]() -> core::errs::Status {
    saved = *bytes;
    return {};
  }));
  ASSERT_TRUE(ss.MarkSnapshotSaved(*snap));
  EXPECT_FALSE(ss.GetInfo().Dirty);
  auto back = Decode(saved, {});
  ASSERT_TRUE(back) << back.error().Text();
  const Info a = doc->GetInfo(), b = (*back)->GetInfo();
  EXPECT_EQ(InfoJSON(a), InfoJSON(b)) << "an equal document";
  EXPECT_EQ(*(*back)->Encode(), saved) << "encoding it again gives the same bytes";

  const ID first = a.Frames.front().Id;
  e2eCompare("e2e-frame", *doc->PNG(first, ""));
  auto sheet = doc->ExportSheet(0, "");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->Width, 144);
  e2eCompare("e2e-sheet", sheet->PNG);
  auto frames = snap->PlaybackFrames(b.Tags[0].Id);
  EXPECT_EQ(frames->size(), 4u) << "ping-pong over three frames";

  // The palette through the JSON palette file, and a GIMP palette into the document.
  auto palText = EncodePalette(a.Palette);
  ASSERT_TRUE(palText);
  EXPECT_EQ(DecodePalette(std::span(reinterpret_cast<const uint8_t*>(palText->data()), palText->size()), "json").value(),
            a.Palette);
  const std::string gpl = "GIMP Palette\nName: Dusk\n#\n 20  12  28 night\n 68  36  52\n48 52 109 deep blue\n";
  auto dusk = DecodePalette(std::span(reinterpret_cast<const uint8_t*>(gpl.data()), gpl.size()), "gpl");
  ASSERT_TRUE(dusk) << dusk.error().Text();
  EXPECT_EQ(dusk->size(), 4u);
  Operation load;
  load.Kind = "palette-load";
  load.Palette = *dusk;
  ASSERT_TRUE(ss.Execute(Background(), load));
  EXPECT_EQ(doc->GetInfo().Palette[3].Name, "deep blue");
  ASSERT_TRUE(ss.Undo());

  // A batch proposed at a revision and applied; a failing one leaves the revision.
  const std::string batch = R"([{"kind":"add-layer","name":"Birds","layerKind":"raster","as":"birds"},
    {"kind":"stroke","layer":"$birds","frame":")" + first + R"(","points":[{"X":8,"Y":6},{"X":10,"Y":8},{"X":12,"Y":6}],
     "brush":{"size":1,"paint":{"color":{"R":24,"G":28,"B":42,"A":255}}}}])";
  auto ops = DecodeOperations(std::span(reinterpret_cast<const uint8_t*>(batch.data()), batch.size()));
  ASSERT_TRUE(ops) << ops.error().Text();
  const uint64_t rev = doc->Revision();
  auto bad = *ops;
  bad.push_back(Operation{});
  bad.back().Kind = "delete-frame";
  bad.back().Frame = "0000000000ffffff";
  EXPECT_EQ(doc->Propose(Background(), rev, "agent", bad).error().Text(), "art: missing frame");
  EXPECT_EQ(doc->Revision(), rev);
  auto prop = doc->Propose(Background(), rev, "agent", *ops);
  ASSERT_TRUE(prop) << prop.error().Text();
  ASSERT_TRUE(history.Exec(std::move(prop->Change)));
  EXPECT_EQ(doc->GetInfo().Layers.size(), 2u);

  // Aseprite: the drawing's interchange copy reads back the same.
  auto ase = doc->TakeSnapshot()->EncodeAseprite();
  ASSERT_FALSE(ase.Err) << ase.Err.Text();
  auto imported = ImportAseprite(ase.Bytes, {});
  ASSERT_TRUE(imported.Document) << imported.Err.Text();
  EXPECT_TRUE(imported.Notes.empty());
  const Info x = doc->GetInfo(), y = imported.Document->GetInfo();
  EXPECT_EQ(y.Canvas, x.Canvas);
  EXPECT_EQ(y.Palette, x.Palette);
  ASSERT_EQ(y.Layers.size(), x.Layers.size());
  for (size_t i = 0; i < y.Layers.size(); ++i) EXPECT_EQ(y.Layers[i].Name, x.Layers[i].Name);
  ASSERT_EQ(y.Frames.size(), x.Frames.size());
  EXPECT_EQ(y.Cels.size(), x.Cels.size());
  EXPECT_EQ(y.Tags.size(), 1u);
  for (size_t i = 0; i < x.Frames.size(); ++i)
    EXPECT_EQ(doc->Render(x.Frames[i].Id, {})->Pix, imported.Document->Render(y.Frames[i].Id, {})->Pix) << "frame " << i;
}

// Aseprite fixtures written from the format description import with their notes.
TEST(ArtEndToEnd, AsepriteFixturesImportWithTheirNotes) {
  testing::AseFile f;
  f.width = 8;
  f.height = 8;
  f.flags = 7;
  testing::AseFrame one;
  auto bg = testing::AseLayer(1, 0, 0, "Paper");
  bg.body.insert(bg.body.end(), 16, 0);
  auto group = testing::AseLayer(3, 1, 0, "Body");
  group.body.insert(group.body.end(), 16, 0);
  auto arm = testing::AseLayer(3, 0, 1, "Arm", 1, 200);
  arm.body.insert(arm.body.end(), 16, 0);
  std::vector<uint8_t> paper(8 * 8 * 4, 0);
  for (size_t i = 0; i < paper.size(); i += 4) paper[i] = 240, paper[i + 1] = 244, paper[i + 2] = 248, paper[i + 3] = 255;
  one.chunks = {bg, group, arm, testing::AseChunk{0x2007, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                testing::AsePalette({{0, 0, 0, 0, "clear"}, {232, 57, 81, 255, "red"}}),
                testing::AseZipCel(0, 0, 0, 8, 8, paper), testing::AseRawCel(2, 2, 2, 2, 1, {232, 57, 81, 255, 232, 57, 81, 255}),
                testing::AseTags({{0, 1, 0, 3, "wave"}}), testing::AseSlice("hand", 3, {{0, 2, 2, 2, 1, 1, 0}}),
                testing::AseChunk{0x2020, {0, 0, 0, 0}}};
  testing::AseFrame two;
  two.duration = 0;
  two.chunks = {testing::AseLinkedCel(0, 0), testing::AseRawCel(2, 3, 2, 2, 1, {232, 57, 81, 255, 232, 57, 81, 255})};
  f.frames = {one, two};
  auto r = ImportAseprite(f.bytes(), {});
  ASSERT_TRUE(r.Document) << r.Err.Text();
  std::vector<std::string> codes;
  for (const ImportDiagnostic& d : r.Notes) codes.push_back(d.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"layer-uuid", "layer-uuid", "layer-uuid", "tag-repeat", "slice-ninepatch",
                                             "metadata-skipped"}));
  EXPECT_EQ(ImportDiagnosticsJSON({r.Notes[3]}),
            R"([{"code":"tag-repeat","frame":0,"chunk":8216,"message":"Finite tag repeat count is not retained; imported tag loops"}])");
  const Info info = r.Document->GetInfo();
  EXPECT_EQ(info.Frames[1].DurationMS, 100) << "the header's speed";
  EXPECT_EQ(info.Cels[0].Image, info.Cels[2].Image) << "the linked paper";
  EXPECT_EQ(info.Layers[2].Parent, info.Layers[1].Id);
  auto img = r.Document->Render(info.Frames[1].Id, {});
  // The arm multiplies inside its group, which then lies over the paper as one image.
  const Color armPixel = blendPixel(Color{}, Color{232, 57, 81, 255}, 200, "multiply");
  EXPECT_EQ(testing::At(*img, 4, 2), blendPixel(Color{240, 244, 248, 255}, armPixel, 255, "normal"));
}

}  // namespace
}  // namespace vorn::art
