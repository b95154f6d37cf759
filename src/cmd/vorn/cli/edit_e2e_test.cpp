// The editor on a new game: opened in a hidden window on a private X server with Mesa's
// software renderer, through the same session the `edit` command runs. The screenshot
// mode's editor shot is compared with the reference image; quitting with an unsaved
// scene, a panel that throws and an editor killed with unsaved work are played out.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference; VORN_DOC_SHOT=<file> also writes the shot
// there (the README's editor picture).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <cmath>
#include <fstream>
#include <map>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/batchrename/batchrename.hpp"
#include "vorn/editor/panels/datatable/datatable.hpp"
#include "vorn/editor/core/dataedit/table.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/panels/console/sink.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/menus.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/editor/panels/animator/animator.hpp"
#include "vorn/core/stats/stats.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/project/project.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace shell = vorn::editor::shell;
using clitest::Captured;

class EditorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    env = std::make_unique<clitest::Env>(std::initializer_list<const char*>{
        "DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "VORN_EDITOR_THEME",
        "SDL_AUDIODRIVER"});
    clitest::Env::Set("DISPLAY", display.c_str());
    clitest::Env::Set("LIBGL_ALWAYS_SOFTWARE", "1");
    clitest::Env::Set("XDG_CONFIG_HOME", d.path.c_str());
    clitest::Env::Set("XDG_DATA_HOME", d.path.c_str());
    clitest::Env::Set("XDG_CACHE_HOME", d.path.c_str());
    clitest::Env::Set("VORN_EDITOR_THEME", "dark");
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
    systems = wire();
  }

  std::unique_ptr<app::edit::Session> open(bool headless = false, std::string openPath = {}) {
    return clitest::OpenEditor(root, headless, systems, std::move(openPath));
  }

  // After the first frame: the main scene, marked as changed.
  static bool dirtyMain(app::edit::Session& s) {
    if (!s.Step()) return false;
    auto* doc = s.App->Documents()->Active();
    if (doc == nullptr) return false;
    doc->MarkDirty();
    return true;
  }

  clitest::Dir d;
  std::string root;
  std::unique_ptr<clitest::Env> env;
  app::Subsystems systems;
};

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

// Compares a PNG with its reference image in the tree, or rewrites the reference when
// VORN_UPDATE_IMAGES=1.
void e2eExpectLikeReference(const std::vector<uint8_t>& bytes, const std::string& ref) {
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); u != nullptr && std::string(u) == "1") {
    fs::create_directories(fs::path(ref).parent_path());
    std::ofstream out(ref, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return;
  }
  std::ifstream rin(ref, std::ios::binary);
  ASSERT_TRUE(rin.good()) << "no reference image " << ref << " (run with VORN_UPDATE_IMAGES=1)";
  std::vector<uint8_t> rbytes((std::istreambuf_iterator<char>(rin)), {});
  auto got = platform::clip::DecodeImage(bytes);
  auto want = platform::clip::DecodeImage(rbytes);
  ASSERT_TRUE(got && want);
  ASSERT_EQ(got->Width(), want->Width());
  ASSERT_EQ(got->Height(), want->Height());
  int64_t off = 0;
  for (size_t i = 0; i < got->Pix().size(); ++i)
    if (std::abs(int(got->Pix()[i]) - int(want->Pix()[i])) > 24) ++off;
  // Text and corners may rasterise a little differently from one Mesa to another.
  EXPECT_LT(off, int64_t(got->Pix().size() / 200)) << "the shot differs from " << ref;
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

// The scene view's target as drawn after a few frames, with the view's pixel of a world
// point; empty when the view has no target.
struct e2eSceneImage {
  std::vector<uint8_t> px;
  int64_t w = 0, h = 0;
  const uint8_t* at(int64_t x, int64_t y) const { return &px[size_t((y * w + x) * 4)]; }
};

e2eSceneImage readSceneView(app::edit::Session& s) {
  e2eSceneImage img;
  auto* view = s.App->SceneView();
  auto* t = view != nullptr ? view->RenderTarget() : nullptr;
  if (t == nullptr || s.Engine() == nullptr || s.Engine()->GPU() == nullptr) return img;
  img.w = t->W;
  img.h = t->H;
  img.px.resize(size_t(t->W * t->H * 4));
  if (!s.Engine()->GPU()->ReadPixels(t->Texture, 0, 0, t->W, t->H, img.px)) img.px.clear();
  return img;
}

// The renderer of the new game's "Sprite" node, and the node; null when either is missing.
modules::render2d::SpriteRenderer* templateSprite(scene::Scene& sc, scene::NodeHandle& node) {
  node = sc.Child(sc.Root(), "Sprite");
  if (node.IsZero()) return nullptr;
  return static_cast<modules::render2d::SpriteRenderer*>(
      sc.GetByType(node, sc.Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID));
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
  pid_t pid = ::fork();
  if (pid == 0) {
    auto s = open(true);
    if (!s || !s->Step()) ::_exit(3);
    auto* doc = s->App->Documents()->Active();
    if (doc == nullptr) ::_exit(4);
    doc->MarkDirty();
    if (auto [n, err] = s->App->Documents()->WriteRecovery(); err || n == 0) ::_exit(5);
    ::kill(::getpid(), SIGKILL);
    ::_exit(6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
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

// A panel of the window as the next frame presents it, compared with a reference image
// within a tolerance (VORN_UPDATE_IMAGES=1 rewrites the reference).
void e2eComparePanel(app::edit::Session& s, std::string_view panel, const std::string& ref) {
  auto [r, shown] = s.App->Workspace()->Tree->PanelRect(panel);
  ASSERT_TRUE(shown) << panel;
  clitest::ExpectWindowPartLike(s, r, ref);
}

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

// A data record named on the command line and a material opened by its path, as a search
// result opens it: both go through the shell's document handlers. The data record opens
// in its asset document panel, editable through the data editing service, which binds
// the document; the material in the material editor of the 2D render editor part.
TEST_F(EditorEndToEnd, AssetsOpenThroughTheShellsDocumentHandlers) {
  fs::create_directories(root + "/assets");
  std::ofstream(root + "/assets/boom.vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/stone.vnmat") << "material version=1 shader=asset(\"b1900000000000000000000000000001\") {}\n";
  // Fixed identities, so the panels show the same text on every run.
  auto meta = [&](const char* path, const char* id, const char* importer, int version) {
    std::ofstream(root + "/" + path + ".meta") << "meta version=1 {\n  id=\"" << id << "\"\n  importer=\"" << importer
                                               << "\"\n  importerVersion=" << version << "\n  settings {}\n}\n";
  };
  meta("assets/boom.vndata", "da7a0000000000000000000000000b00", "data", 1);
  meta("assets/stone.vnmat", "5a0e0000000000000000000000000001", "material", 2);
  auto s = open(false, "assets/boom.vndata");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* ws = s->App->Workspace();
  auto [record, known] = ctx->Pipeline->Lookup("assets/boom.vndata");
  ASSERT_TRUE(known);
  EXPECT_EQ(record.String(), "da7a0000000000000000000000000b00");
  const std::string recordPanel = editor::ext::DocumentPanelID(record);
  ASSERT_TRUE(ws->Has(recordPanel)) << "the data record opened no panel";
  EXPECT_EQ(ws->Focused(), recordPanel);
  auto* doc = s->App->Documents()->AssetDoc(record);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "editor.data");
  EXPECT_EQ(doc->Note, "");
  EXPECT_TRUE(doc->Caps.Has(editor::core::document::CapEditSource));
  ASSERT_TRUE(doc->Binding.Dirty);
  EXPECT_FALSE(doc->Binding.Dirty());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, recordPanel, "src/cmd/vorn/cli/testdata/data-record-panel.png");

  ctx->Open(editor::core::context::Location{.Path = "assets/stone.vnmat", .Target = editor::core::context::TargetAsset});
  auto [stone, found] = ctx->Pipeline->Lookup("assets/stone.vnmat");
  ASSERT_TRUE(found);
  const std::string stonePanel = editor::ext::DocumentPanelID(stone);
  ASSERT_TRUE(ws->Has(stonePanel)) << "the material opened no panel";
  EXPECT_EQ(ws->Focused(), stonePanel);
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone)->Kind, "material");
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone)->Handler, "render2d.material");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  // Closing the panel closes the asset document (it has no unsaved changes).
  auto* closer = ws->Panel(stonePanel).first.get();
  ASSERT_TRUE(closer->ClosesItself());
  closer->RequestClose();
  EXPECT_FALSE(ws->Has(stonePanel));
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone), nullptr);
  s->Close();
}

// A texture named on the command line opens in the image viewer of the 2D render editor
// part: its panel shows the imported pixels on the canvas with the size caption; the
// alpha channel shows the image's alpha as grey.
TEST_F(EditorEndToEnd, ATextureOpensInTheImageViewer) {
  fs::create_directories(root + "/assets");
  format::image::Image img(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      img.Set(x, y, {uint8_t(x * 16), uint8_t(y * 32), 160, uint8_t(x < 8 ? 255 : 64)});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/brick.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/brick.png.meta")
      << "meta version=1 {\n  id=\"b41c0000000000000000000000000001\"\n  importer=\"texture\"\n  settings {}\n}\n";
  auto s = open(false, "assets/brick.png");
  ASSERT_TRUE(s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto [brick, known] = s->App->Context()->Pipeline->Lookup("assets/brick.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(brick);
  ASSERT_NE(doc, nullptr) << "the texture opened no document";
  EXPECT_EQ(doc->Handler, "render2d.image");
  auto* ws = s->App->Workspace();
  const std::string panel = ws->Focused();
  ASSERT_TRUE(ws->Has(panel));
  EXPECT_NE(panel.find(brick.String()), std::string::npos) << panel;
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/image-viewer-panel.png");
  // The document's view state: switching to the alpha channel shows it as grey, and the
  // caption names the image's size and zoom.
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->caption.starts_with("16 \u00d7 8  \u00b7  ")) << st->caption;
  st->channel = modules::render2d::editor::ChannelA;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(st->display.channel, modules::render2d::editor::ChannelA);
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/image-viewer-alpha.png");
  s->Close();
}

// Headless (null device): an import setting edited in the image viewer is one undoable
// step of the texture's metadata document; saving writes it, the pipeline imports the
// texture again and the viewer's state reloads with the new setting.
TEST_F(EditorEndToEnd, AnImageViewerSettingIsOneStepAndReloadsAfterSaving) {
  fs::create_directories(root + "/assets");
  format::image::Image img(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img.Set(x, y, {uint8_t(60 * x), 90, uint8_t(60 * y), 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/tile.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/relief.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/relief.png.meta")
      << "meta version=1 {\n  id=\"4e190000000000000000000000000003\"\n  importer=\"texture\"\n  settings {\n"
         "    role=\"normal\"\n  }\n}\n";
  auto s = open(true, "assets/tile.png");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [tile, known] = ctx->Pipeline->Lookup("assets/tile.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(tile);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Handler, "render2d.image");
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(doc->Metadata, nullptr);
  const std::string before = doc->Metadata->Code->Bytes();
  scene::mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = "filter";
  op.Value = format::vntext::Ident("linear");
  op.HasValue = true;
  st->mutate(*ctx, *doc, "filter", true, true, true, std::span<const scene::mutate::Op>(&op, 1));
  EXPECT_EQ(st->message, "");
  EXPECT_TRUE(doc->Dirty());
  const std::string after = doc->Metadata->Code->Bytes();
  EXPECT_NE(after.find("filter"), std::string::npos) << after;
  // One step: one undo brings the text back and there is nothing more to undo.
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), before);
  EXPECT_FALSE(doc->Metadata->Code->CanUndo());
  ASSERT_TRUE(doc->Metadata->Code->Redo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), after);
  // The source pixels are never written; the metadata is, once saved.
  st->save(*ctx, *doc);
  EXPECT_EQ(st->message, "");
  EXPECT_TRUE(st->saved);
  EXPECT_FALSE(doc->Dirty());
  std::ifstream meta(root + "/assets/tile.png.meta");
  const std::string disk((std::istreambuf_iterator<char>(meta)), {});
  EXPECT_NE(disk.find("linear"), std::string::npos) << disk;
  // The watch runs only in the editor's own loop: import as it would, on this thread.
  const uint64_t rev = ctx->AssetRev;
  auto batch = s->Host->Pipeline->ImportAll();
  ASSERT_TRUE(batch) << batch.error().Text();
  s->applyBatch(*batch);
  ASSERT_NE(ctx->AssetRev, rev) << "the saved setting was never imported";
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(st->assetRevision, ctx->AssetRev) << "the viewer did not reload";
  ASSERT_TRUE(st->meta);
  const format::vntext::Value* filter = st->meta->Settings.Get("filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Ident(), "linear");
  // A surface channel linked to a compatible normal map is one step of its own too.
  auto [normal, hasNormal] = ctx->Pipeline->Lookup("assets/relief.png");
  ASSERT_TRUE(hasNormal);
  const std::string saved = doc->Metadata->Code->Bytes();
  const scene::mutate::Op link = scene::mutate::TextureChannel({}, "normal", normal);
  st->mutate(*ctx, *doc, "normal", true, true, true, std::span<const scene::mutate::Op>(&link, 1));
  EXPECT_EQ(st->message, "");
  EXPECT_NE(doc->Metadata->Code->Bytes().find(normal.String()), std::string::npos) << doc->Metadata->Code->Bytes();
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), saved);
  s->Close();
}

// Headless: a height source with "generate_normal" gets its normal candidate from the
// background job, shown as the viewer's third mode; a save after an edit waits for the
// candidate of the edited settings and then writes them.
TEST_F(EditorEndToEnd, AHeightSourcesSaveWaitsForItsNormalCandidate) {
  fs::create_directories(root + "/assets");
  format::image::Image img(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.Set(x, y, {uint8_t(30 * x), uint8_t(30 * x), uint8_t(30 * x), 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/bump.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/bump.png.meta")
      << "meta version=1 {\n  id=\"4e190000000000000000000000000002\"\n  importer=\"texture\"\n  settings {\n"
         "    role=\"height\"\n    generate_normal=true\n  }\n}\n";
  auto s = open(true, "assets/bump.png");
  ASSERT_TRUE(s);
  auto step = [&] {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  step();
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx->Pipeline, nullptr);
  auto [bump, known] = ctx->Pipeline->Lookup("assets/bump.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(bump);
  ASSERT_NE(doc, nullptr);
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->role, "height");
  for (int i = 0; i < 400 && !st->candidate.good; ++i) step();
  ASSERT_TRUE(st->candidate.good) << st->message << st->candidate.err.Text();
  EXPECT_EQ(st->candidate.good->data.Width, 8);
  st->mode = 2;
  const auto shown = st->pixels();
  ASSERT_NE(shown, nullptr) << "source rect " << st->content.SourceRect[2] << "x" << st->content.SourceRect[3];
  EXPECT_EQ(shown->semantic, asset::SemanticNormal);
  // An edit makes the candidate stale; the save waits for the new one.
  scene::mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = "height_strength";
  op.Value = format::vntext::Float32(3);
  op.HasValue = true;
  st->mutate(*ctx, *doc, "height_strength", true, true, true, std::span<const scene::mutate::Op>(&op, 1));
  ASSERT_EQ(st->message, "");
  step();  // the state sees the new metadata revision
  st->save(*ctx, *doc);
  EXPECT_TRUE(st->pendingSave) << st->message;
  EXPECT_TRUE(doc->Dirty());
  for (int i = 0; i < 400 && st->pendingSave; ++i) step();
  EXPECT_FALSE(st->pendingSave);
  EXPECT_TRUE(st->saved) << st->message;
  EXPECT_FALSE(doc->Dirty());
  std::ifstream meta(root + "/assets/bump.png.meta");
  const std::string disk((std::istreambuf_iterator<char>(meta)), {});
  EXPECT_NE(disk.find("height_strength"), std::string::npos) << disk;
  s->Close();
}

// The 2D render editor part's texture drop reaches the template registry the scene view
// drops through: a dropped 16 × 8 texture becomes a sprite node sized by the project's
// pixels per unit, as one undo step.
TEST_F(EditorEndToEnd, ADroppedTextureBecomesASpriteSizedByPixelsPerUnit) {
  fs::create_directories(root + "/assets");
  format::image::Image img(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) img.Set(x, y, {200, 100, 50, 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/plank.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  auto s = open(true);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [plank, known] = ctx->Pipeline->Lookup("assets/plank.png");
  ASSERT_TRUE(known);
  float ppu = 64;
  if (auto v = ctx->Sections->Get("render2d"))
    if (auto st = engine::module::SectionAs<modules::render2d::Settings>(*v); st && st->PixelsPerUnit > 0)
      ppu = float(st->PixelsPerUnit);
  auto [tpl, ok] = s->App->Templates()->ForAsset("texture", scene::Space::TwoD, plank, "plank");
  ASSERT_TRUE(ok) << "no texture drop reached the template registry";
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  const size_t steps = doc->History.Labels(50).first.size();
  auto made = editor::core::templates::InstantiatePlace(*ctx, {}, -1, {}, tpl);
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_EQ(made->size(), 1u);
  EXPECT_EQ(doc->History.Labels(50).first.size(), steps + 1);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle n = sc.Handle(made->front());
  EXPECT_EQ(sc.Name(n), "plank");
  auto* sr = static_cast<modules::render2d::SpriteRenderer*>(
      sc.GetByType(n, sc.Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID));
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->Sprite.AssetRefID(), plank);
  EXPECT_FLOAT_EQ(sr->Size.X, 16 / ppu);
  EXPECT_FLOAT_EQ(sr->Size.Y, 8 / ppu);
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

// The Assets panel in the real editor: a folder of textures, a script and a sound shows
// thumbnails and cards (compared with a reference within a tolerance); a texture is
// renamed in place with F2, typed text and Enter; a copy and paste through the window's
// clipboard makes a copy beside it; a batch rename swaps two names; the References panel
// lists the project file for the startup scene; Missing References a scene's lost texture;
// Favorites a starred texture; Search Everywhere opens a file, a node and a command.
void e2eWriteTexture(const std::string& path, int w, int h, uint8_t r, uint8_t g, const char* id) {
  format::image::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, {uint8_t((x * r) / w), uint8_t((y * g) / h), 140, 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(path + ".meta") << "meta version=1 {\n  id=\"" << id << "\"\n  importer=\"texture\"\n  settings {}\n}\n";
}

TEST_F(EditorEndToEnd, TheAssetsPanelShowsThumbnailsRenamesInPlaceAndPastesACopy) {
  fs::create_directories(root + "/assets/ui");
  e2eWriteTexture(root + "/assets/brick.png", 32, 32, 255, 90, "b41c0000000000000000000000000002");
  e2eWriteTexture(root + "/assets/sky.png", 64, 32, 60, 200, "b41c0000000000000000000000000003");
  std::ofstream(root + "/scenes/broken.vnscene")
      << "scene version=1 {\n  node \"" << std::string(32, '9')
      << "\" name=\"Ghost\" {\n    component \"engine.SpriteRenderer\" { sprite=asset(\"0badc0de000000000000000000000001\") }\n  }\n}\n";
  for (const char* x : {"x1", "x2"})
    std::ofstream(root + "/assets/ui/" + x + ".vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/notes.vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/notes.vndata.meta")
      << "meta version=1 {\n  id=\"da7a0000000000000000000000000c00\"\n  importer=\"data\"\n  importerVersion=1\n  settings {}\n}\n";
  auto s = open();
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  s->App->ProfilerPanel()->Dependencies().Throttled = [] { return true; };
  auto* ws = s->App->Workspace();
  auto* panel = s->App->AssetsPanel();
  ASSERT_NE(panel, nullptr);
  ws->Show("assets");
  // Maximised, the panel shows its folder tree beside the grid.
  ASSERT_TRUE(ws->Tree->Maximize("assets"));
  panel->SetFolder("assets");
  // The thumbnails are made in the background: step until the previews rest.
  for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30);) {
    ASSERT_TRUE(s->Step());
    if (s->App->Previews() != nullptr && !s->App->Previews()->Busy()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->Step());
  auto* pipe = s->App->Context()->Pipeline;
  auto [brick, known] = pipe->Lookup("assets/brick.png");
  ASSERT_TRUE(known);
  auto [tile, drawn] = panel->TileRect(brick);
  ASSERT_TRUE(drawn) << "the brick's tile was not drawn";
  e2eComparePanel(*s, "assets", "src/cmd/vorn/cli/testdata/assets-panel.png");

  auto push = [&](SDL_Event ev) {
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    ASSERT_TRUE(s->Step());
  };
  auto mouse = [&](uint32_t type, float x, float y) { push(clitest::MouseEvent(type, int(x), int(y))); };
  auto key = [&](SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) push(clitest::KeyEvent(type, code, sym, mod));
  };
  const float cx = tile.Tile.X + tile.Tile.W / 2, cy = tile.Tile.Y + 20;
  mouse(SDL_MOUSEMOTION, cx, cy);
  mouse(SDL_MOUSEBUTTONDOWN, cx, cy);
  mouse(SDL_MOUSEBUTTONUP, cx, cy);
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->Selection(), (std::vector<core::ids::AssetID>{brick}));
  key(SDL_SCANCODE_F2, SDLK_F2);
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->Renaming(), brick);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "wall");
  push(text);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/wall.png"));
  EXPECT_FALSE(fs::exists(root + "/assets/brick.png"));
  EXPECT_EQ(pipe->PathOf(brick).first, "assets/wall.png");

  // Copy, then paste into assets/ui: the file list goes through the window's clipboard.
  ASSERT_TRUE(s->App->Commands()->Run("assets.copy"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(panel->Paste("assets/ui"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/ui/wall.png"));
  EXPECT_EQ(panel->Folder(), "assets/ui");

  // A batch rename from the panel's hook swaps two names through temporary ones.
  auto [x1, has1] = pipe->Lookup("assets/ui/x1.vndata");
  auto [x2, has2] = pipe->Lookup("assets/ui/x2.vndata");
  ASSERT_TRUE(has1 && has2);
  panel->Dependencies().BatchRename({x1, x2});
  auto* dlg = s->App->BatchRename();
  ASSERT_TRUE(dlg->Active());
  dlg->Rule().Pattern = "x{n}";
  dlg->SetNumbers(2, -1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(dlg->CanApply());
  {
    const auto win = s->App->UI()->Size();
    const float w = std::min(win.X - 40, 720.0f), h = std::min(win.Y - 60, 520.0f);
    clitest::ExpectWindowPartLike(*s, {(win.X - w) / 2, std::max(0.1f * win.Y, 20.0f), w, h},
                                  "src/cmd/vorn/cli/testdata/batch-rename-dialog.png");
  }
  ASSERT_TRUE(dlg->Apply());
  key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_FALSE(dlg->Active());
  EXPECT_EQ(pipe->PathOf(x1).first, "assets/ui/x2.vndata");
  EXPECT_EQ(pipe->PathOf(x2).first, "assets/ui/x1.vndata");

  // Batch Rename Nodes… opens the same dialog on the scene's selected nodes.
  {
    auto* doc = s->App->Documents()->Active();
    ASSERT_NE(doc, nullptr);
    scene::Scene& sc = *doc->Scene();
    const scene::NodeHandle first = sc.FirstChild(sc.Root());
    const scene::NodeHandle second = sc.NextSibling(first);
    ASSERT_FALSE(first.IsZero() || second.IsZero()) << "the new game's scene has two top nodes";
    const core::ids::NodeID two[] = {sc.ID(first), sc.ID(second)};
    s->App->Context()->Select(two);
    ASSERT_TRUE(s->App->Commands()->Enabled("edit.batch_rename"));
    ASSERT_TRUE(s->App->Commands()->Run("edit.batch_rename"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    ASSERT_TRUE(dlg->Active());
    EXPECT_EQ(dlg->Rule().Pattern, "{name}") << "the assets' rule is not carried over";
    ASSERT_EQ(dlg->Rows().size(), 2u);
    EXPECT_EQ(dlg->Rows()[0].From, sc.Name(first));
    EXPECT_EQ(dlg->Rows()[1].From, sc.Name(second));
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    EXPECT_FALSE(dlg->Active());
    s->App->Context()->Select({});
  }

  // Find References on the main scene: the project file names it as the startup scene.
  ws->Tree->Restore();
  panel->Reveal("scenes/main.vnscene");
  ASSERT_TRUE(s->App->Commands()->Run("assets.find_references"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(ws->Visible("references"));
  ASSERT_TRUE(ws->Tree->Maximize("references"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "references", "src/cmd/vorn/cli/testdata/references-panel.png");

  // Missing References lists the scene that refers to an asset that is gone.
  ws->Tree->Restore();
  ws->Show("missing_references");
  ASSERT_TRUE(ws->Tree->Maximize("missing_references"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "missing_references", "src/cmd/vorn/cli/testdata/missing-references-panel.png");

  // The renamed texture starred from the asset menu's store shows in Favorites.
  ASSERT_NE(panel->Dependencies().Favorites, nullptr);
  ASSERT_TRUE(panel->Dependencies().Favorites->Toggle({.Kind = 0, .Label = "wall.png", .Asset = brick}));
  ws->Tree->Restore();
  ws->Show("favorites");
  ASSERT_TRUE(ws->Tree->Maximize("favorites"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "favorites", "src/cmd/vorn/cli/testdata/favorites-panel.png");
  ws->Tree->Restore();

  // Search Everywhere finds and opens a file, a node and a command, typed into its field.
  auto search = [&](const char* typed) {
    ASSERT_TRUE(s->App->Commands()->Run("search.everywhere"));
    ASSERT_TRUE(s->Step());
    // The field opens with the last query selected: typing replaces it.
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::snprintf(t.text.text, sizeof t.text.text, "%s", typed);
    push(t);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  };
  search("sky.png");
  {
    const auto win = s->App->UI()->Size();
    const float w = std::min(win.X - 40, 680.0f), h = std::min(win.Y - 60, 460.0f);
    clitest::ExpectWindowPartLike(*s, {(win.X - w) / 2, std::max(0.12f * win.Y, 20.0f), w, h},
                                  "src/cmd/vorn/cli/testdata/search-overlay.png");
  }
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [sky, hasSky] = pipe->Lookup("assets/sky.png");
  ASSERT_TRUE(hasSky);
  EXPECT_NE(s->App->Documents()->AssetDoc(sky), nullptr) << "the file opened";
  search("Sprite");
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_EQ(ctx->Selected().size(), 1u);
  auto* main = s->App->Documents()->Find("scenes/main.vnscene");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Scene()->Name(main->Scene()->Handle(ctx->Selected()[0])), "Sprite");
  search("Maximize Panel");
  const std::string before(ws->Tree->Maximized());
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_NE(std::string(ws->Tree->Maximized()), before) << "the command ran";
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

// The editor in Russian: VORN_LANG=ru chooses the language at start-up, as the user's
// shell would; the process-wide bundle is set back to English afterwards.
class RussianEditor : public EditorEndToEnd {
 protected:
  void SetUp() override {
    EditorEndToEnd::SetUp();
    clitest::Env::Set("VORN_LANG", "ru");
  }
  void TearDown() override {
    i18n::Default().SetDev(false);
    i18n::Default().SetLanguage("en");
  }
  clitest::Env lang{"VORN_LANG"};
};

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
  for (const auto& p : s->App->Workspace()->Panels()) (void)p->Title();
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
  if (s->App->Commands()->Get("scene.frame_selection").second)
    ASSERT_TRUE(s->App->Commands()->Run("scene.frame_selection"));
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

// The material editor in the real editor on Mesa: a project material of a shader made
// from the new-shader template opens in its document panel, whose body is the material
// view with the shader's parameter and the offscreen preview of the material.
TEST_F(EditorEndToEnd, AMaterialOpensInTheMaterialEditorWithItsPreview) {
  fs::create_directories(root + "/assets/shaders");
  fs::create_directories(root + "/assets/materials");
  std::ofstream(root + "/assets/shaders/glow.vnshader") << modules::render2d::editor::kShaderTemplate;
  std::ofstream(root + "/assets/shaders/glow.vnshader.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000002\"\n  importer=\"shader\"\n  settings {}\n}\n";
  std::ofstream(root + "/assets/materials/glow.vnmat")
      << "material version=1 shader=asset(\"5a0e0000000000000000000000000002\") {\n  params {\n    Opacity=0.5\n  }\n}\n";
  std::ofstream(root + "/assets/materials/glow.vnmat.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000003\"\n  importer=\"material\"\n  settings {}\n}\n";
  auto s = open(false, "assets/materials/glow.vnmat");
  ASSERT_TRUE(s);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [glow, known] = ctx->Pipeline->Lookup("assets/materials/glow.vnmat");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(glow);
  ASSERT_NE(doc, nullptr) << "the material opened no document";
  EXPECT_EQ(doc->Handler, "render2d.material");
  const std::string panel = editor::ext::DocumentPanelID(glow);
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  EXPECT_TRUE(ctx->Problems == nullptr || ctx->Problems->Collect().List.empty());
  // Maximised, the panel shows the whole view down to the preview.
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/material-editor-panel.png");
  s->Close();
}

// The engine's post-processing material opens in the built-in material view, its preview
// the material run as a full-screen pass over the sixteen tiles of the sample scene.
TEST_F(EditorEndToEnd, APostProcessingMaterialPreviewsOverTheSampleScene) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  const core::ids::AssetID tint = asset::BuiltinID(0xc08);
  auto doc = ctx->OpenAsset(tint);
  ASSERT_TRUE(doc) << doc.error().Text();
  const std::string panel = editor::ext::DocumentPanelID(tint);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/material-postfx-panel.png");
  s->Close();
}

// The Create menu offers the new shader, include and material; a material with
// its own shader is written byte for byte from the templates and imported; an unsaved
// broken edit of that shader, once the material's editor shows it, is a SHD001 problem
// at its line, gone again when the text is mended.
TEST_F(EditorEndToEnd, TheCreateMenuMakesShadersIncludesAndMaterialsFromTemplates) {
  auto s = open(false);
  ASSERT_TRUE(s);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  std::vector<std::string> keys;
  for (const auto& a : ctx->CreateActions->All())
    if (a.Key.starts_with("render2d.")) keys.push_back(a.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"render2d.shader", "render2d.shader-include", "render2d.material",
                                            "render2d.material-from-shader", "render2d.pixel_art", "render2d.png"}));
  auto run = [&](std::string_view key, std::vector<std::string> values) {
    for (const auto& a : ctx->CreateActions->All())
      if (a.Key == key) ASSERT_TRUE(a.RunInFolder ? a.RunInFolder("assets/fx") : a.Run({}));
    auto qs = ctx->TakeQuestions();
    ASSERT_EQ(qs.size(), 1u) << key;
    ASSERT_TRUE(qs[0].Submit);
    qs[0].Submit(values);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  };
  auto slurp = [&](const std::string& rel) {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  run("render2d.shader-include", {"assets/fx/common.glsl"});
  EXPECT_EQ(slurp("assets/fx/common.glsl"), modules::render2d::editor::kShaderIncludeTemplate);
  run("render2d.material", {"assets/fx/Glow.vnmat"});
  EXPECT_EQ(slurp("assets/shaders/Glow.vnshader"), modules::render2d::editor::kShaderTemplate);
  auto [shader, hasShader] = ctx->Pipeline->Lookup("assets/shaders/Glow.vnshader");
  ASSERT_TRUE(hasShader) << "the new shader was not imported";
  EXPECT_EQ(slurp("assets/fx/Glow.vnmat"), modules::render2d::editor::materialTemplate(shader));
  auto [material, hasMaterial] = ctx->Pipeline->Lookup("assets/fx/Glow.vnmat");
  ASSERT_TRUE(hasMaterial);
  ASSERT_NE(ctx->Runtime, nullptr);
  EXPECT_NE(ctx->Runtime->Shader(shader), nullptr) << "the template shader did not import";

  auto shd001 = [&]() -> std::optional<engine::problems::Diagnostic> {
    if (ctx->Problems == nullptr) return std::nullopt;
    for (const auto& d : ctx->Problems->Collect().List)
      if (d.Code == "SHD001" && d.Subject.Asset == shader) return d;
    return std::nullopt;
  };
  auto script = ctx->Docs->OpenScript("assets/shaders/Glow.vnshader");
  ASSERT_TRUE(script);
  auto* code = (*script)->Code.get();
  const int64_t at = code->LineStart(5);
  code->Replace(at, code->LineEnd(5) - at, "uniform float Opacity = 1.0;");
  // The material's editor compiles its shader's current source.
  ctx->Open(editor::core::context::Location{.Path = "assets/fx/Glow.vnmat", .Target = editor::core::context::TargetAsset});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Workspace()->Has(editor::ext::DocumentPanelID(material)));
  auto problem = shd001();
  ASSERT_TRUE(problem) << "the broken shader gave no SHD001 problem";
  EXPECT_EQ(problem->Subject.File, "assets/shaders/Glow.vnshader");
  EXPECT_EQ(problem->Subject.Line, 6);
  ASSERT_TRUE(code->Undo());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_FALSE(shd001()) << "the mended shader kept its problem";
  s->Close();
}

// The lighting editor and the post-processing inspector on Mesa: a selected spot light
// shows its range circle, cones and handles in the Scene View and its own fields and help
// in the inspector; a node with an effect stack
// shows the stack by phase in the inspector, each effect with its status line, the
// colour grading with its LUT picker and the custom effect with its material picker.
TEST_F(EditorEndToEnd, ALightsGizmoAndACamerasEffectStackShowInTheEditor) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle lightNode = sc.Create2D(sc.Root(), "Light");
  auto* light = scene::Add<modules::render2d::Light2D>(sc, lightNode);
  ASSERT_NE(light, nullptr);
  *light = modules::render2d::DefaultLight2D();
  light->Type = render::lighting::TypeSpot;
  light->Range = 0.8f;
  light->InnerAngle = 0.6f;
  light->OuterAngle = 1.2f;
  sc.UpdateTransforms();
  const core::ids::NodeID one[] = {sc.ID(lightNode)};
  ctx->Select(one);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "scene", "src/cmd/vorn/cli/testdata/lighting-gizmo-scene.png");
  // Its inspector shows the fields a spot light uses (no elevation, no cookie) and its
  // help texts.
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("inspector"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/lighting-inspector-panel.png");
  ASSERT_FALSE(s->App->Workspace()->ToggleMaximize("inspector")) << "restored, so the stack's shot maximizes it again";

  // A node of its own, so the stack is not below the camera's fields.
  const scene::NodeHandle camera = sc.Create2D(sc.Root(), "Effects");
  auto* post = scene::Add<modules::render2d::PostProcess>(sc, camera);
  ASSERT_NE(post, nullptr);
  *post = modules::render2d::DefaultPostProcess();
  auto reg = render::postfx::NewRegistry();
  for (const char* type : {"postfx.color-grading", "postfx.custom"}) {
    auto in = reg->NewInstance(type, std::string("fixed-") + type);
    ASSERT_TRUE(in);
    post->Effects.push_back(*in);
  }
  const core::ids::NodeID cam[] = {sc.ID(camera)};
  ctx->Select(cam);
  // The node and transform cards folded, so the effects' pickers and status lines show.
  ctx->Collapsed["node"] = true;
  ctx->Collapsed["transform"] = true;
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("inspector"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/postfx-inspector-panel.png");
  s->Close();
}

// A camera-effects preset opens in its own document view: the button to its text and
// its thumbnail, the stack run over the post-processing sample scene.
TEST_F(EditorEndToEnd, ACameraEffectsPresetOpensWithItsRenderedThumbnail) {
  fs::create_directories(root + "/assets/presets");
  std::ofstream(root + "/assets/presets/fx.vnpreset")
      << "prefab version=1 {\n  node \"c12db01abd8c613f43f58479be014683\" name=\"fx\" enabled=true layers=1 {\n"
         "    component \"render2d.PostProcess\" version=1 {\n      enabled=true\n"
         "      effects=[{ typeID=\"postfx.vignette\" instanceID=\"v1\" enabled=true version=1 parameters=[{ "
         "name=\"Intensity\" kind=float value=[0.9, 0, 0, 0] }] }, { typeID=\"postfx.pixelate\" instanceID=\"p1\" "
         "enabled=true version=1 parameters=[] }]\n    }\n  }\n}\n";
  std::ofstream(root + "/assets/presets/fx.vnpreset.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000009\"\n  importer=\"preset\"\n  settings {}\n}\n";
  auto s = open(false, "assets/presets/fx.vnpreset");
  ASSERT_TRUE(s);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [fx, known] = ctx->Pipeline->Lookup("assets/presets/fx.vnpreset");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(fx);
  ASSERT_NE(doc, nullptr) << "the preset opened no document";
  EXPECT_EQ(doc->Handler, "render2d.postfx-preset");
  ASSERT_NE(doc->Source, nullptr);
  EXPECT_TRUE(doc->Source->ExplicitSave);
  ASSERT_TRUE(doc->Source->ValidateSave);
  // A text that is no camera-effects preset is not saved.
  EXPECT_FALSE(doc->Source->ValidateSave("prefab {\n}\n"));
  EXPECT_TRUE(doc->Source->ValidateSave(doc->Source->Code->Bytes()));
  const std::string panel = editor::ext::DocumentPanelID(fx);
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  bool thumb = false;
  for (int i = 0; i < 60 && !thumb; ++i) {
    ASSERT_TRUE(s->Step());
    thumb = ctx->Thumbs->ByID(fx).second;
  }
  ASSERT_TRUE(thumb) << "the preset's thumbnail was never rendered";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/postfx-preset-panel.png");
  s->Close();
}

// A drawing named on the command line opens in the pixel-art panel, which switches the
// editor to the "art" workspace; the canvas shows the drawing with its pixel grid and the
// outline of a rectangle selection.
TEST_F(EditorEndToEnd, ADrawingOpensInThePixelArtPanel) {
  fs::create_directories(root + "/assets");
  auto drawing = art::New(16, 12, "rgba", {});
  ASSERT_TRUE(drawing);
  {
    const art::Info info = (*drawing)->GetInfo();
    auto edit = (*drawing)->Begin(info.Revision, "draw");
    ASSERT_TRUE(edit);
    art::Brush b;
    b.Size = 1;
    b.Paint.Color = {232, 57, 81, 255};
    ASSERT_TRUE((*edit)->Shape(info.Cels[0].Id, "rectangle", {1, 1}, {14, 10}, b, nullptr, true));
    b.Paint.Color = {255, 219, 110, 255};
    ASSERT_TRUE((*edit)->Shape(info.Cels[0].Id, "line", {2, 2}, {13, 9}, b, nullptr, false));
    auto change = (*edit)->Prepare();
    ASSERT_TRUE(change && *change);
    ASSERT_TRUE((*change)->Apply());
  }
  auto bytes = (*drawing)->Encode();
  ASSERT_TRUE(bytes);
  std::ofstream(root + "/assets/hero.vnart", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  std::ofstream(root + "/assets/hero.vnart.meta")
      << "meta version=1 {\n  id=\"a7700000000000000000000000000001\"\n  importer=\"artsource\"\n  settings {}\n}\n";
  auto s = open(false, "assets/hero.vnart");
  ASSERT_TRUE(s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto [hero, known] = s->App->Context()->Pipeline->Lookup("assets/hero.vnart");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(hero);
  ASSERT_NE(doc, nullptr) << "the drawing opened no document";
  EXPECT_EQ(doc->Handler, "render2d.art");
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  auto* ws = s->App->Workspace();
  const std::string panel = "render2d.art/" + hero.String();
  ASSERT_TRUE(ws->Has(panel));
  EXPECT_EQ(ws->Focused(), panel);
  EXPECT_EQ(ws->Current().ID, "art");
  const art::Point corners[2] = {{4, 3}, {11, 8}};
  ASSERT_TRUE(model->Session->SetSelection("rectangle", corners, 0));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/pixel-art-panel.png");

  // The "art" workspace lays the canvas out among nine of the art docks (some as tabs
  // behind others), all showing the drawing; the other three open from the layout too.
  for (const char* id : {"art.tools", "art.options", "art.timeline", "art.layers", "art.palette", "art.color",
                         "art.channels", "art.preview", "art.properties"})
    EXPECT_TRUE(ws->Tree->Has(id)) << id;
  ws->Tree->Activate("art.tools");
  ASSERT_TRUE(s->Step());
  auto [all, shown] = ws->Tree->PanelRect(panel);
  ASSERT_TRUE(shown);
  for (const char* id : {"art.tools", "art.options", "art.timeline", "art.layers", "art.palette", "art.color",
                         "art.preview"}) {
    auto [r, in] = ws->Tree->PanelRect(id);
    ASSERT_TRUE(in) << id;
    const float x1 = std::max(all.X + all.W, r.X + r.W), y1 = std::max(all.Y + all.H, r.Y + r.H);
    all.X = std::min(all.X, r.X);
    all.Y = std::min(all.Y, r.Y);
    all.W = x1 - all.X;
    all.H = y1 - all.Y;
  }
  clitest::ExpectWindowPartLike(*s, all, "src/cmd/vorn/cli/testdata/art-workspace.png");
  for (const char* id : {"art.selection", "art.info", "art.asset_preview"}) {
    ws->Show(id);
    ASSERT_TRUE(s->Step());
    EXPECT_TRUE(ws->Tree->Has(id)) << id;
  }
  s->Close();
}

// An animation asset with a fixed identity and a node of the main scene whose component
// refers to it, with the project's metadata brought up to date.
void e2eAnimatedNode(const std::string& root, const std::string& rel, const std::string& text, const char* assetID,
                     const char* importer, const char* nodeID, const char* name, const char* comp, const char* field) {
  fs::create_directories(fs::path(root + "/" + rel).parent_path());
  clitest::WriteFile(root + "/" + rel, text);
  clitest::WriteFile(root + "/" + rel + ".meta", std::string("meta version=1 {\n  id=\"") + assetID +
                                                     "\"\n  importer=\"" + importer +
                                                     "\"\n  importerVersion=1\n  settings {}\n}\n");
  clitest::AddToMainScene(root, std::string("  node \"") + nodeID + "\" name=\"" + name +
                                    "\" enabled=true layers=1 {\n"
                                    "    transform {\n      position=[0, 0]\n      rotation=0\n      scale=[1, 1]\n    }\n"
                                    "    component \"" + comp + "\" {\n      " + field + "=asset(\"" + assetID +
                                    "\")\n    }\n  }\n");
  Captured meta = clitest::Exec({"check", "--ensure-meta"}, root);
  ASSERT_EQ(meta.code, 0) << meta.out << meta.err;
}

// The main scene open with the node selected and the panel shown maximised: the bottom
// dock is too low for the animation panels' content.
void e2eShowOnNode(app::edit::Session& s, const char* node, std::string_view panel) {
  auto& ctx = *s.App->Context();
  ctx.Open(editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.Step());
  const auto id = *core::ids::ParseNodeID(node);
  ctx.Select(std::span<const core::ids::NodeID>(&id, 1));
  auto* ws = s.App->Workspace();
  ASSERT_TRUE(ws->Has(panel)) << panel << " is in the catalogue";
  ws->Show(panel);
  ASSERT_TRUE(ws->ToggleMaximize(panel));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.Step());
}

// A mouse event through the window's queue, and two frames to take it in.
void e2eMouse(app::edit::Session& s, uint32_t type, int x, int y) {
  SDL_Event ev = clitest::MouseEvent(type, x, y);
  ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
  ASSERT_TRUE(s.Step());
  ASSERT_TRUE(s.Step());
}

// The 2D render editor part's "Lighting" page at the end of the profiler panel: the
// renderer's lighting counters of the last frame and the output pass view's checkbox.
TEST_F(EditorEndToEnd, TheProfilersLightingPageShowsTheRenderersCounters) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  bool lighting = false;
  for (const auto& sec : ctx->Profiler->All()) lighting = lighting || sec.Title.En == "Lighting";
  ASSERT_TRUE(lighting) << "the render editors registered no lighting page";
  auto* prof = s->App->ProfilerPanel();
  ASSERT_NE(prof, nullptr);
  // The memory lines above the page read fixed figures, so the picture holds still.
  prof->Dependencies().Memory = [] {
    return editor::panels::profiler::MemStats{.Mapped = 96u << 20, .Live = 0, .Heap = 41u << 20, .Goal = 0,
                                               .Process = 0, .Tasks = 0, .GC = 0};
  };
  prof->SetPaused(true);
  s->App->Workspace()->Show("profiler");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("profiler"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [r, shown] = s->App->Workspace()->Tree->PanelRect("profiler");
  ASSERT_TRUE(shown);
  e2eMouse(*s, SDL_MOUSEMOTION, int(r.X + r.W / 2), int(r.Y + r.H / 2));
  // Wheel down until the page stops moving: the lighting page is the last section.
  float last = -1;
  for (int i = 0; i < 40 && prof->Scroll() != last; ++i) {
    last = prof->Scroll();
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = -5;
    ev.wheel.preciseY = -5;
    ev.wheel.mouseX = int(r.X + r.W / 2);
    ev.wheel.mouseY = int(r.Y + r.H / 2);
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    ASSERT_TRUE(s->Step());
    ASSERT_TRUE(s->Step());
  }
  EXPECT_GT(prof->Scroll(), 0) << "the profiler did not scroll";
  e2eComparePanel(*s, "profiler", "src/cmd/vorn/cli/testdata/profiler-lighting-panel.png");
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
// A data table named on the command line opens in the data table panel: the grid is
// compared with the reference image, a header clicked with the window's mouse sorts it,
// and the table goes out to the CSV file beside it, comes back changed and is saved.
TEST_F(EditorEndToEnd, ADataTableOpensInItsPanelSortsAndGoesThroughCSV) {
  fs::create_directories(root + "/assets/data");
  const std::string path = root + "/assets/data/sounds.vntable";
  clitest::WriteFile(path,
                     "table version=1 type=\"audio.AudioEvent\" {\n"
                     "  row \"boom\" {\n    volume=0.8\n    loop=true\n  }\n"
                     "  row \"click\" {\n    volume=0.2\n  }\n"
                     "  row \"alarm\" {\n    volume=0.5\n    pitch=2\n  }\n"
                     "}\n");
  auto s = open(false, "assets/data/sounds.vntable");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* app = s->App.get();
  auto* panel = app->DataTablePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->Shown(), nullptr) << "the table did not open in its panel";
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds");
  auto* ws = app->Workspace();
  EXPECT_EQ(ws->Focused(), "datatable");
  ASSERT_TRUE(ws->Tree->Maximize("datatable"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  // The Volume column's header, clicked with the window's mouse, sorts the rows by it.
  size_t volume = 0;
  for (size_t k = 0; k < panel->Columns().size(); ++k)
    if (panel->Columns()[k]->Name == "volume") volume = k + 1;
  ASSERT_GT(volume, 0u);
  auto [head, drawn] = panel->HeadRect(int(volume));
  ASSERT_TRUE(drawn);
  const int hx = int(head.X + head.W / 2), hy = int(head.Y + head.H / 2);
  e2eMouse(*s, SDL_MOUSEMOTION, hx, hy);
  e2eMouse(*s, SDL_MOUSEBUTTONDOWN, hx, hy);
  e2eMouse(*s, SDL_MOUSEBUTTONUP, hx, hy);
  EXPECT_EQ(panel->SortColumn(), int(volume));
  auto ids = [&] {
    std::vector<std::string> out;
    for (int i : panel->View()) out.push_back(panel->Shown()->Rows[size_t(i)].ID);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"click", "alarm", "boom"}));
  e2eComparePanel(*s, "datatable", "src/cmd/vorn/cli/testdata/datatable-panel.png");

  // Out to CSV, changed there, back in and saved.
  const size_t notices = app->Context()->Notices().size();
  panel->Act(editor::panels::datatable::ExportCSV);
  ASSERT_GT(app->Context()->Notices().size(), notices);
  EXPECT_EQ(app->Context()->Notices().back().Text, "Exported assets/data/sounds.csv");
  const std::string csvPath = root + "/assets/data/sounds.csv";
  std::string csv = clitest::ReadFile(csvPath);
  ASSERT_NE(csv.find("click"), std::string::npos) << csv;
  const size_t at = csv.find("0.2");
  ASSERT_NE(at, std::string::npos) << csv;
  csv.replace(at, 3, "0.3");
  clitest::WriteFile(csvPath, csv);
  panel->Act(editor::panels::datatable::ImportCSV);
  EXPECT_EQ(app->Context()->Notices().back().Text, "Imported assets/data/sounds.csv");
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds \u2022");
  panel->Act(editor::panels::datatable::SaveTable);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const std::string saved = clitest::ReadFile(path);
  EXPECT_NE(saved.find("volume=0.3"), std::string::npos) << saved;
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds");
  // One Undo gives the imported rows back.
  panel->Act(editor::panels::datatable::UndoStep);
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds \u2022");
  s->Close();
}

// The pixel-art files in the real editor: "asset.new_art" and the Create menu's entries
// are there, the command creates assets/sprite.vnart and opens it in the pixel-art panel,
// whose Save / Export menu and Save As reach the project through the pipeline.
TEST_F(EditorEndToEnd, NewPixelArtFromTheCommandOpensInThePanel) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  bool artEntry = false, pngEntry = false;
  for (const auto& a : ctx->CreateActions->All()) {
    artEntry = artEntry || a.Key == "render2d.pixel_art";
    pngEntry = pngEntry || a.Key == "render2d.png";
  }
  EXPECT_TRUE(artEntry && pngEntry);
  EXPECT_TRUE(s->App->Commands()->Get("asset.import_aseprite").second);
  bool drops = false;
  for (const auto& imp : ctx->ExternalFileImports) drops = drops || imp.Key == "render2d.aseprite";
  EXPECT_TRUE(drops) << "dropped .ase and .aseprite files import";
  ASSERT_TRUE(s->App->Commands()->Get("asset.new_art").second);
  ASSERT_TRUE(s->App->Commands()->Run("asset.new_art"));
  auto qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values[0], "assets/sprite.vnart");
  qs[0].Submit({"assets/sprite.vnart", "24", "16", "indexed"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(fs::exists(root + "/assets/sprite.vnart"));
  ASSERT_TRUE(fs::exists(root + "/assets/sprite.vnart.meta"));
  auto [id, known] = ctx->Pipeline->Lookup("assets/sprite.vnart");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(id);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "render2d.art");
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Session->Document->GetInfo().Canvas.Mode, "indexed");
  EXPECT_TRUE(s->App->Workspace()->Has("render2d.art/" + id.String()));
  // Save As through the editor's command writes a new drawing and opens it.
  ASSERT_TRUE(s->App->Commands()->Run("file.save_as"));
  qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u) << ctx->LastNotice().first.Text;
  EXPECT_EQ(qs[0].Values[0], "assets/sprite-copy.vnart");
  qs[0].Submit(qs[0].Values);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/sprite-copy.vnart"));
  EXPECT_TRUE(ctx->Pipeline->Lookup("assets/sprite-copy.vnart").second);
  s->Close();
}

// An editor killed with unsaved strokes in the untitled drawing of the "art" workspace:
// the next start offers that drawing's recovery, and saving it before recovering or
// discarding is refused.
TEST_F(EditorEndToEnd, AKilledEditorsUntitledDrawingIsOfferedAgain) {
  const auto blank = core::ids::ParseAssetID("e49fba64808b3ec18b53129d8c996c02");
  ASSERT_TRUE(blank);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto s = open(true);
    if (!s || !s->Step()) ::_exit(3);
    if (!s->App->Workspace()->Switch("art")) ::_exit(4);
    for (int i = 0; i < 3; ++i)
      if (!s->Step()) ::_exit(5);
    auto* doc = s->App->Documents()->AssetDoc(*blank);
    if (doc == nullptr) ::_exit(6);
    auto model = editor::core::artedit::FromBinding(*doc);
    if (!model) ::_exit(7);
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    if (!model->Execute(art::Background(), op)) ::_exit(8);
    if (auto [n, err] = s->App->Documents()->WriteRecovery(); err || n == 0) ::_exit(9);
    ::kill(::getpid(), SIGKILL);
    ::_exit(10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  while (!s->App->Modals().empty() && s->App->Modals()[0].kind == shell::modalLock) s->App->answer(0);
  ASSERT_TRUE(s->App->Workspace()->Switch("art"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* doc = s->App->Documents()->AssetDoc(*blank);
  ASSERT_NE(doc, nullptr) << "no untitled drawing";
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->PendingRecovery) << "the recovery is offered";
  auto st = s->App->Context()->SaveAsset(doc);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "art: resolve recovery and finish the current gesture before saving");
  EXPECT_TRUE(s->App->Context()->TakeQuestions().empty());
  ASSERT_TRUE(model->Recover());
  EXPECT_EQ(model->Session->Document->GetInfo().Frames.size(), 2u) << "the stroke came back";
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
