/*
 * Fixes the exact text that reading and writing documents and tables must give, error messages
 * included. The canonical tests feed loosely laid out source through a reader, look at the parsed
 * struct and compare the writer's output with a full expected string. The others go through the
 * accepted and refused forms of the root's attributes and the cases with nothing to hold.
 */
#include "vorn/data/doc.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/diag.hpp"

namespace data = vorn::data;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;

namespace {

// Has 32 hex digits, the length an identifier must have to parse.
const std::string kBase = "0123456789abcdef0123456789abcdef";

TEST(DataDoc, ReadsAndWritesCanonically) {
  // The uneven spacing, the fields sharing a line and the child block named extra are the point of
  // this input: the output must lose all three.
  const std::string src = "data  version=1 type=\"game.Enemy\"\n  base=asset(\"" + kBase +
                          "\") {\n  hp=100\n speed=2.5\n  name=\"Orc\" extra { x=1 }\n  tags=[a, b]\n}";
  auto d = data::ParseDoc(src, "enemies/orc.vndata");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Type, "game.Enemy");
  EXPECT_EQ(d->Base.String(), kBase);
  ASSERT_EQ(d->Fields.size(), 4u);  // the child object is not a field
  EXPECT_EQ(d->Fields[0].Name, "hp");
  EXPECT_EQ(d->Fields[3].Name, "tags");
  const std::string want = "data version=1 type=\"game.Enemy\" base=asset(\"" + kBase +
                           "\") {\n  hp=100\n  speed=2.5\n  name=\"Orc\"\n  tags=[a, b]\n}\n";
  EXPECT_EQ(data::WriteDoc(*d), want);
  // Canonical text must be a fixed point: reading it and writing it again changes nothing.
  auto again = data::ParseDoc(want, "x");
  ASSERT_TRUE(again);
  EXPECT_EQ(data::WriteDoc(*again), want);
}

TEST(DataDoc, VersionsTypesAndBases) {
  struct Case {
    std::string src;
    std::string text;  // the error's text, or "" for success
  };
  // Each source is parsed under the path "p", which is why the expected texts carry path=p. In the
  // last case the text is six characters long, so the end of file is reported at column 7.
  const Case cases[] = {
      {"data type=\"T\" {}", ""},
      {"data version=1.5 type=\"T\" {}", ""},
      {"data version=0 type=\"T\" {}", ""},
      {"data version=2 type=\"T\" {}", "asset.bad_artifact: data document was written by a newer engine path=p"},
      {"data version=1 type=Enemy {}", "asset.bad_artifact: data document has no type path=p"},
      {"data version=1 type=\"\" {}", "asset.bad_artifact: data document has no type path=p"},
      {"data version=1 {}", "asset.bad_artifact: data document has no type path=p"},
      {"table type=\"T\" {}", "asset.bad_artifact: not a data document path=p head=table"},
      {"data type=\"T\" base=\"" + kBase + "\" {}", ""},
      {"data type=\"T\" base=asset(\"xyz\") {}",
       "asset.bad_artifact: malformed base reference path=p: ids.bad_format: identifier must be 32 hex characters "
       "len=3"},
      {"data type=\"T\" base=5 {}", ""},  // a number carries no text: no base
      {"data {", "p:1:7: unexpected end of file, expected '}'"},
  };
  for (const auto& c : cases) {
    auto d = data::ParseDoc(c.src, "p");
    if (c.text.empty()) {
      // The message is only evaluated when the check fails, so error() is not called on a document
      // that parsed.
      EXPECT_TRUE(d) << c.src << ": " << d.error().Text();
    } else {
      // Must be an ASSERT, as the next line reads error(), which a successful result does not
      // have.
      ASSERT_FALSE(d) << c.src;
      EXPECT_EQ(d.error().Text(), c.text) << c.src;
    }
  }
  auto bad = data::ParseDoc("data version=3 type=\"T\" {}", "p");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errs::Has(bad.error(), "asset.bad_artifact"));
  auto diag = data::ParseDoc("data {", "p");
  ASSERT_FALSE(diag);
  // The parser's own error type must survive the trip through ParseDoc, not just its text.
  EXPECT_NE(diag.error().As<vt::Diag>(), nullptr);
}

TEST(DataDoc, ZeroBaseIsNoBase) {
  // The identifier is well formed, so this is no error, yet the base must vanish from the written
  // text.
  auto d = data::ParseDoc("data type=\"T\" base=asset(\"" + std::string(32, '0') + "\") { a=1 }", "p");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Base.IsZero());
  EXPECT_EQ(data::WriteDoc(*d), "data version=1 type=\"T\" {\n  a=1\n}\n");
  data::Doc empty{"T", {}, {}};
  EXPECT_EQ(data::WriteDoc(empty), "data version=1 type=\"T\" {}\n");
}

TEST(DataTable, ReadsAndWritesCanonically) {
  const std::string src = R"(table version=1 type="game.Item" {
  row "sword" { damage=5 weight=1.5 }
  note { x=1 }
  row { damage=1 }
  row "empty" {}
  row "sword" { damage=6 }
  stray=1
})";
  auto t = data::ParseTable(src, "items.vntable");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ(t->Type, "game.Item");
  // Of the five blocks only note is dropped. The row without a label and the second "sword" stay,
  // because judging identifiers is left to the library, and the field stray is lost as a table
  // holds no fields of its own.
  ASSERT_EQ(t->Rows.size(), 4u);
  EXPECT_EQ(t->Rows[0].ID, "sword");
  EXPECT_EQ(t->Rows[0].Fields.size(), 2u);
  EXPECT_EQ(t->Rows[1].ID, "");
  EXPECT_EQ(t->Rows[3].ID, "sword");
  const std::string want = R"(table version=1 type="game.Item" {
  row "sword" {
    damage=5
    weight=1.5
  }
  row {
    damage=1
  }
  row "empty" {}
  row "sword" {
    damage=6
  }
}
)";
  EXPECT_EQ(data::WriteTable(*t), want);
  EXPECT_EQ(data::WriteTable(data::TableDoc{"T", {}}), "table version=1 type=\"T\" {}\n");

  // The table reader shares the root check, so its messages differ from the document's only in the
  // head word.
  auto wrong = data::ParseTable("data type=\"T\" {}", "p");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "asset.bad_artifact: not a table document path=p head=data");
  auto newer = data::ParseTable("table version=7 type=\"T\" {}", "p");
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().Text(), "asset.bad_artifact: table document was written by a newer engine path=p");
  auto untyped = data::ParseTable("table version=1 {}", "p");
  ASSERT_FALSE(untyped);
  EXPECT_EQ(untyped.error().Text(), "asset.bad_artifact: table document has no type path=p");
}

}  // namespace
