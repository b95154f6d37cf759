// The caret-driven aids of a code panel over the real language service: the peek view of
// a definition, the documentation command and the occurrence marks.
#include <gtest/gtest.h>

#include "vorn/editor/core/code/minimap/minimap.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/minimap.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

constexpr int kEnter = 40, kEscape = 41, kF1 = 58, kI = 12;
constexpr uint16_t kShift = 1, kCtrl = 2;

const char* const kPeekScript =
    "package game\n"
    "\n"
    "// a\n"
    "// b\n"
    "// c\n"
    "// d\n"
    "// e\n"
    "func Turn(angle float) float {\n"
    "\treturn angle\n"
    "}\n"
    "\n"
    "func f() float {\n"
    "\treturn Turn(1.0) + Helper()\n"
    "}\n"
    "// v\n"
    "// w\n"
    "// x\n"
    "// y\n"
    "// z\n";

struct PeekRig : testing::Rig {
  PeekRig() {
    write("scripts/player.vns", kPeekScript);
    write("scripts/helper.vns", "package game\n\nfunc Helper() float {\n\treturn 2.0\n}\n");
  }
  // Peeks at the call that starts with marker (caret one byte into it).
  Panel* PeekAt(std::string_view marker) {
    Open();
    Panel* p = Analysed("scripts/player.vns", marker, -int64_t(marker.size()) + 1);
    if (p == nullptr) return nullptr;
    drv.Key(kI, kCtrl | kShift);
    Frame();
    return p;
  }
};

TEST(ScriptEditorPeek, ShowsTheDefinitionInItsOwnFileAndReturnJumpsThere) {
  PeekRig r;
  Panel* p = r.PeekAt("Turn(1.0)");
  ASSERT_NE(p, nullptr);
  const peekState& peek = p->In().peek().State();
  ASSERT_TRUE(peek.open);
  EXPECT_EQ(peek.doc, p->Code());  // the panel's own text, not a copy
  EXPECT_EQ(peek.path, "scripts/player.vns");
  const std::string text = p->Code()->Bytes();
  const int64_t def = int64_t(text.find("Turn(angle"));
  EXPECT_EQ(peek.off, def);
  EXPECT_EQ(peek.line, 7);
  EXPECT_EQ(peek.top, 4);  // the definition is the fourth line of the body
  // Typing still edits the document and leaves the peek where it was.
  const int64_t caret = p->CaretOffset();
  r.drv.Type(" ");
  r.Frame();
  EXPECT_TRUE(peek.open);
  EXPECT_EQ(peek.line, 7);
  EXPECT_EQ(p->CaretOffset(), caret + 1);
  // The body shows 12 of the document's 20 lines: the wheel over it scrolls the body,
  // not the text, and no further than line 8.
  const float scroll = p->ScrollY();
  r.drv.Move(peek.box.X + 40, peek.box.Y + peek.box.H - 10);
  r.Frame();
  r.drv.Wheel(-1);
  r.Frame();
  EXPECT_EQ(peek.top, 7);
  r.drv.Wheel(-5);
  r.Frame();
  EXPECT_EQ(peek.top, 8);
  EXPECT_EQ(p->ScrollY(), scroll);
  // Return opens the definition in this panel and records the place left.
  r.drv.Key(kEnter);
  r.Frame();
  EXPECT_FALSE(peek.open);
  EXPECT_EQ(p->CaretOffset(), def);
  EXPECT_EQ(p->In().flashLine, 7);
  EXPECT_EQ(r.host->In().history().BackStack().size(), 1u);
  EXPECT_EQ(p->Code()->Bytes().size(), text.size() + 1);  // Return did not type a line break
}

TEST(ScriptEditorPeek, AnotherFileIsACopyOfItsTextAndADoubleClickOpensIt) {
  PeekRig r;
  Panel* p = r.PeekAt("Helper()");
  ASSERT_NE(p, nullptr);
  const peekState& peek = p->In().peek().State();
  ASSERT_TRUE(peek.open);
  EXPECT_EQ(peek.path, "scripts/helper.vns");
  ASSERT_NE(peek.doc, nullptr);
  EXPECT_NE(peek.doc, p->Code());
  EXPECT_EQ(peek.doc->Bytes(), r.read("scripts/helper.vns"));
  EXPECT_EQ(peek.line, 2);
  EXPECT_EQ(peek.top, 0);
  // A double click in the body (below the header) opens the file at the definition.
  const float x = peek.box.X + 60, y = peek.box.Y + r.drv.Ctx().Theme.RowHeight + 10;
  r.drv.Click(x, y);
  r.Frame();
  r.drv.Time += 0.1;
  r.drv.Click(x, y);
  r.Frames(3);
  EXPECT_FALSE(peek.open);
  Panel* other = r.host->Active();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Doc()->Path, "scripts/helper.vns");
  EXPECT_EQ(other->CaretOffset(), int64_t(r.read("scripts/helper.vns").find("Helper")));
}

// Escape and a press outside close the peek without moving anything; Escape leaves the
// note alone.
TEST(ScriptEditorPeek, EscapeAndAPressOutsideCloseItWithoutOpening) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "press outside");
    PeekRig r;
    Panel* p = r.PeekAt("Turn(1.0)");
    ASSERT_NE(p, nullptr);
    const peekState& peek = p->In().peek().State();
    ASSERT_TRUE(peek.open);
    const int64_t caret = p->CaretOffset();
    p->In().setNote("kept", p->In().now);
    if (escape)
      r.drv.Key(kEscape);
    else
      r.drv.Click(p->Area().X + 4, p->Area().Y + p->Area().H - 4);
    r.Frame();
    EXPECT_FALSE(peek.open);
    EXPECT_TRUE(r.host->In().history().BackStack().empty());
    if (escape) {
      EXPECT_EQ(p->CaretOffset(), caret);
      EXPECT_EQ(p->Note(), "kept");
    }
  }
}

TEST(ScriptEditorPeek, NothingToPeekLeavesANote) {
  PeekRig r;
  Panel* p = r.PeekAt("return angle");
  ASSERT_NE(p, nullptr);
  const peekState& peek = p->In().peek().State();
  EXPECT_FALSE(peek.open);
  EXPECT_EQ(p->Note(), "No definition found");
}

// F1 hands the analysis's documentation reference and the word at the caret to the
// documentation view, which also opens for a word without documentation.
TEST(ScriptEditorDocs, F1OpensTheDocumentationOfTheWordAtTheCaret) {
  PeekRig r;
  std::vector<std::pair<std::string, std::string>> shown;
  struct docsLinks final : core::services::PanelLinks {
    std::vector<std::pair<std::string, std::string>>* shown = nullptr;
    void ShowDocs(std::string_view page, std::string_view query) override {
      shown->emplace_back(std::string(page), std::string(query));
    }
  };
  auto links = std::make_shared<docsLinks>();
  links->shown = &shown;
  r.hub.Links = links;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "Turn(1.0)", -7);
  ASSERT_NE(p, nullptr);
  r.drv.Key(kF1);
  r.Frame();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second, "Turn");
  auto [fileID, ok] = p->In().analysis().File();
  auto [off, mapped] = p->In().analysis().SnapOffset();
  ASSERT_TRUE(ok && mapped);
  auto h = r.lang->HoverIn(p->In().analysis().Snapshot(), fileID, uint32_t(off));
  EXPECT_EQ(shown[0].first, h ? h->Ref : "");
  // Between two spaces there is no word, and still the view opens.
  p->Code()->SetCursor(int64_t(p->Code()->Bytes().find("float) float {") + 6), false);
  p->saveSel();
  r.drv.Key(kF1);
  r.Frame();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].second, "");
  // With Shift it is not the documentation command.
  r.drv.Key(kF1, kShift);
  r.Frame();
  EXPECT_EQ(shown.size(), 2u);
}

struct writeCase {
  std::string_view after;  // the line's text after an occurrence
  bool write;
};

TEST(ScriptEditorOccurrences, WhatFollowsAnOccurrenceTellsAWriteFromARead) {
  const writeCase cases[] = {
      {" = 1", true},   {" += 2", true}, {"++", true},    {"\t-= 1", true}, {" := 3", true}, {"%=2", true},
      {" =", true},     {" == 1", false}, {" <= 1", false}, {" >= 1", false}, {" != 1", false}, {")", false},
      {".x = 1", false}, {"", false},    {"  ", false},   {" + 1", false}, {" - -1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWrite(std::string("x") + std::string(c.after), 1), c.write) << "x" << c.after;
}

// The references of a local variable are marked once things stood still for 0.15 s; the one
// under the caret is current, and writes are told from reads.
TEST(ScriptEditorOccurrences, ALocalsReferencesAreMarkedAfterTheCaretRests) {
  testing::Rig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "if step", -2);
  ASSERT_NE(p, nullptr);
  const Occurrences& occ = p->In().occurrences();
  r.Frame();
  EXPECT_TRUE(occ.Spans().empty());  // not yet settled
  r.drv.Time += 0.2;
  r.Frame();
  const std::string text = p->Code()->Bytes();
  ASSERT_EQ(occ.Spans().size(), 3u);
  std::vector<int64_t> starts;
  for (const auto& o : occ.Spans()) starts.push_back(o.Start);
  const int64_t decl = int64_t(text.find("step = Speed")), use = int64_t(text.find("step > 1.0")),
                set = int64_t(text.find("step = 1.0"));
  EXPECT_EQ(starts, (std::vector<int64_t>{decl, use, set}));
  EXPECT_EQ(occ.Writes(), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(occ.Current(), 1);
  // A caret move hides them at once; they come back where the caret rests.
  r.drv.Key(79);  // Right
  r.Frame();
  EXPECT_TRUE(occ.Spans().empty());
  r.drv.Time += 0.2;
  r.Frame();
  EXPECT_EQ(occ.Spans().size(), 3u);
  // On a name used once (the script's own name) nothing is marked.
  p->Code()->SetCursor(int64_t(text.find("Player {") + 2), false);
  p->saveSel();
  r.Frame();
  r.drv.Time += 0.2;
  r.Frame();
  EXPECT_TRUE(occ.Spans().empty());
  EXPECT_EQ(occ.Current(), -1);
}

struct textOccCase {
  std::string_view name;
  std::string_view select;  // the text selected at its first place in the script
  size_t marks;
};

// A selection marks every place its text occurs, inside words, comments and strings too,
// unless it spans lines, is longer than 256 bytes or is only white space.
TEST(ScriptEditorOccurrences, ASelectionMarksEveryPlaceItsTextOccurs) {
  const std::string longName(300, 'q');
  const std::string script = "package game\n\n// ab then ab\nfunc f() {\n\tvar s = \"ab\"\n\tvar abc = 1\n\tvar " +
                             longName + " = 2\n\tvar t = s + \"  \" + \"  \"\n}\n";
  const textOccCase cases[] = {
      {"a word", "ab", 4},
      {"two lines", "ab then ab\nfunc", 0},
      {"300 bytes", longName, 0},
      {"spaces", "  ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Rig r;
    r.write("scripts/player.vns", script);
    r.Open();
    Panel* p = r.Analysed("scripts/player.vns");
    ASSERT_NE(p, nullptr);
    const Occurrences& occ = p->In().occurrences();
    const std::string text = p->Code()->Bytes();
    const int64_t at = int64_t(text.find(c.select));
    ASSERT_GE(at, 0);
    p->Code()->Select(at, at + int64_t(c.select.size()));
    p->saveSel();
    r.Frame();
    r.drv.Time += 0.2;
    r.Frame();
    EXPECT_EQ(occ.Spans().size(), c.marks);
    if (c.marks > 0) {
      EXPECT_EQ(occ.Spans()[size_t(occ.Current())].Start, at);
      EXPECT_EQ(std::count(occ.Writes().begin(), occ.Writes().end(), 1), 0);
    }
  }
}

// The outline's rows follow the selection down a long list, a press on a row jumps to its
// symbol in this panel at once (recorded, flashed), and Escape gives the keyboard back.
TEST(ScriptEditorOutline, RowsFollowTheSelectionAndAPressedRowJumps) {
  std::string script = "package game\n\n";
  for (int i = 0; i < 40; ++i) script += "const C" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  testing::Rig r;
  r.write("scripts/player.vns", script);
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  const Outline& outline = p->In().outline();
  r.drv.Key(69, kCtrl);  // Ctrl+F12
  r.Frames(2);
  ASSERT_TRUE(outline.Open());
  ASSERT_EQ(outline.View().size(), 40u);
  EXPECT_EQ(outline.Items()[0].detail, "const");
  for (int i = 0; i < 20; ++i) {
    r.drv.Key(81);  // Down
    r.Frame();
  }
  EXPECT_EQ(outline.Selected(), 20);
  // Sixteen rows show; the selected one is the last of them, so the sixteenth row on screen
  // is item 20.
  const auto& th = r.drv.Ctx().Theme;
  const float L = r.drv.Ctx().LineHeight(), rowH = L + 6;
  const float start = p->Area().Y + 8 + 4 + th.RowHeight + 4;
  r.drv.Click(p->Area().X + p->Area().W / 2, start + 15.5f * rowH);
  r.Frames(2);
  EXPECT_FALSE(outline.Open());
  const std::string text = p->Code()->Bytes();
  EXPECT_EQ(p->CaretOffset(), int64_t(text.find("C20 ")));
  EXPECT_EQ(p->In().flashLine, 22);
  EXPECT_EQ(r.host->In().history().BackStack().size(), 1u);
  EXPECT_EQ(r.drv.Ctx().Focus(), p->FocusID());
  // Down past the last row stays on it; Escape closes and gives the panel the keyboard.
  r.drv.Key(69, kCtrl);
  r.Frames(2);
  for (int i = 0; i < 45; ++i) {
    r.drv.Key(81);
    r.Frame();
  }
  EXPECT_EQ(outline.Selected(), 39);
  r.drv.Key(kEscape);
  r.Frame();
  EXPECT_FALSE(outline.Open());
  EXPECT_EQ(r.drv.Ctx().Focus(), p->FocusID());
  EXPECT_EQ(p->CaretOffset(), int64_t(text.find("C20 ")));
}

struct closeCase {
  std::string_view name;
  int button;          // the answer to the question
  bool changedOnDisk;  // the file changed under the editor, so saving is refused
  bool closed;
  bool written;  // the edit reached the file
};

// Closing the primary panel of an edited script asks; the answer saves, discards or keeps
// it, and a save that fails keeps the panel open with the error shown. A clone closes
// without a question.
TEST(ScriptEditorCommands, ClosingAnEditedScriptAsksAndFollowsTheAnswer) {
  const closeCase cases[] = {
      {"save", 0, false, true, true},    {"save refused", 0, true, false, false},
      {"discard", 1, false, true, false}, {"cancel", 2, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Rig r;
    r.Open();
    r.host->In().Autosave = false;
    Panel* p = r.Show("scripts/player.vns");
    ASSERT_NE(p, nullptr);
    r.host->In().split(&p->In(), false);
    r.host->In().split(&p->In(), true);
    ASSERT_EQ(r.host->In().clones.size(), 2u);
    EXPECT_TRUE(r.dock->Has("script:scripts/player.vns#1"));
    EXPECT_TRUE(r.dock->Has("script:scripts/player.vns#2"));
    p->Code()->Replace(0, 0, "// edited\n");
    r.host->In().clones.begin()->second->RequestClose();
    r.Frames(2);
    EXPECT_EQ(r.host->In().clones.size(), 1u);
    EXPECT_TRUE(r.hub.TakeQuestions().empty());
    if (c.changedOnDisk) {
      r.drv.Time += 2;
      r.write("scripts/player.vns", "package game\n// from outside, longer than before\n");
    }
    p->RequestClose();
    r.Frame();
    auto qs = r.hub.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Title, "Unsaved script");
    EXPECT_EQ(qs[0].Message, "scripts/player.vns has unsaved changes.");
    EXPECT_EQ(qs[0].Buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    qs[0].Then(c.button);
    r.Frames(2);
    EXPECT_EQ(r.host->PanelOf("scripts/player.vns") == nullptr, c.closed);
    EXPECT_EQ(r.read("scripts/player.vns").starts_with("// edited\n"), c.written);
    if (c.changedOnDisk) EXPECT_FALSE(r.Notices().empty());
  }
}

// After an edit the minimap's picture is brought up to date line by line; what is uploaded
// must still be the painted strips of exactly the shown lines, through edits, new lines and
// scrolling.
TEST(ScriptEditorMinimap, TheUploadedPictureIsTheShownLinesThroughEditsAndScrolling) {
  std::string script = "package game\n\nfunc f() {\n";
  for (int i = 0; i < 600; ++i) script += "\tvar v" + std::to_string(i) + " = " + std::to_string(i) + " // note\n";
  script += "}\n";
  testing::Rig r;
  r.write("scripts/player.vns", script);
  r.Open(false);
  std::vector<uint8_t> uploaded;
  r.host->In().d.Upload = [&](render::texture::Data& img) -> errs::Result<gpu::Texture> {
    uploaded = img.Pixels;
    return gpu::Texture{7, 1};
  };
  r.host->In().d.Destroy = [](gpu::Texture) {};
  Panel* p = r.Show("scripts/player.vns", 300);
  ASSERT_NE(p, nullptr);
  const mapView& mini = p->In().minimap().State();
  r.drv.Ctx().SetFocus(p->FocusID());
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    const size_t strip = code::minimap::kStripBytes;
    ASSERT_GE(mini.texStart, 0);
    ASSERT_GE(uploaded.size(), size_t(mini.texShown) * strip);
    std::vector<uint8_t> want(mini.px.begin() + ptrdiff_t(size_t(mini.texStart) * strip),
                              mini.px.begin() + ptrdiff_t(size_t(mini.texStart + mini.texShown) * strip));
    want.resize(uploaded.size(), 0);
    EXPECT_TRUE(uploaded == want);
  };
  r.Frame();
  check("first");
  r.drv.Type("abc");
  r.Frame();
  check("typed");
  r.drv.Key(40);  // Enter: the lines below move
  r.Frame();
  check("new line");
  r.drv.Key(42);  // Backspace joins them again
  r.Frame();
  check("joined");
  p->SetScroll(0, p->ScrollY() + 40 * p->LineH());
  r.Frame();
  check("scrolled");
  r.drv.Type("/*");  // the rest of the file becomes a comment
  r.Frame();
  check("comment");
}

// The minimap's paint colours are the code palette in sRGB, a tenth darker, at alpha 230.
TEST(ScriptEditorMinimap, ThePaletteIsTheCodeColoursInSRGBDarkenedATenth) {
  const ui::theme::Theme th = ui::theme::Editor();
  const auto pal = mapPalette(th);
  const auto cols = codePalette(th.Code);
  for (size_t k = 0; k < pal.size(); ++k) {
    const float lin[3] = {cols[k].R, cols[k].G, cols[k].B};
    for (int ch = 0; ch < 3; ++ch) {
      const float v = std::clamp(vorn::core::mathx::LinearToSRGB(std::clamp(lin[ch], 0.0f, 1.0f)) * 0.9f, 0.0f, 1.0f);
      EXPECT_EQ(pal[k][size_t(ch)], uint8_t(v * 255 + 0.5f)) << k << " " << ch;
    }
    EXPECT_EQ(pal[k][3], 230);
  }
}

// Switching between a dark and a light theme paints every shown line again in the new
// theme's colours.
TEST(ScriptEditorMinimap, ALightThemeRepaintsTheLinesInItsColours) {
  testing::Rig r;
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  const mapView& mini = p->In().minimap().State();
  r.Frame();
  ASSERT_TRUE(mini.palOK);
  const size_t strip = code::minimap::kStripBytes;
  const std::vector<uint8_t> dark(mini.px.begin(), mini.px.begin() + ptrdiff_t(strip));
  EXPECT_EQ(mini.pal, mapPalette(ui::theme::Editor()));
  r.drv.Ctx().Theme = ui::theme::Light();
  r.Frame();
  EXPECT_EQ(mini.pal, mapPalette(ui::theme::Light()));
  const std::vector<uint8_t> light(mini.px.begin(), mini.px.begin() + ptrdiff_t(strip));
  EXPECT_NE(dark, light);
  // The first line is "package game": its first pixel is the keyword's light colour.
  std::vector<code::highlight::Span> spans;
  p->Code()->Highlight("package game", p->Code()->LineState(0), spans);
  std::vector<uint8_t> want(strip);
  code::minimap::Paint(want, "package game", spans, mapPalette(ui::theme::Light()));
  EXPECT_EQ(light, want);
}

// What the strip draws over its picture: the gutter colour under it, the picture from
// five pixels in, a band and a tick on every problem line, the caret's line in the accent
// colour, and the part in view outlined; hot, the view is brighter and the pointer a
// link's; a press and a drag put the line under the pointer in the middle of the text.
TEST(ScriptEditorMinimap, MarksTheProblemsTheCaretAndTheViewAndScrollsOnAPress) {
  std::string script = "package game\n\nfunc f() {\n";
  for (int i = 0; i < 300; ++i) script += "\tvar v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  script += "\tmissing = 3\n}\n";
  testing::Rig r;
  r.write("scripts/player.vns", script);
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "\tvar v10 ");
  ASSERT_NE(p, nullptr);
  int64_t errLine = -1;
  for (const auto& g : p->Diagnostics())
    if (g.Severity == script::diag::Severity::Error) errLine = p->Code()->Line(g.Primary.Start);
  ASSERT_GT(errLine, 300);
  const auto& th = r.drv.Ctx().Theme;
  ui::core::Context& ctx = r.drv.Ctx();
  auto draw = [&] {
    r.host->Tick(r.drv.Time);
    return &r.drv.Frame([&](ui::core::Context& c) { r.dock->Draw(c, nullptr, true, r.drv.Time, 0, 0, r.drv.Width, r.drv.Height); });
  };
  draw();
  const Rect a = p->Area();
  const Rect strip{a.X + a.W - 110, a.Y, 110, a.H};
  // The picture scrolls with the text: at the top it starts at the strip's top.
  auto rectsOf = [&](const ui::draw::List& l) {
    std::vector<std::pair<Rect, ui::draw::Color>> out;
    for (const auto& cmd : l.Stream(0))
      if (cmd.kind == ui::draw::cmdRect && cmd.rect.X >= strip.X &&
          cmd.rect.X < strip.X + strip.W)
        out.push_back({Rect{cmd.rect.X, cmd.rect.Y, cmd.rect.W, cmd.rect.H}, cmd.color});
    return out;
  };
  auto has = [](const std::vector<std::pair<Rect, ui::draw::Color>>& rs, Rect want, ui::draw::Color col) {
    for (const auto& [rr, c] : rs)
      if (std::abs(rr.X - want.X) < 0.01f && std::abs(rr.Y - want.Y) < 0.01f && std::abs(rr.W - want.W) < 0.01f &&
          std::abs(rr.H - want.H) < 0.01f && c == col)
        return true;
    return false;
  };
  p->SetScroll(0, 0);
  auto rs = rectsOf(*draw());
  ASSERT_FALSE(rs.empty());
  EXPECT_TRUE(has(rs, strip, th.Code.GutterBg));
  float left = 1e9f;
  for (const auto& [rr, c] : rs)
    if (rr.H == 1 && rr.W < 100) left = std::min(left, rr.X);
  EXPECT_FLOAT_EQ(left, strip.X + 5) << "the picture starts five pixels in";
  ui::draw::Color band = th.Error;
  band.A = 0.35f;
  const int64_t caretLine = p->Code()->Line(p->CaretOffset());
  EXPECT_TRUE(has(rs, {strip.X, strip.Y + 2 * float(caretLine), 110, 1}, th.Accent));
  const Rect view{strip.X, strip.Y, 110, 2 * float(p->In().viewLines + 1)};
  EXPECT_TRUE(has(rs, view, th.Code.MinimapView));
  EXPECT_TRUE(has(rs, {view.X, view.Y, view.W, 1}, th.Border));
  EXPECT_TRUE(has(rs, {view.X, view.Y + view.H - 1, view.W, 1}, th.Border));

  // Scrolled to the end, the picture's last line meets the strip's bottom; the error line
  // near the end has its band and its tick.
  const float maxScroll = float(p->Code()->Lines() + 1) * p->LineH() - a.H;
  p->SetScroll(0, maxScroll);
  rs = rectsOf(*draw());
  const float u = 2 * float(p->Code()->Lines()) - a.H;
  EXPECT_TRUE(has(rs, {strip.X, strip.Y + 2 * float(errLine) - u, 110, 2}, band));
  EXPECT_TRUE(has(rs, {strip.X + 107, strip.Y + 2 * float(errLine) - u - 1, 3, 4}, th.Error));

  // Hot: the view brighter and a link's pointer.
  r.drv.Move(strip.X + 50, strip.Y + 100);
  draw();
  rs = rectsOf(*draw());
  ui::draw::Color hot = th.Code.MinimapView;
  hot.A = 0.11f;
  const int64_t first = int64_t(p->ScrollY() / p->LineH());
  EXPECT_TRUE(has(rs, {strip.X, strip.Y + 2 * float(first) - u, 110, 2 * float(p->In().viewLines + 1)}, hot));
  EXPECT_EQ(ctx.CursorShape(), ui::core::CursorHand);
  // A press, then a drag: the line under the pointer comes to the middle of the text (the
  // picture's offset follows the text's scroll).
  r.drv.Press();
  draw();
  EXPECT_FLOAT_EQ(p->ScrollY(), (100 + u) / 2 * p->LineH() - a.H / 2);
  const float u2 = u * std::clamp(p->ScrollY() / maxScroll, 0.0f, 1.0f);
  r.drv.Move(strip.X + 50, strip.Y + 60);
  draw();
  EXPECT_FLOAT_EQ(p->ScrollY(), (60 + u2) / 2 * p->LineH() - a.H / 2);
  r.drv.Release();
  draw();
  EXPECT_EQ(ctx.Active(), 0u);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
