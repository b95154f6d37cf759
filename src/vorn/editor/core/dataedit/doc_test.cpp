#include "vorn/editor/core/dataedit/doc.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/resolver.hpp"
#include "vorn/data/library.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace dataedit_doc_test {

namespace dataedit = vorn::editor::core::dataedit;
namespace ids = vorn::core::ids;
namespace schema = vorn::schema;

ids::AssetID Id(uint64_t n) { return ids::AssetID{0xdada000100000000ull, n}; }

// Data artifacts held in memory, as the asset loader would hand them out.
class Source final : public vorn::asset::DataSource {
 public:
  std::map<ids::AssetID, std::string> docs;
  vorn::asset::Blob Data(const ids::AssetID& i) override {
    auto it = docs.find(i);
    if (it == docs.end()) return nullptr;
    return std::make_shared<const vorn::vfs::Bytes>(it->second.begin(), it->second.end());
  }
  vorn::asset::Blob Table(const ids::AssetID&) override { return nullptr; }
};

std::string Record(ids::AssetID base, std::string_view body) {
  std::string s = "data version=1 type=\"game.Enemy\"";
  if (!base.IsZero()) s += " base=asset(\"" + base.String() + "\")";
  return s + " {\n" + std::string(body) + "\n}\n";
}

class DataDoc : public ::testing::Test {
 protected:
  std::shared_ptr<vorn::scene::Types> types = vorn::scene::NewTypes(game::dataRegistry());
  std::shared_ptr<Source> src = std::make_shared<Source>();
  std::shared_ptr<vorn::data::Library> lib;
  const schema::FieldDescriptor* hp = nullptr;
  const schema::FieldDescriptor* xp = nullptr;

  void SetUp() override {
    lib = vorn::data::NewLibrary(std::shared_ptr<const schema::Registry>(types, types->Schema()), src);
    const schema::TypeDescriptor* t = types->Schema()->ByName("game.Enemy");
    ASSERT_NE(t, nullptr);
    hp = t->Field("hp");
    xp = t->Field("xp");
    // The base every test document may stand on: hp 40, xp 9.
    src->docs[Id(1)] = Record({}, "hp=40\n  xp=9");
  }
  std::unique_ptr<dataedit::Doc> Open(std::string_view bytes, ids::AssetID id = Id(10)) {
    vorn::scene::mutate::Env env;
    env.Types = types;
    env.Assets = [](ids::AssetID) { return true; };
    auto d = dataedit::Doc::New(env, lib.get(), id, "data/goblin.vndata", bytes);
    EXPECT_TRUE(d) << d.error().Text();
    return d ? std::move(*d) : nullptr;
  }
  static schema::Value Int(int64_t v) { return schema::Value{.Kind = schema::Kind::Int32, .I = v}; }
  int64_t Hp(const dataedit::Doc& d) const { return d.Value(*hp).I; }
};

TEST_F(DataDoc, RefusesWhatItCannotEdit) {
  vorn::scene::mutate::Env env;
  env.Types = types;
  auto none = dataedit::Doc::New(env, nullptr, Id(10), "data/a.vndata", Record({}, ""));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "asset.not_mounted: data assets need a mounted asset loader");
  auto table = dataedit::Doc::New(env, lib.get(), Id(10), "data/t.vntable",
                                  "table version=1 type=\"game.Item\" {\n  row \"a\" {}\n}\n");
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().Text(), "editor.document: data/t.vntable is a table, open it in the table editor");
  EXPECT_FALSE(dataedit::Doc::New(env, lib.get(), Id(10), "data/x.vndata", "data version=1 type=\"game.Nope\" {}\n"));
}

// Consecutive edits of one field make one step; anything in between starts a new one, and
// setting the inherited value takes the field's own value away instead of writing it.
TEST_F(DataDoc, EditsOfOneFieldMergeAndTheInheritedValueResets) {
  auto d = Open(Record(Id(1), ""));
  ASSERT_TRUE(d);
  EXPECT_EQ(Hp(*d), 40);
  ASSERT_TRUE(d->Set(*hp, false, Int(40)));  // already inherited: nothing happens
  EXPECT_FALSE(d->CanUndo());
  EXPECT_FALSE(d->Dirty());

  ASSERT_TRUE(d->Set(*hp, false, Int(41)));
  ASSERT_TRUE(d->Set(*hp, false, Int(42)));
  EXPECT_EQ(d->Undoable(), 1u);
  EXPECT_TRUE(d->Overridden("hp"));
  EXPECT_EQ(Hp(*d), 42);
  ASSERT_TRUE(d->Set(*hp, false, Int(40)));  // the drag ends on the inherited value
  EXPECT_EQ(d->Undoable(), 1u);
  EXPECT_FALSE(d->Overridden("hp"));
  EXPECT_FALSE(d->Dirty());

  ASSERT_TRUE(d->Set(*hp, false, Int(50)));
  ASSERT_TRUE(d->Set(*xp, false, schema::Value{.Kind = schema::Kind::Int64, .I = 3}));
  ASSERT_TRUE(d->Set(*hp, false, Int(51)));
  EXPECT_EQ(d->Undoable(), 3u);  // hp, xp, hp: another field in between starts a new step
  ASSERT_TRUE(d->Undo());
  EXPECT_EQ(Hp(*d), 50);
  ASSERT_TRUE(d->Set(*hp, false, Int(52)));  // after an undo nothing merges, and redo empties
  EXPECT_EQ(d->Undoable(), 3u);
  EXPECT_FALSE(d->CanRedo());
  ASSERT_TRUE(d->Set(*hp, true, Int(53)));  // a new step asked for
  EXPECT_EQ(d->Undoable(), 4u);

  const std::string edited = d->Bytes();
  while (d->CanUndo()) ASSERT_TRUE(d->Undo());
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(Hp(*d), 40);
  while (d->CanRedo()) ASSERT_TRUE(d->Redo());
  EXPECT_EQ(d->Bytes(), edited);
  EXPECT_EQ(Hp(*d), 53);

  ASSERT_TRUE(d->Revert("hp"));
  EXPECT_EQ(Hp(*d), 40);
  EXPECT_EQ(d->Undoable(), 5u);
  ASSERT_TRUE(d->Revert("hp"));  // nothing of its own left: no step
  EXPECT_EQ(d->Undoable(), 5u);
  d->MarkSaved();
  EXPECT_FALSE(d->Dirty());
}

TEST_F(DataDoc, OnlyTheNewestStepsAreKept) {
  auto d = Open(Record({}, ""));
  ASSERT_TRUE(d);
  for (int i = 0; i <= static_cast<int>(dataedit::kMaxSteps); ++i) ASSERT_TRUE(d->Set(*hp, true, Int(i % 100 + 1)));
  EXPECT_EQ(d->Undoable(), dataedit::kMaxSteps);
  while (d->CanUndo()) ASSERT_TRUE(d->Undo());
  EXPECT_EQ(Hp(*d), 1);  // the first step is gone: its value stays
}

TEST_F(DataDoc, BasesThatCannotComposeAreRefusedOrIgnored) {
  src->docs[Id(2)] = Record(Id(10), "hp=3");  // comes back to the document
  src->docs[Id(3)] = "data version=1 type=\"game.Item\" {\n}\n";
  auto d = Open(Record({}, "xp=1"));
  ASSERT_TRUE(d);
  const std::string before = d->Bytes();
  auto self = d->SetBase(Id(10));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().Text(), "editor.command: a data asset cannot be its own base");
  for (ids::AssetID bad : {Id(2), Id(3), Id(99)}) {
    EXPECT_FALSE(d->SetBase(bad)) << bad.String();
    EXPECT_EQ(d->Bytes(), before);
    EXPECT_FALSE(d->CanUndo());
  }
  ASSERT_TRUE(d->SetBase(Id(1)));
  EXPECT_EQ(Hp(*d), 40);
  EXPECT_EQ(d->Base(), Id(1));
  ASSERT_TRUE(d->Undo());
  EXPECT_TRUE(d->Base().IsZero());

  // A stored base that is missing: the document opens over the type's defaults.
  auto lost = Open(Record(Id(99), "hp=7"), Id(11));
  ASSERT_TRUE(lost);
  EXPECT_EQ(Hp(*lost), 7);
  EXPECT_EQ(lost->Value(*xp).I, 0);
  ASSERT_FALSE(lost->Issues().empty());
  EXPECT_TRUE(lost->Issues()[0].starts_with("the base is ignored: ")) << lost->Issues()[0];
}

TEST_F(DataDoc, AFailingEditRecordsNothing) {
  auto d = Open(Record({}, "hp=5"));
  ASSERT_TRUE(d);
  const uint64_t edits = d->Edits();
  EXPECT_FALSE(d->Set(*hp, false, Int(500)));  // above the field's limit
  EXPECT_FALSE(d->CanUndo());
  EXPECT_EQ(Hp(*d), 5);
  EXPECT_EQ(d->Edits(), edits);
}

}  // namespace dataedit_doc_test
