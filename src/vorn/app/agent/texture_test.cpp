/*
 * Runs the texture commands against a small project holding one PNG and its metadata, and compares
 * their JSON answers, error texts and the metadata file on disk. The tests share a fixture that
 * writes both files before the session is set up. They follow one rule through reading, editing
 * and validating: an accepted edit shows in the file, while a refused or dry one leaves it byte
 * for byte as it was. Within a test the order matters, since later steps build on hashes and
 * metadata left by earlier ones.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// The settings block is empty and there is no pivot or channel, so the values the first test
// expects are the defaults.
constexpr const char* kTexMeta =
    "meta version=1 {\n  id=\"7e1000000000000000000000000000aa\"\n  importer=\"texture\"\n  importerVersion=1\n  settings {}\n}\n";

struct TextureCmds : agenttest::SessionTest {
  // The files go in first, so they are already in the project when the base class sets up the
  // session.
  void SetUp() override {
    proj.put("assets/tile.png", agenttest::TinyPNG());
    proj.put("assets/tile.png.meta", kTexMeta);
    SessionTest::SetUp();
  }
};

}  // namespace

TEST_F(TextureCmds, GetReadsTheSourceAndItsMetadata) {
  Json v = ok("texture.get", {{"file", "assets/tile.png"}})["value"];
  EXPECT_EQ(v["id"], "7e1000000000000000000000000000aa");
  EXPECT_EQ(v["metadata"], "assets/tile.png.meta");
  EXPECT_EQ(v["sourceSize"], Json::array({4, 2}));
  EXPECT_EQ(v["pivot"], Json::array({0.5, 0.5}));
  EXPECT_EQ(v["pivotExplicit"], false);
  EXPECT_EQ(v["settings"], Json::object());
  // A channel without a mapping shows the zero ID and has no "error" member; comparing the whole
  // object checks both.
  EXPECT_EQ(v["channels"]["normal"], Json::parse(R"({"explicit":false,"asset":"00000000000000000000000000000000"})"));
  // The .meta path and a frame suffix name the same source.
  for (const char* alias : {"assets/tile.png.meta", "assets/tile.png#walk_0"})
    EXPECT_EQ(ok("texture.get", {{"file", alias}})["value"]["sourceHash"], v["sourceHash"]) << alias;

  // A changed image changes the source and image hashes, not the metadata's.
  // (the header is all the commands read of the pixels: a byte of the image data will do)
  std::string changed = agenttest::TinyPNG();
  // A PNG ends with the 12-byte IEND chunk, and the chunk before it ends with a 4-byte checksum,
  // so the byte 20 from the end lies ahead of those 16.
  changed[changed.size() - 20] ^= 1;
  proj.put("assets/tile.png", changed);
  Json now = ok("texture.get", {{"file", "assets/tile.png"}})["value"];
  EXPECT_NE(now["imageHash"], v["imageHash"]);
  EXPECT_EQ(now["metadataHash"], v["metadataHash"]);
  EXPECT_NE(now["sourceHash"], v["sourceHash"]);
  // Only the image differs here, yet an edit carrying the old sourceHash has to be refused.
  EXPECT_NE(fails("texture.set", {{"file", "assets/tile.png"}, {"setting", "padding"}, {"value", "3"}, {"expected", v["sourceHash"]}}), "");
  proj.put("assets/tile.png", agenttest::TinyPNG());

  EXPECT_EQ(ok("texture.schema", Json::object())["value"]["channels"], Json::array({"normal", "height", "emission"}));
  for (const char* bad : {"assets/tile.jpg", "scenes/main.vnscene"})
    EXPECT_EQ(fails("texture.get", {{"file", bad}}), "vfs.bad_path: texture commands require an imported PNG source") << bad;
}

TEST_F(TextureCmds, EditsGoThroughTheMetadataService) {
  // Taken before the first edit. The second edit leaves "expected" out because the first has
  // already made this hash stale.
  const std::string hash = ok("texture.get", {{"file", "assets/tile.png"}})["value"]["sourceHash"];
  // An enum word needs no quotes; a number stays a number.
  ok("texture.set", {{"file", "assets/tile.png"}, {"setting", "filter"}, {"value", "linear"}, {"expected", hash}});
  ok("texture.set", {{"file", "assets/tile.png"}, {"setting", "padding"}, {"value", "4"}});
  std::string meta = proj.get("assets/tile.png.meta");
  EXPECT_NE(meta.find("filter=\"linear\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("padding=4"), std::string::npos) << meta;
  Json v = ok("texture.get", {{"file", "assets/tile.png"}})["value"];
  // Settings are reported in scene syntax, so the string value carries its own quotes.
  EXPECT_EQ(v["settings"]["filter"], "\"linear\"");

  // The old hash names metadata that changed.
  EXPECT_EQ(fails("texture.reset", {{"file", "assets/tile.png"}, {"setting", "padding"}, {"expected", hash}}),
            "editor.command: assets/tile.png or its metadata changed; read texture.get again");
  ok("texture.reset", {{"file", "assets/tile.png"}, {"setting", "padding"}});
  EXPECT_EQ(proj.get("assets/tile.png.meta").find("padding"), std::string::npos);

  // A channel target that no asset has is kept, with its problem.
  auto [o, e] = run("texture.channel",
                    A({{"file", "assets/tile.png"}, {"channel", "normal"}, {"asset", "7e1000000000000000000000000000ee"}}));
  ASSERT_FALSE(e) << e.Text();
  EXPECT_FALSE(o->Problems.empty());
  EXPECT_NE(proj.get("assets/tile.png.meta").find("7e1000000000000000000000000000ee"), std::string::npos);
  ok("texture.channel-reset", {{"file", "assets/tile.png"}, {"channel", "normal"}});
  EXPECT_EQ(proj.get("assets/tile.png.meta").find("7e1000000000000000000000000000ee"), std::string::npos);

  // Dry runs write nothing.
  meta = proj.get("assets/tile.png.meta");
  Json dry = ok("texture.set", {{"file", "assets/tile.png"}, {"setting", "padding"}, {"value", "8"}, {"dry-run", true}});
  EXPECT_EQ(dry["dryRun"], true);
  EXPECT_EQ(proj.get("assets/tile.png.meta"), meta);

  struct row {
    const char* cmd;
    Json args;
    std::string err;
  };
  // Each err is a piece the message must contain; an empty one matches whatever text fails
  // returns.
  const row rows[] = {
      {"texture.set", {{"setting", "padding"}, {"value", "[1,"}}, ""},
      {"texture.set", {{"setting", "sparkle"}, {"value", "1"}}, "sparkle"},
      {"texture.channel-reset", {{"channel", "normal"}, {"frame", "xyz"}}, ""},
      {"texture.apply", {{"tx", "scene version=1 {\n}\n"}}, "texture transaction"},
  };
  for (const auto& r : rows) {
    Json args = r.args;
    args["file"] = "assets/tile.png";
    const std::string err = fails(r.cmd, args);
    EXPECT_NE(err.find(r.err), std::string::npos) << r.cmd << ": " << err;
    // Compared after each row, so a refusal that still wrote something is tied to its command.
    EXPECT_EQ(proj.get("assets/tile.png.meta"), meta) << r.cmd;
  }
}

TEST_F(TextureCmds, ValidatePreparesAPrivateCandidate) {
  Json v = ok("texture.validate", {{"file", "assets/tile.png"}})["value"];
  EXPECT_EQ(v["schemaChecked"], true);
  EXPECT_EQ(v["importChecked"], true);
  // False even though the import check succeeded, because validation stops at the import
  // candidate.
  EXPECT_EQ(v["gpuLinked"], false);
  EXPECT_FALSE(v["artifactKind"].is_null());
}
