// The editor on a new game, opened in a hidden window on a private X server with Mesa's
// software renderer through the same session the `edit` command runs, and the helpers the
// end-to-end files of the editor share: reference images, the scene view's pixels, the
// window's mouse and small fixture assets.
#pragma once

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
#include <functional>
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

namespace vorn::cmd::edite2e {

namespace fs = std::filesystem;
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

  // A headless editor in a child: after its first frame `work` leaves unsaved work (it
  // answers 0, or the exit code that names the step that failed), the editor writes its
  // recovery copies and dies with SIGKILL, as a crashed editor does. *child gets its
  // process ID.
  void killedAfterRecovery(const std::function<int(app::edit::Session&)>& work, pid_t* child = nullptr) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (child != nullptr) *child = pid;
    if (pid == 0) {
      auto s = open(true);
      if (!s || !s->Step()) ::_exit(3);
      if (const int code = work(*s); code != 0) ::_exit(code);
      if (auto [n, err] = s->App->Documents()->WriteRecovery(); err || n == 0) ::_exit(4);
      ::kill(::getpid(), SIGKILL);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
  }

  clitest::Dir d;
  std::string root;
  std::unique_ptr<clitest::Env> env;
  app::Subsystems systems;
};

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

// Compares a PNG with its reference image in the tree, or rewrites the reference when
// VORN_UPDATE_IMAGES=1.
inline void e2eExpectLikeReference(const std::vector<uint8_t>& bytes, const std::string& ref) {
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

// The scene view's target as drawn after a few frames, with the view's pixel of a world
// point; empty when the view has no target.
struct e2eSceneImage {
  std::vector<uint8_t> px;
  int64_t w = 0, h = 0;
  const uint8_t* at(int64_t x, int64_t y) const { return &px[size_t((y * w + x) * 4)]; }
};

inline e2eSceneImage readSceneView(app::edit::Session& s) {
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
inline modules::render2d::SpriteRenderer* templateSprite(scene::Scene& sc, scene::NodeHandle& node) {
  node = sc.Child(sc.Root(), "Sprite");
  if (node.IsZero()) return nullptr;
  return static_cast<modules::render2d::SpriteRenderer*>(
      sc.GetByType(node, sc.Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID));
}

// A panel of the window as the next frame presents it, compared with a reference image
// within a tolerance (VORN_UPDATE_IMAGES=1 rewrites the reference).
inline void e2eComparePanel(app::edit::Session& s, std::string_view panel, const std::string& ref) {
  auto [r, shown] = s.App->Workspace()->Tree->PanelRect(panel);
  ASSERT_TRUE(shown) << panel;
  clitest::ExpectWindowPartLike(s, r, ref);
}

// The Assets panel in the real editor: a folder of textures, a script and a sound shows
// thumbnails and cards (compared with a reference within a tolerance); a texture is
// renamed in place with F2, typed text and Enter; a copy and paste through the window's
// clipboard makes a copy beside it; a batch rename swaps two names; the References panel
// lists the project file for the startup scene; Missing References a scene's lost texture;
// Favorites a starred texture; Search Everywhere opens a file, a node and a command.
inline void e2eWriteTexture(const std::string& path, int w, int h, uint8_t r, uint8_t g, const char* id) {
  format::image::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, {uint8_t((x * r) / w), uint8_t((y * g) / h), 140, 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(path + ".meta") << "meta version=1 {\n  id=\"" << id << "\"\n  importer=\"texture\"\n  settings {}\n}\n";
}

// An animation asset with a fixed identity and a node of the main scene whose component
// refers to it, with the project's metadata brought up to date.
inline void e2eAnimatedNode(const std::string& root, const std::string& rel, const std::string& text, const char* assetID,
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
inline void e2eShowOnNode(app::edit::Session& s, const char* node, std::string_view panel) {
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

// After the first frames of an editor, with the profiler's sampling throttled: the Assets
// panel shown.
inline editor::panels::assets::Panel* e2eAssetsShown(app::edit::Session& s) {
  for (int i = 0; i < 3; ++i)
    if (!s.Step()) return nullptr;
  s.App->ProfilerPanel()->Dependencies().Throttled = [] { return true; };
  s.App->Workspace()->Show("assets");
  return s.App->AssetsPanel();
}

// Frames until the thumbnails made in the background rest (30 s at most), then five more.
inline void e2eUntilPreviewsRest(app::edit::Session& s) {
  for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30);) {
    ASSERT_TRUE(s.Step());
    if (s.App->Previews() != nullptr && !s.App->Previews()->Busy()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.Step());
}

// A mouse event through the window's queue, and two frames to take it in.
inline void e2eMouse(app::edit::Session& s, uint32_t type, int x, int y) {
  SDL_Event ev = clitest::MouseEvent(type, x, y);
  ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
  ASSERT_TRUE(s.Step());
  ASSERT_TRUE(s.Step());
}

}  // namespace vorn::cmd::edite2e
