#include "vorn/asset/importers/scenefile/scenefile.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(deps, (std::vector<std::string>{c, a, b}));
  ASSERT_EQ((*r)->Artifacts.size(), 1u);
  const auto& art = (*r)->Artifacts[0];
  EXPECT_EQ(art.Kind, "scene");
  EXPECT_TRUE(art.Name.empty());
  std::string text(art.Data.begin(), art.Data.end());
  EXPECT_TRUE(text.starts_with("scene version=1 ")) << text;  // rewritten, not copied

  // Importing the canonical text again gives the same bytes.
  auto again = importText(*imp, "scenes/s.vnscene", text);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Artifacts[0].Data, art.Data);
}

TEST(SceneFileImporter, RootHeads) {
  struct rootCase {
    bool prefab;
    std::string text;
    std::string err;  // empty: accepted
  };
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
      EXPECT_EQ((*r)->Kind, c.prefab ? "prefab" : "scene");
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().Text().starts_with(c.err)) << r.error().Text();
    }
  }
  EXPECT_EQ(NewPrefab()->Extensions(), std::vector<std::string>{".vnprefab"});
  EXPECT_EQ(NewScene()->Version(), 3);
}

}  // namespace
}  // namespace vorn::asset::importers::scenefile
