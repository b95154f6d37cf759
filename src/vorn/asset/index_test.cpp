/*
 * Checks the in-memory asset index and its text form. The first tests build small indexes through
 * Put and compare the order of their records as one joined string, covering replacement, deletion,
 * sorting, cloning and the artifact lookup on an entry. The IndexDoc tests then go through
 * WriteIndex and ReadIndex: they compare the written text in full, read it back, and feed
 * hand-written documents to the reader to pin down what it accepts and the exact error text of
 * what it refuses.
 */
#include "vorn/asset/index.hpp"

#include <gtest/gtest.h>


namespace asset = vorn::asset;
namespace ids = vorn::core::ids;

namespace asset_index_test {

// The number goes in the low word, so it shows up at the end of the 32 hex digits: id(7) is
// written as thirty-one zeros and a 7.
ids::AssetID id(uint64_t lo) { return ids::AssetID{0, lo}; }

asset::Entry entry(uint64_t lo, std::string name) {
  asset::Entry e;
  e.ID = id(lo);
  e.Name = std::move(name);
  e.Kind = "data";
  return e;
}

// Joins the names in index order, so one string comparison checks both content and order. The
// comma depends on the text so far being non-empty, so a leading record with an empty name would
// leave no trace.
std::string names(const asset::Index& x) {
  std::string out;
  x.Each([&](asset::Entry& e) { out += (out.empty() ? "" : ",") + e.Name; });
  return out;
}

TEST(Index, PutKeepsPlaceDeleteKeepsOrder) {
  asset::Index x;
  EXPECT_EQ(x.Version, 1);
  x.Put(entry(1, "a"));
  x.Put(entry(2, "b"));
  x.Put(entry(3, "c"));
  // Taken before the replacing Put, so the test can tell a swapped record from one overwritten in
  // place: writing to the old record must not show in the index.
  auto before = x.Lookup(id(2));
  x.Put(entry(2, "B"));
  EXPECT_EQ(names(x), "a,B,c");
  EXPECT_EQ(x.Len(), 3u);
  // The record handed out before the Put is no longer the index's.
  before->Name = "stale";
  EXPECT_EQ(x.Lookup(id(2))->Name, "B");
  // Changes through a looked-up record reach the index.
  x.Lookup(id(3))->Missing = true;
  // Position 2 is still the record of id 3, because replacing id 2 neither moved nor added a
  // record.
  EXPECT_TRUE(x.Entries()[2]->Missing);

  // Deleting an id that the index does not hold changes nothing.
  x.Delete(id(9));
  EXPECT_EQ(names(x), "a,B,c");
  x.Delete(id(1));
  EXPECT_EQ(names(x), "B,c");
  EXPECT_EQ(x.Lookup(id(1)), nullptr);
  EXPECT_EQ(x.Len(), 2u);
}

// Upper case comes before lower case (B is 0x42, a is 0x61) and a prefix before the longer name,
// so "a" precedes "ab". The last name starts with byte 0xc3, which must compare as unsigned; as a
// negative char it would come first.
TEST(Index, SortIsByteOrder) {
  asset::Index x;
  x.Put(entry(1, "b"));
  x.Put(entry(2, "B"));
  x.Put(entry(3, "a"));
  x.Put(entry(4, "\xc3\xa9"));  // a non-ASCII name sorts after every ASCII one
  x.Put(entry(5, "ab"));
  x.Sort();
  EXPECT_EQ(names(x), "B,a,ab,b,\xc3\xa9");
}

TEST(Index, CloneSharesNothing) {
  asset::Index x;
  // Zero differs from the default of 1, so the check on the clone shows that the version is copied
  // and not set anew.
  x.Version = 0;
  auto e = entry(1, "a");
  e.Artifacts.push_back({.Kind = "data", .Path = "cache://artifacts/1"});
  x.Put(e);
  asset::Index c = x.Clone();
  EXPECT_EQ(c.Version, 0);
  c.Lookup(id(1))->Artifacts[0].Path = "changed";
  c.Put(entry(2, "b"));
  // Changes now go both ways: the clone gained a record and the source lost one, and neither may
  // see the other's change. The local entry keeps its path too, so Put stored a copy of its
  // artifacts.
  x.Delete(id(1));
  EXPECT_EQ(names(c), "a,b");
  EXPECT_EQ(names(x), "");
  EXPECT_EQ(e.Artifacts[0].Path, "cache://artifacts/1");
}

TEST(Entry, ArtifactIsTheFirstOfItsKind) {
  asset::Entry e;
  e.Artifacts = {{.Kind = "texture", .Path = "t"}, {.Kind = "spriteregion", .Path = "r1"},
                 {.Kind = "spriteregion", .Path = "r2"}};
  ASSERT_NE(e.Artifact("spriteregion"), nullptr);
  EXPECT_EQ(e.Artifact("spriteregion")->Path, "r1");
  EXPECT_EQ(e.Artifact("audio"), nullptr);
}

std::string err(const vorn::core::errs::Error& e) { return e.Text(); }

TEST(IndexDoc, EmptyAndMinimalEntries) {
  asset::Index x;
  // An index without entries is written on one line, with its braces closed at once.
  EXPECT_EQ(asset::WriteIndex(x), "index version=1 {}\n");
  auto back = asset::ReadIndex("index version=1 {}\n", "index.vntext");
  ASSERT_TRUE(back) << err(back.error());
  EXPECT_EQ(back->Version, 1);
  EXPECT_EQ(back->Len(), 0u);

  asset::Entry e;
  // Every hex digit differs within each word, so swapped words or a wrong digit order would show
  // in the text. The high word is written first, most significant digit first.
  e.ID = ids::AssetID{0x0123456789abcdefull, 0xfedcba9876543210ull};
  x.Put(e);
  // Kind, name and source are written even when empty, while missing, error, deps and artifacts
  // are left out at their defaults.
  EXPECT_EQ(asset::WriteIndex(x),
            "index version=1 {\n"
            "  asset \"0123456789abcdeffedcba9876543210\" kind=\"\" {\n"
            "    name=\"\"\n"
            "    source=\"\"\n"
            "  }\n"
            "}\n");
}

TEST(IndexDoc, FullEntryRoundTripsByteForByte) {
  asset::Index x;
  asset::Entry e = entry(7, "hero");
  e.Kind = "texture";
  e.Source = "assets/hero.png";
  e.Missing = true;
  e.Error = "bad \"png\"";
  // Listed in descending order on purpose: the text must keep the order of dependencies and not
  // sort them. The same holds for the entries, where 7 is put before 3.
  e.Deps = {id(2), id(1)};
  e.Artifacts = {{.Kind = "texture", .Path = "cache://artifacts/a", .Hash = "0011223344556677", .Size = 42},
                 {.Kind = "spriteregion", .Name = "frame", .Path = "cache://artifacts/b", .Hash = "8899", .Size = 96}};
  x.Put(e);
  x.Put(entry(3, "other"));
  const std::string text = asset::WriteIndex(x);
  EXPECT_EQ(text,
            "index version=1 {\n"
            "  asset \"00000000000000000000000000000007\" kind=\"texture\" {\n"
            "    name=\"hero\"\n"
            "    source=\"assets/hero.png\"\n"
            "    missing=true\n"
            "    error=\"bad \\\"png\\\"\"\n"
            "    deps=[asset(\"00000000000000000000000000000002\"), asset(\"00000000000000000000000000000001\")]\n"
            "    artifact \"texture\" {\n"
            "      path=\"cache://artifacts/a\"\n"
            "      hash=\"0011223344556677\"\n"
            "      size=42\n"
            "    }\n"
            "    artifact \"spriteregion\" {\n"
            "      name=\"frame\"\n"
            "      path=\"cache://artifacts/b\"\n"
            "      hash=\"8899\"\n"
            "      size=96\n"
            "    }\n"
            "  }\n"
            "  asset \"00000000000000000000000000000003\" kind=\"data\" {\n"
            "    name=\"other\"\n"
            "    source=\"\"\n"
            "  }\n"
            "}\n");
  auto back = asset::ReadIndex(text, "index.vntext");
  ASSERT_TRUE(back) << err(back.error());
  auto r = back->Lookup(id(7));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->Missing);
  EXPECT_EQ(r->Error, "bad \"png\"");
  EXPECT_EQ(r->Deps, e.Deps);
  ASSERT_EQ(r->Artifacts.size(), 2u);
  EXPECT_EQ(r->Artifacts[0].Name, "");
  EXPECT_EQ(r->Artifacts[1].Name, "frame");
  EXPECT_EQ(r->Artifacts[1].Size, 96);
  // Writing the index that was read must give the same bytes, which also covers fields not
  // compared one by one above, such as the hashes and the second entry.
  EXPECT_EQ(asset::WriteIndex(*back), text);
}

TEST(IndexDoc, ReadRules) {
  const std::string a1 = "00000000000000000000000000000001";
  // A later object of the same id replaces the contents at the first position; quoted
  // dependencies read like references; a bare kind reads as empty; a float version is
  // truncated; a version field in the body is not looked at.
  auto x = asset::ReadIndex("index version=1.9 {\n"
                            "  version=7\n"
                            "  asset \"" + a1 + "\" kind=\"data\" { name=\"first\" }\n"
                            "  asset \"00000000000000000000000000000002\" kind=texture { name=\"b\" deps=[\"" + a1 + "\"] }\n"
                            "  other \"x\" {}\n"
                            "  asset \"" + a1 + "\" kind=\"table\" { name=\"second\" missing=\"yes\" }\n"
                            "}\n",
                            "index.vntext");
  ASSERT_TRUE(x) << err(x.error());
  EXPECT_EQ(x->Version, 1);
  // The second object for id 1 took over the first one's place, so "second" stands before "b", and
  // the unrelated "other" object added nothing.
  EXPECT_EQ(names(*x), "second,b");
  EXPECT_EQ(x->Lookup(id(1))->Kind, "table");
  // The document says missing="yes", a string and not a boolean, and that reads as false.
  EXPECT_FALSE(x->Lookup(id(1))->Missing);
  EXPECT_EQ(x->Lookup(id(2))->Kind, "");
  EXPECT_EQ(x->Lookup(id(2))->Deps, std::vector<ids::AssetID>{id(1)});
  auto noVersion = asset::ReadIndex("index {}", "i");
  ASSERT_TRUE(noVersion);
  // A document without a version counts as version 1.
  EXPECT_EQ(noVersion->Version, 1);

  // Each document has one fault, and the whole error text is compared, fields included. A
  // dependency that is a number reports len=0, just as an empty string does.
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"graveyard version=1 {}", "asset.bad_index: not an asset index head=graveyard"},
      {"index version=2 {}", "asset.bad_index: index was written by a newer engine version=2 supported=1"},
      {"index { asset \"0000000000000000000000000000001\" {} }",
       "ids.bad_format: identifier must be 32 hex characters len=31"},
      {"index { asset \"" + a1 + "\" { deps=[\"\"] } }", "ids.bad_format: identifier must be 32 hex characters len=0"},
      {"index { asset \"" + a1 + "\" { deps=[3] } }", "ids.bad_format: identifier must be 32 hex characters len=0"},
  };
  for (const auto& c : cases) {
    auto r = asset::ReadIndex(c.doc, "index.vntext");
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(err(r.error()), c.want) << c.doc;
  }
  auto bad = asset::ReadIndex("index {", "index.vntext");
  ASSERT_FALSE(bad);
  // A syntax error must name the document by the second argument of ReadIndex, followed by a
  // colon.
  EXPECT_NE(err(bad.error()).find("index.vntext:"), std::string::npos);
}

}  // namespace asset_index_test
