#include "vorn/editor/shell/catalog/catalog.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell::catalog {
namespace {

namespace command = vorn::editor::core::command;
using core::context::Editor;
using workspace::Preset;

// Draws nothing and gives its id as its title too, so a test can find the panel in a menu by the
// id it was made with.
class StandIn : public workspace::Panel {
 public:
  explicit StandIn(std::string id) : id(std::move(id)) {}
  void Draw(core::services::Frame&, workspace::Rect) override {}
  std::string ID() const override { return id; }
  std::string Title() const override { return id; }
  std::string id;
};

// Makes one panel for each fixed catalogue row, keyed by its id as PanelCatalog expects; extras
// adds the export and agent panels, which are not in Entries().
Panels allPanels(bool extras) {
  Panels p;
  for (const auto& e : Entries()) p[std::string(e.ID)] = std::make_shared<StandIn>(std::string(e.ID));
  if (extras)
    for (const Entry* e : {&ExportEntry(), &AgentEntry()}) p[std::string(e->ID)] = std::make_shared<StandIn>(std::string(e->ID));
  return p;
}

// A workspace that starts with no stored state: both loaders report nothing found through the
// false in the pair, and saves and removals report success without writing. A test that needs a
// stored file replaces a hook afterwards.
std::unique_ptr<workspace::Workspace> newWorkspace() {
  auto ws = workspace::Workspace::New("/proj", nullptr);
  workspace::StateFiles none;
  none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
  none.LoadWorkspaces = none.LoadLayout;
  none.RemoveLayout = [](std::string_view) { return errs::Status{}; };
  none.SaveWorkspaces = [](std::string_view, std::string_view) { return errs::Status{}; };
  ws->Files = none;
  return ws;
}

TEST(PanelCatalog, RegistersWhatExistsInMenuOrder) {
  for (bool extras : {false, true}) {
    auto ws = newWorkspace();
    ASSERT_TRUE(RegisterPanels(*ws, {}, PanelCatalog(allPanels(extras))));
    auto menu = ws->Menu();
    // 27 fixed rows, plus the export and agent rows when those panels exist.
    ASSERT_EQ(menu.size(), extras ? 29u : 27u);
    if (extras) {
      auto at = [&](std::string_view id) {
        // An id that is not in the menu gives the menu's size, one past the last valid index.
        for (size_t i = 0; i < menu.size(); ++i)
          if (menu[i].Panel->ID() == id) return i;
        return menu.size();
      };
      // PanelCatalog appends the agent row after the fixed ones, yet it shows up between two of
      // them, so the menu does not follow registration order.
      EXPECT_EQ(at("agent"), at("project_settings") + 1);
      EXPECT_EQ(at("reference"), at("agent") + 1);
    }
  }
  // Panels not built here are simply not placed.
  Panels some;
  some["console"] = std::make_shared<StandIn>("console");
  EXPECT_EQ(PanelCatalog(some).size(), 1u);
}

TEST(PanelCatalog, HostPanelsComeFirst) {
  auto ws = newWorkspace();
  auto mine = std::make_shared<StandIn>("console");
  ASSERT_TRUE(RegisterPanels(*ws, {{mine, workspace::SlotBottom, "", 1, false, ""}}, PanelCatalog(allPanels(false))));
  // The host's panel took the id first, so the catalogue's console row is skipped and the menu
  // stays at 27 entries, not 28.
  EXPECT_EQ(ws->Panel("console").first, mine);
  EXPECT_EQ(ws->Menu().size(), 27u);

  auto ws2 = newWorkspace();
  // The first "x" registers and the second is refused, which ends the call before it reaches the
  // catalogue.
  auto st = RegisterPanels(*ws2, {{std::make_shared<StandIn>("x"), 0, "", 0, false, ""},
                                  {std::make_shared<StandIn>("x"), 0, "", 0, false, ""}},
                           PanelCatalog(allPanels(false)));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "editor.panel: duplicate panel id panel=x");
  EXPECT_FALSE(ws2->Has("hierarchy")) << "nothing is registered after the first error";
}

// Stands in for the shell. deps holds raw pointers to the other members and its callbacks capture
// this, so a Rig must stay where it was constructed.
struct Rig {
  std::unique_ptr<workspace::Workspace> ws = newWorkspace();
  command::Registry cmds;
  Editor ed;
  // The callbacks read these flags at each call, so a test can change canPlay after the commands
  // are registered and see the effect at once.
  bool full = false, playing = false, canPlay = true;
  WorkspaceDeps deps;

  explicit Rig(std::vector<Preset> authoring = {}) {
    deps.Workspace = ws.get();
    deps.Commands = &cmds;
    deps.Editor = &ed;
    deps.Full = [this] { return full; };
    deps.EnterFull = [this]() -> errs::Status {
      playing = true;
      full = true;
      return {};
    };
    deps.ExitFull = [this] { full = false; };
    deps.CanPlayFull = [this] { return canPlay; };
    // Without presets of its own a test gets three more, for seven in all. Orders 21 and 22 fall
    // between Art and Audio, and 40 comes after Audio.
    if (authoring.empty()) {
      for (auto [id, order] : {std::pair{"animation", 21}, {"vfx", 22}, {"default", 40}}) {
        Preset p;
        p.ID = id;
        p.Title = id;
        p.Order = order;
        authoring.push_back(p);
      }
    }
    // EXPECT, because an ASSERT returns from the function on failure and that does not compile in
    // a constructor.
    EXPECT_TRUE(RegisterWorkspaces(deps, BuiltinWorkspaces(authoring)));
  }
  // Submits value as the only field of the single waiting question. Taking the questions empties
  // the queue, so each answer belongs to the command run just before it.
  void answer(std::string value) {
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    qs[0].Submit({std::move(value)});
  }
};

TEST(BuiltinWorkspaces, OrderAndContents) {
  Rig g;
  std::vector<std::string> ids;
  for (const auto& p : g.ws->Presets()) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"design", "programming", "art", "animation", "vfx", "audio", "default"}));
  auto b = BuiltinWorkspaces();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[1].Rev, 1);
  EXPECT_EQ(b[2].Splits.size(), 6u);
  EXPECT_EQ(b[2].Splits[2].AnchorSize, 544);
  EXPECT_EQ(b[0].Slots->at("agent"), workspace::SlotRight);
  for (const auto& p : b) EXPECT_TRUE(p.Explicit) << p.ID;
}

TEST(WorkspaceCommands, PositionsFollowThePresetOrder) {
  Rig g;
  // Positions count through the sorted presets, authoring ones included: design 1, programming 2,
  // art 3, animation 4.
  ASSERT_TRUE(g.cmds.Run("window.workspace.4"));
  EXPECT_EQ(g.ws->Current().ID, "animation");
  ASSERT_TRUE(g.cmds.Run("window.workspace.6"));
  EXPECT_EQ(g.ws->Current().ID, "audio");
  EXPECT_TRUE(g.cmds.Get("window.workspace.6").first.Checked());
  // Key codes run on from 30 for the 1 key: position 2 is 31 and position 7 is 36.
  EXPECT_EQ(g.cmds.Shortcut("window.workspace.1"), (command::Shortcut{30, command::ModPrimary}.String()));

  // Only the four built-ins and one more: the sixth and seventh positions are empty.
  Rig fewer([] {
    Preset p;
    p.ID = "solo";
    p.Order = 50;
    return std::vector<Preset>{p};
  }());
  // The command for position 6 is registered even though there are only five presets; it is just
  // disabled.
  EXPECT_FALSE(fewer.cmds.Enabled("window.workspace.6"));
  EXPECT_EQ(PositionLabel(*fewer.ws, 7), "Workspace 7");
  // The preset has no title, so its id serves as the label.
  EXPECT_EQ(fewer.cmds.Get("window.workspace.5").first.Label(), "solo");
}

// The button's tooltip names the positions that hold a workspace, by their shortcuts.
TEST(WorkspaceCommands, TheButtonsTipSpansTheWorkspacesTheMenuLists) {
  Rig g;
  const std::string first = g.cmds.Shortcut("window.workspace.1");
  // The next line cuts off the last character to get the modifiers, which works only if the key's
  // name is that one character.
  ASSERT_EQ(first.back(), '1');
  const std::string mods = first.substr(0, first.size() - 1);  // "Ctrl+" on this system
  EXPECT_EQ(WorkspaceTip(*g.ws, g.cmds), "Workspace (" + first + "\u20267)") << "seven workspaces, Ctrl+1 to Ctrl+7";
  // A rebound last position is named whole.
  ASSERT_TRUE(g.cmds.Rebind("window.workspace.7", {36, command::ModAlt}));
  const std::string alt7 = g.cmds.Shortcut("window.workspace.7");
  EXPECT_EQ(WorkspaceTip(*g.ws, g.cmds), "Workspace (" + first + "\u2026" + alt7 + ")");
  // Six workspaces end at the sixth position; one has no range.
  Rig fewer([] {
    Preset p;
    p.ID = "solo";
    p.Order = 50;
    return std::vector<Preset>{p};
  }());
  // Four built-ins and "solo" make five, so the range stops at 5 although commands for positions 6
  // and 7 exist.
  EXPECT_EQ(WorkspaceTip(*fewer.ws, fewer.cmds), "Workspace (" + mods + "1\u20265)");
  auto one = newWorkspace();
  Preset p;
  p.ID = "only";
  ASSERT_TRUE(one->RegisterPreset(p));
  command::Registry cmds;
  command::Desc d;
  d.ID = "window.workspace.1";
  d.Shortcut = {30, command::ModPrimary};
  d.Run = [] { return errs::Status{}; };
  ASSERT_TRUE(cmds.Register(d));
  EXPECT_EQ(WorkspaceTip(*one, cmds), "Workspace (" + first + ")");
  command::Registry none;
  EXPECT_EQ(WorkspaceTip(*one, none), "Workspace");
}

// Built-in titles are translations: the workspaces file, written in the language the
// editor ran in, does not pin them, and a language switch translates them again; a name
// the user gave stays in every language.
TEST(BuiltinWorkspaces, TitlesFollowTheLanguageUnlessTheUserNamedThem) {
  auto& lang = vorn::i18n::Default();
  // The language is shared by the whole process. The destructor puts English back even when an
  // ASSERT leaves the test early, so later tests still find English titles.
  struct restore {
    ~restore() { vorn::i18n::Default().SetLanguage("en"); }
  } back;
  Rig g;
  auto title = [&](std::string_view id) {
    for (const auto& p : g.ws->Presets())
      if (p.ID == id) return p.Title;
    return std::string();
  };
  ASSERT_EQ(title("design"), "Design");
  lang.SetLanguage("ru");
  g.ws->Retranslate();
  const std::string design = title("design");
  // Makes sure a translation really exists; otherwise the checks below would compare "Design" with
  // itself.
  EXPECT_NE(design, "Design");
  EXPECT_EQ(design, vorn::i18n::Tr("editor.shell.design", "Design"));
  // A file from an English session, and one with a name the user gave "art".
  std::string saved;
  // The stored title of "design" equals the built-in English one and so does not count as the
  // user's, while "Pixels" differs from the built-in title and does.
  g.ws->Files.LoadWorkspaces = [&](std::string_view) {
    return std::pair<std::string, bool>{"workspaces version=1 {\n  workspace \"design\" title=\"Design\" {}\n"
                                        "  workspace \"art\" title=\"Pixels\" {}\n}\n",
                                        true};
  };
  g.ws->LoadLayout();
  EXPECT_EQ(title("design"), design) << "an English title from the file replaced the Russian one";
  EXPECT_EQ(title("art"), "Pixels");
  lang.SetLanguage("en");
  g.ws->Retranslate();
  EXPECT_EQ(title("design"), "Design");
  EXPECT_EQ(title("art"), "Pixels");
  // Renaming makes the title the user's too.
  ASSERT_TRUE(g.ws->Rename("design", "Layout"));
  lang.SetLanguage("ru");
  g.ws->Retranslate();
  EXPECT_EQ(title("design"), "Layout");
}

TEST(WorkspaceCommands, SaveRenameDelete) {
  Rig g;
  EXPECT_FALSE(g.cmds.Enabled("window.workspace_delete"));
  // Running the command only queues the question; the workspace is saved when the answer is
  // submitted.
  ASSERT_TRUE(g.cmds.Run("window.workspace_save_as"));
  g.answer("My Layout");
  // The id comes from the name: "My Layout" is lowercased, its space becomes an underscore and
  // "user." goes in front.
  EXPECT_EQ(g.ws->Current().ID, "user.my_layout");
  EXPECT_TRUE(g.cmds.Enabled("window.workspace_delete"));

  // Rename, then switch before answering: the workspace current when asked is renamed.
  ASSERT_TRUE(g.cmds.Run("window.workspace_rename"));
  ASSERT_TRUE(g.cmds.Run("window.workspace.1"));
  g.answer("Renamed");
  for (const auto& p : g.ws->Presets())
    if (p.ID == "user.my_layout") {
      EXPECT_EQ(p.Title, "Renamed");
    }
  // Design was current when the answer came, and it keeps its title.
  EXPECT_EQ(g.ws->Current().Title, "Design");

  // An empty name becomes an error notice.
  ASSERT_TRUE(g.cmds.Run("window.workspace_save_as"));
  g.answer("");
  auto [last, ok] = g.ed.LastNotice();
  ASSERT_TRUE(ok);
  EXPECT_EQ(last.Level, core::context::LevelError);
}

TEST(WorkspaceCommands, ToolbarAndFullScreen) {
  Rig g;
  EXPECT_TRUE(g.cmds.Get("window.toolbar").first.Checked());
  ASSERT_TRUE(g.cmds.Run("window.toolbar"));
  EXPECT_FALSE(g.ws->Toolbar());

  g.canPlay = false;
  EXPECT_FALSE(g.cmds.Enabled("play.fullscreen"));
  g.canPlay = true;
  ASSERT_TRUE(g.cmds.Run("play.fullscreen"));
  EXPECT_TRUE(g.full);
  g.canPlay = false;
  // canPlay limits entering only; with full already true the command stays enabled.
  EXPECT_TRUE(g.cmds.Enabled("play.fullscreen")) << "leaving full screen is always possible";
  ASSERT_TRUE(g.cmds.Run("play.fullscreen"));
  EXPECT_FALSE(g.full);
  // EnterFull sets this and ExitFull leaves it alone, so it shows that the enter callback ran.
  EXPECT_TRUE(g.playing);
}

TEST(WorkspaceCommands, MaximizeIgnoresAClosedPanel) {
  Rig g;
  ASSERT_TRUE(RegisterPanels(*g.ws, {}, PanelCatalog(allPanels(false))));
  g.ws->Switch("design");
  ASSERT_TRUE(g.ws->Tree->Has("console"));
  ASSERT_TRUE(g.ws->ToggleMaximize("console"));
  // Closes the panel directly in the tree while it is the maximised one. The command must then
  // maximise the focused scene instead of spending its run on restoring the console.
  g.ws->Tree->Undock("console");
  g.ws->Focus("scene");
  ASSERT_TRUE(g.cmds.Run("window.maximize"));
  EXPECT_EQ(std::string(g.ws->Tree->Maximized()), "scene");
}

TEST(WorkspaceCommands, GlobalKeysWhileTyping) {
  Rig g;
  std::vector<std::string> ran;
  for (const char* id : {"scene.create", "file.save"}) {
    command::Desc d;
    d.ID = id;
    // Both commands get a working shortcut, so file.save stays silent below because GlobalKeys
    // does not look for it, not because its key is unbound.
    d.Shortcut = {id == std::string("scene.create") ? uint16_t(17) : uint16_t(22), command::ModPrimary};
    d.Run = [&ran, id]() -> errs::Status {
      ran.push_back(id);
      return {};
    };
    ASSERT_TRUE(g.cmds.Register(d));
  }
  ui::uitest::Driver drv;
  // Presses the key with Ctrl, runs one frame in which GlobalKeys sees the input, then releases it
  // so the next press starts fresh. Returns whether a command ran.
  auto press = [&](int sc) {
    drv.Key(sc, platform::input::Mods::Ctrl);
    bool hit = false;
    drv.Frame([&](ui::core::Context& c) { hit = GlobalKeys(g.cmds, c.Input()); });
    drv.KeyUp(sc);
    return hit;
  };
  EXPECT_TRUE(press(31));
  EXPECT_EQ(g.ws->Current().ID, "programming");
  EXPECT_TRUE(press(17));
  EXPECT_FALSE(press(22));
  EXPECT_EQ(ran, std::vector<std::string>{"scene.create"});
}

TEST(WorkspaceCommands, PopupHidesRenameAndDeleteForBuiltins) {
  Rig g;
  command::Desc reset;
  reset.ID = "window.reset_layout";
  reset.Run = [] { return errs::Status{}; };
  ASSERT_TRUE(g.cmds.Register(reset));
  ui::uitest::Driver drv(800, 1600);
  // The popup's height tells how many rows it lists.
  auto height = [&] {
    float h = 0;
    drv.Frame([&](ui::core::Context& c) { c.OpenPopup(c.ID("ws"), {0, 0}); });
    // The popup is opened in a frame of its own and then drawn twice; the height of the second
    // drawing is the one returned.
    for (int i = 0; i < 2; ++i)
      drv.Frame([&](ui::core::Context& c) {
        EXPECT_TRUE(WorkspacePopup(c, "ws", g.deps));
        h = c.PopupRect(c.ID("ws")).H;
      });
    return h;
  };
  // SaveAs makes "Mine" current, so the first height includes the rename and delete rows.
  ASSERT_TRUE(g.ws->SaveAs("Mine"));
  const float user = height();
  // The same presets listed, a built-in current: no rename and delete rows.
  ASSERT_TRUE(g.ws->Switch("design"));
  const float builtin = height();
  EXPECT_GT(user, builtin);
}

}  // namespace
}  // namespace vorn::editor::shell::catalog
