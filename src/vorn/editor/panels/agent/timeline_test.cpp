/*
 * Drives the Agent panel's activity strip and its follow button through the panel, with fake hosts
 * that feed it events, cards and questions. A test sets the host up, lets the panel take that in
 * and draws frames, then finds controls by their recorded spots and reads the drawn output back.
 * Undo calls, opened scripts and changes of the follow setting are written down and compared. Two
 * tests build the panel themselves to give it a follow service and a clock they control.
 */
#include <gtest/gtest.h>

#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/panels/agent/fixture_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

// A host whose applied cards can be undone, some of them refusing.
class undoHost final : public richHost {
 public:
  // Keeps the order of the calls, which the tests compare, and marks the card as undone so that
  // the host's list agrees with what was done.
  errs::Status Undo(int64_t card) override {
    undone.push_back(card);
    for (auto& c : cards)
      if (c.ID == card) c.State = agentui::StateUndone;
    return {};
  }
};

class AgentTimeline : public AgentPanel {
 protected:
  // With canUndo false the card is applied but cannot be taken back, which is what must stop a
  // walk back through the cards.
  static agentui::Card applied(int64_t id, bool canUndo = true) {
    agentui::Card c = card(id);
    c.State = agentui::StateApplied;
    c.CanUndo = canUndo;
    return c;
  }
  // Draws a frame first so that the spots are current. Spots are named by the dot's index in the
  // whole session, so the search runs over 200 indexes and does not stop at the first gap: a
  // narrow strip may start at dot.15.
  size_t dotsShown() {
    frame();
    size_t n = 0;
    for (int i = 0; i < 200; ++i) n += panel->Spot("dot." + std::to_string(i)) ? 1 : 0;
    return n;
  }
};

TEST(AgentPanelTimeline, DocNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."}, {"scenes/level.vnscene", "level.vnscene"}, {"scenes/", "scenes"}, {"///", "/"}, {"main.vnscene", "main.vnscene"}};
  for (auto [path, name] : cases) EXPECT_EQ(Panel::DocName(path), name) << path;
}

TEST_F(AgentTimeline, UndoToHereWalksBackFromTheNewestCard) {
  // The walk goes from the newest card down to the target. Card 2 without undo ends it after card
  // 3, so card 1 stays applied even though it could be undone. A rejected target has nothing to
  // undo itself, but the applied card after it is still undone.
  const struct {
    const char* name;
    std::vector<agentui::Card> cards;
    int64_t target;
    std::vector<int64_t> undone;
  } cases[] = {
      {"the oldest of three: all, newest first", {applied(1), applied(2), applied(3)}, 1, {3, 2, 1}},
      {"the middle one cannot be undone: only the newest", {applied(1), applied(2, false), applied(3)}, 1, {3}},
      {"a rejected target: only the applied ones newer", {applied(1), [] {
                                                            agentui::Card c = card(2);
                                                            c.State = agentui::StateRejected;
                                                            return c;
                                                          }(),
                                                          applied(3)},
       2, {3}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    undoHost& h = own<undoHost>();
    make(h);
    h.cards = tc.cards;
    step();
    panel->UndoBack(tc.target);
    // The order matters as well as the content: newest first, so 3, 2, 1.
    EXPECT_EQ(h.undone, tc.undone);
    panel->Close();
  }
}

TEST_F(AgentTimeline, DotsColourPreviewJumpAndOfferUndoOnCardsOnly) {
  undoHost& h = own<undoHost>();
  make(h);
  // A failed step repeated three times, a card with six rows, a question.
  for (int i = 0; i < 3; ++i)
    h.events.push_back({.Kind = agentui::EventToolCall, .Tool = "scene_run", .CallID = "r" + std::to_string(i), .Args = "{}"}),
        h.events.push_back({.Kind = agentui::EventToolResult,
                            .Tool = "scene_run",
                            .CallID = "r" + std::to_string(i),
                            .Result = "boom",
                            .Failed = true});
  agentui::Card big = applied(7);
  big.Rows.clear();
  for (int i = 0; i < 6; ++i)
    big.Rows.push_back({.Title = "Node" + std::to_string(i), .Text = "Position", .Before = "0\nmore", .After = "5"});
  h.cards = {big};
  h.questions = {{.ID = 9, .Text = "Which one?", .Options = {{"A", ""}, {"B", ""}}}};
  step();
  // The three equal failed calls share one dot, then come the card's and the question's: dot.0,
  // dot.1 and dot.2.
  ASSERT_EQ(dotsShown(), 3u);
  // The failed step: one dot, its label counted.
  const std::string out = shot();
  const auto rect = panel->Spot("dot.0");
  ASSERT_TRUE(rect);
  // A cell is 10 wide, so 5 from its corner lies within it.
  drv.Move(rect->X + 5, rect->Y + 5);
  // The tooltip waits for 0.5 of hovering, so the pointer rests over many frames before the output
  // is read.
  for (int i = 0; i < 40; ++i) frame();
  EXPECT_NE(shot().find("\u00d73"), std::string::npos);
  // The card's preview: four rows and "…".
  const auto cardDot = panel->Spot("dot.1");
  drv.Move(cardDot->X + 5, cardDot->Y + 5);
  for (int i = 0; i < 40; ++i) frame();
  const std::string tip = shot();
  // Before is "0\nmore", and only its first line may appear in the row.
  EXPECT_NE(tip.find("Node3: Position 0 \u2192 5"), std::string::npos) << tip;
  EXPECT_EQ(tip.find("Node4"), std::string::npos);
  // Searching from "Node3" on makes sure that the "…" comes after the fourth row and is not one
  // drawn earlier.
  EXPECT_NE(tip.find("\u2026", tip.find("Node3")), std::string::npos);
  // A click jumps: the view stops following and the block opens.
  click("dot.0");
  EXPECT_FALSE(panel->Sticking());
  EXPECT_TRUE(panel->Live()[0].Open);
  // Right-clicking the question's dot offers nothing; the card's dot offers Undo to Here.
  click("dot.2", 1);
  // A question's dot has card 0, so the right click opens no menu.
  EXPECT_EQ(shot().find("Undo to Here"), std::string::npos);
  click("dot.1", 1);
  clickText("Undo to Here");
  EXPECT_EQ(h.undone, std::vector<int64_t>{7});
}

TEST_F(AgentTimeline, TheStripShowsTheNewestDotsThatFit) {
  fakeHost& h = own<fakeHost>();
  make(h);
  // Each call gives one step and so one dot. The text events between them make blocks too, but
  // those have no dots, so 25 remain.
  for (int i = 0; i < 25; ++i) {
    const std::string id = "c" + std::to_string(i);
    h.events.push_back({.Kind = agentui::EventToolCall, .Tool = "scene_set", .CallID = id, .Args = "{}"});
    h.events.push_back({.Kind = agentui::EventText, .Text = "step " + std::to_string(i)});
  }
  step();
  frame();
  // 420 wide, padded: the strip holds 40 cells; all 25 show.
  EXPECT_EQ(dotsShown(), 25u);
  // A narrow panel shows the newest that fit, oldest first, at least one.
  const float P = drv.Ctx().Theme.Padding;
  // Draws the panel with the padding added on both sides, so that w is the width left for the
  // strip itself.
  const auto narrow = [&](float w) {
    drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, w + 2 * P, 520});
    });
  };
  // The offset from the strip's left edge. It reads the spot without a check, so ask only for a
  // dot that is shown.
  const auto x = [&](int i) { return panel->Spot("dot." + std::to_string(i))->X - P; };
  narrow(100);
  // 100 holds ten cells, so 25 dots start at index 15 in the first cell, and dot 24 sits in the
  // tenth at 9 × 10 = 90.
  EXPECT_FLOAT_EQ(x(15), 0) << "the newest ten: 15 to 24";
  EXPECT_FLOAT_EQ(x(24), 90);
  narrow(7);
  // 7 divided by 10 rounds down to no cell; the strip raises that to one, which goes to the newest
  // dot.
  EXPECT_FLOAT_EQ(x(24), 0) << "narrower than a cell: the newest alone";
  (void)h;
}

TEST_F(AgentTimeline, SpotLabels) {
  openScene("scenes/main.vnscene", "scene version=1 {\n  node \"0000000000000000000000000000000a\" name=\"Player\" {}\n}\n");
  fakeHost& h = own<fakeHost>();
  make(h);
  const auto player = *vorn::core::ids::ParseNodeID("0000000000000000000000000000000a");
  // A well-formed identifier that the scene does not contain: its part of the label must vanish
  // while the type is still shown.
  const auto gone = *vorn::core::ids::ParseNodeID("0000000000000000000000000000000b");
  // The line number wins over everything after the document, the two panels have names of their
  // own, and an empty spot falls back to "." from its empty path.
  const std::pair<core::presence::Spot, std::string_view> cases[] = {
      {{.Doc = "scenes/level.vnscene", .Line = 12}, "level.vnscene:12"},
      {{.Doc = "", .Panel = "console"}, "Console"},
      {{.Panel = "problems"}, "Problems"},
      {{.Doc = "scenes/main.vnscene", .Node = player}, "main.vnscene \u203a Player"},
      {{.Doc = "scenes/main.vnscene", .Node = gone, .Type = "engine.SpriteRenderer"}, "main.vnscene \u203a SpriteRenderer"},
      {{.Doc = "scenes/main.vnscene", .Type = "Transform"}, "main.vnscene \u203a Transform"},
      {{}, "."},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(panel->SpotLabel(s), want);
  (void)h;
}

// The editor's navigation, writing down the scripts it is asked to open.
class scriptNav final : public core::follow::Nav {
 public:
  // The other calls must be answered but do nothing, so a jump that went anywhere except to a
  // script would leave the opened list empty.
  std::optional<Rect> Bounds(std::string_view, core::follow::NodeID) override { return std::nullopt; }
  std::string FieldName(uint64_t, uint64_t) override { return {}; }
  void Frame(std::string_view, core::follow::NodeID) override {}
  void Inspect(std::string_view, core::follow::NodeID, std::string_view) override {}
  std::optional<core::follow::NodeID> Node(std::string_view, std::string_view) override { return std::nullopt; }
  void OpenData(std::string_view, std::string_view) override {}
  std::optional<core::selection::DocID> OpenScene(std::string_view) override { return std::nullopt; }
  void OpenScript(std::string_view doc, int64_t line) override { opened.emplace_back(doc, line); }
  void Reveal(std::string_view, core::follow::NodeID) override {}
  int64_t ScriptLine(std::string_view, std::string_view) override { return 0; }
  void ShowConsole() override {}
  void ShowProblems() override {}
  std::string TypeName(uint64_t) override { return {}; }
  std::vector<std::pair<std::string, int64_t>> opened;
};

// The session menu goes to where the agent works while its mark is fresh (under 5 s).
TEST_F(AgentTimeline, TheSessionMenuShowsTheAgentsPlaceWhileItIsPresent) {
  fakeHost& h = own<fakeHost>();
  core::presence::Model presence;
  core::follow::Service follow;
  scriptNav nav;
  follow.Model = &presence;
  follow.Nav = &nav;
  double now = 100;
  host = &h;
  Deps d{.Host = &h, .Notices = &note, .Root = root};
  d.Follow = &follow;
  // Reads now by reference, so the test lets time pass by assigning to it.
  d.Seconds = [&] { return now; };
  panel = std::make_unique<Panel>(std::move(d));
  // Clicks find the controls by name through the recorded spots, so recording goes on before
  // anything is drawn.
  panel->RecordSpots(true);
  ready();
  // Marked at 99 while the clock says 100: one second old, so the menu entry works.
  presence.Move("agent", {.Doc = "scripts/game/player.vns", .Line = 7, .Panel = "code"}, 99);
  click("menu");
  clickText("Show agent location");
  EXPECT_EQ(nav.opened, (std::vector<std::pair<std::string, int64_t>>{{"scripts/game/player.vns", 7}}));
  now = 104.5;  // the mark is 5.5 s old: the entry is disabled
  click("menu");
  clickText("Show agent location");
  EXPECT_EQ(nav.opened.size(), 1u);
  panel->Close();
  // The panel belongs to the fixture, but it points to the service and the clock of this function.
  // It must go before those locals do.
  panel.reset();
}

TEST_F(AgentTimeline, TheFollowButtonSwitchesFollowingAndResumesAPause) {
  fakeHost& h = own<fakeHost>();
  make(h);
  frame();
  EXPECT_FALSE(panel->Spot("follow")) << "no follow service: no button";
  panel->Close();
  core::presence::Model presence;
  core::follow::Service follow;
  follow.Model = &presence;
  std::vector<bool> changed;
  host = &h;
  Deps d{.Host = &h, .Notices = &note, .Root = root};
  d.Follow = &follow;
  // Called only when the setting itself flips, so its list tells a resumed pause from a real
  // switch.
  d.FollowChanged = [&](bool on) { changed.push_back(on); };
  d.Seconds = [] { return 100.0; };
  panel = std::make_unique<Panel>(std::move(d));
  panel->RecordSpots(true);
  ready();
  click("follow");
  EXPECT_TRUE(follow.Active());
  EXPECT_EQ(changed, std::vector<bool>{true});
  // Paused while the user works: the click resumes without a change of the setting.
  follow.UserActive(100);
  ASSERT_TRUE(follow.Paused());
  // Gives the tooltip a place to name, one second old by the fixed clock, as its second line.
  presence.Move("agent", {.Doc = "scenes/level.vnscene", .Line = 4}, 99);
  const auto r = panel->Spot("follow");
  drv.Move(r->X + 4, r->Y + 4);
  for (int i = 0; i < 40; ++i) frame();
  const std::string tip = shot();
  EXPECT_NE(tip.find("Following paused while you work \u00b7 Resume Following"), std::string::npos) << tip;
  EXPECT_NE(tip.find("level.vnscene:4"), std::string::npos);
  click("follow");
  EXPECT_TRUE(follow.Active());
  // Still one entry: resuming left the setting on and reported nothing.
  EXPECT_EQ(changed.size(), 1u);
  // No longer paused, so the same button now turns following off and reports false.
  click("follow");
  EXPECT_FALSE(follow.On());
  EXPECT_EQ(changed, (std::vector<bool>{true, false}));
  panel->Close();
  panel.reset();
}

}  // namespace
}  // namespace vorn::editor::panels::agent
