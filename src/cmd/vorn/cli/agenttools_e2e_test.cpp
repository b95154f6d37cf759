// The bridge's late editor tools on a headless editor session: each tool is called the way
// the endpoint calls it (its record's handler, on a request task) while the test keeps the
// editor's frames going and plays the user in the permission dialogs. The bridge under test
// is started over the session's editor with fakes for the export service, the project
// creator, the view capture and the playtest runner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/export/seal.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/launch.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace svc = vorn::editor::core::services;
namespace bridgens = vorn::app::edit::agentbridge;
using namespace std::chrono_literals;

// An export service that writes a tiny game into the folder it is given and launches a
// copy checked against the seal, as the editor's does.
struct fakeExports final : svc::Exporter, svc::AgentLauncher {
  int prepared = 0;
  bool blocked = false;
  std::string answerOut;  // non-empty: the report names this folder instead
  std::vector<std::string> launched;

  std::vector<engine::problems::Diagnostic> Check(const svc::PreparedSnapshot&, std::string_view) override { return {}; }
  core::errs::Result<svc::ExportReport> Export(const svc::PreparedSnapshot& s, const svc::ExportRequest& r,
                                               const std::function<void(float, std::string_view)>& progress) override {
    EXPECT_TRUE(s != nullptr) << "the snapshot taken on the main thread";
    EXPECT_EQ(r.Profile, "release");
    progress(0.5f, "half");
    std::ofstream(r.Out + "/game.bin") << "game for " << r.Target;
    std::ofstream(r.Out + "/data.pak") << "data";
    svc::ExportReport rep;
    rep.Out = answerOut.empty() ? r.Out + "/" : answerOut;
    rep.Lines = {{"Target", r.Target}};
    if (blocked) {
      rep.Blocked = true;
      rep.Issues.push_back({.Owner = "export", .Code = "EXP001", .Severity = 2, .Message = "missing icon"});
    }
    return rep;
  }
  std::string Out(std::string_view, std::string_view) override { return {}; }
  svc::PreparedSnapshot Prepare() override {
    ++prepared;
    return std::make_shared<int>(prepared);
  }
  core::errs::Status Reveal(std::string_view) override { return {}; }
  std::vector<std::string> Targets() override { return {"host", "linux", "windows", "darwin", "web"}; }
  core::errs::Status RunVerified(const std::string& out, std::string_view, const std::function<bool()>& valid,
                                 const std::array<uint8_t, 32>& seal) override {
    auto copy = app::exporter::VerifiedCopy(out, seal);
    if (!copy) return std::unexpected(copy.error());
    fs::remove_all(*copy);
    if (valid && !valid()) return std::unexpected(core::errs::Plain("export request expired"));
    launched.push_back(out);
    return {};
  }
  void CloseAgentPreview() override {}
};

class AgentTools : public ::testing::Test {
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
    cfg.AgentBackend = app::agentui::backend::NewClaude();  // the shell's agent services with it
    auto s = app::edit::Open(*p, cfg);
    ASSERT_TRUE(s) << s.error().Text();
    sess = std::move(*s);
    ASSERT_TRUE(sess->Step());
    doc = sess->App->Documents()->Active();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    if (bridge) bridge->Close();
    bridge.reset();
    if (sess) sess->Close();
  }

  // A bridge over the session's editor; config fills in what the test fakes.
  bridgens::Bridge* start(bridgens::Config c = {}) {
    c.Ctx = sess->App->Context();
    c.Modules = sess->Host->Modules;
    c.Bindings = sess->Host->Bindings;
    if (auto hp = sess->Host->Pipeline; hp && hp->Sources() != nullptr)
      c.Pipeline = std::shared_ptr<asset::pipeline::Pipeline>(hp, hp->Sources());
    auto* jobs = sess->Engine()->Jobs();
    c.OnMain = [jobs](std::function<void()> fn) { jobs->OnMain(std::move(fn)); };
    c.MainTimeout = 20s;
    c.Timeout = 60s;
    auto b = bridgens::Bridge::Start(std::move(c));
    EXPECT_TRUE(b) << b.error().Text();
    bridge = b ? *b : nullptr;
    return bridge.get();
  }

  // Calls an editor-only tool as the endpoint does, on a task of its own, while the test
  // keeps the frames going and presses the dialog buttons given, one per dialog shown.
  struct called {
    core::errs::Result<std::shared_ptr<app::agent::Output>> out = std::unexpected(core::errs::Error());
    std::vector<editor::core::context::Question> dialogs;
    std::string err() const { return out ? std::string() : out.error().Text(); }
  };
  called call(std::string_view name, nlohmann::json args, std::vector<int> buttons = {}) {
    called c;
    const app::agent::mcp::Tool* tool = nullptr;
    const auto tools = bridge->tools();
    for (const auto& t : tools)
      if (t.Name == name) tool = &t;
    if (tool == nullptr || !tool->Output) {
      ADD_FAILURE() << "no output tool " << name;
      return c;
    }
    const app::agent::Args a(app::agent::Json::parse(args.dump()));
    auto f = std::async(std::launch::async, [tool, a] { return tool->Output(a); });
    size_t pressed = 0;
    while (f.wait_for(0s) != std::future_status::ready) {
      EXPECT_TRUE(sess->Step());
      for (const auto& m : sess->App->Modals())
        if (m.kind == editor::shell::modalAsk) {
          c.dialogs.push_back(m.ask);
          if (pressed < buttons.size()) {
            sess->App->answer(buttons[pressed++]);
          } else {
            ADD_FAILURE() << "a dialog nobody expected: " << m.ask.Message;
            sess->App->answer(int(m.ask.Buttons.size()) - 1);
          }
          break;
        }
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    c.out = f.get();
    return c;
  }
  static nlohmann::json value(const called& c) {
    return c.out && (*c.out)->Value ? nlohmann::json::parse((*c.out)->Value->dump()) : nlohmann::json();
  }

  clitest::Dir d;
  std::string root;
  app::Subsystems systems;
  std::unique_ptr<app::edit::Session> sess;
  editor::core::document::SceneDocument* doc = nullptr;
  std::shared_ptr<bridgens::Bridge> bridge;
};

TEST_F(AgentTools, AnEmptyProjectIsCreatedBesideThisOneAndSwitchedTo) {
  std::vector<std::string> created, switched;
  bridgens::Config c;
  c.NewEmptyProject = [&](std::string_view folder) -> core::errs::Result<std::string> {
    created.emplace_back(folder);
    std::ofstream(std::string(folder) + "/project.vorn") << "project {}\n";
    return std::string(folder);
  };
  c.SwitchProject = [&](std::string_view folder) { switched.emplace_back(folder); };
  start(std::move(c));
  // Names the folder rule refuses are refused before any dialog.
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("_x"), std::string("-x"),
                                std::string("a b"), std::string("../x")}) {
    auto r = call("project_create_empty", {{"name", bad}});
    EXPECT_EQ(r.err(), "use a project name with 1\u201364 letters, digits, underscores or hyphens") << bad;
    EXPECT_TRUE(r.dialogs.empty()) << bad;
  }
  const std::string fresh = d.path + "/second";
  // 64 characters pass the rule and reach the dialog, whose second button denies.
  auto made = call("project_create_empty", {{"name", std::string(64, 'b')}}, {1});
  EXPECT_EQ(made.err(), "user declined project operation");
  made = call("project_create_empty", {{"name", "second"}}, {0});
  ASSERT_TRUE(made.out) << made.err();
  ASSERT_EQ(made.dialogs.size(), 1u);
  EXPECT_EQ(made.dialogs[0].Buttons, (std::vector<std::string>{"Allow once", "Deny"}));
  EXPECT_EQ(made.dialogs[0].Message, "Create and open an empty project at " + fresh + "?\n" + root);
  EXPECT_EQ(value(made), (nlohmann::json{{"project", fresh},
                                         {"session", "open the new project to start a separately bound conversation"}}));
  EXPECT_EQ(created, std::vector<std::string>{fresh});
  EXPECT_EQ(switched, std::vector<std::string>{fresh});
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An existing folder fails after the permission, naming the operation; nothing switches.
  auto again = call("project_create_empty", {{"name", "game"}}, {0});
  EXPECT_EQ(again.err(), "mkdir " + root + ": File exists");
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(switched.size(), 1u);
}

TEST_F(AgentTools, ProjectCreationNeedsACreator) {
  start();
  EXPECT_EQ(call("project_create_empty", {{"name", "x"}}).err(), "project creator unavailable");
}

TEST_F(AgentTools, SaveAllSavesEveryOpenDocumentAfterThePermission) {
  start();
  const std::string scenePath = root + "/" + doc->Path, before = clitest::ReadFile(scenePath);
  auto* sc = doc->Scene();
  sc->Create(sc->Root(), "Added");
  doc->MarkDirty();
  auto denied = call("project_save_documents", nlohmann::json::object(), {1});
  EXPECT_EQ(denied.err(), "user declined project operation");
  EXPECT_TRUE(doc->Dirty());
  auto saved = call("project_save_documents", nlohmann::json::object(), {0});
  ASSERT_TRUE(saved.out) << saved.err();
  EXPECT_EQ(value(saved), "saved");
  ASSERT_EQ(saved.dialogs.size(), 1u);
  EXPECT_TRUE(saved.dialogs[0].Message.starts_with("Save all open project documents?\n"));
  EXPECT_FALSE(doc->Dirty());
  EXPECT_NE(clitest::ReadFile(scenePath), before);
  EXPECT_NE(clitest::ReadFile(scenePath).find("Added"), std::string::npos);
}

TEST_F(AgentTools, ExportsGoToFreshFoldersAndOnlyTheSealedExportLaunches) {
  auto exports = std::make_shared<fakeExports>();
  bridgens::Config c;
  c.Exporter = exports;
  auto* b = start(std::move(c));
  // Refusals before any dialog.
  EXPECT_EQ(call("project_export_game", {{"target", "ps5"}}).err(), "unsupported export target");
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(), "no runnable export from this conversation");
  sess->App->Context()->Project->Native = true;
  EXPECT_EQ(call("project_export_game", {{"target", "linux"}}).err(),
            "projects with native code require the editor's manual export flow");
  sess->App->Context()->Project->Native = false;

  // An unsaved scene refuses after the permission, before the snapshot.
  doc->MarkDirty();
  auto unsaved = call("project_export_game", {{"target", "linux"}}, {0});
  EXPECT_EQ(unsaved.err(), "save open documents before exporting");
  ASSERT_EQ(unsaved.dialogs.size(), 1u);
  EXPECT_EQ(unsaved.dialogs[0].Buttons, (std::vector<std::string>{"Allow once", "Allow session", "Deny"}));
  EXPECT_TRUE(unsaved.dialogs[0].Message.starts_with("Build a linux release export of this project?\n"));
  EXPECT_EQ(exports->prepared, 0);
  ASSERT_TRUE(sess->App->Context()->Docs->Save(doc->ID));

  // Allowed for the session: the second export to the same target does not ask.
  auto first = call("project_export_game", {{"target", "linux"}}, {1});
  ASSERT_TRUE(first.out) << first.err();
  auto second = call("project_export_game", {{"target", "linux"}});
  ASSERT_TRUE(second.out) << second.err();
  EXPECT_TRUE(second.dialogs.empty());
  // The report is answered as the service gave it (its folder with a trailing slash here).
  auto folder = [](std::string s) { return s.ends_with('/') ? s.substr(0, s.size() - 1) : s; };
  const std::string one = folder(value(first)["Out"]), two = folder(value(second)["Out"]);
  EXPECT_NE(one, two);
  for (const auto& out : {one, two}) {
    EXPECT_EQ(fs::path(out).parent_path(), fs::path(root) / "exports");
    EXPECT_TRUE(fs::path(out).filename().string().starts_with("agent-linux-")) << out;
    EXPECT_TRUE(fs::exists(out + "/game.bin"));
  }
  EXPECT_EQ(value(first)["Lines"], (nlohmann::json::array({{"Target", "linux"}})));
  EXPECT_EQ(value(first)["Blocked"], false);

  // The launch runs the last export; allowed for the session, the next one does not ask.
  auto run = call("project_run_export", nlohmann::json::object(), {1});
  ASSERT_TRUE(run.out) << run.err();
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].Message, "Launch the exported game at " + two + "?\n" + root);
  EXPECT_EQ(value(run), (nlohmann::json{{"launched", two}, {"target", "linux"}}));
  EXPECT_EQ(exports->launched, std::vector<std::string>{two});
  // A file of the export replaced since: the seal check refuses the launch.
  std::ofstream(two + "/game.bin") << "something else";
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(),
            "export contents changed; export again before launch");
  EXPECT_EQ(exports->launched.size(), 1u);
  // A new conversation cannot run the earlier one's export, nor use its grants.
  b->RejectAll();
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(), "no runnable export from this conversation");
  auto asks = call("project_export_game", {{"target", "linux"}}, {2});
  EXPECT_EQ(asks.err(), "user declined project operation");
  EXPECT_EQ(asks.dialogs.size(), 1u);
}

TEST_F(AgentTools, ExportsThatDoNotLandWhereAskedAreRefused) {
  auto exports = std::make_shared<fakeExports>();
  bridgens::Config c;
  c.Exporter = exports;
  start(std::move(c));
  exports->blocked = true;
  auto blocked = call("project_export_game", {{"target", "web"}}, {1});
  EXPECT_TRUE(blocked.err().starts_with("strict export blocked: ")) << blocked.err();
  EXPECT_NE(blocked.err().find("\"code\":\"EXP001\""), std::string::npos) << blocked.err();
  EXPECT_NE(blocked.err().find("missing icon"), std::string::npos) << blocked.err();
  exports->blocked = false;
  exports->answerOut = root + "/exports/elsewhere";
  EXPECT_EQ(call("project_export_game", {{"target", "web"}}).err(), "export returned an unexpected destination");
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(), "no runnable export from this conversation")
      << "a failed export leaves nothing to launch";
  // An exports folder that is a link leads out of the project.
  fs::remove_all(root + "/exports");
  fs::create_directories(d.path + "/outside");
  fs::create_directory_symlink(d.path + "/outside", root + "/exports");
  exports->answerOut.clear();
  EXPECT_EQ(call("project_export_game", {{"target", "web"}}).err(),
            "exports must be a project-local directory, not a symlink");
  EXPECT_TRUE(fs::is_empty(d.path + "/outside"));
}

}  // namespace
}  // namespace vorn::cmd
