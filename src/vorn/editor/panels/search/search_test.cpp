#include "vorn/editor/panels/search/search.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::search {
namespace {

namespace errs = vorn::core::errs;

class SearchOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    cmds = core::command::Registry::New();
    for (auto [id, name, cat] : {std::tuple{"scene.frame_selection", "Frame Selection", "Scene"},
                                 {"file.save", "Save", "File"}, {"search.everywhere", "Search Everywhere", "Help"}})
      ASSERT_TRUE(cmds->Register({.ID = id, .Name = name, .Category = cat, .Run = [this, id = std::string(id)]() -> errs::Status {
                                    ran.push_back(id);
                                    return {};
                                  }}));
    overlay = std::make_unique<Overlay>(Deps{.Commands = cmds.get(), .Notices = &ed, .Favorites = &store,
                                             .Env = {.Commands = cmds.get()}});
    overlay->SetContext(&drv.Ctx());
  }
  void frame() {
    drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); });
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (auto i : overlay->Hits()) out.push_back(overlay->Items()[size_t(i)].Label);
    return out;
  }
  vorn::vfs::testing::TempDir dir;
  fav::Store store = fav::Store::Load(dir.path());
  std::unique_ptr<core::command::Registry> cmds;
  core::context::Editor ed;
  ui::uitest::Driver drv{800, 600};
  std::unique_ptr<Overlay> overlay;
  std::vector<std::string> ran;
};

TEST_F(SearchOverlay, ActionsAreRankedByTheFuzzyQueryAndTheTabNarrows) {
  overlay->Open(0);
  frame();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Save", "Frame Selection"})) << "by category, then name; not itself";
  overlay->SetQuery("fr sel");
  frame();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Frame Selection"}));
  overlay->SetTab(TabFiles);
  frame();
  EXPECT_TRUE(labels().empty());
}

TEST_F(SearchOverlay, EnterRunsTheSelectedResultAndClosesCtrlDStarsIt) {
  overlay->SetQuery("save");
  overlay->Open(0);
  frame();
  drv.Key(7, 2);  // Ctrl+D
  frame();
  ASSERT_EQ(store.Items().size(), 1u);
  EXPECT_EQ(store.Items()[0].Command, "file.save");
  // Reopened, the favourite ranks above the action it stands for.
  overlay->Close();
  overlay->Open(0);
  frame();
  ASSERT_EQ(overlay->Hits().size(), 2u);
  EXPECT_EQ(overlay->Items()[size_t(overlay->Hits()[0])].Kind, "favorite");
  drv.Key(40);  // Enter
  frame();
  EXPECT_EQ(ran, (std::vector<std::string>{"file.save"}));
  EXPECT_FALSE(overlay->IsOpen());
}

TEST_F(SearchOverlay, EscapeClosesWithoutRunning) {
  overlay->Open(0);
  frame();
  drv.Key(41);
  frame();
  EXPECT_FALSE(overlay->IsOpen());
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace vorn::editor::panels::search
