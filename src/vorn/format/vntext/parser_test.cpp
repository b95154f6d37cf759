#include "vorn/format/vntext/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "vorn/format/vntext/each.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vt = vorn::format::vntext;

namespace {

vt::Node mustParse(std::string_view src) {
  auto r = vt::Parse(src, "t");
  EXPECT_TRUE(r) << r.error().Text();
  return r ? std::move(*r) : vt::Node{};
}

TEST(Parse, Objects) {
  auto n = mustParse("scene {}");
  EXPECT_EQ(n.Head, "scene");
  EXPECT_EQ(n.Label, "");
  EXPECT_TRUE(n.Attrs.empty() && n.Fields.empty() && n.Blocks.empty());
  EXPECT_EQ(n.Pos, (vt::Pos{1, 1}));

  n = mustParse("scene \"Main\" version=1 {}");
  EXPECT_EQ(n.Label, "Main");
  ASSERT_EQ(n.Attrs.size(), 1u);
  EXPECT_EQ(n.Attrs[0].Name, "version");
  EXPECT_EQ(n.Attrs[0].Value, vt::Int(1));
  EXPECT_EQ(n.Attrs[0].Pos, (vt::Pos{1, 14}));

  // Attributes may span lines; a field, a child with an attribute, a labelled child, and
  // a child and a field sharing a name, each list keeping its own order.
  n = mustParse(R"(root
    x=1 {
  a = 1
  a b = 1 {}
  a "lbl" {}
  n { k=v }
  a = 2
})");
  ASSERT_EQ(n.Attrs.size(), 1u);
  ASSERT_EQ(n.Fields.size(), 2u);
  EXPECT_EQ(n.Fields[0].Name, "a");
  EXPECT_EQ(n.Fields[0].Pos, (vt::Pos{3, 3}));
  EXPECT_EQ(n.Fields[1].Value, vt::Int(2));
  ASSERT_EQ(n.Blocks.size(), 3u);
  EXPECT_EQ(n.Blocks[0].Head, "a");
  ASSERT_EQ(n.Blocks[0].Attrs.size(), 1u);
  EXPECT_EQ(n.Blocks[0].Attrs[0].Name, "b");
  EXPECT_EQ(n.Blocks[0].Pos, (vt::Pos{4, 3}));
  EXPECT_EQ(n.Blocks[1].Label, "lbl");
  ASSERT_EQ(n.Blocks[2].Fields.size(), 1u);
  EXPECT_EQ(n.Blocks[2].Fields[0].Value, vt::Ident("v"));
}

TEST(Parse, Values) {
  struct Case {
    std::string src;
    vt::Value want;
  };
  const Case cases[] = {
      {"42", vt::Int(42)},
      {"-3.5", vt::Float64(-3.5)},
      {"1e6", vt::Float64(1e6)},
      {"true", vt::Bool(true)},
      {"false", vt::Bool(false)},
      {"True", vt::Ident("True")},
      {"Enemy.Kind", vt::Ident("Enemy.Kind")},
      {"\"s\\n\"", vt::String("s\n")},
      {"#000000ff", vt::Color(0xff)},
      {"asset(\"0123\")", vt::MakeText(vt::KindAssetRef, "0123")},
      {"node ( \"\" )", vt::MakeText(vt::KindNodeRef, "")},
      {"[]", vt::List({})},
      {"[1, [2, \"x\"], {}]", vt::List({vt::Int(1), vt::List({vt::Int(2), vt::String("x")}), vt::Struct({})})},
      {"{}", vt::Struct({})},
      {"{ x=1 y={ z=[] } }", vt::Struct({{"x", vt::Int(1), {}},
                                         {"y", vt::Struct({{"z", vt::List({}), {}}}), {}}})},
  };
  for (const auto& c : cases) {
    auto v = vt::ParseValue(c.src, "t");
    ASSERT_TRUE(v) << c.src << ": " << v.error().Text();
    EXPECT_EQ(*v, c.want) << c.src;
  }
  // Struct fields keep their positions.
  auto v = vt::ParseValue("{ x=1\n y=2 }", "t");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Obj()[1].Pos, (vt::Pos{2, 2}));
  // The keywords are values only in value position.
  auto n = mustParse("node node=node(\"a\") { asset=true }");
  EXPECT_EQ(n.Head, "node");
  EXPECT_EQ(n.Attrs[0].Value.Kind(), vt::KindNodeRef);
  EXPECT_EQ(n.Fields[0].Name, "asset");
}

TEST(Parse, Failures) {
  struct Case {
    std::string src;
    std::string want;
  };
  const Case cases[] = {
      {"", "t:1:1: expected object name, got end of file"},
      {"  \n", "t:2:1: expected object name, got end of file"},
      {"42 {}", "t:1:1: expected object name, got number 42"},
      {"a {} b {}", "t:1:6: unexpected identifier b after top-level object"},
      {"a {} }", "t:1:6: unexpected '}' after top-level object"},
      {"a x {}", "t:1:5: expected '=', got '{'"},
      {"a \"l\" \"m\" {}", "t:1:7: expected '{', got string"},
      {"a {", "t:1:4: unexpected end of file, expected '}'"},
      {"a { x=1", "t:1:8: unexpected end of file, expected '}'"},
      {"a { 1 }", "t:1:5: expected field or block, got number 1"},
      {"a { #00000000 }", "t:1:5: expected field or block, got color"},
      {"a { x= }", "t:1:8: expected value, got '}'"},
      {"a { x=", "t:1:7: expected value, got end of file"},
      {"a { x=[1, 2,] }", "t:1:13: expected value, got ']'"},
      {"a { x=[1 2] }", "t:1:10: expected ',' or ']' in list, got number 2"},
      {"a { x={ x=1, y=2 } }", "t:1:12: expected field name in struct, got ','"},
      {"a { x=asset(abc) }", "t:1:13: asset reference needs a quoted identifier"},
      {"a { x=node \"a\" }", "t:1:12: expected '(', got string"},
      {"a { x=node(\"a\" }", "t:1:16: expected ')', got '}'"},
      {"a { x=1 ; }", "t:1:9: unexpected character \";\""},
      // A lexer failure in the token read ahead passes through unchanged.
      {"a { x #12 }", "t:1:7: color must be 8 hex digits, got 2"},
      {"a {}\n#1", "t:2:1: color must be 8 hex digits, got 1"},
  };
  const Case values[] = {
      {"[1, 2] 3", "t:1:8: unexpected number 3 after the value"},
      {"", "t:1:1: expected value, got end of file"},
      {"=", "t:1:1: expected value, got '='"},
  };
  auto check = [](const Case& c, auto parse) {
    auto r = parse(c.src, "t");
    ASSERT_FALSE(r) << c.src;
    EXPECT_NE(r.error().template As<vt::Diag>(), nullptr);
    EXPECT_EQ(r.error().Text(), c.want) << c.src;
  };
  for (const auto& c : cases) check(c, vt::Parse);
  for (const auto& c : values) check(c, vt::ParseValue);
  // Reading child by child fails the same way.
  struct ignore final : vt::ObjectSink {
    vorn::core::errs::Status Head(const vt::Node&) override { return {}; }
    vorn::core::errs::Status Child(vt::Node&) override { return {}; }
  } sink;
  for (const auto& c : cases)
    check(c, [&](std::string_view src, std::string_view name) { return vt::ParseEach(src, name, sink); });
  // And so does the read for syntax alone.
  for (const auto& c : cases) check(c, vt::CheckSyntax);
}

// Children of the top-level object reach the sink one by one, after its head and
// attributes and before the text that follows them is read.
TEST(Parse, EachHandsOverChildrenAsTheyAreRead) {
  const std::string src = R"(scene "S" version=1 {
  a=1
  node "x" name="A" { transform { position=[1, 2] } }
  b=[1, {k=v}]
  node "y" { child { l=[3] } }
  other { }
})";
  struct recorder final : vt::ObjectSink {
    std::vector<std::string> events;
    std::vector<vt::Node> kept;
    int failAt = -1;
    vorn::core::errs::Status Head(const vt::Node& root) override {
      events.push_back("head " + root.Head + " " + root.Label + " " + std::to_string(root.Attrs.size()));
      return {};
    }
    vorn::core::errs::Status Child(vt::Node& child) override {
      events.push_back("child " + child.Head + " " + child.Label);
      if (int(kept.size()) == failAt) return std::unexpected(vorn::core::errs::New("test.stop", "stop here"));
      kept.push_back(std::move(child));  // outlives the read and its arena
      return {};
    }
  };
  const vt::Node whole = mustParse(src);
  recorder r;
  auto root = vt::ParseEach(src, "t", r);
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(r.events, (std::vector<std::string>{"head scene S 1", "child node x", "child node y", "child other "}));
  EXPECT_TRUE(root->Blocks.empty());
  EXPECT_EQ(root->Fields, whole.Fields);
  EXPECT_EQ(root->Attrs, whole.Attrs);
  ASSERT_EQ(r.kept.size(), whole.Blocks.size());
  for (size_t i = 0; i < r.kept.size(); ++i) EXPECT_TRUE(r.kept[i] == whole.Blocks[i]) << i;
  EXPECT_EQ(vt::Write(r.kept[1]), vt::Write(whole.Blocks[1]));

  // The sink's error ends the read at once and comes back unchanged.
  recorder stop;
  stop.failAt = 1;
  auto failed = vt::ParseEach(src, "t", stop);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "test.stop: stop here");
  EXPECT_EQ(stop.events.size(), 3u);

  // A fault of the text after some children: those were handed over, then the diagnostic.
  recorder cut;
  auto bad = vt::ParseEach("scene { node \"x\" { } node \"y\" { x= } }", "t", cut);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "t:1:36: expected value, got '}'");
  EXPECT_EQ(cut.events, (std::vector<std::string>{"head scene  0", "child node x"}));
}

// The reader reuses the child it hands over, and its arena when the sink kept nothing of
// it: whether a sink keeps all, none, every other child or only a child's own children,
// each child reads as in a whole parse (a label or list of the one before never shows
// through), and what it kept stays whole after later children were read.
TEST(Parse, EachChildReadsWholeWhateverTheSinkKept) {
  const std::string src = R"(scene v=1 {
  node "x" name="A" { transform { position=[1, 2] } a=[1, {k="a long text that is not kept inline"}] }
  node { }
  other "l" s={a=1 b=[2, 3]} { deep { deeper { x=1 } } }
  node "y" { leaf { } }
  node { c=#ff00ffff }
})";
  enum class keep { All, None, EveryOther, Blocks };
  struct picky final : vt::ObjectSink {
    keep what;
    std::vector<std::string> seen;
    std::vector<vt::Node> kept;
    std::vector<vt::NodeList> blocks;
    vorn::core::errs::Status Head(const vt::Node&) override { return {}; }
    vorn::core::errs::Status Child(vt::Node& child) override {
      seen.push_back(vt::Write(child));
      const bool all = what == keep::All || (what == keep::EveryOther && seen.size() % 2 == 1);
      if (all) kept.push_back(std::move(child));
      if (what == keep::Blocks) blocks.push_back(std::move(child.Blocks));
      return {};
    }
  };
  const vt::Node whole = mustParse(src);
  for (keep what : {keep::All, keep::None, keep::EveryOther, keep::Blocks}) {
    SCOPED_TRACE(int(what));
    picky sink;
    sink.what = what;
    ASSERT_TRUE(vt::ParseEach(src, "t", sink));
    ASSERT_EQ(sink.seen.size(), whole.Blocks.size());
    for (size_t i = 0; i < whole.Blocks.size(); ++i) EXPECT_EQ(sink.seen[i], vt::Write(whole.Blocks[i])) << i;
    for (size_t i = 0; i < sink.kept.size(); ++i) {
      const size_t at = what == keep::All ? i : 2 * i;
      EXPECT_TRUE(sink.kept[i] == whole.Blocks[at]) << i;
    }
    for (size_t i = 0; i < sink.blocks.size(); ++i) EXPECT_TRUE(sink.blocks[i] == whole.Blocks[i].Blocks) << i;
  }
}

// After each child the reader names an offset it reads nothing before again: a sink that
// scribbles over everything before it still gets the children and the result (or the
// diagnostic) of a whole parse, and every offset starts the token after the child.
TEST(Parse, EachReadsNothingBeforeThePassedOffset) {
  const std::vector<std::string> cases = {
      "scene v=1 {\n  node \"a\" { x=1 }\n  node \"b\" { s=\"q\\\"e\" }\n}\n",
      "scene { node { } b=[1, 2] node \"x\" { l=[{k=\"v\"}] } c=3 }",
      "scene {\n\tn1 { } n2 \"\\u00e9\" { } n3 { y=#ff00ffff }\n}",
      "scene { node \"x\" { } node \"y\" { x= } }",  // a fault after a child
      "scene { node { } } trailing",
  };
  struct scribbler final : vt::ObjectSink {
    std::string* text = nullptr;
    std::vector<vt::Node> kept;
    std::vector<size_t> offsets;
    vorn::core::errs::Status Head(const vt::Node&) override { return {}; }
    vorn::core::errs::Status Child(vt::Node& child) override {
      kept.push_back(std::move(child));
      return {};
    }
    void Passed(size_t offset) override {
      ASSERT_LE(offset, text->size());
      offsets.push_back(offset);
      std::fill(text->begin(), text->begin() + std::ptrdiff_t(offset), '\x01');
    }
  };
  for (const std::string& src : cases) {
    SCOPED_TRACE(src);
    const auto whole = vt::Parse(src, "t");
    std::string text = src;
    scribbler sink;
    sink.text = &text;
    const auto each = vt::ParseEach(text, "t", sink);
    ASSERT_EQ(bool(each), bool(whole));
    if (!whole) {
      EXPECT_EQ(each.error().Text(), whole.error().Text());
      continue;
    }
    ASSERT_EQ(sink.kept.size(), whole->Blocks.size());
    for (size_t i = 0; i < sink.kept.size(); ++i) EXPECT_TRUE(sink.kept[i] == whole->Blocks[i]) << i;
    EXPECT_EQ(each->Fields, whole->Fields);
    ASSERT_EQ(sink.offsets.size(), sink.kept.size());
    for (size_t off : sink.offsets) {
      // The next token: a child's head, a field's name or the closing brace.
      const char c = src[off];
      EXPECT_TRUE(c == '}' || std::isalpha(static_cast<unsigned char>(c))) << off;
    }
  }
}

TEST(Parse, NestingLimit) {
  // 512 levels of objects (the root counts) read; one more fails at the head that opens it.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "a {\n";
    for (int i = 0; i < levels; ++i) s += "}\n";
    return s;
  };
  EXPECT_TRUE(vt::Parse(nested(vt::kMaxDepth), "t"));
  auto r = vt::Parse(nested(vt::kMaxDepth + 1), "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "t:513:1: nesting deeper than 512 levels");

  // Lists and structs count as levels too, inside objects or alone.
  auto lists = [](int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); };
  EXPECT_TRUE(vt::ParseValue(lists(vt::kMaxDepth), "t"));
  r = vt::Parse("a { x=" + lists(vt::kMaxDepth) + " }", "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "t:1:518: nesting deeper than 512 levels");
  auto v = vt::ParseValue("{ a=" + std::string("{ a=") + std::string(600, '[') + "", "t");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Text(), "t:1:519: nesting deeper than 512 levels");

  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(vt::Parse(nested(200000), "t"));
  EXPECT_FALSE(vt::ParseValue(lists(200000), "t"));
}

// The lists of a parsed document live in its arena: pieces moved out of the tree keep it
// alive, pieces copied share nothing with it, and lists that grow after the read take
// heap memory. Run under the sanitizer preset, misuse shows as a fault or a leak.
TEST(Parse, PiecesOutliveTheDocument) {
  vt::FieldList fields;
  vt::Node child;
  vt::Value list;
  vt::Node copy;
  {
    auto r = vt::Parse("a x=[1, 2] { f={ k=[\"s\"] } c { g=1 } d {} }", "t");
    ASSERT_TRUE(r);
    copy = *r;
    fields = std::move(r->Fields);
    child = std::move(r->Blocks[0]);
    list = std::move(*r->Attr("x"));
    r->Blocks.emplace_back().Head = "late";  // grows past the arena
    r->Blocks[1].Fields.push_back({"late", vt::String(std::string(40, 'x')), {}});
  }
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(vt::FormatValue(fields[0].Value), "{ k=[\"s\"] }");
  fields.push_back({"more", vt::Int(1), {}});
  fields[0].Value.MutableObj().push_back({"z", vt::Int(2), {}});
  EXPECT_EQ(vt::FormatValue(fields[0].Value), "{ k=[\"s\"] z=2 }");
  EXPECT_EQ(child.Head, "c");
  EXPECT_EQ(*child.Field("g"), vt::Int(1));
  EXPECT_EQ(vt::FormatValue(list), "[1, 2]");
  EXPECT_EQ(vt::Write(copy), "a x=[1, 2] {\n  f={ k=[\"s\"] }\n  c {\n    g=1\n  }\n  d {}\n}\n");

  // Two parts of one document may end on different threads.
  auto r = vt::Parse("a { b { x=[1] } c { y=[2] } }", "t");
  ASSERT_TRUE(r);
  vt::Node b = std::move(r->Blocks[0]), c = std::move(r->Blocks[1]);
  r = vt::Parse("a {}", "t");
  std::thread t1([n = std::move(b)]() mutable { n = vt::Node(); });
  std::thread t2([n = std::move(c)]() mutable { n = vt::Node(); });
  t1.join();
  t2.join();
}

TEST(Parse, ThenWriteIsCanonical) {
  const std::string src = R"(scene "Main" version=1 name="a \"q\"" {
  z=[1, 2.5, -3]
  s={ x=1 y={ z=#0a0b0cff } }
  node "Player" id=node("0123456789abcdef0123456789abcdef") {
    component "engine.Sprite" {
      tex=asset("00000000000000000000000000000001")
      flip=[true, false]
      e=[]
      o={}
    }
    empty {}
  }
  last {}
}
)";
  auto n = mustParse(src);
  EXPECT_EQ(vt::Write(n), src);
}

}  // namespace
