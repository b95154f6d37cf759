/*
 * Runs the data commands through agent::Run against a temporary project and checks both the
 * returned output and the files left on disk. The fixture writes one table and one data asset of
 * type game.Item before each test, so edits do not carry over from one test to the next. Inside a
 * test the commands run in order and build on each other through those files: an add is followed
 * by a rename, and an export by an import. The dry-run cases check that a change is reported while
 * the file stays the same or is not created.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// A kit whose registry knows the data type game.Item (label, price); no engine modules.
struct DataCmds : ::testing::Test {
  // Declared before the session, so it is destroyed after it and the project folder is there for
  // as long as the session is.
  agenttest::Small proj;
  std::unique_ptr<agent::Session> ses;

  void SetUp() override {
    // These types belong to this fixture alone. game.Item has to be registered before the schema
    // is frozen and the kit opened, because the files written below name that type.
    auto types = vorn::engine::base::NewTypes();
    ASSERT_TRUE(types.has_value());
    ASSERT_TRUE(vorn::schema::RegisterData<game::Item>(*(*types)->Schema()));
    ASSERT_TRUE((*types)->Schema()->Freeze());
    // The kit is filled in by hand instead of coming from KitFor, whose registries are shared
    // between tests and are not set up with game.Item here.
    auto kit = std::make_shared<agent::Kit>();
    kit->Project = proj.proj;
    kit->Types = *types;
    kit->imps = *vorn::app::assetpipe::CoreRegistry();
    kit_ = kit;
    auto s = kit->Open();
    ASSERT_TRUE(s.has_value()) << s.error().Text();
    ses = std::move(*s);
    // The shield deliberately has no label: the tests use it to tell an omitted field from a set
    // one, for instance as the empty cell in the exported CSV.
    proj.put("data/items.vntable",
             "table version=1 type=\"game.Item\" {\n  row \"sword\" {\n    label=\"Sword\"\n    price=5\n  }\n"
             "  row \"shield\" {\n    price=3\n  }\n}\n");
    proj.put("data/gem.vndata", "data version=1 type=\"game.Item\" {\n  price=9\n}\n");
  }
  // The second part of the pair converts to true when the command failed, which is why success is
  // asserted with ASSERT_FALSE.
  std::pair<std::shared_ptr<agent::Output>, vorn::core::errs::Error> run(std::string_view name, const agent::Args& a) {
    return agent::Run(*ses, name, a);
  }
  std::shared_ptr<agent::Kit> kit_;
};

}  // namespace

TEST_F(DataCmds, GetAndRows) {
  auto [rows, e1] = run("data.rows", A({{"file", "data/items.vntable"}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_EQ(*rows->Value, Json::array({"sword", "shield"}));
  auto [sword, e2] = run("data.get", A({{"file", "data/items.vntable"}, {"row", "sword"}}));
  ASSERT_FALSE(e2) << e2.Text();
  // Both values are source text: the label keeps its quotes within the JSON string, and the price
  // is the string "5", not a number.
  EXPECT_EQ(*sword->Value, Json::parse(R"({"type":"game.Item","row":"sword","fields":{"label":"\"Sword\"","price":"5"}})"));
  // A row given for a data asset does not make data.get fail, unlike data.set in the failing cases
  // below.
  auto [gem, e3] = run("data.get", A({{"file", "data/gem.vndata"}, {"row", "ignored"}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_EQ(*gem->Value, Json::parse(R"({"type":"game.Item","fields":{"price":"9"}})"));

  struct failing {
    const char* cmd;
    Json args;
    std::string err;
  };
  // The first four cases fail in the command functions' own checks and the fifth in path
  // resolution. The last two reach the transaction, since single-operation commands do not look at
  // the kind of document beforehand.
  const failing rows_[] = {
      {"data.get", {{"file", "data/items.vntable"}}, "this is a table: pass --row; data rows lists them"},
      {"data.get", {{"file", "data/items.vntable"}, {"row", "axe"}}, "no row axe"},
      {"data.rows", {{"file", "data/gem.vndata"}}, "not a table"},
      {"data.export", {{"file", "data/gem.vndata"}, {"csv", "x.csv"}}, "not a table"},
      {"data.export", {{"file", "data/items.vntable"}, {"csv", "../x.csv"}}, "the path is outside the project"},
      {"data.base", {{"file", "data/items.vntable"}, {"asset", ""}}, "a table has no base"},
      {"data.set", {{"file", "data/gem.vndata"}, {"path", "price"}, {"value", "1"}, {"row", "r"}}, "a data asset has no rows"},
  };
  for (const auto& r : rows_) {
    auto [o, e] = run(r.cmd, agent::Args(r.args));
    ASSERT_TRUE(e) << r.cmd << " " << r.args.dump();
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << e.Text();
  }
}

TEST_F(DataCmds, EditsWriteTheFileAndDryRunsDoNot) {
  // Kept so that the dry run can be held against the exact bytes, not only against the price.
  const std::string before = proj.get("data/items.vntable");
  auto [dry, e1] = run("data.set", A({{"file", "data/items.vntable"}, {"row", "shield"}, {"path", "price"}, {"value", "4"},
                                      {"dry-run", true}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_TRUE(dry->DryRun);
  EXPECT_EQ(dry->Changes.size(), 1u);
  EXPECT_EQ(proj.get("data/items.vntable"), before);

  // The same arguments without "dry-run", so the only difference from the call above is that the
  // file is written.
  auto [set, e2] = run("data.set", A({{"file", "data/items.vntable"}, {"row", "shield"}, {"path", "price"}, {"value", "4"}}));
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_EQ(set->Files, std::vector<std::string>{"data/items.vntable"});
  auto [add, e3] = run("data.add-row", A({{"file", "data/items.vntable"}, {"id", "bow"}}));
  ASSERT_FALSE(e3) << e3.Text();
  auto [rn, e4] = run("data.rename-row", A({{"file", "data/items.vntable"}, {"id", "bow"}, {"name", "longbow"}}));
  ASSERT_FALSE(e4) << e4.Text();
  auto [rows, e5] = run("data.rows", A({{"file", "data/items.vntable"}}));
  // The new row was added at the end, and renaming bow to longbow keeps that position.
  EXPECT_EQ(*rows->Value, Json::array({"sword", "shield", "longbow"}));
  auto [rm, e6] = run("data.remove-row", A({{"file", "data/items.vntable"}, {"id", "sword"}}));
  ASSERT_FALSE(e6) << e6.Text();
  auto [reset, e7] = run("data.reset", A({{"file", "data/gem.vndata"}, {"path", "price"}}));
  ASSERT_FALSE(e7) << e7.Text();
  // Price was the only field the asset set, so after the reset the word must be gone from the
  // file.
  EXPECT_EQ(proj.get("data/gem.vndata").find("price"), std::string::npos);
}

TEST_F(DataCmds, CSVRoundTrip) {
  auto [dry, e0] = run("data.export", A({{"file", "data/items.vntable"}, {"csv", "out/items.csv"}, {"dry-run", true}}));
  ASSERT_FALSE(e0) << e0.Text();
  EXPECT_EQ(dry->Notes, std::vector<std::string>{"would write out/items.csv"});
  EXPECT_FALSE(proj.has("out/items.csv"));

  auto [ex, e1] = run("data.export", A({{"file", "data/items.vntable"}, {"csv", "out/items.csv"}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_EQ(ex->Files, std::vector<std::string>{"out/items.csv"});
  // CSV cells hold plain text without the quotes seen in data.get, and the shield's unset label
  // becomes an empty cell between two commas.
  EXPECT_EQ(proj.get("out/items.csv"), "id,label,price\nsword,Sword,5\nshield,,3\n");

  // Covers the three situations of an import at once: sword is missing and must go, shield exists
  // and changes, axe is new and has an empty label.
  proj.put("out/new.csv", "id,label,price\nshield,Big Shield,7\naxe,,2\n");
  auto [im, e2] = run("data.import", A({{"file", "data/items.vntable"}, {"csv", "out/new.csv"}, {"dry-run", true}}));
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_EQ(im->Changes.size(), 4u);  // two removals, two restorations
  auto [real, e3] = run("data.import", A({{"file", "data/items.vntable"}, {"csv", "out/new.csv"}}));
  ASSERT_FALSE(e3) << e3.Text();
  auto [rows, e4] = run("data.rows", A({{"file", "data/items.vntable"}}));
  // The order is that of the CSV, not of the old table, because the old rows are removed before
  // the new ones are restored.
  EXPECT_EQ(*rows->Value, Json::array({"shield", "axe"}));
  auto [shield, e5] = run("data.get", A({{"file", "data/items.vntable"}, {"row", "shield"}}));
  // The unquoted cell comes back as a quoted literal, the reverse of what export does.
  EXPECT_EQ((*shield->Value)["fields"]["label"], "\"Big Shield\"");

  // The header starts with name instead of id, so the conversion fails before any row operation is
  // built.
  proj.put("out/bad.csv", "name,price\nx,1\n");
  auto [bad, e6] = run("data.import", A({{"file", "data/items.vntable"}, {"csv", "out/bad.csv"}}));
  ASSERT_TRUE(e6);
  EXPECT_NE(e6.Text().find("the first CSV column must be id"), std::string::npos) << e6.Text();
}
