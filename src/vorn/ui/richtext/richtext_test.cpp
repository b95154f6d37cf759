/*
 * Exercises a small markup text pipeline from source string to screen. Parse splits the source
 * into blocks, inlineSpans turns text into styled spans, Layout places them as lines of runs, and
 * Text draws the result and reports clicks. The layout test uses a measurer with fixed sizes so
 * that positions can be worked out by hand. The drawing tests run frames through a uitest driver,
 * then check the returned click, the scroll offset or a text dump of the draw list.
 */
#include "vorn/ui/richtext/richtext.hpp"

#include <gtest/gtest.h>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::richtext {
namespace {

// Writes each block's Kind as one digit, so a heading followed by code reads "12"; this holds for
// kinds 0 to 9.
std::string kinds(const std::vector<Block>& bs) {
  std::string s;
  for (const Block& b : bs) s += char('0' + b.Kind);
  return s;
}
std::string plain(const std::vector<Span>& sp) {
  std::string s;
  for (const Span& x : sp) s += x.Text;
  return s;
}

TEST(RichParse, BlockRules) {
  struct Case {
    std::string_view src;
    std::string_view kinds;  // block kinds in order, as digits
  };
  // A blank after the marker makes a list item, so "- - -" is 3 while "---" and "_ _ _" are rules
  // (5) and a bare "-" is a paragraph (0). Dashes right below a paragraph continue it, and four
  // leading spaces make code (2) except under an open list item.
  const Case cases[] = {
      {"- - -", "3"},          {"* * *", "3"},         {"---", "5"},         {"***", "5"},
      {"___", "5"},            {"_ _ _", "5"},         {"para\n---", "0"},   {"#word", "0"},
      {"####### x", "0"},      {"### Title ###", "1"}, {"1) one", "3"},      {"12.", "0"},
      {"- ", "3"},             {"-", "0"},             {"    code", "2"},    {"- a\n    b", "3"},
      {"| a | b |\n|---|---|\n| c | d |", "4"},         {"> q\n> r", "6"},    {"```go run\nx\n```", "2"},
      {"text\n\n    code\n\n    more\n\n", "02"},     {"# H\n    code", "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(Parse(c.src)), c.kinds) << c.src;
}

TEST(RichParse, DetailsOfBlocks) {
  auto b = Parse("### Title ###");
  EXPECT_EQ(plain(b[0].Spans), "Title ###");
  EXPECT_EQ(b[0].Level, 3);
  // Two leading spaces make one nesting level and a tab counts as four, so the tab item has level
  // 2. The last number exceeds int64_t and is held at INT64_MAX instead of wrapping.
  b = Parse("0. zero\n  - two\n    - four\n\t- tab\n99999999999999999999. big");
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0].Ordinal, 0);
  EXPECT_EQ(b[1].Level, 1);
  EXPECT_EQ(b[2].Level, 2);
  EXPECT_EQ(b[3].Level, 2);
  EXPECT_EQ(b[4].Ordinal, INT64_MAX);
  b = Parse("- a\ncontinued");
  EXPECT_EQ(plain(b[0].Spans), "a continued");
  b = Parse("    one\n\n    two\n\n\n");
  EXPECT_EQ(b[0].Lines, (std::vector<std::string>{"one", "", "two"}));
  b = Parse("```\n  keep\tthis\n\n```tail");
  EXPECT_EQ(b[0].Lines, (std::vector<std::string>{"  keep\tthis", ""}));
  // Runnable needs "run" after the language word: in the second block "run" is itself the
  // language, and indented code has no fence line to carry it.
  b = Parse("```lua run fast\nx\n```\n```run\ny\n```\n    z");
  EXPECT_TRUE(b[0].Runnable());
  EXPECT_EQ(b[0].Lang, "lua");
  EXPECT_FALSE(b[1].Runnable());
  EXPECT_FALSE(b[2].Runnable());
  b = Parse("|---|\n|:-:|");
  EXPECT_TRUE(b[0].Rows.empty());
  b = Parse("| h |\n|---|\n| a |\n|---|");
  EXPECT_FALSE(b[0].Header) << "a later separator decides";
  // Neither a pipe inside backticks nor an escaped one splits a cell, and the empty last cell
  // still counts, which gives three.
  b = Parse("| `a|b` | c\\|d | |");
  ASSERT_EQ(b[0].Rows[0].size(), 3u);
  EXPECT_EQ(plain(b[0].Rows[0][0]), "a|b");
  EXPECT_EQ(plain(b[0].Rows[0][1]), "c|d");
  b = Parse("a\r\nb\r\n\r\nc");
  EXPECT_EQ(kinds(b), "00");
}

TEST(RichParse, InlineSpans) {
  struct Case {
    std::string_view src;
    std::vector<Span> want;
  };
  // Emphasis inside strong text adds nothing, and pieces of equal style merge into one span.
  // Underscores inside a word stay literal, stars there do not. An image disappears but both
  // blanks around it remain, and a link keeps its target but loses the surrounding strong style.
  const Case cases[] = {
      {"a **b** c", {{"a ", StylePlain, ""}, {"b", StyleStrong, ""}, {" c", StylePlain, ""}}},
      {"**open rest", {{"open rest", StyleStrong, ""}}},
      {"**x *y* z**", {{"x y z", StyleStrong, ""}}},
      {"snake_case_name", {{"snake_case_name", StylePlain, ""}}},
      {"a*b*c", {{"a", StylePlain, ""}, {"b", StyleEmphasis, ""}, {"c", StylePlain, ""}}},
      {"see [docs](x.md) now",
       {{"see ", StylePlain, ""}, {"docs", StylePlain, "x.md"}, {" now", StylePlain, ""}}},
      {"[](x)", {}},
      {"[a](b no close", {{"[a](b no close", StylePlain, ""}}},
      {"x ![alt](img.png) y", {{"x  y", StylePlain, ""}}},
      {"`code` and `", {{"code", StyleCode, ""}, {" and `", StylePlain, ""}}},
      {"``", {}},
      {"\\*lit\\* \\q", {{"*lit* \\q", StylePlain, ""}}},
      {"**[b](t)**", {{"b", StylePlain, "t"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(inlineSpans(c.src, ""), c.want) << c.src;
  // Markers without partners stay text, however many there are.
  const std::string many(20000, '[');
  EXPECT_EQ(plain(inlineSpans(many, "")), many);
  std::string imgs;
  for (int i = 0; i < 5000; ++i) imgs += "![x](";
  EXPECT_EQ(plain(inlineSpans(imgs, "")), imgs);
}

// Every byte 7 pixels wide, lines 14 high (mono 10).
struct fixedMeasurer final : Measurer {
  float Height(Face f) override { return f == FaceMono ? 10 : 14; }
  float Width(Face, std::string_view s) override { return 7 * float(s.size()); }
};

TEST(RichLayout, WrapListsCodeAndTables) {
  fixedMeasurer m;
  // The requested width 10 is raised to 40, which holds five bytes (35) but not six (42). "bet be"
  // would need 42 as well, so "be" starts a third line; its BreakSpace records the blank given up
  // there, unlike the cut inside the word.
  auto doc = Layout(Parse("alphabet be"), m, nullptr, 10);
  EXPECT_EQ(doc.Width, 40);
  ASSERT_EQ(doc.Lines.size(), 3u);  // "alphabet" is cut into chunks that fit
  EXPECT_EQ(doc.Lines[0].Runs[0].Text, "alpha");
  EXPECT_EQ(doc.Lines[1].Runs[0].Text, "bet");
  EXPECT_FALSE(doc.Lines[1].Runs[0].BreakSpace);
  EXPECT_EQ(doc.Lines[2].Runs[0].Text, "be");
  EXPECT_TRUE(doc.Lines[2].Runs[0].BreakSpace);

  doc = Layout(Parse("- \n1. one\n- two"), m, nullptr, 200);
  ASSERT_EQ(doc.Lines.size(), 2u);  // the empty item makes no line
  EXPECT_EQ(doc.Lines[0].Runs[0].Text, "1.");
  // The two-byte marker is 14 wide and ends 6 before the text indent of 18, so it starts at -2.
  EXPECT_EQ(doc.Lines[0].Runs[0].X, 18 - 6 - 14);
  EXPECT_EQ(doc.Lines[1].Runs[0].Text, "\u2022");
  EXPECT_EQ(doc.Lines[1].Y - doc.Lines[0].Y, 14 + 2);

  doc = Layout(Parse("```\n```"), m, nullptr, 200);
  ASSERT_EQ(doc.Lines.size(), 1u);
  EXPECT_TRUE(doc.Lines[0].First && doc.Lines[0].Last);
  EXPECT_EQ(doc.Height, 8 + 10 + 8);

  Highlighter hl = [](std::string_view, std::string_view) {
    // Offsets are begin and end within the line and arrive unsorted. "func" covers 0 to 3 and
    // "keyword" 4 to 7; the other two start inside one of these and are dropped.
    return std::vector<Token>{{4, 7, "keyword"}, {0, 3, "func"}, {2, 5, "overlap"}, {6, 99, "out"}};
  };
  doc = Layout(Parse("```\nabc def\tx\n```"), m, &hl, 20);
  const auto& runs = doc.Lines[0].Runs;
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].Token, "func");
  EXPECT_EQ(runs[1].Text, " ");
  EXPECT_EQ(runs[2].Token, "keyword");
  EXPECT_EQ(runs[3].Text, "    x");  // a tab is four spaces; not wrapped

  doc = Layout(Parse("| a | bb |\n|---|---|\n| c |"), m, nullptr, 200);
  ASSERT_EQ(doc.Lines.size(), 2u);
  // Column edges: 7 + 12 = 19 for "a", then 14 + 12 = 26 more for "bb" gives 45.
  EXPECT_EQ(*doc.Lines[0].Cols, (std::vector<float>{0, 19, 45}));
  EXPECT_TRUE(doc.Lines[0].Header);
  EXPECT_FALSE(doc.Lines[1].Header);
  // Natural widths of 292, 292 and 19 do not fit into 100; the last column is expected at 48,
  // above its natural 19.
  doc = Layout(Parse("| " + std::string(40, 'a') + " | " + std::string(40, 'b') + " | c |"), m, nullptr, 100);
  EXPECT_EQ((*doc.Lines[0].Cols)[3] - (*doc.Lines[0].Cols)[2], 48);
}

TEST(RichDraw, LinksRunButtonsAndScroll) {
  uitest::Driver d(300, 100);
  Text t;
  t.RunButtons = true;
  std::string page = "[one](a) and [two](b)\n\n```sh run\nls\n```\n\n";
  for (int i = 0; i < 20; ++i) page += "para\n\n";
  t.Set(Parse(page));
  std::pair<std::string, int> got;
  auto frame = [&] {
    d.Frame([&](core::Context& c) {
      auto r = t.Draw(c, core::IDOf("page"), 0, 0, 300, 100);
      got = {std::string(r.first), r.second};
    });
  };
  frame();
  // The layout is fetched after a frame has been drawn. doc and two are used across later frames,
  // which relies on the layout staying in place while text and width are unchanged.
  const Doc* doc = t.Doc();
  ASSERT_NE(doc, nullptr);
  const richtext::Run& two = doc->Lines[0].Runs[2];
  EXPECT_EQ(two.Target, "b");
  d.Click(12 + two.X + 3, 12 + 5);
  frame();
  EXPECT_EQ(got.first, "b");
  // The Run button of the code block.
  const float lineY = 12 + doc->Lines[1].Y;
  // The content is 300 - 24 = 276 wide and the button ends 8 before its right edge, at 268; the
  // click lands 10 inside that.
  const float u = 300 - 24 - 8;
  d.Click(12 + u - 10, lineY);
  frame();
  EXPECT_EQ(got.second, 1);
  // Scrolling is clamped to the content.
  t.Scroll = 1e6f;
  frame();
  // A margin of 12 above and below adds 24 to the text height, and the last offset still fills the
  // view of 100.
  EXPECT_EQ(t.Scroll, doc->Height + 24 - 100);
  // A text shorter than its rectangle has no scroll.
  t.Set(Parse("short"));
  t.Scroll = 30;
  frame();
  EXPECT_EQ(t.Scroll, 0);
  d.Ctx().SetFont(nullptr);
  EXPECT_EQ(t.Measure(d.Ctx(), 300), 0);
}

}  // namespace
}  // namespace vorn::ui::richtext

namespace vorn::ui::richtext {
namespace {

TEST(RichDraw, DecorationsPerLineKind) {
  uitest::Driver d(300, 400);
  Text t;
  t.Set(Parse("# Head\n\n> quote\n\n---\n\n| a | b |\n|---|---|\n| c |\n\ntext `code` **bold**"));
  std::string dump;
  d.Frame([&](core::Context& c) { t.Draw(c, core::IDOf("p"), 0, 0, 300, 400); });
  dump = uitest::DumpLayer(d.Ctx().List(), 0);
  auto count = [&](std::string_view needle) {
    size_t n = 0;
    for (size_t p = dump.find(needle); p != std::string::npos; p = dump.find(needle, p + 1)) ++n;
    return n;
  };
  // A level-1 heading is underlined, drawn twice (bold); the quote has its bar; the rule a line.
  EXPECT_EQ(count("\"Head\""), 2u) << dump;
  EXPECT_EQ(count("\"bold\""), 2u);
  EXPECT_EQ(count("\"code\""), 1u);
  // The table: two rows, each with a top line, column lines (3 edges), the last row closed.
  const Doc* doc = t.Doc();
  int tableLines = 0;
  for (const Line& l : doc->Lines) tableLines += l.Kind == LineTable ? 1 : 0;
  EXPECT_EQ(tableLines, 2);
  EXPECT_GE(count(" 1x"), 6u) << "vertical grid lines";
  // A dim span, which no text parses into, takes the dimmed text colour of emphasis.
  Text dim;
  Block line;
  line.Spans = {{.Text = "kind", .Style = StyleDim}, {.Text = " emph", .Style = StyleEmphasis}, {.Text = " plain"}};
  dim.Set({line});
  d.Frame([&](core::Context& c) { dim.Draw(c, core::IDOf("q"), 0, 0, 300, 100); });
  const std::string dimDump = uitest::DumpLayer(d.Ctx().List(), 0);
  const auto colourOf = [&](std::string_view run) {
    // Finds the quoted run in the dump and takes the nine characters after it as the colour; a run
    // that was not drawn gives "none".
    const std::string quoted = "\"" + std::string(run) + "\" ";
    const size_t at = dimDump.find(quoted);
    return at == std::string::npos ? std::string("none") : dimDump.substr(at + quoted.size(), 9);
  };
  EXPECT_EQ(colourOf("kind"), colourOf(" emph")) << dimDump;
  EXPECT_NE(colourOf("kind"), colourOf(" plain")) << dimDump;
  // Needed because two missing runs would both give "none" and pass the equality check above.
  EXPECT_NE(colourOf("kind"), "none") << dimDump;
  // Lines far below a small rectangle are not drawn.
  d.Frame([&](core::Context& c) { t.Draw(c, core::IDOf("p"), 0, 0, 300, 30); });
  const std::string small = uitest::DumpLayer(d.Ctx().List(), 0);
  EXPECT_EQ(small.find("\"bold\""), std::string::npos);
}

}  // namespace
}  // namespace vorn::ui::richtext
