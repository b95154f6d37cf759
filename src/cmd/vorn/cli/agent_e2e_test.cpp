// The editor's agent bridge with real peers: the official MCP TypeScript SDK client plays
// the agent against the endpoint of a headless editor session (the null device) while the
// test plays the user through the agent host: it applies, rejects or leaves the cards and
// answers the questions. The outside-agent proxy is driven by the built program's agent
// command line and its `vorn mcp` relay while the editor holds the project.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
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
    cfg.AgentTimeout = 3000ms;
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
    for (const auto& c : cards) {
      if (c.State != aui::StatePending) continue;
      const std::string v = valueOf(c);
      if (v == "[6, 6]" || v == "[7, 7]") ++waiting67;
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
        auto* sc = doc->Scene();
        sc->SetName(sc->Find(sc->Root(), "Camera"), "Camera2");
        host->Decide(c.ID, true);
      } else {
        continue;  // left waiting
      }
      handled.insert(c.ID);
    }
    if (waiting67 == 2 && !reset) {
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
  EXPECT_EQ(doc->History.Cursor(), depth0 + 2);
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

  // Without the preference, an outside write is applied at once and listed as applied.
  sess->App->Agent()->SetProxyConfirm(false);
  {
    peer p(cli("[11, 11]"));
    runUntilDone(p, [] {});
    EXPECT_TRUE(p.child->Wait().OK()) << p.out() << p.child->Stderr();
  }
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

}  // namespace
}  // namespace vorn::cmd
