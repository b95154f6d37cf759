/*
 * Exercises data documents from text to text: a record and a table are loaded, edited with batches
 * of ops, undone, and compared byte for byte with the starting text. Failing ops are checked for
 * their message, and in the record test also for leaving the bytes unchanged. The tests run in
 * sequence on one document each, so every group of checks depends on the state the previous one
 * left behind.
 */
#include <gtest/gtest.h>

#include "vorn/data/test_types_test.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/types.hpp"

namespace mutate_data_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

// Built once and shared by all tests in the program.
std::shared_ptr<vorn::scene::Types> Types() {
  static auto t = vorn::scene::NewTypes(game::dataRegistry());
  return t;
}

// Apply may report a failure wrapped in an OpError; this takes out the inner error so that
// messages can be compared directly.
vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

std::unique_ptr<mutate::DataDocument> Load(std::string_view text) {
  mutate::Env env;
  env.Types = Types();
  // Stands in for the asset store: an id whose text begins with 'a' exists and others do not. Thus
  // 32 times 'a' is accepted as a base and 32 times 'b' is refused.
  env.Assets = [](vorn::core::ids::AssetID id) { return id.String()[0] == 'a'; };
  auto d = mutate::DataDocument::Load(text, "data/goblin.vndata", env);
  EXPECT_TRUE(d) << d.error().Text();
  return d ? std::move(*d) : nullptr;
}

constexpr std::string_view kRecord = "data version=1 type=\"game.Enemy\" {\n  hp=5\n  drops=[1, 2]\n}\n";
constexpr std::string_view kTable =
    "table version=1 type=\"game.Item\" {\n  row \"sword\" {\n    price=3\n  }\n  row \"shield\" {}\n}\n";

TEST(Data, RecordFields) {
  auto d = Load(kRecord);
  const std::string before = d->Bytes();
  // Covers three paths through set(): xp has no entry and is appended, drops changes from [1, 2]
  // to [1, 9], and the hp entry is erased. That leaves drops and xp, so xp is the last field.
  auto r = d->Apply("x", std::vector{mutate::DataSet("", "XP", "7"), mutate::DataSet("", "drops[1]", "9"),
                                     mutate::DataReset("", "hp")});
  ASSERT_TRUE(r) << r.error().Text();
  // The last inverse op undoes the first edit, because undo runs in the opposite order.
  EXPECT_EQ(r->Inverse.Ops.back().Kind, "data-reset");  // the new xp entry is removed again
  EXPECT_EQ(r->Changes[1].After, "[1, 9]");
  EXPECT_EQ(d->Doc()->Fields.back().Name, "xp");
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
  struct Case {
    mutate::Op op;
    std::string want;
  };
  // These run after the undo, so xp has no entry again and resetting it finds nothing.
  const std::vector<Case> cases{
      {mutate::DataReset("", "xp"), "nothing matches"},
      {mutate::DataSet("", "drops[2]", "1"), "index out of range"},
      {mutate::DataSet("", "hp", "500"), "game.Enemy.hp must be at most 100"},
      {mutate::DataSet("", "rage", "0.5"), "game.Enemy.rage is not saved with the scene"},
      {mutate::DataSet("", "size.x.y", "1"), "nested struct fields are not addressable yet"},
      {mutate::DataSet("", "nope", "1"), "game.Enemy has no field nope"},
      {mutate::DataSet("row", "hp", "1"), "a data asset has no rows"},
      {mutate::RowAdd("r"), "row-add applies to tables"},
      {mutate::DataBase(std::string(32, 'b')), "no asset with this id or path"},
  };
  for (const Case& c : cases) {
    auto f = d->Apply("x", std::vector{c.op});
    ASSERT_FALSE(f) << c.want;
    EXPECT_EQ(Cause(f.error()).Text().find(c.want) != std::string::npos, true) << Cause(f.error()).Text();
    EXPECT_EQ(d->Bytes(), before);
  }
  auto base = d->Apply("x", std::vector{mutate::DataBase(std::string(32, 'a'))});
  ASSERT_TRUE(base);
  // An empty asset takes the base away, and the change reports the old id as Before.
  auto cleared = d->Apply("x", std::vector{mutate::DataBase("")});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->Changes[0].Before, std::string(32, 'a'));
  EXPECT_EQ(cleared->Changes[0].After, "");
}

TEST(Data, TableRows) {
  auto d = Load(kTable);
  const std::string before = d->Bytes();
  // The rows go from sword, shield to axe, sword, shield, then axe, shield, then axe, buckler. The
  // last op shows that a later op can address a row added earlier in the batch.
  auto r = d->Apply("x", std::vector{mutate::RowAdd("axe").At(0), mutate::RowRemove("sword"),
                                     mutate::RowRename("shield", "buckler"), mutate::DataSet("axe", "price", "4")});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(d->TableDoc()->Rows[0].ID, "axe");
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
  // Redo must rebuild the same order, with buckler at index 1.
  ASSERT_TRUE(d->Apply("redo", r->Redo.Ops));
  EXPECT_EQ(d->TableDoc()->Rows[1].ID, "buckler");
  EXPECT_EQ(Cause(d->Apply("x", std::vector{mutate::RowRename("axe", "axe")}).error()).Msg(),
            "the new row id must be new and non-empty");
  EXPECT_EQ(Cause(d->Apply("x", std::vector{mutate::RowRemove("bow")}).error()).Msg(), "no row \"bow\"");
  EXPECT_EQ(Cause(d->Apply("x", std::vector{mutate::RowAdd("axe")}).error()).Msg(), "a row needs a new, non-empty id");
  EXPECT_EQ(Cause(d->Apply("x", std::vector{mutate::DataBase("")}).error()).Msg(), "a table has no base");
  // A scene op kind is recognised but refused by a data document.
  mutate::Op scene;
  scene.Kind = "set";
  EXPECT_EQ(Cause(d->Apply("x", std::vector{scene}).error()).Msg(), "set does not apply to data assets");
  mutate::Env env;
  env.Types = Types();
  EXPECT_EQ(mutate::DataDocument::Load("data version=1 type=\"game.Nope\" {}\n", "x", env).error().Msg(),
            "unknown data type game.Nope");
}

}  // namespace mutate_data_test
