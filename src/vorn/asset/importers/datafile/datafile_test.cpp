/*
 * Runs the data, table and preset importers over small documents and checks either the error text
 * or the dependencies and the single artifact. The cases share one table because the three
 * importers answer through the same interface and keep the same rules about kinds and references.
 */
#include "vorn/asset/importers/datafile/datafile.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/importers/preset/preset.hpp"

namespace vorn::asset::importers::datafile {
namespace {

namespace pl = vorn::asset::pipeline;
using core::ids::AssetID;

const AssetID kSelf{0x11, 0x22};
// Built from kSelf, so it must stay below it: constants in one source file are initialized in the
// order they are written.
const std::string kSelfRef = "asset(\"" + kSelf.String() + "\")";
const std::string kOther = "asset(\"" + AssetID{0, 5}.String() + "\")";

// The path has no extension, which shows that the importers judge a document by its content. The
// same path turns up in the expected errors.
core::errs::Result<std::shared_ptr<pl::Result>> importText(pl::Importer& imp, const std::string& src) {
  pl::ImportContext ctx;
  ctx.ID = kSelf;
  ctx.Path = "assets/x";
  ctx.Source.assign(src.begin(), src.end());
  return imp.Import(ctx);
}

TEST(DocumentImporters, ChecksAndDependencies) {
  struct docCase {
    std::string name;
    std::shared_ptr<pl::Importer> imp;
    std::string src;
    std::string err;  // empty: imports
    std::vector<AssetID> deps{};
  };
  auto data = NewData(), table = NewTable();
  auto preset = preset::New();
  // The type must be quoted, so type=enemy fails just as an empty or absent type does. A script
  // component counts for a preset only when it has a script block inside.
  for (const auto& c : std::vector<docCase>{
           {"quoted type", data, "data type=\"enemy\" {\n  hp=3\n  icon=" + kOther + "\n  me=" + kSelfRef + "\n}\n", "",
            {AssetID{0, 5}}},
           {"identifier type", data, "data type=enemy {\n}\n",
            "asset.import_failed: the document needs a type attribute path=assets/x"},
           {"empty type", data, "data type=\"\" {\n}\n", "asset.import_failed: the document needs a type attribute path=assets/x"},
           {"no type", data, "data {\n}\n", "asset.import_failed: the document needs a type attribute path=assets/x"},
           {"table", table, "table type=\"loot\" {\n}\n", ""},
           {"table with data root", table, "data type=\"loot\" {\n}\n",
            "asset.import_failed: unexpected document root path=assets/x head=data want=table"},
           {"unparsable", data, "data {", "asset.import_failed: cannot parse the document"},
           {"preset", preset,
            "prefab {\n  meta {\n  }\n  node \"n\" {\n    component \"engine.Sprite\" {\n      tex=" + kOther + "\n    }\n  }\n}\n", "",
            {AssetID{0, 5}}},
           {"preset with an empty script", preset, "prefab {\n  node \"n\" {\n    component \"engine.Script\" {\n    }\n  }\n}\n",
            "asset.import_failed: the preset holds no component path=assets/x"},
           {"preset with a script", preset,
            "prefab {\n  node \"n\" {\n    component \"engine.Script\" {\n      script {\n      }\n    }\n  }\n}\n", ""},
           {"preset without node", preset, "prefab {\n}\n", "asset.import_failed: the preset holds no component path=assets/x"},
           {"preset of a scene", preset, "scene {\n}\n", "asset.import_failed: unexpected preset root path=assets/x head=scene"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = importText(*c.imp, c.src);
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      // Compared as a prefix, so the parser's own detail after "cannot parse the document" may
      // change freely.
      EXPECT_TRUE(r.error().Text().starts_with(c.err)) << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    // The first case refers to itself as well as to another asset, and its own id must not come
    // back as a dependency.
    EXPECT_EQ((*r)->Deps, c.deps);
    ASSERT_EQ((*r)->Artifacts.size(), 1u);
    EXPECT_EQ((*r)->Artifacts[0].Kind, (*r)->Kind);
    // For these three importers the kind of the result is the same word as the importer's id.
    EXPECT_EQ((*r)->Kind, c.imp->ID());
  }
}

}  // namespace
}  // namespace vorn::asset::importers::datafile
