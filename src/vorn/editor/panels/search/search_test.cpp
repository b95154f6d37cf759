/*
 * Drives the overlay through a simulated UI: a test sets a query, opens the box, draws frames and
 * presses keys, then checks the hits, the notices, the favourites store or a text dump of what was
 * drawn. The hits are ranked inside Draw, so a frame has to follow each change before they are
 * read. Only commands, notices and favourites are connected, so rows come from the registered
 * actions and their favourites, plus one setting that a single test adds.
 */
#include "vorn/editor/panels/search/search.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::search {
namespace {

namespace errs = vorn::core::errs;

// Commands record their id in ran instead of doing anything, which lets a test tell which one was
// run, or that none was.
class SearchOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    cmds = core::command::Registry::New();
    // The overlay's own command is registered too, to show that it is kept out of the results.
    for (auto [id, name, cat] : {std::tuple{"scene.frame_selection", "Frame Selection", "Scene"},
                                 {"file.save", "Save", "File"}, {"search.everywhere", "Search Everywhere", "Help"}})
      ASSERT_TRUE(cmds->Register({.ID = id, .Name = name, .Category = cat, .Run = [this, id = std::string(id)]() -> errs::Status {
                                    ran.push_back(id);
                                    return {};
                                  }}));
    overlay = std::make_unique<Overlay>(Deps{.Commands = cmds.get(), .Notices = &ed, .Favorites = &store,
                                             .Env = {.Commands = cmds.get()}});
    // Tests call Open before the first Draw, and Open can start the modal only if it already has a
    // context.
    overlay->SetContext(&drv.Ctx());
  }
  void frame() {
    drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); });
  }
  // Labels in the order shown, read through the hits, not in the order collected.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (auto i : overlay->Hits()) out.push_back(overlay->Items()[size_t(i)].Label);
    return out;
  }
  // The order of these members matters: the overlay comes after the store, registry, editor and
  // driver it points to, so it is destroyed before them.
  vorn::vfs::testing::TempDir dir;
  fav::Store store = fav::Store::Load(dir.path());
  std::unique_ptr<core::command::Registry> cmds;
  core::context::Editor ed;
  ui::uitest::Driver drv{800, 600};
  std::unique_ptr<Overlay> overlay;
  std::vector<std::string> ran;
};

// "Save" comes first as its category File sorts before Scene. The files tab is empty because no
// pipeline is connected.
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

// The query is set before opening and again left alone on reopening, so this also relies on Open
// keeping it.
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
  // Items are gathered only on opening, so the new favourite has no row until now. It then scores
  // 40 more than its plain match, which puts it above the action.
  overlay->Open(0);
  frame();
  ASSERT_EQ(overlay->Hits().size(), 2u);
  EXPECT_EQ(overlay->Items()[size_t(overlay->Hits()[0])].Kind, "favorite");
  drv.Key(40);  // Enter
  frame();
  EXPECT_EQ(ran, (std::vector<std::string>{"file.save"}));
  EXPECT_FALSE(overlay->IsOpen());
}

// The frame before the key is needed, as Draw ignores Escape in the frame in which the modal
// opened.
TEST_F(SearchOverlay, EscapeClosesWithoutRunning) {
  overlay->Open(0);
  frame();
  drv.Key(41);
  frame();
  EXPECT_FALSE(overlay->IsOpen());
  EXPECT_TRUE(ran.empty());
}

// The list says when nothing matched, and the footer counts what is shown beside the
// keys; matched characters are underlined two pixels high.
TEST_F(SearchOverlay, TheFooterCountsTheHitsAndAnEmptyListSaysNothingFound) {
  // Counts the rectangles two pixels high in a dump by the text "x2 #".
  auto bars = [](const std::string& d) {
    size_t n = 0;
    for (size_t at = d.find("x2 #"); at != std::string::npos; at = d.find("x2 #", at + 1)) ++n;
    return n;
  };
  overlay->Open(0);
  std::string dump = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); }));
  // Taken with an empty query, when no character is matched, so later counts can be compared with
  // whatever else in the box is two pixels high.
  const size_t plain = bars(dump);
  EXPECT_NE(dump.find("\"2 result(s)\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"Enter open \u00b7 Ctrl+D favorite \u00b7 Esc close\""), std::string::npos);
  EXPECT_EQ(dump.find("\"Nothing found\""), std::string::npos);
  overlay->SetQuery("fr sel");
  dump = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); }));
  EXPECT_NE(dump.find("\"1 result(s)\""), std::string::npos);
  // The space is dropped from the query, which leaves five matched letters in "Frame Selection".
  EXPECT_EQ(bars(dump), plain + 5) << "one bar under each of f, r, s, e and l\n" << dump;
  overlay->SetQuery("zzz");
  dump = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); }));
  EXPECT_NE(dump.find("\"Nothing found\""), std::string::npos);
  EXPECT_NE(dump.find("\"0 result(s)\""), std::string::npos);
}

// Ctrl+D names the item it starred or unstarred, starred rows carry the star, and what
// cannot be a favourite says so; the store stays as it was for those.
TEST_F(SearchOverlay, FavouritesAreNamedInTheirNoticesAndStarredRowsShowTheStar) {
  // Has to be in place before Open, which is when the settings are asked for. The item sets no
  // favourite, so starring it must be refused.
  overlay->Dependencies().Settings = [] { return std::vector<Item>{Item{.Label = "Gravity", .Detail = "Physics"}}; };
  // Gives an empty string when there are no notices, so a missing one fails the comparison instead
  // of reading from an empty list.
  auto lastNotice = [&] { return ed.Notices().empty() ? std::string() : ed.Notices().back().Text; };
  overlay->SetQuery("Gravity");
  overlay->Open(0);
  frame();
  drv.Key(7, 2);  // Ctrl+D
  frame();
  EXPECT_EQ(lastNotice(), "Only files, nodes and actions can be favorites");
  EXPECT_TRUE(store.Items().empty());
  // No reopening is needed here: a changed query ranks the items already collected.
  overlay->SetQuery("save");
  frame();
  drv.Key(7, 2);
  frame();
  EXPECT_EQ(lastNotice(), "Added Save to Favorites");
  // The row now carries the star (drawn as its letter without an icon atlas) before its kind.
  const std::string dump = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) { overlay->Draw(c); }));
  EXPECT_NE(dump.find("\"S\""), std::string::npos) << dump;
  // The row is still the action, since the items have not been collected again; the same key now
  // finds the favourite in the store and removes it.
  drv.Key(7, 2);
  frame();
  EXPECT_EQ(lastNotice(), "Removed Save from Favorites");
  EXPECT_TRUE(store.Items().empty());
}

// Actions run through the registry's search path; a disabled one only says it is not
// available, and the overlay has closed either way.
TEST_F(SearchOverlay, ADisabledActionIsNotRun) {
  // Registered before Open so that it is collected; a disabled action is still listed and can be
  // chosen.
  ASSERT_TRUE(cmds->Register({.ID = "play.start", .Name = "Play", .Category = "Play", .Enabled = [] { return false; },
                              .Run = [this]() -> errs::Status {
                                ran.push_back("play.start");
                                return {};
                              }}));
  overlay->SetQuery("Play");
  overlay->Open(0);
  frame();
  drv.Key(40);  // Enter
  frame();
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(overlay->IsOpen());
  ASSERT_FALSE(ed.Notices().empty());
  EXPECT_EQ(ed.Notices().back().Text, "This action is not available right now");
}

}  // namespace
}  // namespace vorn::editor::panels::search
