/*
 * Checks the highlighter by turning spans into short text and comparing that with a written
 * expectation. The script table runs each line through both Line and Walk, so the two scans cannot
 * drift apart on these cases unnoticed. The other tests cover GLSL recolouring, bracket positions,
 * semantic overlays and the order of the palette.
 */
#include "vorn/editor/core/code/highlight/highlight.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::editor::core::code::highlight {
namespace {

// Indexed by the numeric value of Kind, so a new kind needs its name at the same position.
const char* kindName(Kind k) {
  static const char* names[] = {"plain", "kw",     "num",   "str",    "com",  "op",    "punct", "attr", "ns",
                                "type",  "btype",  "func",  "method", "param", "local", "field", "prop", "const",
                                "enum",  "builtin", "script", "err",   "signal", "coro", "br"};
  return names[k];
}

std::string dumpSpans(std::string_view line, const std::vector<Span>& spans) {
  std::string s;
  for (const auto& sp : spans) {
    if (!s.empty()) s += ' ';
    s += kindName(sp.Kind);
    s += ':';
    s += line.substr(size_t(sp.Start), size_t(sp.End - sp.Start));
  }
  return s;
}

// Both states are raw packed values, twice the depth plus one while a block comment is open: 2 is
// depth 1, 5 is depth 2 inside a comment.
struct LineCase {
  const char* line;
  uint32_t state;
  const char* spans;
  uint32_t out;
};

TEST(Highlight, ScriptLines) {
  const LineCase cases[] = {
      {"func main() {", 0, "kw:func func:main br:( br:) br:{", 2},
      {"x.foo(1)", 0, "plain:x op:. method:foo br:( num:1 br:)", 0},
      {"x.foo", 0, "plain:x op:. field:foo", 0},
      {"x.foo<int, Vec2>(", 0, "plain:x op:. method:foo br:< btype:int punct:, btype:Vec2 br:> br:(", 2},
      {"a < b > (c)", 0, "plain:a op:< plain:b op:> br:( plain:c br:)", 0},
      {"start foo()", 0, "kw:start coro:foo br:( br:)", 0},
      {"yield wait(1)", 0, "kw:yield kw:wait br:( num:1 br:)", 0},
      {"@export var x", 0, "attr:@export kw:var plain:x", 0},
      {"s := \"a\\\"b\" + 1", 0, "plain:s punct:: op:= str:\"a\\\"b\" op:+ num:1", 0},
      {"/* a", 0, "com:/* a", 1},
      {"b */ c", 1, "com:b */ plain:c", 0},
      {"still inside", 5, "com:still inside", 5},
      {")", 0, "br:)", 0},
      {"}", 6, "br:}", 4},
      {"\xc3\xa9 \"\xc3\xa9\" // \xc3\xa9", 0, "err:\xc3\xa9 str:\"\xc3\xa9\" com:// \xc3\xa9", 0},
      {"package game; type Foo enum Bar", 0, "kw:package ns:game punct:; kw:type type:Foo kw:enum type:Bar", 0},
      {"script Player signal hit len(a) node .5", 0,
       "kw:script script:Player kw:signal signal:hit builtin:len br:( plain:a br:) builtin:node num:.5", 0},
      {"\"open", 0, "str:\"open", 0},
  };
  // One vector serves all cases, so spans left over from the previous line would show up as a
  // failure.
  std::vector<Span> spans;
  for (const auto& c : cases) {
    State out = Line(c.line, State{c.state}, spans);
    EXPECT_EQ(dumpSpans(c.line, spans), c.spans) << c.line;
    EXPECT_EQ(out.V, c.out) << c.line;
    EXPECT_EQ(Walk(c.line, State{c.state}, nullptr).V, c.out) << "walk agrees: " << c.line;
  }
}

TEST(Highlight, GLSLLines) {
  const LineCase cases[] = {
      {"vec3 color;", 0, "btype:vec3 plain:color punct:;", 0},
      {"uniform sampler2D tex;", 0, "kw:uniform btype:sampler2D plain:tex punct:;", 0},
      {"void main() {", 0, "btype:void func:main br:( br:) br:{", 2},
      {"#version 330 core", 0, "op:# kw:version num:330 plain:core", 0},
  };
  std::vector<Span> spans;
  for (const auto& c : cases) {
    EXPECT_EQ(GLSLLine(c.line, State{c.state}, spans).V, c.out) << c.line;
    EXPECT_EQ(dumpSpans(c.line, spans), c.spans) << c.line;
  }
}

TEST(Highlight, WalkReportsBracketsOutsideStringsAndComments) {
  std::vector<BracketPos> brs;
  // State 2 starts the line at depth 1. The "(" in the string and the one after "//" must not
  // count, which leaves four brackets and the depth back at 1.
  State out = Walk("f(\"(\", [a]) // (", State{2}, &brs);
  ASSERT_EQ(brs.size(), 4u);
  EXPECT_EQ(brs[0].Off, 1);
  EXPECT_TRUE(brs[0].Open);
  EXPECT_EQ(brs[0].Depth, 1);  // before it opens
  EXPECT_EQ(brs[1].Ch, '[');
  EXPECT_EQ(brs[2].Ch, ']');
  EXPECT_EQ(brs[2].Depth, 2);  // after it closes
  EXPECT_EQ(brs[3].Ch, ')');
  EXPECT_EQ(brs[3].Depth, 1);
  EXPECT_EQ(out.V, 2u);
}

TEST(Highlight, OverlayTakesExactlyCoveredSpans) {
  const std::string line = "foo bar(baz) 1";
  std::vector<Span> spans;
  Line(line, State{}, spans);
  // With base 100, "foo" at 0 to 3 matches 100 to 103. "bar" ends at 107 while its semantic span
  // ends at 106, so it stays a function.
  const Sem sems[] = {{100, 103, KindParam}, {104, 106, KindLocal}, {108, 111, KindConst}, {113, 114, KindConst}};
  Overlay(spans, 100, sems);
  // "bar" is covered with a different end: it keeps its kind; numbers never take one.
  EXPECT_EQ(dumpSpans(line, spans), "param:foo func:bar br:( const:baz br:) num:1");
}

TEST(Highlight, PaletteMapsKindsToThemeColours) {
  CodeTheme t{};
  float* f = &t.Plain.R;
  // Treats the theme as one run of floats, four per colour with R first, and gives colour i the
  // red value i. Each palette entry then tells which field it came from.
  for (int i = 0; i < 24; ++i) f[i * 4] = float(i);
  auto p = Palette(t);
  EXPECT_EQ(p[KindCoroutine].R, 23.0f);
  EXPECT_EQ(p[KindBracket].R, p[KindPunctuation].R);
  EXPECT_EQ(p[KindError].R, 21.0f);
}

}  // namespace
}  // namespace vorn::editor::core::code::highlight
