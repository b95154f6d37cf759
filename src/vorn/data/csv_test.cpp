/*
 * Tests the CSV dialect by itself, then the export and import of a sample table, then import on
 * cut and mutated text. The fixture holds the registry and a table of three rows, and its helpers
 * turn results into plain values while recording unexpected outcomes. The fuzz fixture builds on
 * it: its seed extends the exported table, and one check routine judges both failures and
 * successes. Expected error texts are compared in full in the table-driven tests, so a change of
 * wording in the code must be matched here.
 */
#include "vorn/data/csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/data/test_types_test.hpp"

namespace {

namespace data = vorn::data;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using strs::testing::Rng;

// Lower-case hexadecimal, the form in which the exported text is expected; a conversion case below
// reads the same digits in upper case.
const std::string kIcon = "0123456789abcdef0123456789abcdef";

using Records = std::vector<std::vector<std::string>>;

TEST(CSVDialect, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string cell, out;
  };
  const Case cases[] = {
      {"plain words", "plain words"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" lead", "\" lead\""},
      {"\tlead", "\"\tlead\""},
      {"\u00a0lead", "\"\u00a0lead\""},
      {"trail ", "trail "},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The second cell keeps the record from being a blank line when the tested cell is empty: it
    // is then written as ",z", which reads back as two cells.
    const std::vector<std::string> rec{c.cell, "z"};
    data::appendCSVRecord(out, rec);
    EXPECT_EQ(out, c.out + ",z\n") << c.cell;
    auto back = data::readCSV(out);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(*back, Records{rec}) << c.cell;
  }
}

TEST(CSVDialect, Reading) {
  struct Case {
    std::string src;
    Records want;
    std::string err;  // the error's text when the read fails
  };
  // The cases pin down where records and cells end: blank lines vanish, a comma before a break
  // leaves an empty cell, a lone carriage return is data, and a line break inside quotes moves the
  // line number of later errors.
  const Case cases[] = {
      {"", {}, ""},
      {"a,b\r\n1,2\n\n\r\n3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, ""},
      {" a, b\n", {{" a", " b"}}, ""},
      {"a,\n,\n", {{"a", ""}, {"", ""}}, ""},
      {"\"x\r\n\"\"y\",z\n", {{"x\r\n\"y", "z"}}, ""},
      {"a\rb,c\n", {{"a\rb", "c"}}, ""},
      {"a,b\n1\n", {}, "record 2 on line 2 has 1 fields, the first has 2"},
      {"a,\"x\ny\"\n1,2,3\n", {}, "record 2 on line 3 has 3 fields, the first has 2"},
      {"ab\"c\n", {}, "line 1, column 3: bare \" in an unquoted field"},
      {"x\n\"a\"b\n", {}, "line 2, column 4: text after the closing \" of a quoted field"},
      {"x\n\"a\" \n", {}, "line 2, column 4: text after the closing \" of a quoted field"},
      {"x\ny,\"abc", {}, "line 2, column 3: quoted field has no closing \""},
  };
  for (const auto& c : cases) {
    auto r = data::readCSV(c.src);
    // An empty err marks a case that must succeed; otherwise want is ignored.
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.src << ": " << r.error().Text();
      EXPECT_EQ(*r, c.want) << c.src;
    } else {
      ASSERT_FALSE(r) << c.src;
      EXPECT_EQ(r.error().Text(), c.err) << c.src;
    }
  }
}

TEST(CSVDialect, EveryCutOfATrickyTextReadsOrFailsCleanly) {
  // The text combines doubled quotes, a comma and breaks inside quotes, a blank line, and empty
  // cells both quoted and bare, so cuts fall in many states of the reader.
  const std::string src = "id,\"a,\"\"b\"\"\r\nc\",x\r\n\r\n\"\",\" y\n\"\"q\"\"\",\n";
  for (size_t n = 0; n <= src.size(); ++n) {
    auto r = data::readCSV(std::string_view(src).substr(0, n));
    if (!r) {
      // Syntax errors begin with the line, and a wrong field count names it after the record
      // number, so this word is found in either.
      EXPECT_NE(r.error().Text().find("line "), std::string::npos) << n;
    }
  }
  auto all = data::readCSV(src);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(*all, (Records{{"id", "a,\"b\"\r\nc", "x"}, {"", " y\n\"q\"", ""}}));
}

class CSVTest : public ::testing::Test {
 protected:
  // Each test gets its own fixture object and asks for the registry anew.
  std::shared_ptr<vorn::schema::Registry> reg = game::dataRegistry();

  static data::TableRow row(std::string id, std::vector<vt::Field> fields) {
    data::TableRow r;
    r.ID = std::move(id);
    for (auto& f : fields) r.Fields.push_back(std::move(f));
    return r;
  }
  static vt::Field fld(std::string name, vt::Value v) { return vt::Field{std::move(name), std::move(v), {}}; }

  // The first row fills the eight columns and adds a list that has none; the second fills two,
  // with the tier as a number instead of a name; the third is empty. Fields are listed in the
  // type's order, because import sorts them so and the round trip compares them in sequence.
  data::TableDoc enemies() {
    data::TableDoc t;
    t.Type = "game.Enemy";
    t.Rows.push_back(row("orc", {fld("hp", vt::Int(50)), fld("xp", vt::Int(-7)), fld("speed", vt::Float32(0.1f)),
                                 fld("weight", vt::Float64(0.1)), fld("boss", vt::Bool(true)),
                                 fld("name", vt::String("Orc, \"big\"")), fld("tier", vt::Ident("Rare")),
                                 fld("icon", vt::AssetRef(*ids::ParseAssetID(kIcon))),
                                 fld("size", vt::List({vt::Float32(1), vt::Float32(2)}))}));
    t.Rows.push_back(row("imp", {fld("name", vt::String(" tiny")), fld("tier", vt::Int(1))}));
    t.Rows.push_back(row("bat", {}));
    return t;
  }
  std::string exported(const data::TableDoc& t) {
    auto out = data::ExportCSV(*reg, t);
    // A failure is recorded without stopping, and the empty string lets the calling test go on.
    // The error is read only when the expectation fails.
    EXPECT_TRUE(out) << out.error().Text();
    return out ? *out : "";
  }
  data::TableDoc imported(const data::TableDoc& cur, std::string_view csv) {
    auto t = data::ImportCSV(*reg, cur, csv);
    EXPECT_TRUE(t) << csv << ": " << t.error().Text();
    return t ? *t : data::TableDoc{};
  }
  // The import runs over the sample table, so the type is known and the failure must come from the
  // CSV text itself.
  std::string importError(std::string_view csv) {
    auto t = data::ImportCSV(*reg, enemies(), csv);
    EXPECT_FALSE(t) << csv;
    return t ? "" : t.error().Text();
  }
};

TEST_F(CSVTest, ExportWritesThePlainSavedFieldsInTypeOrder) {
  data::TableDoc t = enemies();
  // Fields without a column, and one named id, are left out.
  t.Rows[2].Fields.push_back(fld("id", vt::String("x")));
  // These three are left out for lack of a column; the row must come out as if it had no fields.
  t.Rows[2].Fields.push_back(fld("rage", vt::Float32(1)));
  t.Rows[2].Fields.push_back(fld("bogus", vt::Int(1)));
  t.Rows[2].Fields.push_back(fld("drops", vt::List({vt::Int(1)})));
  // The header has nine names, so the empty row is its identifier and eight commas. The 32-bit 0.1
  // must print as 0.1, without the digits a widening to 64 bits would show.
  EXPECT_EQ(exported(t),
            "id,hp,xp,speed,weight,boss,name,tier,icon\n"
            "orc,50,-7,0.1,0.1,true,\"Orc, \"\"big\"\"\",Rare," + kIcon + "\n"
            "imp,,,,,,\" tiny\",1,\n"
            "bat,,,,,,,,\n");
  // Without rows the header is still written, since it comes from the type and not from the data.
  t.Rows.clear();
  EXPECT_EQ(exported(t), "id,hp,xp,speed,weight,boss,name,tier,icon\n");
}

TEST_F(CSVTest, UnknownRowTypes) {
  for (std::string type : {"game.Nope", "game.Stray", ""}) {
    data::TableDoc t;
    t.Type = type;
    auto out = data::ExportCSV(*reg, t);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Text(), "schema.unknown_type: unknown data type " + type);
    // The CSV is valid by itself, so the error shows that the row type is looked up before
    // anything else can fail.
    auto in = data::ImportCSV(*reg, t, "id\n");
    ASSERT_FALSE(in);
    EXPECT_EQ(in.error().Text(), "schema.unknown_type: unknown data type " + type);
  }
}

TEST_F(CSVTest, ImportOfTheExportGivesTheSameRows) {
  data::TableDoc t = enemies();
  // The same table serves as the current one, which is how the list without a column finds its way
  // back.
  data::TableDoc back = imported(t, exported(t));
  EXPECT_EQ(back.Type, "game.Enemy");
  ASSERT_EQ(back.Rows.size(), t.Rows.size());
  for (size_t i = 0; i < t.Rows.size(); ++i) {
    EXPECT_EQ(back.Rows[i].ID, t.Rows[i].ID);
    EXPECT_EQ(back.Rows[i].Fields, t.Rows[i].Fields) << t.Rows[i].ID;  // the vector carried over
  }
  // Field 2 is the speed. Equality of the numbers is not enough: the value must still be marked as
  // 32-bit after passing through text.
  EXPECT_TRUE(back.Rows[0].Fields[2].Value.Single());
}

TEST_F(CSVTest, ImportKeepsOnlyTheCSVRowsAndCarriesFieldsWithoutColumns) {
  data::TableDoc cur;
  cur.Type = "game.Enemy";
  // Two rows share the identifier a on purpose. Had this first one been used, zzz would be carried
  // over and size would be an empty list.
  cur.Rows.push_back(row("a", {fld("zzz", vt::Int(9)), fld("hp", vt::Int(1)), fld("size", vt::List({})),
                               fld("name", vt::String("old"))}));
  cur.Rows.push_back(row("gone", {fld("hp", vt::Int(2))}));
  cur.Rows.push_back(row("a", {fld("size", vt::List({vt::Int(3)})), fld("drops", vt::List({}))}));
  // Columns hp and name; row a takes size and drops from the last row a before, and the
  // unknown zzz goes last; an empty hp cell adds nothing.
  data::TableDoc out = imported(cur, " id ,name, hp\r\na,new,\nb,,7\n");
  ASSERT_EQ(out.Rows.size(), 2u);
  EXPECT_EQ(out.Rows[0].ID, "a");
  std::vector<std::string> names;
  for (const auto& f : out.Rows[0].Fields) names.push_back(f.Name);
  // The old hp is missing because its column exists but the cell is empty; the new name comes
  // first because the type's order decides, not the order of the CSV columns.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "size", "drops"}));
  EXPECT_EQ(out.Rows[0].Fields[0].Value, vt::String("new"));
  EXPECT_EQ(out.Rows[0].Fields[1].Value, vt::List({vt::Int(3)}));
  EXPECT_EQ(out.Rows[1].ID, "b");
  ASSERT_EQ(out.Rows[1].Fields.size(), 1u);
  EXPECT_EQ(out.Rows[1].Fields[0], fld("hp", vt::Int(7)));
  EXPECT_EQ(cur.Rows.size(), 3u);  // the current table is untouched

  // With no column but the identifier, both fields of the last row a are carried over.
  data::TableDoc carried = imported(cur, "id\na\n");
  ASSERT_EQ(carried.Rows.size(), 1u);
  EXPECT_EQ(carried.Rows[0].Fields.size(), 2u);

  // The row is first gathered as zzz, size, hp: carried fields, then the converted cell. Sorting
  // moves hp to the front and leaves the unknown name at the end.
  data::TableDoc unknownLast = imported(
      data::TableDoc{"game.Enemy", {row("a", {fld("zzz", vt::Int(9)), fld("size", vt::List({}))})}}, "id,hp\na,1\n");
  names.clear();
  for (const auto& f : unknownLast.Rows[0].Fields) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"hp", "size", "zzz"}));
}

TEST_F(CSVTest, CellsConvertByTheColumnsKind) {
  struct Case {
    std::string header, cell;
    vt::Value want;
  };
  // Cells are pasted into the text unchanged, so a value with quotes is given in its CSV form. The
  // limits sit at the edge: -2147483648 for 32 bits and 255 for the one-byte tier.
  const Case cases[] = {
      {"boss", "T", vt::Bool(true)},
      {"boss", "False", vt::Bool(false)},
      {"boss", "0", vt::Bool(false)},
      {"hp", "-2147483648", vt::Int(INT32_MIN)},
      {"hp", "+5", vt::Int(5)},
      {"xp", "9223372036854775807", vt::Int(INT64_MAX)},
      {"speed", "1e-3", vt::Float32(0.001f)},
      {"weight", "2.5E+2", vt::Float64(250)},
      {"name", "\"\"\"q\"\"\"", vt::String("\"q\"")},
      {"name", " x ", vt::String(" x ")},
      {"tier", "Rare", vt::Ident("Rare")},
      {"tier", "255", vt::Int(255)},
      {"icon", "0123456789ABCDEF0123456789ABCDEF", vt::AssetRef(*ids::ParseAssetID(kIcon))},
  };
  for (const auto& c : cases) {
    // The current table has no rows, so nothing is carried over and the one field found must come
    // from the cell.
    data::TableDoc out = imported(data::TableDoc{"game.Enemy", {}}, "id," + c.header + "\nr," + c.cell + "\n");
    ASSERT_EQ(out.Rows.size(), 1u);
    ASSERT_EQ(out.Rows[0].Fields.size(), 1u) << c.header << " " << c.cell;
    EXPECT_EQ(out.Rows[0].Fields[0], fld(c.header, c.want)) << c.header << " " << c.cell;
  }
}

TEST_F(CSVTest, ImportFailures) {
  struct Case {
    std::string csv, err;
  };
  // Header problems come first, then identifiers, malformed text and cells. 4294967297 is 2^32 +
  // 1, whose low 32 bits are 1, so a missing range check would quietly store 1.
  // 9223372036854775808 is one past the 64-bit limit and fails earlier, in the parse.
  const Case cases[] = {
      {"", "asset.import_failed: the first CSV column must be id"},
      {"Id,hp\n", "asset.import_failed: the first CSV column must be id"},
      {"hp,id\n", "asset.import_failed: the first CSV column must be id"},
      {"id, rage\n", "asset.import_failed: column  rage is not a CSV field of game.Enemy"},
      {"id,bogus\n", "asset.import_failed: column bogus is not a CSV field of game.Enemy"},
      {"id,size\n", "asset.import_failed: column size is not a CSV field of game.Enemy"},
      {"id,drops\n", "asset.import_failed: column drops is not a CSV field of game.Enemy"},
      {"id,hp\na,1\nb,2\n a ,3\n", "asset.import_failed: CSV line 4 has an empty or repeated id id=a"},
      {"id,hp\na,1\n\n\n ,3\n", "asset.import_failed: CSV line 3 has an empty or repeated id id="},
      {"id,hp\na,1,2\n", "asset.import_failed: malformed CSV: record 2 on line 2 has 3 fields, the first has 2"},
      {"id,hp\na\"b,1\n", "asset.import_failed: malformed CSV: line 2, column 2: bare \" in an unquoted field"},
      {"id,hp\na,1.5\n", "asset.import_failed: row a, column hp: \"1.5\" is not a 64-bit integer"},
      {"id,hp\na, 1\n", "asset.import_failed: row a, column hp: \" 1\" is not a 64-bit integer"},
      {"id,hp\na,4294967297\n", "asset.import_failed: row a, column hp: 4294967297 does not fit the field's 32-bit integer"},
      {"id,xp\na,9223372036854775808\n",
       "asset.import_failed: row a, column xp: \"9223372036854775808\" is not a 64-bit integer"},
      {"id,tier\na,256\n", "asset.import_failed: row a, column tier: 256 does not fit the field's 8-bit integer"},
      {"id,tier\na,-1\n", "asset.import_failed: row a, column tier: -1 does not fit the field's 8-bit integer"},
      {"id,tier\na,rare\n",
       "asset.import_failed: row a, column tier: \"rare\" is neither a value of game.Tier nor an integer"},
      {"id,boss\na,yes\n", "asset.import_failed: row a, column boss: \"yes\" is not a boolean"},
      {"id,speed\na,1e39\n", "asset.import_failed: row a, column speed: \"1e39\" is not a 32-bit float"},
      {"id,weight\na,inf\n", "asset.import_failed: row a, column weight: \"inf\" is not a 64-bit float"},
      {"id,icon\na,xyz\n",
       "asset.import_failed: row a, column icon: ids.bad_format: identifier must be 32 hex characters len=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(importError(c.csv), c.err) << c.csv;
}

// ---- truncated and mutated input ----------------------------------------------------

const char kInteresting[] = ",\"\r\n \t\\.-+eE019afAFxTt_\x00\x7f\xc2\xa0\xff";

std::string mutate(const std::string& s, Rng& r) {
  // The explicit length drops the terminating zero but keeps the zero byte inside the set; a view
  // made from the pointer alone would end at that byte.
  return strs::testing::Mutate(s, r, std::string_view(kInteresting, sizeof kInteresting - 1));
}

// Adds a seed text and a judge of single inputs to the table fixture; the tests feed the judge the
// seed, its cuts and its mutations.
class CSVFuzzTest : public CSVTest {
 protected:
  // A valid CSV with every column kind, quoted cells, a CRLF record, a blank line and a
  // cell with a line break.
  std::string seed() {
    // The appended records need nine cells each to match the exported header. The leading line
    // break follows the export's own line feed and so forms the blank line.
    return exported(enemies()) +
           "\r\n\"wolf, grey\",+3,-9,1e-3,2.5E+2,T,\"two\r\nlines \"\"q\"\"\",Rare,"
           "0123456789ABCDEF0123456789ABCDEF\r\n"
           "rat,0,,,,0,\" \",0,\n";
  }

  // One input: a failure is an import failure whose text says where the problem is; a
  // success exports and imports back to the same rows after one more round (a cell such
  // as 1e-400 or a repeated column settles on the first).
  void check(const std::string& csv) {
    const data::TableDoc cur = enemies();
    auto r = data::ImportCSV(*reg, cur, csv);
    if (!r) {
      const std::string text = r.error().Text();
      // The sample table's type is registered, so an unknown type cannot be the cause and the
      // import code is the only one expected.
      ASSERT_TRUE(errs::Has(r.error(), "asset.import_failed")) << text;
      // A wrong field count starts with the record, other malformed text with the line; the
      // remaining prefixes belong to identifiers, cells and the header.
      const std::string_view located[] = {
          "asset.import_failed: malformed CSV: line ",  "asset.import_failed: malformed CSV: record ",
          "asset.import_failed: CSV line ",             "asset.import_failed: row ",
          "asset.import_failed: column ",               "asset.import_failed: the first CSV column must be id",
      };
      EXPECT_TRUE(std::any_of(std::begin(located), std::end(located),
                              [&](std::string_view p) { return text.starts_with(p); }))
          << text;
      return;
    }
    // The lambda returns a table, so it uses EXPECT: the ASSERT macros return without a value.
    // After a failed step it hands back an empty table.
    auto round = [&](const data::TableDoc& t) {
      auto out = data::ExportCSV(*reg, t);
      EXPECT_TRUE(out) << out.error().Text();
      auto back = data::ImportCSV(*reg, t, out ? *out : "");
      EXPECT_TRUE(back) << (out ? *out : "") << ": " << back.error().Text();
      return back ? *back : data::TableDoc{};
    };
    // Only identifiers are compared after the first round, as the fields may still change. With
    // the header id,hp,hp and the row a,1,2 the import holds hp twice, the export writes 2, and
    // the next import holds hp once.
    data::TableDoc r2 = round(*r);
    ASSERT_EQ(r2.Rows.size(), r->Rows.size());
    for (size_t i = 0; i < r2.Rows.size(); ++i) EXPECT_EQ(r2.Rows[i].ID, r->Rows[i].ID);
    data::TableDoc r3 = round(r2);
    ASSERT_EQ(r3.Rows.size(), r2.Rows.size());
    for (size_t i = 0; i < r3.Rows.size(); ++i) {
      EXPECT_EQ(r3.Rows[i].ID, r2.Rows[i].ID);
      // From here on nothing may change: a table that came from an export must survive another
      // round exactly.
      EXPECT_EQ(r3.Rows[i].Fields, r2.Rows[i].Fields) << r2.Rows[i].ID;
    }
  }
};

TEST_F(CSVFuzzTest, SeedImports) {
  auto t = data::ImportCSV(*reg, enemies(), seed());
  ASSERT_TRUE(t) << t.error().Text();
  // Three rows come from the sample table and two from the appended records; the blank line adds
  // none.
  EXPECT_EQ(t->Rows.size(), 5u);
  check(seed());
}

TEST_F(CSVFuzzTest, EveryCutImportsOrFailsWithALocatedError) {
  const std::string s = seed();
  // Each position is tried from both sides: the front part breaks off inside a cell or record,
  // while the back part usually lacks a proper header. Both ends are included, so the empty text
  // and the whole seed are checked too.
  for (size_t n = 0; n <= s.size(); ++n) {
    SCOPED_TRACE(s.substr(0, n));
    check(s.substr(0, n));
    check(s.substr(n));
    // An ASSERT inside check returns only from check, so the loop has to look for the failure
    // itself and stop at the first bad input, whose text the trace shows.
    if (HasFailure()) return;
  }
}

TEST_F(CSVFuzzTest, MutationsImportOrFailWithALocatedError) {
  Rng r{0x9E3779B97F4A7C15ull};
  const std::string s = seed();
  // Every other input keeps the header whole, so that more of them reach the cells.
  const size_t body = s.find('\n') + 1;
  for (int i = 0; i < 6000; ++i) {
    // Odd rounds change only the bytes after the header's line feed, and even rounds may change
    // any part, which gives 3000 inputs of each sort.
    std::string m = i % 2 ? s.substr(0, body) + mutate(s.substr(body), r) : mutate(s, r);
    SCOPED_TRACE(m);
    check(m);
    if (HasFailure()) return;
  }
}

}  // namespace
