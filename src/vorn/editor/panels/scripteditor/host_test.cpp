#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/minimap.hpp"
#include "vorn/editor/panels/scripteditor/zen.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

using testing::Rig;

TEST(ScriptEditorHost, OpensOnePanelPerPathAndPlacesTheCaret) {
  Rig r;
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns", 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ID(), "script:scripts/player.vns");
  EXPECT_TRUE(r.dock->Visible(p->ID()));
  auto [line, col, ok] = r.host->Caret(p->ID());
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, 7);
  EXPECT_EQ(col, 1);
  // Opening again shows the same panel.
  EXPECT_EQ(r.Show("scripts/player.vns", 3), p);
  EXPECT_EQ(r.host->In().panels.size(), 1u);
  // Beyond the last line and the line's end: the last line, at its end.
  r.host->Goto(ctxns::Location{.Path = "scripts/player.vns", .Line = 999, .Col = 999, .Offset = -1});
  r.Frame();
  auto [l2, c2, ok2] = r.host->Caret(p->ID());
  EXPECT_EQ(l2, p->Code()->Lines());
  EXPECT_TRUE(ok2);
  (void)c2;
}

// The Find panel joins the dock beside the Console without a word of complaint, and
// Find in Scripts brings it up.
TEST(ScriptEditorHost, TheFindPanelIsRegisteredAndShown) {
  Rig r;
  r.Open(false);
  EXPECT_TRUE(r.dock->Panel("find").second);
  EXPECT_EQ(r.Notices(), std::vector<std::string>{});
  r.host->FindInScripts("Speed");
  r.Frames(2);
  EXPECT_TRUE(r.dock->Visible("find"));
}

TEST(ScriptEditorHost, HistoryKeepsSixtyFourPlacesAndStepsBothWays) {
  Rig r;
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns", 1);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 70; ++i) {
    r.host->OpenAt("scripts/player.vns", i + 1);
    r.Frame();
  }
  ASSERT_EQ(r.host->In().history().BackStack().size(), 64u);
  EXPECT_EQ(r.host->In().history().BackStack().back().off, 69);
  // The same place twice in a row is one entry.
  r.host->OpenAt("scripts/player.vns", 70);
  r.Frame();
  r.host->OpenAt("scripts/player.vns", 70);
  r.Frame();
  EXPECT_EQ(r.host->In().history().BackStack().back().off, 70);
  EXPECT_NE(r.host->In().history().BackStack()[r.host->In().history().BackStack().size() - 2].off, 70);
  // The top is the place left by the repeated jump (70), then 69 below it.
  r.host->Back();
  r.Frame();
  r.host->Back();
  r.Frame();
  EXPECT_EQ(p->CaretOffset(), 69);
  EXPECT_EQ(r.host->In().history().ForwardStack().size(), 2u);
  r.host->Forward();
  r.Frame();
  EXPECT_EQ(p->CaretOffset(), 70);
  // A new jump empties the forward stack.
  r.host->OpenAt("scripts/player.vns", 3);
  r.Frame();
  EXPECT_TRUE(r.host->In().history().ForwardStack().empty());
}

// Typing autosaves after one quiet second, never earlier.
TEST(ScriptEditorHost, AutosaveWritesAfterTheQuietSecond) {
  Rig r;
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns", 1);
  ASSERT_NE(p, nullptr);
  p->Code()->SetCursor(0, false);
  p->Code()->Type("// x\n");
  const std::string before = r.read("scripts/player.vns");
  r.Frame();  // the edit is seen
  r.drv.Time += 0.5;
  r.Frame();
  EXPECT_EQ(r.read("scripts/player.vns"), before);
  r.drv.Time += 0.6;
  r.Frame();
  EXPECT_TRUE(r.read("scripts/player.vns").starts_with("// x\n"));
  EXPECT_FALSE(p->Dirty());
}

// An outside change is never overwritten: neither by autosave nor by FlushAutosave.
TEST(ScriptEditorHost, AutosaveAndFlushNeverOverwriteAnOutsideChange) {
  for (bool flush : {false, true}) {
    Rig r;
    r.Open(false);
    Panel* p = r.Show("scripts/player.vns", 1);
    ASSERT_NE(p, nullptr);
    p->Code()->SetCursor(0, false);
    p->Code()->Type("// mine\n");
    r.Frame();
    // Another program writes the file (a different size, so the stamp differs for sure).
    r.write("scripts/player.vns", "package game\n// theirs, longer than before\n");
    r.drv.Time += 1.5;
    if (flush) {
      EXPECT_EQ(r.host->FlushAutosave(), 0);
    } else {
      r.Frames(3);
    }
    EXPECT_EQ(r.read("scripts/player.vns"), "package game\n// theirs, longer than before\n") << flush;
    EXPECT_TRUE(p->Conflict()) << flush;
    EXPECT_TRUE(p->Dirty());
  }
}

TEST(ScriptEditorHost, ACleanFileChangedOnDiskIsReloaded) {
  Rig r;
  r.Open(false);
  Panel* p = r.Show("scripts/player.vns", 1);
  ASSERT_NE(p, nullptr);
  r.write("scripts/player.vns", "package game\n// new text from outside\n");
  r.drv.Time += 1.5;
  r.Frames(2);
  EXPECT_EQ(p->Code()->Bytes(), "package game\n// new text from outside\n");
  EXPECT_FALSE(p->Conflict());
  const auto n = r.Notices();
  EXPECT_NE(std::find(n.begin(), n.end(), "Reloaded scripts/player.vns"), n.end());
}

// The tabs kept for the next session: the project's scripts in tab order (a split view
// counts for its script, library stubs not at all) and the one in front; reopened, a
// script deleted since is left out without a notice, and the one in front comes in front
// with the keyboard focus; with none in front, the tab in front stays there.
TEST(ScriptEditorHost, TabsForTheNextSessionAndReopeningThem) {
  services::ScriptTabs kept;
  {
    Rig r;
    r.write("scripts/other.vns", "package game\n");
    r.write("scripts/third.vns", "package game\n");
    r.Open();
    ASSERT_NE(r.Show("scripts/other.vns"), nullptr);
    Panel* p = r.Show("scripts/player.vns");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(r.Show("scripts/third.vns"), nullptr);
    r.host->In().split(&p->In(), false);
    r.host->Open("stub:vorn/builtin.vns", 1);
    r.Frames(3);
    r.host->Open("scripts/player.vns", 1);
    r.Frames(3);
    ASSERT_EQ(r.host->Active(), p);
    kept = r.host->Tabs();
    EXPECT_EQ(kept.Paths, (std::vector<std::string>{"scripts/other.vns", "scripts/player.vns", "scripts/third.vns"}));
    EXPECT_EQ(kept.Active, "scripts/player.vns");
    // Another panel in front of it: no script is in front any more.
    r.dock->Tree->Activate("script:scripts/third.vns");
    r.host->In().active = &p->In();
    EXPECT_EQ(r.host->Tabs().Active, "");
  }
  Rig r;
  r.write("scripts/other.vns", "package game\n");
  r.Open();
  kept.Paths.insert(kept.Paths.begin() + 1, "scripts/gone.vns");
  r.host->Reopen(kept);
  r.Frames(2);
  EXPECT_EQ(r.host->In().panels.size(), 2u);
  EXPECT_EQ(r.host->PanelOf("scripts/third.vns"), nullptr) << "deleted with its project copy";
  for (const auto& n : r.Notices()) EXPECT_EQ(n.find("gone.vns"), std::string::npos) << n;
  Panel* p = r.host->PanelOf("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(r.host->Tabs().Active, "scripts/player.vns");
  EXPECT_EQ(r.drv.Ctx().Focus(), p->FocusID());
  // Nothing was in front: what is in front stays.
  r.write("scripts/late.vns", "package game\n");
  r.host->Reopen({.Paths = {"scripts/late.vns"}, .Active = ""});
  r.Frames(2);
  ASSERT_NE(r.host->PanelOf("scripts/late.vns"), nullptr);
  EXPECT_EQ(r.host->Tabs().Active, "scripts/player.vns");
}

TEST(ScriptEditorHost, ClosingThePrimaryClosesClonesAndDropsLiveProblems) {
  Rig r;
  r.Open();
  Panel* p = r.Show("scripts/player.vns", 1);
  ASSERT_NE(p, nullptr);
  r.host->In().split(&p->In(), false);
  ASSERT_EQ(r.host->In().clones.size(), 1u);
  Panel* c = r.host->In().clones.begin()->second.get();
  EXPECT_EQ(c->ID(), "script:scripts/player.vns#1");
  r.drv.Time += 0.5;
  r.Frames(3);
  EXPECT_TRUE(p->Analysed());
  EXPECT_NE(r.host->LiveProblemRevision(), 0u);
  EXPECT_TRUE(r.host->LiveProblems().first.has_value());
  r.host->In().close(&p->In());
  EXPECT_TRUE(r.host->In().clones.empty());
  EXPECT_TRUE(r.host->In().panels.empty());
  EXPECT_EQ(r.host->LiveProblemRevision(), 0u);
  // No live analysis stands for the compiler's problems any more.
  EXPECT_FALSE(r.host->LiveProblems().first.has_value());
  EXPECT_FALSE(r.dock->Has("script:scripts/player.vns#1"));
}

TEST(ScriptEditorHost, TabTitlesTellSameNamedFilesApart) {
  Rig r;
  r.write("scripts/a/player.vns", "package a\n");
  r.write("scripts/b/player.vns", "package b\n");
  r.Open(false);
  Panel* a = r.Show("scripts/a/player.vns");
  Panel* b = r.Show("scripts/b/player.vns");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Title(), "player \u2014 a");
  EXPECT_EQ(b->Title(), "player \u2014 b");
  r.host->In().close(&a->In());
  EXPECT_EQ(b->Title(), "player");
}

TEST(ScriptEditorHost, RenamingAFolderMovesItsPanelsAndHistory) {
  Rig r;
  r.write("scripts/enemies/bat.vns", "package enemies\n");
  r.write("scripts/enemies.vns", "package game\n");
  r.Open(false);
  Panel* bat = r.Show("scripts/enemies/bat.vns");
  Panel* flat = r.Show("scripts/enemies.vns");
  ASSERT_TRUE(bat && flat);
  r.host->In().history().Mark(spot{"scripts/enemies/bat.vns.meta", 0});
  r.host->Renamed("scripts/enemies", "scripts/foes");
  EXPECT_EQ(r.host->PanelOf("scripts/foes/bat.vns"), bat);
  EXPECT_EQ(r.host->PanelOf("scripts/enemies.vns"), flat);
  EXPECT_EQ(r.host->In().history().BackStack().back().path, "scripts/foes/bat.vns.meta");
}

// Answers reach a panel only through its request token: one that comes after the panel
// resynchronised, or after it closed, is dropped.
TEST(ScriptEditorHost, StaleAnalysisAnswersAreDropped) {
  Rig r;
  r.Open();
  Panel* p = r.Show("scripts/player.vns", 1);
  ASSERT_NE(p, nullptr);
  r.drv.Time += 0.5;
  r.Frames(2);
  ASSERT_TRUE(p->Analysed());
  // A new request is out; the panel resynchronises before its answer is delivered.
  p->Code()->SetCursor(0, false);
  p->Code()->Type("// edit\n");
  r.drv.Time += 0.5;
  r.Frame(false);
  r.Frame(false);
  ASSERT_FALSE(r.jobs.work.empty());
  p->In().resync();
  r.jobs.Drain();
  EXPECT_FALSE(p->Analysed());
  // A closed panel's answer is dropped without touching it.
  p->Code()->Type("x");
  r.drv.Time += 0.5;
  r.Frame(false);
  r.Frame(false);
  r.host->In().close(&p->In());
  r.jobs.Drain();
  EXPECT_TRUE(r.host->In().panels.empty());
}

TEST(ScriptEditorHost, VirtualDocumentsOpenOnlyStubsAndNativeSourcesOfTheProject) {
  Rig r;
  r.write("native/mod.cpp", "int f() { return 1; }\n");
  r.write("elsewhere/secret.cpp", "secret\n");
  r.Open();
  r.host->SetNativeRoot(r.root + "/native");
  struct row {
    std::string path;
    bool ok;
  };
  const row rows[] = {
      {"nt:" + r.root + "/native/mod.cpp", true},
      {"nt:" + r.root + "/elsewhere/secret.cpp", false},
      {"nt:" + r.root + "/native/../elsewhere/secret.cpp", false},
      {"nt:/etc/passwd", false},
      {"stub:vorn/no_such_module.vns", false},
      {"other:thing", false},
  };
  for (const auto& w : rows) {
    auto d = r.host->In().virtualDocs().Open(w.path);
    EXPECT_EQ(bool(d), w.ok) << w.path;
    if (d) {
      EXPECT_TRUE((*d)->ReadOnly);
      EXPECT_EQ((*d)->Code->Bytes(), "int f() { return 1; }\n");
    }
  }
  // A jump to a refused path shows a notice and opens nothing.
  r.host->Goto(ctxns::Location{.Path = "nt:" + r.root + "/elsewhere/secret.cpp", .Line = 1, .Col = 1, .Offset = -1});
  r.Frame();
  EXPECT_TRUE(r.host->In().panels.empty());
  ASSERT_FALSE(r.Notices().empty());
  EXPECT_NE(r.Notices().back().find("not a native source"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

namespace vorn::editor::panels::scripteditor {
namespace {

// F12 on an engine built-in opens its library stub read-only at the built-in's anchor;
// the implementation command there finds no native source of the project and says so.
TEST(ScriptEditorNav, DefinitionOfABuiltinOpensItsStubReadOnly) {
  testing::Rig r;
  r.write("scripts/player.vns", "package game\n\nfunc f() int {\n\treturn len(\"ab\")\n}\n");
  r.Open();
  Panel* p = r.Analysed("scripts/player.vns", "len", -2);
  ASSERT_NE(p, nullptr);
  r.drv.Key(69);  // F12
  r.Frames(3);
  Panel* stub = r.host->Active();
  ASSERT_NE(stub, nullptr);
  ASSERT_TRUE(stub->Doc()->Path.starts_with("stub:")) << stub->Doc()->Path;
  EXPECT_TRUE(stub->ReadOnly());
  EXPECT_FALSE(stub->Dirty());
  // The caret sits on the anchor's line, which declares len.
  std::string line;
  stub->Code()->LineBytes(stub->Code()->Line(stub->CaretOffset()), line);
  EXPECT_NE(line.find("len"), std::string::npos) << line;
  // Typing does nothing in a read-only document.
  const std::string before = stub->Code()->Bytes();
  r.drv.Type("zz");
  r.Frame();
  EXPECT_EQ(stub->Code()->Bytes(), before);
  // Ctrl+Alt+B: no native source in the project for an engine built-in.
  r.drv.Key(5, 2 | 4);
  r.Frame();
  EXPECT_EQ(stub->Note(), "engine builtin, no implementation in the project");
  // Back returns to the script.
  r.host->Back();
  r.Frames(2);
  EXPECT_EQ(r.host->Active(), p);
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor

#include "vorn/script/checker/harness_test.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

// The implementation command on a call of a bound function opens the binding's native
// source read-only at its line, from inside the project's native folder.
TEST(ScriptEditorNav, ImplementationOpensTheNativeSourceInsideTheNativeFolder) {
  testing::Rig r;
  r.write("native/input/bind.cpp", "// the bindings\nbool Pressed() { return true; }\n");
  std::string err;
  r.bindings = script::checker::testing::ReadHost("module vorn/input\nfunc vorn/input Pressed (string) bool\n", &err);
  ASSERT_TRUE(r.bindings) << err;
  script::bind::manifest::Manifest m;
  script::bind::manifest::Module in{"vorn/input", {}, {}};
  in.Funcs.push_back({"Pressed", {}, {"action"}, "", "Pressed reports a held action.", r.root + "/native/input/bind.cpp:2"});
  m.Modules.push_back(std::move(in));
  r.manifest = std::make_shared<const script::bind::manifest::Manifest>(std::move(m));
  r.write("scripts/player.vns", "package game\n\nimport \"vorn/input\"\n\nfunc f() bool {\n\treturn input.Pressed(\"jump\")\n}\n");
  r.Open();
  r.lang->SetNativeRoot(r.root + "/native");
  r.host->SetNativeRoot(r.root + "/native");
  Panel* p = r.Analysed("scripts/player.vns", "Pressed", -5);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Diagnostics().empty()) << p->Diagnostics()[0].Message;
  r.drv.Key(5, 2 | 4);  // Ctrl+Alt+B
  r.Frames(3);
  Panel* src = r.host->Active();
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Doc()->Path, "nt:" + r.root + "/native/input/bind.cpp") << p->Note();
  EXPECT_TRUE(src->ReadOnly());
  EXPECT_EQ(src->Code()->Line(src->CaretOffset()), 1);
}

// Zen mode: disabled until a script panel was focused; then the panel fills the dock
// without its file bar, breadcrumbs and minimap, with the command checked. Restoring the
// layout with the dock's own button ends it: the bars come back and the check clears.
TEST(ScriptEditorZen, TheCommandMaximisesThePanelAndTheDocksRestoreEndsIt) {
  Rig r;
  r.write("scripts/other.vns", "package game\n");
  r.Open(false);
  auto drawn = [&] {
    r.host->Tick(r.drv.Time);
    const auto& l =
        r.drv.Frame([&](ui::core::Context& c) { r.dock->Draw(c, nullptr, true, r.drv.Time, 0, 0, r.drv.Width, r.drv.Height); });
    std::vector<std::string> texts;
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText) texts.emplace_back(l.TextOf(cmd));
    return texts;
  };
  auto shows = [](const std::vector<std::string>& texts, std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  auto desc = [&] { return r.cmds->Get("code.zen").first; };
  ASSERT_TRUE(r.cmds->Get("code.zen").second);
  EXPECT_EQ(desc().Order, 370);
  // No script panel was ever focused: disabled, and running it changes nothing.
  EXPECT_FALSE(r.cmds->Enabled("code.zen"));
  r.host->In().zen().Toggle();
  EXPECT_TRUE(r.host->In().zen().Shown().empty());

  r.host->Open("scripts/other.vns", 1);
  Panel* p = r.Show("scripts/player.vns");
  ASSERT_NE(p, nullptr);
  r.drv.Ctx().SetFocus(p->FocusID());
  r.drv.Width = 1000;  // room for the minimap
  drawn();
  ASSERT_EQ(r.host->Active(), p);
  EXPECT_TRUE(r.cmds->Enabled("code.zen"));
  EXPECT_FALSE(desc().Checked());
  auto before = drawn();
  ASSERT_TRUE(shows(before, "scripts/player.vns")) << "the file bar";
  ASSERT_TRUE(p->In().minimap().State().ready) << "the minimap";

  ASSERT_TRUE(r.cmds->Run("code.zen"));
  auto zen = drawn();
  EXPECT_TRUE(desc().Checked());
  EXPECT_TRUE(p->InZen());
  EXPECT_EQ(r.dock->Tree->Maximized(), p->ID());
  EXPECT_FALSE(shows(zen, "scripts/player.vns")) << "no file bar in zen mode";
  EXPECT_EQ(r.drv.Ctx().Focus(), p->FocusID());
  // No minimap: the text runs to the panel's right edge.
  p->In().minimap().Reset();
  drawn();
  EXPECT_FALSE(p->In().minimap().State().ready);

  // The dock's restore button, at the right end of the maximised panel's tab row.
  auto [mr, ok] = r.dock->Tree->PanelRect(p->ID());
  ASSERT_TRUE(ok);
  const float tab = r.drv.Ctx().Theme.TabHeight > 0 ? r.drv.Ctx().Theme.TabHeight : 24;
  r.drv.Move(mr.X + mr.W - tab / 2, mr.Y - tab / 2);
  drawn();
  r.drv.Press();
  drawn();
  r.drv.Release();
  drawn();
  EXPECT_TRUE(r.dock->Tree->Maximized().empty());
  auto after = drawn();
  EXPECT_FALSE(desc().Checked());
  EXPECT_FALSE(p->InZen());
  EXPECT_TRUE(r.host->In().zen().Shown().empty());
  EXPECT_TRUE(shows(after, "scripts/player.vns")) << "the file bar is back";
  EXPECT_TRUE(p->In().minimap().State().ready) << "the minimap is back";

  // On again, and the same command brings the layout back.
  ASSERT_TRUE(r.cmds->Run("code.zen"));
  drawn();
  EXPECT_TRUE(desc().Checked());
  ASSERT_TRUE(r.cmds->Run("code.zen"));
  drawn();
  EXPECT_FALSE(desc().Checked());
  EXPECT_TRUE(r.dock->Tree->Maximized().empty());
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
