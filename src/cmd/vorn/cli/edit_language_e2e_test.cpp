// The editor's texts in another language, in the real editor on a new game: in Russian the
// Inspector and the Console show their labels, buttons and filters whole (the panels are
// compared with reference images), and every text the editor draws follows a switch of
// language from the Window menu, so none is built in code past the catalogues or kept
// from before the switch.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include <set>

#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;
namespace uitest = vorn::ui::uitest;

// The Russian texts of the catalogues the editor loads: the engine's, built in, and the
// modules' from their res/i18n folders.
std::vector<std::string> russianTexts() {
  std::vector<std::string> out;
  auto take = [&](std::string_view text, std::string_view name) {
    auto c = i18n::Parse(text, name);
    if (!c || c->Lang != "ru") return;
    for (const auto& [key, m] : c->Msgs) {
      if (!m.Text.empty()) out.push_back(m.Text);
      for (const auto& p : m.Plural)
        if (p && !p->empty()) out.push_back(*p);
    }
  };
  for (const auto& [path, bytes] : i18n::embedded())
    if (path.ends_with(".vntext")) take(bytes, path);
  for (const auto& m : fs::directory_iterator("src/vorn/modules"))
    if (fs::is_directory(m.path() / "res" / "i18n"))
      for (const auto& f : fs::directory_iterator(m.path() / "res" / "i18n"))
        if (f.path().extension() == ".vntext") take(clitest::ReadFile(f.path().string()), f.path().string());
  return out;
}

// Whether a drawn text is one of the catalogue's (whole, or up to its first placeholder),
// and whether it is one shortened with an ellipsis.
struct chrome {
  std::vector<std::string> texts;
  bool Is(std::string_view t) const {
    for (const auto& c : texts) {
      const size_t open = c.find('{');
      if (open == std::string::npos ? t == c : open >= 3 && t.starts_with(std::string_view(c).substr(0, open)))
        return true;
    }
    return Elided(t);
  }
  bool Elided(std::string_view t) const {
    static constexpr std::string_view dots = "\u2026";
    if (!t.ends_with(dots) || t.size() <= dots.size()) return false;
    const std::string_view head = t.substr(0, t.size() - dots.size());
    for (const auto& c : texts)
      if (c.size() > head.size() && std::string_view(c).starts_with(head) && !std::string_view(c).ends_with(dots))
        return true;
    return false;
  }
};

// The texts of the last frame drawn inside a panel's rectangle.
std::vector<uitest::DrawnText> panelTexts(app::edit::Session& s, std::string_view panel) {
  std::vector<uitest::DrawnText> out;
  auto [r, shown] = s.App->Workspace()->Tree->PanelRect(panel);
  EXPECT_TRUE(shown) << panel;
  if (!shown || s.App->UIList() == nullptr) return out;
  for (auto& t : uitest::Texts(*s.App->UIList(), {0, 0, 1e6f, 1e6f}))
    if (t.X >= r.X && t.X < r.X + r.W && t.Y >= r.Y && t.Y < r.Y + r.H) out.push_back(std::move(t));
  return out;
}

// The right column as wide as a user makes it for the Inspector to put its labels beside
// their fields (narrower, it stacks each label over its field).
void widenRightColumn(app::edit::Session& s, float width) {
  auto& t = *s.App->Workspace()->Tree;
  ui::dock::NodeID child = t.FindPanel("inspector");
  for (const ui::dock::Node* n = t.Node(child); n != nullptr && n->Parent != 0; n = t.Node(child)) {
    const ui::dock::Node* up = t.Node(n->Parent);
    if (up->Kind == ui::dock::KindSplit && up->Axis == ui::dock::AxisX && up->Second == child && up->Rect.W > width) {
      ASSERT_TRUE(t.SetRatio(up->ID, 1 - width / up->Rect.W));
      return;
    }
    child = n->Parent;
  }
  FAIL() << "the Inspector is in no right column";
}

// The main scene open with its Sprite node selected, the Inspector and the Console shown.
void spriteInInspector(app::edit::Session& s) {
  auto& ctx = *s.App->Context();
  ctx.Open(editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.Step());
  auto* doc = s.App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::NodeHandle sprite;
  ASSERT_NE(templateSprite(*doc->Scene(), sprite), nullptr);
  const core::ids::NodeID one[] = {doc->Scene()->ID(sprite)};
  ctx.Select(one);
  s.App->Workspace()->Show("inspector");
  s.App->Workspace()->Show("console");
  ASSERT_TRUE(s.Step());
  widenRightColumn(s, 260);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.Step());
}

// The editor in a window of a common laptop size (the tests' usual one is smaller).
std::unique_ptr<app::edit::Session> openWide(const std::string& root, const app::Subsystems& systems) {
  auto p = project::Load(root);
  EXPECT_TRUE(p) << p.error().Text();
  if (!p) return nullptr;
  app::edit::Config cfg;
  cfg.Hidden = true;
  cfg.Width = 1280;
  cfg.Height = 800;
  cfg.Systems = &systems;
  cfg.Logger = core::log::New({});
  auto s = app::edit::Open(*p, cfg);
  EXPECT_TRUE(s) << s.error().Text();
  return s ? std::move(*s) : nullptr;
}

TEST_F(RussianEditor, TheInspectorAndTheConsoleShowTheirTextsWhole) {
  auto s = openWide(root, systems);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_EQ(i18n::Default().Language(), "ru");
  spriteInInspector(*s);
  // Counts of two and three digits beside the Console's level filters, the same in every
  // run: the start's own lines are cleared first.
  for (int i = 0; i < 600 && s->App->Tasks()->Busy(); ++i) ASSERT_TRUE(s->Step());
  s->App->ConsoleSink()->Clear();
  auto& ctx = *s->App->Context();
  for (int i = 0; i < 120; ++i) ctx.Notify(editor::core::context::LevelInfo, "info " + std::to_string(i));
  for (int i = 0; i < 55; ++i) ctx.Notify(editor::core::context::LevelWarning, "warning " + std::to_string(i));
  for (int i = 0; i < 12; ++i) ctx.Notify(editor::core::context::LevelError, "error " + std::to_string(i));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  const chrome ru{russianTexts()};
  ASSERT_GT(ru.texts.size(), 1000u);
  std::string report;
  for (std::string_view panel : {"inspector", "console"})
    for (const auto& t : panelTexts(*s, panel)) {
      if (!ru.Is(t.Text)) continue;
      if (t.Cut()) report += "  " + std::string(panel) + ": \"" + t.Text + "\" is cut off\n";
      else if (ru.Elided(t.Text)) report += "  " + std::string(panel) + ": \"" + t.Text + "\" is shortened\n";
      else if (t.Crowded(3)) report += "  " + std::string(panel) + ": \"" + t.Text + "\" fills its button\n";
    }
  EXPECT_TRUE(report.empty()) << "Russian texts that do not fit their widgets:\n" << report;
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/inspector-ru.png");
  // The Console's toolbar; its rows hold the times of the lines.
  auto [console, shown] = s->App->Workspace()->Tree->PanelRect("console");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s, {console.X, console.Y, console.W, s->App->UI()->Theme.RowHeight + 8},
                                "src/cmd/vorn/cli/testdata/console-ru.png");
  s->Close();
}

// Every panel of the catalogue brought to the front of its dock in the Russian editor: no
// text of the catalogues it draws is cut off or fills its button (the buttons of the
// Watch and Profiler toolbars were as wide as their English texts).
TEST_F(RussianEditor, EveryPanelShowsItsTextsWhole) {
  auto s = openWide(root, systems);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  const chrome ru{russianTexts()};
  auto* ws = s->App->Workspace();
  std::vector<std::string> panels;
  for (const auto& p : ws->Panels()) panels.emplace_back(p->ID());
  ASSERT_GT(panels.size(), 30u);
  std::string report;
  for (const auto& panel : panels) {
    ws->Show(panel);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
    for (const auto& t : panelTexts(*s, panel)) {
      if (!ru.Is(t.Text)) continue;
      if (t.Cut()) report += "  " + panel + ": \"" + t.Text + "\" is cut off\n";
      else if (t.Crowded(3)) report += "  " + panel + ": \"" + t.Text + "\" fills its button\n";
    }
  }
  EXPECT_TRUE(report.empty()) << "Russian texts that do not fit their widgets:\n" << report;
  s->Close();
}

// Outside Play the Saves panel's status line names the saves folder, then says in the
// editor's language that saving works during Play.
TEST_F(RussianEditor, TheSavesPanelSaysInRussianThatSavingWorksDuringPlay) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  s->App->Workspace()->Show("saves");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  std::string drawn;
  bool russian = false;
  for (const auto& t : panelTexts(*s, "saves")) {
    drawn += "  \"" + t.Text + "\"\n";
    russian |= t.Text.ends_with(" · сохранение работает во время игры");
  }
  EXPECT_TRUE(russian) << "the Saves panel drew:\n" << drawn;
  s->Close();
}

// Whether a drawn text reads as English words: no Cyrillic letter, and a word of three or
// more Latin letters; paths, identifiers, times and numbers are not words.
bool englishWords(std::string_view t) {
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (static_cast<unsigned char>(t[i]) == 0xd0 || static_cast<unsigned char>(t[i]) == 0xd1) return false;
  if (t.find_first_of("./_:#@") != std::string_view::npos) return false;
  int run = 0;
  for (char ch : t) {
    run = std::isalpha(static_cast<unsigned char>(ch)) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// The editor's texts follow a switch of language from the Window menu, as the user makes
// it: the English editor's panels are drawn, the language becomes Russian, and no English
// text stays on them but the project's own names (nodes, files, events). Texts that stay
// are built in code past the catalogue, or kept from before the switch.
TEST_F(EditorEndToEnd, EveryTextTheEditorDrawsFollowsASwitchOfLanguage) {
  constexpr const char* kWalker = "a0000000000000000000000000000b11";
  e2eAnimatedNode(root, "assets/anim/walk.vnanim",
                  "anim version=1 length=2 fps=30 loop=loop {\n"
                  "  track prop=\"transform.rotation\" kind=float32 {\n    key t=0 v=0 {}\n    key t=1 v=1 {}\n  }\n"
                  "  event t=1 name=\"Footstep\" {}\n}\n",
                  "a0000000000000000000000000000b1c", "animclip", kWalker, "Walker", "animation.AnimationPlayer",
                  "clip");
  clitest::Env lang{"VORN_LANG"};
  clitest::Env::Set("VORN_LANG", nullptr);  // the Window menu chooses
  struct english {
    ~english() { i18n::Default().SetLanguage("en"); }
  } back;
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  // The project's own names, which stay as they are in every language.
  std::set<std::string> names = {"Walker", "Footstep", "Camera", "Sprite", "main", "game", "hello", "assets", "scenes",
                                 "scripts", "prefabs", "anim", "walk", "white", s->Host->Project.Name};
  // The panels the user meets first, each drawn maximised in turn, and the window's chrome.
  const std::vector<std::string> panels = {"inspector", "animation", "welcome", "console", "problems", "hierarchy"};
  auto shown = [&](std::map<std::string, std::set<std::string>>& out) {
    auto* ws = s->App->Workspace();
    for (const std::string& p : panels) {
      ws->Show(p);
      ASSERT_TRUE(ws->ToggleMaximize(p)) << p;
      for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
      // The Console's rows are the log, written in English: only its toolbar counts.
      const float top = ws->Tree->PanelRect(p).first.Y + s->App->UI()->Theme.RowHeight + 8;
      for (const auto& t : panelTexts(*s, p))
        if (englishWords(t.Text) && (p != "console" || t.Y < top)) out[p].insert(t.Text);
      ws->Tree->Restore();
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    const float W = float(s->Engine()->Metrics().LogicalW);
    for (const auto& t : uitest::Texts(*s->App->UIList(), {0, 0, W, 1e6f}))
      if (t.Y < 2 * s->App->UI()->Theme.BarHeight && englishWords(t.Text)) out["toolbar"].insert(t.Text);
  };
  e2eShowOnNode(*s, kWalker, "animation");
  s->App->Workspace()->Tree->Restore();
  std::map<std::string, std::set<std::string>> before, after;
  shown(before);
  ASSERT_FALSE(before["animation"].empty()) << "the Animation panel drew no English";
  ASSERT_TRUE(before["toolbar"].contains("Design   ")) << "the workspace button";
  ASSERT_TRUE(s->App->Commands()->Run("window.language.ru"));
  ASSERT_EQ(i18n::Default().Language(), "ru");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  shown(after);
  std::string report;
  for (const auto& [panel, texts] : after)
    for (const auto& t : texts)
      if (before[panel].contains(t) && !names.contains(t)) report += "  " + panel + ": \"" + t + "\"\n";
  EXPECT_TRUE(report.empty()) << "English texts that stayed after the switch to Russian:\n" << report;
  ASSERT_TRUE(s->App->Commands()->Run("window.language.en"));
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
