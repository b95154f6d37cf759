/*
 * Checks the table model through its public calls, on small documents written inline with the test
 * type game.Item. The tests compare row ids, cell values, the serialized bytes and the number of
 * undo steps, since an edit has to be right in both the rows and the document behind them.
 */
#include "vorn/editor/core/dataedit/table.hpp"

#include <gtest/gtest.h>

#include "vorn/data/doc.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace dataedit_table_test {

namespace dataedit = vorn::editor::core::dataedit;
namespace schema = vorn::schema;

class DataTable : public ::testing::Test {
 protected:
  std::shared_ptr<vorn::scene::Types> types = vorn::scene::NewTypes(game::dataRegistry());
  const schema::FieldDescriptor* price = nullptr;

  void SetUp() override {
    price = types->Schema()->ByName("game.Item")->Field("price");
    ASSERT_NE(price, nullptr);
  }
  // Wraps the row text in a table head of type game.Item. A load error is reported without
  // stopping the test and gives null, so callers assert the pointer before using it.
  std::unique_ptr<dataedit::Table> Open(std::string_view rows) {
    vorn::scene::mutate::Env env;
    env.Types = types;
    auto t = dataedit::Table::New(env, vorn::core::ids::AssetID{1, 2}, "data/items.vntable",
                                  "table version=1 type=\"game.Item\" {\n" + std::string(rows) + "}\n");
    EXPECT_TRUE(t) << t.error().Text();
    return t ? std::move(*t) : nullptr;
  }
  static std::vector<std::string> Ids(const dataedit::Table& t) {
    std::vector<std::string> out;
    for (const auto& r : t.Rows) out.push_back(r.ID);
    return out;
  }
  // Set compares this value with the field's default, so Int(0) asks for a reset and other numbers
  // for a write.
  static schema::Value Int(int64_t v) { return schema::Value{.Kind = schema::Kind::Int32, .I = v}; }
};

TEST_F(DataTable, RepeatedIdsAreIssuesAndSurviveTheSave) {
  auto t = Open("  row \"a\" {\n    price=1\n  }\n  row \"a\" {\n    price=2\n  }\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(Ids(*t), std::vector<std::string>{"a"});
  EXPECT_EQ(t->Value(0, *price).I, 1);
  EXPECT_EQ(t->Issues, std::vector<std::string>{"row a is declared twice, the second is ignored"});
  // The second row is missing from Rows only; its text must still be in the document, or saving
  // would lose it.
  EXPECT_NE(t->Bytes().find("price=2"), std::string::npos);

  vorn::scene::mutate::Env env;
  env.Types = types;
  // The head is "data" and not "table", so the document loads but New refuses it.
  auto rec = dataedit::Table::New(env, {}, "data/one.vndata", "data version=1 type=\"game.Item\" {}\n");
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().Text(), "editor.document: data/one.vndata is not a table");
}

TEST_F(DataTable, FreeIdsForNewAndDuplicatedRows) {
  auto t = Open("  row \"row\" {}\n  row \"a\" {\n    price=4\n  }\n  row \"a_copy\" {}\n");
  ASSERT_TRUE(t);
  // The id "row" is taken, so the three new rows get row2, row3 and row4.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->AddRow());
  EXPECT_EQ(Ids(*t), (std::vector<std::string>{"row", "a", "a_copy", "row2", "row3", "row4"}));

  struct Case {
    std::vector<size_t> rows;
    std::vector<std::string> want;
  };
  // In the first case a finds a_copy taken and becomes a_copy2, while a_copy becomes a_copy_copy.
  // In the second the same row is given twice, and the batch's own set moves the second copy on to
  // a_copy3.
  const std::vector<Case> cases{
      {{1, 2}, {"a_copy2", "a_copy_copy"}},
      {{1, 1}, {"a_copy2", "a_copy3"}},
  };
  for (const Case& c : cases) {
    auto got = t->Duplicate(c.rows);
    ASSERT_TRUE(got) << got.error().Text();
    std::vector<std::string> ids;
    for (int64_t i : *got) ids.push_back(i >= 0 ? t->Rows[i].ID : "");
    EXPECT_EQ(ids, c.want);
    EXPECT_EQ(t->Value(t->Index(c.want[0]), *price).I, 4);  // the copy of a keeps its fields
    // Takes the copies out again so that the next case starts from the same ids.
    ASSERT_TRUE(t->Undo());
  }
}

TEST_F(DataTable, CellEditsOverASelectionMergeAndResetOnlyRowsThatSetTheField) {
  auto t = Open("  row \"a\" {\n    price=3\n  }\n  row \"b\" {}\n");
  ASSERT_TRUE(t);
  const std::vector<size_t> both{0, 1};
  ASSERT_TRUE(t->Set(std::vector<size_t>{1}, *price, false, Int(0)));  // the default, not set: no step
  EXPECT_FALSE(t->CanUndo());
  // The same field and the same two rows give the same merge key, so 7 and 8 end up in one step.
  ASSERT_TRUE(t->Set(both, *price, false, Int(7)));
  ASSERT_TRUE(t->Set(both, *price, false, Int(8)));
  EXPECT_EQ(t->Undoable(), 1u);
  // Row a alone makes a different key, hence a second step even though newStep is false.
  ASSERT_TRUE(t->Set(std::vector<size_t>{0}, *price, false, Int(9)));  // another selection
  EXPECT_EQ(t->Undoable(), 2u);
  ASSERT_TRUE(t->Undo());
  ASSERT_TRUE(t->Undo());
  EXPECT_FALSE(t->Dirty());

  // The undos above brought back price=3 on a and no price on b, so the reset touches a alone and
  // no price text remains.
  ASSERT_TRUE(t->Set(both, *price, true, Int(0)));  // only a sets it: one reset, one step
  EXPECT_EQ(t->Undoable(), 1u);
  EXPECT_EQ(t->Bytes().find("price"), std::string::npos);
}

TEST_F(DataTable, RenamesAreCheckedAndUnchangedIdsMakeNoStep) {
  auto t = Open("  row \"a\" {}\n  row \"b\" {}\n");
  ASSERT_TRUE(t);
  // Trimming gives "a", the row's current id, which succeeds without recording anything.
  ASSERT_TRUE(t->Rename(0, "  a "));
  EXPECT_FALSE(t->CanUndo());
  auto empty = t->Rename(0, "   ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "editor.command: a row id cannot be empty");
  auto taken = t->Rename(0, "b");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Text(), "editor.command: the table already has a row b");
  ASSERT_TRUE(t->Rename(0, " c"));
  ASSERT_TRUE(t->Delete(std::vector<size_t>{1}));
  EXPECT_EQ(Ids(*t), std::vector<std::string>{"c"});
  // The first undo brings b back and the second turns c into a again.
  ASSERT_TRUE(t->Undo());
  ASSERT_TRUE(t->Undo());
  EXPECT_EQ(Ids(*t), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DataTable, CsvRoundTripAndAFailedImportChangesNothing) {
  auto t = Open("  row \"a\" {\n    price=3\n  }\n  row \"b\" {}\n");
  ASSERT_TRUE(t);
  auto csv = t->ExportCSV();
  ASSERT_TRUE(csv) << csv.error().Text();
  ASSERT_TRUE(t->Delete(std::vector<size_t>{0}));
  const std::string before = t->Bytes();
  // The quote is never closed, so parsing fails before any op exists; the one step counted below
  // is the earlier delete.
  EXPECT_FALSE(t->ImportCSV("id,price\nx,\"unclosed\n"));
  EXPECT_EQ(t->Bytes(), before);
  EXPECT_EQ(t->Undoable(), 1u);
  ASSERT_TRUE(t->ImportCSV(*csv)) << *csv;
  EXPECT_EQ(Ids(*t), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t->Value(0, *price).I, 3);
  // Removing and restoring several rows still counts as a single step on top of the delete.
  EXPECT_EQ(t->Undoable(), 2u);
  ASSERT_TRUE(t->Undo());
  EXPECT_EQ(t->Bytes(), before);
}

}  // namespace dataedit_table_test
