/*
 * Runs the Diff panel against a repository held in memory and real files in a temporary directory.
 * Tests set what git and the working copy contain, start a comparison with Show or Choose, and let
 * settle tick the task queue until the result is in before they check changes, errors or a drawn
 * frame. The fakes record what the panel asked of its services. The worker and the test share the
 * git fake, whose gate can hold a comparison half way.
 */
#include "vorn/editor/panels/vcsdiff/vcsdiff.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::vcsdiff {
namespace {

namespace document = vorn::editor::core::document;
using vorn::core::ids::NodeID;
namespace errs = vorn::core::errs;

// A repository of fixed file versions: path → (revision → bytes). A revision missing
// from the map fails as git does for a path not in it. The gate holds Show until opened.
struct fakeGit final : vcs::Provider {
  std::map<std::string, std::map<std::string, std::string>> files;
  std::vector<vcs::Commit> log;
  mutable std::atomic<int> logs{0};
  mutable std::atomic<bool> gate{true};
  errs::Result<std::vector<vcs::Commit>> Log(std::string_view, int) const override {
    ++logs;
    return log;
  }
  std::string Name() const override { return "git"; }
  std::string Root() const override { return "/"; }
  errs::Result<std::string> Show(std::string_view rev, std::string_view path) const override {
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto f = files.find(std::string(path));
    if (f != files.end())
      if (auto r = f->second.find(std::string(rev)); r != f->second.end()) return r->second;
    // An unknown path and an unknown revision both end here, so the panel gets the same failure
    // for either.
    return std::unexpected(errs::New("editor.command", "git show failed: exists on disk, but not in " + std::string(rev)));
  }
  errs::Result<std::map<std::string, vcs::FileStatus>> Status() const override { return {}; }
};

// Keeps the nodes of the latest Select only, since assign replaces the list; the other calls do
// nothing.
struct fakeSelection final : services::Selection {
  std::vector<NodeID> nodes;
  void AddToSelection(std::span<const NodeID>) override {}
  bool IsSelected(NodeID) override { return false; }
  void Select(std::span<const NodeID> n) override { nodes.assign(n.begin(), n.end()); }
  std::span<const NodeID> Selected() override { return nodes; }
  core::selection::Service* SelectionState() override { return nullptr; }
  void ToggleSelection(NodeID) override {}
};

struct docsOf final : services::DocumentAccess {
  document::Manager* m = nullptr;
  document::SceneDocument* Doc() override { return m->Active(); }
  document::Manager* Documents() override { return m; }
};

struct notices final : services::Notices {
  void Ask(core::context::Question) override {}
  void Notify(core::context::Level, std::string text) override { got.push_back(std::move(text)); }
  std::vector<std::string> got;
};

// Builds a scene that varies in just two places, Hero's order and the presence of Boss. Comparing
// sceneText(3, false) with sceneText(5, true) thus gives exactly two changes: order from 3 to 5,
// and Boss added.
std::string sceneText(int order, bool withBoss) {
  std::string s = "scene version=1 {\n  node \"11111111111111111111111111111111\" name=\"Hero\" {\n"
                  "    component \"stage.Sprite\" {\n      order=" +
                  std::to_string(order) + "\n    }\n  }\n";
  if (withBoss) s += "  node \"55555555555555555555555555555555\" name=\"Boss\" {}\n";
  return s + "}\n";
}

class DiffPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root + "/scenes");
    write("scenes/a.vnscene", sceneText(5, true));
    // Only HEAD has the file. The one commit in the log below has no entry here, so choosing it
    // takes the failing path of Show.
    git->files["scenes/a.vnscene"] = {{"HEAD", sceneText(3, false)}};
    git->log = {{.Hash = "c0ffee00c0ffee00", .Short = "c0ffee0", .Author = "Ann", .When = {}, .Subject = "first"}};
    q = tasks::Queue::New(tasks::Deps{.Workers = 1});
    document::Options o;
    o.Root = root;
    o.Types = edit_fixture::Types();
    docs = std::make_unique<document::Manager>(std::move(o));
    access.m = docs.get();
    Deps d;
    d.VCS = git;
    d.Abs = [this](std::string_view rel) { return root + "/" + std::string(rel); };
    d.Docs = &access;
    d.Selection = &sel;
    d.Notices = &note;
    d.Tasks = [this] { return q.get(); };
    d.ShowHierarchy = [this] { ++shown; };
    panel = std::make_unique<Panel>(std::move(d));
  }
  // The gate opens first: a test that stopped early with it closed would leave the worker looping
  // in Show while the queue is being destroyed.
  void TearDown() override {
    git->gate = true;
    q.reset();
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(root + "/" + rel) << text; }
  // Ticks on the test's thread until the queue is idle. The 5000 rounds of at least 1 ms bound the
  // wait, so a stuck task cannot keep the loop going for good. The last Tick takes in work that
  // finished after the loop's own last Tick.
  void settle() {
    for (int i = 0; i < 5000 && q->Busy(); ++i) {
      q->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    q->Tick();
  }
  std::string frame() {
    return ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, 600, 300});
    }));
  }
  // A change of a whole node has no field, which leaves the space at the end of "node added Boss
  // ".
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& c : panel->Changes().Changes) out.push_back(scenediff::String(c.Kind) + " " + c.Path + " " + c.Field);
    return out;
  }

  // Must stay above root, whose initial value is built from it.
  vorn::vfs::testing::TempDir tmp;
  std::string root = tmp / "p";
  std::shared_ptr<fakeGit> git = std::make_shared<fakeGit>();
  std::unique_ptr<tasks::Queue> q;
  std::unique_ptr<document::Manager> docs;
  docsOf access;
  fakeSelection sel;
  notices note;
  int shown = 0;
  std::unique_ptr<Panel> panel;
  ui::uitest::Driver drv{600, 300};
};

TEST_F(DiffPanel, ComparesWithHeadAndAClickSelectsTheNode) {
  EXPECT_NE(frame().find("Use Compare with HEAD"), std::string::npos);
  panel->Show("scenes/a.vnscene");
  // Nothing has ticked the queue yet, so the panel still counts as loading, even if the worker is
  // done.
  EXPECT_TRUE(panel->Loading());
  EXPECT_NE(frame().find("Loading"), std::string::npos);
  settle();
  ASSERT_FALSE(panel->Loading());
  EXPECT_EQ(kinds(), (std::vector<std::string>{"changed Hero order", "node added Boss "})) << panel->Error();
  ASSERT_EQ(panel->Revisions().size(), 1u);
  const std::string out = frame();
  EXPECT_NE(out.find("2 change(s)"), std::string::npos) << out;
  EXPECT_NE(out.find("changed: 3  \u2192  5"), std::string::npos) << out;
  EXPECT_NE(out.find("scenes/a.vnscene  \u00b7  working copy vs"), std::string::npos);

  // The first row names the hero: a click opens the working copy and selects it.
  const float rowH = drv.Ctx().Theme.RowHeight + 2;
  // Half a row below the list's top is the middle of row 0; rowH has to match the height the panel
  // gives its rows.
  drv.Click(200, panel->ListTop() + rowH * 0.5f);
  frame();
  ASSERT_EQ(sel.nodes.size(), 1u);
  EXPECT_EQ(sel.nodes[0].String(), "11111111111111111111111111111111");
  EXPECT_EQ(shown, 1);
  ASSERT_NE(docs->Find("scenes/a.vnscene"), nullptr);
  // A node the working copy no longer has is reported, not selected.
  panel->reveal("99999999999999999999999999999999");
  // A count of one also shows that the click above raised no notice.
  ASSERT_EQ(note.got.size(), 1u);
  EXPECT_EQ(note.got[0], "The node is not in the working copy");
}

// A commit without the file compares as empty with a note; the log is not asked again.
TEST_F(DiffPanel, ARevisionWithoutTheFileShowsEverythingAsNew) {
  panel->Show("scenes/a.vnscene");
  settle();
  panel->Choose(1);
  settle();
  EXPECT_EQ(git->logs.load(), 1);
  // The message names the first eight characters of Hash, not the seven of Short.
  EXPECT_EQ(panel->Error(), "not in c0ffee00, shown as new");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"node added Hero ", "node added Boss "}));
  // A deleted working file lists everything as removed.
  std::filesystem::remove(root + "/scenes/a.vnscene");
  panel->Choose(0);
  settle();
  // Boss is absent because HEAD never had it; its only node is Hero.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"node removed Hero "}));
  // A working file that does not parse clears the rows and shows the error.
  write("scenes/a.vnscene", "scene version=1 {\n  node \"1\n");
  panel->Choose(0);
  settle();
  EXPECT_TRUE(panel->Changes().Changes.empty());
  EXPECT_FALSE(panel->Error().empty());
}

// A Show for another file while a comparison runs: the rows go at once, the running
// result is dropped when it arrives, and the new file's comparison follows.
TEST_F(DiffPanel, AResultForAnEarlierFileIsDropped) {
  // b is equal on both sides, so its comparison yields no rows, and a row seen at the end could
  // only have come from a.
  write("scenes/b.vnscene", sceneText(3, false));
  git->files["scenes/b.vnscene"] = {{"HEAD", sceneText(3, false)}};
  panel->Show("scenes/b.vnscene");
  settle();
  // Leaves rows of a in the panel, so that the check after the next Show has something to clear.
  panel->Show("scenes/a.vnscene");
  settle();
  ASSERT_FALSE(panel->Changes().Changes.empty());
  git->gate = false;  // the next comparison hangs in git until released
  panel->Show("scenes/a.vnscene");
  EXPECT_TRUE(panel->Changes().Changes.empty()) << "rows are cleared on Show";
  // Comes while a's comparison is stuck at the gate, so b has to wait its turn; the file name
  // changes at once all the same.
  panel->Show("scenes/b.vnscene");
  EXPECT_EQ(panel->File(), "scenes/b.vnscene");
  git->gate = true;
  settle();
  EXPECT_EQ(panel->File(), "scenes/b.vnscene");
  EXPECT_TRUE(panel->Changes().Changes.empty()) << "b has no differences; a's result was dropped";
  EXPECT_NE(frame().find("No differences"), std::string::npos);
  // Without a repository the panel says so.
  Panel none(Deps{});
  // With default Deps every service is null or empty, so Draw has to show the message without
  // reaching for any of them.
  const std::string out = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, drv.Time, true};
    none.Draw(f, {0, 0, 600, 300});
  }));
  EXPECT_NE(out.find("The project is not inside a git repository"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::vcsdiff
