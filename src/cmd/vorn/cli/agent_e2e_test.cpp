// The editor's agent bridge with real peers: the official MCP TypeScript SDK client plays
// the agent against the endpoint of a headless editor session (the null device) while the
// test plays the user through the agent host: it applies, rejects or leaves the cards and
// answers the questions. The outside-agent proxy is driven by the built program's agent
// command line and its `vorn mcp` relay while the editor holds the project.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/agentcall_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/http/http.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace proc = vorn::core::proc;
namespace aui = vorn::editor::core::agentui;
using namespace std::chrono_literals;

// A child whose standard output lines are collected by a thread of their own.
struct peer {
  std::unique_ptr<proc::Child> child;
  std::thread reader;
  std::mutex mu;
  std::vector<std::string> lines;
  explicit peer(proc::Spec s) {
    s.Stdout = proc::Stream::Pipe;
    s.Stderr = proc::Stream::Ring;
    s.RingBytes = 65536;
    auto c = proc::Child::Start(std::move(s));
    EXPECT_TRUE(c) << c.error().Text();
    if (!c) return;
    child = std::move(*c);
    reader = std::thread([this] {
      proc::LineReader r(child->StdoutFd(), 4096, 1 << 20);
      std::string l;
      while (auto more = r.Next(l)) {
        if (!*more) break;
        std::lock_guard lk(mu);
        lines.push_back(l);
      }
    });
  }
  ~peer() {
    if (child) child->Kill();
    if (reader.joinable()) reader.join();
  }
  std::string out() {
    std::lock_guard lk(mu);
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

class AgentBridgePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    systems = wire();
    auto p = project::Load(root);
    ASSERT_TRUE(p) << p.error().Text();
    app::edit::Config cfg;
    cfg.Headless = true;
    cfg.Systems = &systems;
    cfg.Logger = core::log::New({});
    cfg.AgentBackend = backend ? backend : app::agentui::backend::NewClaude();
    cfg.AgentTimeout = 5000ms;  // card [3, 3] expires; the client aborts [5, 5] well before
    auto s = app::edit::Open(*p, cfg);
    ASSERT_TRUE(s) << s.error().Text();
    sess = std::move(*s);
    ASSERT_TRUE(sess->Step());
    doc = sess->App->Documents()->Active();
    ASSERT_NE(doc, nullptr);
    host = sess->AgentHost();
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    if (sess) sess->Close();
  }

  // Steps the editor until the child ends (or 120 s), calling fn every frame.
  void runUntilDone(peer& p, const std::function<void()>& fn) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(sess->Step());
      fn();
      if (p.child->WaitFor(0s)) break;
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
  }

  static std::string valueOf(const aui::Card& c) {
    auto j = nlohmann::json::parse(c.Args, nullptr, false);
    return j.is_object() && j.contains("value") && j["value"].is_string() ? j["value"].get<std::string>() : "";
  }

  clitest::Dir d;
  std::string root;
  std::shared_ptr<app::agentui::backend::Backend> backend;
  app::Subsystems systems;
  std::unique_ptr<app::edit::Session> sess;
  editor::core::document::SceneDocument* doc = nullptr;
  app::edit::agentHost* host = nullptr;
};

TEST_F(AgentBridgePeer, TheSDKClientProposesAndTheUserDecides) {
  auto b = sess->agentBridge();
  ASSERT_TRUE(b) << b.error().Text();
  const uint64_t version0 = doc->History.Version(), revision0 = doc->Scene()->Revision();
  const int depth0 = doc->History.Cursor();
  proc::Spec s;
  s.Program = "node";
  s.Args = {std::string(VORN_MCP_CLIENT) + "/bridge.mjs", (*b)->URL(), (*b)->Token()};
  s.Dir = VORN_MCP_CLIENT;
  peer agent(s);
  ASSERT_TRUE(agent.child);
  std::set<int64_t> handled, answered;
  bool reset = false, checkedDryRun = false;
  runUntilDone(agent, [&] {
    auto cards = host->Cards({});
    int waiting67 = 0;
    bool waiting5 = false;
    for (const auto& c : cards) {
      if (c.State != aui::StatePending) continue;
      const std::string v = valueOf(c);
      if (v == "[6, 6]" || v == "[7, 7]") ++waiting67;
      waiting5 |= v == "[5, 5]";
      if (handled.count(c.ID) != 0) continue;
      if (!checkedDryRun) {
        // The dry run left the open document as it was.
        EXPECT_EQ(doc->History.Version(), version0);
        EXPECT_EQ(doc->Scene()->Revision(), revision0);
        EXPECT_FALSE(doc->Dirty());
        checkedDryRun = true;
      }
      if (c.Command == "scene.remove-node") {
        EXPECT_TRUE(c.Destructive);
        host->Decide(c.ID, false);
      } else if (v == "[1, 1]") {
        EXPECT_FALSE(c.Rows.empty());
        host->Decide(c.ID, true);
      } else if (v == "[2, 2]") {
        host->Decide(c.ID, false);
      } else if (v == "[4, 4]") {
        // The user moves the node while the card waits: what the card would replace is no
        // longer what the user saw. (A change elsewhere in the document would leave the
        // card applicable.)
        auto* sc = doc->Scene();
        const auto sprite = sc->Find(sc->Root(), "Sprite");
        auto t = sc->Local(sprite);
        const auto before = t;
        t.Position = {9, 9};
        EXPECT_TRUE(doc->History.Exec(
            std::make_unique<editor::core::history::commands::SetTransform>(sc->ID(sprite), before, t)));
        host->Decide(c.ID, true);
      } else {
        continue;  // left waiting
      }
      handled.insert(c.ID);
    }
    // The client's cancellation of [5, 5] travels apart from its next calls: the reset
    // waits until it has rejected that card.
    if (waiting67 == 2 && !waiting5 && !reset) {
      host->Reset();
      reset = true;
    }
    for (const auto& q : host->Questions({})) {
      if (q.State != aui::StatePending || answered.count(q.ID) != 0) continue;
      answered.insert(q.ID);
      if (q.Text == "Which colour?") {
        host->Answer(q.ID, {1, 7}, "dark");
      } else if (q.Text == "Plan only?") {
        host->SetPlanOnly(true);
        host->Answer(q.ID, {0}, "");
      } else if (q.Text == "Auto-apply?") {
        host->SetPlanOnly(false);
        host->SetAutoApply(true);
        host->Answer(q.ID, {0}, "");
      } else if (q.Text == "Manual again?") {
        host->SetAutoApply(false);
        host->Answer(q.ID, {0}, "");
      }
    }
  });
  const auto exit = agent.child->Wait();
  ASSERT_TRUE(exit.OK()) << agent.out() << agent.child->Stderr();
  EXPECT_NE(agent.out().find("bridge: the old token is refused after the reset"), std::string::npos) << agent.out();

  std::map<std::string, aui::Card> byValue;
  for (const auto& c : host->Cards({})) byValue[c.Command == "scene.set" ? valueOf(c) : c.Command] = c;
  EXPECT_EQ(byValue["[1, 1]"].State, aui::StateApplied);
  EXPECT_FALSE(byValue["[1, 1]"].Applied.empty());
  EXPECT_EQ(byValue["[2, 2]"].State, aui::StateRejected);
  EXPECT_EQ(byValue["[3, 3]"].State, aui::StateExpired);
  EXPECT_EQ(byValue["[4, 4]"].State, aui::StateFailed);
  EXPECT_EQ(byValue["[5, 5]"].State, aui::StateRejected);
  EXPECT_EQ(byValue["[5, 5]"].Err, "the agent cancelled the request; nothing was applied");
  EXPECT_EQ(byValue["[6, 6]"].State, aui::StateRejected);
  EXPECT_EQ(byValue["scene.add-node"].State, aui::StateApplied) << "auto-apply";
  EXPECT_EQ(byValue["scene.remove-node"].State, aui::StateRejected);
  EXPECT_EQ(byValue.count("[8, 8]"), 0u) << "Plan only makes no card";
  // Two agent steps in the history, each named after the agent.
  auto [labels, redo] = doc->History.Labels(10);
  int agentSteps = 0;
  for (const auto& l : labels) agentSteps += l.starts_with("Agent: ");
  EXPECT_EQ(agentSteps, 2);
  EXPECT_EQ(doc->History.Cursor(), depth0 + 3) << "and the user's move";
  // The applied change can be undone from its card while it is the last step, not after.
  EXPECT_FALSE(host->Undo(byValue["[1, 1]"].ID));
}

TEST_F(AgentBridgePeer, OutsideAgentsReachTheOpenDocumentsThroughTheProxy) {
  // The lock names the proxy, privately.
  struct stat st {};
  ASSERT_EQ(::stat((root + "/.vorn/editor.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto lockText = [&] {
    std::ifstream in(root + "/.vorn/editor.lock");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string lock = lockText();
  ASSERT_NE(lock.find("\nproxy=http://127.0.0.1:"), std::string::npos) << lock;
  ASSERT_NE(lock.find("\ntoken="), std::string::npos) << lock;

  auto decideByValue = [&](const std::string& value) {
    return [&, value] {
      for (const auto& c : host->Cards({}))
        if (c.State == aui::StatePending && valueOf(c) == value) host->Decide(c.ID, true);
    };
  };
  auto cli = [&](const std::string& value) {
    proc::Spec s;
    s.Program = VORN_EXE;
    s.Args = {"scene", "set", "scenes/main.vnscene", "Sprite", "transform.position", value};
    s.Dir = root;
    return s;
  };
  {
    peer p(cli("[9, 9]"));
    runUntilDone(p, decideByValue("[9, 9]"));
    EXPECT_TRUE(p.child->Wait().OK()) << p.out() << p.child->Stderr();
  }
  auto [labels, redo] = doc->History.Labels(1);
  ASSERT_FALSE(labels.empty());
  EXPECT_TRUE(labels[0].starts_with("via CLI: ")) << labels[0];
  EXPECT_TRUE(doc->Dirty()) << "the write went to the open document, not the file";

  {
    proc::Spec s;
    s.Program = "node";
    s.Args = {std::string(VORN_MCP_CLIENT) + "/bridge.mjs", "relay", VORN_EXE, root};
    s.Dir = VORN_MCP_CLIENT;
    peer relay(s);
    runUntilDone(relay, decideByValue("[10, 10]"));
    EXPECT_TRUE(relay.child->Wait().OK()) << relay.out() << relay.child->Stderr();
  }
  std::tie(labels, redo) = doc->History.Labels(1);
  EXPECT_TRUE(labels[0].starts_with("via agent: vorn-bridge-peer: ")) << labels[0];

  // Without the preference, an outside write is applied at once and listed as applied;
  // the panel's Plan only is its own agent's, not the outside one's.
  sess->App->Agent()->SetProxyConfirm(false);
  host->SetPlanOnly(true);
  {
    peer p(cli("[11, 11]"));
    runUntilDone(p, [] {});
    EXPECT_TRUE(p.child->Wait().OK()) << p.out() << p.child->Stderr();
  }
  host->SetPlanOnly(false);
  bool appliedAtOnce = false;
  for (const auto& c : host->Cards({})) appliedAtOnce |= valueOf(c) == "[11, 11]" && c.State == aui::StateApplied;
  EXPECT_TRUE(appliedAtOnce);
  // A reset of the panel's conversation leaves the proxy's address and token alone.
  host->Reset();
  EXPECT_EQ(lockText(), lock);
}

// The back ends against the fake programs on PATH, which reach the bridge through the SDK:
// a whole conversation of text, tool steps, a card, a question, usage, compaction, an
// error with the token in it and the end of each turn.
class AgentBackEndPeer : public AgentBridgePeer {
 protected:
  void SetUp() override {
    const std::string data = std::string(std::getenv("VORN_TESTDATA") ? std::getenv("VORN_TESTDATA") : "testdata");
    const std::string bin = fs::absolute(data + "/agents/bin").string();
    env = std::make_unique<clitest::Env>(std::initializer_list<const char*>{"PATH", "VORN_MCP_CLIENT", "VORN_FAKE_FIXTURES"});
    clitest::Env::Set("PATH", (bin + ":" + std::getenv("PATH")).c_str());
    clitest::Env::Set("VORN_MCP_CLIENT", VORN_MCP_CLIENT);
    fixtures = fs::absolute(data + "/agents").string();
    AgentBridgePeer::SetUp();
  }
  // Sends the message and plays the user until the turn ends; the events in order.
  std::vector<aui::Event> turn(const std::string& message, int64_t keep) {
    EXPECT_TRUE(host->Send(message));
    std::vector<aui::Event> events;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < until) {
      EXPECT_TRUE(sess->Step());
      const size_t before = events.size();
      // The editor's Agent panel polls the host every frame: its events are this frame's.
      if (auto* panel = sess->App->AgentPanel())
        events.insert(events.end(), panel->Events().begin(), panel->Events().end());
      else
        events = host->Poll(std::move(events));
      for (const auto& c : host->Cards({}))
        if (c.State == aui::StatePending) host->Decide(c.ID, true);
      for (const auto& q : host->Questions({}))
        if (q.State == aui::StatePending) host->Answer(q.ID, {keep}, "");
      bool done = false;
      for (size_t i = before; i < events.size(); ++i)
        done |= events[i].Kind == aui::EventTurnDone || events[i].Kind == aui::EventError;
      if (done) break;
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    return events;
  }
  static std::string kinds(const std::vector<aui::Event>& es) {
    std::string s;
    for (const auto& e : es) s += std::to_string(int(e.Kind));
    return s;
  }
  static std::string texts(const std::vector<aui::Event>& es) {
    std::string s;
    for (const auto& e : es) s += std::to_string(int(e.Kind)) + " " + e.Tool + " " + e.Text + " | ";
    return s;
  }
  std::unique_ptr<clitest::Env> env;
  std::string fixtures;
};

class ClaudeBackEndPeer : public AgentBackEndPeer {
 protected:
  void SetUp() override {
    backend = app::agentui::backend::NewClaude();
    AgentBackEndPeer::SetUp();
    clitest::Env::Set("VORN_FAKE_FIXTURES", (fixtures + "/claude").c_str());
  }
};

TEST_F(ClaudeBackEndPeer, AWholeConversation) {
  auto events = turn("turn", 0);
  EXPECT_EQ(kinds(events), "550121212603") << "init, usage, text, three tool steps, compaction, text, the end";
  ASSERT_GE(events.size(), 10u);
  EXPECT_EQ(events[1].Tokens, 1500);
  EXPECT_EQ(events[4].Tool, "") << "Claude results name no tool";
  const auto step = host->Describe("scene_tree", events[3].Args, events[4].Result, events[4].Failed);
  EXPECT_EQ(step.Detail.Kind, aui::DetailTree);
  EXPECT_FALSE(step.Detail.Rows.empty());
  EXPECT_EQ(events[8].Result, "The user chose: Yes");
  EXPECT_EQ(events.back().Window, 200000);
  EXPECT_EQ(host->Diagnostics().State, "tools listed");
  EXPECT_EQ(host->Diagnostics().Last, "ask_user: OK");
  bool applied = false;
  for (const auto& c : host->Cards({})) applied |= c.State == aui::StateApplied && valueOf(c) == "[12, 12]";
  EXPECT_TRUE(applied);
  auto failed = turn("error", 0);
  ASSERT_GE(failed.size(), 2u) << texts(failed);
  EXPECT_EQ(kinds(failed).substr(kinds(failed).size() - 2), "43") << "the failure, then the end of the turn";
  const std::string err = failed[failed.size() - 2].Text;
  EXPECT_EQ(err.find(sess->agentBridge().value()->Token()), std::string::npos) << "the token is redacted";
  EXPECT_EQ(err, "the key [redacted] was refused");
  host->Close();
  EXPECT_FALSE(host->Running());
}

class CodexBackEndPeer : public AgentBackEndPeer {
 protected:
  void SetUp() override {
    backend = app::agentui::backend::NewCodex();
    AgentBackEndPeer::SetUp();
    clitest::Env::Set("VORN_FAKE_FIXTURES", (fixtures + "/codex").c_str());
  }
};

TEST_F(CodexBackEndPeer, AWholeConversationThroughTheEditorOnlyThread) {
  auto events = turn("turn", 1);
  EXPECT_EQ(kinds(events), "50121212563") << texts(events);
  ASSERT_GE(events.size(), 9u);
  EXPECT_EQ(events[7].Tool, "ask_user");
  EXPECT_EQ(events[7].Result, "The user chose: No");
  EXPECT_EQ(events[8].Window, 272000);
  EXPECT_EQ(events.back().Text, "completed");
  const auto conn = host->Diagnostics();
  EXPECT_EQ(conn.State, "verified") << "the thread reached this editor session";
  EXPECT_EQ(conn.Probe, "editor_scene_context: OK");
  EXPECT_EQ(conn.Vision, "supported");
  auto failed = turn("fail", 0);
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back().Kind, aui::EventError);
  EXPECT_EQ(failed.back().Text, "the model refused [redacted]");
  host->Close();
  EXPECT_FALSE(host->Running());
}

// The bridge's own rules, on the same headless editor without any outside program.
class AgentBridgeRules : public AgentBridgePeer {
 protected:
  // Runs fn on a worker while the test thread keeps the editor's frames going; its result.
  template <class F>
  auto offMain(F fn) {
    auto f = std::async(std::launch::async, fn);
    while (f.wait_for(0s) != std::future_status::ready) {
      EXPECT_TRUE(sess->Step());
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    return f.get();
  }
  app::edit::agentbridge::Bridge* bridge() {
    auto b = sess->agentBridge();
    EXPECT_TRUE(b);
    return *b;
  }
  static app::agent::Args args(nlohmann::json j) { return app::agent::Args(app::agent::Json::parse(j.dump())); }
  // Steps until the shell shows a question dialog; its question.
  editor::core::context::Question dialog() {
    for (int i = 0; i < 2000; ++i) {
      EXPECT_TRUE(sess->Step());
      for (const auto& m : sess->App->Modals())
        if (m.kind == editor::shell::modalAsk) return m.ask;
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    ADD_FAILURE() << "no dialog";
    return {};
  }
};

TEST_F(AgentBridgeRules, AHopTheMainThreadNeverTookNeverRunsLater) {
  sess->Close();
  sess.reset();
  auto p = project::Load(root);
  app::edit::Config cfg;
  cfg.Headless = true;
  cfg.Systems = &systems;
  cfg.Logger = core::log::New({});
  cfg.AgentBackend = app::agentui::backend::NewClaude();
  cfg.AgentMainTimeout = 200ms;
  sess = std::move(*app::edit::Open(*p, cfg));
  ASSERT_TRUE(sess->Step());
  auto* b = bridge();
  // The main thread is busy for longer than the limit: the write is refused and never made.
  auto late = std::async(std::launch::async, [b] {
    return b->Run("scene.set", args({{"file", "scenes/main.vnscene"}, {"node", "Sprite"}, {"path", "transform.position"},
                                      {"value", "[5, 5]"}}));
  });
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  auto r = late.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "the editor did not answer in time");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sess->Step());
  EXPECT_TRUE(b->Proposals().empty()) << "nothing was filed after the agent was told nothing was";

  // Approved, then the main thread is busy past the limit: the application never runs and
  // the card says so instead of reading "applying…" for ever.
  auto approved = std::async(std::launch::async, [b] {
    return b->Run("scene.set", args({{"file", "scenes/main.vnscene"}, {"node", "Sprite"}, {"path", "transform.position"},
                                      {"value", "[6, 6]"}}));
  });
  for (int i = 0; i < 2000 && b->Pending().empty(); ++i) {
    ASSERT_TRUE(sess->Step());
    sess->Engine()->Jobs()->WaitMain(5ms);
  }
  ASSERT_EQ(b->Pending().size(), 1u);
  const auto card = b->Pending().front();
  auto* active = sess->App->Documents()->Active();
  ASSERT_NE(active, nullptr);
  const uint64_t version = active->History.Version();
  ASSERT_TRUE(b->Decide(card->ID, true));
  ASSERT_EQ(approved.wait_for(5s), std::future_status::ready);
  auto late2 = approved.get();
  ASSERT_FALSE(late2);
  EXPECT_EQ(late2.error().Text(), "the editor did not answer in time");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sess->Step());
  EXPECT_EQ(card->State, app::edit::agentbridge::StateFailed);
  EXPECT_EQ(card->Err, "the editor did not answer in time; nothing was applied");
  EXPECT_EQ(active->History.Version(), version) << "nothing was applied";
}

// The editor closes while two exports asked through the endpoint wait for the user's
// permission: the session's close ends them, and no request touches the bridge after it.
TEST_F(AgentBridgeRules, ClosingTheSessionEndsTheExportsWaitingForPermission) {
  auto* b = bridge();
  const auto to = core::http::ParseLoopback(b->URL());
  ASSERT_TRUE(to);
  auto first = clitest::PostExport(*to, b->Token(), "linux");
  auto second = clitest::PostExport(*to, b->Token(), "linux");
  size_t asked = 0;
  for (int i = 0; i < 4000 && asked < 2; ++i) {
    ASSERT_TRUE(sess->Step());
    asked = 0;
    for (const auto& m : sess->App->Modals()) asked += m.kind == editor::shell::modalAsk;
    sess->Engine()->Jobs()->WaitMain(5ms);
  }
  ASSERT_EQ(asked, 2u);
  sess->Close();
  sess.reset();
  for (auto* f : {&first, &second}) {
    ASSERT_EQ(f->wait_for(30s), std::future_status::ready);
    auto got = f->get();
    if (got) EXPECT_NE(got->Body.find("the editor closed the agent session"), std::string::npos) << got->Body;
  }
}

TEST_F(AgentBridgeRules, QuestionsAnswersAndPermissions) {
  auto* b = bridge();
  auto asked = std::async(std::launch::async, [b] {
    return b->Cards().Ask(args({{"question", "Pick"}, {"options", {{{"label", "A"}}, {{"label", ""}}, {{"label", "B"}}, {{"label", "C"}}}}}));
  });
  while (b->Questions().empty()) ASSERT_TRUE(sess->Step());
  const int64_t id = b->Questions()[0]->ID;
  ASSERT_TRUE(b->Answer(id, {0, 2, 9}, "and more"));
  EXPECT_EQ(b->Answer(id, {0}, "").error().Text(), "the question is no longer waiting");
  EXPECT_EQ(asked.get(), (std::pair<std::string, bool>{"The user chose: A; C. They added: and more", false}))
      << "the unlabelled option is skipped; an index out of range is ignored";
  EXPECT_EQ(b->Cards().Ask(args({{"question", "  "}, {"options", {{{"label", "A"}}}}})).first,
            "ask_user needs a question and at least one option");
  auto dismissed = std::async(std::launch::async, [b] { return b->Cards().Ask(args({{"question", "Q"}, {"options", {{{"label", "A"}}}}})); });
  while (b->Questions().size() < 2) ASSERT_TRUE(sess->Step());
  ASSERT_TRUE(b->Answer(b->Questions()[1]->ID, {}, ""));
  EXPECT_EQ(dismissed.get().first, "the user dismissed the question; ask in your answer instead");

  // A permission dialog: Plan only turned on while it is open ends the wait.
  const uint64_t gen = b->Generation();
  auto permit = std::async(std::launch::async, [b, gen] { return b->askPermit("Export?", gen, "export:web", false); });
  auto q = dialog();
  EXPECT_EQ(q.Title, "Agent project operation");
  EXPECT_EQ(q.Buttons, (std::vector<std::string>{"Allow once", "Allow session", "Deny"}));
  b->SetPlanOnly(true);
  ASSERT_EQ(permit.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(permit.get().error().Text(), "the agent conversation was cancelled; nothing was applied");
  b->SetPlanOnly(false);
  sess->App->answer(2);  // the dialog stays until answered; the answer goes nowhere
  // Allowed for the session: the same scope does not ask again until the conversation changes.
  auto again = std::async(std::launch::async, [b, gen] { return b->askPermit("Export?", gen, "export:web", false); });
  dialog();
  sess->App->answer(1);
  EXPECT_TRUE(offMain([&] { return again.get(); }));
  EXPECT_TRUE(b->askPermit("Export?", gen, "export:web", false)) << "remembered for the session";
  b->RejectAll();
  EXPECT_EQ(b->askPermit("Export?", gen, "export:web", false).error().Text(),
            "the agent conversation was cancelled; nothing was applied");
  // A playtest question without a stored trust offers two buttons; the second declines.
  auto play = std::async(std::launch::async, [b] { return b->askPermit("Play?", b->Generation(), "", true); });
  EXPECT_EQ(dialog().Buttons.size(), 2u);
  sess->App->answer(1);
  EXPECT_EQ(offMain([&] { return play.get(); }).error().Text(), "user declined project operation");
}

TEST_F(AgentBridgeRules, ProposalsAreKeptTrimmedAndUndoneOnlyWhileLast) {
  auto* b = bridge();
  const auto* set = app::agent::Find("scene.set");
  ASSERT_NE(set, nullptr);
  auto propose = [&](int i) {
    auto p = b->Cards().Preview(*set, args({{"file", "scenes/main.vnscene"}, {"node", "Sprite"}, {"path", "transform.position"},
                                    {"value", "[" + std::to_string(i) + ", 0]"}}),
                        "", false);
    EXPECT_TRUE(p) << (p ? "" : p.error().Text());
    return p ? *p : nullptr;
  };
  auto first = propose(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(b->Decide(first->ID, true));
  EXPECT_FALSE(b->Decide(first->ID, false)) << "decided once";
  ASSERT_TRUE(b->Cards().Apply(*first));
  EXPECT_TRUE(b->CanUndo(first->ID));
  auto second = propose(2);
  b->Decide(second->ID, false);
  EXPECT_TRUE(b->CanUndo(first->ID)) << "a rejected card changes nothing";
  auto third = propose(3);
  b->Decide(third->ID, true);
  ASSERT_TRUE(b->Cards().Apply(*third));
  EXPECT_FALSE(b->CanUndo(first->ID));
  EXPECT_EQ(b->Undo(first->ID).error().Text(), "this change is no longer the last step; undo it with Edit \u2192 Undo");
  ASSERT_TRUE(b->Undo(third->ID));
  EXPECT_EQ(third->State, app::edit::agentbridge::StateUndone);
  // 200 decided ones are kept; the next drops the oldest decided, never a waiting one.
  for (int i = 4; i < 202; ++i) b->Decide(propose(i)->ID, false);
  EXPECT_EQ(b->Proposals().size(), 200u);
  EXPECT_NE(b->Proposals().front()->ID, first->ID);
  for (int i = 0; i < 201; ++i) propose(1000 + i);
  EXPECT_EQ(b->Pending().size(), 201u) << "waiting proposals are never dropped";
  b->RejectAll();
  EXPECT_TRUE(b->Pending().empty());
}

// Cards of one scene decided one after another: a card still applies after another was
// applied and undone, and over a change to another node; one whose value changed under it
// since its preview is refused, and nothing of it is applied.
TEST_F(AgentBridgeRules, ACardAppliesOverChangesThatDoNotTouchWhatItChanges) {
  auto* b = bridge();
  const auto* set = app::agent::Find("scene.set");
  ASSERT_NE(set, nullptr);
  auto propose = [&](const char* node, const char* value) {
    auto p = b->Cards().Preview(*set, args({{"file", "scenes/main.vnscene"}, {"node", node}, {"path", "transform.position"},
                                    {"value", value}}),
                        "via CLI", false);
    EXPECT_TRUE(p) << (p ? "" : p.error().Text());
    return p ? *p : nullptr;
  };
  auto decideApply = [&](const std::shared_ptr<app::edit::agentbridge::Proposal>& p) {
    EXPECT_TRUE(b->Decide(p->ID, true));
    return b->Cards().Apply(*p);
  };
  auto first = propose("Sprite", "[1, 2]"), camera = propose("Camera", "[3, 4]"), second = propose("Sprite", "[5, 6]"),
       stale = propose("Sprite", "[7, 8]");
  ASSERT_TRUE(first && camera && second && stale);
  ASSERT_TRUE(decideApply(first));
  ASSERT_TRUE(b->Undo(first->ID));
  auto again = decideApply(second);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(second->State, app::edit::agentbridge::StateApplied) << "the first card was undone: the second applies";
  auto other = decideApply(camera);
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_EQ(camera->State, app::edit::agentbridge::StateApplied) << "another node's change does not touch it";
  const uint64_t version = doc->History.Version();
  auto refused = decideApply(stale);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "document changed while awaiting approval; inspect it and ask again");
  EXPECT_EQ(stale->State, app::edit::agentbridge::StateFailed);
  EXPECT_EQ(doc->History.Version(), version) << "nothing of the refused card was applied";
  auto [labels, redo] = doc->History.Labels(2);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0], "via CLI: Set");
}

// Two cards that each add a node to one scene: the second still applies after the first,
// though its repeated dry run gives its new node another identity than its preview did.
TEST_F(AgentBridgeRules, CardsThatAddNodesApplyOneAfterAnother) {
  auto* b = bridge();
  const auto* add = app::agent::Find("scene.add-node");
  ASSERT_NE(add, nullptr);
  auto propose = [&](const char* name) {
    auto p = b->Cards().Preview(*add, args({{"file", "scenes/main.vnscene"}, {"name", name}}), "via CLI", false);
    EXPECT_TRUE(p) << (p ? "" : p.error().Text());
    return p ? *p : nullptr;
  };
  auto one = propose("AgentOne"), two = propose("AgentTwo");
  ASSERT_TRUE(one && two);
  for (const auto& p : {one, two}) {
    ASSERT_TRUE(b->Decide(p->ID, true));
    auto done = b->Cards().Apply(*p);
    ASSERT_TRUE(done) << done.error().Text();
    EXPECT_EQ(p->State, app::edit::agentbridge::StateApplied);
  }
  auto* sc = doc->Scene();
  EXPECT_FALSE(sc->Child(sc->Root(), "AgentOne").IsZero());
  EXPECT_FALSE(sc->Child(sc->Root(), "AgentTwo").IsZero());
}

// The kit session the bridge attaches borrows the editor's script bindings: schema show
// through the editor lists a component's script methods as the command line does.
TEST_F(AgentBridgeRules, SchemaShowThroughTheEditorListsScriptMethods) {
  auto* b = bridge();
  auto [out, err] = app::agent::Run(*b->Kit(), "schema.show", args({{"type", "Body2D"}}));
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(out && out->Value);
  const auto value = nlohmann::json::parse(out->Value->dump());
  ASSERT_TRUE(value.contains("methods")) << value.dump(2);
  bool impulse = false;
  for (const auto& m : value["methods"]) impulse |= m.dump().find("ApplyImpulse") != std::string::npos;
  EXPECT_TRUE(impulse) << value["methods"].dump(2);
}

TEST_F(AgentBridgeRules, SceneContextAndDocumentOperations) {
  auto* b = bridge();
  auto* sc = doc->Scene();
  for (int i = 0; i < 45; ++i) sc->Create(sc->Root(), "N" + std::to_string(i));
  std::vector<core::ids::NodeID> picked;
  for (int i = 0; i < 9; ++i) picked.push_back(sc->ID(sc->Find(sc->Root(), "N" + std::to_string(i))));
  sess->App->Context()->Select(picked);
  auto ctx = nlohmann::json::parse(b->sceneContext(true));
  EXPECT_EQ(ctx["selected"].size(), 8u);
  EXPECT_EQ(ctx["nodes"].size(), 40u);
  EXPECT_EQ(ctx["truncated"], true);
  EXPECT_EQ(ctx["binding"], b->Binding());
  auto brief = nlohmann::json::parse(b->sceneContext(false));
  EXPECT_EQ(brief.size(), 5u) << brief.dump();
  // Saving a clean document asks nothing and says there is nothing to do.
  doc->History.MarkSaved();
  auto r = offMain([b] { return b->documentOperation(args({{"file", "scenes/main.vnscene"}}), "save"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "nothing to save in scenes/main.vnscene");
  auto outside = offMain([b] { return b->documentOperation(args({{"file", "../x.vnscene"}}), "undo"); });
  EXPECT_NE(outside.error().Text().find("the path is outside the project"), std::string::npos);
  // A document that changes while the question is open is left alone.
  doc->MarkDirty();
  auto pending = std::async(std::launch::async, [b] { return b->documentOperation(args({{"file", "scenes/main.vnscene"}}), "save"); });
  EXPECT_NE(dialog().Message.find("Save the open document scenes/main.vnscene?"), std::string::npos);
  ASSERT_TRUE(app::agent::Run(*b->Kit(), "scene.set", args({{"file", "scenes/main.vnscene"}, {"node", "N1"},
                                                             {"path", "transform.position"}, {"value", "[1, 1]"}})).first);
  sess->App->answer(0);
  while (pending.wait_for(0s) != std::future_status::ready) ASSERT_TRUE(sess->Step());
  auto refused = pending.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "document changed while awaiting approval; inspect it and ask again");
}

// The binding changes with every conversation; a dry run needs no card, even under Plan
// only; a read the user cancelled before the main thread took it answers that it was.
TEST_F(AgentBridgeRules, BindingsDryRunsAndCancelledReads) {
  auto* b = bridge();
  const std::string first = b->Binding();
  EXPECT_EQ(first.size(), 26u);
  EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << first;
  b->Rebind();
  EXPECT_NE(b->Binding(), first);

  const nlohmann::json set = {{"file", "scenes/main.vnscene"}, {"node", "Sprite"}, {"path", "transform.position"},
                              {"value", "[9, 9]"}};
  const uint64_t version0 = doc->History.Version();
  b->SetPlanOnly(true);
  auto refused = offMain([&] { return b->Run("scene.set", args(set)); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the user turned on Plan only: describe the changes and their order instead of making them");
  nlohmann::json dry = set;
  dry["dry-run"] = true;
  auto preview = offMain([&] { return b->Run("scene.set", args(dry)); });
  ASSERT_TRUE(preview) << preview.error().Text();
  EXPECT_TRUE((*preview)->DryRun);
  EXPECT_TRUE(b->Proposals().empty()) << "a dry run is answered at once, without a card";
  EXPECT_EQ(doc->History.Version(), version0);
  b->SetPlanOnly(false);

  // The read is queued for the main thread, the conversation is cancelled, then the frame runs.
  auto read = std::async(std::launch::async, [b] { return b->Run("scene.tree", args({{"file", "scenes/main.vnscene"}})); });
  std::this_thread::sleep_for(100ms);
  sess->Engine()->Jobs()->WaitMain(10s);  // returns once the read's hop is queued
  b->RejectAll();
  auto late = offMain([&] { return read.get(); });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "the agent conversation was cancelled; nothing was applied");
}

// A file write the kit makes through the editor is one undo step of the active scene that
// reloads the clean open buffer; a buffer with unsaved changes is never written behind.
TEST_F(AgentBridgeRules, FileWritesAreUndoStepsAndSpareUnsavedBuffers) {
  auto* b = bridge();
  const std::string rel = "scripts/game/game.vns", path = root + "/" + rel;
  const std::string before = clitest::ReadFile(path), after = before + "\n// the agent's line\n";
  auto* docs = sess->App->Context()->Docs;
  auto open = docs->OpenScript(rel);
  ASSERT_TRUE(open) << open.error().Text();
  auto* script = *open;
  const int depth0 = doc->History.Cursor();

  auto written = b->Host().WriteFile(rel, before, after, "Edit " + rel);
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(clitest::ReadFile(path), after);
  EXPECT_EQ(script->Code->Bytes(), after) << "the clean open buffer follows the file";
  EXPECT_EQ(doc->History.Cursor(), depth0 + 1);
  auto [labels, redo] = doc->History.Labels(1);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "Agent: Edit " + rel);
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(clitest::ReadFile(path), before) << "undo writes the earlier bytes back";

  script->Code->Replace(0, 0, "// mine\n");
  ASSERT_TRUE(script->Dirty());
  auto refused = b->Host().WriteFile(rel, before, after, "Edit " + rel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), rel + " has unsaved changes in the editor; save it first");
  EXPECT_EQ(clitest::ReadFile(path), before);
  EXPECT_EQ(doc->History.Cursor(), depth0) << "a refused write leaves no step";
}

// The real editor program under a private X server with Mesa: an outside agent's SDK
// client reaches it through `vorn mcp` and the proxy its lock names.
TEST(AgentEditorProgram, AnOutsideAgentReachesTheRunningEditorThroughItsProxy) {
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::Dir d;
  ASSERT_EQ(clitest::Exec({"new", "game"}, d.path).code, 0);
  const std::string root = d.path + "/game";
  std::map<std::string, std::string> env = {{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                            {"SDL_AUDIODRIVER", "dummy"}, {"XDG_CONFIG_HOME", d.path}};
  std::string relayOut, relayErr;
  bool relayOK = false;
  clitest::Captured r = clitest::Exec({"edit", root, "-hidden"}, d.path, env, 180, [&](pid_t pid) {
    // The editor is up once its lock names the proxy.
    auto named = [&] {
      std::ifstream in(root + "/.vorn/editor.lock");
      return std::string(std::istreambuf_iterator<char>(in), {}).find("\nproxy=") != std::string::npos;
    };
    for (int i = 0; i < 2400 && !named(); ++i) std::this_thread::sleep_for(50ms);
    proc::Spec s;
    s.Program = "node";
    s.Args = {std::string(VORN_MCP_CLIENT) + "/bridge.mjs", "relay-read", VORN_EXE, root};
    s.Dir = VORN_MCP_CLIENT;
    peer relay(s);
    if (relay.child) {
      relayOK = relay.child->Wait().OK();
      relay.reader.join();
      relayOut = relay.out();
      relayErr = relay.child->Stderr();
    }
    ::kill(pid, SIGTERM);
  });
  EXPECT_TRUE(relayOK) << relayOut << relayErr;
  EXPECT_NE(relayOut.find("the running editor answered through its proxy"), std::string::npos) << relayOut;
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock"));
}

}  // namespace
}  // namespace vorn::cmd
