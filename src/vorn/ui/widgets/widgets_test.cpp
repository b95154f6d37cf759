/*
 * Runs the widget functions inside frames of a Driver and checks what they return, what they leave
 * in the Context and which draw commands they add. Input given to the Driver is read by the next
 * Frame, and a local lambda or a rig repeats the same widget call with the same ID, because focus,
 * presses and open popups live in the Context between calls. Order therefore matters: a click away
 * from a field applies its text one frame later, and a popup is opened and measured in one frame
 * before a row in it can be clicked. Expected coordinates follow from the 7-pixel test font, a
 * cursor that starts at 6,6, rows 16 high and gaps of 4.
 */
#include "vorn/ui/widgets/widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::widgets {
namespace {

using core::IDOf;
using uitest::Driver;

// ---- labels and wrapping --------------------------------------------------------------

TEST(Wrap, LinesByWidth) {
  // At 7 pixels a character a width of 14 holds two, so "ab   cd" breaks after "ab" and the three
  // spaces at the break vanish, while the leading spaces of "  ab" stay. The two-byte letters are
  // counted and cut as whole characters, not as bytes. A width of 3 holds no character at all, yet
  // each line still takes one; without that rule the walk would never advance.
  Driver d;
  struct Case {
    std::string_view text;
    float width;
    std::vector<std::string> lines;
  };
  // The test font advances 7 pixels a character.
  const Case cases[] = {
      {"", 100, {}},
      {"\n", 100, {"", ""}},
      {"word\n", 100, {"word", ""}},
      {"ab\r\ncd", 100, {"ab", "cd"}},
      {"alpha beta", 40, {"alpha", "beta"}},
      {"ab   cd", 14, {"ab", "cd"}},
      {"  ab", 100, {"  ab"}},
      {"abcdefgh", 21, {"abc", "def", "gh"}},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 14, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
      {"abc", 3, {"a", "b", "c"}},
  };
  d.Frame([&](core::Context& c) {
    for (const Case& k : cases) EXPECT_EQ(WrapLines(c, k.text, k.width), k.lines) << k.text;
  });
  // Without a font everything fits.
  d.Ctx().SetFont(nullptr);
  d.Frame([&](core::Context& c) {
    EXPECT_EQ(WrapLines(c, "alpha beta", 1), (std::vector<std::string>{"alpha beta"}));
    EXPECT_EQ(Elide(c, "alpha", 1), "alpha");
  });
}

// The size is what makes this a speed test: 200 000 characters at ten a line are 20 000 lines, and
// measuring the whole remaining word for each of them would take about two billion steps.
TEST(Wrap, LongLineWithoutSpacesIsLinear) {
  // A 200 000-character word cut at 70 pixels: each line is found by one walk.
  Driver d;
  const std::string word(200000, 'x');
  d.Frame([&](core::Context& c) {
    size_t n = 0;
    walkWrapped(c, word, 70, [&](std::string_view l) {
      // n is the number of bytes already handed out, so each line must hold ten characters (70 /
      // 7) until fewer than ten are left. The sum checked at the end shows that nothing was
      // skipped or repeated.
      EXPECT_EQ(l.size(), n + 10 <= word.size() ? 10u : word.size() - n);
      n += l.size();
    });
    EXPECT_EQ(n, word.size());
  });
}

TEST(Elide, BinarySearchAndCache) {
  Driver d;
  // The full text needs 6 * 7 = 42 pixels, so 42 still fits uncut. At 30 the ellipsis takes 7 and
  // leaves 23, room for three letters: 28 in all, where a fourth would make 35. At 3 the ellipsis
  // stays although it is wider than the space, and just a width of 0 gives nothing.
  d.Frame([](core::Context& c) {
    EXPECT_EQ(Elide(c, "abcdef", 0), "");
    EXPECT_EQ(Elide(c, "abcdef", 42), "abcdef");
    EXPECT_EQ(Elide(c, "abcdef", 30), "abc\u2026");
    EXPECT_EQ(Elide(c, "abcdef", 3), "\u2026");
    EXPECT_EQ(fitLabel(c, "short", 100), "short");
  });
  // The cache key holds the font: the same label and width under another font elides anew.
  auto wide = uitest::TestFont();
  // Doubles the advance of the printable ASCII characters, so a result cached for the first font
  // would be visibly wrong for this one.
  for (int r = 32; r < 127; ++r) {
    render::text::FontGlyph g;
    g.Advance = 14;
    wide->SetGlyph(r, g);
  }
  std::string first, second;
  // Six letters and the ellipsis take 49 of the 50 pixels. With letters of 14 pixels two are left,
  // so getting "abcdef" again in the second frame would mean the entry of the first font was
  // reused.
  d.Frame([&](core::Context& c) { first = std::string(fitLabel(c, "abcdefghij", 50)); });
  d.Ctx().SetFont(wide.get());
  d.Frame([&](core::Context& c) { second = std::string(fitLabel(c, "abcdefghij", 50)); });
  EXPECT_EQ(first, "abcdef\u2026");
  EXPECT_EQ(second, "ab\u2026");
  // Past 1024 entries the cache starts over.
  d.Ctx().SetFont(&d.Font());
  d.Frame([&](core::Context& c) {
    // The number makes each label distinct, so 1100 entries are asked for and the limit is crossed
    // once; a cache that only grew would fail the check below.
    for (int i = 0; i < 1100; ++i) fitLabel(c, "label number " + std::to_string(i), 40);
  });
  EXPECT_LE(labelCacheSize(d.Ctx()), 1025u);
}

TEST(Labels, RowsButtonsAndCheckboxes) {
  Driver d;
  bool v = false;
  auto frame = [&] {
    return uitest::DumpLayer(d.Frame([&](core::Context& c) {
                               c.Cursor().W = 100;
                               Label(c, "Hello");
                               Separator(c);
                               Button(c, "OK");
                               Checkbox(c, "Check", v);
                             }),
                             0);
  };
  // The frame of a button or check box is four strips, and the side strips are shortened to lie
  // between the top and bottom ones (14 of 16 pixels high). The colour is translucent, so strips
  // that overlapped would show brighter corners. "OK" is centred: 6 + (100 - 14) / 2 = 49. The
  // dump also fixes the paint order through o, so swapping two draw calls breaks the test even if
  // the picture looks the same.
  EXPECT_EQ(frame(),
            "text 6,7 \"Hello\" #eaeaeaff o=1\n"
            "rect 6,28 100x1 #ffffff1f o=2\n"
            "rect 6,34 100x16 #6f737cf2 o=3\n"
            "rect 6,34 100x1 #ffffff1f o=4\n"
            "rect 6,49 100x1 #ffffff1f o=5\n"
            "rect 6,35 1x14 #ffffff1f o=6\n"
            "rect 105,35 1x14 #ffffff1f o=7\n"
            "text 49,35 \"OK\" #eaeaeaff o=8\n"
            "rect 6,56 12x12 #6f737cf2 o=9\n"
            "rect 6,56 12x1 #ffffff1f o=10\n"
            "rect 6,67 12x1 #ffffff1f o=11\n"
            "rect 6,57 1x10 #ffffff1f o=12\n"
            "rect 17,57 1x10 #ffffff1f o=13\n"
            "text 26,55 \"Check\" #eaeaeaff o=14\n");
  // A click on the check box flips it in that very frame and draws the mark.
  d.Click(10, 60);
  const std::string clicked = frame();
  EXPECT_TRUE(v);
  EXPECT_NE(clicked.find("round 9,59 6x6 #e07b39ff r=-2 corners=15"), std::string::npos) << clicked;
}

// ---- glyphs and icons -----------------------------------------------------------------

TEST(Glyphs, ChevronStripsAndCheckStamps) {
  Driver d;
  // Runs one glyph function in a frame of its own and copies the rectangles of layer 0 out
  // afterwards, so each result holds the commands of that one call and outlives the next frame.
  auto rects = [&](auto fn) {
    std::vector<draw::Rect> out;
    d.Frame([&](core::Context& c) { fn(c); });
    for (const auto& cmd : d.Ctx().List().Stream(0)) out.push_back(cmd.rect);
    return out;
  };
  const auto open = rects([](core::Context& c) { Chevron(c, true, {0, 0, 20, 20}, {1, 1, 1, 1}); });
  // The open chevron is a stack of strips that narrows from 8 pixels at the first to 2 at the
  // last. The smaller box of the closed one below gets by with three.
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[0].W, 8);
  EXPECT_EQ(open[3].W, 2);
  EXPECT_EQ(rects([](core::Context& c) { Chevron(c, false, {0, 0, 10, 10}, {1, 1, 1, 1}); }).size(), 3u);
  const auto mark = rects([](core::Context& c) { CheckMark(c, {0, 0, 14, 14}, {1, 1, 1, 1}); });
  ASSERT_EQ(mark.size(), 5u + 9u);
  EXPECT_EQ(mark[0].W, 2);
  // Half the box does not mean half the stamp: from 14 to 7 pixels it shrinks from 2 to 1.5, not
  // to 1, so the mark stays visible when small.
  EXPECT_EQ(rects([](core::Context& c) { CheckMark(c, {0, 0, 7, 7}, {1, 1, 1, 1}); })[0].W, 1.5f);
}

TEST(Icons, SnapAndPlaceholder) {
  EXPECT_EQ(snap(10.3f, 10.6f, 16, 16, 1), (Rect{10, 11, 16, 16}));
  // The last argument is the scale from units to device pixels. The left edge 10.2 * 1.5 = 15.3
  // lands on pixel 15 and the right edge 26.6 * 1.5 = 39.9 on pixel 40, so both edges are sharp
  // although the results are fractions in units.
  const Rect s = snap(10.2f, 0, 16.4f, 16, 1.5f);
  EXPECT_NEAR(s.X * 1.5f, 15, 1e-4f);
  EXPECT_NEAR((s.X + s.W) * 1.5f, 40, 1e-4f);
  // A scale of 0 gives the same result as a scale of 1, so a scale that is not set yet does not
  // lead to a division by zero.
  EXPECT_EQ(snap(10.3f, 10.6f, 16, 16, 0), (Rect{10, 11, 16, 16}));
  Driver d;
  const std::string dump = uitest::DumpLayer(d.Frame([](core::Context& c) {
                                               // IconIn centres a 16-pixel icon in the rectangle,
                                               // hence x = (40 - 16) / 2 = 12 and y = (24 - 16) / 2
                                               // = 4, while IconAt fills the rectangle it is given.
                                               // The placeholder letter is the capital of the first
                                               // letter after the dot; "odd." has none there and
                                               // shows the bare box.
                                               IconIn(c, "ui.close", {0, 0, 40, 24}, {1, 1, 1, 1});
                                               IconAt(c, "play.pause", {0, 30, 14, 14}, {1, 1, 1, 1});
                                               IconAt(c, "odd.", {0, 50, 14, 14}, {1, 1, 1, 1});
                                             }),
                                             0);
  EXPECT_EQ(dump,
            "rect 12,4 16x16 #343840ff o=1\n"
            "text 16.5,5 \"C\" #9a9a9aff o=2\n"
            "rect 0,30 14x14 #343840ff o=3\n"
            "text 3.5,30 \"P\" #9a9a9aff o=4\n"
            "rect 0,50 14x14 #343840ff o=5\n");
}

// ---- field layout and controls --------------------------------------------------------

TEST(Fields, SideBySideOrStackedByWidth) {
  // The label takes 38 percent of the width, held between 60 and 160: 100 would give 38 and is
  // raised, 300 gives 114, and 1000 would give 380 and is cut.
  EXPECT_EQ(LabelWidth(100), 60);
  EXPECT_FLOAT_EQ(LabelWidth(300), 114);
  EXPECT_EQ(LabelWidth(1000), 160);
  Driver d;
  d.Frame([](core::Context& c) {
    // 230 is the narrowest row that still puts the value beside its label: 230 * 0.38 = 87.4 for
    // the label column, of which 4 are the gap. A tenth of a unit less stacks them, and the cursor
    // must then move past two rows instead of one.
    c.Cursor().W = 230;
    auto [l, v] = FieldRects(c, "Position");
    EXPECT_FLOAT_EQ(v.X - l.X, 87.4f);
    EXPECT_FLOAT_EQ(l.W, 83.4f);
    c.Cursor().W = 229.9f;
    const float y = c.Cursor().Y;
    auto [sl, sv] = FieldRects(c, "Position");
    EXPECT_EQ(sl.H, 16);  // line height + 2
    EXPECT_EQ(sv.Y, y + 16 + 4);
    EXPECT_EQ(c.Cursor().Y, sv.Y + 16 + 4);
  });
}

TEST(Fields, FlashMatchesPrefixesAndFades) {
  Driver d;
  struct Case {
    std::string_view flash, label;
    bool lit;
  };
  // The comparison ignores case and accepts either text as the start of the other, so a flash for
  // "scale x y" also lights the group label "Scale". "scale" inside "Rescale" is not at its start
  // and stays dark.
  for (const Case& k : {Case{"SCALE", "Scale X", true}, Case{"scale x y", "Scale", true}, Case{"scale", "Rescale", false}}) {
    d.Ctx().Flash = k.flash;
    d.Ctx().FlashAt = d.Time;
    d.Ctx().FlashSeen = false;
    d.Frame([&](core::Context& c) { flash(c, k.label, {0, 0, 10, 10}); });
    EXPECT_EQ(d.Ctx().List().Stream(0).size(), k.lit ? 1u : 0u) << k.label;
  }
  d.Ctx().Flash = "pos";
  // Setting the start time back by one second looks at the middle of the fade without running
  // frames for it; two seconds back, further down, the flash is over and draws nothing.
  d.Ctx().FlashAt = d.Time - 1;
  d.Ctx().FlashSeen = false;
  d.Frame([](core::Context& c) {
    flash(c, "Position", {0, 10, 10, 10});
    flash(c, "Pos", {0, 40, 10, 10});
  });
  EXPECT_NEAR(d.Ctx().List().Stream(0)[0].color.A, 0.14f, 0.002f);
  // Both labels match "pos", yet the position kept is that of the first, at y 10 and not 40. A
  // later match in the same frame must not overwrite it.
  EXPECT_EQ(d.Ctx().FlashY, 10);
  d.Ctx().FlashAt = d.Time - 2;
  d.Frame([](core::Context& c) { flash(c, "Position", {0, 10, 10, 10}); });
  EXPECT_TRUE(d.Ctx().List().Stream(0).empty());
}

TEST(Controls, SplitterSwitchToggleAndSearch) {
  Driver d;
  float ratio = 0;
  d.Frame([&](core::Context& c) {
    // The bar is 4 wide, which leaves 100 to share. A ratio of 0 is raised to 0.05 and written
    // back, so the first part gets 5 and the second begins at 5 + 4 = 9.
    auto [a, b] = Splitter(c, 1, false, &ratio, {0, 0, 104, 50});
    EXPECT_EQ(ratio, 0.05f);
    EXPECT_EQ(a.W, 5);
    EXPECT_EQ(b.X, 9);
    bool on = false;
    Switch(c, 2, &on, "", {0, 100, 80, 30});
    // The track is drawn just before the knob, so it is second from the end. In a rectangle 30
    // high it keeps a height of 16 and is 1.8 times as wide, and the knob is 12 across, 2 less on
    // each side.
    const auto& track = c.List().Stream(0)[c.List().Stream(0).size() - 2];
    EXPECT_EQ(track.rect.H, 16);
    EXPECT_FLOAT_EQ(track.rect.W, 28.8f);
    EXPECT_EQ(c.List().Stream(0).back().rect.W, 12);
  });
  // Dragging the bar of a rectangle no wider than the bar does nothing.
  ratio = 0.5f;
  d.Move(2, 10).Press();
  // With a rectangle of 4 and a bar of 4 nothing is left to share, so turning the pointer's way
  // into a ratio would divide by zero. The press and the move need a frame each, since a drag is
  // only seen between frames.
  d.Frame([&](core::Context& c) { Splitter(c, 1, false, &ratio, {0, 0, 4, 50}); });
  d.Move(30, 10);
  d.Frame([&](core::Context& c) { Splitter(c, 1, false, &ratio, {0, 0, 4, 50}); });
  EXPECT_EQ(ratio, 0.5f);
  d.Release().Frame();

  // A toggle that is on shows the selection colour even while pressed.
  bool t = true;
  d.Move(10, 210).Press();
  d.Frame([&](core::Context& c) {
    ToggleButton(c, 3, "T", &t, {0, 200, 50, 20});
    // Sets the value again after the call, so the next frame begins with the toggle on and the
    // button still held, whatever the press did to it.
    t = true;
  });
  d.Frame([&](core::Context& c) { ToggleButton(c, 3, "T", &t, {0, 200, 50, 20}); });
  EXPECT_EQ(d.Ctx().List().Stream(0)[0].color, d.Ctx().Theme.Selection);
  d.Release().Frame();

  std::string q;
  const std::string empty = uitest::DumpLayer(
      d.Frame([&](core::Context& c) { SearchField(c, 4, &q, {0, 0, 200, 20}); }), 0);
  EXPECT_NE(empty.find("\"Search\""), std::string::npos);
  q = "abc";
  // x 190 lies at the right end of the 200 wide field, where a click empties the text. Press and
  // release arrive in one frame and the change is reported in that same frame.
  d.Move(190, 10).Press().Release();
  bool changed = false;
  d.Frame([&](core::Context& c) { changed = SearchField(c, 4, &q, {0, 0, 200, 20}); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(q, "");
}

// ---- text fields ----------------------------------------------------------------------

struct FieldRig {
  Driver d;
  std::string text = "hello";
  TextEdit last;
  void frame() {
    d.Frame([&](core::Context& c) { last = TextFieldRect(c, IDOf("f"), text, false, 0, 0, 200, 20); });
  }
};

TEST(TextFields, EditCommitAndCancel) {
  FieldRig r;
  r.d.Click(50, 10);
  r.frame();
  EXPECT_EQ(r.d.Ctx().Focus(), IDOf("f"));
  r.d.Type("bye");  // the first click selected all: typing replaces it
  r.frame();
  EXPECT_TRUE(r.last.Edited);
  EXPECT_EQ(r.text, "hello");
  r.d.Key(40);
  r.frame();
  EXPECT_TRUE(r.last.Committed);
  EXPECT_EQ(r.text, "bye");
  EXPECT_EQ(r.d.Ctx().Focus(), 0u);

  // Enter on an unchanged text commits nothing; Escape drops typed text.
  r.d.Click(50, 10);
  r.frame();
  r.d.Key(40);
  r.frame();
  EXPECT_FALSE(r.last.Committed);
  r.d.Click(50, 10);
  r.frame();
  r.d.Type("zz");
  r.frame();
  r.d.Key(41);
  r.frame();
  EXPECT_EQ(r.text, "bye");
  EXPECT_FALSE(r.last.Committed);

  // A click elsewhere commits one frame later.
  r.d.Click(50, 10);
  r.frame();
  r.d.Type("new");
  r.frame();
  // The click takes the focus away during this frame, and the field learns of it the next time it
  // is called. That is why "bye" still stands after the first frame and "new" after the second; a
  // field that is no longer drawn would miss its commit.
  r.d.Click(300, 200);
  r.frame();
  EXPECT_EQ(r.text, "bye");
  r.frame();
  EXPECT_TRUE(r.last.Committed);
  EXPECT_EQ(r.text, "new");
}

TEST(TextFields, KeysClipboardAndCtrl) {
  FieldRig r;
  r.d.Click(50, 10);
  r.frame();
  r.d.Key(6, 2);  // copy the selection
  r.frame();
  EXPECT_EQ(r.d.Clip.Value, "hello");
  r.d.Key(77);  // End, then type
  r.frame();
  r.d.Type("!");
  r.frame();
  // Both events reach the same frame with Ctrl held. Had the "x" gone in, undoing the paste
  // further down would bring back "hello!x" and not "hello!".
  r.d.Type("x").Key(4, 2);  // typing with Ctrl held inserts nothing; Ctrl+A selects all
  r.frame();
  r.d.Clip.Value = "pasted";
  // The text is fully selected here, so the paste replaces "hello!" with "pasted". One undo must
  // bring the whole text back, which Enter then commits.
  r.d.Key(25, 2);
  r.frame();
  r.d.Key(29, 2);  // undo the paste
  r.frame();
  r.d.Key(40);
  r.frame();
  EXPECT_EQ(r.text, "hello!");

  // Without a clipboard, Ctrl+V does nothing.
  r.d.Ctx().Clipboard = nullptr;
  r.d.Click(50, 10);
  r.frame();
  r.d.Key(25, 2);
  r.frame();
  r.d.Key(40);
  r.frame();
  EXPECT_EQ(r.text, "hello!");
}

TEST(TextFields, EditNeverLandsInAnotherObject) {
  // Two objects shown by one field ID: selecting the second while the first is edited
  // must not write the first's typed text into the second.
  Driver d;
  std::string a = "alpha", b = "beta";
  std::string* shown = &a;
  auto frame = [&] { d.Frame([&](core::Context& c) { TextFieldRect(c, IDOf("name"), *shown, false, 0, 0, 200, 20); }); };
  d.Click(50, 10);
  frame();
  d.Type("typed");
  frame();
  // The ID stays the same while the string behind it changes. The commit from the click comes one
  // frame later, when the field is already given "beta", so the field has to notice that its value
  // is no longer the one the edit began with. It then drops the typed text: neither string
  // receives it.
  shown = &b;  // another panel changed the selection
  d.Click(300, 200);
  frame();
  frame();
  EXPECT_EQ(b, "beta");
  EXPECT_EQ(a, "alpha");
}

TEST(TextFields, CaretScrollAndComposition) {
  Driver d;
  std::string text(40, 'w');  // 280 pixels in a 100-pixel field
  auto frame = [&] {
    return uitest::DumpLayer(
        d.Frame([&](core::Context& c) { TextFieldRect(c, IDOf("f"), text, false, 0, 0, 100, 20); }), 0);
  };
  d.Click(50, 10);
  frame();
  d.Key(77);
  frame();
  // The text begins 4 pixels inside the field on both sides, which leaves 92 of 100 in view. The
  // caret after the last letter is at 40 * 7 = 280, so the scroll is 280 - 92 plus 2 pixels that
  // keep the caret itself visible.
  EXPECT_EQ(d.Ctx().EditScroll(), 280 - 92 + 2);
  d.Key(74);
  frame();
  EXPECT_EQ(d.Ctx().EditScroll(), 0);
  // Text still being composed is drawn at the caret in the accent colour, here at x 4 because the
  // scroll is back at 0. It is not yet part of the string.
  d.Ctx().SetComposition("ko", 1);
  const std::string comp = frame();
  EXPECT_NE(comp.find("text 4,3 \"ko\" #e07b39ff"), std::string::npos) << comp;
  EXPECT_TRUE(d.Ctx().WantsTextInput().Wants);
}

// ---- numbers --------------------------------------------------------------------------

TEST(Numbers, FormatTable) {
  struct Case {
    double v;
    NumberOpts o;
    std::string_view want;
  };
  NumberOpts pct;
  pct.Percent = true;
  NumberOpts intPx;
  intPx.Integer = true;
  intPx.Suffix = " px";
  NumberOpts two;
  two.Decimals = 2;
  NumberOpts deg;
  deg.Decimals = 2;
  deg.Suffix = "\u00b0";
  // By default up to three decimals are shown and zeros at the end are dropped, so 0.1 + 0.2 reads
  // "0.3" and 12.3456 reads "12.346". Halves round away from zero: 12.5 percent gives 13, and -2.5
  // gives -3. A value that rounds to nothing loses its sign, so -0.0001 is "0" and not "-0".
  const Case cases[] = {{1.5, {}, "1.5"},        {2, {}, "2"},          {0.1 + 0.2, {}, "0.3"},
                        {12.3456, {}, "12.346"}, {100, {}, "100"},      {-0.0001, {}, "0"},
                        {0.0005, {}, "0.001"},   {1234567.891, two, "1234567.89"},
                        {0.256, pct, "26%"},     {0.125, pct, "13%"},   {2.5, intPx, "3 px"},
                        {90, deg, "90\u00b0"},   {-2.5, intPx, "-3 px"}};
  for (const Case& k : cases) EXPECT_EQ(FormatNumber(k.v, k.o), k.want) << k.v;
}

TEST(Numbers, ParseTable) {
  struct Case {
    std::string_view text;
    NumberOpts o;
    bool ok;
    double v;
  };
  NumberOpts px;
  px.Unit = "px";
  NumberOpts deg;
  deg.Suffix = "\u00b0";
  NumberOpts pct;
  pct.Percent = true;
  NumberOpts whole;
  whole.Integer = true;
  // A comma counts as the decimal point, so "1,000.5" has two of them and is refused. In a percent
  // field a sign means hundredths, and a bare number above 1 is read the same way: "50" is 0.5 and
  // "150" is 1.5, while "1", "0.25" and "-20" are taken as they are. Too large a number is
  // refused, as are infinities and NaN, but one too small to hold becomes 0. A refused text must
  // also return the value 0.
  const Case cases[] = {
      {"1,5", {}, true, 1.5},   {" 12 px ", px, true, 12}, {"90\u00b0", deg, true, 90}, {"1e3", {}, true, 1000},
      {"5%", {}, true, 5},      {"50%", pct, true, 0.5},   {"50", pct, true, 0.5},      {"0.25", pct, true, 0.25},
      {"1", pct, true, 1},      {"150", pct, true, 1.5},   {"-20", pct, true, -20},     {"2.5", whole, true, 3},
      {"+4", {}, true, 4},      {"1e-400", {}, true, 0},   {"", {}, false, 0},          {"abc", {}, false, 0},
      {"inf", {}, false, 0},    {"nan", {}, false, 0},     {"-Infinity", {}, false, 0}, {"1,000.5", {}, false, 0},
      {"1e999", {}, false, 0}};
  for (const Case& k : cases) {
    auto [v, ok] = ParseNumber(k.text, k.o);
    EXPECT_EQ(ok, k.ok) << k.text;
    EXPECT_EQ(v, k.v) << k.text;
  }
}

// Holds one number field over its frames, with the value and options open to the test. The pointer
// is first moved and then pressed in separate frames, so the field has seen it hover before the
// press. drag counts from x 100, so a test has to call press(100) for dx to be the distance from
// the press.
struct DragRig {
  Driver d;
  double v = 0;
  NumberOpts o;
  Edit last;
  void frame() {
    d.Frame([&](core::Context& c) { last = DragNumber(c, IDOf("n"), v, 0, 0, 200, 20, o); });
  }
  void press(float x) {
    d.Move(x, 10);
    frame();
    d.Press();
    frame();
  }
  void drag(float dx) {
    d.Move(100 + dx, 10);
    frame();
  }
};

TEST(Numbers, DragAccumulatesAndRounds) {
  DragRig r;
  r.o.Integer = true;
  r.press(100);
  EXPECT_TRUE(r.last.Began);
  // Ten pixels make one whole step. Rounding applies to the sum since the press and not to each
  // move: 14 pixels are 1.4 and show 1, 15 are 1.5 and show 2. If the rounded value were fed back,
  // slow moves would be lost or counted twice. The negative rows show the same halves rounded away
  // from zero.
  const std::pair<float, double> steps[] = {{4, 0}, {5, 1}, {14, 1}, {15, 2}, {-10, -1}, {-15, -2}, {-24, -2}, {-25, -3}};
  for (auto [x, want] : steps) {
    r.drag(x);
    EXPECT_EQ(r.v, want) << x;
  }
  r.d.Release();
  r.frame();
  EXPECT_TRUE(r.last.Ended);
  EXPECT_EQ(r.d.Ctx().Focus(), 0u);  // moved: no typing

  // Past the maximum and back: the value answers at once.
  DragRig m;
  m.o.HasMax = true;
  m.o.Max = 1;
  m.press(100);
  // Without a maximum, 500 pixels at 0.01 each would give 5. The part above 1 is thrown away
  // instead of remembered, so ten pixels back give 0.9 at once; otherwise the user would have to
  // drag 400 pixels back before anything moved.
  m.drag(500);
  EXPECT_EQ(m.v, 1);
  m.drag(490);
  EXPECT_NEAR(m.v, 0.9, 1e-9);
}

TEST(Numbers, ClickOpensTypingAndCommits) {
  DragRig r;
  r.v = 1.25;
  r.d.Click(100, 10);
  r.frame();
  ASSERT_EQ(r.d.Ctx().Focus(), IDOf("n"));
  r.d.Type("7");
  r.frame();
  r.d.Click(300, 200);  // elsewhere: applied one frame later with every flag
  r.frame();
  EXPECT_EQ(r.v, 1.25);
  r.frame();
  EXPECT_EQ(r.v, 7);
  EXPECT_TRUE(r.last.Changed && r.last.Began && r.last.Ended);

  // A text left as shown leaves a value with hidden digits alone.
  r.v = 0.123456;
  r.d.Click(100, 10);
  r.frame();
  r.d.Click(300, 200);
  r.frame();
  r.frame();
  // The field showed this value as "0.123", so reading the shown text back would have lost
  // 0.000456 for a mere click in and out.
  EXPECT_EQ(r.v, 0.123456);
  EXPECT_FALSE(r.last.Changed);

  // A refused text changes nothing.
  r.d.Click(100, 10);
  r.frame();
  r.d.Type("inf").Key(40);
  r.frame();
  EXPECT_EQ(r.v, 0.123456);
  EXPECT_FALSE(r.last.Changed);
}

TEST(Numbers, MixedFieldAppliesUntouchedText) {
  DragRig r;
  r.o.Mixed = true;
  r.v = 2;
  r.d.Click(100, 10);
  r.frame();
  // The text is left as it was, which in the test above changes nothing. A mixed field has to
  // report a change even so, because the other objects may hold other values than the 2 shown.
  r.d.Click(300, 200);
  r.frame();
  r.frame();
  EXPECT_TRUE(r.last.Changed) << "every object of a mixed field takes the value";
  EXPECT_EQ(r.v, 2);
}

TEST(Numbers, DragIntMovesBothWaysAlike) {
  Driver d;
  // The negative start is what makes the test useful: cutting fractions off toward zero would turn
  // -2.75 into -2 after one pixel, while a move down would need four. Eight quarter steps must
  // give +2 up to -1, and the same eight back must end at -3.
  int32_t v = -3;
  auto frame = [&] { d.Frame([&](core::Context& c) { DragInt(c, IDOf("i"), "n", v); }); };
  const float y = 6 + 8;
  d.Move(50, y);
  frame();
  d.Press();
  frame();
  for (int i = 1; i <= 8; ++i) {
    d.Move(50 + float(i), y);  // one pixel a frame: a quarter step each
    frame();
  }
  EXPECT_EQ(v, -1);
  for (int i = 7; i >= 0; --i) {
    d.Move(50 + float(i), y);
    frame();
  }
  EXPECT_EQ(v, -3);
}

TEST(Numbers, MixedUnitAndFillBar) {
  DragRig r;
  r.o.Mixed = true;
  r.o.Unit = "px";
  r.o.HasMin = r.o.HasMax = true;
  r.o.Max = 10;
  r.v = 5;
  r.frame();
  const std::string mixed = uitest::DumpLayer(r.d.Ctx().List(), 0);
  EXPECT_NE(mixed.find("\u2014"), std::string::npos);
  EXPECT_EQ(mixed.find("round"), std::string::npos) << "no fill bar when mixed";
  EXPECT_NE(mixed.find("\"px\""), std::string::npos);
  r.o.Mixed = false;
  r.frame();
  // The bar lies 1 pixel inside the field and covers the value's share of the range: 5 of 10 is
  // half of 198, so 99.
  EXPECT_NE(uitest::DumpLayer(r.d.Ctx().List(), 0).find("round 1,1 99x18"), std::string::npos);
  // At 30 pixels instead of 200 the field is too narrow for number and unit, and the unit is the
  // part that is left out.
  r.d.Frame([&](core::Context& c) { DragNumber(c, IDOf("n"), r.v, 0, 0, 30, 20, r.o); });
  EXPECT_EQ(uitest::DumpLayer(r.d.Ctx().List(), 0).find("\"px\""), std::string::npos);
}

// ---- popups, combos, masks, tooltips, confirmation ------------------------------------

TEST(Popups, ComboChoosesAndMixedFace) {
  Driver d;
  const std::string_view opts[] = {"One", "Two", "Three"};
  // There are three options, so 7 is no valid index. The face then shows a dash and must not read
  // past the end of opts.
  int idx = 7;
  bool chose = false;
  auto frame = [&] {
    return uitest::Dump(d.Frame([&](core::Context& c) { chose = Combo(c, IDOf("c"), &idx, opts, false, {10, 10, 100, 20}); }));
  };
  EXPECT_NE(frame().find("\u2014"), std::string::npos);
  d.Move(20, 20).Press().Release();
  frame();  // opened, measuring
  EXPECT_EQ(d.Ctx().PopupRect(IDOf("c")).W, 140);
  frame();
  // The popup begins at y 30, right below the field. 6 of padding and a first row of 16 plus a gap
  // of 4 lead to the second row, and 8 more to its middle.
  d.Move(30, 30 + 6 + 16 + 4 + 8).Press().Release();  // the second row
  frame();
  EXPECT_TRUE(chose);
  EXPECT_EQ(idx, 1);
  EXPECT_FALSE(d.Ctx().PopupOpen(IDOf("c")));
}

TEST(Popups, MaskFieldEverythingAndBits) {
  Driver d;
  const std::string_view names[] = {"a", "b", "c"};
  uint64_t mask = 0;
  bool clicked = false;
  auto frame = [&] {
    d.Frame([&](core::Context& c) { clicked = MaskField(c, IDOf("m"), &mask, names, false, {10, 10, 100, 20}); });
  };
  d.Click(20, 20);
  frame();
  frame();
  const draw::Rect pr = d.Ctx().PopupRect(IDOf("m"));
  EXPECT_EQ(pr.W, 180);
  d.Click(pr.X + 20, pr.Y + 6 + 8);  // "Everything"
  frame();
  EXPECT_TRUE(clicked);
  // "Everything" sets one bit for each name, so three names give 7 and the higher bits stay 0.
  EXPECT_EQ(mask, 7u);
  EXPECT_TRUE(d.Ctx().PopupOpen(IDOf("m"))) << "the popup stays open";
  // The check rows follow the two selectables and the separator: flip bit 1.
  const float rowB = pr.Y + 6 + 2 * 20 + 8 + 20 + 8;
  d.Click(pr.X + 20, rowB);
  frame();
  EXPECT_EQ(mask, 5u);
}

TEST(Menus, SubMenuOpensOnHoverAndEntryClosesIt) {
  Driver d(600, 400);
  bool subShown = false;
  auto frame = [&] {
    // Cleared before each frame, so the flag tells whether the sub-menu was shown in the latest
    // frame and not at some time before. EndSubMenu and EndPopup are called only when their
    // opening call returned true, the inner one first.
    subShown = false;
    d.Frame([&](core::Context& c) {
      MenuBar bar = BeginMenuBar(c, 0, 0, 600, 24);
      if (bar.MenuEnabled("File", true, 200)) {
        Entry(c, "Plain", "", "", "", true, false, false);
        if (SubMenuIcon(c, "More", "", 150)) {
          subShown = true;
          Entry(c, "Inner", "", "", "", true, false, false);
          EndSubMenu(c);
        }
        c.EndPopup();
      }
    });
  };
  d.Move(10, 10).Press().Release();
  frame();
  frame();
  const draw::Rect pr = d.Ctx().PopupRect(IDOf("menu/File"));
  d.Move(pr.X + 20, pr.Y + 6 + 20 + 10);  // over "More"
  // The first frame sees the pointer over the row and the second shows the result; closing below
  // takes two frames for the same reason.
  frame();
  frame();
  EXPECT_TRUE(subShown);
  d.Move(pr.X + 20, pr.Y + 6 + 8);  // over "Plain": the sub-menu closes
  frame();
  frame();
  EXPECT_FALSE(subShown);
}

TEST(Popups, MaskSummaryTable) {
  const theme::Theme t = theme::Default();
  const std::string_view abc[] = {"a", "b", "c"};
  const std::string_view blank[] = {"x", ""};
  struct Case {
    uint64_t mask;
    std::span<const std::string_view> names;
    int rows;
    bool mixed;
    std::string_view want;
  };
  // Bits beyond the given number of rows do not count, so a full 32-bit and a full 64-bit mask
  // both read "Everything" over 32 rows. A single bit shows its name, or its index when there are
  // no names: 4 is bit 2, "Layer 2". Mixed goes before all of this.
  const Case cases[] = {{0, {}, 32, false, "Nothing"},       {0xffffffff, {}, 32, false, "Everything"},
                        {~uint64_t(0), {}, 32, false, "Everything"}, {4, {}, 32, false, "Layer 2"},
                        {5, {}, 32, false, "2 layers"},      {5, abc, 3, false, "2 selected"},
                        {2, abc, 3, false, "b"},             {2, blank, 2, false, ""},
                        {2, abc, 3, true, "\u2014"}};
  for (const Case& k : cases) EXPECT_EQ(maskSummary(k.mask, k.names, k.rows, k.mixed, t), k.want) << k.mask;
}

TEST(Popups, TooltipPlacementAndWrap) {
  Driver d(1280, 300);
  const core::ID id = IDOf("tip");
  const std::string text(72, 'x');  // 504 pixels: wrapped at 360
  auto frame = [&] {
    d.Frame([&](core::Context& c) {
      c.MouseOver(id, {0, 0, 1280, 300});
      Tooltip(c, id, text);
    });
  };
  d.Move(1270, 290);
  frame();
  EXPECT_TRUE(d.Ctx().List().Stream(3).empty());
  // The tip waits for the pointer to rest, and the wait is measured on the Driver's clock, so
  // moving Time replaces a real pause. The first frame is needed to start the wait.
  d.Time += 0.6;
  frame();
  const auto s = d.Ctx().List().Stream(3);
  ASSERT_FALSE(s.empty());
  const draw::Rect box = s[1].rect;  // after the shadow (none in the default theme) the box
  EXPECT_EQ(box.X + box.W, 1280);
  EXPECT_LT(box.Y, 290);  // flipped above the pointer
  // 51 characters take 357 of the 360 pixels allowed and a 52nd would make 364. The box fits the
  // widest line plus 6 on each side, not the limit.
  EXPECT_EQ(box.W, 357 + 12);  // 51 characters a line
}

TEST(Popups, ConfirmLayoutAndKeys) {
  Driver d(400, 300);
  const std::string_view buttons[] = {"Save all the changes", "Discard every change", "Keep editing please",
                                      "Cancel this"};
  d.Frame([&](core::Context& c) {
    // The inner width is 360 - 2 * 6 = 348. The four captions alone need 140 + 140 + 133 + 77 =
    // 490, so they cannot share one row. The last row ends at the right inner edge.
    const ConfirmLayout L = layoutConfirm(c, "Message", buttons);
    EXPECT_EQ(L.Box.W, 360);
    EXPECT_LT(L.Buttons[0].Y, L.Buttons[3].Y);  // the first buttons wrap above
    EXPECT_EQ(L.Buttons[3].X + L.Buttons[3].W, L.Box.X + 6 + 348);
  });
  const core::ID m = IDOf("confirm");
  // Starts at -2, a value none of the checks below accepts, so an expected -1 proves that Confirm
  // ran and reported no choice.
  int got = -2;
  auto frame = [&] { d.Frame([&](core::Context& c) { got = Confirm(c, m, "Title", "Message", buttons); }); };
  // The key is waiting before the frame that opens the dialog. An Enter that opened it from
  // elsewhere must not also answer it.
  d.Key(40);  // Enter in the frame the dialog opened: ignored
  d.Frame([&](core::Context& c) {
    c.OpenModal(m);
    got = Confirm(c, m, "Title", "Message", buttons);
  });
  EXPECT_EQ(got, -1);
  d.Key(40).Key(41);  // both: Escape wins
  frame();
  EXPECT_EQ(got, 3);
  // While another control has the focus, Enter belongs to that control and must not press a dialog
  // button.
  d.Ctx().SetFocus(IDOf("field"));
  d.Key(40);
  frame();
  EXPECT_EQ(got, -1);
}

// ---- menus and toolbar ----------------------------------------------------------------

TEST(Menus, BarTitlesOpenSlideAndKeepOpen) {
  Driver d(600, 400);
  bool fileOpen = false, clicked = false;
  auto frame = [&](bool editEnabled) {
    d.Frame([&](core::Context& c) {
      MenuBar bar = BeginMenuBar(c, 0, 0, 600, 24);
      fileOpen = bar.MenuEnabled("File", true, 200);
      if (fileOpen) {
        clicked = Entry(c, "Toggle", "Ctrl+T", "", "", true, true, true);
        c.EndPopup();
      }
      if (bar.MenuEnabled("Edit", editEnabled, 200)) c.EndPopup();
      // The bar starts at 4 and each four-letter title takes 28 of text, 12 of padding and a gap
      // of 4. This holds in each frame, so titles do not shift when a menu is open or disabled.
      EXPECT_EQ(bar.NextX, 4 + (12 + 28 + 4) + (12 + 28 + 4));
    });
  };
  d.Move(10, 10).Press().Release();
  frame(true);
  EXPECT_TRUE(fileOpen);
  frame(true);
  const draw::Rect pr = d.Ctx().PopupRect(IDOf("menu/File"));
  EXPECT_EQ(pr.Y, 24);
  d.Move(pr.X + 20, pr.Y + 14).Press().Release();
  frame(true);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(d.Ctx().PopupOpen(IDOf("menu/File")));  // keep-open entry
  // Sliding onto an enabled title switches menus; onto a disabled one does nothing.
  d.Move(60, 10);
  frame(false);
  EXPECT_TRUE(d.Ctx().PopupOpen(IDOf("menu/File")));
  frame(true);
  EXPECT_TRUE(d.Ctx().PopupOpen(IDOf("menu/Edit")));
  EXPECT_FALSE(d.Ctx().PopupOpen(IDOf("menu/File")));
}

TEST(Toolbar, GeometryAndTint) {
  Driver d;
  d.Frame([](core::Context& c) {
    Toolbar tb = BeginToolbar(c, 0, 0, 300, 32);
    tb.TintButton(1, "a.b", "", true, true, {1, 1, 1, 1});
    // A button is 26 wide and followed by 2, so the next starts at 6 + 26 + 2 = 34. The separator
    // keeps 4 free on both sides of its one pixel: it sits at 38 and the next item starts at 43.
    EXPECT_EQ(tb.NextX, 34);
    tb.Separator();
    EXPECT_EQ(c.List().Stream(0).back().rect.X, 38);
    EXPECT_EQ(tb.NextX, 43);
    const auto s = c.List().Stream(0);
    EXPECT_EQ(s[2].rect, (draw::Rect{6, 3, 26, 26}));
    EXPECT_EQ(s[2].color, c.Theme.ButtonActive);
    tb.Tint = {1, 0, 0, 1};
    tb.TintButton(2, "a.b", "", true, true, {1, 1, 1, 1});
    // s was taken before this button was drawn, so its size is the index of the button's first
    // command, the background. The toolbar's Tint replaces the usual active colour there.
    EXPECT_EQ(c.List().Stream(0)[s.size()].color, (draw::Color{1, 0, 0, 1}));
    StatusDot(c, 3, DotState(7), "x", {0, 100, 50, 20});
    EXPECT_EQ(c.List().Stream(0)[c.List().Stream(0).size() - 2].color, c.Theme.TextDisabled);
  });
}

// ---- lists and trees ------------------------------------------------------------------

TEST(Lists, VirtualListVisibleRowsAndWheel) {
  Driver d;
  float scroll = 0;
  std::vector<int64_t> rows;
  auto frame = [&](int64_t n) {
    rows.clear();
    d.Frame([&](core::Context& c) {
      VirtualList(c, IDOf("l"), {0, 0, 100, 100}, n, 10, scroll, [&](int64_t i, draw::Rect r) {
        rows.push_back(i);
        // Rows give up 8 pixels for the scroll bar only when the content is taller than the
        // 100-pixel view, so five rows keep the full width.
        EXPECT_EQ(r.W, n * 10 > 100 ? 92 : 100);
      });
    });
  };
  frame(5);
  EXPECT_EQ(rows.size(), 5u);
  d.Move(50, 50).Wheel(-1);
  // One notch scrolls three rows, 30 pixels. Out of a million rows the callback must run for 11
  // alone, 3 to 13: ten fill the view and one more covers a row cut at the edge.
  frame(1000000);
  EXPECT_EQ(scroll, 30);
  EXPECT_EQ(rows.front(), 3);
  EXPECT_EQ(rows.size(), 11u);
  scroll = 5000;
  frame(20);
  // 20 rows of 10 are 200 pixels with 100 in view, so 100 is the furthest offset. The caller's
  // variable is corrected when the list gets shorter, not just the drawing.
  EXPECT_EQ(scroll, 100);
  // The thumb keeps at least 20 pixels.
  bool thumb = false;
  // Half of the content is in view, so the thumb is half of the 100-pixel track.
  for (const auto& cmd : d.Ctx().List().Stream(0)) thumb = thumb || (cmd.kind == draw::cmdRoundRect && cmd.rect.H == 50);
  EXPECT_TRUE(thumb);
}

TEST(Lists, TreeRowExpanderAndGuides) {
  Driver d;
  TreeRow row;
  row.Depth = 1;
  row.Label = "Node";
  row.HasChildren = true;
  row.Guides = true;
  row.Last = true;
  TreeResult res;
  auto frame = [&] { d.Frame([&](core::Context& c) { res = TreeRowRect(c, IDOf("t"), {0, 0, 200, 20}, row); }); };
  d.Move(20, 10).Press().Release();  // inside the expander (14 .. 30)
  frame();
  EXPECT_TRUE(res.Toggled);
  EXPECT_FALSE(res.Pressed);
  frame();  // the expander holds the press through its release frame
  d.Move(100, 10).Press().Release();
  d.Time += 1;
  frame();
  EXPECT_TRUE(res.Pressed);
  EXPECT_TRUE(res.Clicked);
  EXPECT_FALSE(res.Toggled);
  // Depth 0 draws no guides.
  row.Depth = 0;
  row.HasChildren = false;
  // Takes the pointer off the row, so no hover state can add to the command count checked below.
  d.Move(300, 300);
  frame();
  EXPECT_EQ(d.Ctx().List().Stream(0).size(), 1u);  // the label only
}

TEST(Lists, ScrollBarPressesAndLimits) {
  Driver d;
  float scroll = 0;
  ScrollState st;
  auto frame = [&](float content) {
    d.Frame([&](core::Context& c) { ScrollBar(c, IDOf("s"), scroll, st, {0, 0, 8, 100}, content, 100); });
  };
  scroll = 10;
  frame(80);
  // Content that fits the view needs no bar: the old offset of 10 goes back to 0, or the top of
  // the content would stay out of reach.
  EXPECT_EQ(scroll, 0);
  EXPECT_TRUE(d.Ctx().List().Stream(0).empty());
  d.Move(4, 80).Press();  // below the thumb: centres it on the pointer
  frame(400);
  // The thumb is 100 * 100 / 400 = 25 long and has 75 to travel. Centred on 80 its top is at 67.5,
  // which is 0.9 of the way and so 270 of the 300 units that can be scrolled.
  EXPECT_NEAR(scroll, (80 - 12.5f) / 75 * 300, 1e-3f);
  d.Release();
  frame(400);
  EXPECT_EQ(d.Ctx().Active(), 0u);
  float s = 50;
  // The offset moves no further than needed: an item above the view is put at its top (10), and
  // one below it at its bottom (200 + 20 - 100 = 120).
  EnsureVisible(s, 10, 20, 100);
  EXPECT_EQ(s, 10);
  EnsureVisible(s, 200, 20, 100);
  EXPECT_EQ(s, 120);
}

// A column of 300 units under a clip that leaves 80 of them in view: the wheel scrolls it
// three rows a notch, the offset stays within the content, the content is measured at End
// and the column narrows for its bar once it is known to be taller than the view.
TEST(Lists, ScrolledColumnScrollsWithinItsContent) {
  Driver d;
  Scrolled s;
  float width = 0;
  bool began = false;
  auto frame = [&](float content, bool clipped = true) {
    d.Frame([&](core::Context& c) {
      if (clipped) c.PushClip({0, 0, 200, 100});
      c.Cursor().X = 0;
      c.Cursor().Y = 20;
      c.Cursor().W = 200;
      // The region starts at the cursor, y 20, and the clip ends at 100, which leaves 80 in view.
      // BeginScrolled narrows the cursor and End gives the width back, so End has to run before
      // the clip is popped and on the unscrolled path too.
      ScrollRegion r = BeginScrolled(c, IDOf("col"), s);
      began = r.c != nullptr;
      width = c.Cursor().W;
      c.Cursor().Y += content;
      r.End();
      r.End();  // a second End does nothing
      if (clipped) c.PopClip();
      EXPECT_EQ(c.Cursor().W, 200);
    });
  };
  frame(300);
  EXPECT_TRUE(began);
  EXPECT_EQ(s.Content, 300);
  EXPECT_EQ(width, 200);  // the content was not known yet
  frame(300);
  EXPECT_EQ(width, 192);
  const float notch = 3 * d.Ctx().Theme.RowHeight;
  d.Move(50, 50).Wheel(-1);
  frame(300);
  EXPECT_EQ(s.Offset, notch);
  EXPECT_EQ(s.Content, 300);  // measured from the column's top, not the scrolled cursor
  // Twenty notches are far more than the content allows, so the offset has to stop at the limit.
  for (int i = 0; i < 20; ++i) {
    d.Wheel(-1);
    frame(300);
  }
  EXPECT_EQ(s.Offset, 220);  // 300 of content, 80 in view
  // Outside the column the wheel does nothing; a shorter content pulls the offset back.
  d.Move(50, 10).Wheel(1);
  frame(300);
  EXPECT_EQ(s.Offset, 220);
  d.Move(300, 300);
  // The height is measured at End, so this frame still scrolls by the old 300. Only the second
  // frame knows of the 50, resets the offset and drops the bar.
  frame(50);
  frame(50);
  EXPECT_EQ(s.Offset, 0);
  EXPECT_EQ(width, 200);
  // Without a clip there is no column.
  frame(50, false);
  EXPECT_FALSE(began);
}

TEST(Lists, TreeNodeMarkerFlips) {
  Driver d;
  // clicked starts as true, so the check below shows that the call returned false and not that
  // nothing was assigned.
  bool open = false, clicked = true;
  d.Move(10, 12).Press().Release();
  d.Frame([&](core::Context& c) { clicked = TreeNode(c, IDOf("n"), "Node", open, false); });
  EXPECT_TRUE(open);
  EXPECT_FALSE(clicked);
}

}  // namespace
}  // namespace vorn::ui::widgets

namespace vorn::ui::widgets {
namespace {

TEST(Colors, HexTextRoundTrip) {
  // Colours are linear while the text holds sRGB bytes: linear 0.5 becomes 188, or bc. Alpha has
  // no curve, so the same 0.5 is 128, or 80. Values outside 0 to 1 are held to the ends, and NaN
  // becomes 0 before it is turned into a byte.
  EXPECT_EQ(HexColor({1, 0.5f, 0, 0.5f}), "#ffbc0080");
  EXPECT_EQ(HexColor({2, -1, 0.5f, 1.5f}), "#ff00bcff");
  EXPECT_EQ(HexColor({0, 0, 0, 0}), "#00000000");
  EXPECT_EQ(HexColor({NAN, NAN, NAN, NAN}), "#00000000");
  struct Case {
    std::string_view in;
    bool ok;
    std::string_view out;
  };
  // Six or eight digits are accepted, with one optional # and spaces around them; six digits mean
  // full alpha. A refused text must return the all-zero colour and not one that is half read.
  for (const Case& k : {Case{"#FFFFFF", true, "#ffffffff"}, Case{"  ffbc0080 ", true, "#ffbc0080"},
                        Case{"#fff", false, ""}, Case{"##ffffff", false, ""}, Case{"0xffffffff", false, ""},
                        Case{"#123456789", false, ""}, Case{"#1234 678", false, ""}, Case{"", false, ""}}) {
    auto [col, ok] = ParseHexColor(k.in);
    EXPECT_EQ(ok, k.ok) << k.in;
    if (ok) {
      EXPECT_EQ(HexColor(col), k.out);
    } else {
      EXPECT_EQ(col, (Color{0, 0, 0, 0}));
    }
  }
  // Going from byte to linear and back must give the same byte for all 256 values, both through
  // the curve (red) and without it (alpha). Otherwise opening and saving a colour would slowly
  // shift it.
  for (int b = 0; b < 256; ++b) {
    const Color c = vorn::core::mathx::ColorRGBA8(uint8_t(b), 0, uint8_t(255 - b), uint8_t(b));
    EXPECT_EQ(colorBytes(c)[0], b);
    EXPECT_EQ(colorBytes(c)[3], b);
  }
}

TEST(Colors, SwatchCheckerAndDegenerateSizes) {
  uitest::Driver d;
  d.Frame([](core::Context& c) {
    Swatch(c, {0, 0, 40, 20}, {1, 0, 0, 0.5f}, false);
    const auto s = c.List().Stream(0);
    // The checker covers just the right half, 20 by 20 pixels, in four cells of 10. The colour is
    // drawn over it once more, so its transparency shows.
    ASSERT_EQ(s.size(), 1u + 4u + 1u + 4u);
    EXPECT_EQ(s[1].rect, (draw::Rect{20, 0, 10, 10}));
    EXPECT_EQ(s[1].color.R, 0.8f);
    EXPECT_EQ(s[2].color.R, 0.45f);
    // No height, NaN colour: ends, draws no checker, writes no garbage bytes.
    Swatch(c, {0, 30, 40, 0}, {NAN, NAN, NAN, NAN}, false);
    Swatch(c, {0, 30, 40, -5}, {1, 1, 1, 1}, false);
    SwatchHex(c, {0, 40, 120, 20}, {NAN, 0, 0, 1}, false);
    const auto s2 = c.List().Stream(0);
    EXPECT_EQ(c.List().TextOf(s2[s2.size() - 2]), "#000000ff");
  });
}

TEST(Colors, FieldEditsBytesAndHex) {
  Driver d(400, 400);
  // Lies halfway between the linear values of bytes 100 and 101, so no 8-bit colour equals it and
  // a snap to a byte can be seen.
  const float between = 0.5f * (vorn::core::mathx::SRGBToLinear(100 / 255.0f) + vorn::core::mathx::SRGBToLinear(101 / 255.0f));
  Color col{between, 0.5f, 0.7f, 1};
  Edit e;
  const core::ID field = IDOf("col");
  auto frame = [&] { d.Frame([&](core::Context& c) { e = ColorField(c, field, {10, 10, 200, 20}, col, false); }); };
  d.Click(20, 20);
  frame();
  frame();
  ASSERT_TRUE(d.Ctx().PopupOpen(field));
  // Type 200 into the G component (its typing mode): red snaps to its 8-bit step too.
  d.Ctx().SetFocus(core::IDSeq(field, 1));
  frame();
  d.Key(4, 2);
  frame();
  d.Type("200");
  frame();
  d.Key(40);
  frame();
  EXPECT_TRUE(e.Changed);
  EXPECT_EQ(colorBytes(col)[1], 200);
  EXPECT_EQ(col.R, vorn::core::mathx::ColorRGBA8(colorBytes(col)[0], 0, 0, 255).R);
  // A refused hex text changes nothing; an accepted one sets every flag.
  const core::ID hex = core::HashBytes(field, "hex");
  for (auto [text, ok] : {std::pair{"nothex", false}, std::pair{"#00ff00", true}}) {
    const Color before = col;
    d.Ctx().SetFocus(hex);
    frame();
    // Selecting all gets a frame of its own before the typing, because the new text would
    // otherwise be added to the old one instead of replacing it.
    d.Key(4, 2);
    frame();
    d.Type(text);
    frame();
    d.Key(40);
    frame();
    EXPECT_EQ(e.Changed && e.Began && e.Ended, ok) << text;
    if (!ok) {
      // Compares the floats, not the bytes, so even a harmless looking round trip through the hex
      // text would be caught.
      EXPECT_EQ(col, before);
    } else {
      EXPECT_EQ(HexColor(col), "#00ff00ff");
    }
  }
}

}  // namespace
}  // namespace vorn::ui::widgets
