/*
 * Feeds short material documents to the importer and checks the dependencies in order, the binary
 * artifact, or the start of the error text.
 */
#include "vorn/asset/importers/material/material.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/material.hpp"

namespace vorn::asset::importers::material {
namespace {

TEST(MaterialImporter, DependenciesAndFailures) {
  // The ids are chosen so that order shows. Sorted together they would run t2, shader, t1, but the
  // shader is expected first and the textures after it by id.
  const std::string shader = "0000000000000000000000000000000a", t1 = "0000000000000000000000000000000b",
                    t2 = "00000000000000000000000000000002";
  struct matCase {
    std::string text;
    std::vector<std::string> deps;
    std::string err;  // prefix of the error, empty when the import succeeds
  };
  const std::string head = "material version=1 shader=asset(\"" + shader + "\")";
  // The second case names t1 under both A and C and expects it once. The third repeats a parameter
  // name, which makes the material unreadable.
  for (const auto& c : std::vector<matCase>{
           {head + " {\n}\n", {shader}, ""},
           {head + " {\n  params {\n    A=asset(\"" + t1 + "\")\n    B=asset(\"" + t2 + "\")\n    C=asset(\"" + t1 +
                "\")\n  }\n}\n",
            {shader, t2, t1}, ""},
           {head + " { params { a=1 a=2 } }", {}, "asset.import_failed: cannot read the material"},
           {"material {", {}, "asset.import_failed: cannot read the material"},
       }) {
    Importer imp;
    pipeline::ImportContext ctx;
    ctx.Path = "assets/m.vnmat";
    ctx.Source.assign(c.text.begin(), c.text.end());
    auto r = imp.Import(ctx);
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().Text().starts_with(c.err)) << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    std::vector<std::string> deps;
    for (const auto& d : (*r)->Deps) deps.push_back(d.String());
    EXPECT_EQ(deps, c.deps);
    EXPECT_EQ((*r)->Kind, "material");
    ASSERT_EQ((*r)->Artifacts.size(), 1u);
    EXPECT_EQ((*r)->Artifacts[0].Kind, "material");
    // The artifact must decode on its own, without the source text.
    EXPECT_TRUE(DecodeMaterial((*r)->Artifacts[0].Data, ctx.Path));
  }
}

}  // namespace
}  // namespace vorn::asset::importers::material
