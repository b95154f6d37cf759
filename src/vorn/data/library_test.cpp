/*
 * Builds records and tables from artifacts held in memory as text and checks them by value, by
 * pointer identity and by exact error text. The fixture gives each test its own registry, source
 * and library. A test fills the source's maps before it first asks for an asset, since a failed
 * build is kept just like a good one. A second source also stores decoded results, which moves the
 * kept builds out of the library and lets two libraries share one object. Equal pointers stand for
 * "built once", and the read counter shows whether the source was asked again.
 */
#include "vorn/data/library.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/resolver.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace {

namespace data = vorn::data;
namespace asset = vorn::asset;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace schema = vorn::schema;
namespace vfs = vorn::vfs;
namespace vt = vorn::format::vntext;

// The high half is fixed and nonzero, so even id(0) is not the zero id that means "no base". The
// validation test shows Short() giving the leading eight digits, so these ids share one short form
// and only the full text tells them apart.
ids::AssetID id(uint64_t n) { return ids::AssetID{0xabcdef0100000000ull, n}; }

// Artifacts held in memory; counts the reads.
class MemSource : public asset::DataSource {
 public:
  // Kept apart so that an id present in one map is still missing when asked for as the other kind.
  // Tests also change them between calls to see what is rebuilt.
  std::map<ids::AssetID, std::string> docs, tables;
  int reads = 0;

  asset::Blob Data(const ids::AssetID& i) override { return get(docs, i); }
  asset::Blob Table(const ids::AssetID& i) override { return get(tables, i); }

 private:
  // Hands out a fresh copy of the text, so a later change to the map does not reach a blob already
  // given. A missing id gives null, which the library reports as an asset that is not imported.
  asset::Blob get(const std::map<ids::AssetID, std::string>& m, const ids::AssetID& i) {
    // Counted before the lookup so that misses count too; the test for kept failures relies on it.
    ++reads;
    auto it = m.find(i);
    if (it == m.end()) return nullptr;
    return std::make_shared<const vfs::Bytes>(it->second.begin(), it->second.end());
  }
};

// A source that also keeps decoded values, as the asset loader does.
class DecodingSource final : public MemSource, public asset::Decoder, public asset::DecodedCache {
 public:
  // The key is part of the map key, so results decoded for one id under different keys do not
  // replace each other.
  std::map<std::pair<ids::AssetID, std::string>, asset::DecodeResult> stored;

  asset::DecodeResult Decoded(const ids::AssetID& i, std::string_view key,
                              const std::function<asset::DecodeResult()>& make) override {
    if (auto it = stored.find({i, std::string(key)}); it != stored.end()) return it->second;
    // The build can store further entries, as a record's build does for its base, so no iterator
    // is held across this call. Failures are stored like values.
    asset::DecodeResult r = make();
    return stored.try_emplace({i, std::string(key)}, std::move(r)).first->second;
  }
  // Looks without building. An empty optional means nothing is stored, which differs from a stored
  // failure.
  std::optional<asset::DecodeResult> Cached(const ids::AssetID& i, std::string_view key) const override {
    auto it = stored.find({i, std::string(key)});
    if (it == stored.end()) return std::nullopt;
    return it->second;
  }
};

// With type game.Enemy, no base and body hp=1 this gives the header data version=1
// type="game.Enemy", then hp=1 between braces. A zero base leaves the attribute out. Type and body
// go in unescaped, so a caller writes any quotes itself.
std::string dataDoc(std::string_view type, ids::AssetID base, std::string_view body) {
  std::string s = "data version=1 type=\"" + std::string(type) + "\"";
  if (!base.IsZero()) s += " base=asset(\"" + base.String() + "\")";
  return s + " {\n" + std::string(body) + "\n}\n";
}

// The parser wants a whole node, so the body is wrapped in a block x whose name is dropped. A body
// that does not parse marks the test as failed and gives an empty list, and the test runs on.
vt::FieldList fields(std::string_view body) {
  auto n = vt::Parse("x {\n" + std::string(body) + "\n}", "t");
  EXPECT_TRUE(n) << n.error().Text();
  return n ? n->Fields : vt::FieldList{};
}

// The cast is unchecked: the record must be non-null and of type game.Enemy. The reference borrows
// from the record, so the record must live as long as it is used.
const game::Enemy& enemy(const std::shared_ptr<const data::Record>& r) {
  return *static_cast<const game::Enemy*>(r->Ptr.get());
}

class LibraryTest : public ::testing::Test {
 protected:
  // The order of these members matters: the library is made from the two above it, and members are
  // initialized in the order they are declared.
  std::shared_ptr<schema::Registry> reg = game::dataRegistry();
  std::shared_ptr<MemSource> src = std::make_shared<MemSource>();
  std::shared_ptr<data::Library> lib = data::NewLibrary(reg, src);

  // A failed build is noted as a test failure and gives null, so a test that goes on to read the
  // value asserts on the pointer first.
  std::shared_ptr<const data::Record> record(ids::AssetID i) {
    auto r = lib->Record(i);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : nullptr;
  }
  std::string recordError(ids::AssetID i) {
    auto r = lib->Record(i);
    EXPECT_FALSE(r);
    return r ? "" : r.error().Text();
  }
  // A chain of n + 1 documents from..from+n, each based on the next.
  void chain(uint64_t from, int n) {
    // Document from+k sets xp=k and only the last one sets hp=1, so a value read at the head shows
    // which document it came from. chain(100, 15) writes 100 to 115, and record 100 then has
    // fifteen bases.
    for (int k = 0; k < n; ++k) src->docs[id(from + k)] = dataDoc("game.Enemy", id(from + k + 1), "xp=" + std::to_string(k));
    src->docs[id(from + n)] = dataDoc("game.Enemy", {}, "hp=1");
  }
  static std::string assetMsg(ids::AssetID i, std::string_view text) {
    return "asset.bad_artifact: data asset " + i.Short() + ": " + std::string(text) + " asset=" + i.String();
  }
};

TEST_F(LibraryTest, RecordsComposeOverTheirBase) {
  src->docs[id(1)] = dataDoc("game.Enemy", {}, "hp=10\nname=\"base\"");
  src->docs[id(2)] = dataDoc("game.Enemy", id(1), "hp=20\nspeed=2\nspeed=3");
  auto r = record(id(2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ID, id(2));
  EXPECT_EQ(r->Base, id(1));
  EXPECT_EQ(r->Type->FullName, "game.Enemy");
  EXPECT_EQ(enemy(r).hp, 20);
  EXPECT_EQ(enemy(r).name, "base");
  EXPECT_EQ(enemy(r).speed, 3);  // a repeated name: the later value wins
  EXPECT_TRUE(r->Issues.empty());
  auto base = record(id(1));
  // Origin is the base record's own value, not a copy. The derived value must therefore be a
  // separate instance, or hp=20 would show up in the base as well.
  EXPECT_EQ(r->Origin, base->Ptr);
  EXPECT_EQ(enemy(base).hp, 10);  // the base's own value is untouched
  EXPECT_EQ(base->Origin, nullptr);
  EXPECT_EQ(record(id(2)), r);  // built once, then the same object
}

TEST_F(LibraryTest, PatchWritesIntoTheRecordEveryReaderShares) {
  // The shared decoder is what makes both libraries hand out one object. Over a plain MemSource
  // each library would build its own record, and a patch through one would not show in the other.
  auto dec = std::make_shared<DecodingSource>();
  dec->docs[id(1)] = dataDoc("game.Enemy", {}, "hp=10");
  auto game = data::NewLibrary(reg, dec);
  auto tool = data::NewLibrary(reg, dec);
  auto r = tool->Record(id(1));
  ASSERT_TRUE(r);
  const schema::TypeDescriptor* t = reg->ByName("game.Enemy");
  ASSERT_TRUE(tool->Patch(**r, *t->Field("hp"), schema::Value{.Kind = schema::Kind::Int32, .I = 33}));
  EXPECT_EQ(enemy(*game->Record(id(1))).hp, 33);  // the same object through the other library
  // The field's own checks still hold, and a field of another type is refused.
  EXPECT_FALSE(tool->Patch(**r, *t->Field("hp"), schema::Value{.Kind = schema::Kind::String, .S = "x"}));
  // The value fits price, which is an int32, so only the check that the field belongs to the
  // record's type can refuse it.
  auto st = tool->Patch(**r, *reg->ByName("game.Item")->Field("price"), schema::Value{.Kind = schema::Kind::Int32, .I = 1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "data.patch: price is not a field of the record id=" + id(1).String());
  EXPECT_EQ(enemy(*r).hp, 33);
}

TEST_F(LibraryTest, FreshValuesStartFromTheTypesDefault) {
  auto* t = reg->ByNativeType(schema::NativeOf<game::Enemy>());
  // Set before the first build, since records already built would not pick it up. The registry
  // belongs to this test's fixture alone, so other tests keep zeroed defaults.
  t->Default = [] {
    auto e = std::make_shared<game::Enemy>();
    e->hp = 7;
    e->name = "unnamed";
    return std::shared_ptr<void>(e);
  };
  auto v = data::Fresh(*t);
  EXPECT_EQ(static_cast<game::Enemy*>(v.get())->hp, 7);
  src->docs[id(1)] = dataDoc("game.Enemy", {}, "name=\"Orc\"");
  auto r = record(id(1));
  EXPECT_EQ(enemy(r).hp, 7);
  EXPECT_EQ(enemy(r).name, "Orc");

  // Only xp applies; the other three fields become issues in the order they were written.
  // 4294967297 is 2^32 + 1, which would turn into 1 if it were cut to 32 bits, so hp staying at 7
  // proves the value was refused, not truncated.
  auto nv = data::NewValue(*reg, *t, fields("xp=5\nwho=1\ntier=Epic\nhp=4294967297"));
  const auto& e = *static_cast<game::Enemy*>(nv.Value.get());
  EXPECT_EQ(e.xp, 5);
  EXPECT_EQ(e.hp, 7);  // refused: it keeps the default
  EXPECT_EQ(nv.Issues, (std::vector<std::string>{
                           "unknown field who is ignored",
                           "tier: sceneio.parse: unknown enum value Epic for field tier",
                           "hp: schema.bad_value: value does not fit the field field=hp value=4294967297 want=int32",
                       }));
}

TEST_F(LibraryTest, BaseChainsThatLoopOrRunTooDeep) {
  src->docs[id(1)] = dataDoc("game.Enemy", id(2), "");
  src->docs[id(2)] = dataDoc("game.Enemy", id(3), "");
  src->docs[id(3)] = dataDoc("game.Enemy", id(1), "");
  // The loop runs 1, 2, 3 and back to 1. The message names the record asked for.
  EXPECT_EQ(recordError(id(1)), assetMsg(id(1), "its base chain refers back to itself"));
  src->docs[id(4)] = dataDoc("game.Enemy", id(4), "");
  EXPECT_EQ(recordError(id(4)), assetMsg(id(4), "its base chain refers back to itself"));

  // Fifteen bases build; sixteen do not when none of them is built yet.
  chain(100, 15);
  EXPECT_TRUE(record(id(100)));
  chain(200, 16);
  // Documents 200 to 216 give record 200 sixteen bases. The message names id(216), the base where
  // the limit was hit, not the record asked for.
  EXPECT_EQ(recordError(id(200)), assetMsg(id(216), "its base chain is deeper than 16"));
  // That failure is the asked record's own: the bases, whose chains are shorter, still
  // build, whoever asked first, while the failed record keeps its failure.
  EXPECT_EQ(enemy(record(id(216))).hp, 1);
  // Record 201 has the fifteen bases 202 to 216, which is within the limit. Its xp is 1 because it
  // is the second document of the chain.
  EXPECT_EQ(enemy(record(id(201))).xp, 1);
  EXPECT_EQ(recordError(id(200)), assetMsg(id(216), "its base chain is deeper than 16"));

  // A composed document walks its chain itself: sixteen bases pass, seventeen fail.
  lib = data::NewLibrary(reg, src);
  // The new library holds no built records, so the chain is walked from the start. The bases are
  // 201 to 216, sixteen in all, one more than an unbuilt stored record may have.
  data::Doc d{"game.Enemy", id(201), fields("hp=3")};
  auto c = lib->Compose(id(200), d);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(static_cast<game::Enemy*>((*c)->Ptr.get())->hp, 3);
  EXPECT_EQ(static_cast<game::Enemy*>((*c)->Ptr.get())->xp, 1);  // from id(201)
  // Documents 301 to 317 make seventeen bases, one too many even for a composed document.
  chain(300, 17);
  EXPECT_FALSE(lib->Compose(id(300), data::Doc{"game.Enemy", id(301), {}}));
  // A chain that comes back to the composed document.
  src->docs[id(400)] = dataDoc("game.Enemy", {}, "");
  src->docs[id(401)] = dataDoc("game.Enemy", id(400), "");
  // The stored document 400 has no base, so the loop exists only through the edited document: 400
  // is based on 401, which is based on 400.
  auto loop = lib->Compose(id(400), data::Doc{"game.Enemy", id(401), {}});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Text(), assetMsg(id(400), "its base chain refers back to itself"));
}

TEST_F(LibraryTest, BuildFailures) {
  src->docs[id(1)] = dataDoc("game.Item", {}, "label=\"x\"");
  src->docs[id(2)] = dataDoc("game.Enemy", id(1), "");
  EXPECT_EQ(recordError(id(2)), assetMsg(id(2), "its base has type game.Item, it has game.Enemy"));
  src->docs[id(3)] = dataDoc("game.Nope", {}, "");
  EXPECT_EQ(recordError(id(3)), "schema.unknown_type: unknown data type game.Nope type=game.Nope");
  // The text has six characters, so the error at column 7 lies just past its end. The asset id
  // stands where a file name would be.
  src->docs[id(4)] = "data {";
  EXPECT_EQ(recordError(id(4)), id(4).String() + ":1:7: unexpected end of file, expected '}'");
  // A base that fails to build passes its own error on unchanged, so the message does not mention
  // id(5).
  src->docs[id(5)] = dataDoc("game.Enemy", id(3), "");
  EXPECT_EQ(recordError(id(5)), "schema.unknown_type: unknown data type game.Nope type=game.Nope");
  EXPECT_EQ(recordError(id(9)), assetMsg(id(9), "is not an imported data asset"));
  // The id exists, but only as a table, and that does not count as a data asset. The reverse is
  // checked two lines further on.
  src->tables[id(10)] = "table type=\"game.Enemy\" {}";
  EXPECT_EQ(recordError(id(10)), assetMsg(id(10), "is not an imported data asset"));
  EXPECT_FALSE(lib->Table(id(1)));

  data::Library none(reg, nullptr);
  auto r = none.Record(id(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), assetMsg(id(1), "no data source"));
  auto t = none.Table(id(1));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), assetMsg(id(1), "no data source"));
  // The error names id(2), the base that had to be read, because the composed document itself is
  // already at hand.
  auto c = none.Compose(id(1), data::Doc{"game.Enemy", id(2), {}});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), assetMsg(id(2), "no data source"));
}

TEST_F(LibraryTest, FailedBuildsAreKeptAndNotRetried) {
  EXPECT_EQ(recordError(id(1)), assetMsg(id(1), "is not an imported data asset"));
  // The document turns up after the failure was kept. The unchanged read count then shows that the
  // second request did not reach the source.
  src->docs[id(1)] = dataDoc("game.Enemy", {}, "");
  int reads = src->reads;
  EXPECT_EQ(recordError(id(1)), assetMsg(id(1), "is not an imported data asset"));
  EXPECT_EQ(src->reads, reads);
  EXPECT_TRUE(data::NewLibrary(reg, src)->Record(id(1)));  // a new library builds afresh
}

TEST_F(LibraryTest, ADecodingSourceKeepsTheBuilds) {
  auto dec = std::make_shared<DecodingSource>();
  dec->docs[id(1)] = dataDoc("game.Enemy", {}, "hp=1");
  dec->docs[id(2)] = dataDoc("game.Enemy", id(1), "xp=2");
  auto l = data::NewLibrary(reg, dec);
  auto a = l->Record(id(2));
  ASSERT_TRUE(a);
  EXPECT_EQ(dec->stored.size(), 2u);  // the record and its base
  EXPECT_EQ(*l->Record(id(2)), *a);
  EXPECT_EQ(*l->Record(id(1)), *data::NewLibrary(reg, dec)->Record(id(1)));  // the decoder's, not the library's

  // Over the decoder, too, a chain cut by the depth limit keeps the failure only for the
  // record asked for.
  for (int k = 0; k < 16; ++k) dec->docs[id(500 + k)] = dataDoc("game.Enemy", id(501 + k), "");
  dec->docs[id(516)] = dataDoc("game.Enemy", {}, "hp=6");
  // Record 500 has the sixteen bases 501 to 516 and fails. Record 501 has fifteen and must still
  // build, so the failure may not be stored for the bases passed on the way.
  EXPECT_FALSE(l->Record(id(500)));
  EXPECT_TRUE(l->Record(id(516)));
  EXPECT_TRUE(l->Record(id(501)));

  EXPECT_FALSE(l->Record(id(3)));
  dec->docs[id(3)] = dataDoc("game.Enemy", {}, "");
  EXPECT_FALSE(l->Record(id(3)));  // the failure is kept too
  // The library keeps nothing itself over a decoder, so emptying the decoder's store is enough to
  // have both failures and records built afresh.
  dec->stored.clear();             // as the loader does on a reload
  EXPECT_TRUE(l->Record(id(3)));
  auto again = l->Record(id(2));
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *a);
  // A record handed out before stays valid.
  EXPECT_EQ(enemy(*a).xp, 2);
}

TEST_F(LibraryTest, TablesAndTypedAccess) {
  // Row a comes twice, one row has no id and mood is not a field. Only the first a and b survive,
  // and the issues follow the order of the document.
  src->tables[id(1)] = R"(table version=1 type="game.Enemy" {
  row "a" {
    hp=5
    mood=1
  }
  row "a" {
    hp=6
  }
  row {
    hp=7
  }
  row "b" {
    name="Bee"
  }
})";
  auto t = lib->Table(id(1));
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->IDs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*t)->Issues, (std::vector<std::string>{"row a: unknown field mood is ignored",
                                                    "row a is declared twice, the second is ignored",
                                                    "a row without an id is ignored"}));
  ASSERT_NE((*t)->Row("a"), nullptr);
  EXPECT_EQ((*t)->Row("zz"), nullptr);
  EXPECT_EQ(*lib->Table(id(1)), *t);

  auto a = data::Row<game::Enemy>(*lib, id(1), "a");
  ASSERT_TRUE(a);
  // The first of two rows with the same id wins, unlike a repeated field within a document, where
  // the later value wins.
  EXPECT_EQ((*a)->hp, 5);
  auto missing = data::Row<game::Enemy>(*lib, id(1), "zz");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  // A wrong type is an error even though row a exists, while a missing row of the right type is a
  // null without an error.
  auto wrong = data::Row<game::Item>(*lib, id(1), "a");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "schema.unknown_type: data has type game.Enemy, not game.Item");
  auto notTable = lib->Table(id(2));
  ASSERT_FALSE(notTable);
  EXPECT_EQ(notTable.error().Text(), assetMsg(id(2), "is not an imported table"));

  src->docs[id(3)] = dataDoc("game.Enemy", {}, "hp=9");
  auto e = data::Get<game::Enemy>(*lib, id(3));
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->hp, 9);
  auto item = data::Get<game::Item>(*lib, id(3));
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().Text(), "schema.unknown_type: data has type game.Enemy, not game.Item");
  // Stray is not registered, so there is no registered name to report and the message uses the C++
  // name game::Stray instead of a dotted one.
  auto stray = data::Get<game::Stray>(*lib, id(3));
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().Text(), "schema.unknown_type: data has type game.Enemy, not game::Stray");
}

TEST_F(LibraryTest, TypedValuesOutliveTheLibrary) {
  src->tables[id(1)] = "table type=\"game.Enemy\" {\n  row \"a\" {\n    hp=5\n  }\n}";
  src->docs[id(2)] = dataDoc("game.Enemy", {}, "name=\"kept\"");
  auto row = data::Row<game::Enemy>(*lib, id(1), "a");
  auto rec = data::Get<game::Enemy>(*lib, id(2));
  ASSERT_TRUE(row && rec);
  // The library holds the built table and record. The typed pointers share ownership of them, so
  // the values must still be readable once it is gone.
  lib.reset();
  EXPECT_EQ((**row).hp, 5);
  EXPECT_EQ((**rec).name, "kept");
}

TEST_F(LibraryTest, ComposeMakesANewRecordEveryTime) {
  src->docs[id(1)] = dataDoc("game.Enemy", {}, "hp=10");
  data::Doc d{"game.Enemy", {}, fields("xp=3\nbogus=1")};
  auto a = lib->Compose(id(2), d);
  auto b = lib->Compose(id(2), d);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_NE((*a)->Origin, nullptr);  // a fresh value to compare against
  EXPECT_NE((*a)->Origin, (*a)->Ptr);
  EXPECT_EQ(static_cast<const game::Enemy*>((*a)->Origin.get())->xp, 0);
  EXPECT_EQ((*a)->Issues, std::vector<std::string>{"unknown field bogus is ignored"});
  // The source has no document 2, so this request could only succeed if Compose had stored its
  // result under that id.
  EXPECT_FALSE(lib->Record(id(2)));  // not stored

  d.Base = id(1);
  auto c = lib->Compose(id(2), d);
  ASSERT_TRUE(c);
  EXPECT_EQ(static_cast<game::Enemy*>((*c)->Ptr.get())->hp, 10);
  EXPECT_EQ((*c)->Origin, record(id(1))->Ptr);
  // The base is still game.Enemy, so the changed type no longer matches it. A type the registry
  // does not know fails as well.
  d.Type = "game.Item";
  auto wrong = lib->Compose(id(2), d);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), assetMsg(id(2), "its base has type game.Enemy, it has game.Item"));
  d.Type = "game.Nope";
  EXPECT_FALSE(lib->Compose(id(2), d));
}

TEST_F(LibraryTest, ValidateChecksLimitsAndAssets) {
  const schema::TypeDescriptor& t = *reg->ByNativeType<game::Enemy>();
  game::Enemy e{};
  e.hp = 150;
  e.speed = 0.25f;
  e.rage = 5;  // transient: not checked
  e.drops = {1, 11, 2};
  e.icon.ID = ids::AssetID{0x0123456789abcdefull, 1};
  // The first icon is known to the test below and the second is zero. A zero reference means
  // "none" and is not reported as missing.
  e.icons = {game::IconRef{id(7)}, game::IconRef{}};
  auto exists = [](const ids::AssetID& a) { return a == id(7); };
  // Findings follow the order in which the fields are declared, with list items named by position.
  // Only the item 11 of drops breaks the limit of 10, so its neighbours are not listed.
  EXPECT_EQ(data::Validate(t, &e, exists),
            (std::vector<data::Issue>{
                {"hp", "DAT002", "hp is 150, above its maximum 100"},
                {"speed", "DAT002", "speed is 0.25, below its minimum 0.5"},
                {"icon", "DAT003", "icon refers to a missing asset 01234567"},
                {"drops[1]", "DAT002", "drops[1] is 11, above its maximum 10"},
            }));
  e.icons[1].ID = id(8);
  auto found = data::Validate(t, &e, exists);
  EXPECT_EQ(found.back(), (data::Issue{"icons[1]", "DAT003", "icons[1] refers to a missing asset " + id(8).Short()}));
  // Without an existence test no asset is reported.
  EXPECT_EQ(data::Validate(t, &e).size(), 3u);
  // Limits are inclusive: 100 and 0.5 lie exactly on them. Speed has to be set, because the zero
  // of a fresh Enemy is below its minimum.
  game::Enemy edge{};
  edge.hp = 100;
  edge.speed = 0.5f;
  EXPECT_TRUE(data::Validate(t, &edge).empty());
}

struct Spawner {
  data::Ref<game::Enemy> enemy;
  static void vorn_fields(schema::FieldList<Spawner>& f) { VORN_FIELD(enemy); }
};

TEST_F(LibraryTest, RefsNameADataAsset) {
  data::Ref<game::Enemy> r{};
  EXPECT_TRUE(r.IsZero());
  EXPECT_EQ(r.AssetKind(), "data");
  r.SetAssetRefID(id(1));
  EXPECT_EQ(r.AssetRefID(), id(1));
  src->docs[id(1)] = dataDoc("game.Enemy", {}, "hp=4");
  auto e = r.Get(*lib);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->hp, 4);

  // A registry of its own, since the fixture's is already frozen. The field must come out as an
  // asset reference of kind "data", taken from the members of Ref.
  auto other = schema::NewRegistry();
  auto d = schema::Register<Spawner>(*other);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ((*d)->Fields[0].Kind, schema::Kind::AssetRef);
  EXPECT_EQ((*d)->Fields[0].AssetKind, "data");
}

}  // namespace
