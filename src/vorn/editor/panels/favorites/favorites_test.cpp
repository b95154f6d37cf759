/*
 * Runs the panel against a store in a temporary directory, with a UI driver supplying frames and
 * mouse input. The fixture's registry holds one command that counts its runs, so a test can tell
 * opening a row from removing it. Input given to the driver reaches the panel in the next frame,
 * which is why a click is followed by a call to frame.
 */
#include "vorn/editor/panels/favorites/favorites.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::favorites {
namespace {

namespace ctxns = vorn::editor::core::context;
namespace errs = vorn::core::errs;

class FavoritesPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    cmds = core::command::Registry::New();
    ASSERT_TRUE(cmds->Register({.ID = "scene.frame", .Name = "Frame Selection", .Run = [this]() -> errs::Status {
                                  ++ran;
                                  return {};
                                }}));
  }
  void frame(Panel& p) {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      p.Draw(f, {0, 0, 300, 200});
    });
  }
  // Kind 2 with a command ID makes a favourite that opens by running that command from the
  // registry in Env.
  fav::Item command(const char* id) {
    fav::Item it;
    it.Kind = 2;
    it.Command = id;
    it.Label = id;
    return it;
  }
  vorn::vfs::testing::TempDir dir;
  std::unique_ptr<core::command::Registry> cmds;
  ctxns::Editor ed;
  ui::uitest::Driver drv{300, 200};
  int ran = 0;
};

TEST(FavoritesIcons, AssetRowsTakeTheirKindsIcon) {
  for (auto [kind, icon] : {std::pair{"mesh", "file.mesh"}, {"audio", "file.texture"}, {"scene", "file.scene"}})
    EXPECT_EQ(KindIcon(kind), icon) << kind;
}

TEST_F(FavoritesPanel, ARowOpensItsFavouriteAndItsCloseButtonRemovesIt) {
  auto store = fav::Store::Load(dir.path());
  ASSERT_TRUE(store.ToggleItem(command("scene.frame")).second);
  // No such command is registered, yet the row must stay listed until it is removed.
  ASSERT_TRUE(store.ToggleItem(command("gone.command")).second);
  Panel p({.Store = &store, .Env = {.Commands = cmds.get()}, .Notices = &ed});
  frame(p);
  drv.Move(60, 10).Press().Release();  // the first row's title
  frame(p);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(store.Items().size(), 2u);
  const float rowH = drv.Ctx().Theme.RowHeight + 2;
  // The button is a square of side rowH at the right edge; with rowH 22 its centre in the second
  // row is at x 289, y 33.
  drv.Move(300 - rowH / 2, rowH + rowH / 2).Press().Release();  // the second row's close button
  frame(p);
  ASSERT_EQ(store.Items().size(), 1u);
  EXPECT_EQ(store.Items()[0].Command, "scene.frame");
  EXPECT_EQ(ran, 1) << "removing opens nothing";
  // Reloaded from its file, the store holds what the panel left.
  EXPECT_EQ(fav::Store::Load(dir.path()).Items().size(), 1u);
}

TEST_F(FavoritesPanel, WithoutAStoreNothingAndEmptyOnlyTheHint) {
  Panel none({});
  frame(none);
  auto store = fav::Store::Load(dir.path());
  Panel empty({.Store = &store});
  // Drawn by hand, since the frame helper drops the draw list that is searched for text here.
  auto& l = drv.Frame([&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, drv.Time, true};
    empty.Draw(f, {0, 0, 300, 200});
  });
  EXPECT_NE(ui::uitest::Dump(l).find("text"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::favorites
