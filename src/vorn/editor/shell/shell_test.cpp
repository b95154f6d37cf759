/*
 * Runs the editor shell without a display: a test builds an App from an Options, steps the
 * headless engine, then runs commands, pushes platform events or calls App methods and reads back
 * modals, notices, the workspace and files under root_. Fakes stand in for the services the shell
 * drives; they record calls in plain fields the tests compare. Services are handed over as raw
 * pointers, so they have to outlive the App that uses them, and many tests shut the App down
 * explicitly for that reason. Questions raised by commands become modals on the next frame, hence
 * the Step before a modal is checked.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/module.hpp"
#include "vorn/editor/core/play/play.hpp"

#include <thread>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/editor/core/services/favorites.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/core/services/flows.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/search.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/fixture_test.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/editor/shell/clipboard.hpp"
#include "vorn/editor/shell/menus.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/dock/dock.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/batchrename/batchrename.hpp"
#include "vorn/editor/panels/references/references.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/editor/shell/recent.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/editor/panels/export/export.hpp"
#include "vorn/editor/panels/help/keymap.hpp"
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"
#include "vorn/editor/panels/search/search.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/panels/console/sink.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/editor/panels/health/health.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {
namespace {

namespace fs = std::filesystem;
namespace cmd = vorn::editor::core::command;

// The clock rows pin down truncation rather than rounding: 59.99 s stays at 0:59 and 75.9 s reads
// 1:15. Minutes do not roll over into hours, so 6000 s is 100:00, and a negative time is clamped
// to zero. The fine form cuts to hundredths after a floating-point multiplication: 0.29 * 100
// lands just below 29, which is why 0.28 is expected, while 5.07 keeps its last digit.
TEST(ShellFormats, ClocksAndTitles) {
  struct clockCase {
    double s;
    const char* coarse;
    const char* fine;
  };
  const clockCase clocks[] = {
      {5, "0:05", "0:05.00"},       {75.9, "1:15", "1:15.90"}, {59.99, "0:59", "0:59.99"},
      {60, "1:00", "1:00.00"},      {6000, "100:00", "100:00.00"}, {0.29, "0:00", "0:00.28"},
      {5.07, "0:05", "0:05.07"},    {-3, "0:00", "0:00.00"},
  };
  // One table drives both formatters so that the toolbar's coarse text and the fine text cannot
  // disagree about the minute or the whole second for the same input.
  for (const auto& c : clocks) {
    EXPECT_EQ(clockText(c.s), c.coarse) << c.s;
    EXPECT_EQ(clockTextFine(c.s), c.fine) << c.s;
  }
  struct titleCase {
    const char* doc;
    bool dirty;
    int play;
    bool native;
    const char* want;
  };
  // The title is assembled from optional parts: the document with a star when dirty, the play mark
  // for states 1 and 2, then the project, the editor and a suffix when native code is not built.
  // An empty document drops its leading part together with the dash after it, so the project name
  // comes first.
  const titleCase titles[] = {
      {"level1.vnscene", true, 1, false, "level1.vnscene* [Play] \u2014 Demo \u2014 Vorn Editor"},
      {"a.vnscene", true, 2, false, "a.vnscene* [Paused] \u2014 Demo \u2014 Vorn Editor"},
      {"a.vnscene", false, 0, false, "a.vnscene \u2014 Demo \u2014 Vorn Editor"},
      {"", false, 0, false, "Demo \u2014 Vorn Editor"},
      {"", false, 0, true, "Demo \u2014 Vorn Editor \u2014 native code not built"},
  };
  for (const auto& t : titles) EXPECT_EQ(windowTitle("Demo", t.doc, t.dirty, t.play, t.native), t.want);
}

// Covers how a flat command registry becomes menus. Scripts and Audio are not among the editor's
// own categories, so both collapse into the Tools menu, while Create shows up although no command
// was registered for it.
TEST(ShellMenus, CategoriesAndWindowGroupsFollowTheRegistry) {
  auto r = cmd::Registry::New();
  auto ok = [] { return errs::Status{}; };
  for (auto [id, cat, order] : std::initializer_list<std::tuple<const char*, const char*, int64_t>>{
           {"file.save", "File", 200},
           {"app.quit", "File", 900},
           {"scripts.build", "Scripts", 0},
           {"window.console", "Window", 10},
           {"window.art.sheet", "Window", 20},
           {"window.workspace.design", "Window", 30},
           {"agent.ask", "Window", 40},
           {"window.reset_layout", "Window", 900},
           {"audio.mixer.mute", "Audio", 0},
       })
    ASSERT_TRUE(r->Register({.ID = id, .Name = id, .Category = cat, .Order = order, .Run = ok}));
  // Create is always there; categories that are not the editor's own go under Tools.
  EXPECT_EQ(menuCategoriesOf(*r), (std::vector<std::string>{"File", "Create", std::string(kToolsCategory), "Window"}));
  // groupsOf cannot tell a panel command from another Window command by its ID alone, so it asks
  // this predicate about the part after "window.". Here "window.console" and "window.art.sheet"
  // count as panels, while "window.reset_layout" does not.
  auto panels = [](std::string_view id) { return id == "console" || id == "art.sheet"; };
  auto win = groupsOf(*r, "Window", panels);
  // The Window groups are addressed by fixed position: workspaces at 0, the panel with a dotted ID
  // at 2, the plain panel at 3, commands of another prefix at 5 and the remaining window commands
  // at 6. Inserting a group in groupsOf shifts these indexes.
  ASSERT_EQ(win.size(), 7u);
  EXPECT_EQ(win[0].IDs, std::vector<std::string>{"window.workspace.design"});
  EXPECT_EQ(win[2].IDs, std::vector<std::string>{"window.art.sheet"});
  EXPECT_EQ(win[3].IDs, std::vector<std::string>{"window.console"});
  EXPECT_EQ(win[5].IDs, std::vector<std::string>{"agent.ask"});
  EXPECT_EQ(win[6].IDs, std::vector<std::string>{"window.reset_layout"});
  auto tools = groupsOf(*r, kToolsCategory, panels);
  // Under Tools each foreign category keeps a group of its own, titled by the category, so Scripts
  // and Audio give two groups.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].Title, "Scripts");
  EXPECT_EQ(tools[1].IDs, std::vector<std::string>{"audio.mixer.mute"});
  // Inside a submenu the parent title would be repeated on each row, so the "Theme: " prefix is
  // cut from "Theme: Dark" and just "Dark" remains.
  EXPECT_EQ(subLabel("Theme", "Theme: Dark"), "Dark");
}

// A panel whose drawing always throws.
class throwingPanel final : public core::workspace::Panel {
 public:
  // The text thrown here is what the shell passes on to the Crash callback as the value, so it
  // reappears in the report that the panel failure test compares.
  void Draw(core::services::Frame&, vorn::core::mathx::Rect) override { throw std::runtime_error("boom"); }
  std::string ID() const override { return "boom"; }
  std::string Title() const override { return "Boom"; }
};

// A headless engine and a project folder holding one scene; the application is made and
// started by start().
class ShellApp : public shell_fixture::HeadlessProject {
 protected:
  // Project, Types and Crash are overwritten here, so a test cannot set them through the Options
  // it passes; the other fields arrive untouched. The single engine step is what brings the App
  // up: afterwards Context(), Commands() and Workspace() may be used. Tests that build a second
  // App call Init on it directly instead. The assertion leaves this function only, not the calling
  // test.
  void start(Options o = {}) {
    o.Project = &proj_;
    o.Types = edit_fixture::Types();
    // Crash reports are kept as "where: value" strings and the third argument is dropped, which
    // lets a test compare the complete text. The callback captures the fixture, so the App must
    // not report crashes after the fixture is gone.
    o.Crash = [this](std::string_view where, std::string_view value, std::string_view) {
      crashes_.push_back(std::string(where) + ": " + std::string(value));
    };
    app_ = std::make_shared<App>(std::move(o));
    ASSERT_TRUE(eng_->Step(app_));
  }
  // A scanned pipeline over the project that imports any file; null on failure.
  std::shared_ptr<vorn::asset::pipeline::Pipeline> anyPipeline() {
    namespace pl = vorn::asset::pipeline;
    // The order matters: the importer has to be registered before the pipeline opens, and the
    // assets folder has to exist before Scan walks the project. The caller owns closing the
    // pipeline, and does so after shutting the App down, because the App holds a plain pointer to
    // it.
    auto reg = pl::NewImporterRegistry();
    EXPECT_TRUE(reg->Register(std::make_shared<assetops_fixture::AnyImporter>()));
    fs::create_directories(root_ / "assets");
    auto pipe = pl::Open(&proj_, reg, vorn::core::log::New({}), {});
    EXPECT_TRUE(pipe) << pipe.error().Text();
    if (!pipe) return nullptr;
    EXPECT_TRUE((*pipe)->Scan());
    return *pipe;
  }
  // Opens the fixture's scene and marks it changed without editing anything, which is enough for
  // the save, quit and recovery paths that look at the dirty flag alone. The document manager
  // keeps ownership of the returned pointer.
  core::document::SceneDocument* dirtyScene() {
    auto d = app_->Documents()->Open("scenes/a.vnscene");
    EXPECT_TRUE(d) << d.error().Text();
    (*d)->MarkDirty();
    return *d;
  }
  // Reproduces a close request in the engine's own order, so the tests can see whether the App
  // withdraws the already set quit flag when it has to ask about unsaved scenes first.
  void quitEvent() {
    platform::Event ev;
    ev.Kind = platform::EventKind::Quit;
    eng_->Quit();  // the engine sets its flag before the application sees the event
    app_->Event(ev);
  }

  // A service that lives until the application has ended (in TearDown).
  template <class T>
  T& keep() {
    // The pointer is stored as shared_ptr<void>, which still remembers how to destroy a T, so
    // services of unrelated types can share one vector. Tests use this for fakes that the App
    // calls while it ends, such as the play session it stops at shutdown; a local variable would
    // be gone by the time TearDown runs.
    auto p = std::make_shared<T>();
    kept_.push_back(p);
    return *p;
  }

  std::shared_ptr<App> app_;
  std::vector<std::string> crashes_;
  // Members are destroyed in reverse order, so this vector goes before app_. That works because
  // the App has already ended in TearDown; moving the App's shutdown into its destructor would
  // make it call services that no longer exist.
  std::vector<std::shared_ptr<void>> kept_;
};

TEST_F(ShellApp, StartUpRegistersPanelsAndCommands) {
  start();
  ASSERT_NE(app_->Context(), nullptr);
  for (const char* id : {"hierarchy", "scene", "inspector", "console"}) EXPECT_TRUE(app_->Workspace()->Has(id)) << id;
  for (const char* id : {"file.save", "app.quit", "edit.undo", "window.inspector", "window.theme.dark",
                         "window.reset_layout"})
    EXPECT_TRUE(app_->Commands()->Get(id).second) << id;
  EXPECT_TRUE(app_->Modals().empty());
  // The lock file brackets the App's life: present once start-up is done, and gone after Shutdown.
  // Tests that open a second App on the same project therefore shut the first one down beforehand.
  EXPECT_TRUE(fs::exists(root_ / ".vorn" / "editor.lock"));
  app_->updateTitle();
  EXPECT_EQ(app_->title(), "Demo \u2014 Vorn Editor");
  app_->Shutdown();
  EXPECT_FALSE(fs::exists(root_ / ".vorn" / "editor.lock"));
}

TEST_F(ShellApp, TheCaptureCommandIsOfferedWhileASceneIsActive) {
  start();
  auto [d, ok] = app_->Commands()->Get("scene.capture");
  ASSERT_TRUE(ok);
  EXPECT_EQ(d.Name, "Capture Scene View");
  EXPECT_EQ(d.Category, "Scene");
  EXPECT_EQ(d.Order, 340);
  EXPECT_EQ(d.Shortcut.Key, 69);  // F12
  EXPECT_EQ(d.Shortcut.Mods, core::command::ModPrimary | core::command::ModShift);
  // Enabled is evaluated on demand, so the same registered command changes from refused to offered
  // once a scene is active; nothing is registered again in between.
  EXPECT_FALSE(app_->Commands()->Enabled("scene.capture"));
  ASSERT_TRUE(app_->Documents()->Open("scenes/a.vnscene"));
  EXPECT_TRUE(app_->Commands()->Enabled("scene.capture"));
  // Without a graphics device the queued capture writes nothing and the queue empties.
  EXPECT_TRUE(app_->Commands()->Run("scene.capture"));
  // Running the command only queues the capture. A frame has to pass and FrameFinished has to be
  // called before the queue is dealt with, so the missing folder means something only after both
  // calls.
  ASSERT_TRUE(eng_->Step(app_));
  app_->FrameFinished();
  EXPECT_FALSE(fs::exists(root_ / ".vorn" / "captures"));
}

TEST_F(ShellApp, ThePreviewServiceIsTheHubsThumbnailSourceAndStoresItsCards) {
  put("assets/notes.txt", "hello\n");
  auto pipe = anyPipeline();
  ASSERT_TRUE(pipe);
  ASSERT_TRUE(pipe->ImportAll());
  // The pipeline is scanned and fully imported before the App starts, since the preview service
  // looks assets up through it and needs an imported asset to draw a card for.
  start(Options{.Sources = pipe.get()});
  auto* ctx = app_->Context();
  ASSERT_NE(app_->Previews(), nullptr);
  EXPECT_EQ(ctx->Thumbs.get(), static_cast<core::services::ThumbSource*>(app_->Previews()));
  EXPECT_NE(ctx->Thumbs->Previews(), nullptr) << "module thumbnail handlers reach the service";
  auto [id, found] = pipe->Lookup("assets/notes.txt");
  ASSERT_TRUE(found);
  // Headless: no GPU, so the card is made and stored but never reported as drawable.
  EXPECT_FALSE(ctx->Thumbs->ByID(id).second);
  // Steps frames while the service is busy, at most 20 of them with 5 ms of sleep between, so
  // about a tenth of a second of waiting. If the card is not finished by then the loop simply ends
  // and the Ready check below reports the service's reason.
  for (int i = 0; i < 20 && app_->Previews()->Busy(); ++i) {
    ASSERT_TRUE(eng_->Step(app_));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto st = app_->Previews()->StatusOf(id);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->St, core::preview::Service::Ready) << st->Reason;
  EXPECT_TRUE(fs::exists(root_ / ".vorn/cache/thumbs" / (st->Key + ".png")));
  // The App ends before the pipeline closes, because the preview service still reads from the
  // pipeline until it is shut down. Asking for a status afterwards yields nothing rather than the
  // earlier Ready.
  app_->Shutdown();
  EXPECT_FALSE(app_->Previews()->StatusOf(id)) << "closed at shutdown";
  pipe->Close();
}

// Checks the wiring rather than the services themselves: the context must expose the same objects
// the App owns. Comparing pointers matters here, since a second prefab service or a second undo
// log would pass a mere null check and still split the editor's state.
TEST_F(ShellApp, AuthoringServicesAreMadeAndTheHubsHooksReachThem) {
  auto pipe = anyPipeline();
  ASSERT_TRUE(pipe);
  start(Options{.Sources = pipe.get()});
  auto* ctx = app_->Context();
  ASSERT_NE(app_->Files(), nullptr);
  ASSERT_NE(app_->Prefabs(), nullptr);
  ASSERT_NE(app_->SceneOps(), nullptr);
  EXPECT_EQ(ctx->Sources, pipe.get());
  EXPECT_EQ(ctx->Types, edit_fixture::Types());
  EXPECT_EQ(app_->Templates()->Prefabs(), app_->Prefabs());
  ASSERT_NE(app_->References(), nullptr);
  ASSERT_NE(app_->Presets(), nullptr);
  ASSERT_NE(app_->ProfilerPanel(), nullptr);
  EXPECT_EQ(app_->Workspace()->Panel("profiler").first.get(),
            static_cast<vorn::editor::core::workspace::Panel*>(app_->ProfilerPanel()));
  // A file a module editor part creates lands in the shell's one asset undo log.
  ASSERT_NE(ctx->Creation, nullptr);
  auto [id, err] = ctx->Creation->CreateFile("assets/note.txt", "hi");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_FALSE(id.IsZero());
  EXPECT_TRUE(fs::exists(root_ / "assets" / "note.txt"));
  // The file was created through the context's Creation hook, yet it is undone through the App's
  // Files service. That proves both share one log: with two logs CanUndo would be false here and
  // the file would stay on disk.
  ASSERT_TRUE(app_->Files()->CanUndo());
  ASSERT_TRUE(app_->Files()->Undo());
  EXPECT_FALSE(fs::exists(root_ / "assets" / "note.txt"));
  EXPECT_TRUE(ctx->Creation->Transaction([] { return errs::Status{}; }));
  ASSERT_NE(ctx->Swaps, nullptr);
  // The hierarchy, Scenes and Undo History panels take their places in the catalogue.
  EXPECT_EQ(app_->Workspace()->Panel("hierarchy").first.get(), app_->Hierarchy());
  for (const char* id : {"scenes", "undo_history"}) EXPECT_TRUE(app_->Workspace()->Has(id)) << id;
  app_->Shutdown();
  pipe->Close();
}

// Start-up registers the shell's document handlers under "editor" before any module's
// editor part runs, and a document asked for at start that is no scene opens through them.
TEST_F(ShellApp, StartUpOpensAssetsThroughTheShellsHandlers) {
  fs::create_directories(root_ / "assets");
  std::ofstream(root_ / "assets" / "note.txt") << "hello";
  auto pipe = anyPipeline();
  ASSERT_TRUE(pipe);
  ASSERT_TRUE(pipe->ImportAll());
  // The hub adapter and the pipeline are local to the test and the App keeps plain pointers to
  // them, which is why the test ends with an explicit Shutdown before closing the pipeline.
  authoring_fixture::HubPipeline hub(*pipe);
  start(Options{.Pipeline = &hub, .Sources = pipe.get(), .OpenPath = "assets/note.txt"});
  const auto handlers = app_->Documents()->Handlers().All();
  ASSERT_EQ(handlers.size(), 8u);
  EXPECT_EQ(handlers.front().ID, "editor.authoring-source");
  // The total number of handlers and the number owned by "editor" are both 8, so at this point no
  // handler belongs to another owner. Adding a built-in handler means raising both numbers.
  EXPECT_EQ(app_->Extensions()->owned("editor")->documents.size(), 8u);
  EXPECT_NE(app_->Context()->Fallback, nullptr);
  auto [id, ok] = pipe->Lookup("assets/note.txt");
  ASSERT_TRUE(ok);
  // A data record the data editing service cannot open (no asset loader is mounted):
  // read-only, in its document panel, with the service's reason.
  const std::string panel = ext::DocumentPanelID(id);
  EXPECT_TRUE(app_->Workspace()->Has(panel));
  // OpenPath has to do more than load the document: its panel must also hold the focus, so that
  // the edit commands act on it straight away.
  EXPECT_EQ(app_->Workspace()->Focused(), panel);
  auto* doc = app_->Documents()->AssetDoc(id);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "editor.data");
  EXPECT_EQ(doc->Note, "asset.not_mounted: data assets need a mounted asset loader");
  app_->Shutdown();
  pipe->Close();
}

TEST_F(ShellApp, ThemeFromTheEnvironment) {
  struct themeCase {
    const char* value;
    uint8_t mode;
  };
  // The match ignores case, as "LIGHT" gives mode 2, and an unknown word such as "blue" falls back
  // to mode 0 instead of failing start-up. The App is built by hand because the variable has to be
  // set before Init, and it is shut down inside the loop so the next round can take the project
  // lock.
  for (auto [value, mode] : {themeCase{"dark", 1}, themeCase{"LIGHT", 2}, themeCase{"blue", 0}}) {
    ::setenv("VORN_EDITOR_THEME", value, 1);
    auto a = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types()});
    ASSERT_TRUE(a->Init(*eng_));
    EXPECT_EQ(a->ThemeMode(), mode) << value;
    a->Shutdown();
  }
  ::unsetenv("VORN_EDITOR_THEME");
}

// Three requests to quit, two from the window and one from the shell, have to end in a single
// prompt, and the engine must not stay in its quitting state while the prompt is open. After
// Cancel a new close request has to raise the prompt again, which the last part relies on to
// discard.
TEST_F(ShellApp, CloseRequestsWithUnsavedScenesRaiseOneQuitPrompt) {
  start();
  dirtyScene();
  quitEvent();
  quitEvent();
  app_->requestQuit();
  EXPECT_FALSE(eng_->Quitting());
  ASSERT_EQ(app_->Modals().size(), 1u);
  EXPECT_EQ(app_->Modals()[0].kind, modalQuit);
  app_->answer(2);  // Cancel
  EXPECT_TRUE(app_->Modals().empty());
  EXPECT_FALSE(eng_->Quitting());
  quitEvent();
  app_->answer(1);  // Discard
  EXPECT_TRUE(eng_->Quitting());
  EXPECT_TRUE(app_->Quitting());
}

TEST_F(ShellApp, QuitWithoutUnsavedChangesQuitsAtOnce) {
  start();
  quitEvent();
  EXPECT_TRUE(eng_->Quitting());
  EXPECT_TRUE(app_->Modals().empty());
}

TEST_F(ShellApp, SaveAllFromTheQuitPromptSavesAndQuits) {
  start();
  auto* d = dirtyScene();
  app_->requestQuit();
  // Button 0 of the quit prompt saves. The scene has to be clean before the engine is told to
  // quit; had saving failed, quitting would lose the change.
  app_->answer(0);
  EXPECT_FALSE(d->Dirty());
  EXPECT_TRUE(eng_->Quitting());
}

TEST_F(ShellApp, IdleOnlyWithoutInputModalsOrCapture) {
  start();
  // A plain mouse move is enough to count as input. The same event is sent again at the end to
  // show that the editor wakes from the idle state as well as refusing to enter it.
  platform::Event move;
  move.Kind = platform::EventKind::MouseMove;
  app_->Event(move);
  EXPECT_FALSE(app_->Idle());  // input just came
  // A second of frames without input; on a loaded machine the start-up's background
  // tasks may still be busy then, which keeps the editor awake a little longer.
  for (int i = 0; i < 8 || (i < 400 && !app_->Idle()); ++i) ASSERT_TRUE(eng_->Step(app_));
  // The loop above takes at least 8 steps and goes on, up to 400, only while the editor is still
  // awake. This check therefore fails only if it never settles within that limit.
  EXPECT_TRUE(app_->Idle());
  // An open dialog keeps the editor drawing without input. Removing it makes the editor idle again
  // at once, with no fresh waiting period, since no input arrived in between.
  app_->push(modal{.kind = modalLock});
  EXPECT_FALSE(app_->Idle());
  app_->pop();
  EXPECT_TRUE(app_->Idle());
  app_->Event(move);
  EXPECT_FALSE(app_->Idle());
}

// Duplicates are judged by what the dialog is about. The close prompts for documents 1, 1 and 2
// leave two, the recovery prompts for the files x and y leave two, and the two questions both stay
// because each may carry its own answer: 2 + 2 + 2 = 6.
TEST_F(ShellApp, ModalQueueDropsDuplicates) {
  start();
  app_->push(modal{.kind = modalClose, .doc = 1});
  app_->push(modal{.kind = modalClose, .doc = 1});
  app_->push(modal{.kind = modalClose, .doc = 2});
  for (const char* file : {"x", "y"}) {
    modal m{.kind = modalRecovery};
    m.rec.File = file;
    app_->push(m);
  }
  app_->push(modal{.kind = modalAsk});
  app_->push(modal{.kind = modalAsk});
  EXPECT_EQ(app_->Modals().size(), 6u);
}

TEST_F(ShellApp, OutsideChangeKeepsTheUsersVersionByDefault) {
  start();
  auto* d = dirtyScene();
  const auto id = d->ID;
  // The extra line break makes the content on disk differ from what the editor loaded, so the
  // change counts as a real one and not merely as a newer timestamp.
  put("scenes/a.vnscene", std::string(edit_fixture::kScene) + "\n");
  // The write may fall within the same clock tick as the load, so the file time is moved five
  // seconds ahead to make the change visible whatever the resolution of the file system.
  fs::last_write_time(root_ / "scenes/a.vnscene", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  // The argument is the current time in seconds. A huge value makes the periodic checks due at
  // once, and the later call doubles it so that they are due again.
  app_->periodic(1e9);
  ASSERT_EQ(app_->Modals().size(), 1u);
  ASSERT_EQ(app_->Modals()[0].kind, modalExternal);
  app_->answer(0);  // the first button, which Enter picks
  ASSERT_NE(app_->Documents()->Get(id), nullptr);
  EXPECT_TRUE(app_->Documents()->Get(id)->Dirty());
  EXPECT_TRUE(app_->Modals().empty());
  // Kept: the next check does not ask again.
  app_->periodic(2e9);
  EXPECT_TRUE(app_->Modals().empty());
}

TEST_F(ShellApp, RecoveryCopiesOfAnEndedEditorAreOfferedAtStart) {
  start();
  dirtyScene();
  // Ending the App with a dirty scene, without going through the quit prompt's Discard, leaves
  // recovery copies behind. A second App on the same project then has to find them during Init.
  app_->Shutdown();  // not discarded: the copies are written
  auto again = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types()});
  ASSERT_TRUE(again->Init(*eng_));
  ASSERT_FALSE(again->Modals().empty());
  // The prompt is looked up at the back of the queue because other start-up dialogs may stand
  // before it.
  EXPECT_EQ(again->Modals().back().kind, modalRecovery);
  EXPECT_EQ(again->Modals().back().rec.Path, "scenes/a.vnscene");
  again->Shutdown();
}

TEST_F(ShellApp, APanelThatThrowsIsReportedAndTheEditorGoesOn) {
  Options o;
  o.Panels.push_back({.Panel = std::make_shared<throwingPanel>(), .Slot = core::workspace::SlotCenter});
  start(std::move(o));
  app_->Workspace()->Show("boom");
  // Three frames are drawn so that the single crash entry means something: the shell has to
  // remember the failure and stop drawing the panel, or the list would grow by one per frame.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(app_->Workspace()->Failure("boom").empty());
  ASSERT_EQ(crashes_.size(), 1u);  // once, not once per frame
  // The entry is built by start() as "where: value". The first "boom" is the panel's ID and the
  // second is the text of the exception.
  EXPECT_EQ(crashes_[0], "panel boom: boom");
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// A window's menu bar that records what it is handed and reports queued clicks.
class fakeMenuBar final : public platform::MenuBar {
 public:
  // Stores the menus exactly as handed over and counts the calls, so a test can tell an unchanged
  // menu, which must not be sent again, from a changed one.
  void SetMenuBar(std::string_view title, const std::vector<platform::Menu>& menus) override {
    ++sets;
    this->title = title;
    last = menus;
  }
  // Appends to the caller's vector instead of replacing it, and empties the queue, so a click is
  // delivered once and does not run its command again on the next sync.
  std::vector<int64_t>& MenuClicks(std::vector<int64_t>& out) override {
    out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
    return out;
  }
  // Looks through the items directly inside the menus and does not descend into submenus. The
  // returned pointer refers to the stored menus, so it is valid only until the next SetMenuBar
  // replaces them.
  const platform::MenuItem* find(std::string_view label) const {
    for (const auto& m : last)
      for (const auto& it : m.Items)
        if (it.Label == label) return &it;
    return nullptr;
  }
  int sets = 0;
  std::string title;
  std::vector<platform::Menu> last;
  std::vector<int64_t> pending;
};

// The argument of syncNativeMenu is a time in seconds. The sequence separates two independent
// duties: clicks are run on each sync, even 0.1 s after the last one, while the menus themselves
// are rebuilt at a slower pace and handed over only when something in them changed.
TEST_F(ShellApp, NativeMenuMirrorsTheCommandsAndRunsClicks) {
  start();
  fakeMenuBar bar;
  app_->UseNativeMenu(&bar);
  app_->syncNativeMenu(10);
  ASSERT_EQ(bar.sets, 1);
  EXPECT_EQ(bar.title, "Vorn Editor");
  ASSERT_GE(bar.last.size(), 3u);
  EXPECT_EQ(bar.last[0].Title, "Vorn Editor");
  EXPECT_EQ(bar.last[1].Title, "File");
  for (const auto& m : bar.last) EXPECT_NE(m.Title, "Create");
  const auto* grid = bar.find("Grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->Checked);
  app_->syncNativeMenu(10.1);  // too soon
  app_->syncNativeMenu(11);    // nothing changed
  EXPECT_EQ(bar.sets, 1);
  // The identifier is read from the item found earlier, before the handover at 12 s replaces the
  // stored menus. Two identifiers that belong to no item are queued as well; they have to be
  // skipped without disturbing the valid click beside them.
  bar.pending = {grid->ID, 9999, -1};  // unknown identifiers are ignored
  app_->syncNativeMenu(11.1);
  EXPECT_FALSE(app_->Context()->Settings.Grid);
  // The click switched the grid off, so the new menus differ in one check mark. That alone has to
  // count as a change, and the item is searched again because the old pointer refers to menus that
  // are gone.
  app_->syncNativeMenu(12);  // the check mark changed: handed over again
  EXPECT_EQ(bar.sets, 2);
  EXPECT_FALSE(bar.find("Grid")->Checked);
  bar.pending = {0};  // the application menu's Quit
  app_->syncNativeMenu(12.1);
  EXPECT_TRUE(eng_->Quitting());
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// Walks state of three kinds through a restart: the open document with its camera, the editor
// settings and the collapsed sections. It is written at shutdown and read during Init, so changing
// the values in memory without Shutdown would not be enough.
TEST_F(ShellApp, EditorStateSurvivesARestart) {
  start();
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  (*d)->View.Camera.Zoom = 12;
  app_->Context()->Settings.Grid = false;
  app_->Context()->Settings.Tool = 2;
  app_->Context()->Collapsed["inspector.Transform"] = true;
  app_->Shutdown();
  // A new App on the same project folder stands for the restarted editor. It opens no scene
  // itself, so the active document below can only come from the saved state.
  auto again = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types()});
  ASSERT_TRUE(again->Init(*eng_));
  auto* doc = again->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Path, "scenes/a.vnscene");
  EXPECT_EQ(doc->View.Camera.Zoom, 12);
  EXPECT_FALSE(again->Context()->Settings.Grid);
  EXPECT_EQ(again->Context()->Settings.Tool, 2);
  EXPECT_TRUE(again->Context()->Collapsed["inspector.Transform"]);
  again->Shutdown();
}

// The preferences file is shared between writers. The theme command has to read the file again and
// change its own key, because writing back the copy taken at start-up would erase AgentFollow,
// which was set after the editor had started.
TEST_F(ShellApp, ThemeCommandsChangeOnlyTheThemeInTheSharedPreferences) {
  const std::string prefs = (root_ / "prefs").string();
  // Another writer's preference, written before the editor starts.
  ASSERT_TRUE(core::prefs::Update(prefs, [](core::prefs::Prefs& p) { p.Language = "ru"; }));
  Options o;
  o.PrefsDir = prefs;
  start(std::move(o));
  // The other writer changes its key while the editor runs.
  ASSERT_TRUE(core::prefs::Update(prefs, [](core::prefs::Prefs& p) { p.AgentFollow = true; }));
  ASSERT_TRUE(app_->Commands()->Run("window.theme.light"));
  EXPECT_EQ(app_->ThemeMode(), 2);
  auto got = core::prefs::Load(prefs);
  ASSERT_FALSE(got.Err) << got.Err.Text();
  EXPECT_EQ(got.Value.Theme, ui::theme::ModeLight);
  EXPECT_EQ(got.Value.Language, "ru");
  EXPECT_TRUE(got.Value.AgentFollow);
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// Icons are filled in by command ID, and a command may borrow another's icon: "assets.copy" gets
// "edit.copy". An icon set at registration wins, and an ID outside the table keeps its empty icon
// instead of getting a generic one.
TEST(ShellTables, IconsOnlyForCommandsWithoutOneAndTheAuthoringPresets) {
  auto r = cmd::Registry::New();
  auto ok = [] { return errs::Status{}; };
  ASSERT_TRUE(r->Register({.ID = "assets.copy", .Name = "Copy Asset", .Category = "Assets", .Run = ok}));
  ASSERT_TRUE(r->Register({.ID = "edit.copy", .Name = "Copy", .Category = "Edit", .Icon = "mine", .Run = ok}));
  ASSERT_TRUE(r->Register({.ID = "tools.other", .Name = "Other", .Category = "Tools", .Run = ok}));
  iconCommands(*r);
  EXPECT_EQ(r->Get("assets.copy").first.Icon, "edit.copy");
  EXPECT_EQ(r->Get("edit.copy").first.Icon, "mine");
  EXPECT_EQ(r->Get("tools.other").first.Icon, "");
  auto ps = authoringWorkspaces();
  // The presets are checked by position as well as by ID, so their order in authoringWorkspaces is
  // part of what is tested. Explicit has to be set on each of them.
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].ID, "animation");
  EXPECT_EQ(ps[1].Order, 22);
  EXPECT_EQ(ps[2].Slots->at("inspector"), core::workspace::SlotRight);
  for (const auto& p : ps) EXPECT_TRUE(p.Explicit) << p.ID;
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

TEST_F(ShellApp, MetaRepairAsksWithTheIssuesFirst) {
  std::vector<MetaIssue> issues;
  // Ten issues cycling through the kinds 0 to 3 make the first four lines of the message show one
  // wording per kind, and exceed the number of lines the message is willing to list.
  for (int i = 0; i < 10; ++i) issues.push_back({uint8_t(i % 4), "assets/f" + std::to_string(i) + ".png"});
  std::vector<MetaIssue> repaired;
  Options o;
  // The callbacks capture local variables by reference, so the test can change the list the shell
  // would see on a later scan while still holding the one the user was shown.
  o.MetaIssues = [&] { return issues; };
  o.RepairMeta = [&](const std::vector<MetaIssue>& is) -> errs::Result<int64_t> {
    repaired = is;
    return int64_t(is.size());
  };
  start(std::move(o));
  const std::string msg = metaRepairMessage(issues);
  EXPECT_TRUE(msg.starts_with("create assets/f0.png.meta\ndelete assets/f1.png\ngive assets/f2.png a new asset id\n"
                              "drop the indexed asset ID for assets/f3.png\n"))
      << msg;
  // The message lists the first 8 issues and sums up the rest: 10 - 8 leaves "and 2 more".
  EXPECT_TRUE(msg.ends_with("\nand 2 more")) << msg;
  ASSERT_TRUE(app_->Commands()->Enabled("assets.repair_meta"));
  ASSERT_TRUE(app_->Commands()->Run("assets.repair_meta"));
  issues.clear();  // a later scan must not change what the user confirms
  ASSERT_TRUE(eng_->Step(app_));  // the question becomes a dialog
  ASSERT_EQ(app_->Modals().size(), 1u);
  EXPECT_TRUE(repaired.empty());
  app_->answer(0);
  // The list was emptied after the command ran, yet ten issues are repaired. The shell must
  // therefore carry its own copy from the question to the answer, so that what is repaired is what
  // the message described.
  EXPECT_EQ(repaired.size(), 10u);
  EXPECT_EQ(app_->Context()->LastNotice().first.Text, "Repaired 10 meta issue(s)");
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// An asset browser that only remembers what it was asked.
class fakeBrowser final : public core::services::AssetBrowser {
 public:
  std::string Folder() override { return folder; }
  // Counts the calls besides storing the folder, because setting the same folder again on each
  // frame would leave the value right and still reset what the user is browsing.
  void SetFolder(std::string_view f) override {
    folder = f;
    ++sets;
  }
  void Reveal(std::string_view p) override { revealed = p; }
  int64_t Selected() const override { return selected; }
  errs::Status ReimportSelected() override { return did("reimport"); }
  void StartRename() override { (void)did("rename"); }
  errs::Status DuplicateSelected() override { return did("duplicate"); }
  void DeleteSelected() override { (void)did("delete"); }
  errs::Status CopySelected() override { return did("copy"); }
  errs::Status CutSelected() override { return did("cut"); }
  errs::Status Paste(std::string_view into) override { return did("paste " + std::string(into)); }
  void Relist() override { ++relists; }
  // Shared recorder of the browser's actions. It reports success, so a command that fails in these
  // tests failed in the shell and not in the browser.
  errs::Status did(std::string what) {
    done.push_back(std::move(what));
    return {};
  }
  std::string folder = "assets", revealed;
  int sets = 0;
  int64_t selected = 0;
  int relists = 0;
  std::vector<std::string> done;
};

// Follows one folder per workspace: design starts at the default "assets" in place of the
// browser's own "elsewhere", the user moves to "assets/sprites", programming brings its default
// "scripts", and returning to design brings back "assets/sprites". The shell notices a switch
// during a frame, so a Step follows each one.
TEST_F(ShellApp, TheAssetBrowserKeepsAFolderPerWorkspace) {
  fakeBrowser b;
  b.folder = "elsewhere";
  Options o;
  o.AssetsPanel = &b;
  start(std::move(o));
  auto* ws = app_->Workspace();
  ASSERT_TRUE(ws->Switch("design"));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(b.folder, "assets");
  b.folder = "assets/sprites";  // the user browses
  ASSERT_TRUE(ws->Switch("programming"));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(b.folder, "scripts");
  ASSERT_TRUE(ws->Switch("design"));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(b.folder, "assets/sprites");
  const int sets = b.sets;
  ASSERT_TRUE(eng_->Step(app_));  // no switch: the browser is left alone
  EXPECT_EQ(b.sets, sets);
  // The hub's asset folder is one of the four roots or a folder below them.
  for (auto [shown, want] : {std::pair{"scenes/levels", "scenes/levels"}, std::pair{"scripts", "scripts"},
                             std::pair{"docs", "assets"}, std::pair{"scenesx", "assets"}}) {
    // "scenesx" begins with the letters of a root but is a different folder, so the comparison has
    // to stop at a path separator. Both it and "docs" fall back to "assets".
    b.folder = shown;
    EXPECT_EQ(app_->Context()->Links->AssetFolder(), want) << shown;
  }
  app_->Context()->Links->RevealPath("assets/hero.png");
  EXPECT_EQ(b.revealed, "assets/hero.png");
  EXPECT_TRUE(ws->Visible("assets"));
  EXPECT_EQ(defaultAssetsFolder("programming"), "scripts");
  EXPECT_EQ(defaultAssetsFolder("art"), "assets");
}

// The rule behind all these cases: a click may bring the inspector forward if it is docked
// somewhere that does not cover the clicked panel. A maximised panel, a shared tab group, a
// floating inspector, a workspace without a suitable place and a missing workspace each say no.
TEST_F(ShellApp, AnAssetClickBringsTheInspectorForwardOnlyWhereItHidesNothing) {
  start();
  auto* ws = app_->Workspace();
  ASSERT_TRUE(ws->Switch("default"));
  // This reference is good only until ResetLayout, which replaces the tree. The lines after that
  // call go through ws->Tree again for this reason.
  auto& t = *ws->Tree;
  ASSERT_NE(t.FindPanel("assets"), 0u);
  ASSERT_NE(t.FindPanel("inspector"), t.FindPanel("assets"));
  EXPECT_TRUE(assetClickMayRevealInspector(ws));
  ASSERT_TRUE(t.Maximize("scene"));
  EXPECT_FALSE(assetClickMayRevealInspector(ws));
  t.Restore();
  // The inspector in the browser's tab group would hide it.
  t.DockPanel("inspector", t.FindPanel("assets"), ui::dock::SideCenter);
  EXPECT_FALSE(assetClickMayRevealInspector(ws));
  t.Float("inspector", {10, 10});
  EXPECT_FALSE(assetClickMayRevealInspector(ws));
  ws->ResetLayout();  // a new tree
  EXPECT_TRUE(assetClickMayRevealInspector(ws));
  // A maximised panel that left the layout no longer counts.
  ASSERT_TRUE(ws->Tree->Maximize("console"));
  ws->Tree->Retain([](std::string_view p) { return p != "console"; });
  EXPECT_TRUE(assetClickMayRevealInspector(ws));
  EXPECT_TRUE(ws->Tree->Maximized().empty());
  ASSERT_TRUE(ws->Switch("art"));
  EXPECT_FALSE(assetClickMayRevealInspector(ws));
  EXPECT_FALSE(assetClickMayRevealInspector(nullptr));
  // A node picked in the hierarchy follows the same rule with the hierarchy's group.
  ASSERT_TRUE(ws->Switch("default"));
  EXPECT_TRUE(clickMayRevealInspector(ws, "hierarchy"));
  ws->Tree->DockPanel("inspector", ws->Tree->FindPanel("hierarchy"), ui::dock::SideCenter);
  EXPECT_FALSE(clickMayRevealInspector(ws, "hierarchy"));
  // With the inspector tabbed into the hierarchy's group, the answer depends on which panel was
  // clicked: no for the hierarchy, which would be covered, and yes for the asset browser, which
  // stays visible.
  EXPECT_TRUE(clickMayRevealInspector(ws, "assets"));
}

// An exporter whose diagnostics the test sets; it counts its calls.
class fakeExporter final : public core::services::Exporter {
 public:
  // Checks that the snapshot it receives is the one Prepare handed out. The release check may not
  // take a second snapshot for the work, since the project could have changed in the meantime.
  std::vector<engine::problems::Diagnostic> Check(const core::services::PreparedSnapshot& s,
                                                  std::string_view profile) override {
    checked.push_back(std::string(profile));
    EXPECT_EQ(s, snap);
    return diags;
  }
  errs::Result<core::services::ExportReport> Export(const core::services::PreparedSnapshot&,
                                                    const core::services::ExportRequest&,
                                                    const std::function<void(float, std::string_view)>&) override {
    return core::services::ExportReport{};
  }
  std::string Out(std::string_view, std::string_view) override { return {}; }
  core::services::PreparedSnapshot Prepare() override {
    // The counter lets a test see when the snapshot is taken, separately from when the diagnostics
    // are worked out.
    ++prepared;
    return snap;
  }
  errs::Status Reveal(std::string_view) override { return {}; }
  std::vector<std::string> Targets() override { return {"host"}; }

  core::services::PreparedSnapshot snap = std::make_shared<int>(7);
  std::vector<engine::problems::Diagnostic> diags;
  std::vector<std::string> checked;
  int prepared = 0;
};

class exportPanel final : public core::workspace::Panel {
 public:
  void Draw(core::services::Frame&, vorn::core::mathx::Rect) override {}
  std::string ID() const override { return "export"; }
  std::string Title() const override { return "Export"; }
};

// Traces four diagnostics through the release check. Severity 0 is plain information and 3 is
// outside the known range, so both are dropped; 1 becomes an "Export: " item and 2 a "Blocks a
// release export: " item, which leaves two items in their original order.
TEST_F(ShellApp, TheReleaseCheckTurnsExportDiagnosticsIntoItems) {
  auto ex = std::make_shared<fakeExporter>();
  ex->diags = {{.Code = "EXP1", .Severity = 0, .Message = "info"},
               {.Code = "EXP2", .Severity = 1, .Message = "large atlas"},
               {.Code = "EXP3", .Severity = 2, .Message = "missing icon"},
               {.Code = "EXP4", .Severity = 3, .Message = "odd"}};
  Options o;
  o.Exporter = ex;
  o.Panels.push_back({.Panel = std::make_shared<exportPanel>(), .Slot = core::workspace::SlotCenter});
  start(std::move(o));
  // The call does the part that needs the editor's state and returns a function for the rest. The
  // exporter's Check runs only when that function is called, so the slow part can be moved off the
  // UI thread.
  auto work = app_->exportWork();
  ASSERT_TRUE(work);
  EXPECT_EQ(ex->prepared, 1);  // the snapshot is taken at once, on this thread
  EXPECT_TRUE(ex->checked.empty());
  const auto items = work();
  EXPECT_EQ(ex->checked, std::vector<std::string>{"release"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Code, "EXP2");
  EXPECT_EQ(items[0].Severity, 1);
  EXPECT_EQ(items[0].Title, "Export: large atlas");
  EXPECT_EQ(items[1].Title, "Blocks a release export: missing icon");
  ASSERT_TRUE(app_->Commands()->Get("file.export").second);
  ASSERT_TRUE(app_->Commands()->Run("file.export"));
  EXPECT_TRUE(app_->Workspace()->Visible("export"));
}

TEST_F(ShellApp, WithoutAnExporterThereIsNoExportCommandAndNoReleaseCheck) {
  start();
  EXPECT_FALSE(app_->Commands()->Get("file.export").second);
  // Without an exporter the result is an empty function, so a caller has to test it before
  // calling.
  EXPECT_FALSE(app_->exportWork());
  // The start-up decoration: the table's tips, the icon table for the rest.
  auto [quit, ok] = app_->Commands()->Get("app.quit");
  ASSERT_TRUE(ok);
  EXPECT_EQ(quit.Icon, "app.quit");
  EXPECT_EQ(quit.Tip, "Quit the editor, asking first about unsaved changes");
  EXPECT_EQ(app_->Commands()->Get("window.reset_layout").first.Icon, "view.dock");
  EXPECT_EQ(app_->Commands()->Get("edit.selection_back").first.Icon, "nav.back");
}

// Decoration works on what is already registered: it changes icons and tips but creates no
// command, which is why "file.open" stays unknown although the table could have a row for it. It
// runs in two stages, first the table of tips and then the general icon table for gaps.
TEST(ShellTables, DecorationSetsIconsAndTipsOfRegisteredCommandsOnly) {
  auto r = cmd::Registry::New();
  auto ok = [] { return errs::Status{}; };
  ASSERT_TRUE(r->Register({.ID = "play.release_input", .Name = "Release", .Category = "Play", .Run = ok}));
  ASSERT_TRUE(r->Register({.ID = "edit.copy", .Name = "Copy", .Category = "Edit", .Icon = "mine", .Run = ok}));
  ASSERT_TRUE(r->Register({.ID = "help.keymap", .Name = "Keys", .Category = "Help", .Run = ok}));
  decorateCommands(*r);
  EXPECT_EQ(r->Get("play.release_input").first.Icon, "tool.select");
  EXPECT_EQ(r->Get("play.release_input").first.Tip, "Return keyboard and mouse to the editor; the game keeps Escape");
  // A row without an icon keeps the command's own and sets the tip.
  EXPECT_EQ(r->Get("edit.copy").first.Icon, "mine");
  EXPECT_EQ(r->Get("edit.copy").first.Tip, "Copy the selected content to the clipboard");
  // Then the icon table fills icons that are still missing.
  EXPECT_EQ(r->Get("help.keymap").first.Icon, "panel.keymap");
  EXPECT_FALSE(r->Get("file.open").second);
  const auto ids = decorationIDs();
  // Comparing the size of a set with the size of the list proves that no ID appears twice, where a
  // second row would silently override or be ignored. The count has to be raised when a row is
  // added.
  EXPECT_EQ(ids.size(), 51u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids.front(), "file.new_scene");
  EXPECT_EQ(ids.back(), "play.scale.custom");
}

// Each shortcut is optional on its own. A missing one takes its brackets with it, and the full
// screen part appears only when it has a shortcut to show.
TEST(ShellFormats, ThePlayTooltipLeavesOutMissingShortcuts) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Ctrl+P", "F11", "Play (Ctrl+P), full screen (F11)"},
      {"", "F11", "Play, full screen (F11)"},
      {"Ctrl+P", "", "Play (Ctrl+P)"},
      {"", "", "Play"},
  };
  for (const auto& [start, full, want] : cases) EXPECT_EQ(playTooltip(start, full), want);
}

// The error count outranks the state of the build: with errors present the text gives their
// number, in singular or plural, whether or not the latest build failed. Only with none left does
// it choose between "latest failed" and "ok", and the flag is false for "ok" alone.
TEST(ShellFormats, ScriptStatusText) {
  struct scriptCase {
    uint64_t build;
    bool failed;
    int64_t errors;
    const char* text;
    bool problem;
  };
  for (const auto& c : {scriptCase{7, false, 2, "Scripts: build 7 \u00b7 2 errors", true},
                        scriptCase{7, true, 1, "Scripts: build 7 \u00b7 1 error", true},
                        scriptCase{3, true, 0, "Scripts: build 3 \u00b7 latest failed", true},
                        scriptCase{3, false, 0, "Scripts: build 3 \u00b7 ok", false}}) {
    auto [text, problem] = scriptStatusText(c.build, c.failed, c.errors);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

// The problems service belongs to the host and outlives the App. The App adds its scene check to
// it and has to withdraw that check when it ends, or the second Collect would call into a
// destroyed object.
TEST_F(ShellApp, SceneChecksLeaveTheHostsProblemsServiceWithTheApplication) {
  auto problems = std::make_shared<engine::problems::Service>();
  Options o;
  o.Problems = problems.get();
  start(std::move(o));
  ASSERT_TRUE(app_->Documents()->Open("scenes/a.vnscene"));
  (void)problems->Collect();  // the open scene is checked without fault
  app_->Shutdown();
  app_.reset();
  (void)problems->Collect();  // nothing of the ended application is called
}

// A window offering the clipboard, optionally with the multi-item contract.
class clipWindow : public platform::Window, public platform::Clipboard {
 public:
  void Close() override {}
  platform::WindowMetrics Metrics() const override { return {}; }
  void SetFullscreen(bool) override {}
  void SetTitle(std::string_view) override {}
  platform::VSyncMode SetVSync(platform::VSyncMode m) override { return m; }
  void SwapBuffers() override {}
  // Holds one format at a time, the one last written, and answers any other type with nothing. The
  // comparison is exact, so a type with a charset suffix is a different type here.
  std::optional<platform::Bytes> ClipboardData(std::string_view mime) override {
    if (mime != mime_) return std::nullopt;
    return data;
  }
  std::string ClipboardText() override { return text; }
  bool SetClipboardData(std::string_view mime, std::span<const uint8_t> d, std::string_view t) override {
    mime_ = mime;
    data.assign(d.begin(), d.end());
    text = t;
    return true;
  }
  void SetClipboardText(std::string_view t) override { text = t; }
  std::string mime_, text;
  platform::Bytes data;
};

// Adds the multi-item contract as a second interface on the same window. The clipboard wrapper can
// therefore find it by asking the window, and the plain window above shows what happens when it is
// not there.
class itemsWindow final : public clipWindow, public platform::ClipboardItems {
 public:
  std::vector<std::string> ClipboardMimes() override {
    ++reads;
    return mimes;
  }
  bool SetClipboardItems(const std::vector<platform::ClipItem>& items) override {
    mimes.clear();
    for (const auto& it : items) mimes.push_back(it.Mime);
    return true;
  }
  std::vector<std::string> mimes;
  int reads = 0;
};

// One clock variable drives both wrappers, so the passing of time is a plain assignment. The first
// half covers a window without the multi-item contract, the second the caching of the type list,
// counted in reads.
TEST(ShellClipboard, ItemsFallBackAndTheTypeListIsCachedForHalfASecond) {
  clipWindow plain;
  double t = 0;
  clipboard c(&plain, [&] { return t; });
  const std::vector<platform::ClipItem> items = {{"image/png", {1, 2, 3}},
                                                 {"text/plain;charset=utf-8", {'h', 'i'}}};
  // A window that takes a single format gets the first non-text item as data and the text item as
  // its plain text, so both survive. An empty list is refused instead of clearing the clipboard.
  ASSERT_TRUE(c.SetItems(items));
  EXPECT_EQ(plain.mime_, "image/png");
  EXPECT_EQ(plain.text, "hi");
  EXPECT_TRUE(c.Has("image/png"));
  EXPECT_FALSE(c.Has("text/uri-list"));
  EXPECT_FALSE(c.SetItems({}));
  auto [d, ok] = c.Data("image/png");
  EXPECT_TRUE(ok);
  EXPECT_EQ(d.size(), 3u);

  itemsWindow multi;
  clipboard m(&multi, [&] { return t; });
  multi.mimes = {"image/png"};
  EXPECT_TRUE(m.Has("image/png"));
  // The list was read at 0 s, so at 0.4 s it is still fresh and a question about another type is
  // answered from it, without a second read.
  t = 0.4;
  EXPECT_FALSE(m.Has("text/plain"));
  EXPECT_EQ(multi.reads, 1);  // read once within half a second
  m.SetText("x");  // a write makes the list stale
  EXPECT_TRUE(m.Has("image/png"));
  EXPECT_EQ(multi.reads, 2);
  // The last read was at 0.4 s, so 0.6 s have passed and the half second is over. Together with
  // the explicit invalidate below, this brings the count from 2 to 4.
  t = 1.0;  // and so does time
  EXPECT_TRUE(m.Has("image/png"));
  EXPECT_EQ(multi.reads, 3);
  m.invalidate();
  EXPECT_TRUE(m.Has("image/png"));
  EXPECT_EQ(multi.reads, 4);
  // No window: reads are empty, writes fail.
  clipboard none(nullptr, {});
  EXPECT_EQ(none.Text(), "");
  EXPECT_FALSE(none.SetData("a", {}, ""));
  EXPECT_FALSE(none.Has("a"));
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

class fakeCode final : public core::services::CodeHost {
 public:
  bool CaretOf(std::string_view, core::services::Caret&) override { return false; }
  core::services::CodeOptions Options() const override { return opts; }
  void SetOptions(const core::services::CodeOptions& o) override { opts = o; }
  // Reports 0 as the number of files written while counting the calls, so the tests can see when
  // the shell asks for a flush without any real script editor.
  int64_t FlushAutosave() override {
    ++flushes;
    return 0;
  }
  core::services::ScriptTabs Tabs() const override { return tabs; }
  void Reopen(const core::services::ScriptTabs& t) override { reopened = t; }
  core::services::CodeOptions opts;
  core::services::ScriptTabs tabs, reopened;
  int flushes = 0;
};

// The script tabs open at shutdown, with the one in front, are opened again by the next
// session of the project.
TEST_F(ShellApp, ScriptTabsComeBackWithTheProject) {
  fakeCode code;
  code.tabs = {.Paths = {"scripts/b.vns", "scripts/a.vns"}, .Active = "scripts/a.vns"};
  start(Options{.Code = &code});
  app_->Shutdown();
  // The second App gets a fresh host with no tabs of its own. What arrives in reopened must then
  // have come from the project's saved state and not from the object the first App used.
  fakeCode next;
  auto again = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types(), .Code = &next});
  ASSERT_TRUE(again->Init(*eng_));
  EXPECT_EQ(next.reopened.Paths, code.tabs.Paths);
  EXPECT_EQ(next.reopened.Active, "scripts/a.vns");
  again->Shutdown();
}

// The handoff carries two things that an ordinary restart treats differently: the text of unsaved
// scenes, and the editor state such as the camera and the code options. The scene has to come back
// dirty, since its text was not written to the scene's own file.
TEST_F(ShellApp, ASupervisedRestartCarriesUnsavedScenesAndTheState) {
  fakeCode code;
  Options o;
  o.Code = &code;
  start(std::move(o));
  auto* d = dirtyScene();
  d->View.Camera.Zoom = 3;
  code.opts.Minimap = false;
  // The handoff is taken while the App is still running, before Shutdown closes the documents it
  // reads. The copy is captured by value in the callback, so it does not depend on the first App
  // any more.
  const Handoff h = app_->handoff();
  ASSERT_EQ(h.Scenes.count("scenes/a.vnscene"), 1u);
  EXPECT_FALSE(h.State.Minimap);
  app_->Shutdown();

  fakeCode next;
  auto again = std::make_shared<App>(Options{.Project = &proj_,
                                             .Types = edit_fixture::Types(),
                                             .Supervised = true,
                                             .Code = &next,
                                             .TakeHandoff = [h]() -> std::optional<Handoff> { return h; }});
  ASSERT_TRUE(again->Init(*eng_));
  auto* doc = again->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Path, "scenes/a.vnscene");
  EXPECT_TRUE(doc->Dirty());  // the unsaved text came back, marked as changed
  EXPECT_EQ(doc->View.Camera.Zoom, 3);
  EXPECT_FALSE(next.opts.Minimap);
  EXPECT_EQ(again->Context()->LastNotice().first.Text, "Session restored after the native rebuild");
  again->Shutdown();
}

// The supervised editor polls the session folder: a build state written after it
// started becomes a notice (an older one does not), and a restart request hands the
// session off through the files and ends the editor for the restart.
TEST_F(ShellApp, ASupervisedEditorFollowsTheSupervisorsFiles) {
  const std::string root = root_.string();
  // This state is written before the editor starts and reports an older failure. The first check
  // below makes sure it is not announced, because only results that arrive during the session
  // concern the user.
  ASSERT_TRUE(core::session::WriteState(root, "error", "old failure"));
  start(Options{.Supervised = true});
  // The supervisor's files are polled at intervals rather than on each frame, so the helper sleeps
  // 260 ms before the step to make the next poll due.
  auto step = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    ASSERT_TRUE(eng_->Step(app_));
  };
  step();
  EXPECT_NE(app_->Context()->LastNotice().first.Text, "The native build failed; the previous build stays");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(core::session::WriteState(root, "error", "main.cpp:3: error"));
  step();
  EXPECT_EQ(app_->Context()->LastNotice().first.Text, "The native build failed; the previous build stays");
  ASSERT_TRUE(core::session::WriteState(root, "ok", ""));
  step();
  EXPECT_EQ(app_->Context()->LastNotice().first.Text, "The native code was rebuilt; the editor reloads");

  dirtyScene();
  ASSERT_TRUE(core::session::RequestRestart(root));
  // The same wait as in step(), but the result of the frame is not asserted, as this is the frame
  // in which the editor ends itself for the restart.
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  (void)eng_->Step(app_);
  EXPECT_TRUE(app_->Restarting());
  EXPECT_FALSE(core::session::RestartRequested(root));
  // Take reads the handoff back the way the next session would. The request itself was already
  // cleared, so that the restarted editor does not restart again.
  auto h = core::session::Take(root);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Scenes.count("scenes/a.vnscene"), 1u);
  app_->Shutdown();
}

// The agent reads the newest 200 console entries, oldest first.
TEST_F(ShellApp, TheAgentReadsTheNewest200ConsoleEntries) {
  start();
  auto* sink = app_->ConsoleSink();
  ASSERT_NE(sink, nullptr);
  // Start-up may have logged entries of its own, so the sink is emptied to make the numbers below
  // exact.
  sink->Clear();
  for (int i = 0; i < 250; ++i)
    sink->Write({double(i), vorn::core::log::Level::WARN, "editor", "entry " + std::to_string(i), {}});
  const auto got = app_->Agent()->ConsoleMessages();
  // 250 entries are written and 200 are kept, so the first 50 (0 to 49) fall away and the list
  // runs from "entry 50" to "entry 249". The time is passed on as text with three decimals.
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got.front().Text, "entry 50");
  EXPECT_EQ(got.back().Text, "entry 249");
  EXPECT_EQ(got.back().Level, "WARN");
  EXPECT_EQ(got.back().Time, "249.000");
  app_->Shutdown();
}

// Both directions have the same fallback: an unknown name becomes mode 0, and an unknown number
// such as 9 becomes "if-changes", the name of mode 0. A damaged or newer settings file therefore
// yields the default.
TEST(ShellFormats, PlayDiffModesByName) {
  for (auto [name, mode] : {std::pair{"if-changes", 0}, std::pair{"always", 1}, std::pair{"never", 2},
                            std::pair{"sometimes", 0}, std::pair{"", 0}})
    EXPECT_EQ(playDiffMode(name), mode) << name;
  EXPECT_EQ(playDiffName(2), "never");
  EXPECT_EQ(playDiffName(9), "if-changes");
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

class fakeFavorites final : public core::services::Favorites {
 public:
  // A favourite is identified by its scene and node alone. The kind and the label are ignored, so
  // a node that was renamed after being added is still found, and Toggle removes it instead of
  // adding it twice.
  bool Holds(const core::services::Favorite& f) const override {
    return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.Scene == f.Scene && i.Node == f.Node; });
  }
  errs::Status Toggle(const core::services::Favorite& f) override {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.Scene == f.Scene && i.Node == f.Node; });
    if (it != items.end()) items.erase(it);
    else items.push_back(f);
    return {};
  }
  std::vector<core::services::Favorite> items;
};

// One object plays three panel contracts, since each is handed to the shell through its own
// option. The tests read the plain fields below to see which contract a command reached.
class fakePanels final : public core::services::InspectorLock,
                         public core::services::SceneIsolation,
                         public core::services::SettingsPanel {
 public:
  bool Locked() const override { return locked; }
  void ToggleLock() override { locked = !locked; }
  bool Isolated() const override { return isolated; }
  errs::Status ToggleIsolation() override {
    isolated = !isolated;
    return {};
  }
  // The counter stands for the length of an undo history: a test raises it to make the undo
  // command available, and Undo lowers it again.
  bool CanUndo() const override { return undos > 0; }
  errs::Status Undo() override {
    --undos;
    return {};
  }
  bool CanRedo() const override { return false; }
  errs::Status Redo() override { return {}; }
  void SetPage(std::string_view p) override { page = p; }
  bool locked = false, isolated = false;
  int undos = 0;
  std::string page;
};

class namedPanel final : public core::workspace::Panel {
 public:
  // A panel with nothing to draw, for tests that care only about an ID being in the workspace. The
  // ID also serves as the title.
  explicit namedPanel(std::string id) : id_(std::move(id)) {}
  void Draw(core::services::Frame&, vorn::core::mathx::Rect) override {}
  std::string ID() const override { return id_; }
  std::string Title() const override { return id_; }

 private:
  std::string id_;
};

// The first node below the scene's root.
vorn::core::ids::NodeID favFirstNode(vorn::scene::Scene& s) {
  // PreOrder visits the root first, so the first handle that differs from it is the root's first
  // child. A scene with nothing but a root gives a zero ID, which callers can test for.
  for (auto h : s.PreOrder())
    if (h != s.Root()) return s.ID(h);
  return {};
}

// The command's title is worked out from the favourites each time it is asked for: the same
// command reads "Add to Favorites" before the first run and "Remove from Favorites" after it, and
// the second run empties the list.
TEST_F(ShellApp, NodeFavoritesFollowTheSelectionOfTheActiveScene) {
  fakeFavorites favs;
  Options o;
  o.Favorites = &favs;
  start(std::move(o));
  auto* r = app_->Commands();
  EXPECT_FALSE(r->Enabled("favorites.toggle_node"));  // nothing selected
  EXPECT_EQ(r->Get("favorites.toggle_node").first.Title(), "Add to Favorites");
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  auto* s = (*d)->Scene();
  const vorn::core::ids::NodeID node = favFirstNode(*s);
  ASSERT_FALSE(node.IsZero());
  app_->Context()->Select(std::vector{node});
  ASSERT_TRUE(r->Enabled("favorites.toggle_node"));
  ASSERT_TRUE(r->Run("favorites.toggle_node"));
  ASSERT_EQ(favs.items.size(), 1u);
  EXPECT_EQ(favs.items[0].Kind, 1);
  EXPECT_EQ(favs.items[0].Scene, "scenes/a.vnscene");
  // The label is a copy of the node's name at the time of adding, so the list can be shown without
  // opening the scene.
  EXPECT_EQ(favs.items[0].Label, std::string(s->Name(s->Handle(node))));
  EXPECT_EQ(r->Get("favorites.toggle_node").first.Title(), "Remove from Favorites");
  ASSERT_TRUE(r->Run("favorites.toggle_node"));
  EXPECT_TRUE(favs.items.empty());
}

// Without a host's store the shell keeps the project's own favourites file.
TEST_F(ShellApp, NodeFavoritesReachTheProjectsFavoritesFile) {
  start(Options{});
  auto* r = app_->Commands();
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  const vorn::core::ids::NodeID node = favFirstNode(*(*d)->Scene());
  app_->Context()->Select(std::vector{node});
  ASSERT_TRUE(r->Run("favorites.toggle_node"));
  // Reads the file from disk instead of asking the App, which shows that the toggle was written at
  // once and not held back until shutdown.
  std::ifstream in(std::filesystem::path(proj_.Root) / ".vorn/user/favorites.vntext");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("node(\"" + node.String() + "\")"), std::string::npos) << text.str();
  EXPECT_EQ(r->Get("favorites.toggle_node").first.Title(), "Remove from Favorites");
}

// Checks that commands act through the contracts in the options and bring the right panel into
// view: locking shows the inspector, opening the settings shows their panel, and the check marks
// are read from the panel instead of being stored in the command.
TEST_F(ShellApp, InspectorLockIsolationAndProjectSettingsCommands) {
  fakePanels p;
  Options o;
  o.Inspector = &p;
  o.SceneView = &p;
  o.Settings = &p;
  o.Panels.push_back({.Panel = std::make_shared<namedPanel>("project_settings"), .Slot = core::workspace::SlotRight});
  start(std::move(o));
  auto* r = app_->Commands();
  ASSERT_TRUE(r->Run("inspector.lock"));
  EXPECT_TRUE(p.locked);
  EXPECT_TRUE(r->Get("inspector.lock").first.Checked());
  EXPECT_TRUE(app_->Workspace()->Visible("inspector"));
  ASSERT_TRUE(r->Run("scene.isolate"));
  EXPECT_TRUE(r->Get("scene.isolate").first.Checked());
  EXPECT_EQ(r->Get("scene.isolate").first.Scope, "scene");
  // The settings commands share Ctrl+Z with the document's undo in their own scope.
  EXPECT_FALSE(r->Enabled("project_settings.undo"));
  p.undos = 1;
  ASSERT_TRUE(r->Enabled("project_settings.undo"));
  ASSERT_TRUE(r->Run("project_settings.undo"));
  EXPECT_EQ(p.undos, 0);
  // The layout may or may not show the panel at the start, so it is hidden first. Otherwise the
  // visibility checked after the command could be the initial one.
  if (app_->Workspace()->Visible("project_settings")) app_->Workspace()->Toggle("project_settings");
  ASSERT_FALSE(app_->Workspace()->Visible("project_settings"));
  ASSERT_TRUE(r->Run("file.project_settings"));
  EXPECT_TRUE(app_->Workspace()->Visible("project_settings"));
  EXPECT_EQ(p.page, "");  // the current page stays
  // Opening the settings by the command leaves the page alone, while a location names its page in
  // Ref. This is the route by which other panels send the user to a particular page.
  app_->Context()->Open(core::context::Location{.Target = core::context::TargetSettings, .Ref = "physics"});
  EXPECT_EQ(p.page, "physics");
}

// Without a host's own settings panel the shell builds Project Settings and the Keymap:
// reachable through their commands, offered to Search Everywhere, refreshed after an
// outside change of the project file.
TEST_F(ShellApp, TheProjectPanelsAreBuiltInAndTheirSearchEntriesJumpToAField) {
  // No settings panel, keymap or search overlay is given, so the App builds its own and has to
  // connect them: the overlay's settings entries come from the settings panel and open it, and the
  // keymap lists the settings panel's commands.
  start();
  auto* ps = app_->ProjectSettings();
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(app_->KeymapPanel(), nullptr);
  EXPECT_TRUE(app_->Workspace()->Has("keymap"));
  auto* ws = app_->Workspace();
  if (ws->Visible("project_settings")) ws->Toggle("project_settings");
  ASSERT_TRUE(app_->Commands()->Run("file.project_settings"));
  EXPECT_TRUE(ws->Visible("project_settings"));
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_NE(ps->Working(), nullptr) << "the panel was drawn";
  EXPECT_EQ(app_->liveSettings(), "") << "nothing plays";

  // The App stores the overlay it built in its own options, so the rest of the shell finds it in
  // the same place as one given by the host. The cast confirms that it is the built-in one.
  auto* overlay = dynamic_cast<panels::search::Overlay*>(app_->Opts().Search);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(overlay->Dependencies().Settings);
  const auto items = overlay->Dependencies().Settings();
  auto width = std::find_if(items.begin(), items.end(), [](const auto& it) { return it.Label == "Width"; });
  ASSERT_NE(width, items.end());
  EXPECT_EQ(width->Detail, "Project Settings \u203a Project");
  // The panel is moved to another page and then hidden, so that running the entry has to do both:
  // choose the page that holds the field and show the panel.
  ps->Show("registry");
  ws->Toggle("project_settings");
  width->Run();
  EXPECT_EQ(ps->Page(), "project");
  EXPECT_TRUE(ws->Visible("project_settings"));

  // The project is changed in place and the App is then told. A form without unsaved edits takes
  // the new values; the check reads the panel's working copy, not the project that was just
  // changed.
  proj_.Window.Title = "Changed outside";
  app_->ProjectChanged();
  EXPECT_EQ(ps->Working()->Window.Title, "Changed outside") << "a clean form takes the new file";

  const auto& rows = app_->KeymapPanel()->Build();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.Name == "Undo Settings Change"; }));

  // The documentation link shows the Documentation panel, which says it has nothing here.
  ASSERT_NE(app_->DocsPanel(), nullptr);
  if (ws->Visible("reference")) ws->Toggle("reference");
  app_->Context()->Links->ShowDocs("language", "");
  EXPECT_TRUE(ws->Visible("reference"));
  EXPECT_EQ(app_->DocsPanel()->Current(), "") << "no registry: no page";
  EXPECT_EQ(app_->ExportPanel(), nullptr) << "no exporter: no Export panel";
}

// The inspector's hover commands as the command table gives them: no category (so the Edit
// menu, which has its own Copy and Paste, lists no chord twice), the inspector's scope.
TEST_F(ShellApp, TheInspectorCommandsStayOutOfTheMenus) {
  start();
  auto* r = app_->Commands();
  // The keys are the familiar ones for copy and paste, which works only because of the "inspector"
  // scope. The empty category keeps these commands out of the menu bar, where they would stand
  // beside the Edit menu's own.
  const std::tuple<const char*, const char*, const char*> table[] = {
      {"inspector.copy", "Copy Field", "Ctrl+C"},
      {"inspector.paste", "Paste Field", "Ctrl+V"},
      {"inspector.watch", "Add Field to Watch", "Ctrl+Alt+W"},
  };
  for (const auto& [id, name, keys] : table) {
    auto [d, ok] = r->Get(id);
    ASSERT_TRUE(ok) << id;
    EXPECT_EQ(d.Name, name);
    EXPECT_EQ(d.Category, "") << id;
    EXPECT_EQ(d.Order, 0) << id;
    EXPECT_EQ(d.Scope, "inspector") << id;
    EXPECT_EQ(d.Shortcut.String(), keys) << id;
  }
  EXPECT_FALSE(r->Enabled("inspector.paste")) << "no active scene document";
  // Inserting into a set reports whether the value was new, so a chord used by two Edit commands
  // fails at the second one and names it. The last line guards against the loop passing because
  // Copy and Paste had no shortcuts.
  std::set<std::string> chords;
  for (const auto& d : r->Category("Edit"))
    if (!d.Shortcut.IsZero()) EXPECT_TRUE(chords.insert(d.Shortcut.String()).second) << d.Shortcut.String() << " twice";
  EXPECT_TRUE(chords.contains("Ctrl+C") && chords.contains("Ctrl+V"));
}

// An edit in the editor reaches the change hook of the component type it changed.
TEST_F(ShellApp, EditsRunTheComponentTypesChangeHooks) {
  // The hook table is indexed by component type, so the hook is placed at the position of the
  // sprite type. The table and the recorded runs are local variables that the App refers to, hence
  // the explicit Shutdown at the end.
  auto types = edit_fixture::Types();
  const auto& sprite = *types->Schema()->ByNativeType<stage::Sprite>();
  engine::module::Hooks hooks;
  std::vector<size_t> runs;
  hooks.Edit(types->IndexOf(sprite.ID)).OnChanged =
      engine::module::changedHook{[&](engine::module::ChangeSet& cs) { runs.push_back(cs.Changes().size()); }};
  Options o;
  o.Hooks = &hooks;
  start(std::move(o));
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d) << d.error().Text();
  namespace cmds = core::history::commands;
  // This is the player node of the fixture scene, and the dereference relies on the text being a
  // valid ID. The edit goes through the document's History, which is where the hooks are
  // triggered; writing to the scene directly would not show that.
  const auto player = *vorn::core::ids::ParseNodeID("11111111111111111111111111111111");
  ASSERT_TRUE((*d)->History.Exec(cmds::SetField(*(*d)->Scene(), player, sprite, *sprite.Field("order"), "Set",
                                                vorn::schema::Value{.Kind = vorn::schema::Kind::Int32, .I = 9})));
  // One entry per run of the hook, holding the number of changes in it: a single field edit gives
  // a single change, and the undo is a run of its own.
  EXPECT_EQ(runs, std::vector<size_t>{1});
  ASSERT_TRUE((*d)->History.Undo());
  EXPECT_EQ(runs, (std::vector<size_t>{1, 1})) << "the undo changes the field back";
  app_->Shutdown();
}

// The counterpart to the tests with fakes: it separates commands that depend on a panel from the
// host, such as isolation, from those whose panel the shell can build itself. A command without a
// target is left out entirely instead of being registered and disabled.
TEST_F(ShellApp, WithoutTheirPanelsTheseCommandsAreNotOffered) {
  start();
  // The node favourite command stays: the shell keeps the project's favourites itself,
  // and the settings commands too: the shell builds its own Project Settings panel.
  EXPECT_FALSE(app_->Commands()->Get("scene.isolate").second);
  for (const char* id : {"file.project_settings", "project_settings.undo", "project_settings.redo"})
    EXPECT_TRUE(app_->Commands()->Get(id).second) << id;
  EXPECT_TRUE(app_->Commands()->Get("edit.selection_back").second);
  // The editor's own inspector brings its lock and hover commands.
  for (const char* id : {"inspector.lock", "inspector.copy", "inspector.paste", "inspector.watch"})
    EXPECT_TRUE(app_->Commands()->Get(id).second) << id;
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

TEST_F(ShellApp, ThePaletteOpensThroughTheAddComponentContractAndDrawsEachFrame) {
  start();
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d) << d.error().Text();
  ASSERT_EQ(app_->Context()->Doc(), *d);
  const auto& order = (*d)->Scene()->PreOrder();
  ASSERT_GT(order.size(), 1u);
  const vorn::core::ids::NodeID node = (*d)->Scene()->ID(order[1]);
  // The contract and the App's own palette are the same object. Panels know just the narrow
  // interface from the context, so opening through it has to show up in the palette the App draws.
  core::services::AddComponent* contract = app_->Context()->Palette;  // where panels find it
  ASSERT_NE(contract, nullptr);
  ASSERT_EQ(contract, app_->Palette());
  // The node is passed as a span over a local variable together with the position on screen and
  // the initial query. Two frames follow to show that the palette stays open and keeps its query
  // from one frame to the next.
  contract->OpenAddComponent({&node, 1}, {40, 60}, "Health");
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_TRUE(app_->Palette()->Active());
  EXPECT_EQ(app_->Palette()->Palette().Query(), "Health");
  EXPECT_EQ(app_->Palette()->Palette().Title, "Add Component");
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

// A module that cannot be rewound turns rewind off from start-up, naming itself and why;
// later modules are not asked, and modules that can all be rewound leave it on.
class ShellRewind : public ShellApp {
 protected:
  std::string blockedWith(const std::vector<engine::module::Info>& modules) {
    Options o;
    o.Modules = &modules;
    start(std::move(o));
    // The fallback text matches neither expected value, so a missing controller fails the
    // comparison with a readable reason instead of crashing.
    return app_->PlayController() != nullptr ? app_->PlayController()->Timeline().Blocked : "no play controller";
  }
};

TEST_F(ShellRewind, TheFirstNondeterministicModuleTurnsRewindOff) {
  // Weather and dice both give a reason, and the message names weather alone, so the search ends
  // at the first module that has one. The message is put together from the fixed start, the
  // module's ID and its own text.
  EXPECT_EQ(blockedWith({{.ID = "engine"},
                         {.ID = "weather", .NonDeterministic = "reads the wall clock"},
                         {.ID = "dice", .NonDeterministic = "rolls real dice"}}),
            "Rewind is off: module weather reads the wall clock");
}

TEST_F(ShellRewind, ModulesThatCanBeRewoundLeaveRewindOn) {
  EXPECT_EQ(blockedWith({{.ID = "engine"}, {.ID = "physics"}}), "");
}

// "Add Component…" (Ctrl+Shift+A) and "Create…" (Ctrl+Shift+N) are commands of the Edit and
// Scene menus, enabled only with a scene (and, for components, a selection); a shell
// dialog or the open search overlay keeps the palette shut, and a dialog queued while it
// is open closes it on the next frame.
TEST_F(ShellApp, TheAddPalettesCommandsAndWhatKeepsThePaletteShut) {
  // Goes through the conditions in order: no scene, a scene without a selection, the search
  // overlay open, a dialog queued, and finally nothing in the way. Running a blocked command still
  // succeeds; the palette just does not open, so the state is checked on the palette and not on
  // the command's result.
  start();
  auto* cmds = app_->Commands();
  struct commandCase {
    const char* id;
    const char* name;
    const char* category;
    int64_t order;
    const char* keys;
  };
  for (const auto& c : {commandCase{"edit.add_component", "Add Component…", "Edit", 420, "Ctrl+Shift+A"},
                        commandCase{"scene.create", "Create…", "Scene", 399, "Ctrl+Shift+N"}}) {
    auto [d, ok] = cmds->Get(c.id);
    ASSERT_TRUE(ok) << c.id;
    EXPECT_EQ(d.Name, c.name);
    EXPECT_EQ(d.Category, c.category);
    EXPECT_EQ(d.Order, c.order);
    EXPECT_EQ(d.Shortcut.Format("linux"), c.keys);
    EXPECT_FALSE(cmds->Enabled(c.id)) << c.id << " without a scene";
  }
  EXPECT_EQ(cmds->Get("edit.add_component").first.Icon, "edit.add_component");
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_TRUE(cmds->Enabled("scene.create"));
  EXPECT_FALSE(cmds->Enabled("edit.add_component")) << "nothing selected";
  // Index 0 of the traversal is the root, so index 1 is the first real node.
  const vorn::core::ids::NodeID node = (*d)->Scene()->ID((*d)->Scene()->PreOrder()[1]);
  app_->Context()->Select({&node, 1});
  ASSERT_TRUE(cmds->Enabled("edit.add_component"));

  // The search overlay open: the command does nothing.
  app_->Opts().Search->Open(0);
  ASSERT_TRUE(cmds->Run("edit.add_component"));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(app_->Palette()->Active());
  app_->Opts().Search->Close();
  ASSERT_TRUE(eng_->Step(app_));
  // A queued dialog: nothing either.
  app_->push(modal{.kind = modalAsk});
  ASSERT_TRUE(cmds->Run("scene.create"));
  EXPECT_FALSE(app_->Palette()->Active());
  app_->pop();
  ASSERT_TRUE(app_->Modals().empty());
  // The selection made earlier is still in place, and with the overlay closed and the modal queue
  // empty the same command that did nothing before now opens the palette.
  ASSERT_TRUE(cmds->Run("edit.add_component"));
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_TRUE(app_->Palette()->Active());
  EXPECT_EQ(app_->Palette()->Palette().Title, "Add Component");
  // A dialog queued while it is open shuts it on the next frame.
  app_->push(modal{.kind = modalAsk});
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(app_->Palette()->Active());
}

// "Create…" of the scene operations opens the palette in its create mode over the shell's
// own template registry; picking a template creates its node in the active scene.
TEST_F(ShellApp, CreateOpensThePaletteOverTheShellsTemplates) {
  start();
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d) << d.error().Text();
  // A template of the test's own is registered with the App, so finding it among the palette's
  // items proves that the palette reads the shell's registry and not a separate one.
  core::templates::Template marker;
  marker.ID = "test.marker";
  marker.Name = "Marker";
  marker.Build = [](scene::Scene& s, scene::NodeHandle parent) { return s.Create2D(parent, "Marker"); };
  ASSERT_TRUE(app_->Templates()->Register(std::move(marker)));
  // Create does not return the nodes, since the user has yet to choose; they arrive in this
  // callback after the pick. The span it receives is copied because the nodes are looked at after
  // the callback has ended.
  std::vector<vorn::core::ids::NodeID> made;
  app_->SceneOps()->Create({}, {}, std::nullopt,
                           [&](std::span<const vorn::core::ids::NodeID> n) { made.assign(n.begin(), n.end()); });
  ASSERT_TRUE(eng_->Step(app_));
  addpalette::Service* pal = app_->Palette();
  ASSERT_TRUE(pal->Active());
  EXPECT_EQ(pal->Mode(), addpalette::ModeCreate);
  // Items are found by key, which for a template is "tpl:" followed by its ID. Starting at -1 lets
  // the assertion below tell "not found" from the first row.
  int64_t item = -1;
  for (size_t i = 0; i < pal->Items().size(); ++i)
    if (pal->Items()[i].Key == "tpl:test.marker") item = int64_t(i);
  ASSERT_GE(item, 0);
  // Picks the item by its index, as a click would, without depending on where the row is drawn.
  pal->pick(item, false);
  ASSERT_EQ(made.size(), 1u);
  scene::Scene& s = *(*d)->Scene();
  EXPECT_EQ(s.Name(s.Handle(made[0])), "Marker");
}

}  // namespace
}  // namespace vorn::editor::shell

#include "vorn/editor/ext/ext.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/engine/module/devhook.hpp"
#include "vorn/platform/headless/headless.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::editor::shell {
namespace {

using engine::module::EditorHook;
using engine::module::Hook;

// The modules' editor parts run once the built-in commands exist: a part that fails, or
// whose command collides with a built-in one, is taken back and named in a notice, and
// the parts after it still run; a good part's panel gets its window command, its custom
// inspector reaches the shared registry and its tick runs every frame.
TEST_F(ShellApp, ModuleEditorPartsRunAfterTheBuiltInCommands) {
  // Four parts in a fixed order cover the outcomes: one that succeeds, one that registers
  // something and then fails, one whose command ID is already taken, and one after the failures to
  // show that the sequence goes on.
  int ticks = 0;
  auto ok = [] { return errs::Status{}; };
  std::vector<Hook<EditorHook>> parts = {
      {"good", ext::MakeHook([&](ext::Registry& r) -> errs::Status {
         // The part returns at the first registration that fails. The error then reaches the
         // shell, which takes back whatever the part had already contributed.
         if (auto st = r.Panel({.Panel = std::make_shared<namedPanel>("good.panel"), .Slot = core::workspace::SlotRight});
             !st)
           return st;
         if (auto st = r.Command({.ID = "good.hello", .Name = "Hello", .Run = ok}); !st) return st;
         if (auto st = r.Inspector("stage.Sprite", std::make_shared<ext::inspect::CustomFunc>(nullptr)); !st) return st;
         r.Tick([&] { ++ticks; });
         return {};
       })},
      {"bad", ext::MakeHook([&](ext::Registry& r) -> errs::Status {
         (void)r.Command({.ID = "bad.first", .Name = "First", .Run = ok});
         return std::unexpected(errs::New("test", "no luck"));
       })},
      {"clash", ext::MakeHook([&](ext::Registry& r) { return r.Command({.ID = "file.save", .Name = "Mine", .Run = ok}); })},
      {"late", ext::MakeHook([&](ext::Registry& r) { return r.Command({.ID = "late.cmd", .Name = "Late", .Run = ok}); })},
  };
  Options o;
  o.EditorParts = &parts;
  start(std::move(o));
  ASSERT_NE(app_->Extensions(), nullptr);
  auto* cmds = app_->Commands();
  EXPECT_TRUE(cmds->Get("good.hello").second);
  EXPECT_TRUE(cmds->Get("late.cmd").second);
  EXPECT_FALSE(cmds->Get("bad.first").second) << "a failed part's contributions are taken back";
  // The part tried to register "file.save" under the name "Mine". The built-in command has to keep
  // its place, so parts cannot replace the editor's commands.
  EXPECT_EQ(cmds->Get("file.save").first.Name, "Save");
  EXPECT_TRUE(cmds->Get("window.good.panel").second) << "window commands come after the parts";
  EXPECT_TRUE(app_->Extensions()->IsDisabled("bad"));
  EXPECT_TRUE(app_->Extensions()->IsDisabled("clash"));
  EXPECT_FALSE(app_->Extensions()->IsDisabled("good"));
  // Only notices about failed registration are gathered, since start-up gives others too. They
  // come in the order of the parts, which is why "bad" is expected before "clash".
  std::vector<std::string> failed;
  for (const auto& n : app_->Context()->Notices())
    if (n.Text.find("failed to register") != std::string::npos) failed.push_back(n.Text);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].rfind("extension bad failed to register: ", 0), 0u) << failed[0];
  EXPECT_NE(failed[0].find("no luck"), std::string::npos);
  EXPECT_EQ(failed[1].rfind("extension clash failed to register: ", 0), 0u) << failed[1];
  const auto* sprite = edit_fixture::Types()->Schema()->ByName("stage.Sprite");
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(app_->Inspectors()->Has(sprite->ID));
  // Frames have already run during start-up, so the tick is measured as a difference: two steps
  // must add exactly two calls.
  const int before = ticks;
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(ticks, before + 2);
}

// A scene with a selected node, for the edit commands.
class ShellEdits : public ShellApp {
 protected:
  // Has to be called first in a test, because doc_ is null until then and the helpers below
  // dereference it.
  void open() {
    start();
    auto d = app_->Documents()->Open("scenes/a.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    doc_ = *d;
  }
  scene::Scene& sc() { return *doc_->Scene(); }
  // Counts the direct children of the root, so a node added deeper down does not change the
  // number. The edit tests rely on this to see where a node went.
  int32_t top() { return sc().ChildCount(sc().Root()); }
  // Finds a node by name below the root and selects it by ID. IDs survive undo and redo, while
  // handles may not, so the selection stays meaningful across the steps of a test.
  void select(std::string_view name) {
    const auto id = sc().ID(sc().Find(sc().Root(), name));
    app_->Context()->Select({&id, 1});
  }
  errs::Status run(std::string_view id) { return app_->Commands()->Run(id); }
  core::document::SceneDocument* doc_ = nullptr;
};

// Each case starts and ends with the same scene, so the cases do not depend on each other. The
// delta is the change in the number of top-level nodes after the whole sequence: cutting and
// pasting gives 0 and copying and pasting gives +1.
TEST_F(ShellEdits, ClipboardCommandsActOnTheSelectedNodesAsUndoableSteps) {
  open();
  struct editCase {
    std::vector<const char*> cmds;
    int32_t delta;
  };
  const editCase cases[] = {
      {{"edit.duplicate"}, +1},
      {{"edit.delete"}, -1},
      {{"edit.copy", "edit.paste"}, +1},
      {{"edit.cut"}, -1},
      {{"edit.cut", "edit.paste"}, 0},
  };
  for (const auto& c : cases) {
    select("Enemy");
    const int32_t before = top();
    for (const char* id : c.cmds) ASSERT_TRUE(run(id)) << id;
    EXPECT_EQ(top(), before + c.delta) << c.cmds.back();
    // Each command is its own step: undoing all of them gives the scene back.
    for (const char* id : c.cmds) {
      // Copying changes nothing in the scene and so leaves no step in the history. An Undo for it
      // would take back the step of an earlier command.
      if (std::string_view(id) == "edit.copy") continue;
      ASSERT_TRUE(app_->Context()->Undo()) << id;
    }
    EXPECT_EQ(top(), before) << c.cmds.back();
    EXPECT_FALSE(sc().Find(sc().Root(), "Enemy").IsZero());
  }
  // Without a selection only paste is offered; without a scene none is.
  app_->Context()->Select({});
  auto* cmds = app_->Commands();
  for (const char* id : {"edit.cut", "edit.copy", "edit.duplicate", "edit.delete"}) EXPECT_FALSE(cmds->Enabled(id)) << id;
  EXPECT_TRUE(cmds->Enabled("edit.paste"));
  // With the document closed doc_ is of no further use, so the remaining checks ask the command
  // registry alone.
  ASSERT_TRUE(app_->Documents()->Close(doc_->ID, true));
  EXPECT_FALSE(cmds->Enabled("edit.paste"));
  EXPECT_FALSE(cmds->Enabled("scene.create_node"));
  EXPECT_FALSE(cmds->Enabled("file.save_as"));
}

// The node rename command opens the dialog on the active scene's selection, each time
// with a fresh rule; the menus offer it only for several nodes.
TEST_F(ShellEdits, BatchRenameNodesOpensOnTheSelectionWithAFreshRule) {
  // The menu entry and the action have different conditions. Enabled asks for several nodes, as
  // one node is renamed in place, while the action run directly accepts one; the test therefore
  // calls desc.Run() to get past the Enabled check.
  open();
  auto* cmds = app_->Commands();
  auto* dlg = app_->BatchRename();
  ASSERT_NE(dlg, nullptr);
  const auto [desc, known] = cmds->Get("edit.batch_rename");
  ASSERT_TRUE(known);
  EXPECT_EQ(desc.Name, "Batch Rename Nodes…");
  EXPECT_EQ(desc.Category, "Edit");
  app_->Context()->Select({});
  EXPECT_FALSE(cmds->Enabled("edit.batch_rename"));
  ASSERT_TRUE(desc.Run());
  EXPECT_FALSE(dlg->Active()) << "nothing selected: nothing opens";
  select("Enemy");
  EXPECT_FALSE(cmds->Enabled("edit.batch_rename")) << "one node is F2's";
  ASSERT_TRUE(desc.Run());
  ASSERT_TRUE(dlg->Active()) << "the action itself takes one node";
  // Sets a rule as if typed into the dialog. Changed marks the preview as out of date and Replan
  // works it out, so the rows can be read without drawing a frame.
  dlg->Rule().Pattern = "Foe";
  dlg->Changed();
  dlg->Replan();
  ASSERT_EQ(dlg->Rows().size(), 1u);
  EXPECT_EQ(dlg->Rows()[0].From, "Enemy");
  EXPECT_EQ(dlg->Rows()[0].To, "Foe");
  // The rows follow the order of this selection: Enemy first and Player second.
  const std::array ids{sc().ID(sc().Find(sc().Root(), "Enemy")), sc().ID(sc().Find(sc().Root(), "Player"))};
  app_->Context()->Select(ids);
  EXPECT_TRUE(cmds->Enabled("edit.batch_rename"));
  ASSERT_TRUE(run("edit.batch_rename"));
  // The pattern "Foe" from the first run must not linger. The default "{name}" maps a name to
  // itself, so the new name in the first row equals the old one.
  EXPECT_EQ(dlg->Rule().Pattern, "{name}") << "a second run resets the rule";
  dlg->Replan();
  ASSERT_EQ(dlg->Rows().size(), 2u);
  EXPECT_EQ(dlg->Rows()[0].To, "Enemy");
  EXPECT_EQ(dlg->Rows()[1].From, "Player");
  // Without an active scene it stays closed.
  ASSERT_TRUE(app_->Documents()->Close(doc_->ID, true));
  EXPECT_FALSE(cmds->Enabled("edit.batch_rename"));
}

// The command depends on a template with a fixed ID that an engine module provides. Without it the
// command succeeds without doing anything, so an editor without that module has a harmless menu
// entry instead of an error.
TEST_F(ShellEdits, CreateEmptyNeedsTheEmptyNodesTemplate) {
  open();
  const int32_t before = top();
  // Without the template nothing is created and nothing fails.
  ASSERT_TRUE(run("scene.create_node"));
  EXPECT_EQ(top(), before);
  core::templates::Template empty;
  empty.ID = "engine.empty";
  empty.Name = "Node";
  empty.Build = [](scene::Scene& s, scene::NodeHandle parent) { return s.Create(parent, "Node"); };
  ASSERT_TRUE(app_->Templates()->Register(std::move(empty)));
  // A node is selected on purpose: the new node has to go under the scene root all the same, and
  // the selection has to move to it.
  select("Enemy");
  ASSERT_TRUE(run("scene.create_node"));
  EXPECT_EQ(top(), before + 1) << "the node goes under the scene root";
  ASSERT_EQ(app_->Context()->Selected().size(), 1u);
  EXPECT_EQ(sc().Name(sc().Handle(app_->Context()->Selected()[0])), "Node");
  // Asks for one label from the top of the history, which shows that creating the node is a single
  // step with a readable name.
  auto [undo, redo] = app_->Context()->History()->Labels(1);
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_EQ(undo[0], "Create Node");
  const auto d = app_->Commands()->Get("scene.create_node").first;
  EXPECT_EQ(d.Shortcut.Key, 17);
  EXPECT_EQ(d.Shortcut.Mods, cmd::ModShift | cmd::ModAlt);
}

TEST_F(ShellEdits, SaveAsAsksForThePathAndOrthoFollowsTheSceneView) {
  open();
  ASSERT_TRUE(run("file.save_as"));
  // The command only asks its question; the dialog appears in the queue on the next frame, with
  // the scene's present path filled in as the answer.
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_EQ(app_->Modals().size(), 1u);
  EXPECT_EQ(app_->Modals()[0].kind, modalAsk);
  EXPECT_EQ(app_->Modals()[0].ask.Title, "Save scene as");
  ASSERT_EQ(app_->Modals()[0].vals.size(), 1u);
  EXPECT_EQ(app_->Modals()[0].vals[0], "scenes/a.vnscene");
  app_->answer(1);
  auto* cmds = app_->Commands();
  // Reads the check mark through the registry each time instead of keeping the descriptor, since
  // the mark is worked out when asked for. The test compares before and after, so it does not
  // depend on the view's initial mode.
  auto ortho = [&] { return cmds->Get("scene.toggle_ortho").first.Checked(); };
  const bool was = ortho();
  ASSERT_TRUE(run("scene.toggle_ortho"));
  EXPECT_NE(ortho(), was);
  ASSERT_TRUE(run("scene.frame_selection"));
  EXPECT_TRUE(app_->Workspace()->Visible("scene"));
  EXPECT_EQ(cmds->Get("scene.frame_selection").first.Scope, "scene");
}

// Templates that stand for the cameras, the plane and the cube.
void shellNamedTemplates(core::templates::Registry& r) {
  for (const char* id : {"render2d.camera", "render3d.camera", "render3d.plane", "render3d.cube", "engine.empty"}) {
    core::templates::Template t;
    t.ID = id;
    t.Name = id;
    // Nodes of the 3D templates need a 3D transform, because the scene command sets the cube's
    // position and the test reads it back through Local3D.
    const bool is3D = std::string_view(id).starts_with("render3d");
    t.Build = [id, is3D](scene::Scene& s, scene::NodeHandle parent) {
      return is3D ? s.Create3D(parent, id) : s.Create(parent, id);
    };
    ASSERT_TRUE(r.Register(std::move(t)));
  }
}

std::vector<std::string> shellTopNames(scene::Scene& s) {
  std::vector<std::string> out;
  // The visitor returns true to go on to the next child; returning false would cut the list short.
  s.Children(s.Root(), [&](scene::NodeHandle h) {
    out.emplace_back(s.Name(h));
    return true;
  });
  return out;
}

// A path is taken if a file has it or if an open document has it. "untitled" is free at first; the
// second scene finds it used by the unsaved first one and becomes "untitled-2"; "untitled3d"
// exists on disk, so the 3D scene starts at "untitled3d-2".
TEST_F(ShellEdits, NewScenesAreUnsavedWithUniquePathsAndTheirSpace) {
  open();
  shellNamedTemplates(*app_->Templates());
  put("scenes/untitled3d.vnscene", "scene version=1 {}\n");  // taken on disk
  // Gives the old scene a selection, so that the empty selection checked after each command shows
  // that a new scene really starts with none.
  select("Enemy");
  struct newCase {
    const char* cmd;
    const char* path;
    std::vector<std::string> nodes;
    bool threeD;
  };
  const newCase cases[] = {
      {"file.new_scene", "scenes/untitled.vnscene", {"render2d.camera"}, false},
      {"file.new_scene", "scenes/untitled-2.vnscene", {"render2d.camera"}, false},
      {"file.new_scene_3d", "scenes/untitled3d-2.vnscene", {"render3d.camera", "render3d.plane", "render3d.cube"}, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run(c.cmd)) << c.path;
    auto* d = app_->Documents()->Active();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Path, c.path);
    EXPECT_TRUE(d->Dirty());
    EXPECT_FALSE(d->OnDisk);
    EXPECT_EQ(shellTopNames(*d->Scene()), c.nodes) << c.path;
    EXPECT_EQ(d->View.Mode == core::document::View3D, c.threeD) << c.path;
    EXPECT_TRUE(app_->Context()->Selected().empty());
    if (c.threeD) {
      scene::Scene& s = *d->Scene();
      // The cube is lifted half a unit above the origin, so the command adjusts what the template
      // built instead of just placing it.
      EXPECT_EQ(s.Local3D(s.Find(s.Root(), "render3d.cube")).Position.Y, 0.5f);
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "scenes/untitled.vnscene"));
  // Without a pipeline there is no picker to open.
  ASSERT_TRUE(run("file.open"));
  EXPECT_FALSE(app_->Picker().open);
}

}  // namespace
}  // namespace vorn::editor::shell

#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::editor::shell {
namespace {

namespace pl = vorn::asset::pipeline;

// Scenes and prefabs as the asset pipeline knows them, by their file kinds.
class pickerImporter final : public pl::Importer {
 public:
  asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnscene", ".vnprefab"}; }
  std::string ID() const override { return "picker"; }
  int64_t Version() const override { return 1; }
  // The file ending alone decides the kind, and the source is passed through as the single
  // artifact. That is enough for the picker, which asks the pipeline for assets of the scene kind
  // and reads no content.
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& ctx) override {
    auto r = std::make_shared<pl::Result>();
    r->Kind = ctx.Path.ends_with(".vnprefab") ? "prefab" : "scene";
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

// The shell over a project with three scenes and a prefab in its asset pipeline, keys
// pressed through the headless platform.
class ShellPicker : public ShellApp {
 protected:
  // The files are written before the scan so that the pipeline knows them when the editor starts.
  // The base SetUp comes first, because it creates the project folder that put() writes to.
  void SetUp() override {
    ShellApp::SetUp();
    put("scenes/b.vnscene", "scene version=1 {}\n");
    put("scenes/levels/boss.vnscene", "scene version=1 {}\n");
    put("prefabs/p.vnprefab", "prefab version=1 {}\n");
    proj_.Module = "game";
    auto reg = pl::NewImporterRegistry();
    ASSERT_TRUE(reg->Register(std::make_shared<pickerImporter>()));
    auto p = pl::Open(&proj_, reg, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe_ = *p;
    ASSERT_TRUE(pipe_->Scan());
    ASSERT_TRUE(pipe_->ImportAll());
  }
  void TearDown() override {
    // The engine is closed before the pipeline, as the App it runs still refers to the pipeline.
    // The base class then finishes the tear-down.
    if (eng_) eng_->Close();
    if (pipe_) pipe_->Close();
    ShellApp::TearDown();
  }
  // Presses and releases a key in two separate frames. Without the release the headless keyboard
  // would go on holding the key, and the next call would not count as a new press.
  void key(int scan) {
    auto* plat = dynamic_cast<platform::headless::Platform*>(eng_->Platform());
    ASSERT_NE(plat, nullptr);
    platform::Event down;
    down.Kind = platform::EventKind::KeyDown;
    down.Key.Scan = platform::input::Scancode{uint16_t(scan)};
    plat->Push(down);
    ASSERT_TRUE(eng_->Step(app_));
    platform::Event up = down;
    up.Kind = platform::EventKind::KeyUp;
    plat->Push(up);
    ASSERT_TRUE(eng_->Step(app_));
  }
  // Sends the text as one event in a single frame, without key events. The text is copied into the
  // event's own buffer, so it has to be short enough to fit.
  void type(std::string_view text) {
    auto* plat = dynamic_cast<platform::headless::Platform*>(eng_->Platform());
    platform::Event ev;
    ev.Kind = platform::EventKind::TextInput;
    std::copy(text.begin(), text.end(), ev.Text.begin());
    ev.TextN = uint8_t(text.size());
    plat->Push(ev);
    ASSERT_TRUE(eng_->Step(app_));
  }
  std::shared_ptr<pl::Pipeline> pipe_;
};

constexpr int kPickEnter = 40, kPickEscape = 41, kPickDown = 81, kPickUp = 82;

TEST_F(ShellPicker, KeysMoveTheSelectionEnterOpensAndEscapeCloses) {
  Options o;
  o.Sources = pipe_.get();
  start(std::move(o));
  auto& p = app_->Picker();
  ASSERT_TRUE(app_->Commands()->Run("file.open"));
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_TRUE(p.open) << "the picker keeps the keyboard";
  // The prefab is in the same pipeline but does not appear, as the picker lists scenes only. The
  // order shown here is what the row numbers further down refer to.
  EXPECT_EQ(p.items, (std::vector<std::string>{"scenes/a.vnscene", "scenes/b.vnscene", "scenes/levels/boss.vnscene"}));
  // Typing filters at once; nothing matching leaves no row, and Escape closes.
  type("boss");
  EXPECT_EQ(p.query, "boss");
  ASSERT_EQ(p.view.size(), 1u);
  // The view holds positions in items rather than names, so filtering does not copy or reorder the
  // list, and a row has to be looked up through it.
  EXPECT_EQ(p.items[size_t(p.view[0])], "scenes/levels/boss.vnscene");
  key(kPickEscape);
  EXPECT_FALSE(p.open);
  EXPECT_EQ(app_->Documents()->Active(), nullptr);
  // Down stops at the last row, Up goes back one; Enter opens that scene.
  ASSERT_TRUE(app_->Commands()->Run("file.open"));
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_TRUE(p.query.empty());
  // With three rows, four presses go 0, 1, 2, 2, 2: the selection stops at the end and does not
  // wrap round. One step up then gives 1, which is scenes/b.vnscene.
  for (int i = 0; i < 4; ++i) key(kPickDown);
  EXPECT_EQ(p.sel, 2);
  key(kPickUp);
  EXPECT_EQ(p.sel, 1);
  key(kPickEnter);
  EXPECT_FALSE(p.open);
  ASSERT_NE(app_->Documents()->Active(), nullptr);
  EXPECT_EQ(app_->Documents()->Active()->Path, "scenes/b.vnscene");
  // A shell dialog closes the picker.
  ASSERT_TRUE(app_->Commands()->Run("file.open"));
  app_->push(modal{.kind = modalAbout});
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(p.open);
}


// A project with a prefab imported before the editor starts and a scene that holds an
// instance of it, with the pipeline and a runtime loader double as the host wires them.
class ShellPrefabs : public ShellApp {
 protected:
  void SetUp() override {
    ShellApp::SetUp();
    // A failed assertion in the base SetUp returns from that function only, so the failure is
    // checked here before building on a project that may not be there.
    if (HasFatalFailure()) return;
    put("prefabs/crate.vnprefab",
        "prefab version=1 {\n  node \"c0000000000000000000000000000001\" name=\"Crate\" {\n"
        "    component \"stage.Sprite\" {\n      order=3\n    }\n  }\n}\n");
    // The steps depend on one another: the importer is registered before the pipeline opens, the
    // prefab is scanned to obtain its ID, it is imported, and only then can the scene be written,
    // since its text contains that ID. A second scan makes the scene known.
    ASSERT_TRUE(importers_->Register(std::make_shared<authoring_fixture::DocImporter>()));
    auto p = vorn::asset::pipeline::Open(&proj_, importers_, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe_ = *p;
    ASSERT_TRUE(pipe_->Scan());
    auto [id, known] = pipe_->Lookup("prefabs/crate.vnprefab");
    ASSERT_TRUE(known);
    prefab_ = id;
    (void)pipe_->Import({id});
    put("scenes/level.vnscene", "scene version=1 {\n  node \"" + kInstance.String() + "\" prefab=asset(\"" +
                                    id.String() + "\") {}\n}\n");
    ASSERT_TRUE(pipe_->Scan());
    // The loader takes the imported prefab from the pipeline and has to have it loaded before a
    // scene is opened, as expanding an instance asks for it then.
    loader_ = std::make_unique<authoring_fixture::Loader>(*pipe_);
    loader_->load(id);
    hub_ = std::make_unique<authoring_fixture::HubPipeline>(*pipe_);
  }
  void TearDown() override {
    // The application goes before the loader and the pipeline it was handed.
    if (app_) app_->Shutdown();
    if (eng_) eng_->Close();
    // The engine and the App are released here, so the tear-down goes straight to the project base
    // class and skips the one in between, which would deal with an engine that is already gone.
    eng_.reset();
    app_.reset();
    if (pipe_) pipe_->Close();
    docs_fixture::Project::TearDown();
  }
  // The same loader serves as the runtime loader and as the asset source. Keeping the wiring in
  // one place means that the tests see the prefab through the same objects.
  void startWired() {
    start(Options{.Pipeline = hub_.get(), .Loader = loader_.get(), .Sources = pipe_.get(), .Assets = loader_.get()});
  }
  core::document::SceneDocument* open(std::string_view path) {
    auto d = app_->Documents()->Open(path);
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  // Reads the sprite's order field through the property interface and gives -1 if that fails, a
  // value none of the tests expects, so the comparison in the caller fails as well.
  int64_t order(core::document::SceneDocument* d, vorn::core::ids::NodeID id) {
    scene::Scene& s = *d->Scene();
    const auto& t = *s.Registry()->ByNativeType<stage::Sprite>();
    auto v = s.GetProperty(s.Handle(id), t.ID, t.Field("order")->ID);
    EXPECT_TRUE(v) << v.error().Text();
    return v ? v->I : -1;
  }

  const vorn::core::ids::NodeID kInstance = *vorn::core::ids::ParseNodeID("e0000000000000000000000000000001");
  std::shared_ptr<vorn::asset::pipeline::ImporterRegistry> importers_ = vorn::asset::pipeline::NewImporterRegistry();
  std::shared_ptr<vorn::asset::pipeline::Pipeline> pipe_;
  std::unique_ptr<authoring_fixture::Loader> loader_;
  std::unique_ptr<authoring_fixture::HubPipeline> hub_;
  vorn::core::ids::AssetID prefab_{};
};

TEST_F(ShellPrefabs, AnOpenedSceneExpandsItsInstancesThroughTheRuntimeLoader) {
  startWired();
  auto* d = open("scenes/level.vnscene");
  ASSERT_TRUE(d);
  scene::Scene& s = *d->Scene();
  // The scene file gives this node an ID and a prefab but no name and no sprite. The name "Crate"
  // and the order 3 checked below can therefore only come from expanding the prefab.
  const scene::NodeHandle h = s.Handle(kInstance);
  ASSERT_FALSE(h.IsZero());
  EXPECT_EQ(s.Name(h), "Crate");
  const scene::sceneio::PrefabInstance* pi = scene::sceneio::InstanceOf(s, h);
  ASSERT_NE(pi, nullptr);
  EXPECT_FALSE(pi->Missing);
  EXPECT_EQ(pi->Prefab, prefab_);
  EXPECT_EQ(order(d, kInstance), 3);
  EXPECT_EQ(app_->Prefabs()->Row(d, kInstance).Status, core::prefabs::StatusRoot);
}

// The health panel's inputs over this editor's services: the reference service's count
// of broken references, the release check as findings without paths, the art palette.
TEST_F(ShellPrefabs, TheHealthPanelGetsMissingReferencesTheReleaseCheckAndThePalette) {
  // The sprite's target names a node that is not in the scene, which makes exactly one broken
  // reference. The file is scanned and imported before the App starts, so the reference service
  // finds it in the pipeline.
  put("scenes/links.vnscene", "scene version=1 {\n  node \"11111111111111111111111111111111\" name=\"Hero\" {\n"
                              "    component \"stage.Sprite\" {\n      target=node(\"99999999999999999999999999999999\")\n"
                              "    }\n  }\n}\n");
  ASSERT_TRUE(pipe_->Scan());
  auto [links, known] = pipe_->Lookup("scenes/links.vnscene");
  ASSERT_TRUE(known);
  (void)pipe_->Import({links});
  auto ex = std::make_shared<fakeExporter>();
  ex->diags = {{.Code = "EXP1", .Severity = 0, .Message = "info"}, {.Code = "EXP3", .Severity = 2, .Message = "missing icon"}};
  const std::vector<vorn::format::image::RGBA> palette{{1, 2, 3, 255}, {4, 5, 6, 255}};
  start(Options{.Pipeline = hub_.get(),
                .Loader = loader_.get(),
                .Sources = pipe_.get(),
                .Assets = loader_.get(),
                .Exporter = ex,
                .ArtPalette = [&] { return palette; }});
  // The panel gets functions instead of services, so it can be filled by this editor here and by
  // fakes elsewhere. Each function is tested on its own before the panel is run with the complete
  // set.
  panels::health::Deps d = app_->healthDeps();
  ASSERT_TRUE(d.Missing && d.Cameras && d.Palette && d.Export);
  EXPECT_EQ(d.Missing(), 1);
  // The count is the Missing References panel's, which now lists it without being drawn.
  ASSERT_NE(app_->MissingReferences(), nullptr);
  EXPECT_EQ(app_->MissingReferences()->Count(), 1);
  EXPECT_TRUE(d.Cameras().empty());  // the test types have no camera
  EXPECT_EQ(d.Palette(), palette);
  // As in the release check, the snapshot is taken by the call and the diagnostics come from the
  // returned function. Of the two diagnostics the information is dropped and the blocking one
  // remains.
  auto work = d.Export();
  ASSERT_TRUE(work);
  EXPECT_EQ(ex->prepared, 1);  // prepared on the UI thread, checked by the work
  const auto items = work();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Code, "EXP3");
  EXPECT_EQ(items[0].Severity, 2);
  EXPECT_EQ(items[0].Title, "Blocks a release export: missing icon");
  EXPECT_TRUE(items[0].Paths.empty());
  EXPECT_TRUE(items[0].Action.empty());
  // The quick run reports the broken reference.
  panels::health::Panel panel(std::move(d));
  panel.Run();
  const auto& found = panel.Items();
  auto hlt003 = std::find_if(found.begin(), found.end(), [](const auto& i) { return i.Code == "HLT003"; });
  ASSERT_NE(hlt003, found.end());
  EXPECT_EQ(hlt003->Title, "1 missing reference(s)");
}

// Component types count as cameras by the end of their full name.
template <int N>
struct shellCamera {
  // The template parameter is not used by the code. It makes each instantiation a separate C++
  // type, so that four component types can be registered under different names without writing
  // four structs.
  float zoom;
  static void vorn_fields(vorn::schema::FieldList<shellCamera>& f) { VORN_FIELD(zoom); }
};

TEST(ShellHealth, CameraTypesAreTheComponentsNamedLikeCameras) {
  auto types = scene::NewTypes(vorn::schema::NewRegistry());
  ASSERT_TRUE(scene::RegisterComponent<shellCamera<0>>(*types, {vorn::schema::Name("game.OrbitCamera3D")}));
  ASSERT_TRUE(scene::RegisterComponent<shellCamera<1>>(*types, {vorn::schema::Name("engine.Camera2DRig")}));
  ASSERT_TRUE(scene::RegisterComponent<shellCamera<2>>(*types, {vorn::schema::Name("engine.Camera2D")}));
  ASSERT_TRUE(scene::RegisterComponent<shellCamera<3>>(*types, {vorn::schema::Name("engine.Cameraman")}));
  // What counts is that the name ends in Camera2D or Camera3D, with anything before it.
  // "Camera2DRig" has the word in the wrong place and "Cameraman" lacks the ending; the two
  // matches come in the order of registration.
  EXPECT_EQ(cameraTypes(*types->Schema()), (std::vector<std::string>{"game.OrbitCamera3D", "engine.Camera2D"}));
}

// Saving a prefab has an effect on other documents. The order changes from 3 to 7 in the prefab,
// the file gets the new value, and the instance in the open scene follows without that scene being
// active.
TEST_F(ShellPrefabs, SavingThePrefabDocumentUpdatesItsInstancesInOpenScenes) {
  startWired();
  auto* level = open("scenes/level.vnscene");
  ASSERT_TRUE(level);
  auto* p = open("prefabs/crate.vnprefab");
  ASSERT_TRUE(p);
  ASSERT_EQ(app_->Documents()->Active(), p);
  const auto& t = *p->Scene()->Registry()->ByNativeType<stage::Sprite>();
  const auto root = *vorn::core::ids::ParseNodeID("c0000000000000000000000000000001");
  namespace cmds = core::history::commands;
  ASSERT_TRUE(p->History.Exec(cmds::SetField(*p->Scene(), root, t, *t.Field("order"), "Set",
                                             vorn::schema::Value{.Kind = vorn::schema::Kind::Int32, .I = 7})));
  // The scene's position in its history is noted before the save, so the update can be shown to
  // add exactly one step there, whatever the scene's history held before.
  const auto cursor = level->History.Cursor();
  ASSERT_TRUE(app_->Commands()->Run("file.save"));
  EXPECT_FALSE(p->Dirty());
  EXPECT_NE(slurp("prefabs/crate.vnprefab").find("order=7"), std::string::npos);
  // The instance follows as one undoable step of its scene.
  EXPECT_EQ(order(level, kInstance), 7);
  EXPECT_EQ(level->History.Cursor(), cursor + 1);
  EXPECT_EQ(level->History.Top().first, "Save crate.vnprefab");
  ASSERT_TRUE(level->History.Undo());
  EXPECT_EQ(order(level, kInstance), 3);
}

// The selected node becomes the parent, here the instance that the scene already has. Comparing
// history positions shows that placing the instance and everything it expands to is undone by one
// Undo.
TEST_F(ShellPrefabs, InstantiatePlacesOneInstanceUnderTheSelectedNodeAsOneStep) {
  startWired();
  auto* level = open("scenes/level.vnscene");
  ASSERT_TRUE(level);
  const auto cursor = level->History.Cursor();
  const vorn::core::ids::NodeID sel[] = {kInstance};
  app_->Context()->Select(sel);
  app_->InstantiatePrefab(prefab_, "crate");
  ASSERT_EQ(level->History.Cursor(), cursor + 1);
  scene::Scene& s = *level->Scene();
  std::vector<scene::NodeHandle> kids;
  s.Children(s.Handle(kInstance), [&](scene::NodeHandle h) {
    kids.push_back(h);
    return true;
  });
  ASSERT_FALSE(kids.empty());
  // New children are added at the end, so the last child is the instance just placed. Asking for
  // its prefab tells a linked instance from a plain copy of the nodes.
  const scene::sceneio::PrefabInstance* pi = scene::sceneio::InstanceOf(s, kids.back());
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->Prefab, prefab_);
  ASSERT_TRUE(level->History.Undo());
  EXPECT_EQ(level->History.Cursor(), cursor) << "one step";
}

// ---- help, play, search, recent projects, the Assets menu and asset documents ----------

// Presses keys through the headless platform; all events of one call arrive in one frame.
void pressKeys(engine::Engine& e, const std::shared_ptr<App>& app,
               std::initializer_list<std::pair<int, uint16_t>> keys, bool repeat = false) {
  // Sends presses without releases, so a key stays down for the following frames unless the test
  // releases it. The modifiers travel inside each event, and repeat marks all of the events as
  // auto-repeat.
  auto* plat = dynamic_cast<platform::headless::Platform*>(e.Platform());
  ASSERT_NE(plat, nullptr);
  for (auto [scan, mods] : keys) {
    platform::Event ev;
    ev.Kind = platform::EventKind::KeyDown;
    ev.Key.Scan = platform::input::Scancode{uint16_t(scan)};
    ev.Key.Mods = platform::input::Mods{mods};
    ev.Key.Repeat = repeat;
    plat->Push(ev);
  }
  ASSERT_TRUE(e.Step(app));
}

TEST_F(ShellApp, HelpCommandsAndTheAboutDialogQueuedOnce) {
  std::vector<std::string> docs;
  start();
  // Replaces the panel links after start-up, so it also shows that the help commands look the
  // links up when they run and do not hold on to those from start-up.
  struct docsLinks final : vorn::editor::core::services::PanelLinks {
    explicit docsLinks(std::vector<std::string>& docs) : docs(docs) {}
    void ShowDocs(std::string_view page, std::string_view query) override {
      docs.push_back(std::string(page) + "|" + std::string(query));
    }
    std::vector<std::string>& docs;
  };
  app_->Context()->Links = std::make_shared<docsLinks>(docs);
  auto& r = *app_->Commands();
  // IDs and orders are compared together as one list, so a command that is missing, added or moved
  // in the Help menu shows up in the failure message.
  std::vector<std::pair<std::string, int64_t>> help;
  for (const auto& d : r.Category("Help")) help.emplace_back(d.ID, d.Order);
  EXPECT_EQ(help, (std::vector<std::pair<std::string, int64_t>>{{"help.getting_started", 100},
                                                                 {"help.reference", 110},
                                                                 {"help.keymap", 120},
                                                                 {"help.open_logs", 200},
                                                                 {"help.crash_reports", 210},
                                                                 {"help.report_bug", 220},
                                                                 {"help.about", 900}}));
  EXPECT_FALSE(r.Enabled("help.open_logs")) << "no logs folder";
  EXPECT_EQ(menuCategoriesOf(r).back(), "Help");
  ASSERT_TRUE(r.Run("help.reference"));
  EXPECT_EQ(docs, std::vector<std::string>{"language|"});
  // Asking twice leaves one dialog, because an About dialog is already waiting. The check is
  // against the queue and not against a flag, so after closing it the command works again.
  ASSERT_TRUE(r.Run("help.about"));
  ASSERT_TRUE(r.Run("help.about"));
  ASSERT_EQ(app_->Modals().size(), 1u);
  EXPECT_EQ(app_->Modals()[0].kind, modalAbout);
  ASSERT_TRUE(eng_->Step(app_));  // the About dialog draws
  app_->pop();
  ASSERT_TRUE(r.Run("help.about"));
  EXPECT_EQ(app_->Modals().size(), 1u) << "closed, it can be asked for again";
}

TEST_F(ShellApp, TheStatusHintFollowsTheFocusedPanel) {
  start();
  auto* ws = app_->Workspace();
  struct hintCase {
    const char* panel;
    const char* hint;
  };
  for (auto [panel, hint] : {
           hintCase{"scene", "Q W E R tools \u00b7 F frame selection \u00b7 Ctrl+D duplicate"},
           hintCase{"hierarchy", "F2 rename \u00b7 Ctrl+D duplicate \u00b7 drag to reparent"},
           hintCase{"inspector", "Ctrl+Click a script field to open its declaration"},
           hintCase{"assets", "Double-click to open \u00b7 F2 rename \u00b7 drop files to import"},
           hintCase{"console", "Double Shift searches everywhere \u00b7 Help \u2192 Keymap lists every shortcut"},
       }) {
    // The focus is asserted before the hint is read. A panel that is missing from the layout would
    // otherwise leave the old focus in place and fail with a misleading text.
    ws->Focus(panel);
    ASSERT_EQ(ws->Focused(), panel);
    EXPECT_EQ(app_->contextHint(), hint) << panel;
  }
}

// The scene panel has a hint of its own, so the test shows that the note about native code takes
// precedence over it. The wording is the shell's and not the text of the note.
TEST_F(ShellApp, WithNativeCodeNotBuiltTheHintSaysSoWhateverHasTheFocus) {
  start(Options{.NativeNote = "no compiler"});
  app_->Workspace()->Focus("scene");
  EXPECT_EQ(app_->contextHint(), "No C++ compiler \u2014 native code is not built (Help \u2192 Install a C++ Compiler)");
}

// A play session that records what the shell asked of it.
class fakePlay final : public core::services::PlaySession {
 public:
  // The state uses the numbers of the play service: 0 stopped, 1 playing, 2 paused. Tests either
  // assign it directly, which tells nobody, or go through set(), which informs the listeners as a
  // real session would.
  uint8_t State() const override { return state; }
  bool Held() const override { return held; }
  // A refused start leaves the state and the list of calls untouched and returns the error, so a
  // test can follow the error from here to the command's result and the notice.
  errs::Status Start(core::document::SceneDocument* d) override {
    if (refuse) return std::unexpected(errs::Plain("1 script package error(s), fix them before Play"));
    calls.push_back("start " + d->Path);
    set(1);
    return {};
  }
  errs::Status StartProject() override {
    calls.push_back("main");
    set(1);
    return {};
  }
  void Stop() override {
    calls.push_back("stop");
    set(0);
  }
  // One call both pauses and resumes, depending on the state, so resuming from the toolbar shows
  // up in the list as a second "pause".
  void Pause() override {
    calls.push_back("pause");
    set(state == 1 ? 2 : 1);
  }
  void Step() override { calls.push_back("step"); }
  bool CanSeekBack() const override { return back; }
  void StepBack() override { calls.push_back("back"); }
  void StepForward() override { calls.push_back("forward"); }
  double Scale() const override { return scale; }
  void SetScale(double v) override { scale = v; }
  void StepFixed() override { calls.push_back("fixed"); }
  bool Captured() const override { return captured; }
  void ReleaseInput() override { captured = false; }
  core::services::PlayClock Clock() const override { return {75.9, 3, 9}; }
  // Listeners are held weakly: subscribing does not keep the App's objects alive, and those that
  // have ended are skipped when a change is announced.
  void Subscribe(std::weak_ptr<core::services::PlayListener> l) override { listeners.push_back(std::move(l)); }
  // A change of state as the play controller makes it, told to the listeners.
  void set(uint8_t s) {
    state = s;
    for (auto& w : listeners)
      if (auto l = w.lock()) l->PlayStateChanged(s);
  }
  std::vector<std::weak_ptr<core::services::PlayListener>> listeners;
  uint8_t state = 0;
  double scale = 1;
  bool held = false, back = false, refuse = false, captured = false;
  std::vector<std::string> calls;
};

// A script host that counts errors and how often its problem list was copied.
class fakeScripts final : public core::services::ScriptHost {
 public:
  errs::Result<std::function<void()>> Attach(core::services::WorldRef, void*) override { return std::function<void()>{}; }
  int64_t Errors() override { return errors; }
  // Copying the list is what the shell should avoid on unchanged frames, so the copies are
  // counted. The revision goes with the list and is raised by the test, not by changing the list,
  // which lets a test separate the two.
  std::pair<std::vector<ctxns::ScriptProblem>, uint64_t> Problems() override {
    ++copies;
    return {problems, rev};
  }
  uint64_t ProblemRevision() override { return rev; }
  std::pair<core::services::ScriptStats, bool> Stats() override { return {}; }
  std::pair<uint64_t, bool> Status() override { return {gen, false}; }
  Watched Watch(core::services::WorldRef, uint64_t, std::string_view, std::string_view, int64_t) override { return {}; }
  int64_t errors = 0;
  uint64_t gen = 1;  // the loaded script program
  std::vector<ctxns::ScriptProblem> problems;
  uint64_t rev = 0;
  int copies = 0;  // calls of Problems()
};

// Playing shows whole seconds and paused shows hundredths, which are useful when stepping: 75.9 s
// becomes 1:15 and 5.07 s becomes 0:05.07. When stopped, the remaining values are ignored.
TEST(ShellFormats, PlayStatusText) {
  EXPECT_EQ(playStatusText(0, 12, 1, 2, 1), "Edit");
  EXPECT_EQ(playStatusText(1, 75.9, 3, 9, 0.25), "Play 1:15 \u00b7 Tick 3 \u00b7 Frame 9 \u00b7 \u00d70.25");
  EXPECT_EQ(playStatusText(2, 5.07, 40, 41, 1), "Paused 0:05.07 \u00b7 Tick 40 \u00b7 Frame 41 \u00b7 \u00d71");
  // The scale is written with up to three decimals and without trailing zeros, so 1.0 is "1" and a
  // third is "0.333".
  for (auto [v, want] : {std::pair{1.0, "1"}, {0.25, "0.25"}, {1.5, "1.5"}, {0.1, "0.1"}, {1.0 / 3, "0.333"}})
    EXPECT_EQ(scaleText(v), want) << v;
}

TEST_F(ShellApp, WithoutAPlaySessionTheShellPlaysItself) {
  start();
  ASSERT_NE(app_->PlayController(), nullptr);
  for (const char* id : {"play.start", "play.pause", "play.stop", "play.diff_mode.always"})
    EXPECT_TRUE(app_->Commands()->Get(id).second) << id;
  // With no session from the host the App brings its own controller, and the play state starts at
  // 0. The project has nothing to play, so the toggle must leave it there and the next frame must
  // still work.
  EXPECT_EQ(app_->playState(), 0);
  // Nothing to play: Play stays stopped and says why instead of failing the frame.
  (void)app_->togglePlay();
  EXPECT_EQ(app_->playState(), 0);
  ASSERT_TRUE(eng_->Step(app_));
}

// Follows the commands through a whole session. The state is first assigned by hand to check what
// is offered, and then changed by running the commands, so both the conditions and the effects are
// covered.
TEST_F(ShellApp, PlayCommandsFollowThePlayState) {
  auto& play = keep<fakePlay>();
  fakeScripts scripts;
  start(Options{.Scripts = &scripts, .Play = &play});
  auto& r = *app_->Commands();
  auto title = [&](std::string_view id) { return r.Get(id).first.Title(); };
  // Nothing open: Play runs the project's main scene and shows the game view.
  EXPECT_EQ(title("play.start"), "Play");
  struct enabledCase {
    uint8_t state;
    std::vector<bool> want;  // start, pause, step, forward, stop
  };
  const char* ids[] = {"play.start", "play.pause", "play.step", "play.forward", "play.stop"};
  for (const auto& c : {enabledCase{0, {true, false, false, false, false}},
                        enabledCase{1, {true, true, false, true, true}},
                        enabledCase{2, {true, true, true, true, true}}}) {
    // Assigning the state without telling the listeners shows that titles, check marks and
    // conditions are read from the session when asked for and are not kept up to date by
    // notifications.
    play.state = c.state;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.Enabled(ids[i]), c.want[i]) << ids[i] << " in state " << int(c.state);
    EXPECT_EQ(title("play.start"), c.state == 0 ? "Play" : "Stop");
    EXPECT_EQ(r.Get("play.pause").first.Checked(), c.state == 2);
  }
  play.state = 0;
  EXPECT_FALSE(r.Enabled("play.back"));
  play.back = true;
  EXPECT_TRUE(r.Enabled("play.back"));
  ASSERT_TRUE(r.Run("play.start"));
  EXPECT_EQ(play.calls, std::vector<std::string>{"main"});
  EXPECT_TRUE(app_->Workspace()->Visible("game") || !app_->Workspace()->Has("game"));
  // The order makes the run possible: Pause brings the state to 2, and only in that state is Step
  // offered. With the state left at 1 the second command would be refused.
  for (const char* id : {"play.pause", "play.step", "play.back", "play.forward"}) ASSERT_TRUE(r.Run(id)) << id;
  // Script errors block starting, never stopping.
  scripts.errors = 2;
  // Errors are present while the game runs. The same command now means Stop, so it stays
  // available; the condition on errors applies once the state is back to 0, as the check after the
  // stop shows.
  EXPECT_TRUE(r.Enabled("play.start"));
  ASSERT_TRUE(r.Run("play.start"));
  EXPECT_EQ(play.calls, (std::vector<std::string>{"main", "pause", "step", "back", "forward", "stop"}));
  EXPECT_FALSE(r.Enabled("play.start"));
  scripts.errors = 0;
  // An open scene plays itself; the window title and the idle rule follow play.
  ASSERT_TRUE(app_->Documents()->Open("scenes/a.vnscene"));
  ASSERT_TRUE(r.Run("play.start"));
  EXPECT_EQ(play.calls.back(), "start scenes/a.vnscene");
  app_->updateTitle();
  EXPECT_EQ(app_->title(), "a.vnscene [Play] \u2014 Demo \u2014 Vorn Editor");
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(app_->Idle()) << "a running game keeps drawing";
  play.state = 2;
  EXPECT_FALSE(app_->Idle()) << "paused by a frame step, not held";
  // Held is what separates a game at rest from one that is paused between frame steps. Only with
  // it set may the editor stop drawing.
  play.held = true;
  // Background tasks of the start-up may still be busy on a loaded machine.
  for (int i = 0; i < 400 && !app_->Idle(); ++i) ASSERT_TRUE(eng_->Step(app_));
  EXPECT_TRUE(app_->Idle());
  // The Stop command returns to the scene view; a refused start is the command's error.
  ASSERT_TRUE(r.Run("play.stop"));
  EXPECT_EQ(play.state, 0);
  // The error text has to arrive twice: as the result of the command, for whoever ran it, and as a
  // notice, for the user who pressed a key or a button.
  play.refuse = true;
  auto st = r.Run("play.start");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("script package error"), std::string::npos);
  auto [last, has] = app_->Context()->LastNotice();
  ASSERT_TRUE(has);
  EXPECT_NE(last.Text.find("script package error"), std::string::npos);
}

TEST_F(ShellApp, APrefabThatNoSceneHostsCannotBePlayed) {
  put("prefabs/p.vnprefab", "prefab version=1 {}\n");
  auto& play = keep<fakePlay>();
  start(Options{.Play = &play});
  ASSERT_TRUE(app_->Documents()->Open("prefabs/p.vnprefab"));
  // Asked in three ways: the App's own condition, the command and the toggle itself. The toggle
  // refuses too, so callers that skip the command's condition still start nothing.
  EXPECT_FALSE(app_->canPlay());
  EXPECT_FALSE(app_->Commands()->Enabled("play.start"));
  EXPECT_FALSE(app_->togglePlay());
  EXPECT_TRUE(play.calls.empty());
}

// A search overlay that counts what the shell asked of it.
class fakeSearch final : public core::services::SearchOverlay {
 public:
  bool IsOpen() const override { return open; }
  void Open(int) override {
    open = true;
    ++opens;
  }
  void Close() override {
    open = false;
    ++closes;
  }
  // Counts only frames in which the overlay was open, so a draw count above zero shows that it was
  // drawn after it had been opened.
  void Draw(ui::core::Context&) override { draws += open ? 1 : 0; }
  bool open = false;
  int opens = 0, closes = 0, draws = 0;
};

constexpr int kKeyA = 4, kKeyP = 19, kLeftShift = 225, kRightShift = 229;
constexpr uint16_t kHeldShift = 1, kHeldCtrl = 2;

// A panel that answers Ctrl+K itself while it is the focused panel.
class keyPanel final : public core::workspace::Panel {
 public:
  void Draw(core::services::Frame&, vorn::core::mathx::Rect) override {}
  std::string ID() const override { return "keys"; }
  std::string Title() const override { return "Keys"; }
  bool TakesKey(platform::input::Scancode key, platform::input::Mods mods) const override {
    return key.Code == 14 && mods.Has(platform::input::Mods::Ctrl);
  }
};

// A key the focused panel answers is not also a command's shortcut; with another panel
// focused the shortcut runs.
TEST_F(ShellApp, AKeyTheFocusedPanelTakesRunsNoCommand) {
  Options o;
  o.Panels.push_back({.Panel = std::make_shared<keyPanel>(), .Slot = core::workspace::SlotCenter});
  start(std::move(o));
  int ran = 0;
  core::command::Desc d;
  d.ID = "test.chord";
  // The shortcut uses the primary modifier, which on this platform is Ctrl, and the same key as
  // the panel takes. It has no scope, so the focused panel is the only thing that can hold it
  // back.
  d.Shortcut = {14, core::command::ModPrimary};
  d.Run = [&ran]() -> errs::Status {
    ++ran;
    return {};
  };
  ASSERT_TRUE(app_->Commands()->Register(d));
  auto* ws = app_->Workspace();
  ws->Focus("keys");
  ASSERT_TRUE(eng_->Step(app_));
  // A focused text field would also keep the key from the commands. Ruling that out first means
  // that the count of 0 can only be due to the panel.
  ASSERT_FALSE(app_->UI()->WantsKeyboard());
  pressKeys(*eng_, app_, {{14, kHeldCtrl}});
  EXPECT_EQ(ran, 0);
  // The first press is still held down, so it is released before the focus changes. Otherwise the
  // second press would not be a new one.
  platform::Event up;
  up.Kind = platform::EventKind::KeyUp;
  up.Key.Scan = platform::input::Scancode{14};
  dynamic_cast<platform::headless::Platform*>(eng_->Platform())->Push(up);
  ws->Focus("hierarchy");
  ASSERT_TRUE(eng_->Step(app_));
  ASSERT_FALSE(app_->UI()->WantsKeyboard());
  pressKeys(*eng_, app_, {{14, kHeldCtrl}});
  EXPECT_EQ(ran, 1);
}

TEST_F(ShellApp, SearchOpensOnADoubleShiftOrItsShortcutButNotUnderADialog) {
  fakeSearch search;
  start(Options{.Search = &search});
  auto [d, ok] = app_->Commands()->Get("search.everywhere");
  ASSERT_TRUE(ok);
  EXPECT_EQ(d.Category, "Edit");
  EXPECT_EQ(d.Order, 400);
  EXPECT_EQ(d.Hint, "Shift Shift");
  // Leaves the counts of closes and draws alone, since the end of the test still looks at the
  // closes as a total.
  auto reset = [&] {
    search.open = false;
    search.opens = 0;
  };
  // Two presses a frame (0.25 s) apart open it, of either Shift key.
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}});
  pressKeys(*eng_, app_, {{kRightShift, kHeldShift}});
  EXPECT_EQ(search.opens, 1);
  EXPECT_GT(search.draws, 0);
  reset();
  // Two frames apart is too slow; the second press arms a new tap.
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}});
  ASSERT_TRUE(eng_->Step(app_));
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}});
  EXPECT_EQ(search.opens, 0);
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}});
  EXPECT_EQ(search.opens, 1);
  reset();
  // Another key between the presses disarms; auto-repeat never opens.
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}, {kKeyA, 0}, {kLeftShift, kHeldShift}});
  // The previous line ended with a Shift press, so a tap is armed at this point. Two more presses
  // marked as repeats must still not complete it, or holding the key down would open the search.
  pressKeys(*eng_, app_, {{kLeftShift, kHeldShift}, {kLeftShift, kHeldShift}}, true);
  EXPECT_EQ(search.opens, 0);
  // The command's shortcut opens it from the event stream.
  pressKeys(*eng_, app_, {{kKeyP, kHeldShift | kHeldCtrl}});
  EXPECT_EQ(search.opens, 1);
  EXPECT_TRUE(search.open);
  // A shell dialog closes the overlay and keeps it closed.
  app_->push(modal{.kind = modalAbout});
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_FALSE(search.open);
  EXPECT_EQ(search.closes, 1);
  pressKeys(*eng_, app_, {{kKeyP, kHeldShift | kHeldCtrl}});
  EXPECT_EQ(search.opens, 1);
}

// Recent projects of a host that can relaunch the editor or not.
class fakeFlows final : public core::services::ProjectFlows {
 public:
  // The list is read anew on each call, so a test can change the projects or the ability to
  // relaunch while the App runs and see the commands follow.
  std::vector<core::services::RecentProject> Recent() override { return recent; }
  bool CanRelaunch() const override { return relaunch; }
  errs::Status SwitchTo(std::string_view folder) override {
    switched.emplace_back(folder);
    return {};
  }
  std::vector<core::services::RecentProject> recent;
  bool relaunch = true;
  std::vector<std::string> switched;
};

TEST_F(ShellApp, OpenRecentSwitchesToTheChosenProject) {
  fakeFlows flows;
  flows.recent = {{.Path = "/home/u/games/tank"}, {.Path = "/home/u/old/tank"}, {.Path = "/p/x", .Name = "Racer"}};
  start(Options{.Flows = &flows});
  auto& r = *app_->Commands();
  std::vector<std::string> titles;
  std::vector<bool> enabled;
  // Five commands are registered whatever the number of projects, with orders from 70 to 74. Three
  // projects fill the first three; the others keep a neutral title and are disabled instead of
  // being removed.
  for (int n = 1; n <= 5; ++n) {
    const std::string id = "file.recent." + std::to_string(n);
    auto [d, ok] = r.Get(id);
    ASSERT_TRUE(ok) << id;
    EXPECT_EQ(d.Order, 69 + n);
    titles.push_back(d.Title());
    enabled.push_back(r.Enabled(id));
  }
  // The first two projects share the folder name "tank", so their paths are added to tell them
  // apart. The third has a name of its own that nothing else uses, and needs no path.
  EXPECT_EQ(titles, (std::vector<std::string>{"Open tank \u2014 /home/u/games/tank", "Open tank \u2014 /home/u/old/tank",
                                              "Open Racer", "Open Recent 4", "Open Recent 5"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, false}));
  ASSERT_TRUE(r.Run("file.recent.2"));
  EXPECT_EQ(flows.switched, std::vector<std::string>{"/home/u/old/tank"});
  ASSERT_TRUE(eng_->Step(app_));
  // Without relaunching there is nothing to switch with.
  flows.relaunch = false;
  EXPECT_FALSE(r.Enabled("file.recent.1"));
}

TEST(ShellRecent, LabelsFitTheMenuAndStayApart) {
  ui::uitest::Driver drv;
  auto& c = drv.Ctx();
  drv.Frame([&](ui::core::Context& ctx) {
    // Every character of the test font is 7 wide: 70 holds 9 kept characters and "…".
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // At 7 units a character, 70 units hold ten characters: the first five, the ellipsis and the
    // last four add up to exactly that. A width too small for a single character still gives the
    // ellipsis instead of an empty label.
    EXPECT_EQ(fitRecentLabel(ctx, thirty, 70), "abcde\u2026" + thirty.substr(26));
    EXPECT_EQ(fitRecentLabel(ctx, "short", 70), "short");
    EXPECT_EQ(fitRecentLabel(ctx, thirty, 3), "\u2026");
    struct labelCase {
      std::vector<std::string> names;
      std::vector<std::string> want;
    };
    // Menu rows are told apart by their labels, so equal ones get their position added: the second
    // "x" is "x #2". In the next row the third "x" would become "x #3", which is already taken,
    // and so it turns into "x #3.2".
    for (const auto& lc : {labelCase{{"x", "x"}, {"x", "x #2"}},
                           labelCase{{"x", "x #3", "x"}, {"x", "x #3", "x #3.2"}},
                           labelCase{{"a", "b"}, {"a", "b"}}})
      EXPECT_EQ(recentMenuLabels(ctx, lc.names, 200), lc.want);
  });
  (void)c;
  using RP = core::services::RecentProject;
  EXPECT_EQ(recentNames({RP{.Path = "/a/game"}, RP{.Path = "/b/game/"}, RP{.Path = "/c/x", .Name = "Named"}}),
            (std::vector<std::string>{"game \u2014 /a/game", "game \u2014 /b/game/", "Named"}));
}

TEST_F(ShellApp, AssetsMenuActsOnTheBrowserSelectionWhileItHasTheFocus) {
  auto pipe = anyPipeline();
  ASSERT_TRUE(pipe);
  fakeBrowser b;
  start(Options{.Sources = pipe.get(), .AssetsPanel = &b});
  // Paste has to use the folder the browser shows at that moment, so it is set after the start.
  // The expected "paste assets/art" further down proves that it was asked for when the command
  // ran.
  b.folder = "assets/art";  // the folder open now, wherever the workspace left it
  auto& r = *app_->Commands();
  auto* ws = app_->Workspace();
  // Every command but reimport wants the browser focused.
  b.selected = 2;
  ws->Focus("hierarchy");
  EXPECT_TRUE(r.Enabled("assets.reimport"));
  for (const char* id : {"assets.duplicate", "assets.delete", "assets.copy", "assets.cut", "assets.paste"})
    EXPECT_FALSE(r.Enabled(id)) << id;
  ws->Focus("assets");
  ASSERT_EQ(ws->Focused(), "assets");
  EXPECT_FALSE(r.Enabled("assets.rename")) << "renaming takes exactly one";
  for (const char* id : {"assets.reimport", "assets.duplicate", "assets.delete", "assets.copy", "assets.cut",
                         "assets.paste"})
    ASSERT_TRUE(r.Run(id)) << id;
  b.selected = 1;
  ASSERT_TRUE(r.Run("assets.rename"));
  EXPECT_EQ(b.done, (std::vector<std::string>{"reimport", "duplicate", "delete", "copy", "cut", "paste assets/art",
                                              "rename"}));
  b.selected = 0;
  EXPECT_FALSE(r.Enabled("assets.copy"));
  EXPECT_TRUE(r.Enabled("assets.paste"));
  // The scoped twins share the edit keys, and the file undo log steps through the browser.
  EXPECT_EQ(r.Get("assets.undo").first.Scope, "assets");
  EXPECT_FALSE(r.Enabled("assets.undo"));
  // Creates the file through the context and undoes it through the command, so the Assets menu
  // works on the same log as the services do.
  auto [id, err] = app_->Context()->Creation->CreateFile("assets/note.txt", "hi");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(r.Enabled("assets.undo"));
  ASSERT_TRUE(r.Run("assets.undo"));
  EXPECT_FALSE(fs::exists(root_ / "assets" / "note.txt"));
  // The browser is told to list its folder again after each undo and redo, since files have
  // changed underneath it: once after the undo and a second time after the redo.
  EXPECT_EQ(b.relists, 1);
  EXPECT_FALSE(r.Enabled("assets.undo"));
  ASSERT_TRUE(r.Run("assets.redo"));
  EXPECT_TRUE(fs::exists(root_ / "assets" / "note.txt"));
  EXPECT_EQ(b.relists, 2);
  ws->Focus("hierarchy");
  EXPECT_FALSE(r.Enabled("assets.undo"));
  app_->Shutdown();
  pipe->Close();
}

// A panel that edits one asset document.
class docPanel final : public core::workspace::Panel {
 public:
  void Draw(core::services::Frame&, vorn::core::mathx::Rect) override {}
  std::string ID() const override { return "art"; }
  std::string Title() const override { return "Art"; }
  // This is how the shell learns that a panel edits an asset. While the panel has the focus, the
  // edit commands go to the returned document; a null result leaves them with the scene.
  core::document::AssetDocument* EditedDocument() override { return doc; }
  core::document::AssetDocument* doc = nullptr;
};

// A scene is open the whole time, so each command has two possible targets. The test shows that
// the focus alone decides, and that commands the document has no action for are disabled instead
// of falling through to the scene.
TEST_F(ShellEdits, EditCommandsFollowTheFocusedAssetDocument) {
  auto panel = std::make_shared<docPanel>();
  core::document::AssetDocument art;
  art.Path = "art/hero.png";
  std::vector<std::string> ran;
  bool dirty = true;
  // Just two of the edit actions are provided. The table further down expects exactly these to be
  // offered, while cut, paste, delete and rename are not.
  art.Binding.Actions[core::document::EditCopy] = [&] {
    ran.push_back("copy");
    return errs::Status{};
  };
  art.Binding.Actions[core::document::EditSelectAll] = [&] {
    ran.push_back("select all");
    return errs::Status{};
  };
  // Dirty reads a variable that Save clears. The dot in the undo title therefore disappears after
  // saving, with no further message to the shell.
  art.Binding.Dirty = [&] { return dirty; };
  art.Binding.CanUndo = [] { return true; };
  art.Binding.Undo = [&] {
    ran.push_back("undo");
    return errs::Status{};
  };
  art.Binding.Save = [&] {
    ran.push_back("save");
    dirty = false;
    return errs::Status{};
  };
  panel->doc = &art;
  Options o;
  o.Panels.push_back({.Panel = panel, .Slot = core::workspace::SlotCenter});
  start(std::move(o));
  auto d = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(d);
  doc_ = *d;
  auto& r = *app_->Commands();
  auto* ws = app_->Workspace();
  ws->Focus("art");
  ASSERT_EQ(ws->Focused(), "art");
  ASSERT_EQ(app_->focusedAsset(), &art);
  // Enabled by the document's own actions, whatever the scene's selection.
  struct routeCase {
    const char* id;
    bool enabled;
  };
  for (auto [id, enabled] : {routeCase{"edit.copy", true}, routeCase{"edit.select_all", true},
                             routeCase{"edit.cut", false}, routeCase{"edit.paste", false},
                             routeCase{"edit.delete", false}, routeCase{"edit.rename", false},
                             routeCase{"edit.undo", true}, routeCase{"file.save", true}})
    EXPECT_EQ(r.Enabled(id), enabled) << id;
  EXPECT_EQ(r.Get("edit.undo").first.Title(), "Undo hero.png \u2022");
  for (const char* id : {"edit.copy", "edit.select_all", "edit.undo", "file.save"}) ASSERT_TRUE(r.Run(id)) << id;
  EXPECT_EQ(ran, (std::vector<std::string>{"copy", "select all", "undo", "save"}));
  EXPECT_EQ(r.Get("edit.undo").first.Title(), "Undo hero.png");
  auto [last, has] = app_->Context()->LastNotice();
  ASSERT_TRUE(has);
  EXPECT_EQ(last.Text, "Saved art/hero.png");
  EXPECT_EQ(top(), sc().ChildCount(sc().Root())) << "the scene was not touched";
  EXPECT_TRUE(app_->Context()->Selected().empty());
  // Closing a panel that cannot be asked hides it; the scene stays open.
  ASSERT_TRUE(ws->Visible("art"));
  // The command for closing a scene acts on the focused panel here. The panel offers no way to ask
  // about closing, so it is hidden, and the scene behind it must stay open.
  ASSERT_TRUE(r.Run("file.close_scene"));
  EXPECT_FALSE(ws->Visible("art"));
  EXPECT_NE(app_->Documents()->Active(), nullptr);
  // Back on the scene's panels the commands follow the scene again.
  ws->Focus("hierarchy");
  EXPECT_EQ(app_->focusedAsset(), nullptr);
  EXPECT_FALSE(r.Enabled("edit.copy"));
  select("Player");
  EXPECT_TRUE(r.Enabled("edit.copy"));
  EXPECT_TRUE(r.Enabled("edit.rename"));
}

// Saving everything goes over scenes first and asset documents second. A failure in the second
// part must not take back the first, and it must suppress the notice that claims success.
TEST_F(ShellApp, SaveAllSavesTheScenesThenReportsAnAssetDocumentsFailure) {
  start();
  auto* scene = dirtyScene();
  namespace docs = core::document;
  const docs::Capabilities caps{uint8_t(docs::CapView.Bits | docs::CapEditSource.Bits)};
  auto data = app_->Documents()->NewTransientAsset(*vorn::core::ids::ParseAssetID("d0000000000000000000000000000001"),
                                                   "data/stats.vndata", "data", "data", caps);
  ASSERT_TRUE(data) << data.error().Text();
  // Both flags are read inside the binding's functions when these are called, so the test can
  // steer a later save by changing them.
  bool dirty = true, waits = false;
  std::vector<std::string> order;
  (*data)->Binding.Dirty = [&] { return dirty; };
  (*data)->Binding.BeforeSave = [&] {
    order.push_back("before");
    return errs::Status{};
  };
  (*data)->Binding.Save = [&]() -> errs::Status {
    // Looks at the scene while the asset document is being saved. The recorded text is "save" only
    // if the scene is already clean by then, which turns the order of the two parts into something
    // the test can compare.
    order.push_back(scene->Dirty() ? "save before the scene" : "save");
    if (waits) return std::unexpected(docs::ErrSaveWaiting());
    return std::unexpected(errs::Plain("data assets are saved after Play"));
  };
  // Counts the success notice by its exact text, so other notices, such as the one for the error,
  // do not disturb the result.
  auto notices = [&] {
    int n = 0;
    for (const auto& x : app_->Context()->Notices()) n += x.Text == "Saved all scenes" ? 1 : 0;
    return n;
  };
  auto st = app_->Commands()->Run("file.save_all");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "data assets are saved after Play");
  EXPECT_FALSE(scene->Dirty());
  EXPECT_EQ(order, (std::vector<std::string>{"before", "save"}));
  EXPECT_EQ(notices(), 0);
  // A save that waits for the user's answer is no failure, and no notice either.
  waits = true;
  EXPECT_TRUE(app_->Commands()->Run("file.save_all"));
  EXPECT_EQ(notices(), 0);
  // With the asset document clean its Save is no longer called, so nothing stands in the way and
  // the notice appears for the first time.
  dirty = false;
  dirtyScene();
  EXPECT_TRUE(app_->Commands()->Run("file.save_all"));
  EXPECT_EQ(notices(), 1);
}

// A left click through the headless platform: pressed in one frame, released in the next.
void clickAt(engine::Engine& e, const std::shared_ptr<App>& app, float x, float y) {
  // The move comes first in the same frame, so the button under the pointer is known when the
  // press arrives. Press and release are in different frames, because a widget reacts to the
  // release of a press it has already seen.
  auto* plat = dynamic_cast<platform::headless::Platform*>(e.Platform());
  ASSERT_NE(plat, nullptr);
  platform::Event ev;
  ev.Mouse.Pos = {x, y};
  ev.Mouse.Button = platform::input::Button{0};
  ev.Kind = platform::EventKind::MouseMove;
  plat->Push(ev);
  ev.Kind = platform::EventKind::MouseDown;
  plat->Push(ev);
  ASSERT_TRUE(e.Step(app));
  ev.Kind = platform::EventKind::MouseUp;
  plat->Push(ev);
  ASSERT_TRUE(e.Step(app));
}

// Clicks the real toolbar by position instead of running commands, since the buttons have rules of
// their own: while a game runs the Play button does nothing, whereas the play.start command would
// stop it.
TEST_F(ShellApp, TheToolbarsPlayGroupDrivesPlay) {
  auto& play = keep<fakePlay>();
  start(Options{.Play = &play});
  // Without a font every label is 0 wide: the group is four buttons and the fixed gaps,
  // centred in the 1280-unit window below the menu bar.
  const auto& th = app_->UI()->Theme;
  // The toolbar lies below the menu bar, which is one bar height tall. Three units further down
  // the buttons begin; they are six units lower than the bar, and half of that height gives their
  // middle.
  const float h = th.BarHeight, y = th.BarHeight + 3 + (h - 6) / 2;
  const float f = 4 * (h - 4) + 54, px = (1280 - f) / 2 + 4;
  auto button = [&](int i) { return px + float(i) * (h - 4) + (h - 6) / 2; };  // play, pause, step
  // Between the third button and Stop lie two text buttons, 14 wide with empty labels, each
  // followed by a gap of 2 and a separator of 9. That makes 50 units, and half a button more
  // reaches the middle of Stop.
  const float stopX = px + 3 * (h - 4) + 14 + 2 + 9 + 14 + 2 + 9 + (h - 6) / 2;
  clickAt(*eng_, app_, button(1), y);  // Pause is disabled while stopped
  EXPECT_TRUE(play.calls.empty());
  clickAt(*eng_, app_, button(0), y);
  EXPECT_EQ(play.calls, std::vector<std::string>{"main"});
  clickAt(*eng_, app_, button(0), y);  // playing: Play does nothing
  clickAt(*eng_, app_, button(1), y);
  EXPECT_EQ(play.state, 2);
  clickAt(*eng_, app_, button(2), y);
  clickAt(*eng_, app_, button(0), y);  // paused: Play resumes
  EXPECT_EQ(play.state, 1);
  clickAt(*eng_, app_, stopX, y);
  // Seven clicks give five calls. The click on the disabled Pause and the one on Play during play
  // leave no trace, and resuming from the pause appears as the second "pause".
  EXPECT_EQ(play.calls, (std::vector<std::string>{"main", "pause", "step", "pause", "stop"}));
  EXPECT_EQ(play.state, 0);
}

void moveTo(engine::Engine& e, const std::shared_ptr<App>& app, float x, float y) {
  // Moves the pointer without pressing. The second frame lets a submenu that opens on hovering be
  // there when the caller clicks into it.
  auto* plat = dynamic_cast<platform::headless::Platform*>(e.Platform());
  ASSERT_NE(plat, nullptr);
  platform::Event ev;
  ev.Kind = platform::EventKind::MouseMove;
  ev.Mouse.Pos = {x, y};
  plat->Push(ev);
  ASSERT_TRUE(e.Step(app));
  ASSERT_TRUE(e.Step(app));
}

TEST_F(ShellApp, OpenRecentIsOneSubmenuOfTheFileMenu) {
  fakeFlows flows;
  flows.recent = {{.Path = "/p/a"}, {.Path = "/p/b"}, {.Path = "/p/gone", .Missing = true}};
  start(Options{.Flows = &flows});
  // Without a font: the File title is 16 wide at x 4; its popup opens below it, 280 wide
  // with rows of 22 and gaps of 2 inside a padding of 6; Open Recent is its third row,
  // after New Project and Open Project, and opens its submenu to the right, where each
  // project is one row of 24.
  clickAt(*eng_, app_, 12, 14);
  // The rows start at 34 and are 24 apart, counting the gap. Half a row of 22 gives 45, and two
  // rows more lead to the middle of the third one.
  moveTo(*eng_, app_, 20, 45 + 48);
  // The popup reaches from 4 to 284, so x = 300 lies in the submenu to the right. The submenu
  // starts level with its parent row at 34 + 48; 24 further down and 11 to the middle is the
  // second project, /p/b.
  clickAt(*eng_, app_, 300, 34 + 48 + 24 + 11);
  EXPECT_EQ(flows.switched, std::vector<std::string>{"/p/b"});
  // Without relaunching the rows are drawn but do nothing.
  flows.relaunch = false;
  clickAt(*eng_, app_, 12, 14);
  moveTo(*eng_, app_, 20, 45 + 48);
  clickAt(*eng_, app_, 300, 34 + 48 + 11);
  EXPECT_EQ(flows.switched.size(), 1u);
}

// Covers the time scale from the command side: the order in the menu, the conditions, the check
// marks on presets and the prompt for a value of one's own.
TEST_F(ShellApp, TimeScaleCommandsThePopupAndAScaleOfOnesOwn) {
  auto& play = keep<fakePlay>();
  start(Options{.Play = &play});
  auto& r = *app_->Commands();
  // Titles and orders are taken from the Play category with a filter, so the list stays the same
  // when other play commands are added.
  std::vector<std::pair<std::string, int64_t>> ids;
  for (const auto& d : r.Category("Play"))
    if (d.ID.starts_with("play.scale") || d.ID == "play.step_fixed" || d.ID == "play.release_input")
      ids.emplace_back(d.Title(), d.Order);
  EXPECT_EQ(ids, (std::vector<std::pair<std::string, int64_t>>{
                     {"Step Fixed Tick", 125}, {"Release Game Input", 150}, {"Time Scale \u00d70.1", 200},
                     {"Time Scale \u00d70.25", 201}, {"Time Scale \u00d70.5", 202}, {"Time Scale \u00d71", 203},
                     {"Time Scale \u00d72", 204}, {"Time Scale \u00d74", 205}, {"Time Scale\u2026", 290}}));
  // The fixed tick only while paused; releasing only while the game holds the input.
  for (uint8_t st : {0, 1}) {
    play.state = st;
    EXPECT_FALSE(r.Enabled("play.step_fixed")) << int(st);
  }
  play.state = 2;
  ASSERT_TRUE(r.Run("play.step_fixed"));
  EXPECT_EQ(play.calls, std::vector<std::string>{"fixed"});
  EXPECT_FALSE(r.Enabled("play.release_input"));
  play.captured = true;
  ASSERT_TRUE(r.Run("play.release_input"));
  EXPECT_FALSE(play.captured);
  play.state = 0;
  // Presets are checked only on an exact match.
  ASSERT_TRUE(r.Run("play.scale.4"));
  // The number in the command ID is the position in the list of presets and not the scale.
  // Position 4 in 0.1, 0.25, 0.5, 1, 2, 4 is ×2.
  EXPECT_EQ(play.scale, 2);
  EXPECT_TRUE(r.Get("play.scale.4").first.Checked());
  // A scale of one's own: trimmed, from 0 to 8, else a warning and no change.
  struct scaleCase {
    const char* text;
    double want;
    bool warns;
  };
  // The expected value for a refused text is the scale from the row before, so 2.5 stays in place
  // through "9", "-1" and "abc". The last row shows that 0 belongs to the permitted range.
  for (const auto& c : {scaleCase{" 2.5 ", 2.5, false}, scaleCase{"9", 2.5, true}, scaleCase{"-1", 2.5, true},
                        scaleCase{"abc", 2.5, true}, scaleCase{"0.3", 0.3, false}, scaleCase{"0", 0, false}}) {
    const size_t before = app_->Context()->Notices().size();
    ASSERT_TRUE(r.Run("play.scale.custom"));
    ASSERT_TRUE(eng_->Step(app_));  // the question becomes the prompt
    ASSERT_EQ(app_->Modals().size(), 1u);
    // The dialog is copied because pop removes it from the queue, and its Submit function is
    // called afterwards. Calling it directly stands for the user typing the text and confirming.
    auto m = app_->Modals()[0];
    ASSERT_EQ(m.ask.Fields.size(), 1u);
    app_->pop();
    m.ask.Submit({c.text});
    EXPECT_EQ(play.scale, c.want) << c.text;
    EXPECT_EQ(app_->Context()->Notices().size() > before, c.warns) << c.text;
  }
  play.scale = 0.3;
  // 0.3 lies between two presets, and neither may show a check mark: the nearest one is not good
  // enough.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(r.Get("play.scale." + std::to_string(i)).first.Checked()) << i;
  EXPECT_EQ(r.Get("play.scale.custom").first.Icon, "play.speed");
}

TEST_F(ShellApp, TheToolbarsScaleButtonOpensThePresets) {
  auto& play = keep<fakePlay>();
  start(Options{.Play = &play});
  // The toolbar's scale button opens the presets under it; a pick keeps the popup open.
  const auto& th = app_->UI()->Theme;
  const float h = th.BarHeight, y = th.BarHeight + 3 + (h - 6) / 2;
  const float px = (1280 - (4 * (h - 4) + 54)) / 2 + 4;
  const float scaleX = px + 3 * (h - 4) + 16 + 9;  // after play, pause, step, "+1 tick" and a separator
  clickAt(*eng_, app_, scaleX + 7, y);
  EXPECT_TRUE(app_->UI()->PopupOpen(app_->UI()->ID("tb.scale")));
  // The popup hangs from the lower edge of the button: the top of the buttons, their height and
  // the popup's padding give the first row. Rows are 24 apart and clicked 11 below their top.
  const float first = th.BarHeight + 3 + (h - 6) + th.Padding;  // below the button, inside the padding
  clickAt(*eng_, app_, scaleX + 20, first + 24 + 11);
  EXPECT_EQ(play.scale, 0.25);
  // Clicks a second preset without opening the popup again. It can only take effect if the popup
  // is still there after the first choice.
  clickAt(*eng_, app_, scaleX + 20, first + 11);
  EXPECT_EQ(play.scale, 0.1);
}

// Two routes have to be closed while the game holds the input: the command shortcuts and the
// search chord from the event stream. When the window loses the focus the App releases the input
// by itself, and the same keys then work again.
TEST_F(ShellApp, AGameHoldingTheInputKeepsTheEditorsKeysAndLetsGoWithTheFocus) {
  auto& play = keep<fakePlay>();
  fakeSearch search;
  start(Options{.Play = &play, .Search = &search});
  play.state = 1;
  play.captured = true;
  constexpr int kKeyF6 = 63;  // Pause, a shortcut of no scope
  auto* plat = dynamic_cast<platform::headless::Platform*>(eng_->Platform());
  // Releases the key after the first press, so that pressing it again after the focus was lost
  // counts as a fresh press and not as a key still held.
  auto release = [&] {
    platform::Event up;
    up.Kind = platform::EventKind::KeyUp;
    up.Key.Scan = platform::input::Scancode{uint16_t(kKeyF6)};
    plat->Push(up);
    ASSERT_TRUE(eng_->Step(app_));
  };
  pressKeys(*eng_, app_, {{kKeyF6, 0}});
  release();
  EXPECT_TRUE(play.calls.empty());
  pressKeys(*eng_, app_, {{kKeyP, kHeldShift | kHeldCtrl}});
  EXPECT_EQ(search.opens, 0);
  platform::Event lost;
  lost.Kind = platform::EventKind::WindowFocusLost;
  app_->Event(lost);
  EXPECT_FALSE(play.captured);
  pressKeys(*eng_, app_, {{kKeyF6, 0}});
  EXPECT_EQ(play.calls, std::vector<std::string>{"pause"});
  pressKeys(*eng_, app_, {{kKeyP, kHeldShift | kHeldCtrl}});
  EXPECT_EQ(search.opens, 1);
}


// ---- Getting Started ---------------------------------------------------------------------

TEST_F(ShellApp, TheFirstRunWritesTheExampleAndShowsGettingStartedOnlyOnce) {
  // The marker in the user folder decides whether this is the first run, not the presence of the
  // example. That is why the second App writes nothing although the example has been deleted.
  start();
  const fs::path example = root_ / "scripts/hello/spinner.vns";
  EXPECT_TRUE(fs::exists(example));
  EXPECT_TRUE(fs::exists(root_ / ".vorn/user/getting-started"));
  EXPECT_TRUE(app_->Workspace()->Visible("welcome"));
  auto [note, has] = app_->Context()->LastNotice();
  ASSERT_TRUE(has);
  EXPECT_EQ(note.Text, "Created scripts/hello/spinner.vns to get you started");
  // Closed and started again, with the example deleted: neither comes back.
  app_->Workspace()->Toggle("welcome");
  // Hiding the panel before the shutdown is needed because the layout is saved with the project; a
  // panel left open would come back through the layout and prove nothing about the first run.
  ASSERT_FALSE(app_->Workspace()->Visible("welcome"));
  app_->Shutdown();
  fs::remove(example);
  auto again = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types()});
  ASSERT_TRUE(again->Init(*eng_));
  EXPECT_FALSE(fs::exists(example));
  EXPECT_FALSE(again->Workspace()->Visible("welcome"));
  again->Shutdown();
}

TEST_F(ShellApp, AProjectWithItsOwnScriptGetsNoExampleButStillTheWelcome) {
  // The example and the welcome panel have separate conditions: a script anywhere in the project
  // prevents the example, while the panel depends on the marker alone.
  put("scripts/game/player.vns", "package game\nscript Player { var hp int }\n");
  start();
  EXPECT_FALSE(fs::exists(root_ / "scripts/hello"));
  EXPECT_TRUE(fs::exists(root_ / ".vorn/user/getting-started"));
  EXPECT_TRUE(app_->Workspace()->Visible("welcome"));
}

// The check of the given id.
const panels::welcome::Check& welcomeCheck(App& app, std::string_view id) {
  // Finds a check by its ID so the tests do not depend on positions. Callers keep the returned
  // reference across frames, which requires the list to stay as it is; an unknown ID throws, which
  // the test framework reports as a failure.
  for (const auto& c : app.Welcome()->Checks())
    if (c.ID == id) return c;
  throw std::runtime_error("no check " + std::string(id));
}

// With documentation the checklist reads its heading, titles, hints and closing text from
// it; an entry it does not know keeps its identifier.
TEST_F(ShellApp, TheChecklistReadsItsTextsFromTheDocumentation) {
  Options o;
  o.Help = [](std::string_view id) -> std::pair<std::string, std::string> {
    if (id == "welcome") return {"Getting Started", "Six steps."};
    if (id == "welcome/node") return {"Create a node", "Add a node."};
    if (id == "welcome/done") return {"All done", "That is all."};
    // An empty pair means that there is no such entry. The step then shows its own identifier as
    // the title and an empty hint, so it stays visible in the list.
    return {};
  };
  start(std::move(o));
  ASSERT_NE(app_->Welcome(), nullptr);
  EXPECT_EQ(app_->Welcome()->Heading, "Getting Started");
  EXPECT_EQ(app_->Welcome()->Outro, "That is all.");
  EXPECT_EQ(welcomeCheck(*app_, "node").Title, "Create a node");
  EXPECT_EQ(welcomeCheck(*app_, "node").Hint, "Add a node.");
  EXPECT_EQ(welcomeCheck(*app_, "play").Title, "welcome/play");
  EXPECT_EQ(welcomeCheck(*app_, "play").Hint, "");
}

// The Done function of this check has a memory: its first call for a scene records the number of
// nodes, and later calls compare with that. The order of the calls in the test is therefore part
// of what it checks.
TEST_F(ShellApp, TheNodeCheckCountsFromItsFirstLookAtEachScene) {
  put("scenes/b.vnscene", std::string(edit_fixture::kScene));
  start();
  ASSERT_NE(app_->Welcome(), nullptr);
  std::vector<std::string> ids;
  for (const auto& c : app_->Welcome()->Checks()) ids.push_back(c.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"node", "attach", "play", "tweak", "reload", "error"}));
  // Without documentation entries the identifiers stand as titles.
  EXPECT_EQ(app_->Welcome()->Checks()[0].Title, "welcome/node");
  const auto& node = welcomeCheck(*app_, "node");
  EXPECT_FALSE(node.Done()) << "no scene";
  auto a = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(a);
  auto* sa = (*a)->Scene();
  EXPECT_FALSE(node.Done()) << "the first look only records the count";
  // Removing a node and adding one back is no new node.
  sa->Destroy(sa->Handle(stage::NodeOf('2')));
  sa->Flush();
  EXPECT_FALSE(node.Done());
  sa->Create({}, "Again");
  sa->Flush();
  EXPECT_FALSE(node.Done());
  // Another scene starts a baseline of its own.
  auto b = app_->Documents()->Open("scenes/b.vnscene");
  ASSERT_TRUE(b);
  EXPECT_FALSE(node.Done());
  (*b)->Scene()->Create({}, "New");
  (*b)->Scene()->Flush();
  // The second scene recorded its own number when it was first looked at, and one more node than
  // that ticks the step. The first scene's number plays no part in this.
  EXPECT_TRUE(node.Done());
  // The panel's tick records it and writes the state file.
  app_->periodic(1e6);
  EXPECT_TRUE(app_->Welcome()->Done("node"));
  // Reads the file itself: the ID of the finished step stands on the first line, which is what a
  // later session goes by.
  std::ifstream in(root_ / ".vorn/user/getting-started");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "node");
}

// "Create a node" is the user's own step: nodes that an agent's step adds (as the editor's
// agent bridge names its steps, "Agent: " or "via …: "), redoes or takes back never tick it.
TEST_F(ShellApp, TheNodeCheckCountsTheUsersNodesNotTheAgents) {
  start();
  const auto& node = welcomeCheck(*app_, "node");
  auto a = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(a);
  auto& hist = (*a)->History;
  // The label is given both to the history step and to the transaction inside it. The check tells
  // an agent's step from the user's by how this label begins, so the nodes added are otherwise
  // identical.
  auto addNode = [&](std::string label) {
    vorn::scene::mutate::Op op;
    op.Kind = "add-node";
    op.Name = "Made";
    return hist.Exec(std::make_unique<core::history::commands::Mutation>(
        label, core::history::commands::EnvFor(*(*a)->Scene()), vorn::scene::mutate::Tx{label, {op}}));
  };
  EXPECT_FALSE(node.Done()) << "the first look only records the count";
  for (const char* agent : {"via CLI: Add Ledge", "Agent: Add Coin", "via agent: claude-code: Spawn"}) {
    ASSERT_TRUE(addNode(agent));
    (*a)->Scene()->Flush();
    EXPECT_FALSE(node.Done()) << agent;
  }
  // Undo and redo change the number of nodes without a new step being made. The check has to look
  // at the step that is redone and still see an agent's label.
  ASSERT_TRUE(hist.Undo());
  ASSERT_TRUE(hist.Redo());
  (*a)->Scene()->Flush();
  EXPECT_FALSE(node.Done()) << "an agent's step undone and redone";
  ASSERT_TRUE(hist.Undo());
  // The agent's last step has been undone, so the number has dropped by one. The user's node
  // brings it back to where it was, which means a plain comparison of totals could miss it.
  ASSERT_TRUE(addNode("Create Node"));
  (*a)->Scene()->Flush();
  EXPECT_TRUE(node.Done()) << "the user's own node, just after an agent's step was undone";
}

// Each check watches something different: the play state, the script program compared with the one
// at the start, the attachments in the open scenes and the history of the document edited during
// play. The test calls the fake's methods to move the state, as these inform the App's listeners.
TEST_F(ShellApp, ThePlayChecksFollowThePlayStateAndTheProgramLoadedAtItsStart) {
  auto& play = keep<fakePlay>();
  fakeScripts scripts;
  start(Options{.Scripts = &scripts, .Play = &play});
  const auto& playing = welcomeCheck(*app_, "play");
  const auto& reload = welcomeCheck(*app_, "reload");
  const auto& attach = welcomeCheck(*app_, "attach");
  // A reload before play does not count.
  scripts.gen = 5;
  EXPECT_FALSE(playing.Done());
  ASSERT_TRUE(app_->togglePlay());
  EXPECT_TRUE(playing.Done());
  EXPECT_FALSE(reload.Done());
  // Pausing and resuming keep the program seen at the start.
  play.Pause();
  // The program changes from 5 to 6 while the game is paused. The number noted at the start is
  // still 5 after resuming, since resuming is not a new start, and so the reload counts.
  scripts.gen = 6;
  play.Pause();
  EXPECT_TRUE(reload.Done());
  play.Stop();
  EXPECT_FALSE(reload.Done()) << "stopped";
  scripts.gen = 7;
  // The start takes note of program 7, so nothing has been reloaded yet in this session even
  // though the number differs from the one of the session before.
  play.StartProject();
  EXPECT_FALSE(reload.Done()) << "a new start takes the program again";
  // A script attached in any open scene, not only the active one.
  auto a = app_->Documents()->Open("scenes/a.vnscene");
  ASSERT_TRUE(a);
  put("scenes/b.vnscene", std::string(edit_fixture::kScene));
  ASSERT_TRUE(app_->Documents()->Open("scenes/b.vnscene"));
  ASSERT_NE(app_->Documents()->Active(), *a);
  EXPECT_FALSE(attach.Done());
  auto* sa = (*a)->Scene();
  // The script is attached to a node of the first scene while the second is active. Adding the
  // component is not enough, and neither is an empty list: the step needs an actual attachment.
  auto* sc = scene::Add<scene::scriptcomp::ScriptComponent>(*sa, sa->Handle(stage::NodeOf('1')));
  ASSERT_NE(sc, nullptr);
  sc->Attachments.emplace();
  EXPECT_FALSE(attach.Done()) << "an empty list attaches nothing";
  sc->Attachments->push_back({"hello.Spinner", true, {}, std::nullopt});
  EXPECT_TRUE(attach.Done());
  // Tweaking: a step to undo in the document edited during play, and only while playing.
  const auto& tweak = welcomeCheck(*app_, "tweak");
  // Builds a running copy of the scene and registers it as the play document, which is what a real
  // session does. Edits made there have a history of their own, separate from the scene that is
  // open for editing.
  std::shared_ptr<scene::Scene> running(stage::LoadKept(edit_fixture::kScene).Scene.release());
  app_->Documents()->SetPlay((*a)->PlayCopy(running), nullptr);
  auto* live = app_->Documents()->PlayDoc();
  EXPECT_FALSE(tweak.Done()) << "nothing to undo yet";
  ASSERT_TRUE(live->Props->Rename(nullptr, stage::NodeOf('2'), "Live"));
  EXPECT_TRUE(tweak.Done());
  live->History.SetLocked("saving");
  EXPECT_FALSE(tweak.Done()) << "a locked history";
  live->History.SetLocked("");
  play.set(0);
  EXPECT_FALSE(tweak.Done()) << "stopped";
  EXPECT_FALSE(welcomeCheck(*app_, "error").Done()) << "no Problems panel to open";
}

TEST_F(ShellApp, ShowMeSetsAPulseThatDrawsOnlyOverAShownPanel) {
  auto& play = keep<fakePlay>();
  start(Options{.Play = &play});
  auto* ws = app_->Workspace();
  ASSERT_TRUE(eng_->Step(app_));
  // Draws a frame and returns how much was recorded in the overlay stream. The pulse is drawn
  // there, so comparing with the quiet frame shows whether it appeared, without looking at any
  // pixels.
  auto overlay = [&] {
    EXPECT_TRUE(eng_->Step(app_));
    return app_->UIList()->Stream(3).size();
  };
  const size_t quiet = overlay();
  welcomeCheck(*app_, "node").Show();
  EXPECT_EQ(app_->Pulse().Target, "hierarchy");
  EXPECT_TRUE(ws->Visible("hierarchy"));
  EXPECT_GT(overlay(), quiet);
  // The inspector's pulse while the inspector is closed: nothing, and it stays closed.
  welcomeCheck(*app_, "tweak").Show();
  // The pulse is set while the inspector is open and the panel is closed afterwards. The target
  // remains set, but drawing finds no shown panel and must neither draw something nor open the
  // panel again.
  ws->Toggle("inspector");
  ASSERT_FALSE(ws->Visible("inspector"));
  EXPECT_EQ(app_->Pulse().Target, "inspector");
  EXPECT_EQ(overlay(), quiet);
  EXPECT_FALSE(ws->Visible("inspector"));
  // The play button's pulse, until it runs out 2.5 s later.
  welcomeCheck(*app_, "play").Show();
  EXPECT_GT(overlay(), quiet);
  // At a quarter of a second per frame, twelve frames are three seconds, which is past the 2.5 s
  // the pulse lasts.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(overlay(), quiet);
}

TEST_F(ShellApp, AutosavesAreWrittenBeforePlayAndOnLosingTheFocusAndShutdownEndsPlay) {
  auto& play = keep<fakePlay>();
  fakeCode code;
  start(Options{.Code = &code, .Play = &play});
  ASSERT_TRUE(app_->togglePlay());
  // Scripts that are still unsaved would not be in the program that is started, so the flush comes
  // before play. The counter rises on starting and on losing the focus, but not on stopping.
  EXPECT_EQ(code.flushes, 1);
  ASSERT_TRUE(app_->togglePlay());
  EXPECT_EQ(code.flushes, 1) << "stopping writes nothing";
  platform::Event lost;
  lost.Kind = platform::EventKind::WindowFocusLost;
  app_->Event(lost);
  EXPECT_EQ(code.flushes, 2);
  // Ending the editor ends a running game first.
  ASSERT_TRUE(app_->togglePlay());
  app_->Shutdown();  // while the script editor host is still there
  EXPECT_EQ(play.state, 0);
  EXPECT_EQ(play.calls.back(), "stop");
}


// ---- the bug report ----------------------------------------------------------------------

TEST_F(ShellApp, TheBugReportOpensAnIssueWithTheBuildFilledIn) {
  // The address carries the version, the platform and the graphics device in its percent-encoded
  // body, so the report starts with the facts filled in. The device reads as null because the
  // tests run without one.
  start(Options{.NativeNote = "no compiler"});
  EXPECT_EQ(app_->bugURL(),
            "https://vorn.dev/source/issues/new?body=Vorn+0.12.5%2C+linux%2Famd64%2C+GPU%3A+null%0A%0AWhat+happened%3A%0A%"
            "0AWhat+you+expected%3A%0A%0ASteps+to+reproduce%3A%0A%0AThe+editor+log+is+in+Help+%E2%86%92+Open+Logs+"
            "Folder.%0A");
  EXPECT_TRUE(app_->Commands()->Get("help.install_go").second) << "offered while native code is not built";
  // Every entry goes through the desktop's opener; without one each reports why.
  struct openerGone {
    // The opener's name is a global setting, so it is saved on construction and restored on
    // destruction. That way it is put back even when an assertion leaves the test early, and later
    // tests do not see the changed name.
    std::string saved = core::sysopen::OpenerProgram;
    explicit openerGone(const fs::path& p) { core::sysopen::OpenerProgram = p.string(); }
    ~openerGone() { core::sysopen::OpenerProgram = saved; }
  } gone(root_ / "no-such-opener");
  // Counts error notices. With no opener to run, each attempt ends in one, so the number tells how
  // many entries were really carried out.
  auto errors = [&] {
    int n = 0;
    for (const auto& note : app_->Context()->Notices()) n += note.Level == ctxns::LevelError;
    return n;
  };
  EXPECT_FALSE(app_->Commands()->Run("help.report_bug"));
  // The in-window Help menu, the last title (16 wide each without a font): its sixth row,
  // under a separator and after Crash Reports, opens the report submenu to the right; its
  // first entry files the issue.
  const float helpX = 4 + 16 * float(menuCategoriesOf(*app_->Commands()).size() - 1) + 8;
  const int before = errors();
  clickAt(*eng_, app_, helpX, 14);
  moveTo(*eng_, app_, helpX + 20, 158 + 11);
  clickAt(*eng_, app_, helpX + 300, 158 + 11);
  EXPECT_EQ(errors(), before + 1) << "the issue entry ran the command";
  // The platform menu bar mirrors it as a submenu of two entries.
  auto [bar, acts] = app_->buildNativeMenu();
  const platform::MenuItem* bug = nullptr;
  for (const auto& m : bar)
    for (const auto& it : m.Items)
      if (it.Label == "Report a Bug\u2026") bug = &it;
  ASSERT_NE(bug, nullptr);
  ASSERT_EQ(bug->Items.size(), 2u);
  EXPECT_EQ(bug->Items[0].Label, "Create an issue\u2026");
  // An item's ID is the position of its action in the second list, which is how a click reported
  // by the platform finds its way back. Calling both adds two errors to the one from the click,
  // hence before + 3.
  acts[size_t(bug->Items[0].ID)]();
  acts[size_t(bug->Items[1].ID)]();
  EXPECT_EQ(errors(), before + 3) << "the issue and the contact entry each tried the opener";
}

// The status bar counts script errors every frame: frames with an unchanged problem list
// take no copy of it, and a changed list shows on the next frame.
TEST_F(ShellApp, FramesReadTheScriptProblemsOnlyWhenTheyChanged) {
  // The text is long on purpose, so that copying the list would mean allocating memory; on frames
  // without news that is the cost to avoid. The revision is what tells the shell whether there is
  // any.
  fakeScripts scripts;
  scripts.problems = {{.Path = "scripts/a.vns", .Line = 4, .Code = "E1", .Error = true,
                       .Message = "a message too long to fit inside the string itself"}};
  scripts.rev = 1;
  start(Options{.Scripts = &scripts});
  ASSERT_TRUE(eng_->Step(app_));
  // Taken after the first complete frame, since the list has to be read once to begin with. From
  // here on the number may rise only when the revision does.
  const int copies = scripts.copies;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(eng_->Step(app_));
  EXPECT_EQ(scripts.copies, copies) << "unchanged problems are not read again";
  EXPECT_NE(app_->scriptStatus().first.find("1 error"), std::string::npos) << app_->scriptStatus().first;
  scripts.problems.push_back({.Path = "scripts/b.vns", .Line = 1, .Code = "E2", .Error = true, .Message = "bad"});
  scripts.rev = 2;
  ASSERT_TRUE(eng_->Step(app_));
  EXPECT_GT(scripts.copies, copies);
  EXPECT_NE(app_->scriptStatus().first.find("2 errors"), std::string::npos) << app_->scriptStatus().first;
}

TEST_F(ShellApp, TheFirstScriptErrorsOfAProjectBringOneTip) {
  fakeScripts scripts;
  start(Options{.Scripts = &scripts});
  const std::string tip = "Tip: click a problem in the Problems panel to jump to its line, F2 walks through errors";
  // Counts the tip by its exact text among the notices, so that other notices about scripts have
  // no influence on the result.
  auto tips = [&] {
    int n = 0;
    for (const auto& note : app_->Context()->Notices()) n += note.Text == tip;
    return n;
  };
  scripts.problems = {{.Path = "scripts/a.vns", .Line = 3, .Code = "W1", .Message = "unused"}};
  scripts.rev = 1;
  app_->periodic(1);
  EXPECT_EQ(tips(), 0) << "warnings only";
  // An error is added while the revision stays at 1, so as far as the shell can see nothing has
  // changed: it neither reads the list again nor shows the tip. Raising the revision to 2 is what
  // makes the error known.
  scripts.problems.push_back({.Path = "scripts/a.vns", .Line = 4, .Code = "E1", .Error = true, .Message = "bad"});
  const int copies = scripts.copies;
  app_->periodic(2);
  app_->periodic(2.1);
  EXPECT_EQ(tips(), 0) << "the same revision is reported once";
  EXPECT_EQ(scripts.copies, copies) << "checks with an unchanged revision take no copy of the list";
  scripts.rev = 2;
  app_->periodic(3);
  EXPECT_EQ(tips(), 1);
  EXPECT_TRUE(app_->Welcome()->Done("hint.errors"));
  scripts.rev = 3;
  app_->periodic(4);
  EXPECT_EQ(tips(), 1) << "once per project";
  // Kept in the state file: a new editor on the project does not tip again.
  app_->Shutdown();
  // The second App starts with the same script host and its errors still present. That the tip
  // stays away can only be due to what the first App saved in the project.
  auto again = std::make_shared<App>(Options{.Project = &proj_, .Types = edit_fixture::Types(), .Scripts = &scripts});
  ASSERT_TRUE(again->Init(*eng_));
  scripts.rev = 4;
  again->periodic(5);
  for (const auto& note : again->Context()->Notices()) EXPECT_NE(note.Text, tip);
  again->Shutdown();
}

TEST_F(ShellApp, ADroppedProjectSwitchesTheEditorToIt) {
  auto& flows = keep<fakeFlows>();
  start(Options{.Flows = &flows});
  put("project.vorn", "project version=1 {}\n");
  put("other/project.vorn", "project version=1 {}\n");
  put("third/project.vorn", "project version=1 {}\n");
  // A drop arrives as one event per file followed by a closing event. Nothing can be decided
  // before the closing one, because only then is it known whether a single project or several
  // things were dropped.
  auto drop = [&](std::vector<std::string> paths) {
    for (const auto& p : paths) {
      platform::Event ev;
      ev.Kind = platform::EventKind::DropFile;
      ev.Str = p;
      app_->Event(ev);
    }
    platform::Event done;
    done.Kind = platform::EventKind::DropComplete;
    app_->Event(done);
  };
  const std::string other = (root_ / "other").string(), third = (root_ / "third").string();
  drop({other + "/project.vorn"});
  // The project file and its folder mean the same thing: the path to the file is reduced to the
  // folder, and in the next case a trailing slash is removed before switching.
  EXPECT_EQ(flows.switched, std::vector<std::string>{other});
  drop({third + "/"});
  EXPECT_EQ(flows.switched, (std::vector<std::string>{other, third}));
  EXPECT_FALSE(app_->Context()->DnD->Active());
  // The open project is taken and nothing happens; two projects are an ordinary drag.
  drop({root_.string()});
  EXPECT_EQ(flows.switched.size(), 2u);
  // Dropping the project that is already open is consumed without a switch and without starting a
  // drag, whereas two projects give no clear choice and stay as an ordinary drag for the panels to
  // accept.
  EXPECT_FALSE(app_->Context()->DnD->Active());
  drop({other, third});
  EXPECT_EQ(flows.switched.size(), 2u);
  EXPECT_TRUE(app_->Context()->DnD->Active());
}

}  // namespace
}  // namespace vorn::editor::shell
