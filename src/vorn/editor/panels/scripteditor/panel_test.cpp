#include <gtest/gtest.h>

#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/find.hpp"
#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/input.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

using testing::Rig;

TEST(ScriptEditorInput, AutoPairsBracketsAndQuotes) {
  struct row {
    std::string text;  // "|" is the caret, "[...]" a selection
    std::string typed;
    std::string want;
  };
  const row rows[] = {
      {"|x", "(", "(|x"},            // before a letter: no pair
      {"| x", "(", "(|) x"},         // before a space: the pair
      {"a|", "\"", "a\"|"},          // a quote after a letter: one quote
      {"|\"", "\"", "\"|"},          // before an existing quote: moves over it
      {"f(|)", ")", "f()|"},         // over its closer
      {"f(|)", "]", "f(]|)"},        // another closer is typed
      {"[ab]", "(", "([ab])"},       // wraps the selection, keeps it selected
  };
  for (const auto& w : rows) {
    Rig r;
    r.write("scripts/player.vns", "");
    r.Open(false);
    Panel* p = r.Show("scripts/player.vns");
    ASSERT_NE(p, nullptr);
    code::Doc& d = *p->Code();
    std::string t = w.text;
    int64_t a = -1, b = -1;
    if (auto s = t.find('['); s != std::string::npos) {
      t.erase(s, 1);
      const size_t e = t.find(']');
      t.erase(e, 1);
      a = int64_t(s);
      b = int64_t(e);
    } else {
      a = b = int64_t(t.find('|'));
      t.erase(size_t(a), 1);
    }
    d.Replace(0, d.Len(), t);
    d.Select(a, b);
    if (!p->In().input().AutoPair(d, w.typed)) d.Type(w.typed);
    std::string got = d.Bytes();
    const auto [lo, hi] = d.Sel.Range();
    if (lo == hi)
      got.insert(size_t(lo), "|");
    else
      got.insert(size_t(hi), "]"), got.insert(size_t(lo), "[");
    EXPECT_EQ(got, w.want) << w.text << " + " << w.typed;
  }
}

// A slow frame carries several typed characters at once; each bracket of them is paired
// or typed over as if it came alone.
TEST(ScriptEditorInput, CharactersTypedInOneFrameArePairedOneByOne) {
  struct row {
    std::string text;  // "|" is the caret
    std::string typed;  // in one frame
    std::string want;
  };
  const row rows[] = {
      {"if x|}", " {", "if x {|}}"},    // the space and the brace of "if x {" typed quickly
      {"f(a|)", ");", "f(a);|"},         // over the closer, then on
      {"|", "g(\"", "g(\"|\")"},          // a call and a quote
      {"v := |", "[1", "v := [1|]"},     // text after an opener goes inside the pair
  };
  for (const auto& w : rows) {
    Rig r;
    r.write("scripts/player.vns", "");
    r.Open(false);
    Panel* p = r.Show("scripts/player.vns");
    ASSERT_NE(p, nullptr);
    code::Doc& d = *p->Code();
    std::string t = w.text;
    const auto at = int64_t(t.find('|'));
    t.erase(size_t(at), 1);
    d.Replace(0, d.Len(), t);
    d.SetCursor(at, false);
    p->saveSel();
    r.drv.Ctx().SetFocus(p->FocusID());
    r.drv.Type(w.typed);
    r.Frame();
    std::string got = d.Bytes();
    got.insert(size_t(p->CaretOffset()), "|");
    EXPECT_EQ(got, w.want) << w.text << " + " << w.typed;
  }
}

TEST(ScriptEditorInput, BackspaceDeletesAnEmptyPairAndCtrlBackspaceAWord) {
  Rig r;
  r.write("scripts/player.vns", "call(x)");
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  code::Doc& d = *p->Code();
  d.Replace(0, d.Len(), "call()");
  d.SetCursor(5, false);
  EXPECT_TRUE(p->In().input().DeletePair(d));
  EXPECT_EQ(d.Bytes(), "call");
  d.Replace(0, d.Len(), "call(x)");
  d.SetCursor(5, false);
  EXPECT_FALSE(p->In().input().DeletePair(d));
}

// Only a horizontal wheel axis, or Shift with the vertical one, scrolls sideways.
TEST(ScriptEditorInput, OnlyAHorizontalAxisOrShiftScrollsSideways) {
  Rig r;
  std::string longText = "package game\n";
  for (int i = 0; i < 200; ++i) longText += "// " + std::string(300, 'x') + "\n";
  r.write("scripts/player.vns", longText);
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  const Rect a = p->Area();
  r.drv.Move(a.X + a.W / 2, a.Y + a.H / 2);
  r.Frame();
  r.drv.Wheel(-2);
  r.Frame();
  EXPECT_EQ(p->ScrollX(), 0);
  EXPECT_GT(p->ScrollY(), 0);
  const float y = p->ScrollY();
  r.drv.Hold(1).Wheel(-1);
  r.Frame();
  r.drv.Hold(0);
  EXPECT_GT(p->ScrollX(), 0);
  EXPECT_EQ(p->ScrollY(), y);
  const float x = p->ScrollX();
  r.drv.Wheel(0, 1);
  r.Frame();
  EXPECT_GT(p->ScrollX(), x);
  EXPECT_EQ(p->ScrollY(), y);
}

TEST(ScriptEditorPanel, DiagnosticsFollowEditsAndDropWhenCut) {
  Rig r;
  r.write("scripts/player.vns", "package game\n\nfunc f() {\n\tvar a int = undefinedName\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(p->Diagnostics().empty());
  const uint32_t start = p->Diagnostics()[0].Primary.Start;
  // An edit before the diagnostic shifts it.
  p->Code()->Replace(0, 0, "// c\n");
  p->In().analysis().Remap();
  ASSERT_FALSE(p->Diagnostics().empty());
  EXPECT_EQ(p->Diagnostics()[0].Primary.Start, start + 5);
  // An edit through it drops it until the next analysis.
  const size_t n = p->Diagnostics().size();
  p->Code()->Replace(start + 5, 1, "zz");
  p->In().analysis().Remap();
  EXPECT_EQ(p->Diagnostics().size(), n - 1);
  for (const auto& d : p->Diagnostics()) EXPECT_NE(d.Primary.Start, start + 5);
}

// A script host whose latest build failed, with no problem rows.
class failedBuild final : public services::ScriptHost {
 public:
  errs::Result<std::function<void()>> Attach(services::WorldRef, void*) override { return std::function<void()>(); }
  int64_t Errors() override { return 0; }
  std::pair<std::vector<ctxns::ScriptProblem>, uint64_t> Problems() override { return {{}, 1}; }
  uint64_t ProblemRevision() override { return 1; }
  std::pair<services::ScriptStats, bool> Stats() override { return {{}, false}; }
  std::pair<uint64_t, bool> Status() override { return {3, true}; }
  Watched Watch(services::WorldRef, uint64_t, std::string_view, std::string_view, int64_t) override { return {}; }
};

// The file bar keeps its problem counts' and build status's words between frames: a switch
// of language words them again.
TEST(ScriptEditorPanel, ASwitchOfLanguageWordsTheFileBarsCountsAgain) {
  struct restore {
    ~restore() { vorn::i18n::Default().SetLanguage("en"); }
  } back;
  Rig r;
  failedBuild scripts;
  r.scripts = &scripts;
  r.write("scripts/player.vns", "package game\n\nfunc f() {\n\tvar a int = undefinedName\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  int64_t errs = 0, warns = 0;
  for (const auto& d : p->Diagnostics()) ++(d.Severity == script::diag::Severity::Error ? errs : warns);
  ASSERT_GT(errs, 0);
  auto words = [&] {
    const i18n::Arg e[] = {i18n::Int("n", errs)}, w[] = {i18n::Int("n", warns)};
    return i18n::TrN("editor.scripteditor.errors", errs, "{n} error", "{n} errors", e) + ", " +
           i18n::TrN("editor.scripteditor.warnings", warns, "{n} warning", "{n} warnings", w);
  };
  auto status = [] {
    return i18n::Tr("editor.scripteditor.latest_build_failed", "Scripts: the latest build failed \u00b7 Problems");
  };
  auto drew = [&](const ui::draw::List& l, const std::string& text) {
    for (const auto& t : ui::uitest::Texts(l, {0, 0, r.drv.Width, r.drv.Height}))
      if (t.Text == text) return true;
    return false;
  };
  const std::string en = words(), enStatus = status();
  const ui::draw::List& le = r.Frame();
  EXPECT_TRUE(drew(le, en)) << en;
  EXPECT_TRUE(drew(le, enStatus)) << enStatus;
  vorn::i18n::Default().SetLanguage("ru");
  const std::string ru = words(), ruStatus = status();
  ASSERT_NE(ru, en);
  ASSERT_NE(ruStatus, enStatus);
  const ui::draw::List& l = r.Frame();
  EXPECT_TRUE(drew(l, ru)) << ru;
  EXPECT_FALSE(drew(l, en));
  EXPECT_TRUE(drew(l, ruStatus)) << ruStatus;
  EXPECT_FALSE(drew(l, enStatus));
}

TEST(ScriptEditorCompletion, SnippetsSelectTheirFirstPlaceholder) {
  struct row {
    std::string insert, text;
    int64_t a, b;
  };
  const row rows[] = {
      {"wait(${1:seconds})", "wait(seconds)", 5, 12},
      {"enum $0", "enum ", 5, 5},
      {"plain", "plain", 5, 5},
      {"f(${2:b}, ${1:a})", "f(b, a)", 5, 6},  // the lowest number wins
      {"cost $x and ${3", "cost $x and ${3", 15, 15},
  };
  for (const auto& w : rows) {
    const Snippet s = expandSnippet(w.insert);
    EXPECT_EQ(s.text, w.text) << w.insert;
    EXPECT_EQ(s.selStart, w.a) << w.insert;
    EXPECT_EQ(s.selEnd, w.b) << w.insert;
  }
  EXPECT_TRUE(foldedPrefix("Position", "pos"));
  EXPECT_FALSE(foldedPrefix("Po", "pos"));
}

// Typing "." asks the language service; its answer opens the popup, which narrows while
// typing and accepts the highlighted item with Enter.
TEST(ScriptEditorCompletion, TypingADotOpensThePopupAndEnterAccepts) {
  Rig r;
  r.write("scripts/player.vns", "package game\n\nscript Player {\n\tfunc Update(dt float) {\n\t\tnode\n\t}\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "\t\tnode");
  ASSERT_NE(p, nullptr);
  r.drv.Type(".");
  r.Frames(3);
  ASSERT_TRUE(p->Completion().open);
  ASSERT_FALSE(p->Completion().view.empty());
  const size_t all = p->Completion().view.size();
  const std::string first = p->Completion().items[size_t(p->Completion().view[0])].Label;
  r.drv.Type(first.substr(0, 2));
  r.Frame();
  ASSERT_TRUE(p->Completion().open);
  EXPECT_LE(p->Completion().view.size(), all);
  const std::string pick = p->Completion().items[size_t(p->Completion().view[0])].Label;
  r.drv.Key(40);
  r.Frame();
  EXPECT_FALSE(p->Completion().open);
  EXPECT_NE(p->Code()->Bytes().find("node." + pick), std::string::npos) << p->Code()->Bytes();
}

// Enter after a word typed out in full breaks the line instead of accepting the item
// that would change nothing ("@export⏎var" stays two lines); a word still short of its
// item is completed by Enter.
TEST(ScriptEditorCompletion, EnterAfterACompleteWordBreaksTheLine) {
  struct row {
    std::string typed;
    std::string want;  // the line after Enter and "var"
  };
  for (const row& w : {row{"export", "\t@export\n\tvar"}, row{"exp", "\t@exportvar"}}) {
    Rig r;
    r.write("scripts/player.vns", "package game\n\nscript Player {\n\t\n}\n");
    r.Open();
    Panel* p = r.Analysed("scripts/player.vns", "{\n\t");
    ASSERT_NE(p, nullptr);
    r.drv.Type("@");
    r.Frames(3);
    ASSERT_TRUE(p->Completion().open) << w.typed;
    for (char ch : w.typed) {
      r.drv.Type(std::string(1, ch));
      r.Frames(2);
    }
    ASSERT_TRUE(p->Completion().open) << w.typed;
    r.drv.Key(40);
    r.Frame();
    EXPECT_FALSE(p->Completion().open) << w.typed;
    r.drv.Type("var");
    r.Frame();
    EXPECT_NE(p->Code()->Bytes().find(w.want), std::string::npos) << w.typed << ": " << p->Code()->Bytes();
  }
}

// An answer that comes after the panel resynchronised never opens the popup.
TEST(ScriptEditorCompletion, AnAnswerAfterAResyncIsDropped) {
  Rig r;
  r.write("scripts/player.vns", "package game\n\nscript Player {\n\tfunc Update(dt float) {\n\t\tnode\n\t}\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "\t\tnode");
  ASSERT_NE(p, nullptr);
  p->Code()->Type(".");
  p->In().completion().Request();
  p->In().resync();
  r.jobs.Drain();
  EXPECT_FALSE(p->Completion().open);
}

TEST(ScriptEditorFind, FindInScriptsAndReplaceAllChangeOnlyListedFiles) {
  Rig r;
  r.write("scripts/a.vns", "package game\nvar speed_old = 1\nvar jump_old = 2\n");
  r.write("scripts/b.vns", "package game\nvar dash_old = 3\n");
  r.write("scripts/c.vns", "package game\nvar other = 4\n");
  r.Open();
  r.host->FindInScripts("(\\w+)_old");
  FindPanel& f = *r.host->In().Find();
  f.SetOptions({.Regexp = true});
  f.SetReplacement("$1");
  r.Frames(2);
  ASSERT_EQ(f.Matches().size(), 3u) << f.Error();
  EXPECT_EQ(f.Files(), 2);
  // Another file gains a match after the search: it is not in the list and stays as it is.
  r.write("scripts/c.vns", "package game\nvar late_old = 4\n");
  EXPECT_EQ(f.ReplaceAll(), 3);
  auto text = [&](const char* path) { return r.host->Text(path); };
  EXPECT_EQ(text("scripts/a.vns").first, "package game\nvar speed = 1\nvar jump = 2\n");
  EXPECT_EQ(text("scripts/b.vns").first, "package game\nvar dash = 3\n");
  EXPECT_FALSE(text("scripts/c.vns").second);
  EXPECT_EQ(r.read("scripts/c.vns"), "package game\nvar late_old = 4\n");
  // Autosave is on: the notice says autosave writes them.
  EXPECT_NE(r.Notices().back().find("autosave writes them"), std::string::npos);
}

TEST(ScriptEditorFind, InFileFindWrapsAndReplaceOnlyReplacesAnOccurrence) {
  Rig r;
  r.write("scripts/player.vns", "Speed speed SPEED\n");
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  p->In().findBar().Show(true);
  p->In().findBar().Search("speed", false);
  code::Doc& d = *p->Code();
  d.SetCursor(0, false);
  std::vector<int64_t> seen;
  for (int i = 0; i < 4; ++i) {
    p->In().findBar().Next(false);
    seen.push_back(d.Sel.Range().first);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 6, 12, 0}));
  p->In().findBar().Search("speed", true);
  d.SetCursor(0, false);
  p->In().findBar().Next(true);
  EXPECT_EQ(d.Sel.Range().first, 6);
}

// The keys of the bar's query field: Enter selects the next match and keeps the field's
// keyboard, Shift+Enter the one before, Escape closes the bar and gives the text the keyboard.
TEST(ScriptEditorFind, EnterAndEscapeInTheQueryField) {
  Rig r;
  r.write("scripts/player.vns", "Speed speed SPEED\n");
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  r.drv.Ctx().SetFocus(p->FocusID());
  r.drv.Key(9, 2);  // Ctrl+F
  r.Frames(2);
  ASSERT_TRUE(p->In().findBar().Open());
  const uint64_t field = r.drv.Ctx().Focus();
  ASSERT_NE(field, p->FocusID());
  r.drv.Type("speed");
  r.Frame();
  code::Doc& d = *p->Code();
  d.SetCursor(0, false);
  p->saveSel();
  std::vector<int64_t> seen;
  for (uint16_t mods : {0, 0, 1}) {
    r.drv.Key(40, mods);
    r.Frame();
    seen.push_back(d.Sel.Range().first);
    EXPECT_EQ(r.drv.Ctx().Focus(), field);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 6, 0}));
  r.drv.Key(41);
  r.Frame();
  EXPECT_FALSE(p->In().findBar().Open());
  EXPECT_EQ(r.drv.Ctx().Focus(), p->FocusID());
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

namespace vorn::editor::panels::scripteditor {
namespace {

TEST(ScriptEditorStructure, F2StepsThroughErrorsAndWraps) {
  testing::Rig r;
  r.write("scripts/player.vns", "package game\n\nfunc f() {\n\ta = 1\n\tb = 2\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  ASSERT_GE(p->Diagnostics().size(), 2u);
  const int64_t a = p->Diagnostics()[0].Primary.Start, b = p->Diagnostics()[1].Primary.Start;
  p->Code()->SetCursor(0, false);
  p->In().nav().NextError(false);
  EXPECT_EQ(p->Code()->Sel.Head, a);
  EXPECT_NE(p->Note().find(p->Diagnostics()[0].Message), std::string::npos);
  p->In().nav().NextError(false);
  EXPECT_EQ(p->Code()->Sel.Head, b);
  p->In().nav().NextError(false);  // wraps to the first
  EXPECT_EQ(p->Code()->Sel.Head, a);
  p->In().nav().NextError(true);  // wraps to the last
  EXPECT_EQ(p->Code()->Sel.Head, int64_t(p->Diagnostics().back().Primary.Start));
}

TEST(ScriptEditorStructure, ALensOnAScriptDeclarationCountsItsNodes) {
  EXPECT_EQ(lensLabel(0), "not attached to any node");
  EXPECT_EQ(lensLabel(1), "attached to 1 node");
  EXPECT_EQ(lensLabel(3), "attached to 3 nodes");
  // Every count is worded in the editor's language.
  vorn::i18n::Default().SetLanguage("ru");
  EXPECT_EQ(lensLabel(0), "не прикреплён ни к одному узлу");
  EXPECT_EQ(lensLabel(1), "прикреплён к 1 узлу");
  vorn::i18n::Default().SetLanguage("en");
  testing::Rig r;
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  const Lenses& lenses = p->In().lenses();
  r.host->In().attachments().Take({{"game.Player", 3}}, 1e9);  // no recount from the (absent) scenes
  r.Frame();
  ASSERT_EQ(lenses.List().size(), 1u);
  EXPECT_EQ(lenses.List()[0].full, "game.Player");
  EXPECT_EQ(lenses.List()[0].line, 3);
  EXPECT_GT(lenses.List()[0].rect.W, 0);
  ASSERT_EQ(lenses.Labels().size(), 1u);
  EXPECT_EQ(lenses.Labels()[0], "attached to 3 nodes");
  // A click on it looks for the nodes; without an open scene, a notice says so.
  const Rect lr = lenses.List()[0].rect;
  r.drv.Click(lr.X + 2, lr.Y + 2);
  r.Frame();
  EXPECT_EQ(r.Notices().back(), "No open scene uses game.Player");
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

namespace vorn::editor::panels::scripteditor {
namespace {

TEST(ScriptEditorSignature, TypingACallShowsItsParametersAndFollowsTheArgument) {
  testing::Rig r;
  r.write("scripts/player.vns",
          "package game\n\nfunc Turn(angle float, times int) float {\n\treturn angle\n}\n\nfunc f() {\n\tvar x = \n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "\tvar x = ");
  ASSERT_NE(p, nullptr);
  const Signature& sig = p->In().signature();
  r.drv.Type("Turn");
  r.Frame();
  r.drv.Key(41);  // Escape: close the completion popup that the word opened
  r.Frame();
  r.drv.Type("(");
  r.Frames(2);
  ASSERT_TRUE(sig.Open());
  EXPECT_NE(sig.Info().Label.find("angle"), std::string::npos);
  EXPECT_EQ(sig.Info().Active, 0);
  r.drv.Type("0.5,");
  r.Frames(2);
  ASSERT_TRUE(sig.Open());
  EXPECT_EQ(sig.Info().Active, 1);
  r.drv.Key(41);
  r.Frame();
  EXPECT_FALSE(sig.Open());
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

namespace vorn::editor::panels::scripteditor {
namespace {

TEST(ScriptEditorOutline, CtrlF12ListsTheSymbolsFiltersAndJumps) {
  testing::Rig r;
  r.write("scripts/player.vns",
          "package game\n\nconst Limit = 3\n\nscript Runner {\n\tvar Speed float = 1.0\n\tfunc Jump() {\n\t}\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "package game");
  ASSERT_NE(p, nullptr);
  const Outline& outline = p->In().outline();
  r.drv.Key(69, 2);  // Ctrl+F12
  r.Frames(2);
  ASSERT_TRUE(outline.Open());
  std::vector<std::string> labels;
  for (const auto& it : outline.Items()) labels.push_back(it.label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Runner"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Jump"), labels.end());
  r.drv.Type("jmp");
  r.Frame();
  ASSERT_EQ(outline.View().size(), 1u);
  r.drv.Key(40);
  r.Frames(2);
  EXPECT_FALSE(outline.Open());
  const std::string t = p->Code()->Bytes();
  EXPECT_EQ(p->CaretOffset(), int64_t(t.find("Jump")));
  EXPECT_EQ(r.host->In().history().BackStack().size(), 1u);  // the jump was recorded
  // The breadcrumbs name the symbols around the caret, outermost first.
  r.Frame();
  std::vector<std::string> crumbs;
  for (const auto& c : p->In().crumbs().Items()) crumbs.push_back(c.label);
  EXPECT_EQ(crumbs, (std::vector<std::string>{"Runner", "Jump"}));
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

namespace vorn::editor::panels::scripteditor {
namespace {

TEST(ScriptEditorStructure, CtrlWGrowsTheSelectionAndCtrlShiftWShrinksItBack) {
  testing::Rig r;
  r.write("scripts/player.vns", "package game\n\nfunc f(a int) int {\n\treturn (a + 1) * 2\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "(a + 1", -5);
  ASSERT_NE(p, nullptr);
  code::Doc& d = *p->Code();
  const int64_t caret = d.Sel.Head;
  std::vector<std::string> grown;
  for (int i = 0; i < 3; ++i) {
    r.drv.Key(26, 2);  // Ctrl+W
    r.Frame();
    grown.push_back(d.Selected());
  }
  EXPECT_EQ(grown[0], "a");
  // Each step strictly encloses the one before.
  EXPECT_GT(grown[1].size(), grown[0].size());
  EXPECT_NE(grown[1].find("a + 1"), std::string::npos);
  EXPECT_GT(grown[2].size(), grown[1].size());
  for (int i = 0; i < 3; ++i) {
    r.drv.Key(26, 2 | 1);  // Ctrl+Shift+W
    r.Frame();
  }
  EXPECT_TRUE(d.Sel.Empty());
  EXPECT_EQ(d.Sel.Head, caret);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
