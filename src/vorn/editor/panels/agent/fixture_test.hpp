// The Agent panel tests' scripted hosts and fixture: a host whose events, cards and
// questions the test puts in and which writes down every call; the panel drawn through the
// UI test driver.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <atomic>

#include "vorn/core/wait/wait.hpp"
#include "vorn/editor/core/agentui/meter.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/panels/agent/sample.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/panels/agent/availability.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/contextmeter.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/editor/panels/agent/provider.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/editor/panels/agent/timeline.hpp"

namespace vorn::editor::panels::agent::fixture {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
using namespace std::chrono_literals;

// A scripted host: events, cards and questions are what the test puts in; every call the
// panel makes is written down. Sending makes it busy until the test says otherwise.
class fakeHost : public agentui::Host {
 public:
  // The call is written down even when no question has this id. A match moves to StateApplied and
  // takes the text; the picked options are kept only in answers.
  void Answer(int64_t q, const std::vector<int64_t>& picked, std::string_view text) override {
    answers.push_back({q, picked, std::string(text)});
    for (auto& x : questions)
      if (x.ID == q) {
        x.State = agentui::StateApplied;
        x.Answer = std::string(text);
      }
  }
  bool AutoApply() override { return autoApply; }
  // The command is recorded before missing is looked at, so a failed lookup shows up in
  // availableFor too. Otherwise every command gets the same version.
  errs::Result<std::string> Available(std::string_view command) override {
    availableFor.push_back(std::string(command));
    if (missing) return std::unexpected(errs::Plain("claude: command not found"));
    return "2.1.0";
  }
  agentui::Budgets Budgets() override { return budgets; }
  bool Busy() override { return busy; }
  // Only counts the call: busy stays as it is until the test clears it.
  void Cancel() override { ++cancels; }
  // Appends copies behind whatever into already holds and keeps its own list, so each call hands
  // over the same cards again, unlike Poll.
  std::vector<agentui::Card> Cards(std::vector<agentui::Card> into) override {
    into.insert(into.end(), cards.begin(), cards.end());
    return into;
  }
  void Close() override { ++closes; }
  std::string Command() override { return command; }
  std::pair<std::string, std::string> ContextBase() override { return {"instructions", "tools"}; }
  // Only a pending card changes state, but each call is logged. Deciding card 7 with true and then
  // false leaves two entries in decided and the card at StateApplied.
  void Decide(int64_t card, bool apply) override {
    decided.emplace_back(card, apply);
    for (auto& c : cards)
      if (c.ID == card && c.State == agentui::StatePending) c.State = apply ? agentui::StateApplied : agentui::StateRejected;
  }
  // The title is the bare tool name, so a test can look for it in the drawn text. Just two tool
  // names count as writes, and Detail is filled only for tools the test put into details.
  agentui::Step Describe(std::string_view tool, std::string_view, std::string_view, bool failed) override {
    agentui::Step s{.Icon = "file.scene", .Title = std::string(tool)};
    s.Write = tool == "scene_set" || tool == "node_delete";
    if (failed) s.Summary = "it failed";
    if (auto it = details.find(std::string(tool)); it != details.end()) s.Detail = it->second;
    return s;
  }
  bool PlanOnly() override { return plan; }
  // Hands over the events once: the list is emptied here, so a second poll adds nothing until the
  // test puts in more.
  std::vector<agentui::Event> Poll(std::vector<agentui::Event> into) override {
    into.insert(into.end(), events.begin(), events.end());
    events.clear();
    return into;
  }
  std::vector<agentui::Question> Questions(std::vector<agentui::Question> into) override {
    into.insert(into.end(), questions.begin(), questions.end());
    return into;
  }
  void Reset() override { ++resets; }
  bool Running() override { return running; }
  // A refused message returns before anything changes, so it is not in sent and does not make the
  // host busy.
  errs::Status Send(std::string_view text) override {
    if (refuse) return std::unexpected(errs::Plain("the agent is gone"));
    sent.emplace_back(text);
    busy = true;
    return {};
  }
  void SetAutoApply(bool on) override { autoApply = on; }
  // The counter lets a test tell that budgets were set again even when the values are the same.
  void SetBudgets(const agentui::Budgets& b) override {
    budgets = b;
    ++budgetSets;
  }
  // An empty command goes back to the default instead of being stored.
  void SetCommand(std::string_view c) override { command = c.empty() ? "claude" : std::string(c); }
  void SetPlanOnly(bool on) override { plan = on; }
  // The attempt is written down before undoFails is looked at, and the card's own state is left
  // alone either way.
  errs::Status Undo(int64_t card) override {
    undone.push_back(card);
    if (undoFails) return std::unexpected(errs::Plain("the change is no longer the last step"));
    return {};
  }

  struct answer {
    int64_t q;
    std::vector<int64_t> picked;
    std::string text;
  };
  std::map<std::string, agentui::Detail> details;  // by tool
  std::vector<agentui::Event> events;
  std::vector<agentui::Card> cards;
  std::vector<agentui::Question> questions;
  std::vector<std::string> sent, availableFor;
  std::vector<std::pair<int64_t, bool>> decided;
  std::vector<int64_t> undone;
  std::vector<answer> answers;
  std::string command = "claude";
  // busy is also set by sending, and plan and autoApply by their setters; the other flags change
  // only when the test changes them.
  bool busy = false, running = false, missing = false, refuse = false, plan = false, autoApply = false,
       undoFails = false;
  int cancels = 0, closes = 0, resets = 0, budgetSets = 0;
  agentui::Budgets budgets{};
};

// A host with every optional part the panel asks for.
class richHost : public fakeHost,
                       public agentui::ProviderHost,
                       public agentui::SceneHost,
                       public agentui::ImageSender,
                       public agentui::ModelHost {
 public:
  std::string Effort() override { return effort; }
  std::string Model() override { return model; }
  errs::Status SetEffort(std::string_view e) override {
    effort = e;
    return {};
  }
  errs::Status SetModel(std::string_view m) override {
    model = m;
    return {};
  }
  std::string model, effort;
  std::string Provider() override { return provider; }
  errs::Status SetProvider(std::string_view p) override {
    provider = p;
    return {};
  }
  // Counts failed checks as well. An empty checkError means the connection is fine; any other text
  // comes back as the error.
  errs::Status CheckConnection() override {
    ++checks;
    if (!checkError.empty()) return std::unexpected(errs::Plain(checkError));
    return {};
  }
  agentui::Connection Diagnostics() override { return conn; }
  agentui::Connection conn;
  std::string checkError;
  int checks = 0;
  // The request goes into explained, not sent, so a test can tell it from a typed message.
  errs::Status ExplainScene(std::string_view request) override {
    explained.emplace_back(request);
    busy = true;
    return {};
  }
  // The text joins the same list as Send's. images adds up over calls: two pictures and then one
  // leave 3.
  errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) override {
    sent.emplace_back(text);
    images += pngs.size();
    return {};
  }
  std::string provider = "claude";
  std::vector<std::string> explained;
  size_t images = 0;
};

// A rich host with a model catalogue that answers when the test releases it (or its load
// is cancelled).
class catalogHost final : public richHost, public agentui::ModelCatalogHost {
 public:
  // Blocks its caller until released reaches this call's number or ctx is cancelled, so it must
  // run on a different thread from the one that releases it. Calls count from 1: with released at
  // 1 the first call returns and the second keeps waiting; setting it to 2 frees both. ctx must
  // not be null.
  errs::Result<std::vector<agentui::ModelOption>> ListModels(vorn::core::wait::Scope* ctx, std::string_view p,
                                                             std::string_view) override {
    const int call = ++calls;
    lastProvider = std::string(p);
    while (released.load() < call && !ctx->Cancelled()) std::this_thread::sleep_for(1ms);
    if (ctx->Cancelled()) ++cancelled;
    // fail and catalog are read only after the wait, so a test can set them while a load hangs and
    // then raise released. A cancelled load comes through here too and still returns a result.
    if (!fail.empty()) return std::unexpected(errs::Plain(fail));
    std::vector<agentui::ModelOption> out = catalog;
    // The added entry carries the call's number, such as answer-2 for the second load, which shows
    // whose result the panel ended up using.
    out.push_back({"answer-" + std::to_string(call), "", "", {}});
    return out;
  }
  std::vector<agentui::ModelOption> catalog;
  std::string fail, lastProvider;
  // Atomic because the waiting load and the test touch them from different threads.
  std::atomic<int> calls{0}, released{0}, cancelled{0};
};

// Keeps notifications in the order they came; questions are dropped and so never get an answer.
class notices final : public services::Notices {
 public:
  void Ask(core::context::Question) override {}
  void Notify(core::context::Level l, std::string text) override { got.emplace_back(l, std::move(text)); }
  std::vector<std::pair<core::context::Level, std::string>> got;
};

// Returns the test's list behind whatever dst already holds. The number beside it stays 1 however
// the list changes, and FirstError gives an empty result even when the list has entries.
class fakeProblems final : public services::Problems {
 public:
  First FirstError(std::string_view) override { return {}; }
  std::pair<std::vector<core::context::ScriptProblem>, uint64_t> ScriptProblems(
      std::vector<core::context::ScriptProblem> dst) override {
    dst.insert(dst.end(), list.begin(), list.end());
    return {std::move(dst), 1};
  }
  std::vector<core::context::ScriptProblem> list;
};

// Remembers only what Select was given, replacing the earlier nodes. Adding and toggling do
// nothing, and IsSelected is false even for a node in the list.
struct fakeSelection final : services::Selection {
  std::vector<vorn::core::ids::NodeID> nodes;
  void AddToSelection(std::span<const vorn::core::ids::NodeID>) override {}
  bool IsSelected(vorn::core::ids::NodeID) override { return false; }
  void Select(std::span<const vorn::core::ids::NodeID> n) override { nodes.assign(n.begin(), n.end()); }
  std::span<const vorn::core::ids::NodeID> Selected() override { return nodes; }
  core::selection::Service* SelectionState() override { return nullptr; }
  void ToggleSelection(vorn::core::ids::NodeID) override {}
};

// Points at the fixture's document manager without owning it. Until openScene sets it, both calls
// return null; the active document is looked up afresh each time.
struct docsOf final : services::DocumentAccess {
  core::document::Manager* m = nullptr;
  core::document::SceneDocument* Doc() override { return m != nullptr ? m->Active() : nullptr; }
  core::document::Manager* Documents() override { return m; }
};

// Draws one panel against a scripted host in a project folder of its own. A test takes a host from
// own(), hands it to make(), and only then draws, clicks or ticks, since those helpers use the
// panel unchecked. The panel gets a pointer to access, not to a manager, so openScene works before
// or after make. Host and callbacks record into members the test can read.
class AgentPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running side by side out of each other's folder;
    // removing it first clears leftovers of an earlier run that had the same id.
    root = (fs::temp_directory_path() / ("vorn-agent-panel-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The panel goes before the documents it can reach, and the folder last, once nobody uses its
    // files. A test that never called make has no panel to close.
    if (panel) panel->Close();
    panel.reset();
    docs.reset();
    fs::remove_all(root);
  }
  // The dependencies point into the fixture and the callbacks capture it, so the panel must not
  // outlive either. Without confirmed, CommandConfirmed stays an empty function. The call returns
  // after the availability check has been given time to answer.
  void make(fakeHost& h, std::function<bool(std::string_view)> confirmed = {}) {
    host = &h;
    Deps d{.Host = &h, .Docs = &access, .Notices = &note, .Selection = &sel, .Root = root};
    d.Show = [this] { ++shown; };
    d.Open = [this](std::string_view l) { opened.emplace_back(l); };
    // Time stands still unless the test moves clock.
    d.Now = [this] { return clock; };
    d.CommandConfirmed = std::move(confirmed);
    d.Assets = [this] { return assets; };
    d.Problems = &problems;
    d.ConfirmCommand = [this](std::string_view c) { confirmedCmds.emplace_back(c); };
    d.BudgetsChanged = [this](const agentui::Budgets& b) { stored.push_back(b); };
    panel = std::make_unique<Panel>(std::move(d));
    // click() finds its targets through these recorded spots and would fail without them.
    panel->RecordSpots(true);
    ready();
  }
  // Ticks until the availability check has answered.
  void ready() {
    // Gives up silently after 200 rounds of at least 1 ms each, so a host that never answers does
    // not hang the test. It also stops once a command is reported as unconfirmed.
    for (int i = 0; i < 200 && !panel->Checked() && panel->Availability().Unconfirmed().empty(); ++i) {
      panel->Tick();
      std::this_thread::sleep_for(1ms);
    }
  }
  // The panel fills the driver's whole 420 by 520 area from the origin, so panel positions serve
  // directly as mouse positions.
  void frame() {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, 420, 520});
    });
  }
  // One frame; the texts it drew.
  std::string shot() {
    return ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, 420, 520});
    }));
  }
  // Clicks the text drawn last with exactly this content (a popup's row is drawn over the
  // panel).
  void clickText(std::string_view label) {
    const std::string out = shot();
    // With the quotes included, a label does not match inside a longer text.
    const std::string needle = "\"" + std::string(label) + "\"";
    const size_t at = out.rfind(needle);
    ASSERT_NE(at, std::string::npos) << label << "\n" << out;
    // Start of the line holding the label. On the first line rfind finds nothing, and npos + 1
    // wraps round to 0, which is right.
    const size_t line = out.rfind('\n', at) + 1;
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + line, "text %f,%f", &x, &y), 2) << out.substr(line, at - line);
    // A few pixels in from the text's position, so 10,40 is clicked at 13,44. Move, press and
    // release each get their own frame so that the panel sees them one after another.
    drv.Move(x + 3, y + 4);
    frame();
    drv.Press();
    frame();
    drv.Release();
    frame();
  }
  // Ticks first, so what the tick takes in is already in the frame drawn after it.
  void step() {
    panel->Tick();
    frame();
  }
  // A click (button 1: a right-click) in the middle of a recorded spot.
  void click(std::string_view spot, int button = 0) {
    // Draws once so the spot matches the present layout. One at x 20 with width 100 is then
    // clicked at x 70. A missing spot ends only this helper; the test itself runs on, marked as
    // failed.
    frame();
    auto r = panel->Spot(spot);
    ASSERT_TRUE(r) << spot;
    drv.Move(r->X + r->W / 2, r->Y + r->H / 2);
    frame();
    drv.Press(button);
    frame();
    drv.Release(button);
    frame();
  }
  void type(std::string_view text) {
    // The click gives the composer the focus before the text arrives.
    click("composer");
    drv.Type(text);
    frame();
  }
  // The kinds as enum numbers in block order, ready to compare as a plain list.
  std::vector<std::string> kinds(const std::vector<Block>& bs) {
    std::vector<std::string> out;
    for (const auto& b : bs) out.push_back(std::to_string(int(b.Kind)));
    return out;
  }
  // Reads the log as it is on disk now; a file that is not there gives an empty string.
  std::string logText() {
    std::ifstream in(root + "/.vorn/user/agent/" + panel->LogID() + ".jsonl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static agentui::Card card(int64_t id, bool destructive = false) {
    agentui::Card c{.ID = id, .Command = "scene.set", .Args = "{}", .File = "scenes/main.vnscene"};
    c.Destructive = destructive;
    c.Rows = {{.Icon = "edit.set", .Title = "Player", .Text = "Position", .Group = "Root/Player", .Before = "0", .After = "5"}};
    return c;
  }

  // Opens a scene file written under the project as the active document.
  void openScene(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Open reads it.
    std::ofstream(root + "/" + rel) << text;
    core::document::Options o;
    o.Root = root;
    o.Types = edit_fixture::Types();
    // Opening a second scene replaces the manager, so access must be pointed at the new one before
    // it is used again.
    docs = std::make_unique<core::document::Manager>(std::move(o));
    access.m = docs.get();
    ASSERT_TRUE(docs->Open(rel));
  }

  // Hosts outlive the panel, which closes them at the end.
  template <class T>
  T& own() {
    // The list holds pointers, so references returned earlier stay valid as it grows. T must
    // derive from fakeHost and need no arguments.
    hosts.push_back(std::make_unique<T>());
    return static_cast<T&>(*hosts.back());
  }

  // Declared before panel: members are destroyed in reverse order, so the hosts go after it.
  std::vector<std::unique_ptr<fakeHost>> hosts;
  std::string root;
  ui::uitest::Driver drv{420, 520};
  notices note;
  fakeProblems problems;
  fakeSelection sel;
  docsOf access;
  std::unique_ptr<core::document::Manager> docs;
  std::vector<agentui::Budgets> stored;
  fakeHost* host = nullptr;
  std::unique_ptr<Panel> panel;
  int shown = 0;
  std::vector<std::string> opened, confirmedCmds, assets;
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::from_time_t(1800000000);
};

}  // namespace vorn::editor::panels::agent::fixture
