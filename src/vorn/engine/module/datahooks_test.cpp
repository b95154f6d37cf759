/*
 * Tests the finalising step for data declarations and the data source over an asset store. The
 * first test loads two modules, one declaring live fields and one registering FinalizeData as a
 * finaliser, and compares the joined messages. The next two call FinalizeData directly on a
 * registry, with hooks that log their names and with nothing declared. The last fills an in-memory
 * store with one asset per case and reads each id both as data and as a table.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/assetstore_test.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"

namespace tuning {
namespace schema = vorn::schema;
// The one type here registered as data, so Live can mark its fields.
struct Enemy {
  float speed;
  int32_t hp;
  static void vorn_fields(schema::FieldList<Enemy>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(hp);
  }
};
// Registered as a plain structure, so the lookup finds it but its kind is refused.
struct Point {
  float x;
  static void vorn_fields(schema::FieldList<Point>& f) { VORN_FIELD(x); }
};
// Never registered: the lookup gives null and the message falls back on the type's default name.
struct Loot {
  int32_t gold;
  static void vorn_fields(schema::FieldList<Loot>& f) { VORN_FIELD(gold); }
};
}  // namespace tuning

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
using mod::testing::aid;
using mod::testing::fake;
using mod::testing::field;
using mod::testing::msgs;
using mod::testing::parts;

namespace {

TEST(ModuleData, FinalizeDataMarksLiveFieldsAndReportsBadDeclarations) {
  auto types = mod::testing::newTypes();
  auto enemy = schema::RegisterData<tuning::Enemy>(*types->Schema());
  ASSERT_TRUE(enemy);
  ASSERT_TRUE(schema::RegisterStruct<tuning::Point>(*types->Schema()));

  auto game = fake("game");
  game->reg = [](mod::Registry& r) {
    // speed exists and armor does not, so this one declaration both marks a field and yields an
    // error.
    r.Live<tuning::Enemy>({"speed", "armor"});
    r.Live<tuning::Point>({"x"});
    r.Live<tuning::Loot>({"gold"});
    return errs::Status{};
  };
  auto data = fake("data");
  // The finaliser belongs to the module data, yet the errors below must carry game, the owner
  // stored with each live declaration.
  data->reg = [](mod::Registry& r) {
    r.Finalize(mod::FinalizeData);
    return errs::Status{};
  };
  auto m = mod::Load(types, nullptr, {game, data});
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "Live names an unknown field armor of tuning.Enemy",
                                 "Live names tuning.Point, which is not a registered data type",
                                 "Live names tuning.Loot, which is not a registered data type",
                             }));
  for (const auto& e : parts(m.error())) {
    EXPECT_EQ(e.Code(), "engine.module");
    EXPECT_EQ(field(e, "module"), "game");
  }
  // The named field that exists is marked even though its neighbour was refused.
  EXPECT_TRUE((*enemy)->Field("speed")->Flags.Has(schema::FlagLiveTune));
  EXPECT_FALSE((*enemy)->Field("hp")->Flags.Has(schema::FlagLiveTune));
}

TEST(ModuleData, FinalizeDataRunsEveryRefsBeforeAnyBindAndJoinsTheFailures) {
  auto r = mod::testing::newRegistry();
  std::vector<std::string> calls;
  // Builds a hook step that logs its name before it fails or succeeds, so a failing step still
  // shows in calls.
  auto step = [&](std::string what, bool fails) {
    return [&calls, what, fails](mod::Registry&) -> errs::Status {
      calls.push_back(what);
      if (fails) return std::unexpected(mod::testing::fault(what + " failed"));
      return {};
    };
  };
  r->AddDataHook({.Refs = step("refs a", false), .Bind = step("bind a", false)});
  r->AddDataHook({});  // nothing to run, accepted
  r->AddDataHook({.Refs = step("refs b", true), .Bind = nullptr});
  r->AddDataHook({.Refs = nullptr, .Bind = step("bind c", true)});

  auto ok = mod::FinalizeData(*r);
  // Both Refs come before either Bind, and the failure of refs b stops neither bind a nor bind c.
  EXPECT_EQ(calls, (std::vector<std::string>{"refs a", "refs b", "bind a", "bind c"}));
  ASSERT_FALSE(ok);
  EXPECT_EQ(msgs(ok.error()), (std::vector<std::string>{"refs b failed", "bind c failed"}));
  EXPECT_TRUE(r->errors().empty());  // returned, not recorded
}

TEST(ModuleData, FinalizeDataWithNothingDeclaredSucceeds) {
  auto r = mod::testing::newRegistry();
  EXPECT_TRUE(mod::FinalizeData(*r));
}

TEST(ModuleData, StoreDataReadsOnlyThePresentArtifactOfTheAssetsOwnKind) {
  auto store = std::make_shared<mod::testing::MemStore>();
  store->add(aid(1), "data", "a.vndata", {{"data", "D1"}});
  store->add(aid(2), "table", "b.vntable", {{"table", "T2"}});
  store->add(aid(3), "data", "gone.vndata", {{"data", "D3"}}, /*missing=*/true);
  store->add(aid(4), "data", "unread.vndata", {{"data", ""}});  // artifact file absent
  store->add(aid(5), "data", "two.vndata", {{"preview", "P5"}, {"data", "D5"}, {"data", "E5"}});
  store->add(aid(6), "data", "none.vndata", {{"preview", "P6"}});
  mod::storeData src(store);

  struct Case {
    uint64_t id;
    std::string data, table;
  } cases[] = {
      {1, "D1", "<none>"},      // a data asset is no table
      {2, "<none>", "T2"},      // a table is no data document
      {3, "<none>", "<none>"},  // marked missing
      {4, "<none>", "<none>"},  // unreadable artifact
      {5, "D5", "<none>"},      // the first artifact of the kind
      {6, "<none>", "<none>"},  // no artifact of the kind
      {7, "<none>", "<none>"},  // not in the index
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mod::testing::text(src.Data(aid(c.id))), c.data) << c.id;
    EXPECT_EQ(mod::testing::text(src.Table(aid(c.id))), c.table) << c.id;
  }

  // Asset 1 was readable in the loop above, so a null now comes from the one switch that is set.
  // The index is restored before the files are taken away to keep the two cases apart.
  store->noIndex = true;
  EXPECT_EQ(src.Data(aid(1)), nullptr);
  store->noIndex = false;
  store->noFiles = true;
  EXPECT_EQ(src.Data(aid(1)), nullptr);
}

}  // namespace
