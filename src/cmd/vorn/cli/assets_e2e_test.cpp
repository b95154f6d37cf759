// The Assets panel of the real editor under a private X server with Mesa: the folder of a
// new game's scenes shows the main scene rendered offscreen through its camera and a
// prefab framed on its own, compared with src/cmd/vorn/cli/testdata/assets-scenes.png
// (VORN_UPDATE_IMAGES=1 rewrites it); the pictures are kept in the project's thumbnail
// store, and a headless editor on the null device gives the same tiles cards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;

class AssetsEndToEnd : public EditorEndToEnd {
 protected:
  void SetUp() override {
    EditorEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A prefab of two sprites beside the main scene, with a fixed identity.
    clitest::WriteFile(root + "/scenes/pair.vnprefab", R"(prefab version=1 {
  node "b0b00000000000000000000000000001" name="Pair" {
    node "b0b00000000000000000000000000002" name="Left" {
      transform {
        position=[-1, 0]
        rotation=0
        scale=[1, 1]
      }
      component "engine.SpriteRenderer" {
        origin=[0.5, 0.5]
        size=[1.5, 1.5]
        tint=#3fa7d6ff
      }
    }
    node "b0b00000000000000000000000000003" name="Right" {
      transform {
        position=[1, 0.5]
        rotation=0
        scale=[1, 1]
      }
      component "engine.SpriteRenderer" {
        origin=[0.5, 0.5]
        size=[1, 2]
        tint=#e8c547ff
      }
    }
  }
}
)");
    clitest::WriteFile(root + "/scenes/pair.vnprefab.meta",
                       "meta version=1 {\n  id=\"b0b00000000000000000000000000000\"\n  importer=\"prefab\"\n  settings {}\n}\n");
  }

  // The Assets panel maximised on the scenes folder, stepped until the previews rest.
  static editor::panels::assets::Panel* showScenes(app::edit::Session& s) {
    auto* ws = s.App->Workspace();
    auto* panel = s.App->AssetsPanel();
    if (panel == nullptr) return nullptr;
    ws->Show("assets");
    EXPECT_TRUE(ws->Tree->Maximize("assets"));
    panel->SetFolder("scenes");
    for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60);) {
      EXPECT_TRUE(s.Step());
      if (s.App->Previews() != nullptr && !s.App->Previews()->Busy()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.Step());
    return panel;
  }
};

TEST_F(AssetsEndToEnd, TheScenesFolderShowsSceneAndPrefabThumbnailsRenderedOffscreen) {
  auto s = open();
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* panel = showScenes(*s);
  ASSERT_NE(panel, nullptr);
  auto* pipe = s->App->Context()->Pipeline;
  auto* previews = s->App->Previews();
  for (const char* path : {"scenes/main.vnscene", "scenes/pair.vnprefab"}) {
    SCOPED_TRACE(path);
    auto [id, known] = pipe->Lookup(path);
    ASSERT_TRUE(known);
    auto st = previews->StatusOf(id);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->St, editor::core::preview::Service::Ready) << st->Reason;
    EXPECT_TRUE(st->Reason.empty()) << st->Reason;
    EXPECT_TRUE(fs::exists(root + "/.vorn/cache/thumbs/" + st->Key + ".png")) << "kept in the thumbnail store";
    EXPECT_TRUE(panel->TileRect(id).second) << "the tile was drawn";
  }
  e2eComparePanel(*s, "assets", "src/cmd/vorn/cli/testdata/assets-scenes.png");
  s->Close();
}

TEST_F(AssetsEndToEnd, OnTheNullDeviceScenesGetCards) {
  auto s = open(true);
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_NE(showScenes(*s), nullptr);
  auto [id, known] = s->App->Context()->Pipeline->Lookup("scenes/main.vnscene");
  ASSERT_TRUE(known);
  auto st = s->App->Previews()->StatusOf(id);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->St, editor::core::preview::Service::Ready);
  EXPECT_EQ(st->Reason, "GPU preview unavailable in this session") << "a card that says why";
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
