// A pixel-art drawing in a real project: built through an operation batch, saved into
// assets/ of a new 2D-template project as a ".vnart" source, and shown by the template's
// sprite through the frame texture the art source importer makes of it. `vorn import`
// and a headless `vorn run` play it; on a hidden window under a private X server with
// Mesa the first frame is compared with src/cmd/vorn/cli/testdata/art-first-frame.png
// (VORN_UPDATE_IMAGES=1 rewrites it). In the real `vorn edit` under that X server, a colour
// PNG is drawn on as a draft whose save writes its linked drawing, and a PNG's slices are
// copied into a separate animation; both leave the PNG and its .meta as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// A 16 × 16 drawing: a dark frame around a red field with a yellow diagonal.
std::shared_ptr<art::Document> artDrawing() {
  auto doc = art::New(16, 16, "rgba", {});
  EXPECT_TRUE(doc);
  const art::Info info = (*doc)->GetInfo();
  const std::string cel = info.Cels[0].Id;
  const std::string batch = R"([
    {"kind":"rectangle","cel":")" + cel + R"(","points":[{"X":0,"Y":0},{"X":15,"Y":15}],"filled":true,
     "brush":{"size":1,"paint":{"color":{"R":24,"G":28,"B":42,"A":255}}}},
    {"kind":"rectangle","cel":")" + cel + R"(","points":[{"X":2,"Y":2},{"X":13,"Y":13}],"filled":true,
     "brush":{"size":1,"paint":{"color":{"R":232,"G":57,"B":81,"A":255}}}},
    {"kind":"line","cel":")" + cel + R"(","points":[{"X":3,"Y":3},{"X":12,"Y":12}],
     "brush":{"size":2,"paint":{"color":{"R":255,"G":219,"B":110,"A":255}}}}])";
  auto ops = art::DecodeOperations(std::span(reinterpret_cast<const uint8_t*>(batch.data()), batch.size()));
  EXPECT_TRUE(ops) << ops.error().Text();
  auto p = (*doc)->Propose(art::Background(), (*doc)->Revision(), "draw", *ops);
  EXPECT_TRUE(p) << p.error().Text();
  EXPECT_TRUE(p->Change->Apply());
  return *doc;
}

class ArtProject : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    doc = artDrawing();
    auto bytes = doc->Encode();
    ASSERT_TRUE(bytes);
    clitest::WriteFile(root + "/assets/hero.vnart", std::string(bytes->begin(), bytes->end()));
    r = clitest::Exec({"check", "--ensure-meta"}, root);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string meta = clitest::ReadFile(root + "/assets/hero.vnart.meta");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(meta, m, std::regex(R"re(id="([0-9a-f]{32})")re"))) << meta;
    auto id = core::ids::ParseAssetID(m[1].str());
    ASSERT_TRUE(id);
    // The sprite shows the drawing's first frame through its region, untinted.
    region = asset::importers::artsource::StableID(*id, "frame_" + doc->GetInfo().Frames[0].Id + "_albedo").String();
    const std::string scenePath = root + "/scenes/main.vnscene";
    std::string scene = clitest::ReadFile(scenePath);
    scene = std::regex_replace(scene, std::regex(R"re(sprite=asset\("[^"]*"\))re"), "sprite=asset(\"" + region + "\")");
    scene = std::regex_replace(scene, std::regex("tint=#e07b39ff"), "tint=#ffffffff");
    clitest::WriteFile(scenePath, scene);
  }
  clitest::Dir d;
  std::string root, region;
  std::shared_ptr<art::Document> doc;
};

TEST_F(ArtProject, ImportsPlaysAndShowsTheDrawingInTheFirstFrame) {
  Captured r = clitest::Exec({"import"}, root);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = clitest::Exec({"run", "--headless", "--frames", "10"}, root);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("missing"), std::string::npos) << r.err;

  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::SoftwareDisplay screen(display, d.path);
  auto shot = clitest::FirstFrame(root);
  ASSERT_TRUE(shot);
  const format::image::Image& img = *shot;
  // The sprite is 2 units at 64 pixels a unit: 8 screen pixels a drawing pixel, centred.
  auto drawn = [&](int dx, int dy) { return img.At(img.Width() / 2 + 8 * dx + 4, img.Height() / 2 + 8 * dy + 4); };
  EXPECT_NEAR(drawn(3, -3).R, 232, 4) << "the red field";
  EXPECT_NEAR(drawn(3, -3).G, 57, 4);
  EXPECT_NEAR(drawn(0, 0).G, 219, 4) << "the yellow diagonal";
  EXPECT_NEAR(drawn(-8, 0).B, 42, 4) << "the dark frame";
  EXPECT_NEAR(drawn(-9, 0).R, 0x0a, 4) << "the clear colour outside the sprite";

  std::vector<uint8_t> px(size_t(img.Width() * img.Height() * 4));
  for (int64_t y = 0; y < img.Height(); ++y)
    for (int64_t x = 0; x < img.Width(); ++x) {
      const format::image::RGBA c = img.At(x, y);
      uint8_t* p = px.data() + 4 * (y * img.Width() + x);
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
  auto png = art::EncodePNG(art::Image{img.Width(), img.Height(), px});
  ASSERT_TRUE(png);
  const std::string ref = "src/cmd/vorn/cli/testdata/art-first-frame.png";
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); u != nullptr && std::string(u) == "1") {
    std::ofstream(ref, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return;
  }
  std::ifstream in(ref, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no reference image " << ref << " (run with VORN_UPDATE_IMAGES=1)";
  std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), {});
  auto w = art::DecodePNG(want);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->Width, img.Width());
  ASSERT_EQ(w->Height, img.Height());
  int64_t off = 0;
  for (size_t i = 0; i < px.size(); ++i)
    if (std::abs(int(px[i]) - int(w->Pix[i])) > 3) ++off;
  // Software rasterisers may round the sprite's edge pixels differently.
  EXPECT_LT(off, int64_t(px.size() / 500)) << "the first frame differs from " << ref;
}


// The real editor under the private X server with a 32 × 16 colour PNG cut into two
// 16 × 16 slices (red, blue).
class ArtFilesEndToEnd : public edite2e::EditorEndToEnd {
 protected:
  void SetUp() override {
    EditorEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    format::image::Image img(32, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x)
        img.Set(x, y, x < 16 ? format::image::RGBA{220, 40, 60, 255} : format::image::RGBA{40, 90, 220, 255});
    const platform::Bytes png = platform::clip::EncodePNG(img);
    clitest::WriteFile(root + "/assets/hero.png", std::string(png.begin(), png.end()));
    asset::SourceMeta m;
    m.ID = pngID;
    m.Importer = "texture";
    m.Settings.Set("filter", format::vntext::String("nearest"));
    m.Subs.push_back({.Name = "red", .ID = core::ids::AssetID{0xa27e, 2}, .Rect = {0, 0, 16, 16}});
    m.Subs.push_back({.Name = "blue", .ID = core::ids::AssetID{0xa27e, 3}, .Rect = {16, 0, 16, 16}});
    clitest::WriteFile(root + "/assets/hero.png.meta", asset::MarshalSourceMeta(m));
    pngBytes = clitest::ReadFile(root + "/assets/hero.png");
    metaBytes = clitest::ReadFile(root + "/assets/hero.png.meta");
  }
  // The editor with the PNG open in its own viewer.
  std::unique_ptr<app::edit::Session> openPNG() {
    auto s = open(false, "assets/hero.png");
    if (!s) return nullptr;
    for (int i = 0; i < 4; ++i)
      if (!s->Step()) return nullptr;
    return s;
  }
  // Steps until the predicate holds (at most a few hundred frames of a loaded machine).
  static bool stepUntil(app::edit::Session& s, const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i)
      if (!s.Step()) return false;
    return done();
  }

  const core::ids::AssetID pngID{0xa27e, 1};
  std::string pngBytes, metaBytes;
};

TEST_F(ArtFilesEndToEnd, AColourPNGIsDrawnAsADraftAndItsSaveWritesTheLinkedDrawing) {
  auto s = openPNG();
  ASSERT_TRUE(s);
  auto* ctx = s->App->Context();
  auto* docs = s->App->Documents();
  ASSERT_NE(docs->AssetDoc(pngID), nullptr);
  EXPECT_EQ(docs->AssetDoc(pngID)->Handler, "render2d.image") << "the viewer stays the PNG's opener";
  // "Edit Source Art" of the viewer, on the blue slice.
  const core::ids::AssetID blue{0xa27e, 3};
  ASSERT_TRUE(ctx->Art && ctx->Art->CanEditSourceArt(blue));
  ASSERT_TRUE(ctx->Art->EditSourceArt(blue));
  const std::string panel = "render2d.art/" + pngID.String();
  ASSERT_TRUE(stepUntil(*s, [&] { return s->App->Workspace()->Has(panel); }));
  auto* doc = docs->AssetDoc(pngID);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "render2d.art.png");
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->Draft);
  const art::Info info = model->Session->Document->GetInfo();
  ASSERT_EQ(info.Frames.size(), 2u);
  EXPECT_EQ(model->Session->Frame, info.Frames[1].Id) << "the blue slice's frame";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  edite2e::e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/art-png-draft.png");
  // A yellow stroke across the blue frame, then Save: the draft asks for its drawing's path.
  art::Operation op;
  op.Kind = "line";
  op.Cel = model->Session->ActiveCel();
  op.Points = {{0, 8}, {15, 8}};
  op.Brush.Size = 2;
  op.Brush.Paint.Color = {255, 219, 110, 255};
  ASSERT_TRUE(model->Execute(art::Background(), op));
  auto st = ctx->SaveAsset(doc);
  ASSERT_FALSE(st);
  auto qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u) << st.error().Text();
  EXPECT_EQ(qs[0].Values, std::vector<std::string>{"assets/hero.vnart"});
  qs[0].Submit(qs[0].Values);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(ctx->LastNotice().first.Text, "Saved linked drawing: assets/hero.vnart");
  EXPECT_EQ(clitest::ReadFile(root + "/assets/hero.png"), pngBytes) << "the PNG is byte-identical";
  auto meta = asset::ParseSourceMeta(clitest::ReadFile(root + "/assets/hero.png.meta"), "hero.png.meta");
  ASSERT_TRUE(meta);
  auto link = asset::importers::artsource::TextureLinkOf(&*meta);
  ASSERT_TRUE(link && *link) << "the .meta carries the link";
  auto [drawing, indexed] = ctx->Pipeline->Lookup("assets/hero.vnart");
  ASSERT_TRUE(indexed);
  EXPECT_EQ((*link)->Source, drawing);
  EXPECT_EQ(editor::core::artedit::FromBinding(*docs->AssetDoc(drawing)), model) << "the drawing moved with its stroke";
  EXPECT_TRUE(s->App->Workspace()->Has("render2d.art/" + drawing.String()));
  s->Close();
}

TEST_F(ArtFilesEndToEnd, APNGsSlicesAreCopiedIntoASeparateAnimation) {
  auto s = openPNG();
  ASSERT_TRUE(s);
  auto* ctx = s->App->Context();
  auto* docs = s->App->Documents();
  auto* doc = docs->AssetDoc(pngID);
  ASSERT_NE(doc, nullptr);
  // "Create animation from PNG slices…" of the viewer: Continue, then path and duration.
  ASSERT_TRUE(modules::render2d::editor::askPNGFramesArtCopy(*ctx, *doc));
  auto qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  qs[0].Then(0);
  qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u) << ctx->LastNotice().first.Text;
  EXPECT_EQ(qs[0].Values, (std::vector<std::string>{"assets/hero-animation.vnart", "100"}));
  qs[0].Submit({"assets/hero-animation.vnart", "120"});
  auto [anim, indexed] = ctx->Pipeline->Lookup("assets/hero-animation.vnart");
  ASSERT_TRUE(indexed) << ctx->LastNotice().first.Text;
  const std::string panel = "render2d.art/" + anim.String();
  ASSERT_TRUE(stepUntil(*s, [&] { return s->App->Workspace()->Has(panel); })) << "the copy opens in the pixel-art panel";
  auto model = editor::core::artedit::FromBinding(*docs->AssetDoc(anim));
  ASSERT_NE(model, nullptr);
  const art::Info info = model->Session->Document->GetInfo();
  EXPECT_EQ(info.Canvas.Width, 16);
  ASSERT_EQ(info.Frames.size(), 2u);
  EXPECT_EQ(info.Frames[0].DurationMS, 120);
  EXPECT_EQ(info.Frames[1].DurationMS, 120);
  EXPECT_EQ(clitest::ReadFile(root + "/assets/hero.png"), pngBytes);
  EXPECT_EQ(clitest::ReadFile(root + "/assets/hero.png.meta"), metaBytes) << "no link, nothing re-pointed";
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
