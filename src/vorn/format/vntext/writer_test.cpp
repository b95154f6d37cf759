/*
 * Pins the text the vntext writer produces and checks that the parser can read it back. Tables and
 * literal documents fix the text of values and the layout of nodes; other tests write a tree or a
 * float, parse the result and compare it with the start. A very deep tree checks that nesting does
 * not exhaust the native stack. The emitter is driven over the same trees as Write, whose output
 * serves as its expected text.
 */
#include "vorn/format/vntext/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/format/vntext/parser.hpp"

namespace vt = vorn::format::vntext;

namespace {

vt::Field field(std::string name, vt::Value v) { return vt::Field{std::move(name), std::move(v), {}}; }

TEST(FormatValue, Kinds) {
  struct Case {
    vt::Value v;
    std::string want;
  };
  // The float rows mark where plain notation ends: 123456 and 0.0001 stay plain, 1234567 and
  // 0.00001 take an exponent of at least two digits. The same third prints as 0.33333334 when made
  // by Float32 and as 0.3333333432674408 when widened to a double, so the value's Single flag
  // decides the digits. 16777217 has no 32-bit float and becomes 16777216 before it is written.
  const Case cases[] = {
      {vt::Int(0), "0"},
      {vt::Int(-42), "-42"},
      {vt::Int(INT64_MIN), "-9223372036854775808"},
      {vt::Float64(0.5), "0.5"},
      {vt::Float64(100), "100"},
      {vt::Float64(1.0), "1"},
      {vt::Float64(123456), "123456"},
      {vt::Float64(1234567), "1.234567e+06"},
      {vt::Float64(0.0001), "0.0001"},
      {vt::Float64(0.00001), "1e-05"},
      {vt::Float64(2.5e-7), "2.5e-07"},
      {vt::Float64(1e21), "1e+21"},
      {vt::Float64(1e100), "1e+100"},
      {vt::Float64(-0.0), "-0"},
      {vt::Float64(NAN), "NaN"},
      {vt::Float64(INFINITY), "+Inf"},
      {vt::Float64(-INFINITY), "-Inf"},
      {vt::Float64(0.1), "0.1"},
      {vt::Float32(0.1f), "0.1"},
      {vt::Float32(1.0f / 3.0f), "0.33333334"},
      {vt::Float32(16777217.0f), "1.6777216e+07"},
      {vt::Float64(double(1.0f / 3.0f)), "0.3333333432674408"},
      {vt::Bool(true), "true"},
      {vt::Bool(false), "false"},
      {vt::Value(), "false"},
      {vt::String(""), "\"\""},
      {vt::String("a\"b\\c\nd\te\rf"), R"("a\"b\\c\nd\te\u000df")"},
      {vt::String(std::string("\x01\x7f\xC3\xA9", 4)), "\"\\u0001\x7f\xC3\xA9\""},
      // Long strings: escapes after the first eight bytes, high bytes and 0x7F kept.
      {vt::String("0123456789abcdef\x01xyz"), "\"0123456789abcdef\\u0001xyz\""},
      {vt::String("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\"!"),
       "\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\\\"!\""},
      {vt::String("abcdefgh\\ijklmnop\x1f"), "\"abcdefgh\\\\ijklmnop\\u001f\""},
      {vt::Color(0x000000ff), "#000000ff"},
      {vt::Color(0xFF8000AB), "#ff8000ab"},
      {vt::Ident("Walk.Fast"), "Walk.Fast"},
      {vt::MakeText(vt::KindAssetRef, "ab"), "asset(\"ab\")"},
      {vt::MakeText(vt::KindNodeRef, "c\"d"), "node(\"c\\\"d\")"},
      {vt::List({}), "[]"},
      {vt::List({vt::Int(1), vt::String("x"), vt::List({})}), "[1, \"x\", []]"},
      {vt::Struct({}), "{}"},
      {vt::Struct({field("x", vt::Int(1)), field("y", vt::Struct({field("z", vt::List({vt::Struct({})}))}))}),
       "{ x=1 y={ z=[{}] } }"},
      {vt::List({vt::Struct({field("a", vt::Int(1))}), vt::Struct({field("b", vt::Int(2))})}), "[{ a=1 }, { b=2 }]"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each wrong
  // row.
  for (const auto& c : cases) EXPECT_EQ(vt::FormatValue(c.v), c.want);
}

TEST(Write, Layout) {
  vt::Node n;
  n.Head = "a";
  n.Label = "b";
  n.Attrs = {field("x", vt::Int(1))};
  n.Fields = {field("y", vt::Int(2))};
  n.Blocks.emplace_back().Head = "c";
  EXPECT_EQ(vt::Write(n), "a \"b\" x=1 {\n  y=2\n  c {}\n}\n");

  vt::Node leaf;
  leaf.Head = "only";
  EXPECT_EQ(vt::Write(leaf), "only {}\n");

  // Only children: the braces still open and close at the node's own indent.
  vt::Node outer;
  outer.Head = "o";
  outer.Blocks.emplace_back().Head = "mid";
  // m2 refers into outer.Blocks, so it is filled before anything else is appended there; growing
  // the list could leave the reference dangling.
  vt::Node& m2 = outer.Blocks.emplace_back();
  m2.Head = "m2";
  m2.Label = "q\"\nl";
  m2.Blocks.push_back(leaf);
  // The quote and the line feed in the label come out escaped, which keeps the head on one line.
  // The leaf sits two levels down and is indented by four spaces.
  EXPECT_EQ(vt::Write(outer), "o {\n  mid {}\n  m2 \"q\\\"\\nl\" {\n    only {}\n  }\n}\n");

  // Fields always come before children.
  auto r = vt::Parse("r { k {} f=1 }", "t");
  ASSERT_TRUE(r);
  EXPECT_EQ(vt::Write(*r), "r {\n  f=1\n  k {}\n}\n");
}

TEST(Write, ReadsBackToAnEqualTree) {
  vt::Node n;
  n.Head = "doc";
  n.Label = "with \"quotes\"\tand\nbreaks \xE2\x82\xAC";
  n.Attrs = {field("version", vt::Int(1)), field("big", vt::Float64(1e21)), field("f", vt::Float64(0.1))};
  // The length 4 is needed because the bytes include a NUL: built from the bare literal, the
  // string would stop after two bytes and the NUL would go untested.
  n.Fields = {field("s", vt::String(std::string("\x01\x7f\0z", 4))), field("c", vt::Color(0xff)),
              field("r", vt::AssetRef({1, 2})), field("l", vt::List({vt::Ident("A"), vt::Struct({field("x", vt::Float64(-2.5e-7))})}))};
  vt::Node& child = n.Blocks.emplace_back();
  child.Head = "row";
  child.Fields = {field("e", vt::Struct({}))};
  std::string text = vt::Write(n);
  auto back = vt::Parse(text, "t");
  ASSERT_TRUE(back) << back.error().Text() << "\n" << text;
  EXPECT_EQ(*back, n);
  // Writing the parsed tree again must give the same bytes, which shows that the layout is a fixed
  // point as well as readable.
  EXPECT_EQ(vt::Write(*back), text);

  // The exceptions: whole floats below a million read back as integers, Single reads
  // back false, negative zero as the integer 0, none as false, NaN as an identifier.
  struct Case {
    vt::Value v;
    vt::Value back;
  };
  // Float64(1.0) is written as "1", which carries no mark of a float and so parses as an integer,
  // while 1e6 is written with an exponent and stays a float.
  const Case cases[] = {
      {vt::Float64(1.0), vt::Int(1)},
      {vt::Float64(1e6), vt::Float64(1e6)},
      {vt::Float32(0.5f), vt::Float64(0.5)},
      {vt::Float64(-0.0), vt::Int(0)},
      {vt::Value(), vt::Bool(false)},
      {vt::Float64(NAN), vt::Ident("NaN")},
  };
  for (const auto& c : cases) {
    auto v = vt::ParseValue(vt::FormatValue(c.v), "t");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.back) << vt::FormatValue(c.v);
  }
  // Infinity is written as "+Inf", which the parser takes for a number and refuses at its first
  // character, so the value can be written but not read back.
  auto inf = vt::ParseValue(vt::FormatValue(vt::Float64(INFINITY)), "t");
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().Text(), "t:1:1: malformed number");
}

TEST(Write, FloatsReadBackExactly) {
  // Shortest forms must convert back to the same bits, across magnitudes.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  // The xorshift steps start from a fixed non-zero seed, so each run tries the same numbers and
  // the state cannot become zero and stick there.
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Taking the raw bits as a double spreads the samples over the exponents instead of crowding
    // them into one range. Bit patterns for NaN and infinity are skipped, since neither reads back
    // as a float.
    double d = std::bit_cast<double>(x);
    if (!std::isfinite(d)) continue;
    auto v = vt::ParseValue(vt::FormatValue(vt::Float64(d)), "t");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->AsFloat(), d) << vt::FormatValue(vt::Float64(d));
    float f = std::bit_cast<float>(uint32_t(x >> 32));
    if (!std::isfinite(f)) continue;
    auto w = vt::ParseValue(vt::FormatValue(vt::Float32(f)), "t");
    ASSERT_TRUE(w);
    // The digits are only as many as a 32-bit float needs, so the parsed double may differ from f;
    // narrowing it must still land on f exactly.
    ASSERT_EQ(float(w->AsFloat()), f) << vt::FormatValue(vt::Float32(f));
  }
}

TEST(Write, DeepTreesAndValues) {
  // Indentation makes the text of a deep tree grow with the square of its depth, so the
  // tree is shallower than the list inside it.
  vt::Node root;
  root.Head = "n";
  vt::Node* cur = &root;
  constexpr int kNodes = 3000;
  for (int i = 0; i < kNodes; ++i) {
    // Each parent gets exactly one child and is not grown again, so cur stays valid while the
    // chain is built downwards.
    cur = &cur->Blocks.emplace_back();
    cur->Head = "n";
  }
  constexpr int kDepth = 100000;
  std::string deepList(kDepth, '[');
  deepList.append(kDepth, ']');
  vt::Value v = vt::List({});
  // The count starts at 1 because the empty list made above is already the innermost "[]" of the
  // expected text; 99999 wraps around it give the 100000 levels.
  for (int i = 1; i < kDepth; ++i) {
    vt::ValueList items;
    // Moving the value into its new parent keeps each step cheap; an initializer list would copy
    // the whole nest built so far at each level.
    items.push_back(std::move(v));
    v = vt::List(std::move(items));
  }
  cur->Fields.push_back(field("l", std::move(v)));
  std::string out = vt::Write(root);
  // The head lines, the leaf's field line and the closing lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * (kNodes + 1) + 1);
  EXPECT_NE(out.find("l=" + deepList + "\n"), std::string::npos);
}

}  // namespace

namespace {

// Streams n through an emitter the way a large-document writer would: alternate children
// go through Begin/End (recursively), the others as whole blocks, and lists of Float32
// values through FieldFloats.
void emitNode(vt::Emitter& e, const vt::Node& n, bool whole) {
  if (whole) {
    e.Block(n);
    return;
  }
  // The calls follow the order the emitter needs: attributes while the head line is open, then
  // fields, then children. The first field or child ends the head line, after which an attribute
  // would land in the body.
  e.Begin(n.Head, n.Label);
  for (const vt::Field& a : n.Attrs) e.Attr(a.Name, a.Value);
  for (const vt::Field& f : n.Fields) {
    const auto& v = f.Value;
    // An empty list goes through Field, and so does a list with even one element that is not
    // Single; the floats gathered in xs are then not used.
    bool floats = v.Kind() == vt::KindList && !v.List().empty();
    std::vector<float> xs;
    if (floats)
      for (const vt::Value& x : v.List()) {
        floats = floats && x.Single();
        xs.push_back(float(x.Float()));
      }
    if (floats)
      e.FieldFloats(f.Name, xs);
    else
      e.Field(f.Name, v);
  }
  // Children at even positions are streamed and those at odd positions are written whole, so both
  // ways of writing have to agree on indentation next to each other.
  for (size_t i = 0; i < n.Blocks.size(); ++i) emitNode(e, n.Blocks[i], i % 2 == 1);
  e.End();
}

TEST(Emitter, StreamsTheSameTextAsTheTreeWriter) {
  const char* docs[] = {
      "scene version=1 {}\n",
      "scene version=1 {\n  node \"a\" name=\"A\" {\n    transform {\n      position=[1.5, 2]\n"
      "      rotation=0.1\n      scale=[1, 1]\n    }\n    component \"Sprite\" version=1 {}\n"
      "    component \"T\" version=2 {\n      tags=[]\n      s={ a=1 b=[0.5, \"x\"] }\n    }\n"
      "    node \"b\" {\n      node \"c\" {}\n      node \"d\" {\n        x=1\n      }\n"
      "      node \"e\" {}\n    }\n  }\n  node \"f\" enabled=false {}\n}\n",
  };
  for (const char* text : docs) {
    auto doc = vt::Parse(text, "t");
    ASSERT_TRUE(doc) << text;
    std::string streamed = "prefix\n";
    {
      // The emitter keeps spare room at the end of the string and cuts it off in its destructor,
      // so the scope must close before the text is compared. The prefix checks that existing text
      // is kept.
      vt::Emitter e(streamed);
      emitNode(e, *doc, false);
    }
    EXPECT_EQ(streamed, "prefix\n" + vt::Write(*doc)) << text;
  }
  // Parsed floats are doubles, so lists of 32-bit floats are tried on a built tree:
  // FieldFloats prints exactly what a list of Float32 values prints.
  vt::Node n;
  n.Head = "t";
  vt::ValueList items;
  for (float f : {0.1f, 1.0f / 3.0f, -0.0f, 16777217.0f}) items.push_back(vt::Float32(f));
  n.Fields.push_back(field("v", vt::List(std::move(items))));
  n.Fields.push_back(field("none", vt::List({})));
  std::string streamed;
  {
    vt::Emitter e(streamed);
    emitNode(e, n, false);
  }
  EXPECT_EQ(streamed, vt::Write(n));
}

}  // namespace
