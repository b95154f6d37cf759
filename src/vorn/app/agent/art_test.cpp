/*
 * Runs the art.* and asset image commands through a session, first without an editor and then with
 * a fake one that implements both host interfaces. The fake counts and records the art calls it
 * gets, which lets a test show that a refusal came before the editor was asked. Drawing tests look
 * at the answered JSON and at the files in the project. The session holds a plain pointer to the
 * fake, so a test that sets it clears it again at its end.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/art_host.hpp"
#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/paint.hpp"
#include "vorn/art/batch.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// An editor with art documents and one generated image; it records what the commands ask.
struct artEditor final : agenttest::NullHost, agent::ArtHost, agent::GeneratorHost {
  // Raised by the three art document calls; GeneratedImage does not count.
  int calls = 0;
  uint64_t revision = 0;
  std::string label;
  size_t ops = 0;
  agent::RunResult CaptureArt(std::string_view, std::string_view, std::string_view) override {
    ++calls;
    return std::make_shared<agent::Output>();
  }
  agent::RunResult PrepareArt(std::string_view, uint64_t rev, std::string_view l,
                              const std::vector<vorn::art::Operation>& o) override {
    ++calls;
    revision = rev;
    // Copied into a string, because the view points into the command's own local text and is dead
    // once the command returns.
    label = l;
    ops = o.size();
    auto out = std::make_shared<agent::Output>();
    out->DryRun = true;
    return out;
  }
  agent::RunResult ReadArt(std::string_view, std::string_view, int64_t, int64_t) override {
    ++calls;
    auto out = std::make_shared<agent::Output>();
    out->Value = Json{{"revision", "7"}};
    return out;
  }
  std::pair<std::string, bool> GeneratedImage(std::string_view v) override {
    // v1 is the one known variant; any other name gets false, which the command must turn into a
    // refusal.
    if (v == "v1") return {agenttest::TinyPNG(), true};
    return {"", false};
  }
};

struct ArtCmds : agenttest::SessionTest {
  void SetUp() override {
    for (const char* rel : {"assets/hero.png", "assets/crate.png", "assets/alt/Hero.png"}) proj.put(rel, agenttest::TinyPNG());
    SessionTest::SetUp();
  }
};

}  // namespace

TEST_F(ArtCmds, ArtCommandsOnlyForwardToTheEditor) {
  const std::string offline = "art: connect to the running Vorn editor; offline writes to graphical documents are disabled";
  EXPECT_EQ(fails("art.read", {{"file", "art/hero.vnart"}}), offline);
  EXPECT_EQ(fails("art.capture", {{"file", "art/hero.vnart"}}), offline);
  // All the other arguments are valid, dry-run included, so the absent editor is what this refusal
  // is about.
  EXPECT_EQ(fails("art.apply", {{"file", "art/hero.vnart"}, {"revision", "1"}, {"label", "x"}, {"operations", "[]"}, {"dry-run", true}}),
            offline);

  artEditor ed;
  ses->host = &ed;
  struct row {
    Json args;
    std::string err;
  };
  // 0 and 1025 lie just outside the allowed limits of 1 to 1024, and -1 just below the first
  // offset.
  const row rows[] = {
      {{{"file", "a.vnart"}, {"limit", 0}}, "art: invalid page"},
      {{{"file", "a.vnart"}, {"limit", 1025}}, "art: invalid page"},
      {{{"file", "a.vnart"}, {"offset", -1}}, "art: invalid page"},
  };
  for (const auto& r : rows) EXPECT_EQ(fails("art.read", r.args), r.err);
  // Has no dry-run, so it is refused as it stands; the copies below add it. The label has spaces
  // at both ends to show the trimming further down.
  const Json apply = {{"file", "a.vnart"}, {"revision", "12"}, {"label", "  Add a frame "}, {"operations", "[{\"kind\":\"add-frame\"}]"}};
  EXPECT_EQ(fails("art.apply", apply), "art: edits must pass through the editor proposal queue");
  Json bad = apply;
  bad["dry-run"] = true;
  bad["revision"] = "1x";
  EXPECT_EQ(fails("art.apply", bad), "art: revision must be an unsigned decimal integer");
  // Each broken field is repaired before the next one is spoiled, so one fault at a time is left
  // to cause the refusal.
  bad["revision"] = "12";
  bad["label"] = "   ";
  EXPECT_EQ(fails("art.apply", bad), "art: label must have 1..256 bytes");
  bad["label"] = "x";
  bad["operations"] = "[{\"kind\":\"add-frame\",\"bogus\":1}]";
  EXPECT_NE(fails("art.apply", bad).find("unknown field"), std::string::npos);
  EXPECT_EQ(ed.calls, 0);  // every refusal came before the editor was asked

  Json good = apply;
  good["dry-run"] = true;
  ok("art.apply", good);
  EXPECT_EQ(ed.revision, 12u);
  // The editor gets the label without its outer spaces and the revision as a number.
  EXPECT_EQ(ed.label, "Add a frame");
  EXPECT_EQ(ed.ops, 1u);
  EXPECT_EQ(ok("art.read", {{"file", "a.vnart"}, {"section", "layers"}})["value"]["revision"], "7");
  ses->host = nullptr;
}

TEST_F(ArtCmds, PixelsDrawSpritesAndSheets) {
  // Two frames: a PNG with two frames named after the file and a flipbook clip.
  Json out = ok("asset.pixels", {{"path", "assets/sprites/blob.png"},
                                 {"grid", "idle:\nrr\nr.\nstep:\n.r\nrr\n"},
                                 {"palette", "r=#ff0000"},
                                 {"scale", 2}});
  const Json& v = out["value"];
  // Each frame is 2 by 2 characters, and scale 2 makes it 4 by 4 pixels. The two stand side by
  // side, giving 8 by 4, and the second starts at x 4.
  EXPECT_EQ(v["size"], Json::array({8, 4}));
  ASSERT_EQ(v["frames"].size(), 2u) << v.dump();
  EXPECT_EQ(v["frames"][0]["name"], "blob_idle");
  EXPECT_EQ(v["frames"][1]["rect"], Json::array({4, 0, 4, 4}));
  EXPECT_EQ(v["flipbook"], "assets/sprites/blob.vnanim");
  EXPECT_TRUE(proj.has("assets/sprites/blob.vnanim"));

  // flipbook false: the PNG and its sidecar alone; a single frame: no frames at all.
  out = ok("asset.pixels", {{"path", "assets/b2.png"}, {"grid", "a:\nr\nb:\nr\n"}, {"palette", "r=#ff0000"}, {"flipbook", false}});
  EXPECT_FALSE(out["value"].contains("flipbook"));
  EXPECT_FALSE(proj.has("assets/b2.vnanim"));
  out = ok("asset.pixels", {{"path", "assets/one.png"}, {"grid", "rr\n"}, {"palette", "r=#ff0000"}});
  EXPECT_FALSE(out["value"].contains("frames"));

  // Neither the call nor the test project gives a palette, so the characters have no colors and
  // nothing is written.
  EXPECT_EQ(fails("asset.pixels", {{"path", "assets/p.png"}, {"grid", "00\n"}}),
            "give a palette, or declare art { palette=[\u2026] } in project.vorn and use 0-9, a-z for its colors");
  EXPECT_FALSE(proj.has("assets/p.png"));
}

TEST_F(ArtCmds, SVGAndGeneratedVariants) {
  Json out = ok("asset.svg", {{"path", "assets/icon.png"},
                              {"svg", "<svg viewBox=\"0 0 8 8\"><rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#00f\"/><text>x</text></svg>"},
                              {"width", 32}});
  // No height was given, so it follows the width of 32.
  EXPECT_EQ(out["value"]["size"], Json::array({32, 32}));
  // The text element is left out of the picture and reported in a single note, while the rect is
  // still drawn.
  ASSERT_EQ(out["notes"].size(), 1u) << out.dump();
  EXPECT_EQ(out["notes"][0].get<std::string>().rfind("not drawn, outside the supported SVG: ", 0), 0u);
  // The linear filter that asset.svg sets ends up in the sidecar next to the PNG.
  EXPECT_NE(proj.get("assets/icon.png.meta").find("filter"), std::string::npos);
  // External entities are no part of the supported SVG: refused, nothing read or written.
  EXPECT_FALSE(fails("asset.svg", {{"path", "assets/evil.png"},
                                   {"svg", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;</svg>"}})
                   .empty());
  EXPECT_FALSE(proj.has("assets/evil.png"));

  // v1 would be known, but with no host on the session the command stops before looking it up.
  EXPECT_EQ(fails("asset.import-variant", {{"variant", "v1"}, {"path", "assets/gen.png"}}), "requires an active editor generator session");
  artEditor ed;
  ses->host = &ed;
  EXPECT_EQ(fails("asset.import-variant", {{"variant", "v0"}, {"path", "assets/gen.png"}}),
            "variant is missing or belongs to a previous conversation");
  // Inside the editor a drawing is a proposal: the dry run carries the batch.
  auto [o, e] = run("asset.import-variant", A({{"variant", "v1"}, {"path", "assets/gen.png"}, {"dry-run", true}}));
  ASSERT_FALSE(e) << e.Text();
  ASSERT_TRUE(o->Drawing);
  // The size comes from decoding the PNG bytes the fake editor handed over.
  EXPECT_EQ((*o->Value)["size"], Json::array({4, 2}));
  EXPECT_FALSE(proj.has("assets/gen.png"));
  ses->host = nullptr;
}
