// The editor on a new game: opened in a hidden window on a private X server with Mesa's
// software renderer, through the same session the `edit` command runs. The screenshot
// mode's editor shot is compared with the reference image; quitting with an unsaved
// scene, a panel that throws and an editor killed with unsaved work are played out.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference; VORN_DOC_SHOT=<file> also writes the shot
// there (the README's editor picture).
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "vorn/app/edit/scripthost.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;
namespace shell = vorn::editor::shell;

TEST_F(EditorEndToEnd, OpensTheNewGameWithItsMainScene) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Context());
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr) << "the main scene is not open";
  EXPECT_EQ(doc->Path, "scenes/main.vnscene");
  EXPECT_EQ(platform::sdl::Metadata.Name, "Vorn Editor");
  EXPECT_EQ(platform::sdl::Metadata.Identifier, "dev.vorn.editor");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(s->App->title(), "main.vnscene \u2014 " + s->Host->Project.Name + " \u2014 Vorn Editor");
  ASSERT_NE(s->App->UIList(), nullptr);
  s->Close();
  EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock"));
}

// The editor host builds the documentation registry; the Getting Started checklist reads
// its heading, titles and hints from it, and script hovers get their keyword pages.
TEST_F(EditorEndToEnd, GettingStartedShowsTheDocumentationsTitles) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_NE(s->Host->DocRegistry, nullptr);
  ASSERT_NE(s->Host->Docs, nullptr);
  EXPECT_FALSE(s->Host->Docs->Keywords.empty());
  auto* w = s->App->Welcome();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Heading, "Getting Started");
  ASSERT_FALSE(w->Checks().empty());
  EXPECT_EQ(w->Checks()[0].Title, "Create a node");
  EXPECT_EQ(w->Checks()[0].Hint, "Add a node to the scene from the scene tree's menu.");
  EXPECT_FALSE(w->Outro.empty());
  s->Close();
}

TEST_F(EditorEndToEnd, TheHierarchyShowsTheMainSceneAndFileOperationsReachThePipeline) {
  auto s = open();
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* tree = s->App->Hierarchy();
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(s->App->Workspace()->Visible("hierarchy"));
  EXPECT_FALSE(tree->Rows().empty()) << "the main scene's nodes are not listed";
  for (const char* id : {"scenes", "undo_history"}) EXPECT_TRUE(s->App->Workspace()->Has(id)) << id;
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx->Sources, nullptr);
  auto [id, err] = ctx->Creation->CreateFile("scenes/extra.vnscene", "scene version=1 {}\n");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_FALSE(id.IsZero());
  EXPECT_TRUE(fs::exists(root + "/scenes/extra.vnscene"));
  s->Close();
}

TEST_F(EditorEndToEnd, ScreenshotModeWritesTheEditorShot) {
  auto s = open();
  ASSERT_TRUE(s);
  const std::string shots = d.path + "/shots";
  clitest::Env only{"VORN_SHOTS_EDITOR_ONLY"};
  clitest::Env::Set("VORN_SHOTS_EDITOR_ONLY", "1");
  ASSERT_FALSE(s->shots(shots));
  const std::string shot = shots + "/editor.png";
  ASSERT_TRUE(fs::exists(shot));
  std::ifstream in(shot, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (const char* doc = std::getenv("VORN_DOC_SHOT"); doc != nullptr && *doc != 0) fs::copy_file(shot, doc, fs::copy_options::overwrite_existing);
  e2eExpectLikeReference(bytes, "src/cmd/vorn/cli/testdata/editor-shot.png");
}

// The new game's sprite (2 × 2 units, tint #e07b39, at the origin) is drawn by the editor's
// view world through the runtime loader, and selecting it outlines its rectangle rather
// than marking its node's position.
TEST_F(EditorEndToEnd, TheSceneViewDrawsTheTemplatesSpriteAndOutlinesItsRectangle) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx, nullptr);
  ctx->Select({});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto* view = s->App->SceneView();
  ASSERT_NE(view, nullptr);
  const e2eSceneImage first = readSceneView(*s);
  ASSERT_FALSE(first.px.empty()) << "the scene view has no target";
  // The camera of a new document looks at the origin, so the sprite sits in the middle;
  // the game camera's frame marks that very middle with a cross, so look beside it.
  const int64_t cx = first.w / 2, cy = first.h / 2;
  const uint8_t* mid = first.at(cx + 6, cy + 6);
  EXPECT_NEAR(mid[0], 0xe0, 12);
  EXPECT_NEAR(mid[1], 0x7b, 12);
  EXPECT_NEAR(mid[2], 0x39, 12);

  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  scene::NodeHandle sprite;
  // The outline takes the theme's accent, the very orange of the sprite: tint it blue so
  // the outline shows on every edge.
  auto* sr = templateSprite(sc, sprite);
  ASSERT_NE(sr, nullptr);
  sr->Tint = {0, 0, 1, 1};
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage plain = readSceneView(*s);
  ASSERT_FALSE(plain.px.empty());
  const core::ids::NodeID one[] = {sc.ID(sprite)};
  ctx->Select(one);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage sel = readSceneView(*s);
  ASSERT_EQ(sel.px.size(), plain.px.size());
  // The sprite's half width in target pixels: 1 world unit at the document's zoom.
  const int64_t half = int64_t(doc->View.Camera.Zoom * view->UIScale() + 0.5f);
  auto differs = [&](int64_t x, int64_t y) {
    const uint8_t *a = plain.at(x, y), *b = sel.at(x, y);
    return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2])) > 30;
  };
  // Somewhere within three pixels of each edge, along the edge's middle, the outline shows.
  auto edgeShows = [&](int64_t x0, int64_t y0, int64_t dx, int64_t dy) {
    for (int64_t k = -3; k <= 3; ++k)
      if (differs(x0 + k * dx, y0 + k * dy)) return true;
    return false;
  };
  EXPECT_TRUE(edgeShows(cx - half, cy, 1, 0)) << "left edge";
  EXPECT_TRUE(edgeShows(cx + half, cy, 1, 0)) << "right edge";
  EXPECT_TRUE(edgeShows(cx, cy - half, 0, 1)) << "top edge";
  EXPECT_TRUE(edgeShows(cx, cy + half, 0, 1)) << "bottom edge";
  EXPECT_FALSE(differs(cx - half / 2, cy - half / 2)) << "the sprite's inside stays as drawn";
  s->Close();
}

// "scene.capture" with the sprite selected: once the frame has finished, one PNG of the
// view's size lies in the project's captures folder, showing the sprite as drawn and none
// of the overlays drawn over the scene afterwards (the selection outline), and the notice
// names its project-relative path.
TEST_F(EditorEndToEnd, TheCaptureCommandWritesTheSceneWithoutItsOverlays) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx, nullptr);
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  scene::NodeHandle sprite;
  // Blue, so that the accent-coloured outline differs from the sprite on every edge.
  auto* sr = templateSprite(sc, sprite);
  ASSERT_NE(sr, nullptr);
  sr->Tint = {0, 0, 1, 1};
  ctx->Select({});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage plain = readSceneView(*s);
  ASSERT_FALSE(plain.px.empty()) << "the scene view has no target";
  const core::ids::NodeID one[] = {sc.ID(sprite)};
  ctx->Select(one);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage shown = readSceneView(*s);
  ASSERT_EQ(shown.px.size(), plain.px.size());
  ASSERT_NE(shown.px, plain.px) << "the selection outline is not drawn into the view";

  const fs::path folder = root + "/.vorn/captures";
  ASSERT_FALSE(fs::exists(folder));
  ASSERT_TRUE(s->App->Commands()->Run("scene.capture"));
  ASSERT_TRUE(s->Step());
  std::vector<fs::path> pngs;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder)) pngs.push_back(e.path());
  ASSERT_EQ(pngs.size(), 1u) << "one capture is written at the end of the frame";
  const std::string file = pngs[0].filename().string();
  EXPECT_EQ(file.rfind("main-", 0), 0u) << file;
  EXPECT_TRUE(file.ends_with(".png")) << file;
  ASSERT_FALSE(ctx->Notices().empty());
  EXPECT_EQ(ctx->Notices().back().Text, "Saved .vorn/captures/" + file);

  std::ifstream in(pngs[0], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto img = platform::clip::DecodeImage(bytes);
  ASSERT_TRUE(img) << img.error().Text();
  ASSERT_EQ(img->Width(), plain.w);
  ASSERT_EQ(img->Height(), plain.h);
  const uint8_t* mid = &img->Pix()[size_t((plain.h / 2 * plain.w + plain.w / 2) * 4)];
  EXPECT_NEAR(mid[0], 0, 12);
  EXPECT_NEAR(mid[1], 0, 12);
  EXPECT_NEAR(mid[2], 255, 12);
  // Wherever the selection changed the view (its outline), the capture shows the scene
  // as drawn without it.
  int64_t outline = 0, outlined = 0;
  auto diff = [](const uint8_t* a, const uint8_t* b) {
    return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2])) > 30;
  };
  for (size_t i = 0; i < plain.px.size(); i += 4) {
    if (!diff(&plain.px[i], &shown.px[i])) continue;
    ++outline;
    if (diff(&img->Pix()[i], &plain.px[i])) ++outlined;
  }
  EXPECT_GT(outline, 0);
  EXPECT_EQ(outlined, 0) << "of " << outline << " outline pixels";

  // Nothing is queued any more: the next frames write nothing.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  s->Close();
}

// Once idle, a frame that would draw what the window shows is neither drawn nor presented;
// a change nothing announces (a component written in place) is drawn in the next frame, and
// a capture asked of an idle editor still gets the scene without its overlays.
TEST_F(EditorEndToEnd, AnIdleEditorDrawsOnlyFramesThatChanged) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx, nullptr);
  ctx->Select({});
  // Idle a second after the last event; the first idle frame is drawn to know its picture.
  auto settle = [&] {
    for (int i = 0; i < 400 && (s->App->Drew() || !s->App->Idle()); ++i)
      if (!s->Step()) return false;
    return !s->App->Drew();
  };
  ASSERT_TRUE(settle()) << "an idle editor kept drawing";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s->Step());
    EXPECT_FALSE(s->App->Drew()) << "steady frame " << i;
  }

  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  scene::NodeHandle sprite;
  auto* sr = templateSprite(sc, sprite);
  ASSERT_NE(sr, nullptr);
  sr->Tint = {0, 0, 1, 1};
  ASSERT_TRUE(s->Step());
  EXPECT_TRUE(s->App->Drew()) << "the tinted sprite is not drawn";
  EXPECT_TRUE(s->App->Idle());
  const e2eSceneImage blue = readSceneView(*s);
  ASSERT_FALSE(blue.px.empty());
  // Beside the middle, where the game camera's frame draws its cross.
  const uint8_t* mid = blue.at(blue.w / 2 + 6, blue.h / 2 + 6);
  EXPECT_NEAR(mid[0], 0, 12);
  EXPECT_NEAR(mid[2], 255, 12);
  ASSERT_TRUE(s->Step());
  EXPECT_FALSE(s->App->Drew()) << "the tinted scene is drawn again";

  const core::ids::NodeID one[] = {sc.ID(sprite)};
  ctx->Select(one);
  ASSERT_TRUE(settle());
  const fs::path folder = root + "/.vorn/captures";
  ASSERT_TRUE(s->App->Commands()->Run("scene.capture"));
  ASSERT_TRUE(s->Step());
  EXPECT_TRUE(s->App->Drew());
  std::vector<fs::path> pngs;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder)) pngs.push_back(e.path());
  ASSERT_EQ(pngs.size(), 1u) << "the capture of an idle editor is not written";
  std::ifstream in(pngs[0], std::ios::binary);
  auto img = platform::clip::DecodeImage(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(img) << img.error().Text();
  // The whole sprite is its blue: no selection outline over it.
  const int64_t half = int64_t(doc->View.Camera.Zoom * s->App->SceneView()->UIScale() + 0.5f);
  for (int64_t dx : {-half + 1, int64_t(0), half - 1}) {
    const uint8_t* p = &img->Pix()[size_t(((img->Height() / 2) * img->Width() + img->Width() / 2 + dx) * 4)];
    EXPECT_NEAR(p[2], 255, 12) << dx;
    EXPECT_NEAR(p[0], 0, 12) << dx;
  }
  s->Close();
}

TEST_F(EditorEndToEnd, AScriptedQuitWithAnUnsavedSceneRaisesOneQuitPrompt) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(dirtyMain(*s));
  platform::Event quit;
  quit.Kind = platform::EventKind::Quit;
  for (int i = 0; i < 3; ++i) {
    s->Engine()->Quit();
    s->App->Event(quit);
    ASSERT_TRUE(s->Step()) << "the editor quit with unsaved changes";
  }
  ASSERT_EQ(s->App->Modals().size(), 1u);
  EXPECT_EQ(s->App->Modals()[0].kind, shell::modalQuit);
  s->App->answer(1);  // Discard
  EXPECT_FALSE(s->Step());
  s->Close();
}

// A panel whose drawing always throws.
class e2eThrowingPanel final : public editor::core::workspace::Panel {
 public:
  void Draw(editor::core::services::Frame&, core::mathx::Rect) override { throw std::runtime_error("panel fault"); }
  std::string ID() const override { return "boom"; }
  std::string Title() const override { return "Boom"; }
};

TEST_F(EditorEndToEnd, APanelThatThrowsWritesOneCrashBundleAndTheEditorGoesOn) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ws = s->App->Workspace();
  ASSERT_TRUE(ws->Register({.Panel = std::make_shared<e2eThrowingPanel>(), .Slot = editor::core::workspace::SlotCenter}));
  ws->Show("boom");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s->Step());
  const fs::path crashes = root + "/.vorn/crash";
  ASSERT_TRUE(fs::exists(crashes));
  int bundles = 0;
  for (const auto& e : fs::directory_iterator(crashes)) bundles += e.is_directory();
  EXPECT_EQ(bundles, 1);
  bool noticed = false;
  for (const auto& n : s->App->Context()->Notices()) noticed |= n.Text.starts_with("Crash report saved to ");
  EXPECT_TRUE(noticed);
  s->Close();
}

TEST_F(EditorEndToEnd, OnlyAPanickingBindingsScriptFaultWritesABundle) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  app::FaultReport r;
  r.Type = "game.Player";
  r.Fault.Code = "VNS6001";
  r.Fault.Message = "script heap over its limit";
  s->fault(r);
  const fs::path crashes = root + "/.vorn/crash";
  EXPECT_FALSE(fs::exists(crashes));
  r.Fault.Code = "VNS6002";
  r.Fault.Message = "native binding panicked";
  r.Fault.Detail = "binding stack";
  r.Fault.Stack = {{"update", "scripts/player.vns", 12}};
  s->fault(r);
  ASSERT_TRUE(fs::exists(crashes));
  std::vector<fs::path> bundles;
  for (const auto& e : fs::directory_iterator(crashes))
    if (e.is_directory()) bundles.push_back(e.path());
  ASSERT_EQ(bundles.size(), 1u);
  std::ifstream in(bundles[0] / "script.stack");
  std::string stack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stack, "scripts/player.vns:12 update\n");
  s->Close();
}

TEST_F(EditorEndToEnd, ModulesAttachToEachOpenSceneOnce) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->Step());
  auto* docs = s->App->Documents();
  EXPECT_EQ(s->attachments(), docs->Docs().size());
  ASSERT_EQ(s->attachments(), 1u);
  ASSERT_TRUE(docs->Close(docs->Active()->ID, true));
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(s->attachments(), 0u);
  ASSERT_TRUE(docs->Open("scenes/main.vnscene"));
  ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(s->attachments(), 1u);
  s->Close();
  EXPECT_EQ(s->attachments(), 0u);
}

TEST_F(EditorEndToEnd, TheEditorsClipboardIsTheWindows) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ui = s->App->UI();
  ASSERT_NE(ui->Clipboard, nullptr);
  ui->Clipboard->SetText("from the field");
  EXPECT_EQ(ui->Clipboard->Text(), "from the field");
  // The typed clipboard goes through the same window, with the text as the plain form.
  auto& data = *s->App->Context()->Clipboard;
  const std::vector<uint8_t> bytes = {'n', 'o', 'd', 'e'};
  ASSERT_TRUE(data.SetData("application/x-vorn-nodes", bytes, "two nodes"));
  auto [got, ok] = data.Data("application/x-vorn-nodes");
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(data.Text(), "two nodes");
  s->Close();
}

TEST_F(EditorEndToEnd, AnInterruptEndsTheEditorTheCleanWay) {
  auto s = open();
  ASSERT_TRUE(s);
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(::getpid(), SIGINT);
  });
  const auto err = s->Run();  // returns once the interrupt has ended the loop
  interrupter.join();
  EXPECT_FALSE(err) << err.Text();
  EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock"));  // shut down: the lock is released
  EXPECT_TRUE(fs::exists(root + "/.vorn/user/editor.vntext"));  // and the state written
}

TEST_F(EditorEndToEnd, AKilledEditorsUnsavedWorkIsOfferedAgain) {
  // The first editor, headless in a child, leaves a recovery copy and dies with SIGKILL.
  pid_t pid = 0;
  killedAfterRecovery(
      [](app::edit::Session& s) {
        auto* doc = s.App->Documents()->Active();
        if (doc == nullptr) return 10;
        doc->MarkDirty();
        return 0;
      },
      &pid);
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  // The dead editor's lock is reported first (it may still be running, or it crashed),
  // then its unsaved work.
  const auto& q = s->App->Modals();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].kind, shell::modalLock);
  EXPECT_EQ(q[0].lock.PID, pid);
  EXPECT_EQ(q[1].kind, shell::modalRecovery);
  EXPECT_EQ(q[1].rec.Path, "scenes/main.vnscene");
  s->App->answer(0);  // Continue
  s->App->answer(0);  // Restore
  ASSERT_NE(s->App->Documents()->Active(), nullptr);
  EXPECT_TRUE(s->App->Documents()->Active()->Dirty());
  s->Close();
}

// A termination request or a hang-up ends a running editor like a window close: the
// state is written, unsaved work is kept as a recovery copy and the lock is released.
TEST_F(EditorEndToEnd, ATerminationSignalKeepsUnsavedWorkAndReleasesTheLock) {
  {
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(dirtyMain(*s));
    std::thread terminator([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      ::kill(::getpid(), SIGTERM);
    });
    const auto err = s->Run();
    terminator.join();
    EXPECT_FALSE(err) << err.Text();
  }
  EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock"));
  EXPECT_TRUE(fs::exists(root + "/.vorn/user/editor.vntext"));
  // The next editor offers the unsaved scene, and no lock prompt.
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  const auto& q = s->App->Modals();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].kind, shell::modalRecovery);
  EXPECT_EQ(q[0].rec.Path, "scenes/main.vnscene");
  s->Close();
}

TEST_F(EditorEndToEnd, TheEditorProgramEndsCleanlyOnTermAndHangUp) {
  for (int sig : {SIGTERM, SIGHUP}) {
    fs::remove(root + "/.vorn/user/editor.vntext");
    bool sent = false;
    clitest::Captured r = clitest::Exec({"edit", root, "-hidden"}, d.path, {}, 120, [&](pid_t pid) {
      // Once the lock is written the editor is up and routes the signal.
      for (int i = 0; i < 1200 && !(fs::exists(root + "/.vorn/editor.lock") && clitest::Catches(pid, sig)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sent = ::kill(pid, sig) == 0;
    });
    ASSERT_TRUE(sent) << strsignal(sig);
    EXPECT_EQ(r.code, 0) << strsignal(sig) << ": " << r.err;
    EXPECT_FALSE(fs::exists(root + "/.vorn/editor.lock")) << strsignal(sig);
    EXPECT_TRUE(fs::exists(root + "/.vorn/user/editor.vntext")) << strsignal(sig);
  }
}

// A new game opens in the real editor program without an error of ours: no line of the
// log it writes while it starts and draws its first frames is at error level.
TEST_F(EditorEndToEnd, TheEditorStartsWithoutAnErrorInItsLog) {
  clitest::Captured r = clitest::Exec({"edit", root, "-hidden"}, d.path, {}, 120, [&](pid_t pid) {
    // Up once the lock names the agent endpoint (the last step of start-up); then a few
    // seconds of frames, the first imports and previews among them.
    auto up = [&] { return clitest::ReadFile(root + "/.vorn/editor.lock").find("\nproxy=") != std::string::npos; };
    for (int i = 0; i < 2400 && !up(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.find(" ERROR "), std::string::npos) << line;
}

// One script error is shown once, where it is: the Problems panel lists it at its line,
// with no warning about the package beside every script of it (their cards in the Assets
// panel show the code), and the Console holds one error line, no "import failed" notice
// for each script of the package.
TEST_F(EditorEndToEnd, AScriptErrorIsShownOnceWhereItIs) {
  clitest::WriteFile(root + "/scripts/game/runner.vns",
                     "package game\n\nscript Runner {\n\t@export\n\tvar speed float = 5\n}\n");
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  ASSERT_NE(s->Scripts, nullptr);
  ASSERT_NE(s->App->ConsoleSink(), nullptr);
  ASSERT_TRUE(s->Watch());
  ASSERT_NE(s->App->Context()->Links, nullptr);
  s->App->Context()->Links->RevealPath("scripts/game/runner.vns");  // the Assets panel shows the package
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->Step());
  clitest::WriteFile(root + "/scripts/game/runner.vns",
                     "package game\n\nscript Runner {\n\t@export\n\tvar speed float = \"fast\"\n}\n");
  bool failed = false;
  for (int i = 0; i < 600 && !failed; ++i) {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    failed = s->Scripts->Errors() > 0;
  }
  ASSERT_TRUE(failed) << "the broken script gave no error";
  s->App->Workspace()->Show("problems");
  // Frames enough for the cards of both scripts to be built.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto [rect, shown] = s->App->Workspace()->Tree->PanelRect("problems");
  ASSERT_TRUE(shown);
  std::vector<std::string> texts;
  ui::draw::List& l = s->App->UI()->List();
  for (int layer = 0; layer < ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == ui::draw::cmdText && rect.Contains({c.rect.X, c.rect.Y})) texts.emplace_back(l.TextOf(c));
  auto drawn = [&](std::string_view part) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_EQ(drawn("cannot use value of type string as float in field initializer"), 1);
  EXPECT_EQ(drawn("error(s)"), 0) << "a package summary beside the error";
  std::vector<editor::panels::console::Entry> entries;
  int errors = 0;
  for (const auto& e : s->App->ConsoleSink()->Snapshot(entries)) {
    errors += e.Level == core::log::Level::ERROR;
    EXPECT_EQ(e.Text.find("import failed"), std::string::npos) << e.Text;
  }
  EXPECT_EQ(errors, 1);
  s->Close();
}

// New scene and prefab files from the panels' create menus; a prefab edited and saved
// goes through the prefab service, which brings its instances in open scenes along as
// one undoable step of those scenes.
TEST_F(EditorEndToEnd, NewScenesAndPrefabsAreCreatedImportedAndOpened) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* docs = s->App->Documents();
  ASSERT_NE(ctx->NewFiles, nullptr);
  ASSERT_TRUE(ctx->NewFiles->NewScene("scenes/level2.vnscene"));
  ASSERT_TRUE(fs::exists(root + "/scenes/level2.vnscene"));
  ASSERT_EQ(docs->Active()->Path, "scenes/level2.vnscene");
  EXPECT_FALSE(docs->Active()->Dirty());
  EXPECT_GE(docs->Active()->Scene()->ChildCount(docs->Active()->Scene()->Root()), 1) << "a camera";
  ASSERT_TRUE(ctx->NewFiles->NewPrefab("prefabs/box.vnprefab"));
  auto* box = docs->Active();
  ASSERT_EQ(box->Path, "prefabs/box.vnprefab");
  ASSERT_EQ(box->Scene()->ChildCount(box->Scene()->Root()), 1) << "one empty node, no camera";
  // The runtime loader has the new assets, though no watcher batch brought them.
  for (const char* path : {"scenes/level2.vnscene", "prefabs/box.vnprefab"}) {
    auto [id, known] = ctx->Pipeline->Lookup(path);
    ASSERT_TRUE(known) << path;
    const auto* idx = s->Host->Loader->Index();
    ASSERT_NE(idx, nullptr);
    EXPECT_NE(idx->Lookup(id), nullptr) << path;
  }
  // An edited prefab is saved (through the prefab service) and stays a prefab file.
  auto [empty, has] = s->App->Templates()->Get("engine.empty");
  ASSERT_TRUE(has);
  ASSERT_TRUE(editor::core::templates::InstantiatePlace(*ctx, {}, -1, {}, empty));
  ASSERT_TRUE(box->Dirty());
  ASSERT_TRUE(s->App->Commands()->Run("file.save"));
  EXPECT_FALSE(box->Dirty());
  std::ifstream in(root + "/prefabs/box.vnprefab");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("prefab")) << text;
  size_t nodes = 0;
  for (size_t at = text.find("node "); at != std::string::npos; at = text.find("node ", at + 1)) ++nodes;
  EXPECT_EQ(nodes, 2u) << text;
  s->Close();
}

// A prefab imported in an earlier editor run and a scene that holds an instance of it:
// the opened scene expands the instance, and saving the edited prefab brings the instance
// along.
TEST_F(EditorEndToEnd, APrefabImportedBeforeTheEditorStartedExpandsInOpenedScenes) {
  std::string prefabID;
  {
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Step());
    auto* ctx = s->App->Context();
    ASSERT_TRUE(ctx->NewFiles->NewPrefab("prefabs/crate.vnprefab"));
    auto [id, known] = ctx->Pipeline->Lookup("prefabs/crate.vnprefab");
    ASSERT_TRUE(known);
    prefabID = id.String();
    s->Close();
  }
  const std::string instance = "e0000000000000000000000000000001";
  std::ofstream(root + "/scenes/level.vnscene")
      << "scene version=1 {\n  node \"" << instance << "\" prefab=asset(\"" << prefabID << "\") {}\n}\n";
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* docs = s->App->Documents();
  auto level = docs->Open("scenes/level.vnscene");
  ASSERT_TRUE(level) << level.error().Text();
  scene::Scene& ls = *(*level)->Scene();
  const scene::NodeHandle h = ls.Handle(*core::ids::ParseNodeID(instance));
  ASSERT_FALSE(h.IsZero());
  EXPECT_NE(ls.Name(h), "Missing prefab");
  const auto* pi = scene::sceneio::InstanceOf(ls, h);
  ASSERT_NE(pi, nullptr);
  EXPECT_FALSE(pi->Missing);
  EXPECT_EQ(ls.ChildCount(h), 0);

  auto prefab = docs->Open("prefabs/crate.vnprefab");
  ASSERT_TRUE(prefab) << prefab.error().Text();
  scene::Scene& ps = *(*prefab)->Scene();
  auto [empty, has] = s->App->Templates()->Get("engine.empty");
  ASSERT_TRUE(has);
  ASSERT_TRUE(editor::core::templates::InstantiatePlace(*ctx, ps.ID(ps.FirstChild(ps.Root())), -1, {}, empty));
  ASSERT_TRUE(s->App->Commands()->Run("file.save"));
  EXPECT_FALSE((*prefab)->Dirty());
  EXPECT_EQ(ls.ChildCount(ls.Handle(*core::ids::ParseNodeID(instance))), 1) << "the prefab's new child";
  EXPECT_TRUE((*level)->Dirty());
  s->Close();
}

TEST_F(EditorEndToEnd, TheScenePickerListsTheProjectsScenesAndOpensThePickedOne) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_FALSE(ctx->Creation->CreateFile("scenes/boss.vnscene", "scene version=1 {}\n").Err);
  ASSERT_TRUE(ctx->NewFiles->NewPrefab("prefabs/box.vnprefab"));
  ASSERT_TRUE(s->App->Commands()->Run("file.open"));
  auto& p = s->App->Picker();
  ASSERT_TRUE(p.open);
  EXPECT_EQ(p.items, (std::vector<std::string>{"scenes/boss.vnscene", "scenes/main.vnscene"}));
  EXPECT_EQ(p.view.size(), 2u);
  // The picker keeps the keyboard while it is shown.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(p.open);
  p.query = "  zzz ";
  s->App->filterScenes();
  EXPECT_TRUE(p.view.empty());
  p.query = "boss";
  s->App->filterScenes();
  ASSERT_EQ(p.view.size(), 1u);
  ASSERT_TRUE(s->Step());
  s->App->pickScene(p.sel);
  EXPECT_FALSE(p.open);
  ASSERT_NE(s->App->Documents()->Active(), nullptr);
  EXPECT_EQ(s->App->Documents()->Active()->Path, "scenes/boss.vnscene");
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
