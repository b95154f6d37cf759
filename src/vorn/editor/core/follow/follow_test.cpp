/*
 * Checks how the agent's tool steps become spots in the editor, and how cards of changes become
 * marks in the presence model. Each test builds a fresh fixture whose service drives a recording
 * Nav in place of real panels, but writes to a real model and selection. Times are passed in by
 * hand, so pausing, resuming and flashing are tested without a clock. Within a test the order of
 * calls matters, because the service carries its pause and the cards it has handled from one call
 * to the next.
 */
#include "vorn/editor/core/follow/follow.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::follow {
namespace {

const NodeID kPlayer{0, 7};

// A navigation that records what the service asked of it.
class recordingNav final : public Nav {
 public:
  // Calls that act append here in order, while the lookups leave no entry. An empty log therefore
  // proves that the editor was not moved.
  std::vector<std::string> log;
  bool canOpen = true;
  std::optional<Rect> Bounds(std::string_view, NodeID) override { return Rect{1, 2, 3, 4}; }
  // Field 9, like type 5 in TypeName, is the id the card test uses; other ids get an empty name.
  std::string FieldName(uint64_t, uint64_t f) override { return f == 9 ? "maxSpeed" : ""; }
  void Frame(std::string_view d, NodeID) override { log.push_back("frame " + std::string(d)); }
  void Inspect(std::string_view d, NodeID, std::string_view t) override {
    log.push_back("inspect " + std::string(d) + " " + std::string(t));
  }
  std::optional<NodeID> Node(std::string_view, std::string_view n) override {
    if (n == "Player") return kPlayer;
    return std::nullopt;
  }
  void OpenData(std::string_view d, std::string_view k) override {
    log.push_back("data " + std::string(d) + " " + std::string(k));
  }
  std::optional<selection::DocID> OpenScene(std::string_view d) override {
    // Logged before the outcome is decided, so a refused open leaves an entry too.
    log.push_back("open " + std::string(d));
    return canOpen ? std::optional<selection::DocID>(4) : std::nullopt;
  }
  void OpenScript(std::string_view d, int64_t l) override {
    log.push_back("script " + std::string(d) + ":" + std::to_string(l));
  }
  void Reveal(std::string_view d, NodeID) override { log.push_back("reveal " + std::string(d)); }
  int64_t ScriptLine(std::string_view, std::string_view t) override { return t == "found" ? 12 : 0; }
  void ShowConsole() override { log.push_back("console"); }
  void ShowProblems() override { log.push_back("problems"); }
  std::string TypeName(uint64_t t) override { return t == 5 ? "Motion2D" : ""; }
};

// The service keeps raw pointers to the other members. They are declared before it, so they are
// destroyed after it.
struct fixture {
  presence::Model model;
  selection::Service sel;
  recordingNav nav;
  Service svc;
  fixture() {
    svc.Model = &model;
    svc.Sel = &sel;
    svc.Nav = &nav;
    svc.SetOn(true);
  }
};

TEST(Follow, StepsBecomeSpots) {
  struct row {
    std::string tool, args;
    std::optional<Spot> want;
  };
  // The type is the path up to its last dot, so a.b.c gives a.b, while transform.position leaves
  // Type empty. Arguments that are not JSON still resolve for scene_run, whose spot is just the
  // console panel.
  const row rows[] = {
      {"scene_set", R"({"file":"scenes/main.vnscene","node":"Player","path":"Motion2D.maxSpeed","value":"9"})",
       Spot{.Doc = "scenes/main.vnscene", .Node = kPlayer, .Type = "Motion2D"}},
      {"scene_set", R"({"file":"s.vnscene","path":"transform.position"})", Spot{.Doc = "s.vnscene"}},
      {"scene_set", R"({"file":"s.vnscene","path":"a.b.c"})", Spot{.Doc = "s.vnscene", .Type = "a.b"}},
      {"scene_apply", R"({"file":"p.vnprefab","tx":"op add-node parent=\"\" name=\"Player\""})",
       Spot{.Doc = "p.vnprefab", .Node = kPlayer}},
      {"scene_run", "not json", Spot{.Panel = "console"}},
      {"script_edit", R"({"file":"a.vns","old":"missing"})", Spot{.Doc = "a.vns", .Line = 1, .Panel = "code"}},
      {"script_edit", R"({"file":"a.vns","old":"found"})", Spot{.Doc = "a.vns", .Line = 12, .Panel = "code"}},
      {"script_read", R"({})", std::nullopt},
      {"data_set", R"({"file":"t.vntable","row":"r1"})", Spot{.Doc = "t.vntable", .Field = "r1", .Panel = "table"}},
      {"project_validate", R"({})", Spot{.Panel = "problems"}},
      {"asset_list", R"({"file":"x.png"})", std::nullopt},
  };
  fixture f;
  for (const auto& r : rows) EXPECT_EQ(f.svc.resolve(r.tool, r.args, false), r.want) << r.tool << " " << r.args;
  f.nav.canOpen = false;
  // This call passes true as the last argument while OpenScene fails, and the whole spot is
  // dropped rather than returned without its node.
  EXPECT_EQ(f.svc.resolve("scene_set", R"({"file":"s.vnscene"})", true), std::nullopt) << "a scene that does not open";
}

TEST(Follow, ActiveStepsGoThereAndPausedOnesOnlyMoveTheMarker) {
  fixture f;
  f.svc.Step("scene_set", R"({"file":"scenes/main.vnscene","node":"Player","path":"Motion2D.maxSpeed"})", 1);
  // The exact list pins both the order and the two opens: the scene must be open before the node
  // is revealed, framed and inspected.
  EXPECT_EQ(f.nav.log, (std::vector<std::string>{"open scenes/main.vnscene", "open scenes/main.vnscene",
                                                 "reveal scenes/main.vnscene", "frame scenes/main.vnscene",
                                                 "inspect scenes/main.vnscene Motion2D"}));
  ASSERT_EQ(f.sel.Len(), 1);
  EXPECT_EQ(f.sel.Items()[0].Node, kPlayer);
  f.nav.log.clear();
  f.svc.UserActive(2);
  EXPECT_TRUE(f.svc.Paused());
  // While paused, the step leaves the log empty but still moves the agent's marker to a.vns, as
  // Where shows.
  f.svc.Step("script_edit", R"({"file":"a.vns"})", 3);
  EXPECT_TRUE(f.nav.log.empty());
  Spot at;
  double when = 0;
  ASSERT_TRUE(f.model.Where("agent", 3, at, when));
  EXPECT_EQ(at.Doc, "a.vns");
  // The pause began at 2 and the default delay is 30, so 31.9 is just too early and 32 resumes.
  // The step at 3 did not restart the wait.
  f.svc.Tick(31.9);
  EXPECT_TRUE(f.svc.Paused());
  EXPECT_FALSE(f.model.Following);
  f.svc.Tick(32);
  EXPECT_TRUE(f.svc.Active());
  EXPECT_TRUE(f.model.Following);
  f.svc.Resume = 0;
  f.svc.UserActive(40);
  f.svc.Tick(1e9);
  EXPECT_TRUE(f.svc.Paused()) << "without a resume delay the pause holds";
}

TEST(Follow, CardsMarkPendingWorkAndFlashWhatWasApplied) {
  fixture f;
  agentui::Card c;
  c.ID = 1;
  c.File = "s.vnscene";
  c.Changes = {agentui::Change{.Op = "set", .Node = "Root/Player", .NodeID = kPlayer, .Type = 5, .Field = 9},
               agentui::Change{.Op = "remove-node", .Node = "Root/Enemy", .NodeID = NodeID{0, 8}},
               agentui::Change{.Op = "script-edit", .Node = "a.vns", .Before = "x\ny\n", .After = "p\nq\nr\n", .Line = 4}};
  // Both deferrals name the same spot and add different amounts, so the total tells which ran: 1
  // for the first, 10 for the second, 11 for both.
  int deferred = 0;
  f.svc.Defer(Spot{.Doc = "s.vnscene", .Node = kPlayer, .Type = "Motion2D", .Field = "maxSpeed"}, [&] { ++deferred; });
  f.svc.Defer(Spot{.Doc = "s.vnscene", .Node = kPlayer, .Type = "Motion2D", .Field = "maxSpeed"}, [&] { deferred += 10; });
  f.svc.Cards({c}, 0);
  EXPECT_TRUE(f.model.Editing("s.vnscene", kPlayer, "Motion2D", "maxSpeed"));
  ASSERT_EQ(f.model.LineMarks().size(), 1u);
  // A pending mark covers the old text: two lines starting at 4 end at 4 + 2 - 1 = 5. The new
  // lines wait in Pending, without an empty entry for the final newline.
  EXPECT_EQ(f.model.LineMarks()[0].To, 5);
  EXPECT_EQ(f.model.LineMarks()[0].Pending, (std::vector<std::string>{"p", "q", "r"}));
  c.State = agentui::StateApplied;
  f.nav.log.clear();
  f.svc.Cards({c}, 10);
  EXPECT_FALSE(f.model.Editing("s.vnscene", kPlayer, "Motion2D", "maxSpeed"));
  EXPECT_EQ(f.model.FieldLight("s.vnscene", kPlayer, "Motion2D", "maxSpeed", 10), 1.0f);
  EXPECT_EQ(deferred, 10) << "the second deferral replaced the first and ran once";
  int ghosts = 0;
  // Of the three changes only the removed node leaves a ghost, named by the last part of its path
  // Root/Enemy.
  f.model.Ghosts("s.vnscene", 10, [&](const presence::Flash& g, float) {
    ++ghosts;
    EXPECT_EQ(g.Name, "Enemy");
  });
  EXPECT_EQ(ghosts, 1);
  ASSERT_EQ(f.model.LineMarks().size(), 1u);
  EXPECT_TRUE(f.model.LineMarks()[0].Pending.empty());
  // Once applied, the mark covers the new text: three lines from 4 end at 6.
  EXPECT_EQ(f.model.LineMarks()[0].To, 6);
  Spot at;
  double when = 0;
  ASSERT_TRUE(f.model.Where("agent", 10, at, when));
  EXPECT_EQ(at.Node, kPlayer) << "the marker ends on the first changed node";
  f.svc.Cards({c}, 11);
  // One flash for each of the three changes; the repeated card at 11 adds none.
  EXPECT_EQ(f.model.Flashes().size(), 3u) << "a state is handled once";

  agentui::Card r = c;
  // A new ID makes this a separate card, since the applied state of card 1 has already been
  // handled.
  r.ID = 2;
  r.State = agentui::StatePending;
  f.svc.Cards({r}, 20);
  r.State = agentui::StateRejected;
  f.svc.Cards({r}, 21);
  int lit = 0;
  // The count covers the whole document, so the ghost card 1 lit at 10 must also be dark by 21.
  f.model.Ghosts("s.vnscene", 21, [&](const presence::Flash&, float) { ++lit; });
  EXPECT_EQ(lit, 0) << "a rejected card's outlines never light";
}

}  // namespace
}  // namespace vorn::editor::core::follow
