// The bridge's late editor tools on a headless editor session: each tool is called the way
// the endpoint calls it (its record's handler, on a request task) while the test keeps the
// editor's frames going and plays the user in the permission dialogs. The bridge under test
// is started over the session's editor with fakes for the export service, the project
// creator, the view capture and the playtest runner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/agentcall_test.hpp"
#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/report.hpp"
#include "vorn/app/agent/run.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/visual.hpp"
#include "vorn/app/edit/agentrun.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/export/seal.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/http/http.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/agentui/trust.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/services/launch.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace svc = vorn::editor::core::services;
namespace bridgens = vorn::app::edit::agentbridge;
using namespace std::chrono_literals;

// An export service that writes a tiny game into the folder it is given and launches a
// copy checked against the seal, as the editor's does.
struct fakeExports final : svc::Exporter, svc::AgentLauncher {
  // Counts the snapshots taken. The bridge test reads it to show that a refusal came before the
  // snapshot: with an unsaved scene the count must still be 0 after the permission was given.
  int prepared = 0;
  // Makes Export hand back a report marked as blocked. The files are written all the same, so a
  // refusal seen by the test comes from the report and not from an empty folder.
  bool blocked = false;
  std::string answerOut;  // non-empty: the report names this folder instead
  // The folders whose launch got through both the seal check and the validity callback, in order.
  // A refused launch adds nothing, which is how the tests tell a refusal from a launch.
  std::vector<std::string> launched;
  // Atomic because Export sets it on the request's thread while the test's thread polls it between
  // frames. Nothing sets it back, so it tells that some export has begun, not that one is running
  // now.
  std::atomic<bool> exporting{false};
  std::shared_future<void> hold;  // when valid, Export waits for it

  std::vector<engine::problems::Diagnostic> Check(const svc::PreparedSnapshot&, std::string_view) override { return {}; }
  // Plays a whole export: it marks itself as begun, waits if a test holds it, writes two files
  // into the folder the bridge chose and fills in a report. The checks on the snapshot and the
  // profile are EXPECTs, so a wrong request fails the test but still gets an answer and leaves no
  // caller waiting.
  core::errs::Result<svc::ExportReport> Export(const svc::PreparedSnapshot& s, const svc::ExportRequest& r,
                                               const std::function<void(float, std::string_view)>& progress) override {
    EXPECT_TRUE(s != nullptr) << "the snapshot taken on the main thread";
    EXPECT_EQ(r.Profile, "release");
    // Set before the wait on the hold. The closing test polls this flag and releases the hold
    // later, so setting it after the wait would leave that test polling until its passes ran out.
    exporting = true;
    if (hold.valid()) hold.wait();
    progress(0.5f, "half");
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the report is returned and the bridge goes on with the folder.
    std::ofstream(r.Out + "/game.bin") << "game for " << r.Target;
    std::ofstream(r.Out + "/data.pak") << "data";
    svc::ExportReport rep;
    // The normal answer is the requested folder with a slash added. The bridge has to take "x/"
    // and "x" as one folder here, while a different folder set in answerOut must be refused.
    rep.Out = answerOut.empty() ? r.Out + "/" : answerOut;
    rep.Lines = {{"Target", r.Target}};
    // A blocked export comes back as a successful result with a flag in it, not as an error, so
    // whoever calls Export must look at the flag before treating the folder as a finished game.
    if (blocked) {
      rep.Blocked = true;
      rep.Issues.push_back({.Owner = "export", .Code = "EXP001", .Severity = 2, .Message = "missing icon"});
    }
    return rep;
  }
  std::string Out(std::string_view, std::string_view) override { return {}; }
  // Hands out a non-null pointer to the running count. Export checks no more than that a snapshot
  // is there, so its content is of no concern to these tests.
  svc::PreparedSnapshot Prepare() override {
    ++prepared;
    return std::make_shared<int>(prepared);
  }
  core::errs::Status Reveal(std::string_view) override { return {}; }
  std::vector<std::string> Targets() override { return {"host", "linux", "windows", "darwin", "web"}; }
  // Stands for the launch without starting a program. The order is that of a real launch: copy and
  // check against the seal first, then ask whether the request still holds, and record the launch
  // last, so that a request which lapsed during the copying does not count as launched.
  core::errs::Status RunVerified(const std::string& out, std::string_view, const std::function<bool()>& valid,
                                 const std::array<uint8_t, 32>& seal) override {
    auto copy = app::exporter::VerifiedCopy(out, seal);
    if (!copy) return std::unexpected(copy.error());
    // Nothing will run from the copy, so it is removed here, ahead of the validity check; that way
    // neither of the two returns below leaves a folder behind.
    fs::remove_all(*copy);
    // The callback may be empty, and then the request counts as still valid. Testing it first
    // matters because calling an empty std::function throws.
    if (valid && !valid()) return std::unexpected(core::errs::Plain("export request expired"));
    launched.push_back(out);
    return {};
  }
  void CloseAgentPreview() override {}
};

namespace img = vorn::format::image;
using core::ids::AssetID;

// Turns a small number into a fixed identity by writing it as 32 hex digits with leading zeros:
// 200 becomes thirty zeros followed by "c8". The buffer has 33 bytes for the digits and the final
// zero. The parse result is dereferenced unchecked, which relies on this form being a valid
// identity.
AssetID testID(int n) {
  char hex[33];
  std::snprintf(hex, sizeof hex, "%032x", n);
  return *core::ids::ParseAssetID(hex);
}

// A thumbnail source with content operations: previews by asset, source paths, frames.
struct fakeThumbs final : svc::ThumbSource, bridgens::contentThumbs {
  // Project paths that resolve to an identity. A path missing here makes the tools answer that the
  // asset is unknown, while an identity can be passed without an entry.
  std::map<std::string, AssetID> paths;
  std::map<AssetID, img::Image> images;
  // What the folder form of the contact sheet lists. It is separate from the images, so a test can
  // list files that have no preview.
  std::vector<asset::pipeline::AssetInfo> files;
  std::vector<AssetID> frames;
  // Tells apart a source that cannot list frames at all, for which FrameIDs answers nullopt, from
  // one that can but has an empty list.
  bool offersFrames = true;
  std::chrono::steady_clock::time_point readyAt{};  // before it: still being prepared

  std::pair<svc::TextureRegion, bool> ByID(AssetID) override { return {{}, false}; }
  // The flag in the second place carries the result. On a miss the identity is a default one and
  // must not be used.
  std::pair<AssetID, bool> SourceID(std::string_view p) override {
    auto it = paths.find(std::string(p));
    return it == paths.end() ? std::pair<AssetID, bool>{AssetID{}, false} : std::pair{it->second, true};
  }
  // The time gate comes before the lookup, so until readyAt even an asset without an image answers
  // that it is being prepared, and the final error shows after that. The returned key is made from
  // the identity alone: changing an image's pixels does not change it, unlike the revision of a
  // source view.
  core::errs::Result<picture> Content(AssetID id) override {
    if (std::chrono::steady_clock::now() < readyAt) return std::unexpected(core::errs::Plain("thumbnail is being prepared"));
    auto it = images.find(id);
    if (it == images.end()) return std::unexpected(core::errs::Plain("preview could not be prepared"));
    return picture{it->second, "key-" + id.String()};
  }
  std::optional<std::vector<asset::pipeline::AssetInfo>> SourceFiles() override { return files; }
  // Answers the same frame list for every identity, in the order the test stored it, so the test
  // can see that the sheet keeps that order and does not sort.
  std::optional<core::errs::Result<std::vector<AssetID>>> FrameIDs(AssetID) override {
    if (!offersFrames) return std::nullopt;
    return frames;
  }
};

// The image viewer's reader of source and imported images.
struct fakeArt final : svc::SourceArt {
  std::map<AssetID, img::Image> images;
  // Both representations give the same pixels and differ just in the role string, "color" for the
  // source and "imported" for anything else. The tests can therefore tell which one was asked for
  // by the role in the answer.
  core::errs::Result<std::pair<img::Image, std::string>> ImageContent(AssetID id, std::string_view repr) override {
    auto it = images.find(id);
    if (it == images.end()) return std::unexpected(core::errs::Plain("no image"));
    return std::pair{it->second, std::string(repr == "source" ? "color" : "imported")};
  }
  bool CanEditSourceArt(AssetID) override { return false; }
  core::errs::Status EditSourceArt(AssetID) override { return std::unexpected(core::errs::Plain("no")); }
};

// Fills in the identity and the path and leaves the other fields at their defaults; the folder
// listing under test is told apart by paths alone.
asset::pipeline::AssetInfo sourceFile(AssetID id, std::string path) {
  asset::pipeline::AssetInfo info;
  info.ID = id;
  info.Path = std::move(path);
  return info;
}

img::Image filled(int w, int h, img::RGBA c) {
  img::Image im(w, h);
  im.Fill(im.Bounds(), c);
  return im;
}

// Uses EXPECT and early returns because ASSERT cannot be used in a function that returns a value.
// After a failure the caller gets an empty image, so a test should assert the size before it reads
// pixels: pixelAt does not check its bounds.
render::texture::Data decoded(const app::agent::Output& o, size_t i = 0) {
  EXPECT_GT(o.Images.size(), i);
  if (o.Images.size() <= i) return {};
  EXPECT_EQ(o.Images[i].Mime, "image/png");
  const auto& d = o.Images[i].Data;
  auto px = render::texture::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size()), gpu::FormatRGBA8);
  EXPECT_TRUE(px) << px.error().Text();
  return px ? *px : render::texture::Data{};
}

// A tool's image against its reference in the tree (VORN_UPDATE_IMAGES=1 rewrites it). The
// tools draw on the CPU, so no channel may be off by more than the helper's rounding.
void agentImageLikeReference(const render::texture::Data& png, const std::string& name) {
  render::testing::CompareWithReference("src/cmd/vorn/cli/testdata/" + name, uint32_t(png.Width), uint32_t(png.Height),
                                        png.Pixels, 0);
}

// Pixels lie row by row with four bytes each. In an image 1024 wide, the pixel (3, 5) starts at
// byte (5 * 1024 + 3) * 4 = 20492.
img::RGBA pixelAt(const render::texture::Data& d, int64_t x, int64_t y) {
  const size_t at = size_t((y * d.Width + x) * 4);
  return {d.Pixels[at], d.Pixels[at + 1], d.Pixels[at + 2], d.Pixels[at + 3]};
}

// Creates a real project with the command line, opens it in a headless editor session and lets a
// test start its own bridge over that session. The test's thread is the editor's main thread:
// tools run on tasks of their own and may need that thread, so a test goes through call or drive,
// which keep the frames going, and does not wait on a tool directly.
class AgentTools : public ::testing::Test {
 protected:
  // An ASSERT here ends just this function, not the fixture, so TearDown must cope with a session
  // that was never opened, and a derived SetUp has to ask HasFatalFailure before it goes on.
  void SetUp() override {
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    systems = wire();
    auto p = project::Load(root);
    ASSERT_TRUE(p) << p.error().Text();
    app::edit::Config cfg;
    cfg.Headless = true;
    // The session keeps a pointer to the fixture's own member. It is declared before the session,
    // so it is destroyed after it; moving the declaration below the session would turn that order
    // round.
    cfg.Systems = &systems;
    cfg.Logger = core::log::New({});
    cfg.AgentBackend = app::agentui::backend::NewClaude();  // the shell's agent services with it
    cfg.AgentRunProgram = VORN_EXE;
    auto s = app::edit::Open(*p, cfg);
    ASSERT_TRUE(s) << s.error().Text();
    sess = std::move(*s);
    // One frame runs before the shell is asked for its active document, since the shell starts
    // with the first frame.
    ASSERT_TRUE(sess->Step());
    doc = sess->App->Documents()->Active();
    ASSERT_NE(doc, nullptr);
  }
  // The bridge goes before the session because it works on the session's context, modules and
  // bindings and posts to its job queue. Both checks are needed for tests that start no bridge or
  // drop theirs, and for a SetUp that failed early.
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
    // The shared pointer shares ownership with the host's pipeline object but points at the
    // sources inside it, so the bridge keeps the whole object alive while it holds the part.
    // Without a pipeline, or without sources in it, the field stays empty.
    if (auto hp = sess->Host->Pipeline; hp && hp->Sources() != nullptr)
      c.Pipeline = std::shared_ptr<asset::pipeline::Pipeline>(hp, hp->Sources());
    auto* jobs = sess->Engine()->Jobs();
    // Work that a tool hands to the main thread waits in this queue until the test's loop reaches
    // it, so a test that stops stepping stalls the tool. The queue is captured as a plain pointer,
    // one more reason to close the bridge before the session.
    c.OnMain = [jobs](std::function<void()> fn) { jobs->OnMain(std::move(fn)); };
    c.MainTimeout = 20s;
    c.Timeout = 60s;
    // A failed start is reported with EXPECT and gives the caller a null pointer. The member holds
    // one bridge at a time; tests that want a second one reset the first before they call start
    // again.
    auto b = bridgens::Bridge::Start(std::move(c));
    EXPECT_TRUE(b) << b.error().Text();
    bridge = b ? *b : nullptr;
    return bridge.get();
  }

  // Calls an editor-only tool as the endpoint does, on a task of its own, while the test
  // keeps the frames going and presses the dialog buttons given, one per dialog shown.
  struct called {
    // Starts out as an error, so a call that returns before its tool ran does not look like a
    // success.
    core::errs::Result<std::shared_ptr<app::agent::Output>> out = std::unexpected(core::errs::Error());
    std::vector<editor::core::context::Question> dialogs;
    std::string err() const { return out ? std::string() : out.error().Text(); }
  };
  called call(std::string_view name, nlohmann::json args, std::vector<int> buttons = {},
              bridgens::Bridge* on = nullptr) {
    called c;
    const app::agent::mcp::Tool* tool = nullptr;
    // The list is kept in a local because the tool found in it is passed on as a pointer, and the
    // task started by drive uses that pointer. It stays valid because drive returns after the task
    // has ended and the list lives until then.
    const auto tools = (on != nullptr ? on : bridge.get())->tools();
    for (const auto& t : tools)
      if (t.Name == name) tool = &t;
    // A misspelled name, or a tool without an output handler, fails the test at this point and no
    // task is started.
    if (tool == nullptr || !tool->Output) {
      ADD_FAILURE() << "no output tool " << name;
      return c;
    }
    // The test writes its arguments with one JSON type and the tools read another, so they pass
    // over as text, much as they would from the endpoint.
    const app::agent::Args a(app::agent::Json::parse(args.dump()));
    return drive([tool, a] { return tool->Output(a); }, std::move(buttons));
  }
  // Runs fn on a task of its own while the frames go on and the dialogs get their buttons.
  called drive(std::function<core::errs::Result<std::shared_ptr<app::agent::Output>>()> fn, std::vector<int> buttons) {
    called c;
    auto f = std::async(std::launch::async, std::move(fn));
    size_t pressed = 0;
    // Polls without blocking, since blocking here would stop the frames that the task may be
    // waiting for. The loop has no time limit of its own: it ends when the task does. The task is
    // launched with the async policy, because a deferred one would never report ready.
    while (f.wait_for(0s) != std::future_status::ready) {
      EXPECT_TRUE(sess->Step());
      for (const auto& m : sess->App->Modals())
        if (m.kind == editor::shell::modalAsk) {
          c.dialogs.push_back(m.ask);
          EXPECT_LT(pressed, buttons.size()) << "a dialog nobody expected: " << m.ask.Message;
          // A dialog beyond the expected ones is answered with its last button, which is Deny in
          // the permission dialogs of these tests. The test has failed already, and the answer
          // lets the task end where it would otherwise hang the loop.
          sess->App->answer(pressed < buttons.size() ? buttons[pressed++] : int(m.ask.Buttons.size()) - 1);
          // One dialog is answered per frame, and the loop over the modals is left at once,
          // because answering may change the very list it walks.
          break;
        }
      // Gives main-thread work up to 5 ms to arrive, which keeps the loop from spinning and still
      // picks up a tool's request quickly.
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    c.out = f.get();
    return c;
  }
  // A failed call, or an answer without a value, gives JSON null. A comparison then fails with a
  // readable message where reading the missing result would be undefined.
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

// A bridge started without what the kit's session reads is refused, not left to fault later.
TEST_F(AgentTools, ABridgeWithoutTheProjectsModulesIsRefused) {
  bridgens::Config c;
  c.Ctx = sess->App->Context();
  auto b = bridgens::Bridge::Start(std::move(c));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "the agent bridge needs the project's modules");
}

TEST_F(AgentTools, TheEditorOnlyToolsInTheirOrder) {
  auto* b = start();
  std::vector<std::string> names;
  for (const auto& t : b->tools()) {
    names.push_back(t.Name);
    // The tools that change something are the variant generator, those named project_ and the
    // save, undo and redo of the editor. A new tool that writes must be added to this condition,
    // or the test expects it to be marked as read-only.
    const bool reads = t.Name != "asset_generate_variants" && !t.Name.starts_with("project_") &&
                       t.Name != "editor_save_document" && t.Name != "editor_undo" && t.Name != "editor_redo";
    EXPECT_EQ(t.ReadOnly, reads) << t.Name;
    const bool open = t.Name == "editor_scene_context" || t.Name == "ask_user";
    EXPECT_EQ(t.Schema.contains("additionalProperties"), !open) << t.Name;
    if (!open) {
      EXPECT_EQ(t.Schema["additionalProperties"], false) << t.Name;
    }
  }
  // The variant generator, where it is built, opens the visual tools.
  if (auto g = std::find(names.begin(), names.end(), "asset_generate_variants"); g != names.end()) {
    // Looks at the entry after the generator, so the order is checked before the entry is erased.
    // With it gone, one expected list serves builds with and without the generator.
    EXPECT_EQ(*(g + 1), "scene_compare_frames");
    names.erase(g);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"editor_scene_context", "editor_material_source", "ask_user",
                                             "scene_compare_frames", "asset_view", "asset_contact_sheet",
                                             "editor_view_capture", "project_create_empty", "editor_save_document",
                                             "editor_undo", "editor_redo", "project_save_documents",
                                             "project_export_game", "project_run_export"}));
}

TEST_F(AgentTools, AnEmptyProjectIsCreatedBesideThisOneAndSwitchedTo) {
  std::vector<std::string> created, switched;
  bridgens::Config c;
  // The folder exists when the creator is called: the tool makes it first. That is why a name
  // already in use fails at mkdir, further down, without the creator or the switch being reached.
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
    // No buttons are given, so a dialog would fail the test within drive as well. The names cover
    // the empty string, one character over the limit, a leading underscore or hyphen, a space and
    // a path that climbs out.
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
  // The mode also carries the file type bits, so it is masked down to the permissions before it is
  // compared.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An existing folder fails after the permission, naming the operation; nothing switches.
  auto again = call("project_create_empty", {{"name", "game"}}, {0});
  EXPECT_EQ(again.err(), "mkdir " + root + ": File exists");
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(switched.size(), 1u);
}

TEST_F(AgentTools, ProjectCreationNeedsACreator) {
  start();
  // No button is supplied: the missing creator has to be noticed before the user is asked for a
  // permission that would lead nowhere.
  EXPECT_EQ(call("project_create_empty", {{"name", "x"}}).err(), "project creator unavailable");
}

TEST_F(AgentTools, SaveAllSavesEveryOpenDocumentAfterThePermission) {
  start();
  const std::string scenePath = root + "/" + doc->Path, before = clitest::ReadFile(scenePath);
  auto* sc = doc->Scene();
  // The node goes straight into the scene and the document is marked dirty by hand, so that there
  // is an unsaved change for the save to write.
  sc->Create(sc->Root(), "Added");
  doc->MarkDirty();
  // Button 1 is Deny. The refusal leaves the document dirty and is not remembered: the next call
  // on the same bridge asks again and can be allowed.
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
  // Set in the live project context for one call and put back right after, because every later
  // export in this test would otherwise be refused for the same reason.
  sess->App->Context()->Project->Native = true;
  EXPECT_EQ(call("project_export_game", {{"target", "linux"}}).err(),
            "projects with native code require the editor's manual export flow");
  sess->App->Context()->Project->Native = false;

  // An unsaved scene refuses after the permission, before the snapshot.
  doc->MarkDirty();
  auto unsaved = call("project_export_game", {{"target", "linux"}}, {0});
  // Button 0 is "Allow once", so this permission is used up by the refused export. The next export
  // therefore asks again, and there the test picks "Allow session".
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
    // The folder lies directly under the project's exports folder and carries the target in its
    // name. The rest of the name differs between two exports, so a later export does not write
    // over an earlier one.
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
  // The launch was allowed for the session, so no dialog comes between: what stops this launch is
  // the changed file alone. The list of launches keeps its single entry.
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(),
            "export contents changed; export again before launch");
  EXPECT_EQ(exports->launched.size(), 1u);
  // A new conversation cannot run the earlier one's export, nor use its grants.
  b->RejectAll();
  EXPECT_EQ(call("project_run_export", nlohmann::json::object()).err(), "no runnable export from this conversation");
  // The target was allowed for the session before, yet the dialog is back after RejectAll. Button
  // 2 is Deny in this dialog of three.
  auto asks = call("project_export_game", {{"target", "linux"}}, {2});
  EXPECT_EQ(asks.err(), "user declined project operation");
  EXPECT_EQ(asks.dialogs.size(), 1u);
}

// Closing the bridge while requests of its endpoint are inside it: those waiting for the
// user's permission end at once, a running export is waited for, each says the session
// closed, and the bridge goes as soon as Close returns with no request left to touch it.
TEST_F(AgentTools, CloseEndsTheWaitingRequestsAndWaitsForTheRunningOnes) {
  auto exports = std::make_shared<fakeExports>();
  std::promise<void> release;
  // The hold is in place before the bridge starts, since Export reads it on another thread without
  // a lock. Being a shared future it can be waited on by more than one export.
  exports->hold = release.get_future().share();
  bridgens::Config c;
  c.Exporter = exports;
  auto* b = start(std::move(c));
  const auto to = core::http::ParseLoopback(b->URL());
  ASSERT_TRUE(to);
  auto post = [to = *to, token = b->Token()](std::string target) { return clitest::PostExport(to, token, target); };
  // Steps the editor until n permission dialogs are open at the same time and returns how many the
  // last pass saw. The count starts afresh on each pass, so a dialog is not counted twice. With
  // 4000 passes of up to 5 ms it waits at most about 20 seconds, besides the frames themselves.
  auto asks = [&](size_t n) {
    size_t shown = 0;
    for (int i = 0; i < 4000 && shown < n; ++i) {
      EXPECT_TRUE(sess->Step());
      shown = 0;
      for (const auto& m : sess->App->Modals()) shown += m.kind == editor::shell::modalAsk;
      sess->Engine()->Jobs()->WaitMain(5ms);
    }
    return shown;
  };
  // One export allowed and running until the test lets it go; two more wait for their
  // permission, and so does a direct request.
  auto running = post("linux");
  ASSERT_EQ(asks(1), 1u);
  // "Allow once" covers the linux export alone, so the requests for the other targets each bring
  // up a dialog of their own.
  sess->App->answer(0);
  for (int i = 0; i < 4000 && !exports->exporting; ++i) {
    ASSERT_TRUE(sess->Step());
    sess->Engine()->Jobs()->WaitMain(5ms);
  }
  ASSERT_TRUE(exports->exporting);
  auto first = post("windows"), second = post("web");
  // Calls the bridge directly, past the endpoint, so the bridge's server knows nothing of it. It
  // uses the plain pointer, which is why the test makes sure it has ended before it lets go of the
  // bridge.
  auto direct = std::async(std::launch::async, [b] { return b->askPermit("Export?", b->Generation(), "", false); });
  ASSERT_EQ(asks(3), 3u);

  // Close runs on another thread so the test can watch it wait. No frame is stepped from here on,
  // so the bridge must be able to end its waiting requests and finish closing without help from
  // the main loop.
  auto closed = std::async(std::launch::async, [b] { return b->Close(); });
  EXPECT_EQ(closed.wait_for(300ms), std::future_status::timeout) << "Close waits for the running export";
  // Lets the held export finish. Had Close returned before this, the export would still be running
  // inside a bridge about to be destroyed.
  release.set_value();
  ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
  // The direct request is the test's own, outside the endpoint: it ends before the bridge goes.
  ASSERT_EQ(direct.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(direct.get().error().Text(), "the editor closed the agent session; nothing was applied");
  bridge.reset();
  // Through the endpoint the answer says the same when the closing server still sent it.
  for (auto* f : {&running, &first, &second}) {
    ASSERT_EQ(f->wait_for(30s), std::future_status::ready);
    // The closing server may have cut the connection before an answer was sent, so a failed post
    // is accepted too; the text is checked just when an answer arrived.
    auto got = f->get();
    if (got) EXPECT_NE(got->Body.find("the editor closed the agent session"), std::string::npos) << got->Body;
  }
}

TEST_F(AgentTools, ExportsThatDoNotLandWhereAskedAreRefused) {
  auto exports = std::make_shared<fakeExports>();
  bridgens::Config c;
  c.Exporter = exports;
  start(std::move(c));
  exports->blocked = true;
  // Button 1 allows exports to this target for the session, so the later calls in this test need
  // no buttons and fail on the reason they are meant to show.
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
  // Clears the wrong destination from the previous case; the link is then the one thing left to
  // refuse.
  exports->answerOut.clear();
  EXPECT_EQ(call("project_export_game", {{"target", "web"}}).err(),
            "exports must be a project-local directory, not a symlink");
  // Shows that the link was noticed before anything was written through it, not after an export
  // had landed outside.
  EXPECT_TRUE(fs::is_empty(d.path + "/outside"));
}

// The visual tools over a thumbnail source and an image viewer of the test's own.
class AgentVisualTools : public AgentTools {
 protected:
  // Replaces two services of the editor context with the fixture's own and keeps the originals. A
  // failed base SetUp may have left no session, hence the check before the context is touched.
  void SetUp() override {
    AgentTools::SetUp();
    if (HasFatalFailure()) return;
    auto* ed = sess->App->Context();
    savedThumbs = ed->Thumbs;
    savedArt = ed->Art;
    ed->Thumbs = thumbs;
    ed->Art = art;
  }
  // The originals go back before the base class closes the session, so the session shuts down with
  // the services it was opened with.
  void TearDown() override {
    if (sess) {
      sess->App->Context()->Thumbs = savedThumbs;
      sess->App->Context()->Art = savedArt;
    }
    AgentTools::TearDown();
  }
  std::shared_ptr<fakeThumbs> thumbs = std::make_shared<fakeThumbs>();
  std::shared_ptr<fakeArt> art = std::make_shared<fakeArt>();
  std::shared_ptr<svc::ThumbSource> savedThumbs;
  std::shared_ptr<svc::SourceArt> savedArt;
};

TEST_F(AgentVisualTools, AssetViewsScaleCropAndIdentifyTheImage) {
  start();
  // The pattern makes misplaced pixels visible: the column is 256 * blue + red and the row modulo
  // 256 is green. Pixel (6, 10) is {6, 10, 0, 255} and pixel (301, 9) is {45, 9, 1, 255}.
  img::Image wide(2048, 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 2048; ++x) wide.Set(x, y, {uint8_t(x % 256), uint8_t(y % 256), uint8_t(x / 256), 255});
  const AssetID id = testID(1);
  art->images[id] = wide;
  auto whole = call("asset_view", {{"asset", id.String()}, {"view", "source"}});
  ASSERT_TRUE(whole.out) << whole.err();
  auto v = value(whole);
  EXPECT_EQ(v["assetID"], id.String());
  EXPECT_EQ(v["role"], "color");
  EXPECT_EQ(v["sourceWidth"], 2048);
  EXPECT_EQ(v["sourceHeight"], 512);
  // The longer side is brought down to 1024, here by half, and the shorter one follows: 512
  // becomes 256. The source size is reported beside it, so an agent can work out a crop in the
  // original's pixels.
  EXPECT_EQ(v["width"], 1024);
  EXPECT_EQ(v["height"], 256);
  const std::string revision = v["revision"];
  EXPECT_EQ(revision.size(), 64u);
  auto png = decoded(**whole.out);
  ASSERT_EQ(png.Width, 1024);
  EXPECT_EQ(pixelAt(png, 3, 5), wide.At(6, 10)) << "nearest sampling, every second pixel";
  agentImageLikeReference(png, "agent-asset-view.png");
  // A 1:1 crop keeps the original pixels.
  auto crop = call("asset_view", {{"asset", id.String()}, {"view", "source"}, {"rect", {300, 7, 2, 3}}});
  ASSERT_TRUE(crop.out) << crop.err();
  EXPECT_EQ(value(crop)["width"], 2);
  EXPECT_EQ(value(crop)["height"], 3);
  auto cropped = decoded(**crop.out);
  // The rect is x, y, width, height, so pixel (1, 2) of the crop is (300 + 1, 7 + 2) = (301, 9) of
  // the image.
  EXPECT_EQ(pixelAt(cropped, 1, 2), wide.At(301, 9));
  // The revision follows the pixels.
  EXPECT_EQ(value(call("asset_view", {{"asset", id.String()}, {"view", "source"}}))["revision"], revision);
  // Changes a single pixel, in the fake's own copy of the image, so the next view must give a new
  // revision for the same identity.
  art->images[id].Set(0, 0, {1, 2, 3, 4});
  EXPECT_NE(value(call("asset_view", {{"asset", id.String()}, {"view", "source"}}))["revision"], revision);

  struct row {
    nlohmann::json args;
    std::string err;
  };
  // The rows separate two kinds of refusal. A coordinate that is no integer, or is far out of
  // range like 70000, fails by itself; numbers that are fine singly are then measured against the
  // image: 2040 + 10 = 2050 passes the right edge at 2048, 1025 passes the size limit, and a width
  // of 0 holds nothing.
  const std::vector<row> refused = {
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {0, 0, 1025, 10}}}, "crop must fit the image and the 1024px limit"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {0, 0, 0, 10}}}, "crop must fit the image and the 1024px limit"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {2040, 0, 10, 10}}}, "crop must fit the image and the 1024px limit"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {1.5, 0, 4, 4}}}, "invalid rect coordinate"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {"a", 0, 4, 4}}}, "invalid rect coordinate"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {70000, 0, 4, 4}}}, "invalid rect coordinate"},
      {{{"asset", id.String()}, {"view", "source"}, {"rect", {1, 2, 3}}}, "rect needs four integers"},
      {{{"asset", id.String()}, {"view", "thumb"}}, "view must be preview, source or imported"},
      {{{"asset", "nope"}, {"view", "source"}}, "unknown project asset \"nope\""},
      {{{"asset", testID(9).String()}, {"view", "source"}}, "no image"},
  };
  for (const auto& r : refused) EXPECT_EQ(call("asset_view", r.args).err(), r.err) << r.args.dump();

  // Without a view: the preview, named by its cache key; one ready after 200 ms is waited for.
  const AssetID tile = testID(2);
  thumbs->images[tile] = filled(8, 4, {9, 9, 9, 255});
  thumbs->paths["assets/tile.png"] = tile;
  thumbs->readyAt = std::chrono::steady_clock::now() + 200ms;
  auto preview = call("asset_view", {{"asset", "assets/tile.png"}});
  ASSERT_TRUE(preview.out) << preview.err();
  EXPECT_EQ(value(preview)["view"], "preview");
  // A preview is identified by the key the thumbnail source gave, not by a digest of its pixels as
  // the source view is.
  EXPECT_EQ(value(preview)["revision"], "key-" + tile.String());
  EXPECT_EQ(value(preview)["role"], "");
  EXPECT_EQ(value(preview)["width"], 8);

  auto* ed = sess->App->Context();
  // Taking the services away here affects this test alone, because TearDown puts back the ones
  // saved in SetUp.
  ed->Art = nullptr;
  EXPECT_EQ(call("asset_view", {{"asset", id.String()}, {"view", "imported"}}).err(), "image viewer not registered");
  ed->Thumbs = std::make_shared<svc::NullThumbs>();
  EXPECT_EQ(call("asset_view", {{"asset", id.String()}}).err(), "content previews unavailable in this session");
}

TEST_F(AgentVisualTools, APreviewStillBeingPreparedAfterFiveSecondsFails) {
  start();
  thumbs->images[testID(3)] = filled(2, 2, {1, 1, 1, 255});
  // An hour ahead means that the preview is not ready at any point of the test. The tool gives up
  // by itself and passes on the source's own message, so this test takes as long as the tool is
  // willing to wait.
  thumbs->readyAt = std::chrono::steady_clock::now() + 1h;
  EXPECT_EQ(call("asset_view", {{"asset", testID(3).String()}}).err(), "thumbnail is being prepared");
}

TEST_F(AgentVisualTools, ContactSheetsNumberTheirCellsAndPage) {
  start();
  std::vector<std::string> five;
  for (int i = 1; i <= 5; ++i) {
    // Each asset has its own shade of red, 40 to 200, so a sampled pixel tells which asset was
    // drawn in which cell.
    thumbs->images[testID(i)] = filled(4, 2, {uint8_t(40 * i), 0, 0, 255});
    five.push_back(testID(i).String());
  }
  auto sheet = call("asset_contact_sheet", {{"assets", five}});
  ASSERT_TRUE(sheet.out) << sheet.err();
  auto v = value(sheet);
  EXPECT_EQ(v["columns"], 4);
  EXPECT_EQ(v["cellSize"], 96);
  EXPECT_EQ(v["total"], 5);
  ASSERT_EQ(v["cells"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v["cells"][i]["cell"], i);
    EXPECT_EQ(v["cells"][i]["assetID"], five[size_t(i)]);
    EXPECT_EQ(v["cells"][i]["revision"], "key-" + five[size_t(i)]);
  }
  auto png = decoded(**sheet.out);
  // Five cells in four columns need two rows, and each cell is 96 pixels: 4 * 96 = 384 wide and 2
  // * 96 = 192 high.
  ASSERT_EQ(png.Width, 384);
  ASSERT_EQ(png.Height, 192);
  // The 4 by 2 preview fitted to 92 by 46 in the middle of its cell; around it nothing.
  EXPECT_EQ(pixelAt(png, 96 + 50, 50), (img::RGBA{80, 0, 0, 255}));
  // The fitted preview is 46 high in a cell of 96, which leaves 25 pixels above it: it covers rows
  // 25 to 70. Row 50 is inside, rows 20 and 80 are outside and stay transparent.
  EXPECT_EQ(pixelAt(png, 96 + 50, 20).A, 0);
  EXPECT_EQ(pixelAt(png, 96 + 50, 80).A, 0);
  EXPECT_EQ(pixelAt(png, 50, 96 + 50), (img::RGBA{200, 0, 0, 255})) << "the fifth cell starts the second row";
  // Cell 1's label: the glyph of 1 (rows 010, 110, 010, 010, 111) over the cell's corner.
  const img::RGBA on{255, 255, 255, 255}, off{35, 35, 35, 255};
  // The glyph starts 2 pixels in from the cell's corner both ways. Its top row 010 is dark at x 2
  // and white at x 3, the next row 110 is white at x 2, and the bottom row 111, at y 6, is white
  // at x 4.
  EXPECT_EQ(pixelAt(png, 96 + 2, 2), off);
  EXPECT_EQ(pixelAt(png, 96 + 3, 2), on);
  EXPECT_EQ(pixelAt(png, 96 + 2, 3), on);
  EXPECT_EQ(pixelAt(png, 96 + 4, 6), on);
  agentImageLikeReference(png, "agent-contact-sheet.png");

  // A folder: its own files only, no subfolders and no sub-assets, paged by 12.
  for (int i = 0; i < 20; ++i) {
    // The number is padded to two digits, so the order by name is also the order by number and the
    // page can be checked by its first and last names.
    char name[32];
    std::snprintf(name, sizeof name, "art/a%02d.png", i);
    const AssetID id = testID(100 + i);
    thumbs->paths[name] = id;
    thumbs->images[id] = filled(3, 3, {0, 0, 255, 255});
    thumbs->files.push_back(sourceFile(id, name));
  }
  thumbs->files.push_back(sourceFile(testID(200), "art/sub/x.png"));
  thumbs->files.push_back(sourceFile(testID(201), "art/a00.png#frame"));
  auto page = call("asset_contact_sheet", {{"folder", "art"}, {"offset", 12}});
  ASSERT_TRUE(page.out) << page.err();
  v = value(page);
  EXPECT_EQ(v["offset"], 12);
  // Twenty of the twenty-two listed files count: the one in the subfolder and the sub-asset with
  // "#" in its path are left out. From offset 12 that leaves 20 - 12 = 8 cells, numbered from 0
  // again on this page.
  EXPECT_EQ(v["total"], 20);
  ASSERT_EQ(v["cells"].size(), 8u);
  EXPECT_EQ(v["cells"][0]["cell"], 0);
  EXPECT_EQ(v["cells"][0]["name"], "art/a12.png");
  EXPECT_EQ(v["cells"][7]["name"], "art/a19.png");
  auto pagePNG = decoded(**page.out);
  EXPECT_EQ(pagePNG.Height, 192);
  agentImageLikeReference(pagePNG, "agent-contact-sheet-page.png");

  // A sequence: the frames of an animation, in their order.
  thumbs->frames = {testID(3), testID(1)};
  auto seq = call("asset_contact_sheet", {{"sequence", testID(5).String()}});
  ASSERT_TRUE(seq.out) << seq.err();
  ASSERT_EQ(value(seq)["cells"].size(), 2u);
  EXPECT_EQ(value(seq)["cells"][0]["assetID"], testID(3).String());
  // Two frames make two columns, so the sheet is no wider than its cells need, up to the four
  // columns seen above.
  EXPECT_EQ(value(seq)["columns"], 2);

  struct row {
    nlohmann::json args;
    std::string err;
  };
  // The edges matter here: offset 20 equals the total and so lies just past the last file, and 13
  // assets are one too many. Errors about a single asset name its cell, counted from 0, so that an
  // agent knows which entry of its list to change.
  const std::vector<row> refused = {
      {{{"assets", five}, {"folder", "art"}}, "provide exactly one of assets, folder or sequence"},
      {nlohmann::json::object(), "provide exactly one of assets, folder or sequence"},
      {{{"folder", "art"}, {"offset", -1}}, "invalid offset"},
      {{{"folder", "art"}, {"offset", 20}}, "no assets at this offset"},
      {{{"assets", std::vector<std::string>(13, five[0])}}, "select 1 to 12 assets"},
      {{{"assets", nlohmann::json::array()}}, "select 1 to 12 assets"},
      {{{"assets", {five[0], 5}}}, "expected an asset path or ID"},
      {{{"folder", "../art"}}, "choose a project-relative folder"},
      {{{"folder", "art/"}}, "choose a project-relative folder"},
      {{{"assets", {five[0], "nope"}}}, "cell 1 (nope): unknown project asset \"nope\""},
      {{{"assets", {testID(77).String()}}}, "cell 0 (" + testID(77).String() + "): preview could not be prepared"},
  };
  for (const auto& r : refused) EXPECT_EQ(call("asset_contact_sheet", r.args).err(), r.err) << r.args.dump();
  thumbs->offersFrames = false;
  EXPECT_EQ(call("asset_contact_sheet", {{"sequence", testID(5).String()}}).err(), "frame preview unavailable");
}

TEST(AgentCellLabels, NumbersAboveNineDrawTheirDigitsFourPixelsApart) {
  img::Image im(12, 8);
  bridgens::cellLabel(im, 0, 0, 11);
  const img::RGBA on{255, 255, 255, 255}, off{35, 35, 35, 255};
  // The digits start at x 2 and x 6 and are three pixels wide, which leaves column 5 between them.
  // Both digits are a 1, so the same four pixels are checked for each.
  for (int x : {2, 6}) {
    EXPECT_EQ(im.At(x, 2), off) << x;
    EXPECT_EQ(im.At(x + 1, 2), on) << x;
    EXPECT_EQ(im.At(x, 3), on) << x;
    EXPECT_EQ(im.At(x + 2, 6), on) << x;
  }
  EXPECT_EQ(im.At(5, 2).A, 0) << "the gap between digits is not painted";
  img::Image zero(8, 8);
  bridgens::cellLabel(zero, 0, 0, 10);
  // The second digit of 10 covers columns 6 to 8, so its middle column is 7. The hole is painted
  // in the label's dark background, unlike the gap between digits. The last column falls outside
  // this 8 pixel image, so the label also has to cope with being cut off.
  EXPECT_EQ(zero.At(7, 3), off) << "the hole of 0";
}

TEST_F(AgentTools, ViewCapturesAnswerTheShellsLastRendering) {
  bridgens::Config c;
  // Not a picture at all: the bytes have to come out as they went in, so the tool must not decode
  // them. The capture callback holds this string by reference, and changing it later changes what
  // the next capture returns.
  std::string png(1000, 'p');
  c.Capture = [&](std::string_view view) -> core::errs::Result<std::tuple<std::string, int64_t, std::string>> {
    if (view == "scene") return std::tuple{png, int64_t(42), std::string("scenes/main.vnscene")};
    return std::unexpected(core::errs::Plain("view has no frame for this scene"));
  };
  start(std::move(c));
  auto shot = call("editor_view_capture", {{"view", "scene"}});
  ASSERT_TRUE(shot.out) << shot.err();
  EXPECT_EQ(value(shot), (nlohmann::json{{"view", "scene"}, {"tick", 42}, {"scene", "scenes/main.vnscene"}}));
  ASSERT_EQ((*shot.out)->Images.size(), 1u);
  EXPECT_EQ((*shot.out)->Images[0].Data, png) << "as it came";
  EXPECT_EQ(call("editor_view_capture", {{"view", "game"}}).err(), "view has no frame for this scene");
  EXPECT_EQ(call("editor_view_capture", {{"view", "both"}}).err(), "choose game or scene");
  // One byte over the limit: 5 * 1024 * 1024 = 5242880.
  png.assign(5242881, 'p');
  EXPECT_EQ(call("editor_view_capture", {{"view", "scene"}}).err(), "capture exceeds 5 MiB; reduce viewport size");
  // The editor's own bridge asks the shell: no game plays, so the game view has no frame.
  auto own = sess->agentBridge();
  // This bridge belongs to the session, not to the fixture, so it is passed to call explicitly and
  // the fixture neither resets nor closes it.
  ASSERT_TRUE(own) << own.error().Text();
  EXPECT_EQ(call("editor_view_capture", {{"view", "game"}}, {}, *own).err(),
            "view has no frame for this scene; show the view and start Play for a game capture, or use scene_run with shot");
  bridge.reset();
  start();
  EXPECT_EQ(call("editor_view_capture", {{"view", "scene"}}).err(), "view capture unavailable");
}

// Size and view signature are the same in every report made here, so two shots can differ in their
// bytes and frame, and any mismatch of settings comes from the request.
app::agent::RunReport shotReport(std::string_view png, int64_t frame) {
  app::agent::RunReport r;
  app::agent::Shot s;
  s.Frame = frame;
  s.Width = 640;
  s.Height = 360;
  s.ViewSignature = "sig";
  s.PNG.assign(png.begin(), png.end());
  r.Shots.push_back(s);
  return r;
}

TEST_F(AgentTools, PlaytestShotsAreComparedOnlyUnderTheSameSettings) {
  auto* b = start();
  app::agent::RunRequest req;
  req.Input = "30 press Jump";
  req.ShotWidth = 640;  // seed 0 counts as 1
  auto one = shotReport("png-one", 60), two = shotReport("png-two", 60);
  // Writes the new identity into the report itself, which is why the reports are named variables
  // and are read afterwards.
  b->rememberShots(one, b->Generation(), "scenes/main.vnscene", req);
  b->rememberShots(two, b->Generation(), "scenes/main.vnscene", req);
  const std::string first = one.Shots[0].CaptureID, second = two.Shots[0].CaptureID;
  ASSERT_EQ(first.size(), 64u);
  ASSERT_NE(first, second);
  // The later shot is passed as "before", so the check on the images shows that the arguments
  // decide the order, not the time of capture.
  auto pair = call("scene_compare_frames", {{"before", second}, {"after", first}});
  ASSERT_TRUE(pair.out) << pair.err();
  ASSERT_EQ((*pair.out)->Images.size(), 2u);
  EXPECT_EQ((*pair.out)->Images[0].Data, "png-two") << "in call order";
  EXPECT_EQ((*pair.out)->Images[1].Data, "png-one");
  EXPECT_EQ(value(pair)["before"], second);
  EXPECT_EQ(value(pair)["setup"]["Seed"], 1);
  EXPECT_EQ(value(pair)["setup"]["Tick"], 60);
  EXPECT_EQ(value(pair)["setup"]["Scene"], "scenes/main.vnscene");
  auto self = call("scene_compare_frames", {{"before", first}, {"after", first}});
  ASSERT_TRUE(self.out) << self.err();
  EXPECT_EQ((*self.out)->Images[1].Data, "png-one");
  // The same settings and bytes give the same identity; another seed does not compare.
  auto again = shotReport("png-one", 60);
  b->rememberShots(again, b->Generation(), "scenes/main.vnscene", req);
  // The identity depends on the bytes and the settings and on nothing that varies between runs,
  // such as a counter or the time.
  EXPECT_EQ(again.Shots[0].CaptureID, first);
  req.Seed = 5;
  auto seeded = shotReport("png-one", 60);
  b->rememberShots(seeded, b->Generation(), "scenes/main.vnscene", req);
  EXPECT_EQ(call("scene_compare_frames", {{"before", first}, {"after", seeded.Shots[0].CaptureID}}).err(),
            "capture settings differ; replay with matching scene, camera, tick, seed, input and scale");
  // Shots without a PNG, or above 5 MiB, get no receipt.
  auto empty = shotReport("", 60), huge = shotReport(std::string(5242881, 'x'), 60);
  b->rememberShots(empty, b->Generation(), "s", req);
  b->rememberShots(huge, b->Generation(), "s", req);
  EXPECT_EQ(empty.Shots[0].CaptureID, "");
  EXPECT_EQ(huge.Shots[0].CaptureID, "");
  // Four receipts: the first two shots, the repeat, which is stored again although its identity is
  // known, and the one with seed 5. The empty and the oversized shot added none.
  EXPECT_EQ(b->Captures().size(), 4u);
  EXPECT_EQ(call("scene_compare_frames", {{"before", first}, {"after", 7}}).err(),
            "capture missing or expired; repeat scene_run with shot");
  // Eight newer receipts push the first out; a new conversation matches none of the rest.
  for (int i = 0; i < 7; ++i) {
    auto more = shotReport("more-" + std::to_string(i), 60);
    b->rememberShots(more, b->Generation(), "s", req);
  }
  // Four receipts and seven new ones make 11, and the oldest three are dropped to keep 8. The
  // first two shots and the repeat are gone; the one with seed 5 is now the oldest and can still
  // be compared.
  EXPECT_EQ(b->Captures().size(), 8u);
  EXPECT_EQ(call("scene_compare_frames", {{"before", second}, {"after", second}}).err(),
            "capture missing or expired; repeat scene_run with shot");
  EXPECT_TRUE(call("scene_compare_frames", {{"before", seeded.Shots[0].CaptureID}, {"after", seeded.Shots[0].CaptureID}}).out);
  b->RejectAll();
  EXPECT_EQ(call("scene_compare_frames", {{"before", seeded.Shots[0].CaptureID}, {"after", seeded.Shots[0].CaptureID}}).err(),
            "capture missing or expired; repeat scene_run with shot");
}

TEST_F(AgentTools, UnsavedBuffersMakeThePlayOverlay) {
  auto* b = start();
  auto* docs = sess->App->Context()->Docs;
  doc->MarkDirty();
  EXPECT_FALSE(b->playOverlay()) << "an unsaved scene alone runs from a copy of that scene";
  auto script = docs->OpenScript("scripts/game/game.vns");
  ASSERT_TRUE(script) << script.error().Text();
  (*script)->Code->Replace(0, 0, "// mine\n");
  auto in = b->playOverlay();
  ASSERT_TRUE(in);
  // The script, the scene and the project file. Once another buffer is unsaved, the dirty scene,
  // which needed no overlay by itself, goes in as well, so the isolated copy matches what the
  // editor holds.
  EXPECT_EQ(in->size(), 3u);
  EXPECT_TRUE(in->at("scripts/game/game.vns").starts_with("// mine\n"));
  EXPECT_EQ(in->at(doc->Path), docs->Snapshot(*doc));
  EXPECT_EQ(in->at("project.vorn"), sess->App->Context()->Project->Encode());
  ASSERT_TRUE(docs->SaveScript(*script));
  ASSERT_TRUE(docs->Save(doc->ID));
  EXPECT_FALSE(b->playOverlay());
  // An unsaved prefab alone makes an isolated copy.
  auto prefab = docs->New("prefabs/enemy.vnprefab",
                          std::shared_ptr<scene::Scene>(scene::New(docs->Types(), docs->Resolver(), 16)));
  ASSERT_TRUE(prefab) << prefab.error().Text();
  in = b->playOverlay();
  ASSERT_TRUE(in);
  // The scene and the script were saved above, so just the new prefab and the project file are
  // left.
  EXPECT_EQ(in->size(), 2u);
  EXPECT_EQ(in->count("prefabs/enemy.vnprefab"), 1u);
  EXPECT_EQ(in->count("project.vorn"), 1u);
}

// A playtest runner that records what it was asked to run and answers a report.
struct fakeRuns {
  struct call {
    std::string root, scene, sceneBytes;
    app::agent::RunRequest req;
    // Noted while the run is going on, because a temporary scene copy is deleted before the test
    // gets to look.
    bool sceneExisted = false;
  };
  std::vector<call> calls;
  std::atomic<size_t> done{0};  // calls made, for the main thread while a client runs
  // Called before the run is added to the list. It may therefore still change both the record and
  // the report, and the size of the list inside it is the number of earlier runs.
  std::function<void(call&, app::agent::RunReport&)> during;
  // The returned function refers to this object, so the object must be there for as long as the
  // bridge can start a run.
  app::agent::Runner runner() {
    return [this](const project::Project& p, const app::agent::RunRequest& r)
               -> core::errs::Result<std::shared_ptr<app::agent::RunReport>> {
      call c{.root = p.Root, .scene = r.Scene, .sceneBytes = {}, .req = r, .sceneExisted = fs::exists(r.Scene)};
      if (c.sceneExisted) c.sceneBytes = clitest::ReadFile(r.Scene);
      auto rep = std::make_shared<app::agent::RunReport>();
      rep->Frames = r.Frames;
      rep->Hash = "h";
      if (during) during(c, *rep);
      calls.push_back(c);
      // Set after the record is in the list. The main thread reads this counter while a client is
      // running and leaves the list itself alone until the run is over.
      done.store(calls.size());
      return rep;
    };
  }
};

bool hasNote(const app::agent::Output& o, std::string_view n) {
  return std::find(o.Notes.begin(), o.Notes.end(), n) != o.Notes.end();
}

class AgentPlaytests : public AgentTools {
 protected:
  // The kit's scene.run as the endpoint dispatches it, on a request task.
  called run(nlohmann::json args, std::vector<int> buttons = {}) {
    const app::agent::Args a(app::agent::Json::parse(args.dump()));
    auto* b = bridge.get();
    return drive([b, a] { return b->Run("scene.run", a); }, std::move(buttons));
  }
  // Runs an SDK client script (in the "mcpclient" folder) against the bridge while the frames
  // go on; the dialogs get the buttons given in turn, 0 once the list is used up.
  struct sdkClient {
    bool ok = false;
    std::string log;                          // the client's standard error
    std::vector<editor::core::context::Question> dialogs;
    std::vector<size_t> dialogAfterRuns;      // the runner's calls made when each dialog showed
  };
  // The script gets the endpoint's address and token first and the test's own arguments after
  // them. Unlike drive, this loop has a limit of 120 seconds, and a dialog beyond the given
  // buttons is answered with button 0 and is no failure, so the caller has to check the recorded
  // dialogs itself.
  sdkClient client(const std::string& script, std::vector<std::string> args, std::vector<int> buttons = {}) {
    sdkClient out;
    core::proc::Spec s;
    s.Program = "node";
    s.Args = {std::string(VORN_MCP_CLIENT) + "/" + script, bridge->URL(), bridge->Token()};
    s.Args.insert(s.Args.end(), args.begin(), args.end());
    s.Dir = VORN_MCP_CLIENT;
    s.Stdout = core::proc::Stream::Null;
    s.Stderr = core::proc::Stream::Ring;
    // The error stream is kept in a ring, so after a lot of output its end remains. The tests look
    // for a line the script writes when it is through.
    s.RingBytes = 65536;
    auto child = core::proc::Child::Start(std::move(s));
    EXPECT_TRUE(child) << child.error().Text();
    if (!child) return out;
    std::optional<core::proc::Exit> exit;
    for (const auto until = std::chrono::steady_clock::now() + 120s; !exit && std::chrono::steady_clock::now() < until;) {
      EXPECT_TRUE(sess->Step());
      for (const auto& m : sess->App->Modals())
        if (m.kind == editor::shell::modalAsk) {
          const size_t n = out.dialogs.size();
          out.dialogs.push_back(m.ask);
          // Read before the answer is given, so it counts the runs finished before this dialog and
          // not the one it is about to allow.
          out.dialogAfterRuns.push_back(runs.done.load());
          sess->App->answer(n < buttons.size() ? buttons[n] : 0);
          break;
        }
      sess->Engine()->Jobs()->WaitMain(5ms);
      exit = (*child)->WaitFor(0s);
    }
    // Past the deadline the client is stopped and the result stays not ok, with whatever it had
    // written so far in the log.
    if (!exit) (*child)->Kill();
    out.ok = exit && exit->OK();
    out.log = (*child)->Stderr();
    return out;
  }
  fakeRuns runs;
};

TEST_F(AgentPlaytests, OnePermissionCoversTheConversation) {
  bridgens::Config c;
  c.ConfirmPlay = true;
  c.Run = runs.runner();
  auto* b = start(std::move(c));
  auto first = run({{"frames", 5}}, {0});
  ASSERT_TRUE(first.out) << first.err();
  ASSERT_EQ(first.dialogs.size(), 1u);
  EXPECT_EQ(first.dialogs[0].Buttons, (std::vector<std::string>{"Allow session", "Deny"})) << "no stored trust";
  EXPECT_TRUE(first.dialogs[0].Message.starts_with("Allow isolated playtests of this project's scripts?\n"));
  EXPECT_TRUE(run({{"frames", 5}}).dialogs.empty()) << "allowed for the conversation";
  b->RevokePlaytest();
  EXPECT_EQ(run({{"frames", 5}}, {1}).err(), "user declined project operation");
  b->RejectAll();
  EXPECT_EQ(run({{"frames", 5}}, {0}).dialogs.size(), 1u) << "a new conversation asks again";
  b->SetPlanOnly(true);
  EXPECT_EQ(run({{"frames", 5}}).err(),
            "the user turned on Plan only: describe the changes and their order instead of making them");
  b->SetPlanOnly(false);
  // The three are the first run, the one on the session's permission and the one after RejectAll.
  // The denied call and the one under plan only did not reach the runner.
  EXPECT_EQ(runs.calls.size(), 3u);
  EXPECT_EQ(runs.calls[0].req.Frames, 5);
  EXPECT_EQ(runs.calls[0].req.Seed, 1u);

  // A project whose trust allows playtests always never asks.
  bridge.reset();
  auto trust = editor::core::agentui::NewPlaytestTrust(d.path + "/config", root, false);
  // The permission is stored before the new bridge starts, so its first run has to find it there;
  // no button is given for a dialog.
  ASSERT_TRUE(editor::core::agentui::Allow(trust.get()));
  bridgens::Config trusted;
  trusted.ConfirmPlay = true;
  trusted.PlaytestTrust = trust;
  trusted.Run = runs.runner();
  start(std::move(trusted));
  auto quiet = run({{"frames", 5}});
  EXPECT_TRUE(quiet.out) << quiet.err();
  EXPECT_TRUE(quiet.dialogs.empty());
}

TEST_F(AgentPlaytests, TheSceneRunsFromDiskOrFromACopyOfItsUnsavedDocument) {
  bridgens::Config c;
  c.Run = runs.runner();
  start(std::move(c));
  const std::string mainScene = root + "/scenes/main.vnscene";
  auto plain = run({{"frames", 3}, {"seed", 4}});
  ASSERT_TRUE(plain.out) << plain.err();
  EXPECT_EQ(runs.calls.back().scene, mainScene) << "the active scene";
  EXPECT_EQ(runs.calls.back().root, root);
  EXPECT_EQ(runs.calls.back().req.Seed, 4u);
  EXPECT_EQ(value(plain)["frames"], 3);
  // Asks for the scene without its extension; the runner must still be given the full file path.
  ASSERT_TRUE(run({{"file", "scenes/main"}}).out);
  EXPECT_EQ(runs.calls.back().scene, mainScene) << "the extension is added";
  EXPECT_EQ(run({{"file", "scenes/nope"}}).err(), "no scene scenes/nope.vnscene");
  EXPECT_NE(run({{"file", "../x"}}).err().find("the path is outside the project"), std::string::npos);
  EXPECT_EQ(run({{"frames", "many"}}).err(), "frames takes a whole number");
  EXPECT_EQ(run({{"shot", "1,2,3,4"}}).err(), "at most 3 screenshots a run; each one costs the agent's context");

  // Unsaved edits of the scene alone: a temporary copy that is gone afterwards.
  auto* sc = doc->Scene();
  sc->Create(sc->Root(), "OnlyInTheEditor");
  doc->MarkDirty();
  auto copy = run({});
  ASSERT_TRUE(copy.out) << copy.err();
  // A reference into the list of runs, which holds as long as no further run is added.
  const auto& call = runs.calls.back();
  EXPECT_TRUE(call.scene.starts_with(root + "/.vorn/tmp/agent/scene-")) << call.scene;
  EXPECT_TRUE(call.scene.ends_with(".vnscene"));
  EXPECT_TRUE(call.sceneExisted);
  EXPECT_NE(call.sceneBytes.find("OnlyInTheEditor"), std::string::npos);
  EXPECT_FALSE(fs::exists(call.scene)) << "removed after the run";
  EXPECT_TRUE(hasNote(**copy.out, "ran scenes/main.vnscene as it is in the editor, with its unsaved changes"));
  EXPECT_EQ(clitest::ReadFile(mainScene).find("OnlyInTheEditor"), std::string::npos) << "the file is untouched";
}

TEST_F(AgentPlaytests, UnsavedScriptsRunInAnIsolatedProjectWhoseShotsComeBack) {
  bridgens::Config c;
  c.Run = runs.runner();
  auto* b = start(std::move(c));
  auto* docs = sess->App->Context()->Docs;
  auto script = docs->OpenScript("scripts/game/game.vns");
  ASSERT_TRUE(script) << script.error().Text();
  (*script)->Code->Replace(0, 0, "// unsaved\n");
  // Plays the child's part inside the isolated project. It reads the script there, because the
  // folder is gone once the run returns, and leaves a screenshot in that project's cache. The file
  // holds "shot" while the report's bytes are "png", so the test can tell the copied file from the
  // image sent to the agent.
  runs.during = [](fakeRuns::call& call, app::agent::RunReport& rep) {
    call.sceneBytes = clitest::ReadFile(call.root + "/scripts/game/game.vns");
    fs::create_directories(call.root + "/.vorn/cache/runs");
    std::ofstream(call.root + "/.vorn/cache/runs/main-s1-f2.png") << "shot";
    app::agent::Shot s;
    s.Frame = 2;
    s.Path = ".vorn/cache/runs/main-s1-f2.png";
    s.PNG = {'p', 'n', 'g'};
    rep.Shots.push_back(s);
  };
  auto isolated = run({{"frames", 2}, {"shot", "2"}});
  ASSERT_TRUE(isolated.out) << isolated.err();
  const auto& call = runs.calls.back();
  EXPECT_NE(call.root, root);
  EXPECT_TRUE(fs::path(call.root).filename().string().starts_with("vorn-play-")) << call.root;
  EXPECT_EQ(call.scene, call.root + "/scenes/main.vnscene");
  EXPECT_TRUE(call.sceneBytes.starts_with("// unsaved\n")) << "the editor's buffer";
  EXPECT_FALSE(fs::exists(call.root)) << "the isolated project goes after the run";
  EXPECT_TRUE(hasNote(**isolated.out, "ran the editor's unsaved source buffers in an isolated project"));
  const auto shot = value(isolated)["shots"][0];
  const std::string kept = shot["path"];
  // The file was moved out of the isolated project into the real one. The isolated folder's name
  // goes in front, so that shots of two runs with the same seed and frame do not replace each
  // other.
  EXPECT_EQ(kept, ".vorn/cache/runs/" + fs::path(call.root).filename().string() + "-main-s1-f2.png");
  EXPECT_EQ(clitest::ReadFile(root + "/" + kept), "shot");
  EXPECT_EQ(shot["captureID"].get<std::string>().size(), 64u);
  ASSERT_EQ((*isolated.out)->Images.size(), 1u) << "the shot's PNG goes to the agent";
  ASSERT_EQ(b->Captures().size(), 1u);
  // The receipt names the scene by its path in the user's project and not by the temporary folder,
  // so shots of isolated runs of one scene can still be compared.
  EXPECT_EQ(b->Captures()[0].Setup.Scene, "scenes/main.vnscene");

  // The conversation cancelled before the report came back: no receipt, no identity.
  runs.during = [b](fakeRuns::call&, app::agent::RunReport& rep) {
    (void)b->main([b] { b->RejectAll(); });
    app::agent::Shot s;
    s.Frame = 2;
    s.PNG = {'p'};
    rep.Shots.push_back(s);
  };
  auto late = run({{"frames", 2}});
  ASSERT_TRUE(late.out) << late.err();
  EXPECT_FALSE(value(late)["shots"][0].contains("captureID"));
  // The one receipt left is that of the first run. RejectAll did not remove it from the list; the
  // run that outlived its conversation simply added none.
  EXPECT_EQ(b->Captures().size(), 1u);
}

// The real "agent-run" child of the built program, through the editor's runner.
TEST_F(AgentTools, TheAgentRunChildPlaysTheRequestedFrames) {
  app::edit::agentChild child;
  child.Program = VORN_EXE;
  app::agent::RunRequest req;
  req.Frames = 12;
  req.Seed = 3;
  req.Watch = {"Camera"};
  auto p = project::Load(root);
  ASSERT_TRUE(p);
  auto rep = app::edit::agentRunWith(child, *p, req);
  ASSERT_TRUE(rep) << rep.error().Text();
  EXPECT_EQ((*rep)->Frames, 12);
  EXPECT_EQ((*rep)->Hash.size(), 64u) << (*rep)->Hash;
  ASSERT_EQ((*rep)->Tracks.size(), 1u);
  EXPECT_EQ((*rep)->Tracks[0].Node, "Camera");
  // A request too long for one argument goes through standard input.
  req.Input = std::string(150000, ' ');
  // Linux takes at most 128 KiB, 131072 bytes, in a single argument, and 150000 is beyond that.
  // The input is all spaces, so it presses nothing and the run is otherwise the same.
  auto longer = app::edit::agentRunWith(child, *p, req);
  ASSERT_TRUE(longer) << longer.error().Text();
  EXPECT_EQ((*longer)->Frames, 12);
}

// The official SDK client plays the agent over the endpoint; the test allows every
// permission until the client is done.
TEST_F(AgentPlaytests, TheSDKClientComparesShotsExportsAndLaunches) {
  auto thumbs = std::make_shared<fakeThumbs>();
  for (int i = 1; i <= 3; ++i) thumbs->images[testID(i)] = filled(4, 4, {uint8_t(60 * i), 0, 0, 255});
  auto* ed = sess->App->Context();
  // This fixture does not swap services by itself, so the test keeps the original and puts it back
  // by hand before its first ASSERT on the result, which could leave the function early.
  const auto savedThumbs = ed->Thumbs;
  ed->Thumbs = thumbs;
  auto exports = std::make_shared<fakeExports>();
  bridgens::Config c;
  c.ConfirmPlay = true;
  c.Exporter = exports;
  c.Run = runs.runner();
  runs.during = [](fakeRuns::call&, app::agent::RunReport& rep) {
    // A real PNG this time, as the client receives it as an image. It is the same for every run,
    // and so are the frame and the size.
    auto png = bridgens::encodePNG(filled(2, 2, {1, 2, 3, 255}));
    app::agent::Shot s;
    s.Frame = 2;
    s.Width = s.Height = 2;
    s.PNG.assign(png->second.begin(), png->second.end());
    rep.Shots.push_back(s);
  };
  start(std::move(c));
  auto sdk = client("tools.mjs", {testID(1).String() + "," + testID(2).String() + "," + testID(3).String()});
  ed->Thumbs = savedThumbs;
  ASSERT_TRUE(sdk.ok) << sdk.log;
  EXPECT_NE(sdk.log.find("tools: exported and launched the sealed export"), std::string::npos) << sdk.log;
  // No buttons are given, so each dialog gets button 0: "Allow session" for the playtests, which
  // covers both runs, and "Allow once" for the export and the launch.
  EXPECT_EQ(sdk.dialogs.size(), 3u) << "the playtests once for the conversation, the export, the launch";
  EXPECT_EQ(runs.calls.size(), 2u);
  EXPECT_EQ(exports->launched.size(), 1u);
}

// The SDK client asks for playtests of a project whose permission can be stored: a denial,
// "Allow session" for the conversation, "Allow always" that carries a run on the stored
// permission alone, and a revoke (as the agent panel does it) that asks again.
TEST_F(AgentPlaytests, TheSDKClientIsAskedUntilAllowedAlwaysAndAgainAfterARevoke) {
  auto trust = editor::core::agentui::NewPlaytestTrust(d.path + "/config", root, false);
  ASSERT_TRUE(trust);
  bridgens::Config c;
  c.ConfirmPlay = true;
  c.PlaytestTrust = trust;
  c.Run = runs.runner();
  auto* b = start(std::move(c));
  std::vector<bool> storedWhenRun;
  runs.during = [&](fakeRuns::call&, app::agent::RunReport&) {
    // The number of runs before this one. Runs 0 and 1 go on the session's permission, which is
    // dropped in run 1; "Allow always" starts run 2, which drops the session's again; run 3 goes
    // on the stored permission alone and revokes that, so the fifth request has to ask.
    const size_t n = runs.calls.size();
    storedWhenRun.push_back(editor::core::agentui::Allowed(trust.get()));
    if (n == 1 || n == 2) b->RevokePlaytest();  // the conversation's permission gone: only a stored one carries
    if (n == 3) {                                // the user revokes the stored permission
      EXPECT_TRUE(editor::core::agentui::Revoke(trust.get()));
      b->RevokePlaytest();
    }
  };
  // One button for each dialog in turn: Deny, "Allow session", "Allow always", Deny. The order
  // follows the script's requests, so the two have to be changed together.
  auto sdk = client("playtests.mjs", {}, {2, 0, 1, 2});
  ASSERT_TRUE(sdk.ok) << sdk.log;
  EXPECT_NE(sdk.log.find("playtests: denied once the user revoked the permission"), std::string::npos) << sdk.log;
  EXPECT_EQ(sdk.dialogAfterRuns, (std::vector<size_t>{0, 0, 2, 4}))
      << "asked: first, after the denial, after the conversation's permission was dropped, after the revoke";
  for (const auto& q : sdk.dialogs)
    EXPECT_EQ(q.Buttons, (std::vector<std::string>{"Allow session", "Allow always", "Deny"}));
  EXPECT_EQ(storedWhenRun, (std::vector<bool>{false, false, true, true}));
  EXPECT_FALSE(editor::core::agentui::Allowed(trust.get()));
  EXPECT_FALSE(fs::exists(trust->File()));
}

// The editor's own playtest runner (the built program's "agent-run" child) plays the
// isolated copy with the unsaved script.
TEST_F(AgentPlaytests, TheAgentRunChildPlaysTheIsolatedCopy) {
  auto own = sess->agentBridge();
  ASSERT_TRUE(own) << own.error().Text();
  auto* b = *own;
  // Hides the fixture's run, which goes through the fixture's own bridge. This test starts none
  // and uses the session's. No buttons are given, so a dialog would fail the test.
  auto run = [&](nlohmann::json args) {
    const app::agent::Args a(app::agent::Json::parse(args.dump()));
    return drive([b, a] { return b->Run("scene.run", a); }, {});
  };
  // The buffer must stay unsaved through both runs: autosave writes it a second after the
  // last edit, which a slow (sanitizer) run of the first playtest outlasts.
  auto opts = sess->Code->Options();
  opts.Autosave = false;
  sess->Code->SetOptions(opts);
  auto script = sess->App->Context()->Docs->OpenScript("scripts/game/game.vns");
  ASSERT_TRUE(script) << script.error().Text();
  (*script)->Code->Replace(0, 0, "// an unsaved comment\n");
  auto played = run({{"frames", 6}, {"watch", "Camera"}});
  ASSERT_TRUE(played.out) << played.err();
  EXPECT_EQ(value(played)["frames"], 6);
  EXPECT_EQ(value(played)["hash"].get<std::string>().size(), 64u);
  EXPECT_TRUE(hasNote(**played.out, "ran the editor's unsaved source buffers in an isolated project"));
  // A scene missing from the isolated copy: the child's own error reaches the agent.
  EXPECT_NE(run({{"file", "scenes/none"}}).err().find("cannot read the scene file"), std::string::npos);
}

}  // namespace
}  // namespace vorn::cmd
