// The editor's panels over the modules in the real window: Project Settings, the Console,
// the Profiler, the Russian catalogues, the animation timeline and Animator graph, the
// audio clip editor and mixer, the physics overlay, Debug Draw and a live emitter.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference images.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;
namespace shell = vorn::editor::shell;

// Project Settings through the real editor: the command opens it on the Project page; the
// render2d section, which no editor part draws, shows its automatic form; the physics
// section shows the page its editor part registered; each compared with its reference.
TEST_F(EditorEndToEnd, ProjectSettingsShowsTheProjectPageAndASectionsAutomaticForm) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ps = s->App->ProjectSettings();
  ASSERT_NE(ps, nullptr);
  ASSERT_TRUE(s->App->Commands()->Run("file.project_settings"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(ps->Page(), "project");
  ASSERT_NE(ps->Working(), nullptr);
  e2eComparePanel(*s, "project_settings", "src/cmd/vorn/cli/testdata/project-settings-project.png");
  const auto ids = ps->PageIDs();
  std::string all;
  for (const auto& id : ids) all += id + " ";
  ASSERT_NE(std::find(ids.begin(), ids.end(), "render2d"), ids.end()) << all;
  ps->Show("render2d");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "project_settings", "src/cmd/vorn/cli/testdata/project-settings-render2d.png");
  // The physics section's page is the one its editor part registered.
  ASSERT_NE(std::find(ids.begin(), ids.end(), "physics"), ids.end()) << all;
  ps->Show("physics");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "project_settings", "src/cmd/vorn/cli/testdata/project-settings-physics.png");
  EXPECT_FALSE(ps->IsDirty());
  s->Close();
}

// The Console in the editor's bottom dock: the editor's own log reached its sink from the
// start; fixed records then stand in for it so the picture is the same on every run.
TEST_F(EditorEndToEnd, TheConsoleShowsTheEditorsLog) {
  auto s = open();
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* sink = s->App->ConsoleSink();
  ASSERT_NE(sink, nullptr);
  EXPECT_GT(sink->Revision(), 0u) << "the editor's start-up log reached the console";
  // On a loaded machine three slow frames in a row would add the Profiler's warning to the
  // log the picture shows.
  s->App->ProfilerPanel()->Dependencies().Throttled = [] { return true; };
  sink->Clear();
  const core::log::Field at[] = {core::log::F("path", "scripts/player.vns"), core::log::F("line", int64_t(12))};
  const core::log::Field code[] = {core::log::F("code", "CFG004")};
  using L = core::log::Level;
  for (int i = 0; i < 3; ++i) sink->Write({1.5, L::INFO, "editor", "project opened", {}});
  sink->Write({2.25, L::WARN, "assets", "texture is larger than 4096 px", code});
  sink->Write({3.0, L::ERROR, "script", "unknown name speed", at});
  sink->Write({3.5, L::DEBUG, "engine", "frame budget 16.7 ms", {}});
  s->App->Workspace()->Show("console");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "console", "src/cmd/vorn/cli/testdata/console-panel.png");
  s->Close();
}

// The Profiler records every editor frame whether shown or not. For its picture, fixed
// samples, renderer and memory figures stand in for the machine's, and no timeline is
// drawn (its bars are the real frames' lengths).
TEST_F(EditorEndToEnd, TheProfilerRecordsEveryFrame) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* prof = s->App->ProfilerPanel();
  ASSERT_NE(prof, nullptr);
  for (int i = 0; i < 400 && prof->Buckets() == 0; ++i) {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(prof->Buckets(), 0) << "the editor's frames reached the profiler";
  auto& deps = prof->Dependencies();
  deps.Tracer = nullptr;
  deps.Memory = [] {
    return editor::panels::profiler::MemStats{.Mapped = 96u << 20, .Live = 0, .Heap = 41u << 20, .Goal = 0,
                                               .Process = 0, .Tasks = 0, .GC = 0};
  };
  prof->SetInterval(1);
  render::Stats rs;
  rs.DrawCalls = 12;
  rs.Visible = 340;
  rs.MaterialCount = 4;
  rs.MaterialPrograms = 2;
  for (int i = 0; i < 16 * 40; ++i) {
    core::stats::Frame f{};
    f.FrameTime = (12 + 6 * std::sin(i * 0.05)) / 1000;
    f.UpdateTime = f.FrameTime * 0.3;
    f.RenderTime = f.FrameTime * 0.5;
    f.AllocBytes = uint64_t(20000 + 15000 * std::cos(i * 0.11));
    prof->Record(&f, i / 60.0, {}, rs, {}, false, false);
  }
  prof->SetPaused(true);
  s->App->Workspace()->Show("profiler");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "profiler", "src/cmd/vorn/cli/testdata/profiler-panel.png");
  s->Close();
}

TEST_F(EditorEndToEnd, TheModulesTranslationsAreLoaded) {
  auto s = open();
  ASSERT_TRUE(s);
  // The physics module brings its own catalogues, Russian among them.
  const auto texts = i18n::Default().Translations("i18n.physics.add_layer");
  EXPECT_GE(texts.size(), 2u);
  s->Close();
}

// Development mode records each key looked up without a Russian text; the walk asks every
// command, menu and panel for its texts and draws a few frames. Command names and tips,
// whose keys the registry makes from the command's id, are asked for directly.
TEST_F(RussianEditor, EveryCommandMenuAndPanelHasItsRussianText) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto& b = i18n::Default();
  ASSERT_EQ(b.Language(), "ru");
  b.SetDev(true);
  std::map<std::string, std::string> missing;  // key → what shows it
  auto need = [&](const std::string& key, const std::string& en, const std::string& what) {
    if (b.In("ru", key, "").empty()) missing.try_emplace(key, what + ", English \"" + en + "\"");
  };
  auto* cmds = s->App->Commands();
  for (const auto& c : cmds->All()) {
    // A command with a label function of its own translates there.
    if (!c.Label && c.Name != c.ID) need(c.nameKey, c.Name, "the name of command " + c.ID);
    if (!c.TipFunc && !c.Tip.empty()) need(c.tipKey, c.Tip, "the tip of command " + c.ID);
    (void)c.Title();
    (void)c.TipText();
  }
  auto isPanel = [&](std::string_view id) { return s->App->Workspace()->Has(id); };
  for (const auto& cat : shell::menuCategoriesOf(*cmds)) {
    (void)shell::menuTitle(cat);
    (void)shell::groupsOf(*cmds, cat, isPanel);
  }
  // Every panel drawn in front in its dock, so the texts its body builds are asked for too.
  auto* ws = s->App->Workspace();
  std::vector<std::string> panels;
  for (const auto& p : ws->Panels()) {
    (void)p->Title();
    panels.emplace_back(p->ID());
  }
  for (const auto& id : panels) {
    ws->Show(id);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  }
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s->Step());
  for (const auto& p : b.TakeProblems()) missing.try_emplace(p.Key, p.Code + " " + p.Message);
  std::string report;
  for (const auto& [key, what] : missing) report += "  " + key + ": " + what + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " texts of the editor have no Russian message:\n" << report;
  s->Close();
}

// The editor in Russian with its File menu opened by a click: the menu bar, the entries
// with their shortcuts, in the baked font's Cyrillic letters, compared with the reference.
TEST_F(RussianEditor, TheMenusAreRussian) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto& ctx = *s->App->Context();
  // The editor shot's set-up: the main scene, the inspector shown, everything selected.
  ctx.Open(editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Commands()->Run("edit.select_all"));
  if (s->App->Commands()->Get("scene.frame_selection").second) {
    ASSERT_TRUE(s->App->Commands()->Run("scene.frame_selection"));
  }
  // The status bar shows the latest notice for eight seconds (the new game's example
  // script is announced): the shot waits for the focused panel's hint instead.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(s->Step());
  for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30);) {
    auto [notice, has] = ctx.LastNotice();
    if (!has || ctx.Now() - notice.Time > 8.2) break;
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(shell::menuTitle("File"), "\u0424\u0430\u0439\u043b");  // Файл
  auto mouse = [&](uint32_t type, int x, int y) {
    SDL_Event ev = clitest::MouseEvent(type, x, y);
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    ASSERT_TRUE(s->Step());
    ASSERT_TRUE(s->Step());
  };
  // The File title starts the bar; the pointer rests over the bar after the click, so no
  // entry is highlighted and no tooltip comes up.
  mouse(SDL_MOUSEMOTION, 20, 10);
  mouse(SDL_MOUSEBUTTONDOWN, 20, 10);
  mouse(SDL_MOUSEBUTTONUP, 20, 10);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s->Step());
  std::optional<errs::Result<format::image::Image>> got;
  s->Engine()->CaptureFrame([&got](errs::Result<format::image::Image> img) { got = std::move(img); });
  for (int i = 0; i < 10 && !got; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(got && got->has_value()) << (got ? got->error().Text() : "no frame was captured");
  const platform::Bytes png = platform::clip::EncodePNG(**got);
  e2eExpectLikeReference(std::vector<uint8_t>(png.begin(), png.end()), "src/cmd/vorn/cli/testdata/editor-menu-ru.png");
  s->Close();
}

constexpr const char* kWalkerID = "a0000000000000000000000000000a11";

constexpr const char* kWalkID = "a0000000000000000000000000000a1c";

// The Walker node with an Animation Player over a two-second looping clip of these tracks
// and events, in an editor showing the Animation panel on it; null when something failed.
class WalkerEditor : public EditorEndToEnd {
 protected:
  std::unique_ptr<app::edit::Session> walkerEditor(const std::string& body) {
    e2eAnimatedNode(root, "assets/anim/walk.vnanim", "anim version=1 length=2 fps=30 loop=loop {\n" + body + "}\n",
                    kWalkID, "animclip", kWalkerID, "Walker", "animation.AnimationPlayer", "clip");
    auto s = open();
    if (!s || !s->Step()) return nullptr;
    e2eShowOnNode(*s, kWalkerID, "animation");
    if (::testing::Test::HasFatalFailure()) return nullptr;
    return s;
  }
};

// The Animation panel in the real editor: a node of the main scene with an Animation Player
// over a project clip. The panel finds the node's clip, its timeline is compared with the
// reference image (maximised: the bottom dock is too low for the tracks), a key dragged
// with the window's mouse is one history step that rewrites the clip file and undoes back
// to its bytes, and the curve view of the position track is compared with its image.
TEST_F(WalkerEditor, TheAnimationTimelineShowsTheClipAndAKeyDragIsOneStep) {
  auto s = walkerEditor("  track prop=\"transform.position\" kind=vec2 {\n"
                        "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[3, 0] interp=linear {}\n"
                        "    key t=2 v=[0, 0] {}\n  }\n"
                        "  track prop=\"transform.rotation\" kind=float32 {\n    key t=0.5 v=0 {}\n    key t=1.5 v=1 {}\n  }\n"
                        "  event t=1 name=\"Footstep\" {}\n");
  ASSERT_TRUE(s);
  auto* app = s->App.get();
  auto* doc = app->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  auto* ws = app->Workspace();
  auto* panel = app->AnimationPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->Active()) << "the Walker's clip is shown";
  EXPECT_EQ(panel->Service()->ClipPath(), "assets/anim/walk.vnanim");
  // The commands over the panel are registered and enabled while a clip is shown.
  auto [play, known] = app->Commands()->Get("animation.play");
  ASSERT_TRUE(known);
  EXPECT_EQ(play.Scope, "animation");
  ASSERT_TRUE(app->Commands()->Run("animation.preview"));
  EXPECT_EQ(panel->Service()->Mode(), editor::core::animedit::ModePreview);
  ASSERT_TRUE(app->Commands()->Run("animation.preview"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [r, shown] = ws->Tree->PanelRect("animation");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s, r, "src/cmd/vorn/cli/testdata/animation-panel.png");

  // Drag the position track's key at 1 s by six frames with the window's mouse.
  const std::string path = root + "/assets/anim/walk.vnanim";
  const std::string before = clitest::ReadFile(path);
  auto [row, has] = panel->TrackRect(0);
  ASSERT_TRUE(has);
  const int x = int(panel->TimeX(1)), y = int(row.Y + row.H / 2);
  const int dx = int(panel->TimeX(1.2f) - panel->TimeX(1));
  auto mouse = [&](uint32_t type, int mx, int my) { e2eMouse(*s, type, mx, my); };
  const int steps = doc->History.Cursor();
  mouse(SDL_MOUSEMOTION, x, y);
  mouse(SDL_MOUSEBUTTONDOWN, x, y);
  mouse(SDL_MOUSEMOTION, x + dx / 2, y);
  mouse(SDL_MOUSEMOTION, x + dx, y);
  mouse(SDL_MOUSEBUTTONUP, x + dx, y);
  EXPECT_EQ(doc->History.Cursor(), steps + 1) << "the drag is one step";
  const std::string after = clitest::ReadFile(path);
  EXPECT_NE(after.find("key t=1.2 v=[3, 0]"), std::string::npos) << after;
  ASSERT_TRUE(app->Commands()->Run("edit.undo"));
  EXPECT_EQ(clitest::ReadFile(path), before);
  // The curve view of the position track in its place.
  ASSERT_TRUE(app->Commands()->Run("animation.curves"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->CurveTrack(), 0);
  clitest::ExpectWindowPartLike(*s, r, "src/cmd/vorn/cli/testdata/animation-curves.png");
  s->Close();
}

// The motion-path gizmo in the real editor: while the Walker's clip is previewed, the scene
// view draws the path the clip gives the node with its keys (compared with the reference
// image), and the key at 1 s dragged with the window's mouse is one step that writes the
// key's new place into the clip file.
TEST_F(WalkerEditor, TheMotionPathShowsWhilePreviewingAndAKeyDragIsOneStep) {
  auto s = walkerEditor("  track prop=\"transform.position\" kind=vec2 {\n"
                        "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[3, 0] interp=linear {}\n"
                        "    key t=2 v=[0, 2] {}\n  }\n");
  ASSERT_TRUE(s);
  auto* app = s->App.get();
  ASSERT_TRUE(app->AnimationPanel()->Active());
  ASSERT_TRUE(app->Commands()->Run("animation.preview"));
  auto* ws = app->Workspace();
  ws->Show("scene");  // leaves the maximised Animation panel
  ASSERT_TRUE(ws->ToggleMaximize("scene"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->Step());
  auto* view = app->SceneView();
  ASSERT_NE(view, nullptr);
  auto [r, shown] = ws->Tree->PanelRect("scene");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s, r, "src/cmd/vorn/cli/testdata/motion-path.png");

  auto* doc = app->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  const std::string path = root + "/assets/anim/walk.vnanim";
  const std::string before = clitest::ReadFile(path);
  const auto key = view->ScreenAt(3, 0);
  const int x = int(key.X), y = int(key.Y);
  auto mouse = [&](uint32_t type, int mx, int my) { e2eMouse(*s, type, mx, my); };
  const int steps = doc->History.Cursor();
  mouse(SDL_MOUSEMOTION, x, y);
  mouse(SDL_MOUSEBUTTONDOWN, x, y);
  mouse(SDL_MOUSEMOTION, x + 10, y);
  mouse(SDL_MOUSEMOTION, x + 20, y);
  mouse(SDL_MOUSEBUTTONUP, x + 20, y);
  EXPECT_EQ(doc->History.Cursor(), steps + 1) << "the drag is one step";
  const std::string after = clitest::ReadFile(path);
  EXPECT_EQ(after.find("key t=1 v=[3, 0]"), std::string::npos) << after;
  EXPECT_NE(after.find("key t=1 v=["), std::string::npos) << after;
  EXPECT_NE(after.find("key t=0 v=[0, 0]"), std::string::npos) << "the other keys stay: " << after;
  ASSERT_TRUE(app->Commands()->Run("edit.undo"));
  EXPECT_EQ(clitest::ReadFile(path), before);
  s->Close();
}

// The Animator in the real editor: a node with an Animator over a project controller. The
// graph is compared with the reference image (maximised), and a state dragged with the
// window's mouse is one history step that writes its new place into the controller file.
TEST_F(EditorEndToEnd, TheAnimatorGraphShowsTheControllerAndAStateDragIsOneStep) {
  constexpr const char* kBossID = "a0000000000000000000000000000b11";
  e2eAnimatedNode(root, "assets/anim/boss.vnctrl",
                  "controller version=1 entryPos=[-200, 0] anyPos=[-200, 120] {\n"
                  "  entry=\"Idle\"\n  param \"speed\" kind=float {}\n  param \"jump\" kind=trigger {}\n"
                  "  state \"Idle\" pos=[0, 0] {}\n  state \"Run\" pos=[260, 0] {}\n"
                  "  transition \"Idle\" to=\"Run\" duration=0.25 {\n    cond \"speed\" op=gt value=0.5 {}\n  }\n"
                  "  transition \"Run\" to=\"Idle\" exitTime=0.75 {}\n"
                  "  transition \"any\" to=\"Idle\" {\n    cond \"jump\" {}\n  }\n}\n",
                  "a0000000000000000000000000000b1c", "animctrl", kBossID, "Boss", "animation.Animator", "controller");
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* app = s->App.get();
  e2eShowOnNode(*s, kBossID, "animator");
  auto* doc = app->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  auto* ws = app->Workspace();
  auto* panel = app->AnimatorPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->Graph(), nullptr) << panel->Failed();
  EXPECT_EQ(panel->Graph()->States.size(), 2u);
  auto [r, shown] = ws->Tree->PanelRect("animator");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s, r, "src/cmd/vorn/cli/testdata/animator-panel.png");

  const std::string path = root + "/assets/anim/boss.vnctrl";
  auto [run, has] = panel->NodeRect(1);
  ASSERT_TRUE(has);
  const int x = int(run.X + run.W / 2), y = int(run.Y + run.H / 2);
  auto mouse = [&](uint32_t type, int mx, int my) { e2eMouse(*s, type, mx, my); };
  const int steps = doc->History.Cursor();
  mouse(SDL_MOUSEMOTION, x, y);
  mouse(SDL_MOUSEBUTTONDOWN, x, y);
  mouse(SDL_MOUSEMOTION, x + 20, y + 30);
  mouse(SDL_MOUSEMOTION, x + 40, y + 60);
  mouse(SDL_MOUSEBUTTONUP, x + 40, y + 60);
  EXPECT_EQ(doc->History.Cursor(), steps + 1) << "the drag is one step";
  const std::string after = clitest::ReadFile(path);
  EXPECT_EQ(after.find("state \"Run\" pos=[260, 0]"), std::string::npos) << after;
  EXPECT_EQ(panel->Selected(), (std::pair<std::string, int64_t>{"state", 1}));
  s->Close();
}

// The add palette's animation creators on the new game's main scene: a clip for a node
// without animation makes the file next to the scene, adds an Animation Player that plays
// it (one step) and shows the Animation panel on it; a controller for the same node is
// made without a second component; the scene's root is refused.
TEST_F(EditorEndToEnd, TheAnimationCreatorsMakeAClipAndAControllerForANode) {
  constexpr const char* kHeroID = "a0000000000000000000000000000c11";
  clitest::AddToMainScene(root, std::string("  node \"") + kHeroID + "\" name=\"Hero\" enabled=true layers=1 {}\n");
  fs::create_directories(root + "/assets");
  e2eWriteTexture(root + "/assets/walk1.png", 8, 8, 255, 90, "b41c0000000000000000000000000f01");
  e2eWriteTexture(root + "/assets/walk2.png", 8, 8, 90, 255, "b41c0000000000000000000000000f02");
  auto s = open(true);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* app = s->App.get();
  app->Context()->Open(
      editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* doc = app->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  auto actions = app->AnimationActions();
  std::vector<std::string> keys;
  for (const auto& a : actions) keys.push_back(a.Key);
  ASSERT_EQ(keys, (std::vector<std::string>{"anim.clip", "anim.flipbook", "anim.controller"}));
  const auto hero = *core::ids::ParseNodeID(kHeroID);
  const int steps = doc->History.Cursor();
  auto made = actions[0].Run(hero);
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_TRUE(fs::exists(root + "/scenes/Hero.vnanim"));
  EXPECT_EQ(doc->History.Cursor(), steps + 1) << "the Animation Player is one step";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* panel = app->AnimationPanel();
  ASSERT_TRUE(panel->Active()) << "the new clip is shown";
  EXPECT_EQ(panel->Service()->ClipPath(), "scenes/Hero.vnanim");
  ASSERT_TRUE(actions[2].Run(hero));
  EXPECT_TRUE(fs::exists(root + "/scenes/Hero.vnctrl"));
  EXPECT_EQ(doc->History.Cursor(), steps + 1) << "a node with a player gets no Animator";
  ASSERT_TRUE(actions[0].Run(hero));
  EXPECT_TRUE(fs::exists(root + "/scenes/Hero 2.vnanim"));
  auto refused = actions[0].Run(doc->Scene()->ID(doc->Scene()->Root()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "editor.command: select the node to animate first");
  auto none = actions[1].Run(hero);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "editor.command: select sprites or a sliced sheet in Assets first");
  // Two sprites selected in the Assets panel (in its order) become the frames of the
  // Hero's clip, as one step of that clip.
  auto* assets = app->AssetsPanel();
  ASSERT_NE(assets, nullptr);
  auto* pipe = app->Context()->Pipeline;
  const auto walk1 = pipe->Lookup("assets/walk1.png").first, walk2 = pipe->Lookup("assets/walk2.png").first;
  assets->Reveal("assets/walk2.png");
  assets->press(walk1, 2);  // Ctrl adds the other
  ASSERT_EQ(assets->Selection(), (std::vector<core::ids::AssetID>{walk1, walk2}));
  auto flip = actions[1].Run(hero);
  ASSERT_TRUE(flip) << flip.error().Text();
  const std::string clip = clitest::ReadFile(root + "/scenes/Hero.vnanim");
  const size_t first = clip.find(walk1.String()), second = clip.find(walk2.String());
  ASSERT_NE(first, std::string::npos) << clip;
  ASSERT_NE(second, std::string::npos) << clip;
  EXPECT_LT(first, second) << "the frames follow the panel's order";
  s->Close();
}

// A sound opens in the audio clip editor: its document's page shows the information line,
// the waveform from the preview service's peaks, the transport and the import fields.
TEST_F(EditorEndToEnd, ASoundOpensInTheAudioClipEditor) {
  fs::create_directories(root + "/assets");
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t frames = 24000;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = int16_t(12000.0 * std::sin(double(i) * 0.02) * (1.0 - double(i) / frames));
    wav.push_back(uint8_t(uint16_t(v) & 0xff));
    wav.push_back(uint8_t(uint16_t(v) >> 8));
  }
  const uint32_t data = frames * 2, riff = uint32_t(wav.size() - 8);
  std::memcpy(&wav[40], &data, 4);
  std::memcpy(&wav[4], &riff, 4);
  std::ofstream(root + "/assets/beep.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  std::ofstream(root + "/assets/beep.wav.meta")
      << "meta version=1 {\n  id=\"a0d10000000000000000000000000001\"\n  importer=\"audio\"\n  settings {}\n}\n";
  auto s = open(false, "assets/beep.wav");
  ASSERT_TRUE(s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto [beep, known] = s->App->Context()->Pipeline->Lookup("assets/beep.wav");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(beep);
  ASSERT_NE(doc, nullptr) << "the sound opened no document";
  EXPECT_EQ(doc->Handler, "audio.clip");
  const std::string panel = editor::ext::DocumentPanelID(beep);
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  // The peaks are computed in the background; a few frames later the waveform is drawn.
  auto* previews = dynamic_cast<editor::core::preview::Service*>(s->App->Context()->Thumbs.get());
  ASSERT_NE(previews, nullptr);
  for (int i = 0; i < 300 && !previews->Peaks(beep, 256).second; ++i) {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/audio-clip-panel.png");
  s->Close();
}

// The Audio Mixer panel is reachable from the workspace; until play mode ran with its play
// document active it says that the audio output is not open.
TEST_F(EditorEndToEnd, TheAudioMixerPanelOpens) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ws = s->App->Workspace();
  ASSERT_TRUE(ws->Has("audio.mixer"));
  ws->Show("audio.mixer");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "audio.mixer", "src/cmd/vorn/cli/testdata/audio-mixer-panel.png");
  s->Close();
}

// The physics editor part on Mesa: a scene with a static box, a dynamic circle, a trigger
// and a distance joint between the box and the circle shows their outlines, coloured by
// state, and the joint's link in the Scene View; switching the physics overlay off
// through its command takes them away.
TEST_F(EditorEndToEnd, TheSceneViewShowsThePhysicsOverlayOfCollidersAndJoints) {
  namespace pc = modules::physics::components;
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle box = sc.Create2D(sc.Root(), "Ground");
  sc.SetPosition(box, {0, 2});
  pc::BoxCollider2D* b = scene::Add<pc::BoxCollider2D>(sc, box);
  ASSERT_NE(b, nullptr);
  *b = pc::DefaultBox();
  b->Size = {5, 0.5f};
  const scene::NodeHandle ball = sc.Create2D(sc.Root(), "Ball");
  sc.SetPosition(ball, {-2, -1});
  *scene::Add<pc::Body2D>(sc, ball) = pc::DefaultBody2D();
  scene::Get<pc::Body2D>(sc, ball)->Type = pc::BodyDynamic;
  *scene::Add<pc::CircleCollider2D>(sc, ball) = pc::DefaultCircle();
  const scene::NodeHandle zone = sc.Create2D(sc.Root(), "Zone");
  sc.SetPosition(zone, {2.5f, -1});
  pc::CircleCollider2D* z = scene::Add<pc::CircleCollider2D>(sc, zone);
  *z = pc::DefaultCircle();
  z->Common.IsTrigger = true;
  z->Radius = 0.8f;
  pc::DistanceJoint2D* j = scene::Add<pc::DistanceJoint2D>(sc, box);
  *j = pc::DefaultDistance();
  j->Target.SetNodeRefID(sc.ID(ball));
  sc.UpdateTransforms();
  ctx->Select({});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "scene", "src/cmd/vorn/cli/testdata/physics-overlay-scene.png");
  const e2eSceneImage on = readSceneView(*s);
  ASSERT_TRUE(s->App->Context()->Commands->Run("physics.debug"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage off = readSceneView(*s);
  ASSERT_EQ(on.px.size(), off.px.size());
  EXPECT_NE(on.px, off.px) << "the overlay switch changed nothing";
  s->Close();
}

// The debug editor part's Debug Draw panel in the real editor: registered by the debug
// module's hook, shown from the workspace and drawn with its placeholder while nothing
// plays, compared with the reference image.
TEST_F(EditorEndToEnd, TheDebugDrawPanelShowsItsPlaceholderOutsidePlay) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ws = s->App->Workspace();
  ASSERT_TRUE(ws->Has("debug.panel")) << "the debug editor part registered no panel";
  ws->Show("debug.panel");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "debug.panel", "src/cmd/vorn/cli/testdata/debug-draw-panel.png");
  s->Close();
}

// The particle editor part in the real editor: a selected emitter plays in the Scene view
// (its particles change the view's pixels) and its inspector shows the transport above
// the emitter's sections, compared with the reference image.
TEST_F(EditorEndToEnd, ASelectedEmitterPlaysInTheSceneViewWithItsInspector) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle fx = sc.Create2D(sc.Root(), "Sparks");
  auto* p = scene::Add<modules::particles::ParticleSystem2D>(sc, fx);
  ASSERT_NE(p, nullptr);
  *p = modules::particles::DefaultParticleSystem2D();
  // On demand only, long-lived and still: the preview's burst of 8 stays as it is.
  p->PlayOnStart = false;
  p->Rate = 0;
  p->Bursts.clear();
  p->Lifetime = {100, 100};
  p->Speed = {0, 0};
  p->Gravity = {0, 0};
  p->Size = {0.6f, 0.6f};
  sc.UpdateTransforms();
  ctx->Select({});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage before = readSceneView(*s);
  const core::ids::NodeID one[] = {sc.ID(fx)};
  ctx->Select(one);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  const e2eSceneImage playing = readSceneView(*s);
  ASSERT_EQ(before.px.size(), playing.px.size());
  EXPECT_NE(before.px, playing.px) << "the selected emitter's preview drew nothing";
  ctx->Collapsed["node"] = true;
  ctx->Collapsed["transform"] = true;
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("inspector"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/particle-inspector-panel.png");
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
