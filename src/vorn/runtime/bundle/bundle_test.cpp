/*
 * Pins the exact text of both documents, so a changed field order, indentation or quoting fails
 * here. The manifest test first encodes a minimal game and then adds defaults and sections to the
 * same manifest. The record test encodes one record twice, without and with a gzip size. The
 * expected texts are written out by hand rather than built with the vntext writer.
 */
#include "vorn/runtime/bundle/bundle.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/parser.hpp"

namespace bundle = vorn::runtime::bundle;
namespace vntext = vorn::format::vntext;
namespace ids = vorn::core::ids;

namespace bundledoc_test {

// The text of a default AssetID: 32 zero digits. It is expected wherever a test leaves a scene
// unset.
const std::string kZeros(32, '0');

// A text that does not parse is reported but does not stop the test, as EXPECT is not fatal; the
// caller then works with an empty node.
vntext::Node parsed(std::string_view text) {
  auto n = vntext::Parse(text, "test");
  EXPECT_TRUE(n) << n.error().Text();
  return n ? std::move(*n) : vntext::Node();
}

// The smallest useful manifest: MainScene, Defaults and Sections stay unset, so the test sees what
// is written without them.
bundle::DataManifest manifest() {
  bundle::DataManifest m;
  m.Engine = "2.3.1";
  m.Profile = "release";
  m.Target = "linux/amd64";
  m.Game.Name = "Jumper";
  m.Game.Module = "jumper";
  m.Game.Version = "0.0.0";
  m.Game.Window = {640, 360, "Jumper"};
  vorn::asset::Entry e;
  // Prints as 31 zeros followed by "a", which shows that the second number fills the low end of
  // the text.
  e.ID = ids::AssetID{0, 0xa};
  e.Kind = "scene";
  e.Name = "main";
  e.Source = "scenes/main.vnscene";
  m.Index.Put(e);
  return m;
}

TEST(BundleDocs, DataManifest) {
  auto m = manifest();
  auto plain = bundle::EncodeData(m);
  ASSERT_TRUE(plain) << plain.error().Text();
  // No defaults block may appear between the window and the end of the game, since Defaults is
  // still null.
  EXPECT_EQ(*plain, "manifest version=1 {\n"
                    "  engine=\"2.3.1\"\n"
                    "  profile=\"release\"\n"
                    "  target=\"linux/amd64\"\n"
                    "  game {\n"
                    "    name=\"Jumper\"\n"
                    "    module=\"jumper\"\n"
                    "    version=\"0.0.0\"\n"
                    "    mainScene=asset(\"" + kZeros + "\")\n"
                    "    window {\n"
                    "      width=640\n"
                    "      height=360\n"
                    "      title=\"Jumper\"\n"
                    "    }\n"
                    "  }\n"
                    "  index version=1 {\n"
                    "    asset \"" + std::string(31, '0') + "a\" kind=\"scene\" {\n"
                    "      name=\"main\"\n"
                    "      source=\"scenes/main.vnscene\"\n"
                    "    }\n"
                    "  }\n"
                    "}\n");

  // Defaults go under "defaults" whatever their head (the caller's node stays as it was),
  // even when empty; the sections follow in order.
  auto defaults = std::make_shared<vntext::Node>(parsed("settings { }\n"));
  // The test keeps its own pointer to the node, so that it can look at the head again after
  // encoding.
  m.Game.Defaults = defaults;
  m.Game.Sections.push_back(parsed("debug { enabled=false }\n"));
  m.Game.Sections.push_back(parsed("input version=2 { }\n"));
  auto full = bundle::EncodeData(m);
  ASSERT_TRUE(full);
  // The match starts at the brace that closes the window and ends at the one that closes the game,
  // so nothing else can stand between, before or after these blocks.
  EXPECT_NE(full->find("    }\n    defaults {}\n    debug {\n      enabled=false\n    }\n    input version=2 {}\n  }\n"),
            std::string::npos)
      << *full;
  EXPECT_EQ(defaults->Head, "settings");
}

TEST(BundleDocs, ExportRecord) {
  bundle::ExportRecord r;
  r.Engine = "2.3.1";
  r.Game = "Jumper";
  r.GameVersion = "0.0.0";
  r.Module = "jumper";
  r.Target = "web";
  r.Profile = "development";
  // Binary and StartScene stay unset: both are still written, as "" and as the zero id, unlike the
  // optional fields below.
  r.BinarySize = 1024;
  r.Modules = {"render2d", "audio"};
  // One library without file and licence and one with both cover the two forms of a lib block.
  r.Libs = {{"SDL", "static", "", ""}, {"vorbis", "static", "libvorbis.so", "licenses/vorbis.txt"}};
  r.Sizes = {{"texture", 3, 1024}};
  r.DataSize = 1024;
  r.Artifacts = 3;
  r.Hash = "ab";
  r.BuildMillis = 12;
  r.Time = "2026-12-17T03:00:00+01:00";
  // The expected text is split where binaryGzip belongs, between binarySize and startScene, so
  // both cases share the two halves.
  const std::string head = "export version=1 {\n"
                           "  engine=\"2.3.1\"\n"
                           "  game=\"Jumper\"\n"
                           "  gameVersion=\"0.0.0\"\n"
                           "  module=\"jumper\"\n"
                           "  target=\"web\"\n"
                           "  profile=\"development\"\n"
                           "  binary=\"\"\n"
                           "  binarySize=1024\n";
  const std::string tail = "  startScene=asset(\"" + kZeros + "\")\n"
                           "  modules=[\"render2d\", \"audio\"]\n"
                           "  dataSize=1024\n"
                           "  artifacts=3\n"
                           "  hash=\"ab\"\n"
                           "  buildMillis=12\n"
                           "  time=\"2026-12-17T03:00:00+01:00\"\n"
                           "  lib \"SDL\" {\n"
                           "    link=\"static\"\n"
                           "  }\n"
                           "  lib \"vorbis\" {\n"
                           "    link=\"static\"\n"
                           "    file=\"libvorbis.so\"\n"
                           "    license=\"licenses/vorbis.txt\"\n"
                           "  }\n"
                           "  data \"texture\" {\n"
                           "    count=3\n"
                           "    bytes=1024\n"
                           "  }\n"
                           "}\n";
  EXPECT_EQ(bundle::EncodeExport(r), head + tail);
  // Any value above 0 brings the field in; the rest of the text must stay the same.
  r.BinaryGzip = 300;
  EXPECT_EQ(bundle::EncodeExport(r), head + "  binaryGzip=300\n" + tail);
  EXPECT_EQ(r.Sizes[0].String(), "texture 3 1024");
}

}  // namespace bundledoc_test
