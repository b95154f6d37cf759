// The module's built-in documentation: every page in English and Russian, the reference
// page of vorn/save with its summary, and the sample scene, which saves once and then
// loads that save again and again.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>

#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/savegame/fixture_test.hpp"

namespace vorn::modules::savegame {
namespace {

namespace dc = vorn::engine::module::docscheck;

std::string saveDoc(const std::string& path) { return dc::Read(embedded(), "res/docs/" + path); }

TEST(SaveDocs, EveryPageHasItsRussianTranslation) {
  std::set<std::string> ids;
  for (const auto& [path, bytes] : embedded()) {
    const std::string p(path);
    // The Russian pages end in ".md" as well, so they need their own exclusion; the English pages
    // drive the loop and look up their partners.
    if (!p.starts_with("res/docs/") || !p.ends_with(".md") || p.ends_with(".ru.md")) continue;
    SCOPED_TRACE(p);
    // Cuts the 9 characters of "res/docs/" and the 3 of ".md": "res/docs/api.md" has 15, which
    // leaves the 3 of "api".
    const std::string stem = p.substr(9, p.size() - 9 - 3);
    const std::string ru = saveDoc(stem + ".ru.md");
    ASSERT_FALSE(ru.empty()) << "every page has its Russian translation";
    auto fmEN = dc::FrontMatter(std::string(bytes)), fmRU = dc::FrontMatter(ru);
    ASSERT_FALSE(fmEN.empty());
    EXPECT_EQ(fmRU["id"], fmEN["id"]);
    EXPECT_EQ(fmRU["try"], fmEN["try"]);
    EXPECT_TRUE(dc::Cyrillic(dc::Body(ru)));
    ids.insert(fmEN["id"]);
  }
  // The set is compared exactly, so a page with a new identity must be added here too.
  EXPECT_EQ(ids, (std::set<std::string>{"save", "vorn/save", "save/loading-order", "save/sections"}));
  EXPECT_EQ(dc::FrontMatter(saveDoc("api.md"))["summary"],
            "Saves and loads games in named slots, stores per-node values in OnSave and OnLoad, and keeps game-wide "
            "progress.");
  EXPECT_EQ(dc::FrontMatter(saveDoc("save.md"))["try"], "save-rewind.vnscene");
}

TEST(SaveDocs, TheSampleSavesOnceThenLoadsThatSaveAgainAndAgain) {
  auto asGame = [](std::string s) {
    // This loop has to run first. The plain replacement below would turn "game.trydemo.x" into
    // "game.game.x" instead of "game.x".
    for (size_t at; (at = s.find("game.trydemo.")) != std::string::npos;) s.replace(at, 13, "game.");
    for (size_t at; (at = s.find("trydemo")) != std::string::npos;) s.replace(at, 7, "game");
    return s;
  };
  testing::Game g;
  g.sceneText = asGame(saveDoc("save-rewind.vnscene"));
  ASSERT_NO_FATAL_FAILURE(g.Open(asGame(saveDoc("save-rewind.vns")), true, true, {render2d::New()}));
  // The write runs on a worker: frames go on at a pace that lets it finish, as in a game.
  float saved = 0, most = -100;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The time limit turns a load that never comes into a failed expectation instead of a hang.
  while (g.host->loads < 3 && std::chrono::steady_clock::now() < until) {
    g.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Positions count only after the first load, so the first one read lies close to the saved
    // position. A zero in saved means none has been read yet.
    if (g.host->loads == 0) continue;
    const float x = g.s().Local(g.find("Ball")).Position.X;
    if (saved == 0) saved = x;
    most = std::max(most, x);
  }
  // The message is evaluated only when the check fails, so faults[0] is not read from an empty
  // list.
  EXPECT_TRUE(g.w.faults.empty()) << g.w.faults[0];
  EXPECT_TRUE(g.store->Exists("rewind"));
  EXPECT_EQ(g.host->loads, 3) << "a load every two seconds after the save";
  // The second value counts completed requests of both sorts: one save and three loads make 4.
  EXPECT_EQ(g.save->Last().second, 4u) << "one save, then only loads";
  EXPECT_FALSE(g.logged("WARN")) << "every saved node comes back";
  EXPECT_GT(saved, -3.2f) << "saved about a second into the run, one unit right of the start";
  EXPECT_LT(saved, -2.7f);
  // The sample moves about one unit a second, so two seconds between loads allow two units; the
  // extra 0.1 is slack.
  EXPECT_LT(most, saved + 2.1f) << "the ball never gets further than two seconds past the save";
}

}  // namespace
}  // namespace vorn::modules::savegame
