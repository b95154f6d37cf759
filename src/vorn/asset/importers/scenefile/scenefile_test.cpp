/*
 * Checks the scene and prefab importers by their output: the artifact text, the dependency list
 * and the error texts. The tests hand texts to importText, which runs Import on a context holding
 * just a path and a source. Expected results are either written out or computed from the whole
 * document with Parse, Write and CollectAssetRefs, so the importer's child-by-child route is held
 * to the same result as the whole-tree one.
 */
#include "vorn/asset/importers/scenefile/scenefile.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::importers::scenefile {
namespace {

namespace pl = vorn::asset::pipeline;

core::errs::Result<std::shared_ptr<pl::Result>> importText(Importer& imp, std::string_view path, std::string_view text) {
  pl::ImportContext ctx;
  ctx.Path = std::string(path);
  ctx.Source.assign(text.begin(), text.end());
  return imp.Import(ctx);
}

TEST(SceneFileImporter, CollectsReferencesAtAnyDepthAndWritesCanonicalText) {
  // Each id is 32 hex digits. They sort as c, a, b, because c starts with zeros, which differs
  // from the order they appear in the text.
  const std::string a(32, 'a'), b(32, 'b'), c = "0000000000000000000000000000000c";
  const std::string doc = "scene   version=1 icon=asset(\"" + b + "\") {\n"
                          "  node \"" + std::string(32, '1') + "\" name=\"N\" {\n"
                          "    component \"x\" version=1 {\n"
                          "      frames=[{tex=asset(\"" + a + "\")}, {tex=asset(\"" + c + "\") n=[asset(\"" + a + "\")]}]\n"
                          "      self=asset(\"" + c + "\")\n"
                          "      empty=asset(\"\")\n"
                          "      bad=asset(\"xyz\")\n"
                          "      zero=asset(\"" + std::string(32, '0') + "\")\n"
                          "    }\n"
                          "  }\n"
                          "}\n";
  auto imp = NewScene();
  auto r = importText(*imp, "scenes/s.vnscene", doc);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->Kind, "scene");
  std::vector<std::string> deps;
  for (const auto& d : (*r)->Deps) deps.push_back(d.String());
  // The result is in id order and free of repeats, though a and c are referenced twice. b comes
  // from an attribute of the root, the others from structs and a list inside a component. The
  // empty, malformed and all-zero references are dropped without failing the import.
  EXPECT_EQ(deps, (std::vector<std::string>{c, a, b}));
  ASSERT_EQ((*r)->Artifacts.size(), 1u);
  const auto& art = (*r)->Artifacts[0];
  EXPECT_EQ(art.Kind, "scene");
  EXPECT_TRUE(art.Name.empty());
  std::string text(art.Data.begin(), art.Data.end());
  // The source has three spaces after the head; the canonical text has one.
  EXPECT_TRUE(text.starts_with("scene version=1 ")) << text;  // rewritten, not copied

  // Importing the canonical text again gives the same bytes.
  auto again = importText(*imp, "scenes/s.vnscene", text);
  ASSERT_TRUE(again);
  // Canonical text is a fixed point: writing it again must not change a byte.
  EXPECT_EQ((*again)->Artifacts[0].Data, art.Data);
}

TEST(SceneFileImporter, RootHeads) {
  struct rootCase {
    bool prefab;
    std::string text;
    std::string err;  // empty: accepted
  };
  // The prefab importer takes two root heads, the scene importer one, and the error lists the
  // accepted heads joined with "or". The last text lacks its closing brace and so fails in the
  // parser before its root is judged.
  for (const auto& c : std::vector<rootCase>{
           {false, "scene version=1 {\n}\n", ""},
           {true, "prefab version=1 {\n}\n", ""},
           {true, "scene version=1 {\n}\n", ""},
           {false, "prefab version=1 {\n}\n",
            "asset.import_failed: unexpected document root path=p.x head=prefab want=scene"},
           {true, "data {\n}\n", "asset.import_failed: unexpected document root path=p.x head=data want=prefab or scene"},
           {false, "scene {", "asset.import_failed: cannot parse the document"},
       }) {
    auto imp = c.prefab ? NewPrefab() : NewScene();
    auto r = importText(*imp, "p.x", c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.text << r.error().Text();
      // The kind follows the importer, not the root: a scene root read by the prefab importer
      // still gives a prefab.
      EXPECT_EQ((*r)->Kind, c.prefab ? "prefab" : "scene");
    } else {
      ASSERT_FALSE(r) << c.text;
      // Compares the start alone, because the parser's own message follows the parse error.
      EXPECT_TRUE(r.error().Text().starts_with(c.err)) << r.error().Text();
    }
  }
  EXPECT_EQ(NewPrefab()->Extensions(), std::vector<std::string>{".vnprefab"});
  EXPECT_EQ(NewScene()->Version(), 3);
}

// The importer writes a scene child by child as it reads it; its text must be the one
// writer's text of the whole document, whatever the root holds and wherever its fields
// stand, and its dependencies those of the whole tree.
TEST(SceneFileImporter, TextAndDependenciesAreThoseOfTheWholeDocument) {
  const std::string a = "a" + std::string(31, '0'), b = "b" + std::string(31, '0');
  const std::string ref = "asset(\"" + a + "\")";
  // The first three documents have no root fields and take the streamed route. The other three
  // have one, which makes Import drop the streamed text and read the document again as a whole.
  for (const std::string& doc : std::vector<std::string>{
           "scene version=1 {}",
           "scene \"label \\\"q\\\"\" version=1 k=" + ref + " {\n}\n",
           "scene version=1 {\n  node \"1\" {\n    node \"2\" x=[1,2] {}\n  }\n  node \"3\" { c=" + ref + " }\n}\n",
           // Root fields before, between and after the children: the document is written whole.
           "scene version=1 { f=1 node \"1\" {} }",
           "scene version=1 { node \"1\" {} f=asset(\"" + b + "\") node \"2\" { g=" + ref + " } }",
           "scene version=1 { node \"1\" {} f={ x=1 y=[2, 3] } }",
       }) {
    auto parsed = format::vntext::Parse(doc, "s.vnscene");
    ASSERT_TRUE(parsed) << doc;
    auto r = importText(*NewScene(), "s.vnscene", doc);
    ASSERT_TRUE(r) << doc << r.error().Text();
    const auto& data = (*r)->Artifacts.at(0).Data;
    EXPECT_EQ(std::string(data.begin(), data.end()), format::vntext::Write(*parsed)) << doc;
    const auto whole = CollectAssetRefs(*parsed);
    // The set iterates in ascending id order, so this checks the order of the dependencies as well
    // as their content.
    EXPECT_EQ((*r)->Deps, std::vector<core::ids::AssetID>(whole.begin(), whole.end())) << doc;
  }
  // A wrong root whose text breaks later is reported as the broken text.
  auto r = importText(*NewScene(), "s.vnscene", "prefab version=1 { node \"1\" {} node {");
  // The wrong head alone does not stop the reading, so the parser reaches the unclosed node and
  // its error is returned first.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("asset.import_failed: cannot parse the document")) << r.error().Text();
}

}  // namespace
}  // namespace vorn::asset::importers::scenefile
