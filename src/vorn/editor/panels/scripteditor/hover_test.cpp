// What a code panel tells about the place under the pointer or the caret: the hover box
// (a diagnostic with its notes and help, the declaration, "engine builtin", the
// documentation), quick documentation (Ctrl+Q) with the same lines, and Find Usages.
#include <gtest/gtest.h>

#include "vorn/editor/panels/scripteditor/find.hpp"
#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/hover.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

constexpr int kHoverQ = 20, kHoverF7 = 64;
constexpr uint16_t kHoverCtrl = 2, kHoverAlt = 4;

const char* const kHoverScript =
    "package game\n"
    "\n"
    "// f counts twice.\n"
    "func f() int {\n"
    "\tvar count int = 1\n"
    "\tvar count int = 2\n"
    "\tlonely()\n"
    "\treturn len(\"ab\") + count\n"
    "}\n"
    "\n"
    "// lonely waits.\n"
    "// It is called once.\n"
    "func lonely() {\n"
    "}\n";

// The texts drawn on the top layer (where the popups go), with their colours.
struct shownText {
  std::string text;
  float x = 0, y = 0;
  ui::draw::Color color;
};
std::vector<shownText> topTexts(const ui::draw::List& l) {
  std::vector<shownText> out;
  for (const auto& cmd : l.Stream(3))
    if (cmd.kind == ui::draw::cmdText) out.push_back({std::string(l.TextOf(cmd)), cmd.rect.X, cmd.rect.Y, cmd.color});
  return out;
}

struct HoverRig : testing::Rig {
  HoverRig() { write("scripts/player.vns", kHoverScript); }
  // The text offset of the first marker, shifted.
  int64_t at(Panel* p, std::string_view marker, int64_t shift = 0) const {
    const std::string t = p->Code()->Bytes();
    return int64_t(t.find(marker)) + shift;
  }
  const ui::draw::List& frame() {
    return drv.Frame([&](ui::core::Context& c) { dock->Draw(c, nullptr, true, drv.Time, 0, 0, drv.Width, drv.Height); });
  }
  // Rests the pointer on the word drawn on a zero-based line of the panel and returns the
  // frame after the hover delay.
  const ui::draw::List& restOn(Panel* p, int64_t line, std::string_view word) {
    host->Tick(drv.Time);
    const auto& l = frame();
    const float top = p->Area().Y + float(line) * p->LineH() - p->ScrollY();
    Vec2 m{-1, -1};
    for (const auto& cmd : l.Stream(0))
      if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == word && cmd.rect.Y >= top && cmd.rect.Y < top + p->LineH())
        m = {cmd.rect.X + 2, top + p->LineH() / 2};
    EXPECT_GE(m.X, 0) << "no " << word << " drawn on line " << line;
    drv.Move(m.X, m.Y);
    Frame();
    Frame();
    drv.Time += 0.6;
    Frame();
    host->Tick(drv.Time);
    return frame();
  }
};

// The lines of the hover box for a diagnostic with a note and built-in help over a
// declaration: the code and message, the note with its place, the help and its fix, a
// separator, then the declaration and its documentation; the first line in the error
// colour.
TEST(ScriptEditorHover, TheBoxTellsTheDiagnosticItsNoteItsHelpAndTheDeclaration) {
  HoverRig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  r.Frames(2);
  const auto help = script::diag::Localized("VNS2018");
  ASSERT_TRUE(help);
  const auto& l = r.restOn(p, 5, "count");
  const auto shown = topTexts(l);
  std::vector<std::string> texts;
  for (const auto& s : shown) texts.push_back(s.text);
  ASSERT_EQ(texts.size(), 5u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "VNS2018  count redeclared in this block");
  EXPECT_EQ(texts[1], "note: previous declaration (player.vns:5)");
  EXPECT_EQ(texts[2], help->What);
  EXPECT_EQ(texts[3], "Fix: " + help->Fix);
  EXPECT_EQ(texts[4], "var count int");
  EXPECT_EQ(shown[0].color, r.drv.Ctx().Theme.Error);
  EXPECT_EQ(shown[1].color, r.drv.Ctx().Theme.TextDim);
  // One row pitch (line height + 2) between lines; the empty separator line leaves a
  // row free before the declaration.
  const float pitch = ui::uitest::kLineHeight + 2;
  EXPECT_FLOAT_EQ(shown[1].y - shown[0].y, pitch);
  EXPECT_FLOAT_EQ(shown[4].y - shown[3].y, 2 * pitch);
}

// A declaration with documentation shows it line by line under the declaration; an
// engine built-in shows "engine builtin" there; a warning's first line takes the warning
// colour and an information diagnostic the error colour.
TEST(ScriptEditorHover, DocumentationBuiltinsAndSeverityColours) {
  HoverRig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  r.Frames(2);
  std::vector<std::string> doc;
  for (const auto& t : topTexts(r.restOn(p, 6, "lonely"))) doc.push_back(t.text);
  EXPECT_EQ(doc, (std::vector<std::string>{"func lonely()", "lonely waits.", "It is called once."}));
  const auto shown = topTexts(r.restOn(p, 7, "len"));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_NE(shown[0].text.find("len"), std::string::npos) << shown[0].text;
  EXPECT_EQ(shown[1].text, "engine builtin");
  EXPECT_EQ(shown[0].color, r.drv.Ctx().Theme.Text);

  const auto& th = r.drv.Ctx().Theme;
  struct sevCase {
    script::diag::Severity sev;
    ui::draw::Color want;
  };
  for (const auto& c : {sevCase{script::diag::Severity::Error, th.Error}, sevCase{script::diag::Severity::Warning, th.Warn},
                        sevCase{script::diag::Severity::Info, th.Error}}) {
    hoverState h;
    h.done = h.hasDiag = true;
    h.dg = {.Code = "", .Severity = c.sev, .Message = "look here", .Primary = {}, .Notes = {}};
    const auto [lines, first] = p->In().hover().Lines(h, th);
    EXPECT_EQ(lines, std::vector<std::string>{"look here"});
    EXPECT_EQ(first, c.want) << int(c.sev);
  }
}

// Near the window's right and bottom edges the box moves back into the window.
TEST(ScriptEditorHover, TheBoxStaysOnTheScreen) {
  HoverRig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  const std::string longDoc(100, 'w');
  for (const Vec2 m : {Vec2{880, 490}, Vec2{5, 5}}) {
    r.drv.Move(m.X, m.Y);
    r.drv.Frame([&](ui::core::Context& c) {
      box(c, "first\n" + longDoc, m.X + 12, m.Y + 18, c.Theme.Text);
      const auto& l = c.List();
      float minX = 1e9f, maxR = 0, maxB = 0;
      for (const auto& cmd : l.Stream(3)) {
        if (cmd.kind != ui::draw::cmdRect) continue;
        minX = std::min(minX, cmd.rect.X);
        maxR = std::max(maxR, cmd.rect.X + cmd.rect.W);
        maxB = std::max(maxB, cmd.rect.Y + cmd.rect.H);
      }
      EXPECT_GE(minX, 0);
      EXPECT_LE(maxR, r.drv.Width + 0.01f);
      EXPECT_LE(maxB, r.drv.Height + 0.01f);
    });
  }
}

// Ctrl+Q pins the hover's lines at the caret as one note; on white space without a
// diagnostic it says there is no documentation.
TEST(ScriptEditorHover, QuickDocsShowTheHoverLinesAsAPinnedNote) {
  HoverRig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "count int = 2", -12);
  ASSERT_NE(p, nullptr);
  r.drv.Key(kHoverQ, kHoverCtrl);
  r.Frame();
  const std::string note = p->Note();
  EXPECT_TRUE(note.starts_with("VNS2018  count redeclared in this block\nnote: previous declaration (player.vns:5)\n"))
      << note;
  EXPECT_NE(note.find("\n\n"), std::string::npos) << "the separator before the declaration: " << note;
  // It does not time out.
  r.drv.Time += 30;
  r.Frame();
  EXPECT_EQ(p->Note(), note);
  // Drawn line by line at the caret.
  const auto shown = topTexts(r.frame());
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "VNS2018  count redeclared in this block");
  EXPECT_EQ(shown[1].text, "note: previous declaration (player.vns:5)");

  p->Code()->SetCursor(r.at(p, "\n\n// lonely") + 1, false);
  p->saveSel();
  r.drv.Key(kHoverQ, kHoverCtrl);
  r.Frame();
  EXPECT_EQ(p->Note(), "No documentation at the cursor");
}

// Find Usages where nothing is found (a keyword) notes so instead of opening an empty
// list; with uses, the list's title names the word at the caret, not the selection.
TEST(ScriptEditorUsages, NoUsagesIsANoteAndTheTitleIsTheWordAtTheCaret) {
  HoverRig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "\treturn", -3);
  ASSERT_NE(p, nullptr);
  r.drv.Key(kHoverF7, kHoverAlt);
  r.Frame();
  EXPECT_EQ(p->Note(), "No usages found");
  EXPECT_FALSE(r.host->In().Find()->Usages());

  p->Code()->SetCursor(r.at(p, "+ count", 4), false);
  p->Code()->Select(r.at(p, "return"), r.at(p, "+ count", 4));
  p->saveSel();
  r.drv.Key(kHoverF7, kHoverAlt);
  r.Frame();
  EXPECT_TRUE(r.host->In().Find()->Usages());
  EXPECT_EQ(r.host->In().Find()->Heading(), "Usages of count");
  EXPECT_FALSE(r.host->In().Find()->Matches().empty());
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
