// Following the agent through the shell: the follow navigation over the real documents and
// panels, the agent's steps from the Agent panel and from outside agents, the pause on the
// user's input and the resume after idleness, the proposal cards' marks in every panel's
// view of the presence model, and warm frames that allocate nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "vorn/core/stats/stats.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/agent/fixture_test.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/inspector/context.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/fixture_test.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::shell {
namespace {

namespace fs = std::filesystem;
using vorn::core::ids::NodeID;
namespace agui = core::agentui;

class ShellFollow : public shell_fixture::HeadlessProject {
 protected:
  void start(bool withHost = true) {
    put("scripts/player.vns", "script Player\n\nfunc update() {\n  move(1)\n}\n");
    Options o;
    o.Project = &proj_;
    o.Types = edit_fixture::Types();
    o.PrefsDir = (root_ / "prefs").string();
    if (withHost) o.AgentHost = &host_;
    app_ = std::make_shared<App>(std::move(o));
    ASSERT_TRUE(eng_->Step(app_));
    ASSERT_NE(app_->Following(), nullptr);
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(eng_->Step(app_));
  }
  core::follow::Service& follow() { return *app_->Follow(); }
  core::presence::Model& model() { return *app_->Presence(); }
  double now() { return app_->Context()->Now(); }
  NodeID id(const char* path) {
    auto* d = app_->Documents()->Find("scenes/a.vnscene");
    if (d == nullptr) return {};
    auto* s = d->Scene();
    return s->ID(s->Find(s->Root(), path));
  }
  void input(platform::EventKind k) {
    platform::Event ev;
    ev.Kind = k;
    app_->Event(ev);
  }

  panels::agent::fixture::fakeHost host_;
  std::shared_ptr<App> app_;
};

TEST_F(ShellFollow, TheNavigationResolvesNodesAndScriptLinesInTheProject) {
  start(false);
  core::follow::Nav& nav = app_->Following()->Nav();
  ASSERT_TRUE(nav.OpenScene("scenes/a.vnscene"));
  const NodeID player = id("Player");
  ASSERT_FALSE(player.IsZero());
  struct row {
    const char* ref;
    NodeID want;
  };
  const row rows[] = {
      {"Root/Player", player}, {"/Root/Player", player}, {"Player", player}, {"Player/Gun", id("Player/Gun")},
      {"Root", {}},            {"", {}},                 {"Nobody", {}},     {"#zz", {}},
  };
  for (const auto& r : rows) {
    const auto got = nav.Node("scenes/a.vnscene", r.ref);
    if (r.want.IsZero()) EXPECT_FALSE(got) << r.ref;
    else EXPECT_EQ(got.value_or(NodeID{}), r.want) << r.ref;
  }
  EXPECT_EQ(nav.Node("scenes/a.vnscene", "#" + player.String()).value_or(NodeID{}), player);
  // A well-formed identifier of no live node names nothing.
  EXPECT_FALSE(nav.Node("scenes/a.vnscene", "#99999999999999999999999999999999"));
  EXPECT_FALSE(nav.Node("scenes/none.vnscene", "Player")) << "no such document";

  EXPECT_EQ(nav.ScriptLine("scripts/player.vns", "script Player"), 1);
  EXPECT_EQ(nav.ScriptLine("scripts/player.vns", "move(1)"), 4);
  EXPECT_EQ(nav.ScriptLine("scripts/player.vns", "jump"), 0);
  EXPECT_EQ(nav.TypeName(0), "");
  EXPECT_EQ(nav.FieldName(0, 0), "");
}

// Every place an agent names is a clean project-relative path that stays inside the
// project: the navigation opens nothing else.
TEST_F(ShellFollow, PlacesOutsideTheProjectOpenNothing) {
  start(false);
  const fs::path outside = fs::path(root_).parent_path() / (root_.filename().string() + "-outside");
  fs::create_directories(outside);
  { std::ofstream(outside / "x.vnscene") << edit_fixture::kScene; }
  { std::ofstream(outside / "x.vns") << "script X\n"; }
  fs::create_directory_symlink(outside, root_ / "linked");
  core::follow::Nav& nav = app_->Following()->Nav();
  for (const std::string& p : {(outside / "x.vnscene").string(), std::string("../") + outside.filename().string() +
                                                                    "/x.vnscene",
                              std::string("linked/x.vnscene"), std::string("scenes/../../x.vnscene"),
                              std::string("scenes\\a.vnscene")}) {
    EXPECT_FALSE(nav.OpenScene(p)) << p;
  }
  EXPECT_EQ(nav.ScriptLine("linked/x.vns", "script"), 0);
  EXPECT_EQ(app_->Documents()->Docs().size(), 0u);
  EXPECT_EQ(app_->Documents()->Scripts().size(), 0u);
  fs::remove_all(outside);
}

// A step of the agent (from the Agent panel or from an outside agent) moves the marker;
// while following is on the editor goes there too: the scene opens, the node is revealed in
// the hierarchy and selected in the agent's selection. A click in the editor pauses that
// (the marker still moves), typing to the agent does not, and idleness resumes it.
TEST_F(ShellFollow, StepsTakeTheEditorThereUntilTheUserWorks) {
  start();
  auto [cmd, ok] = app_->Commands()->Get("agent.follow");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(cmd.Checked());
  ASSERT_TRUE(app_->Commands()->Run("agent.follow"));
  EXPECT_TRUE(cmd.Checked());
  EXPECT_TRUE(core::prefs::Load((root_ / "prefs").string()).Value.AgentFollow) << "kept as the preference";
  follow().Resume = 1;

  agui::Event call;
  call.Kind = agui::EventToolCall;
  call.Tool = "scene_get";
  call.CallID = "1";
  call.Args = R"({"file":"scenes/a.vnscene","node":"Player/Gun","comp":"Sprite"})";
  host_.events.push_back(call);
  step();
  auto* doc = app_->Documents()->Active();
  ASSERT_NE(doc, nullptr) << "the scene opened";
  EXPECT_EQ(doc->Path, "scenes/a.vnscene");
  const NodeID gun = id("Player/Gun"), player = id("Player"), enemy = id("Enemy");
  EXPECT_TRUE(app_->AgentSelection()->Contains(doc->ID, gun));
  EXPECT_TRUE((*doc->View.Expanded)[player]) << "revealed in the hierarchy";
  core::presence::Spot at;
  double since = 0;
  ASSERT_TRUE(model().Where("agent", now(), at, since));
  EXPECT_EQ(at.Node, gun);
  EXPECT_EQ(at.Type, "Sprite");

  // The user clicks in the editor: the next step only moves the marker.
  input(platform::EventKind::MouseDown);
  EXPECT_TRUE(follow().Paused());
  app_->Agent()->ExternalCall("scene_set", R"({"file":"scenes/a.vnscene","node":"Enemy","path":"stage.Sprite.order"})");
  ASSERT_TRUE(model().Where("agent", now(), at, since));
  EXPECT_EQ(at.Node, enemy);
  EXPECT_FALSE(app_->AgentSelection()->Contains(doc->ID, enemy));
  // Idle for the resume delay: following goes on by itself.
  step(6);
  EXPECT_TRUE(follow().Active());
  app_->Agent()->ExternalCall("scene_set", R"({"file":"scenes/a.vnscene","node":"Enemy"})");
  EXPECT_TRUE(app_->AgentSelection()->Contains(doc->ID, enemy));

  // Typing while the agent panel has the focus is talking to the agent.
  app_->Workspace()->Focus("agent");
  input(platform::EventKind::KeyDown);
  input(platform::EventKind::TextInput);
  input(platform::EventKind::MouseMove);
  input(platform::EventKind::KeyUp);
  EXPECT_TRUE(follow().Active());
  app_->Workspace()->Focus("scene");
  input(platform::EventKind::KeyDown);
  EXPECT_TRUE(follow().Paused());

  // Off: steps move the marker only, and the preference follows.
  ASSERT_TRUE(app_->Commands()->Run("agent.follow"));
  EXPECT_FALSE(follow().On());
  EXPECT_FALSE(core::prefs::Load((root_ / "prefs").string()).Value.AgentFollow);
}

// The console and problems places show their panels; a failing run is the console's.
TEST_F(ShellFollow, RunsAndChecksShowTheConsoleAndTheProblems) {
  start(false);
  follow().SetOn(true);
  app_->Agent()->ExternalCall("scene_run", R"({"file":"scenes/a.vnscene"})");
  step();
  EXPECT_TRUE(app_->Workspace()->Tree->PanelRect("console").second);
  app_->Agent()->ExternalCall("scene_validate", R"({"file":"scenes/a.vnscene"})");
  step();
  EXPECT_TRUE(app_->Workspace()->Tree->PanelRect("problems").second);
}

// The host's proposal cards reach every panel's view of the presence model: a pending
// script edit marks its lines with the proposed text, a pending field change marks the
// field in the inspector, and once applied the changed node flashes in the hierarchy and
// the scene view.
TEST_F(ShellFollow, CardsMarkEveryPanel) {
  start();
  ASSERT_TRUE(app_->Documents()->Open("scenes/a.vnscene"));
  step();
  const NodeID enemy = id("Enemy");
  agui::Card script;
  script.ID = 1;
  script.File = "scripts/player.vns";
  script.Changes.push_back({.Op = "script-edit", .Node = "scripts/player.vns", .Before = "  move(1)\n",
                            .After = "  move(2)\n  jump()\n", .Line = 4});
  agui::Card field;
  field.ID = 2;
  field.File = "scenes/a.vnscene";
  field.Changes.push_back({.Op = "add-node", .Node = "Root/Enemy", .NodeID = enemy});
  host_.cards = {script, field};
  step();
  std::vector<panels::scripteditor::PresenceRange> lines;
  app_->Following()->ForScripts()->LinesOf("scripts/player.vns", now(), lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].From, 4);
  EXPECT_EQ(lines[0].To, 4);
  EXPECT_TRUE(lines[0].Pending);
  EXPECT_EQ(lines[0].Ghost, (std::vector<std::string>{"  move(2)", "  jump()"}));
  EXPECT_TRUE(app_->Following()->ForInspector()->Editing("scenes/a.vnscene", enemy, "", ""));

  host_.cards[1].State = agui::StateApplied;
  step();
  bool lit = false;
  for (const auto& f : app_->Following()->ForHierarchy()->Flashes())
    lit |= f.Spot.Node == enemy && f.Kind == core::presence::FlashAdd;
  EXPECT_TRUE(lit) << "the added node flashes in the hierarchy";
  lit = false;
  for (const auto& f : app_->Following()->ForSceneView()->Flashes()) lit |= f.Spot.Node == enemy;
  EXPECT_TRUE(lit);
  EXPECT_FALSE(app_->Following()->ForInspector()->Editing("scenes/a.vnscene", enemy, "", ""))
      << "an applied card edits nothing any more";
  // Rejected, the script card takes its marks back.
  host_.cards[0].State = agui::StateRejected;
  step();
  lines.clear();
  app_->Following()->ForScripts()->LinesOf("scripts/player.vns", now(), lines);
  EXPECT_TRUE(lines.empty());
}

// Once warm, a frame's follow tick with its views, the card pass and the panels' presence
// queries allocate nothing.
TEST_F(ShellFollow, WarmMarkUpdatesAndQueriesAllocateNothing) {
  start(false);
  ASSERT_TRUE(app_->Documents()->Open("scenes/a.vnscene"));
  const NodeID enemy = id("Enemy");
  follow().SetOn(true);
  app_->Agent()->ExternalCall("scene_get", R"({"file":"scenes/a.vnscene","node":"Enemy","comp":"stage.Sprite"})");
  std::vector<agui::Card> cards(1);
  cards[0].ID = 7;
  cards[0].File = "scenes/a.vnscene";
  cards[0].Changes.push_back({.Op = "set", .Node = "Root/Enemy", .NodeID = enemy});
  core::presence::Flash f;
  f.Spot = {.Doc = "scenes/a.vnscene", .Node = enemy, .Type = "stage.Sprite", .Field = "order"};
  f.At = now();
  model().Light(f);
  AgentFollow& af = *app_->Following();
  auto frame = [&] {
    const double t = now();
    follow().Cards(cards, t);
    af.Tick(t);
    float glow = 0;
    for (const auto& fl : af.ForHierarchy()->Flashes()) glow += float(fl.At);
    for (const auto& a : af.ForSceneView()->Present()) glow += float(a.At);
    glow += af.ForInspector()->NodeLight("scenes/a.vnscene", enemy, "stage.Sprite", t);
    glow += af.ForInspector()->FieldLight("scenes/a.vnscene", enemy, "stage.Sprite", "order", t);
    glow += af.ForInspector()->Editing("scenes/a.vnscene", enemy, "", "") ? 1 : 0;
    double age = 0;
    glow += model().At("scenes/a.vnscene", enemy, t, age) ? 1 : 0;
    return glow;
  };
  frame();
  frame();
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// The agent capture limit is checked before anything is allocated, without overflow.
TEST(ShellAgentCapture, SizesAboveTheLimitAreRefused) {
  struct row {
    int64_t w, h;
    bool ok;
  };
  const row rows[] = {{1, 1, true},         {4096, 4096, true},          {4097, 4096, false},
                      {0, 10, false},       {10, 0, false},              {-5, -5, false},
                      {16777216, 1, true},  {16777217, 1, false},        {INT64_MAX, 2, false},
                      {1LL << 32, 1LL << 32, false}};
  for (const auto& r : rows) EXPECT_EQ(CaptureSizeFits(r.w, r.h), r.ok) << r.w << "x" << r.h;
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// Agent links lead into the documentation or the project, nowhere else.
TEST(ShellAgentLinks, LinksBecomePlacesInsideTheProjectOrTheDocs) {
  namespace ctxns = core::context;
  struct row {
    const char* link;
    bool ok;
    ctxns::Target target;
    const char* path;
    int64_t line;
    const char* ref;
  };
  const row rows[] = {
      {"doc:scripting/signals", true, ctxns::TargetDocs, "", 0, "scripting/signals"},
      {"ref:vorn/scene.Find", true, ctxns::TargetDocs, "", 0, "vorn/scene.Find"},
      {"file:scripts/player.vns:42", true, ctxns::TargetFile, "scripts/player.vns", 42, ""},
      {"file:scripts/player.vns", true, ctxns::TargetFile, "scripts/player.vns", 0, ""},
      {"file:notes:later", true, ctxns::TargetFile, "notes:later", 0, ""},
      {"asset:textures/hero.png", true, ctxns::TargetReveal, "textures/hero.png", 0, ""},
      {"node:scenes/a.vnscene#11111111111111111111111111111111", true, ctxns::TargetFile, "scenes/a.vnscene", 0, ""},
      {"node:scenes/a.vnscene#player", false, {}, "", 0, ""},
      {"node:scenes/a.vnscene", false, {}, "", 0, ""},
      {"mailto:someone@example.com", false, {}, "", 0, ""},
      {"doc", false, {}, "", 0, ""},
      {"file:/etc/passwd", false, {}, "", 0, ""},
      {"file:../other/project.vorn:3", false, {}, "", 0, ""},
      {"asset:assets/../../x.png", false, {}, "", 0, ""},
  };
  for (const auto& r : rows) {
    const auto loc = agentLinkPlace(r.link, "");
    ASSERT_EQ(loc.has_value(), r.ok) << r.link;
    if (!loc) continue;
    EXPECT_EQ(loc->Target, r.target) << r.link;
    EXPECT_EQ(loc->Path, r.path) << r.link;
    EXPECT_EQ(loc->Line, r.line) << r.link;
    EXPECT_EQ(loc->Ref, r.ref) << r.link;
    EXPECT_EQ(loc->Offset, -1) << r.link;
  }
  EXPECT_EQ(agentLinkPlace("node:scenes/a.vnscene#11111111111111111111111111111111", "")->Node.String(),
            "11111111111111111111111111111111");
}

}  // namespace
}  // namespace vorn::editor::shell
