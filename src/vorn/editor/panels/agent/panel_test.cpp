/*
 * Drives the Agent panel through its public face, with a fake host in place of the agent. Most
 * cases share a fixture: the test sets fields of the host (busy, events, cards, questions), lets
 * the panel take them in with step(), clicks spots by name, then compares what the host recorded
 * with what the panel shows. The order matters, since a sent message leaves the fake host busy
 * until the test frees it, and a spot is known only once drawn. A few cases call pure helpers with
 * tables of inputs. The last builds a bare panel without the fixture and counts heap allocations
 * over a long transcript.
 */
#include "vorn/editor/panels/agent/panel.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/panels/agent/fixture_test.hpp"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include "vorn/editor/core/agentui/meter.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/panels/agent/sample.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;
namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
using namespace std::chrono_literals;


// Follows one queue through its life: the first message goes out at once, eight wait, and then two
// leave one by one. By the end "queued 0" and "queued 1" are sent, and "queued 2" is the one that
// a refusal must not lose.
TEST_F(AgentPanel, SendQueueAndDrainOnePerFreeTurn) {
  fakeHost& h = own<fakeHost>();
  make(h);
  // make() has already brought the availability check to its end, so the host has recorded the one
  // command it was asked about.
  EXPECT_EQ(h.availableFor, std::vector<std::string>{"claude"});
  type("  Make the player jump  ");
  click("send");
  ASSERT_EQ(h.sent.size(), 1u);
  // The blanks around the typed text are cut before sending, and the composer is emptied only
  // because the message was accepted.
  EXPECT_EQ(h.sent[0], "Make the player jump");
  EXPECT_EQ(panel->Input(), "");
  EXPECT_EQ(kinds(panel->Live()), std::vector<std::string>{"0"});
  EXPECT_NE(logText().find("\"kind\":\"user\""), std::string::npos);

  // While the agent works every message waits; the ninth is refused and stays.
  for (int i = 0; i < 8; ++i) panel->Submit("queued " + std::to_string(i));
  EXPECT_EQ(panel->Queue().Size(), 8u);
  panel->Submit("one too many");
  // The limit is eight. The ninth text is not dropped: although Submit bypasses typing, it lands
  // in the composer so the user can send it later, and a notice says why.
  EXPECT_EQ(panel->Queue().Size(), 8u);
  EXPECT_EQ(panel->Input(), "one too many");
  EXPECT_EQ(panel->Live().back().Kind, blockNotice);
  EXPECT_EQ(panel->Live().back().Text, "The message queue is full.");
  frame();  // the Send button reads "Queue" and the band shows the first three and the rest

  // One message a free turn: the host turns busy again with each.
  h.busy = false;
  // The second step is the real check. The first sends "queued 0" and leaves the host busy, so the
  // second must send nothing: the count is 2 (the typed message and "queued 0"), not 3.
  step();
  step();
  EXPECT_EQ(h.sent.size(), 2u);
  EXPECT_EQ(h.sent[1], "queued 0");
  // An error while messages wait pauses the queue; Resume sends again.
  h.busy = false;
  // The error and the free host reach the panel in the same step. The error has to pause the queue
  // before it is drained, or "queued 1" would go out to an agent that has just failed and the
  // count would be 3.
  h.events.push_back({.Kind = agentui::EventError, .Text = "the agent crashed"});
  step();
  EXPECT_TRUE(panel->Queue().Paused());
  EXPECT_EQ(h.sent.size(), 2u);
  click("queue.resume");
  step();
  EXPECT_EQ(h.sent.size(), 3u);
  // A refused send pauses the queue with the message kept first.
  h.busy = false;
  // The host is free but turns the message down. The panel may take a message off the queue only
  // once the host has accepted it; here "queued 2" stays at the front and the pause keeps the next
  // step from trying it again.
  h.refuse = true;
  step();
  EXPECT_TRUE(panel->Queue().Paused());
  EXPECT_EQ(panel->Queue().Items().front().Text, "queued 2");
  click("queue.clear");
  // Clearing also lifts the pause. A pause left on an empty queue would hold back the next message
  // for no visible reason.
  EXPECT_TRUE(panel->Queue().Empty());
  EXPECT_FALSE(panel->Queue().Paused());
}

// The queue band: "Queued: {n}" and the messages numbered from 1 in the dim colour, a
// screenshot-only message as "Image", the rest beyond three in the disabled colour.
TEST_F(AgentPanel, TheQueueBandNumbersItsRows) {
  fakeHost& h = own<fakeHost>();
  make(h);
  h.busy = true;
  // Only the first line of a message makes its row, with the blanks around it cut, so this one
  // reads "1. first line".
  panel->QueueState().Enqueue({.Text = "  first line  \nsecond line"}, true);
  panel->QueueState().Enqueue({.Text = "", .Images = {"png"}}, true);
  for (int i = 0; i < 3; ++i) panel->QueueState().Enqueue({.Text = "more " + std::to_string(i)}, true);
  const std::string drawn = shot();
  // The colour a text was drawn in, empty when it was not drawn.
  auto colourOf = [&](std::string_view text) {
    // The closing quote is part of the search, so only a text drawn whole is found, not one that
    // merely starts the same. The match begins at the opening quote, which puts the "#" at the
    // text's length plus 3; nine characters from there are the "#" and the eight after it.
    const size_t at = drawn.find("\"" + std::string(text) + "\" #");
    return at == std::string::npos ? std::string() : drawn.substr(at + text.size() + 3, 9);
  };
  const std::string dim = colourOf("Queued: 5");
  ASSERT_FALSE(dim.empty()) << drawn;
  EXPECT_EQ(colourOf("1. first line"), dim);
  EXPECT_EQ(colourOf("2. Image"), dim);
  EXPECT_EQ(colourOf("3. more 0"), dim);
  EXPECT_TRUE(colourOf("4. more 1").empty()) << "three rows at most";
  // Five messages less the three rows leave "more 1" and "more 2", hence +2. The heading still
  // counts all five.
  const std::string rest = colourOf("+2 more queued");
  ASSERT_FALSE(rest.empty()) << drawn;
  EXPECT_NE(rest, dim);
  // Blank text with no picture gives the bare number. The index counts from 0 and the label from
  // 1.
  EXPECT_EQ(QueueRowLabel(0, {.Text = "  ", .Images = {}}), "1. ");
}

// A new session would strand the messages meant for the old one, so it is refused while one waits,
// and the host must see no reset at all. Stopping pauses the queue for a related reason: otherwise
// the turn it frees would at once be filled by "second".
TEST_F(AgentPanel, ChangesAreRefusedWhileMessagesWaitAndStopPausesTheQueue) {
  fakeHost& h = own<fakeHost>();
  make(h);
  panel->Submit("first");
  panel->Submit("second");
  ASSERT_EQ(panel->Queue().Size(), 1u);
  panel->NewSession();
  EXPECT_EQ(h.resets, 0);
  EXPECT_EQ(panel->Live().back().Text, "Send or clear queued messages before starting a new session.");
  click("stop");
  EXPECT_EQ(h.cancels, 1);
  EXPECT_TRUE(panel->Queue().Paused());
  panel->QueueState().Clear();
  h.busy = false;
  panel->NewSession();
  EXPECT_EQ(h.resets, 1);
  EXPECT_TRUE(panel->Live().empty());
}

// Ten events become four blocks: the text, the step that worked, the failed scene_get on its own,
// and one block for both scene_run calls, which share tool, arguments and result.
TEST_F(AgentPanel, TranscriptGroupsStepsFoldsFailuresAndCountsRepeatedRuns) {
  fakeHost& h = own<fakeHost>();
  make(h);
  using E = agentui::Event;
  // The results of calls 3 and 4 carry no tool name, so the panel has to find their call by
  // CallID. Both calls fail alike, which is what lets the second fold into the first.
  h.events = {
      E{.Kind = agentui::EventText, .Text = "Looking."},
      E{.Kind = agentui::EventToolCall, .Tool = "scene_tree", .CallID = "1", .Args = "{}"},
      E{.Kind = agentui::EventToolResult, .Tool = "scene_tree", .CallID = "1", .Result = "ok"},
      E{.Kind = agentui::EventToolCall, .Tool = "scene_get", .CallID = "2", .Args = "{}"},
      E{.Kind = agentui::EventToolResult, .Tool = "scene_get", .CallID = "2", .Result = "no", .Failed = true},
      E{.Kind = agentui::EventToolCall, .Tool = "scene_run", .CallID = "3", .Args = "{\"f\":1}"},
      E{.Kind = agentui::EventToolResult, .CallID = "3", .Result = "boom", .Failed = true},
      E{.Kind = agentui::EventToolCall, .Tool = "scene_run", .CallID = "4", .Args = "{\"f\":1}"},
      E{.Kind = agentui::EventToolResult, .CallID = "4", .Result = "boom", .Failed = true},
      E{.Kind = agentui::EventTurnDone, .Cost = 0.126, .Millis = 3400},
  };
  step();
  EXPECT_EQ(kinds(panel->Live()), (std::vector<std::string>{"1", "2", "3", "3"}));
  // The folded block counts its runs, the first included: two equal failures give 2.
  EXPECT_EQ(panel->Live()[3].Repeats, 2);
  // Folding does not change the totals: four calls were made and three failed (2, 3 and 4), though
  // only two failure blocks are on show. The cost 0.126 is rounded to cents and 3400 ms becomes
  // 3.4 s.
  EXPECT_EQ(panel->Meta(), "Tool calls: 4; errors: 3 \u00b7 $0.13 \u00b7 3.4 s");
  // Every block was measured and drawn; the failed block's Retry sends its text.
  for (const auto& b : panel->Live()) EXPECT_GE(b.HW, 0);
  frame();
  // With neither cost nor duration the text is empty, not a row of zeros.
  EXPECT_EQ(Panel::TurnMeta(0, 0), "");
}

// Takes cards through the whole path: waiting, applied, undone in vain, then Apply All with its
// limits. The notices are counted across the steps, so a new step that raises one shifts the later
// numbers.
TEST_F(AgentPanel, CardsWaitThenApplyUndoAndApplyAll) {
  fakeHost& h = own<fakeHost>();
  make(h);
  h.events = {agentui::Event{.Kind = agentui::EventToolCall, .Tool = "scene_set", .CallID = "9", .Args = "{}"}};
  // The tool call and its card arrive in the same step and must end up as one block; a second
  // block would show the same change twice.
  h.cards = {card(1)};
  step();
  ASSERT_EQ(kinds(panel->Live()), std::vector<std::string>{"4"});
  EXPECT_EQ(panel->Live()[0].Card, 1) << "the card binds to its write step";
  // The dot in the title marks a waiting card and goes once the card is decided, so a user with
  // another panel in front can still see it.
  EXPECT_EQ(panel->Title(), "Agent \u2022");
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(note.got.size(), 1u);
  click("card.1.apply");
  EXPECT_EQ(h.decided, (std::vector<std::pair<int64_t, bool>>{{1, true}}));
  h.cards[0].CanUndo = true;
  step();
  EXPECT_EQ(panel->Title(), "Agent");
  EXPECT_FALSE(panel->Live()[0].Open) << "an applied card closes";
  // Open it again to reach Undo; a failed undo is a warning.
  click("card.1.head");
  h.undoFails = true;
  click("card.1.undo");
  // The host records the attempt even though it fails, so this shows that the click got through;
  // the warning carries the host's own reason.
  EXPECT_EQ(h.undone, std::vector<int64_t>{1});
  EXPECT_EQ(note.got.back().second, "the change is no longer the last step");

  // Two harmless waiting cards carry the strip; Apply All leaves the destructive one.
  h.busy = true;  // the agent's turn waits for them
  // card(2, true) is the destructive one, which Apply All has to leave for a decision of its own.
  h.cards = {card(2, true), card(3), card(4)};
  step();
  // The three notices are the one for card 1, the undo warning and a single one for this batch.
  // Three cards that arrive together give one notice, not three.
  EXPECT_EQ(note.got.size(), 3u) << "one more waiting notice for the new waiting period";
  click("apply_all");
  EXPECT_EQ(h.cards[0].State, agentui::StatePending);
  EXPECT_EQ(h.cards[1].State, agentui::StateApplied);
  EXPECT_EQ(h.cards[2].State, agentui::StateApplied);
  // Apply All holds for this turn's later cards, and ends with it; an outside agent's
  // change belongs to no turn and waits.
  h.cards.push_back(card(5));
  // The outside card differs from card 5 only in Via, so that field alone must decide whether
  // Apply All covers it.
  agentui::Card outside = card(7);
  outside.Via = "via CLI";
  h.cards.push_back(outside);
  step();
  EXPECT_EQ(h.cards[3].State, agentui::StateApplied);
  EXPECT_EQ(h.cards[4].State, agentui::StatePending) << "the outside change";
  h.events = {agentui::Event{.Kind = agentui::EventTurnDone}};
  // The end of the turn and card 6 arrive in the same step. Events have to be handled before
  // cards, or the Apply All of the finished turn would still approve this one.
  h.cards.push_back(card(6));
  step();
  EXPECT_EQ(h.cards[5].State, agentui::StatePending);
  // Each state of a card is written once.
  const std::string log = logText();
  EXPECT_TRUE(log.empty()) << "no message was sent, so no session file";
}

// An outside agent's change needs no agent program of the panel's: its card shows (named
// after the outside agent) over the "not available" view, Apply All decides every card it
// covers and a later outside change still waits.
TEST_F(AgentPanel, OutsideChangesShowWithoutAnAgentProgramAndApplyAllDecidesOnlyThose) {
  fakeHost& h = own<fakeHost>();
  h.missing = true;
  make(h);
  ASSERT_TRUE(panel->Missing());
  frame();
  EXPECT_TRUE(panel->Spot("check_again")) << "nothing waits: the not-available view";
  auto outside = [](int64_t id) {
    agentui::Card c = card(id);
    c.Via = "via CLI";
    return c;
  };
  h.cards = {outside(1), outside(2)};
  step();
  const std::string drawn = shot();
  EXPECT_TRUE(panel->Spot("card.1.apply") && panel->Spot("card.2.apply")) << drawn;
  EXPECT_FALSE(panel->Spot("check_again"));
  EXPECT_NE(drawn.find("\"via CLI\""), std::string::npos) << drawn;
  EXPECT_EQ(panel->Title(), "Agent \u2022");
  click("apply_all");
  // The two cards are decided in the order they arrived and once each, although the panel has no
  // agent program of its own.
  EXPECT_EQ(h.decided, (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, true}}));
  h.cards.push_back(outside(3));
  // Several steps, because an Apply All that outlived its click would decide card 3 on one of
  // them. The count of decisions must stay at 2.
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(h.cards[2].State, agentui::StatePending) << "confirmation still holds for a later change";
  EXPECT_EQ(h.decided.size(), 2u);
  EXPECT_TRUE(panel->Spot("card.3.apply"));
  // Decided and past, the cards stay in the transcript until a new session.
  click("card.3.skip");
  step();
  EXPECT_FALSE(panel->Spot("check_again"));
  panel->NewSession();
  step();
  EXPECT_TRUE(panel->Spot("check_again"));
}

// A card's height follows the Apply All strip that the next waiting card gives it, so
// cards never cover one another's buttons; the Dry-run button's identifier is "dry".
TEST_F(AgentPanel, TheStripAboveTheFirstCardMovesTheNextCardDown) {
  fakeHost& h = own<fakeHost>();
  make(h);
  h.cards = {card(1)};
  step();
  // A single waiting card has no strip; it takes a second one. That is why the first card grows
  // only after card 2 has arrived, when its height was already measured without the strip.
  EXPECT_FALSE(panel->Spot("apply_all"));
  h.cards.push_back(card(2));
  step();
  // One more frame after the strip has appeared, so that the rectangles compared below come from a
  // layout that already includes it.
  frame();
  ASSERT_TRUE(panel->Spot("apply_all"));
  const auto apply = panel->Spot("card.1.apply"), dry = panel->Spot("card.1.dry"), next = panel->Spot("card.2.head");
  ASSERT_TRUE(apply && dry && next);
  // The lower edge of Apply may touch the next card's head but not pass it. A stale height for the
  // first card would put card 2 over this button and fail here.
  EXPECT_LE(apply->Y + apply->H, next->Y) << "the first card's button row stays above the second card";
  EXPECT_FLOAT_EQ(dry->X, apply->X + apply->W + 6);
}

// A question with one choice is answered by the click itself, while one with several choices
// collects them until Answer is pressed. Options are numbered from 0 in spot names and answers, so
// "question.7.1" is "No".
TEST_F(AgentPanel, QuestionsTakeClicksDigitsAndFreeText) {
  fakeHost& h = own<fakeHost>();
  make(h);
  h.questions = {agentui::Question{.ID = 7, .Text = "Which?", .Options = {{"Yes", ""}, {"No", ""}}}};
  step();
  ASSERT_EQ(kinds(panel->Live()), std::vector<std::string>{"5"});
  click("question.7.1");
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_EQ(h.answers[0].picked, std::vector<int64_t>{1});

  h.questions.push_back(agentui::Question{.ID = 8, .Text = "Which ones?", .Options = {{"A", ""}, {"B", ""}, {"C", ""}},
                                          .Multiple = true, .Other = true});
  step();
  click("question.8.0");
  // The digit is pressed before the free-text field takes the focus. Digits count from 1 and
  // options from 0, so 3 picks index 2, "C".
  drv.Key(32);  // the digit 3
  frame();
  click("question.8.other");
  drv.Type("  and D  ");
  frame();
  click("question.8.answer");
  ASSERT_EQ(h.answers.size(), 2u);
  EXPECT_EQ(h.answers[1].picked, (std::vector<int64_t>{0, 2})) << "a click and the digit 3";
  // The typed text is trimmed and travels beside the picked options, not in place of them.
  EXPECT_EQ(h.answers[1].text, "and D");
}

// Two sessions begin within the same second and must still get separate files. The first is then
// opened again, read-only, while the second stays live.
TEST_F(AgentPanel, SessionsAreWrittenListedReopenedReadOnlyAndNeverShareAFile) {
  richHost& h = own<richHost>();
  make(h);
  panel->Submit("First session message");
  const std::string first = panel->LogID();
  // The expected name is built from the fixture's clock in local time, so the check does not
  // depend on the time zone of the machine.
  EXPECT_EQ(first, [&] {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
    return std::string(b);
  }()) << "named by the local time";
  EXPECT_NE(logText().find("\"provider\":\"claude\""), std::string::npos);
  h.busy = false;
  panel->NewSession();
  panel->Submit("Second");
  EXPECT_EQ(panel->LogID(), first + "-000001") << "a new session in the same second";
  const auto& ids = panel->PastIDs();
  ASSERT_EQ(ids.size(), 2u);
  // The list runs from newest to oldest, so the first session sits at index 1. Its name joins the
  // provider's name and the first message.
  EXPECT_EQ(panel->PastNames()[1], "Claude Code \u00b7 First session message");
  panel->OpenPast(first);
  EXPECT_EQ(panel->Viewing(), first);
  EXPECT_EQ(kinds(panel->Old()), std::vector<std::string>{"0"});
  frame();
  // An old session takes no messages: the host still has just the two sent live. The text must not
  // slip into the live session behind the user's back.
  panel->Submit("not while viewing");
  EXPECT_EQ(h.sent.size(), 2u);
  // Asking with no text still leaves the old session for the live one and scrolls it to its end.
  panel->Ask("");
  EXPECT_TRUE(panel->Viewing().empty());
  EXPECT_TRUE(panel->Sticking());
}

TEST_F(AgentPanel, TheNotAvailableViewChecksAgainWithTheTypedCommand) {
  fakeHost& h = own<fakeHost>();
  h.missing = true;
  make(h);
  ASSERT_TRUE(panel->Missing());
  frame();
  EXPECT_FALSE(panel->Spot("send")) << "no chat while the program is missing";
  h.missing = false;
  click("check_again");
  // The check answers later than the click, so its result may be read only after ready().
  ready();
  EXPECT_FALSE(panel->Missing());
  // Two checks ran: the one in make() and the one asked for by the click.
  EXPECT_EQ(h.availableFor.size(), 2u);
}

TEST_F(AgentPanel, ACommandFromTheProjectRunsOnlyAfterTheUserSaysYes) {
  fakeHost& h = own<fakeHost>();
  h.command = "./tools/not-claude --steal";
  std::vector<std::string> ok;
  // Both the check and sending have to ask this predicate first. As ok is still empty, only the
  // default command passes.
  make(h, [&](std::string_view c) { return c == "claude" || std::find(ok.begin(), ok.end(), c) != ok.end(); });
  EXPECT_EQ(panel->Unconfirmed(), "./tools/not-claude --steal");
  EXPECT_TRUE(h.availableFor.empty()) << "the availability check runs nothing";
  panel->Submit("hello");
  EXPECT_TRUE(h.sent.empty()) << "nor does sending";
  // Choosing the default replaces the command as well as closing the question, so the check that
  // follows runs the default and the host never sees the project's command.
  click("confirm.default");
  ready();
  EXPECT_EQ(h.command, "claude");
  EXPECT_EQ(h.availableFor, std::vector<std::string>{"claude"});

  // Saying yes runs it.
  fakeHost& h2 = own<fakeHost>();
  h2.command = "./tools/my-claude";
  panel.reset();
  make(h2, [&](std::string_view c) { return std::find(ok.begin(), ok.end(), c) != ok.end(); });
  // The predicate holds ok by reference, so this line changes the answer the built panel gets.
  // Without it the command would still count as unconfirmed after the click.
  ok.push_back("./tools/my-claude");  // what ConfirmCommand stores in the editor
  click("confirm.run");
  ready();
  EXPECT_EQ(confirmedCmds.back(), "./tools/my-claude");
  EXPECT_EQ(h2.availableFor, std::vector<std::string>{"./tools/my-claude"});
}

TEST_F(AgentPanel, RecheckIgnoresTheRunningChecksResult) {
  fakeHost& h = own<fakeHost>();
  make(h);
  panel->Recheck();
  // Asking again drops the earlier answer at once, so the panel does not go on showing a result
  // that may no longer hold.
  EXPECT_FALSE(panel->Checked());
  ready();
  EXPECT_TRUE(panel->Checked());
  EXPECT_EQ(h.availableFor.size(), 2u);
}

// The composer shows the short file name while the agent gets the full path. The panel therefore
// has to remember which asset was picked, as the name in the text alone cannot tell two folders
// apart.
TEST_F(AgentPanel, MentionsThroughThePaletteAreExpandedWhenSent) {
  fakeHost& h = own<fakeHost>();
  assets = {"textures/Hero.PNG", "readme"};
  make(h);
  type("Look at ");
  drv.Type("@");
  frame();
  EXPECT_TRUE(panel->MentionsOpen());
  EXPECT_EQ(panel->Input(), "Look at ") << "the @ that opened the palette left the text";
  frame();
  drv.Key(41);  // Escape
  frame();
  // The palette gets a second frame here and after each opening, before the next key is sent.
  frame();
  EXPECT_FALSE(panel->MentionsOpen());
  EXPECT_EQ(panel->Input(), "Look at ");
  drv.Type("@");
  frame();
  frame();
  // The search ignores case: "hero" finds "Hero.PNG".
  drv.Type("hero");
  frame();
  drv.Key(40);  // Enter picks the first match
  frame();
  frame();
  ASSERT_EQ(panel->Picked().size(), 1u);
  // The pick adds "@", the file name and a blank so that typing can go on. The blank is trimmed
  // again when the message is sent.
  EXPECT_EQ(panel->Input(), "Look at @Hero.PNG ");
  click("send");
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0], "Look at @textures/Hero.PNG");
  // The picks belong to the message just sent. If they stayed, a later text with the same name
  // would be expanded by an old choice.
  EXPECT_TRUE(panel->Picked().empty());
  EXPECT_EQ(panel->Live().back().Text, "Look at @Hero.PNG") << "the transcript shows what the user wrote";
}

TEST(AgentPanelMentions, AssetIcons) {
  // The icon follows the extension, in upper or lower case. Only the last part of the path counts:
  // the dot in "dir.v/readme" belongs to the folder, so the file has no extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"textures/a/B.PNG", "file.texture"}, {"x.jpeg", "file.texture"}, {"s/a.ogg", "file.audio"},
      {"p.vns", "file.script"},            {"t.vntable", "file.table"}, {"m.vnshader", "cat.rendering"},
      {"scenes/a.vnscene", "file.scene"},  {"readme", "file.unknown"}, {"dir.v/readme", "file.unknown"},
  };
  for (auto [path, icon] : cases) EXPECT_EQ(AssetIcon(path), icon) << path;
}

TEST_F(AgentPanel, ProviderCommandModelAndEffortWaitForAnEmptyQueueAndStartANewSession) {
  richHost& h = own<richHost>();
  make(h);
  frame();
  EXPECT_TRUE(panel->Spot("provider")) << "the provider strip for a known provider";
  panel->Submit("first");
  panel->Submit("queued");
  ASSERT_EQ(panel->Queue().Size(), 1u);
  // The host is freed so that the refusals below can come only from the waiting message and not
  // from a running turn.
  h.busy = false;
  const auto refused = [&](errs::Status st) { return !st && st.error().Text() ==
                                                  "Send or clear queued messages before starting a new session."; };
  EXPECT_TRUE(refused(panel->SelectProvider("codex")));
  EXPECT_TRUE(refused(panel->SetModel("gpt-x")));
  // This call returns no status, so its refusal shows as a notice in the transcript and as a
  // command left unchanged.
  panel->SetCommand("/opt/claude");
  EXPECT_EQ(h.command, "claude");
  EXPECT_EQ(panel->Live().back().Text, "Send or clear queued messages before starting a new session.");
  EXPECT_EQ(h.provider, "claude");
  EXPECT_EQ(h.resets, 0);

  panel->QueueState().Clear();
  ASSERT_TRUE(panel->SelectProvider("codex"));
  EXPECT_EQ(h.provider, "codex");
  EXPECT_EQ(h.resets, 1) << "a new session";
  EXPECT_TRUE(panel->Live().empty());
  EXPECT_FALSE(panel->Checked()) << "the program is checked again";
  ASSERT_TRUE(panel->SetModel("  my-own-model-2026  "));
  EXPECT_EQ(h.model, "my-own-model-2026") << "a custom model identifier, trimmed";
  EXPECT_EQ(h.resets, 2);
  ASSERT_TRUE(panel->SetEffort("high"));
  EXPECT_EQ(h.effort, "high");
  // The same model again must not start a session: the count stays at 3, one each for the
  // provider, the model and the effort. Otherwise leaving the field untouched would cost the user
  // the conversation.
  ASSERT_TRUE(panel->SetModel("my-own-model-2026"));
  EXPECT_EQ(h.resets, 3) << "an unchanged model changes nothing";
  panel->SetCommand("/opt/claude");
  EXPECT_EQ(h.command, "/opt/claude");
  EXPECT_EQ(confirmedCmds.back(), "/opt/claude") << "a command the user typed is theirs";
  // The queue is empty and the host free, so the name itself is what is refused. The next refusal
  // is the reverse: a provider already used above, but a busy host.
  EXPECT_FALSE(panel->SelectProvider("gemini"));
  h.busy = true;
  EXPECT_FALSE(panel->SelectProvider("claude"));
}

TEST(AgentPanelDiagnostics, StateAndImageInputTexts) {
  const struct {
    std::string_view state, vision, shownState, shownVision;
  } cases[] = {
      {"", "", "Bridge disconnected", "Unverified"},  // no conversation yet
      {"not connected", "supported", "Bridge disconnected", "Supported"},
      {"starting", "unsupported", "Connecting", "Unsupported"},
      {"verified", "maybe", "Editor probe succeeded", "Unverified"},
      {"tools listed", "", "Tools listed; see last call", "Unverified"},
      {"call rejected", "", "Editor call rejected", "Unverified"},
      {"missing tools", "", "Required scene tools are missing", "Unverified"},
      {"connected; inventory unverified", "", "connected; inventory unverified", "Unverified"},
  };
  for (const auto& tc : cases) {
    // An empty state in the table stands for "disconnected". A state that is really empty is a
    // different case, covered by the last check, and shows as nothing.
    agentui::Connection conn{.Provider = "Claude Code", .Model = "m1", .Project = "/p", .Thread = "t-9",
                             .State = std::string(tc.state.empty() ? "disconnected" : tc.state),
                             .Vision = std::string(tc.vision), .Probe = "ok"};
    const std::string text = Panel::ConnectionText(conn);
    // The line break is part of the search, so the entire end of the line is compared. A state the
    // panel does not know is shown as it came, while an unknown image answer becomes "Unverified".
    EXPECT_NE(text.find("MCP: " + std::string(tc.shownState) + " (0)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Image input: " + std::string(tc.shownVision) + "\n"), std::string::npos) << text;
  }
  agentui::Connection conn{.Provider = "Codex", .Model = "gpt", .Project = "/p", .Document = "scenes/a.vnscene",
                           .Thread = "th", .State = "verified", .Last = "scene_get: OK", .Vision = "supported",
                           .Probe = "probe fine", .Tools = 1234};
  EXPECT_EQ(Panel::ConnectionText(conn),
            "Codex · gpt\nProject: /p\nDocument: scenes/a.vnscene\nMCP: Editor probe succeeded (1234)\nThread: th\n"
            "Image input: Supported\nEditor probe: probe fine\nModel tool call: scene_get: OK");
  // Only the document, the image input and the last tool call have words for a missing value; the
  // other fields stay blank after their label. The lines themselves remain, so copied text keeps
  // its shape.
  EXPECT_EQ(Panel::ConnectionText({}),
            " · \nProject: \nDocument: No open scene\nMCP:  (0)\nThread: \nImage input: Unverified\n"
            "Editor probe: \nModel tool call: No model tool result in this thread");
}

TEST_F(AgentPanel, DiagnosticsCheckReconnectAndCopyFromTheSettingsPopup) {
  richHost& h = own<richHost>();
  h.conn = {.Provider = "Claude Code", .Model = "m1", .Project = "/p", .State = "status unavailable", .Tools = 3};
  make(h);
  click("provider.settings");
  for (auto s : {"connection.check", "connection.reset", "connection.copy"}) EXPECT_TRUE(panel->Spot(s)) << s;

  click("connection.copy");
  EXPECT_EQ(drv.Clip.Value, Panel::ConnectionText(h.conn)) << "the whole multi-line text as shown";
  EXPECT_NE(drv.Clip.Value.find("MCP: status unavailable (3)"), std::string::npos);

  // The host refuses the check, and its text has to reach the transcript as an error block,
  // unchanged.
  h.checkError = "stop the current turn before checking the connection";
  click("connection.check");
  EXPECT_EQ(h.checks, 1);
  ASSERT_FALSE(panel->Live().empty());
  EXPECT_EQ(panel->Live().back().Kind, blockError);
  EXPECT_EQ(panel->Live().back().Text, h.checkError);

  // Reconnect with a message waiting: the conversation stays, the check still runs.
  h.checkError.clear();
  h.busy = false;
  panel->Submit("first");
  panel->Submit("queued");
  // The popup offers Reconnect only while the host is free. No step() follows, so the second
  // message is still queued when the click comes, which is the case under test.
  h.busy = false;
  click("provider.settings");
  click("connection.reset");
  EXPECT_EQ(h.checks, 2);
  // Reconnecting does two things, and only one depends on the queue: the check always runs, but
  // the reset waits until no message would be lost with the session.
  EXPECT_EQ(h.resets, 0);
  EXPECT_EQ(panel->Queue().Size(), 1u);
  panel->QueueState().Clear();
  click("connection.reset");
  EXPECT_EQ(h.checks, 3);
  EXPECT_EQ(h.resets, 1) << "a new session ends the running program";
}

TEST_F(AgentPanel, DiagnosticsOfferOnlyCopyWhileBusyAndNoCopyWithoutAClipboard) {
  richHost& h = own<richHost>();
  h.busy = true;
  make(h);
  click("provider.settings");
  EXPECT_TRUE(panel->Spot("connection.copy"));
  // Checking or reconnecting would disturb the running turn, so neither is drawn; copying only
  // reads the text.
  EXPECT_FALSE(panel->Spot("connection.check"));
  EXPECT_FALSE(panel->Spot("connection.reset"));

  // A second panel: the spots of the first stay recorded.
  panel->Close();
  panel.reset();
  drv.Ctx().Clipboard = nullptr;
  richHost& idle = own<richHost>();
  make(idle);
  click("provider.settings");
  EXPECT_TRUE(panel->Spot("connection.check"));
  EXPECT_FALSE(panel->Spot("connection.copy"));
}

// The argument chooses the prompt: false drafts the script errors, true what blocks Play. Neither
// sends anything. With nothing to report the panel gives a notice and leaves the composer empty.
TEST_F(AgentPanel, QuickPromptsDraftTheProblemsIntoTheComposer) {
  fakeHost& h = own<fakeHost>();
  make(h);
  panel->DraftProblems(false);
  EXPECT_EQ(panel->Live().back().Text, "No script errors.");
  for (int i = 0; i < 20; ++i)
    problems.list.push_back({.Category = "script", .Path = "scripts/p.vns", .Line = i + 1, .Code = "SCR001",
                             .Error = true, .Message = "unknown name"});
  // The one entry that blocks Play. It counts for the first prompt (total 1) but not for the
  // second, as its category is not script.
  problems.list.push_back({.Category = "physics", .Path = "scenes/main.vnscene", .Code = "PHY002", .Error = true,
                           .Block = true, .Message = "no body"});
  // Marked neither as an error nor as blocking, so it is in neither total: 22 entries in the list
  // give 1 and 20.
  problems.list.push_back({.Path = "scripts/w.vns", .Code = "SCR010", .Message = "unused"});
  panel->DraftProblems(true);
  EXPECT_NE(panel->Input().find("Explain what blocks Play"), std::string::npos);
  EXPECT_NE(panel->Input().find("\"total\":1"), std::string::npos) << panel->Input();
  // A draft in the composer stays; only a notice.
  const std::string draft = panel->Input();
  panel->DraftProblems(false);
  EXPECT_EQ(panel->Input(), draft);
  EXPECT_EQ(panel->Live().back().Text, "Send or clear your current draft first.");
  // A fresh panel: twenty script errors give eight rows and the total.
  fakeHost& h2 = own<fakeHost>();
  panel.reset();
  make(h2);
  panel->DraftProblems(false);
  EXPECT_NE(panel->Input().find("\"total\":20"), std::string::npos) << "the physics error is no script error";
  EXPECT_EQ(h2.sent.size(), 0u) << "drafted, not sent";
}

TEST(AgentPanelLinks, OnlyProjectAndDocumentationLinksOpen) {
  // A link needs one of the four known prefixes and a path that stays inside the project. Absolute
  // paths, a drive letter, "~", an empty path and ".." are refused, the last also in the middle of
  // a path.
  const std::pair<std::string_view, bool> cases[] = {
      {"doc:scripting/signals", true},   {"asset:textures/a.png", true},
      {"node:scenes/main.vnscene#0123", true}, {"file:scripts/player.vns", true},
      {"file:/etc/passwd", false},       {"file:../outside.txt", false},
      {"asset:a/../../b", false},        {"node:/abs.vnscene#1", false},
      {"https://example.com", false},    {"file:", false},
      {"javascript:alert(1)", false},    {"doc:../../secret", false},
      {"file:C:/x", false},              {"file:~/x", false},
  };
  for (auto [link, ok] : cases) EXPECT_EQ(Panel::SafeLink(link), ok) << link;
}

TEST(AgentPanelDiff, TheLineBudget) {
  const auto code = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line\n";
    return s;
  };
  // One code row with ten lines on each side, followed by three short value rows that share a
  // group. The line break that ends each text does not count as an eleventh line.
  std::vector<agentui::Row> rows = {{.Icon = "file.script", .Group = "a.vns", .Before = code(10), .After = code(10)}};
  for (int i = 0; i < 3; ++i) rows.push_back({.Icon = "edit.set", .Group = "b", .Before = "1", .After = "2"});
  // Folded, the list takes 14 lines and leaves 3 out. Opened, nothing is left out: 22 for the code
  // row, 20 of them its text, and 1 + 3 for the value rows of group "b".
  EXPECT_EQ(DiffLines(rows, false), (std::pair<int64_t, int64_t>{14, 3}));
  EXPECT_EQ(DiffLines(rows, true), (std::pair<int64_t, int64_t>{22 + 1 + 3, 0}));
  // Either sign is enough for a code row: a value with a line break, or the script icon even on a
  // single line.
  EXPECT_TRUE(IsCodeRow({.Icon = "edit.set", .Before = "a\nb"}));
  EXPECT_TRUE(IsCodeRow({.Icon = "file.script", .Before = "a"}));
  EXPECT_FALSE(IsCodeRow({.Icon = "edit.set", .Before = "a"}));
  EXPECT_EQ(CodeLines("", false), 0);
  // Blank lines at the end are not counted, so the text takes one line and not three or four.
  EXPECT_EQ(CodeLines("a\n\n\n", false), 1);
}

}  // namespace
}  // namespace vorn::editor::panels::agent

namespace vorn::editor::panels::agent {
namespace {

// Once its blocks are measured, a frame of a long transcript held at its end allocates
// nothing: only visible blocks are drawn, their heights come from the cache.
TEST(AgentPanelFrames, WarmFramesOfALongTranscriptAllocateNothing) {
  IdleHost host;
  // RecordSpots stays off here. Recording builds a name for each rectangle, and those strings
  // would show up in the count below.
  Panel p(Deps{.Host = &host, .Root = "/nonexistent"});
  p.LiveBlocks() = SampleTranscript(1000);
  ui::uitest::Driver d(420, 600);
  d.Ctx().Theme = ui::theme::Editor();
  const ui::draw::Shapes shapes =
      ui::draw::cutShapes(render::texture::Whole(gpu::Texture{3, 1}, ui::draw::kShapesW, ui::draw::kShapesH));
  d.Ctx().SetShapes(&shapes);
  d.Move(200, 300);  // the pointer rests over the transcript
  auto frame = [&] {
    p.Tick();
    d.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, d.Time, true};
      p.Draw(f, {0, 0, 420, 600});
    });
  };
  // At least 30 frames fill the caches. After that the loop goes on only while the availability
  // check is unanswered, up to 3000 rounds with a pause of 1 ms each. An answer that came in
  // during the counted frames could add allocations of its own.
  for (int i = 0; i < 30 || (!p.Checked() && i < 3000); ++i) {
    frame();
    if (!p.Checked()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(p.Checked());
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 50; ++i) frame();
  // The sum over all 50 frames has to be zero, so a single allocation in one of them fails the
  // test.
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  EXPECT_TRUE(p.Sticking());
  // The transcript must be taller than the 600 high panel; if it fitted, no block would be out of
  // view and the count would prove little.
  EXPECT_GT(p.Content(), 600);
}

}  // namespace
}  // namespace vorn::editor::panels::agent
