/*
 * Runs the record and table checks on short texts held in memory and compares the reports they
 * return. Each case stores its text as asset 1, both as the source to parse and as the artifact
 * the library loads, then flattens the reports into one string to match. The first test covers the
 * built-in codes with their counts, the second a type's own check and its place after the field
 * checks. Cases share one artifact store, so asset 1 is erased after each of them.
 */
#include "vorn/modules/dataasset/dataasset.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/resolver.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/data/datatype.hpp"

namespace vorn::modules::dataasset {
namespace {

namespace ids = vorn::core::ids;
namespace problems = vorn::engine::problems;

// The first half of the id is fixed, so ids made here differ only by n.
ids::AssetID assetID(uint64_t n) { return ids::AssetID{0x5151, n}; }

// Serves records and tables from two separate maps, so the same id can be present in one and
// absent in the other.
class Artifacts final : public asset::DataSource {
 public:
  std::map<ids::AssetID, std::string> docs, tables;
  asset::Blob Data(const ids::AssetID& i) override { return get(docs, i); }
  asset::Blob Table(const ids::AssetID& i) override { return get(tables, i); }

 private:
  static asset::Blob get(const std::map<ids::AssetID, std::string>& m, const ids::AssetID& i) {
    auto it = m.find(i);
    // An unknown id gives a null blob; a known one gives a fresh copy of the text, so later edits
    // to the map do not reach blobs already handed out.
    return it == m.end() ? nullptr : std::make_shared<const vfs::Bytes>(it->second.begin(), it->second.end());
  }
};

// Joins reports in order as code, "!" when it blocks play, ":", message and "|", for example
// "GAME7!:too tough: 80|". The order of reports can thus be matched as text.
std::string codes(const std::vector<problems::Diagnostic>& ds) {
  std::string s;
  for (const auto& d : ds) s += d.Code + (d.BlocksPlay ? "!" : "") + ":" + d.Message + "|";
  return s;
}

// The check of asset 1 with the text as its record or table, served by src as well.
engine::module::AssetCheck dataCheck(const schema::Registry& reg, const std::shared_ptr<Artifacts>& src, bool table,
                                     const std::string& text) {
  (table ? src->tables : src->docs)[assetID(1)] = text;
  // Exists, Partial and TypeChecks are left for the caller to set. The schema is held by plain
  // pointer, so reg must outlive the returned check.
  engine::module::AssetCheck chk;
  chk.ID = assetID(1);
  chk.Path = "data/x";
  chk.Kind = table ? "table" : "data";
  chk.Source = vfs::Bytes(text.begin(), text.end());
  chk.Schema = &reg;
  chk.Data = src;
  return chk;
}

TEST(DataAssetChecks, RecordsAndTablesReportTheirProblems) {
  auto reg = game::dataRegistry();
  auto src = std::make_shared<Artifacts>();
  // This id exists only for the Exists callback below; no artifact is stored under it.
  const ids::AssetID known = assetID(99);
  // A valid record of another type, kept for the whole test so that a game.Enemy record can
  // wrongly name it as its base.
  src->docs[assetID(2)] = "data version=1 type=\"game.Item\" {\n}\n";
  struct tc {
    const char* name;
    bool table;
    std::string text;
    bool partial;
    std::string want;  // a substring of the codes
    size_t count;
  };
  // The text is stored as asset 1 and names asset 1 as its base, which makes the shortest possible
  // loop.
  const std::string loop = "data version=1 type=\"game.Enemy\" base=asset(\"" + assetID(1).String() + "\") {\n}\n";
  const std::string otherBase =
      "data version=1 type=\"game.Enemy\" base=asset(\"" + assetID(2).String() + "\") {\n}\n";
  // Asset 7 is neither stored nor accepted by Exists, so the reference is well formed but points
  // at nothing.
  const std::string missing =
      "data version=1 type=\"game.Enemy\" {\n  speed=1\n  icon=asset(\"" + assetID(7).String() + "\")\n}\n";
  const std::string present =
      "data version=1 type=\"game.Enemy\" {\n  speed=1\n  icon=asset(\"" + known.String() + "\")\n}\n";
  for (const tc& c : {
           tc{"does not parse", false, "data {", false, "DAT001!", 1},
           tc{"unknown type", false, "data version=1 type=\"game.Nope\" {\n}\n", false,
              "DAT004!:unknown data type game.Nope; the module that registers it is not loaded", 1},
           tc{"unknown type, partial", false, "data version=1 type=\"game.Nope\" {\n}\n", true, "", 0},
           tc{"base of another type", false, otherBase, false, "DAT001!", 1},
           tc{"base loops", false, loop, false, "DAT001!", 1},
           tc{"unknown field", false, "data version=1 type=\"game.Enemy\" {\n  mood=1\n  hp=500\n  speed=1\n}\n", false,
              "DAT005:unknown field mood is ignored|DAT002:", 2},
           tc{"missing asset", false, missing, false, "DAT003:", 1},
           tc{"present asset", false, present, false, "", 0},
           tc{"table", true,
              "table version=1 type=\"game.Enemy\" {\n  row \"a\" {\n    hp=500\n    speed=1\n  }\n  row \"a\" {\n  }\n  row {\n  "
              "}\n}\n",
              false, "DAT005:row a is declared twice, the second is ignored|DAT005:a row without an id is ignored|DAT002:a.",
              3},
           tc{"empty table", true, "table version=1 type=\"game.Enemy\" {\n}\n", false, "", 0},
       }) {
    engine::module::AssetCheck chk = dataCheck(*reg, src, c.table, c.text);
    chk.Exists = [&](const ids::AssetID& i) { return i == known; };
    chk.Partial = c.partial;
    auto got = c.table ? checkTable(chk) : checkRecord(chk);
    // The count carries the cases that expect no report: their empty text is found in any string,
    // so the match below cannot fail for them.
    EXPECT_EQ(got.size(), c.count) << c.name << ": " << codes(got);
    EXPECT_NE(codes(got).find(c.want), std::string::npos) << c.name << ": " << codes(got);
    for (const auto& d : got)
      if (d.Code == "DAT002" && c.table) {
        // Row a is the only row that survives, so field problems must carry its id as prefix.
        EXPECT_TRUE(d.Subject.Field.starts_with("a.")) << d.Subject.Field;
      }
    src->docs.erase(assetID(1));
    src->tables.erase(assetID(1));
  }
}

// A data type's own check runs on the value as built (defaults and base applied) after
// the field checks, for a record and for every row of a table, and its reports go in as
// they are.
TEST(DataAssetChecks, ATypesOwnCheckAddsItsReportsUnchanged) {
  auto reg = game::dataRegistry();
  const schema::TypeDescriptor* enemy = data::FindDataType(*reg, "game.Enemy");
  ASSERT_NE(enemy, nullptr);
  engine::module::Hooks hooks;
  // The limit of 50 lies below the field maximum of 100, so hp=80 trips only this check, while
  // hp=500 trips both and shows their order.
  hooks.SetDataCheck(enemy->ID, engine::module::dataValidate{[](void* v) {
                       const auto* e = static_cast<const game::Enemy*>(v);
                       std::vector<problems::Diagnostic> out;
                       if (e->hp > 50)
                         out.push_back(problems::Diagnostic{.Owner = "game", .Code = "GAME7",
                                                            .Severity = problems::Error,
                                                            .Message = "too tough: " + std::to_string(e->hp),
                                                            .Help = "", .Subject = {}, .BlocksPlay = true});
                       return out;
                     }});
  auto src = std::make_shared<Artifacts>();
  struct tc {
    const char* name;
    bool table;
    std::string text;
    std::string want;
  };
  for (const tc& c : {
           tc{"record", false, "data version=1 type=\"game.Enemy\" {\n  hp=80\n  speed=1\n}\n",
              "GAME7!:too tough: 80|"},
           tc{"record passes", false, "data version=1 type=\"game.Enemy\" {\n  hp=20\n  speed=1\n}\n", ""},
           tc{"field issues come first", false, "data version=1 type=\"game.Enemy\" {\n  hp=500\n  speed=1\n}\n",
              "DAT002:hp is 500, above its maximum 100|GAME7!:too tough: 500|"},
           tc{"each row", true,
              "table version=1 type=\"game.Enemy\" {\n  row \"a\" {\n    hp=60\n    speed=1\n  }\n  row \"b\" {\n"
              "    hp=10\n    speed=1\n  }\n  row \"c\" {\n    hp=70\n    speed=1\n  }\n}\n",
              "GAME7!:too tough: 60|GAME7!:too tough: 70|"},
       }) {
    engine::module::AssetCheck chk = dataCheck(*reg, src, c.table, c.text);
    // Accepts every asset id, which keeps missing-asset reports out of these cases.
    chk.Exists = [](const ids::AssetID&) { return true; };
    // Borrowed by pointer: hooks is declared outside the loop and outlives each check.
    chk.TypeChecks = &hooks;
    auto got = c.table ? checkTable(chk) : checkRecord(chk);
    const std::string all = codes(got);
    // Needs its own branch, because every string starts with an empty one and the prefix test
    // would pass whatever was reported.
    if (c.want.empty()) {
      EXPECT_EQ(all, "") << c.name;
    } else {
      // Only the start is compared, which fixes the order of the reports but lets further ones
      // follow.
      EXPECT_TRUE(all.starts_with(c.want)) << c.name << ": " << all;
    }
    for (const auto& d : got)
      if (d.Code == "GAME7") {
        EXPECT_EQ(d.Owner, "game") << c.name;
        // The hook left its subject empty, so a kind of 0 shows that the asset subject given to
        // field problems was not written over it.
        EXPECT_EQ(d.Subject.Kind, 0) << c.name << ": the check's own subject is kept";
      }
    src->docs.erase(assetID(1));
    src->tables.erase(assetID(1));
  }
}

}  // namespace
}  // namespace vorn::modules::dataasset
