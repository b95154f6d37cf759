/*
 * Runs the paint command and the drawing writer against a small project on disk and checks both
 * the reported output and the files left behind. The fixture first puts decodable PNGs in place
 * and then opens the session, an order the batches depend on. Most cases go through asset.paint by
 * name; frames and flipbooks call DrawnFrom directly, and path cleaning needs no project. Refusals
 * are checked by their message and by the absence of any new file.
 */
#include "vorn/app/agent/paint.hpp"

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/art/art.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace agent = vorn::app::agent;
namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
using agent::Json;
using agenttest::A;

namespace {

// Covers pixels 0 and 1 in both directions, so on a 4 by 4 canvas (1, 1) is red and (3, 3) stays
// untouched.
const Json kPaintRect = Json::array({{{"op", "rect"}, {"x", 0}, {"y", 0}, {"w", 2}, {"h", 2}, {"color", "#ff0000"}}});

// The small project with real images in place of its placeholder PNGs: a batch imports
// what it writes, and a project that does not import refuses it.
struct PaintCmd : agenttest::SessionTest {
  // The images go in before the base SetUp, so the session finds real PNGs when it starts.
  void SetUp() override {
    for (const char* rel : {"assets/hero.png", "assets/crate.png", "assets/alt/Hero.png"}) proj.put(rel, agenttest::TinyPNG());
    SessionTest::SetUp();
  }
  // A failed decode is recorded and an empty image returned, so callers should assert the width
  // before they read pixels.
  vorn::art::Image png(const std::string& rel) {
    const std::string b = proj.get(rel);
    auto i = vorn::art::DecodePNG(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    EXPECT_TRUE(i) << rel;
    return i ? *i : vorn::art::Image{};
  }
};

}  // namespace

TEST_F(PaintCmd, ABlankCanvasBecomesASourceWithItsSidecar) {
  Json out = ok("asset.paint", {{"path", "assets/sprites/dot.png"}, {"ops", kPaintRect}, {"width", 4}, {"height", 4}});
  ASSERT_TRUE(proj.has("assets/sprites/dot.png"));
  ASSERT_TRUE(proj.has("assets/sprites/dot.png.meta"));
  const std::string id = out["value"]["id"];
  EXPECT_EQ(out["value"]["size"], Json::array({4, 4}));
  // The PNG and its sidecar share one identity, so a new drawing reports a single created ID.
  EXPECT_EQ(out["created"], Json::array({id}));
  // The sidecar is written but not listed among the files.
  EXPECT_EQ(out["files"], Json::array({"assets/sprites/dot.png"}));
  EXPECT_NE(proj.get("assets/sprites/dot.png.meta").find(id), std::string::npos);
  auto img = png("assets/sprites/dot.png");
  ASSERT_EQ(img.Width, 4);
  EXPECT_EQ(img.At(1, 1)[0], 255);
  // Alpha 0 outside the rectangle shows that the new canvas starts transparent.
  EXPECT_EQ(img.At(3, 3)[3], 0);

  // The preview of a small drawing is enlarged by a whole factor.
  auto [o, e] = run("asset.paint", A({{"path", "assets/sprites/dot.png"}, {"ops", "[]"}, {"replace", true}, {"dry-run", true}}));
  ASSERT_FALSE(e) << e.Text();
  ASSERT_EQ(o->Images.size(), 1u);
  auto preview = vorn::art::ReadPNGHeader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(o->Images[0].Data.data()), o->Images[0].Data.size()));
  ASSERT_TRUE(preview);
  // The longer side is 4, so the factor is 256 / 4 = 64 and the preview is 4 * 64 = 256 wide.
  EXPECT_EQ(preview->Width, 256);
  ASSERT_TRUE(o->Drawing);  // a dry run carries the batch
  // One edit for the PNG and one for its sidecar. An in-place drawing adds no guard.
  EXPECT_EQ(o->Drawing->Sources.size(), 2u);

  // Drawing over it needs replace, which keeps the identity.
  EXPECT_EQ(fails("asset.paint", {{"path", "assets/sprites/dot.png"}, {"ops", kPaintRect}}),
            "assets/sprites/dot.png exists; pass replace to draw over it");
  // No width or height is passed: the existing image supplies the canvas.
  Json again = ok("asset.paint", {{"path", "assets/sprites/dot.png"},
                                  {"ops", Json::array({{{"op", "pixel"}, {"x", 3}, {"y", 3}, {"color", "#00ff00"}}})},
                                  {"replace", true}});
  EXPECT_EQ(again["value"]["id"], id);
  // The sidecar was already there, so its ID is reused and nothing counts as created.
  EXPECT_FALSE(again.contains("created"));
  img = png("assets/sprites/dot.png");
  EXPECT_EQ(img.At(1, 1)[0], 255);  // the old pixels are the base
  EXPECT_EQ(img.At(3, 3)[1], 255);
}

TEST_F(PaintCmd, ACopiedSourceGuardsTheBatch) {
  // Creates the file that the next command copies from.
  ok("asset.paint", {{"path", "assets/a.png"}, {"ops", kPaintRect}, {"width", 2}, {"height", 2}});
  auto [o, e] = run("asset.paint", A({{"path", "assets/b.png"}, {"source", "assets/a.png"}, {"ops", "[]"}, {"dry-run", true}}));
  ASSERT_FALSE(e) << e.Text();
  ASSERT_TRUE(o->Drawing);
  EXPECT_FALSE(proj.has("assets/b.png"));
  // The source changes before the batch is applied: nothing is written.
  ok("asset.paint", {{"path", "assets/a.png"}, {"ops", Json::array({{{"op", "pixel"}, {"x", 1}, {"y", 1}, {"color", "g"}}})},
                     {"replace", true}, {"palette", "g=#00ff00"}});
  // The batch was prepared while a.png held its old pixels. Its guard edit still carries those
  // bytes, so the whole batch fails, though b.png itself was never touched.
  auto applied = ses->Pipeline->ApplySources(o->Drawing->Sources, false);
  EXPECT_TRUE(applied.Err);
  EXPECT_FALSE(proj.has("assets/b.png"));
}

TEST_F(PaintCmd, RefusalsLeaveTheProjectAlone) {
  // Grows just past 1 MiB, so the size limit and not the content decides. The last operation lacks
  // coordinates and a color, but the limit is tested before decoding and its message comes first.
  std::string huge = "[";
  while (huge.size() <= (size_t(1) << 20)) huge += "{\"op\":\"pixel\",\"x\":0,\"y\":0,\"color\":\"#000\"},";
  huge += "{\"op\":\"pixel\"}]";
  struct row {
    Json args;
    std::string err;
  };
  // An empty err matches any message, as find returns 0 for it; those rows only demand that the
  // command fails. The others pin down a part of the text.
  const row rows[] = {
      {{{"path", "sprites/x.png"}, {"ops", "[]"}, {"width", 2}, {"height", 2}}, "vfs.bad_path: the path is a .png under assets/"},
      {{{"path", "assets/../x.png"}, {"ops", "[]"}, {"width", 2}, {"height", 2}}, "vfs.bad_path"},
      {{{"path", "assets/x.PNG"}, {"ops", "[]"}, {"width", 2}, {"height", 2}}, "vfs.bad_path"},
      {{{"path", "assets/x.png"}, {"ops", "null"}, {"width", 2}, {"height", 2}}, "ops must be one JSON array"},
      {{{"path", "assets/x.png"}, {"ops", "[] []"}, {"width", 2}, {"height", 2}}, "ops must be one JSON array"},
      {{{"path", "assets/x.png"}, {"ops", "[{\"op\":\"pixel\",\"z\":1}]"}, {"width", 2}, {"height", 2}}, ""},
      {{{"path", "assets/x.png"}, {"ops", huge}, {"width", 2}, {"height", 2}}, "drawing operations exceed 1 MiB"},
      {{{"path", "assets/x.png"}, {"ops", "[]"}}, ""},  // a blank canvas needs its size
      {{{"path", "assets/x.png"}, {"ops", "[]"}, {"width", 5000}, {"height", 1}}, ""},
      {{{"path", "assets/x.png"}, {"ops", "[]"}, {"source", "assets/none.png"}}, "source PNG does not exist: assets/none.png"},
  };
  for (const auto& r : rows) {
    const std::string err = fails("asset.paint", r.args);
    EXPECT_NE(err.find(r.err), std::string::npos) << r.args.dump().substr(0, 200) << ": " << err;
    // Checked after each row, so a refusal that still wrote the file shows up at the row that
    // caused it.
    EXPECT_FALSE(proj.has("assets/x.png"));
  }

  // With a host attached the same drawing is refused as a direct write and accepted as a dry run.
  agenttest::NullHost host;
  ses->host = &host;
  EXPECT_EQ(fails("asset.paint", {{"path", "assets/x.png"}, {"ops", kPaintRect}, {"width", 2}, {"height", 2}}),
            "drawings in the editor must be applied through a preview");
  Json dry = ok("asset.paint", {{"path", "assets/x.png"}, {"ops", kPaintRect}, {"width", 2}, {"height", 2}, {"dry-run", true}});
  EXPECT_EQ(dry["dryRun"], true);
  EXPECT_FALSE(proj.has("assets/x.png"));
  // The host is a local of this test, so the session must not keep pointing to it after the test
  // returns.
  ses->host = nullptr;
}

// The refused rows cover a leading slash, a climb above the project, a bare extension, another
// extension and a folder whose name merely begins with assets.
TEST(PaintPaths, Cleaning) {
  struct row {
    const char* in;
    const char* out;  // null: refused
  };
  const row rows[] = {
      {"assets/a.png", "assets/a.png"},     {"./assets//b/./c.png", "assets/b/c.png"}, {"assets\\d\\e.png", "assets/d/e.png"},
      {"assets/x/../f.png", "assets/f.png"}, {"/assets/a.png", nullptr},               {"../assets/a.png", nullptr},
      {"assets/.png", nullptr},             {"assets/a.jpg", nullptr},                 {"assetsx/a.png", nullptr},
  };
  for (const auto& r : rows) {
    auto p = agent::PNGPath(r.in);
    if (r.out) {
      // Asserted first because the next line dereferences the result.
      ASSERT_TRUE(p) << r.in;
      EXPECT_EQ(*p, r.out);
    } else {
      EXPECT_FALSE(p) << r.in;
    }
  }
}

// The writer with frames and a flipbook: one batch for the PNG, its sidecar, the clip and
// the clip's sidecar; frames keep their ids by name on a redraw.
TEST_F(PaintCmd, FramesAndAFlipbookInOneBatch) {
  vorn::format::image::Image sheet(8, 4);
  sheet.Fill(sheet.Bounds(), {0, 0, 255, 255});
  // Calls the writer itself because asset.paint passes neither frames nor a flipbook. Only replace
  // is set in the arguments, so each call writes for real.
  auto draw = [&](const vorn::format::image::Image& img, std::vector<agent::DrawnFrame> frames, bool replace) {
    agent::DrawingParams p;
    p.Frames = std::move(frames);
    auto a = A({});
    if (replace) a.Set("replace", true);
    return agent::DrawnFrom(*ses, a, "assets/walk.png", img, nullptr, true, std::move(p));
  };
  // Two 4 by 4 frames side by side fill the 8 by 4 sheet exactly.
  auto first = draw(sheet, {{"walk_0", {0, 0, 4, 4}}, {"walk_1", {4, 0, 4, 4}}}, false);
  ASSERT_TRUE(first) << first.error().Text();
  const Json v = *(*first)->Value;
  ASSERT_EQ(v["frames"].size(), 2u) << v.dump();
  EXPECT_EQ(v["flipbook"], "assets/walk.vnanim");
  EXPECT_EQ((*first)->Files, (std::vector<std::string>{"assets/walk.png", "assets/walk.vnanim"}));
  EXPECT_EQ((*first)->Created.size(), 4u);  // the PNG, two frames, the clip
  const std::string clip = proj.get("assets/walk.vnanim");
  // The clip names its frames by ID, so the ID from the view has to appear in its text.
  EXPECT_NE(clip.find(v["frames"][1]["id"].get<std::string>()), std::string::npos) << clip;
  EXPECT_TRUE(proj.has("assets/walk.vnanim.meta"));

  // Redrawn with walk_1 alone: its id stays, walk_0 goes; the clip needs replace too.
  auto second = draw(sheet, {{"walk_1", {0, 0, 8, 4}}}, true);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ((*(*second)->Value)["frames"], Json::parse("[{\"name\":\"walk_1\",\"id\":" + v["frames"][1]["id"].dump() +
                                                        ",\"rect\":[0,0,8,4]}]"));
  // walk_1 was matched by name, and the PNG and the clip already had sidecars, so no new ID is
  // made.
  EXPECT_TRUE((*second)->Created.empty());

  // A frame the new canvas cannot hold refuses the whole batch.
  const std::string png = proj.get("assets/walk.png");
  // No frames are passed, so the stored walk_1 with its 8 by 4 rectangle remains and no longer
  // fits a canvas 4 wide.
  auto third = draw(vorn::format::image::Image(4, 4), {}, true);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().Text(), "frame is outside the new canvas: walk_1");
  // The PNG edit had already been prepared when the frame was refused, yet the file on disk is
  // unchanged.
  EXPECT_EQ(proj.get("assets/walk.png"), png);
}
