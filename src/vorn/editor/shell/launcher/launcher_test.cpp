/*
 * Checks the launcher against real files in a temporary folder and through frames drawn by a UI
 * test driver. The drawing tests find a label by its drawn text, click relative to it and draw
 * another frame so that the click is handled, then look at the launcher's state, the recent file
 * or what a fake recorded. Update and remote work go to fakes whose fields the tests set
 * beforehand. Remote tests must keep drawing while a job runs, because the worker's reply is taken
 * only by Draw. The last test counts heap allocations over frames that have already been warmed
 * up.
 */
#include "vorn/editor/shell/launcher/launcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::shell::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test its own folder, named after the process and the test, so that test processes
// running side by side do not share files.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vorn-launcher-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only the path is set. Its parent folders do not exist yet, so saving the list has to create
    // them.
    recent_ = (root_ / "config" / "vorn" / "recent").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates missing parents and replaces an existing file. The stream is a temporary, closed at
  // the end of the statement, so the text is on disk when put returns.
  void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, not as an error.
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A folder holding a project file.
  std::string project(const std::string& name) {
    const fs::path dir = root_ / name;
    put(dir / "project.vorn", "project version=1 {\n  name = \"" + name + "\"\n}\n");
    return dir.string();
  }
  // The smallest usable options: a recent path and an existing home folder. Hooks stay empty, so a
  // test turns on just the features it sets.
  Options options() {
    Options o;
    o.RecentPath = recent_;
    o.Home = (root_ / "home").string();
    fs::create_directories(o.Home);
    return o;
  }
  // Where a text was drawn in the last frame (the first match).
  static std::optional<ui::core::Vec2> textAt(ui::draw::List& l, std::string_view text) {
    // Compares the whole drawn string, so a label that was shortened to fit is not found. The
    // position is the corner of the text, not of the button or card around it.
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && l.TextOf(c) == text) return ui::core::Vec2{c.rect.X, c.rect.Y};
    return std::nullopt;
  }
  fs::path root_;
  std::string recent_;
};

// ---- the recent-projects file -----------------------------------------------------------

TEST_F(LauncherTest, TheRecentFileIsWrittenInItsFormatAndReadBack) {
  const std::string a = project("a");
  const auto at = Clock::time_point{std::chrono::seconds(1700000000)};
  // The second entry leaves its time at the default, which the file records as a special negative
  // number instead of 0. The checks below pin both the written form and its way back.
  ASSERT_TRUE(SaveRecent(recent_, {Entry{.Path = a, .Name = "A", .Time = at}, Entry{.Path = "/gone", .Name = ""}}));
  EXPECT_EQ(read(recent_), "recent version=1 {\n  project \"" + a +
                               "\" name=\"A\" opened=1700000000 {}\n  project \"/gone\" name=\"\" "
                               "opened=-62135596800 {}\n}\n");
  auto list = LoadRecent(recent_);
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Time, at);
  // Missing is not stored; loading works it out from the disk. The first folder holds a project
  // file, "/gone" does not.
  EXPECT_FALSE((*list)[0].Missing);
  EXPECT_EQ((*list)[1].Time, Clock::time_point{}) << "the stored zero time reads back as zero";
  EXPECT_TRUE((*list)[1].Missing);
  ASSERT_TRUE(SaveRecent(recent_, {}));
  // An empty list is still written as a valid file, with the braces on one line.
  EXPECT_EQ(read(recent_), "recent version=1 {}\n");
}

TEST_F(LauncherTest, LoadingSkipsForeignObjectsKeepsTwentyAndReadsOddTimes) {
  // Two objects must be skipped: one of another kind and a project without a label. The other two
  // carry times that are not whole numbers.
  std::string text = "recent version=1 {\n  other \"x\" {}\n  project name=\"no label\" {}\n"
                     "  project \"/s\" opened=\"soon\" {}\n  project \"/f\" opened=12.9 {}\n";
  for (int i = 0; i < 25; ++i) text += "  project \"/p" + std::to_string(i) + "\" {}\n";
  put(recent_, text + "}\n");
  auto list = LoadRecent(recent_);
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 20u);
  EXPECT_EQ((*list)[0].Path, "/s");
  EXPECT_EQ((*list)[0].Time, Clock::time_point{}) << "a string time counts as 0 seconds";
  EXPECT_EQ((*list)[1].Time, Clock::time_point{std::chrono::seconds(12)});
  // Skipped objects do not use up the limit: "/s" and "/f" take the first two places, then "/p0"
  // to "/p17" fill the remaining eighteen.
  EXPECT_EQ((*list)[19].Path, "/p17");
  EXPECT_TRUE(LoadRecent((root_ / "none").string())->empty()) << "no file is an empty list";
}

TEST_F(LauncherTest, TouchAndForgetKeepTheListInOrderAndNeverLoseAReadableFile) {
  // Each touch goes to the front, so of the 25 the newest twenty remain, "/p24" down to "/p5".
  // "/p10" is still among them when it is touched again, and has to move instead of appearing
  // twice.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(Touch(recent_, "/p" + std::to_string(i), "", Clock::time_point{}));
  ASSERT_TRUE(Touch(recent_, "/p10", "ten", Clock::time_point{std::chrono::seconds(5)}));
  auto list = LoadRecent(recent_);
  ASSERT_EQ(list->size(), 20u);
  EXPECT_EQ((*list)[0].Path, "/p10");
  EXPECT_EQ((*list)[0].Name, "ten");
  EXPECT_EQ(std::count_if(list->begin(), list->end(), [](const Entry& e) { return e.Path == "/p10"; }), 1);
  // Folders are compared as exact strings. The new entry takes the front and pushes "/p10" to
  // second place.
  ASSERT_TRUE(Touch(recent_, "/p10/", "", Clock::time_point{}));
  EXPECT_EQ((*LoadRecent(recent_))[1].Path, "/p10") << "a trailing separator is another entry";
  ASSERT_TRUE(Forget(recent_, "/p10"));
  const auto rest = LoadRecent(recent_);
  ASSERT_TRUE(rest);
  for (const Entry& e : *rest) EXPECT_NE(e.Path, "/p10");

  // The two writers treat a malformed file differently: Forget reports the error and keeps the
  // bytes, while Touch starts a new list with its single entry.
  put(recent_, "recent {\n");  // malformed
  auto forgot = Forget(recent_, "/x");
  ASSERT_FALSE(forgot);
  EXPECT_NE(forgot.error().Text().find("recent:"), std::string::npos) << forgot.error().Text();
  EXPECT_EQ(read(recent_), "recent {\n") << "Forget leaves a malformed file alone";
  ASSERT_TRUE(Touch(recent_, "/y", "y", Clock::time_point{}));
  ASSERT_EQ(LoadRecent(recent_)->size(), 1u) << "Touch replaces it";
}

// ---- names and targets ------------------------------------------------------------------

TEST_F(LauncherTest, DefaultNamesAndTargetsRefuseWhatWouldLeaveTheFolder) {
  const std::string home = (root_ / "home").string();
  // One taken name is a folder and the other a plain file. Both count as taken, so the search goes
  // on to the third name.
  fs::create_directories(home + "/new-game");
  put(home + "/new-game-2", "a plain file");
  EXPECT_EQ(nextProjectName(home), "new-game-3");
  struct targetCase {
    std::string name;
    bool ok;
  };
  // Covers empty and blank names, the two dot names, both kinds of separator, a climb out of the
  // folder and a name already taken. Only the padded name is good.
  const targetCase cases[] = {{"", false},          {"   ", false},     {".", false},   {"..", false},
                              {"a/b", false},       {"a\\b", false},    {"../up", false}, {"new-game", false},
                              {"  fresh  ", true}};
  for (const auto& c : cases) {
    auto t = projectTarget(home, c.name);
    EXPECT_EQ(t.has_value(), c.ok) << "'" << c.name << "'";
    if (t) EXPECT_EQ(*t, home + "/fresh") << "blanks are trimmed before the join";
  }
  // A bad name and a taken one must give different messages, since the user has to do something
  // different about each.
  EXPECT_EQ(projectTarget(home, "a/b").error().Text(), "Enter a project name without path separators.");
  EXPECT_EQ(projectTarget(home, "new-game").error().Text(), "A file or folder with this name already exists.");
}

TEST_F(LauncherTest, ProjectRootAndOpenAcceptOnlyFoldersWithAProjectFile) {
  const std::string a = project("a");
  EXPECT_EQ(ProjectRoot("/nowhere/project.vorn").value_or(""), "/nowhere") << "the file need not exist";
  EXPECT_EQ(ProjectRoot(a).value_or(""), a);
  // The home folder has not been made yet at this point, so this is the case of a path that does
  // not exist. The Drop below uses the same path once options has created it empty.
  EXPECT_FALSE(ProjectRoot((root_ / "home").string()));
  auto l = Launcher::New(options());
  // Goes through three steps: the blanks and newline are trimmed, the file name is cut off, and
  // Open accepts the folder that remains.
  EXPECT_TRUE(l->Drop("  " + a + "/project.vorn\n"));
  EXPECT_EQ(l->Result().value_or(""), a);
  auto m = Launcher::New(options());
  const std::string empty = (root_ / "home").string();
  EXPECT_FALSE(m->Drop(empty));
  EXPECT_EQ(m->Err(), "No project.vorn in " + empty);
  EXPECT_FALSE(m->Result());
  EXPECT_FALSE(m->Drop("VORN://example?manifest=x")) << "a link in capitals is a link, refused here";
  // Only the branch is checked: any message other than the missing project file one shows that the
  // text was handled as a link.
  EXPECT_FALSE(m->Err().starts_with("No project.vorn")) << m->Err();
}

// ---- the launcher ------------------------------------------------------------------------

TEST_F(LauncherTest, StartsOnNewProjectWithoutRecentsAndPicksTheSecondTemplate) {
  // New takes its options by value, so the same set can be changed and used again for the next
  // launcher.
  Options o = options();
  o.Templates = {{.ID = "empty", .Name = "Empty"}, {.ID = "2d", .Name = "2D"}};
  auto l = Launcher::New(o);
  EXPECT_EQ(l->Tab(), Tab::New);
  EXPECT_EQ(l->Template(), 1);
  EXPECT_EQ(l->Name(), "new-game");
  // With a single template left the preselection falls back to index 0, and one saved project
  // moves the start to the Recent tab.
  o.Templates.resize(1);
  ASSERT_TRUE(Touch(recent_, project("a"), "a", Clock::now()));
  auto m = Launcher::New(o);
  EXPECT_EQ(m->Tab(), Tab::Recent);
  EXPECT_EQ(m->Template(), 0);
  // An unreadable list must not stop the launcher. It reports the error, has no entries and so
  // starts on New Project.
  put(recent_, "broken {");
  auto n = Launcher::New(o);
  EXPECT_TRUE(n->Err().starts_with("Recent projects are unreadable: recent:")) << n->Err();
  EXPECT_EQ(n->Tab(), Tab::New);
}

TEST_F(LauncherTest, CreatingWritesTheChosenWorkspaceAndNeverAsksNativeCodeForAnExample) {
  Options o = options();
  o.Workspaces = {{"default", "Default"}, {"art", "Art"}};
  o.NativeHint = "no toolchain";
  std::vector<CreateRequest> asked;
  // Stands in for the host: it records the request, makes the folder and returns it, which the
  // launcher then takes as its result.
  o.CreateWith = [&](const CreateRequest& r) -> errs::Result<std::string> {
    asked.push_back(r);
    fs::create_directories(r.Dir);
    return r.Dir;
  };
  auto l = Launcher::New(o);
  const std::string first = (root_ / "home" / "one").string();
  ASSERT_TRUE(l->Create(first, "2d", "", ""));
  // A launcher starts with workspace index 0, and for that one no editor state file is written.
  // Choosing "art" below selects index 1, which has to be stored.
  EXPECT_FALSE(fs::exists(first + "/.vorn/user/editor.vntext")) << "the first workspace writes nothing";
  EXPECT_EQ(l->Result().value_or(""), first);
  auto m = Launcher::New(o);
  m->SetWorkspace("art");
  const std::string second = (root_ / "home" / "two").string();
  ASSERT_TRUE(m->Create(second, "2d", "game", "demo"));
  EXPECT_EQ(core::state::Load(second).State.Workspace, "art");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[1].Native);
  EXPECT_EQ(asked[1].Example, "demo");

  // With neither creation hook set, Create must fail with a message and leave no result behind.
  Options none = options();
  auto n = Launcher::New(none);
  EXPECT_FALSE(n->Create(first + "x", "2d", "", ""));
  EXPECT_EQ(n->Err(), "project creation is not available");
  EXPECT_FALSE(n->Result());
}

TEST_F(LauncherTest, ClickingARecentCardOpensItAndAMissingOneIsForgotten) {
  const std::string a = project("a");
  // The missing project is touched first, so the existing one sits at the front of the list.
  ASSERT_TRUE(Touch(recent_, "/gone/away", "away", Clock::time_point{}));
  ASSERT_TRUE(Touch(recent_, a, "Alpha", Clock::now()));
  auto l = Launcher::New(options());
  ui::uitest::Driver drv(900, 700);
  auto frame = [&]() -> ui::draw::List& { return drv.Frame([&](ui::core::Context& c) { l->Draw(c, 0, 0, 900, 700); }); };
  auto& list = frame();
  auto missing = textAt(list, "missing, click to remove");
  auto alpha = textAt(list, "Alpha");
  ASSERT_TRUE(missing && alpha);
  // The label is the card's subtitle; 40 above it lies in the picture area, which shows that the
  // whole card takes the click, not just its text.
  drv.Click(missing->X + 4, missing->Y - 40);
  frame();
  ASSERT_EQ(l->Recent().size(), 1u) << "the missing entry left the list";
  EXPECT_EQ(LoadRecent(recent_)->size(), 1u) << "and the file";
  EXPECT_FALSE(l->Result());
  // The position is looked up again, because removing a card can move the others.
  auto& again = frame();
  alpha = textAt(again, "Alpha");
  ASSERT_TRUE(alpha);
  drv.Click(alpha->X + 4, alpha->Y - 40);
  frame();
  EXPECT_EQ(l->Result().value_or(""), a);
}

TEST_F(LauncherTest, AShortPageDoesNotScroll) {
  auto l = Launcher::New(options());
  // The window is far taller than the page, so the scroll limit is 0. Several frames are needed:
  // the first has no measured height yet, and the later ones clamp against the real one.
  ui::uitest::Driver drv(900, 4000);
  for (int i = 0; i < 3; ++i) {
    drv.Move(400, 300).Wheel(-5);
    drv.Frame([&](ui::core::Context& c) { l->Draw(c, 0, 0, 900, 4000); });
  }
  EXPECT_EQ(l->Scroll(), 0);
}

// ---- the update banner ---------------------------------------------------------------------

class fakeUpdates final : public core::updateui::Host {
 public:
  // Returned by value on each call, so a test moves the banner to another phase by assigning this
  // field before the next frame. The counters record which actions the buttons reached.
  core::updateui::State st;
  core::prefs::Policy policy;
  int downloads = 0, laters = 0, skips = 0, checks = 0;
  std::string mode;
  // Keeps the Restore Previous Version button off the page.
  bool CanRestore() override { return false; }
  void Check() override { ++checks; }
  void Download() override { ++downloads; }
  std::pair<bool, errs::Error> Install() override { return {false, {}}; }
  void Later() override { ++laters; }
  std::string Page() override { return "https://example.invalid/install"; }
  core::prefs::Policy Policy() override { return policy; }
  std::pair<bool, errs::Error> Restore() override { return {false, {}}; }
  void SetChannel(const std::string&) override {}
  void SetMode(const std::string& m) override { mode = m; }
  void Skip() override { ++skips; }
  core::updateui::State State() override { return st; }
  void Tick(std::chrono::system_clock::time_point) override {}
};

TEST_F(LauncherTest, TheBannerOffersWhatThePhaseAllowsAndItsButtonsAct) {
  // Declared before the launcher, which holds a plain pointer to it, so it is destroyed after the
  // launcher.
  fakeUpdates up;
  Options o = options();
  o.Updates = &up;
  std::vector<bool> restarts;
  // Always fails, so the test can see both the argument passed and the message that ends up in the
  // error line.
  o.RestartToUpdate = [&](bool install) -> errs::Status {
    restarts.push_back(install);
    return std::unexpected(errs::Plain("cannot restart"));
  };
  auto l = Launcher::New(o);
  ui::uitest::Driver drv(900, 900);
  auto frame = [&]() -> ui::draw::List& { return drv.Frame([&](ui::core::Context& c) { l->Draw(c, 0, 0, 900, 900); }); };
  // The click lands just inside the label's text, and the frame after it is the one in which the
  // button reacts. A label that is not found ends only this lambda, not the test.
  auto press = [&](std::string_view label) {
    auto at = textAt(frame(), label);
    ASSERT_TRUE(at) << label;
    drv.Click(at->X + 2, at->Y + 4);
    frame();
  };
  // The fake stays in this phase whatever is pressed, so all three buttons can be pressed one
  // after the other.
  up.st = {.Phase = core::updateui::Phase::Available, .Version = "2.0", .Installable = true};
  EXPECT_TRUE(textAt(frame(), "Vorn 2.0 is available"));
  press("Download");
  press("Later");
  press("Skip This Version");
  EXPECT_EQ(up.downloads, 1);
  EXPECT_EQ(up.laters, 1);
  EXPECT_EQ(up.skips, 1);

  // Notes are the single button here and have index 0, the place of the main action in other
  // phases. Pressing it must toggle the notes.
  up.st = {.Phase = core::updateui::Phase::Downloading, .Version = "2.0", .Notes = "fixes", .Done = 1, .Total = 4};
  auto& dl = frame();
  EXPECT_TRUE(textAt(dl, "Downloading Vorn 2.0: 25 %"));
  EXPECT_FALSE(textAt(dl, "Later")) << "a download has only the notes button";
  press("Release Notes");
  EXPECT_TRUE(textAt(frame(), "fixes")) << "the notes show under the settings";

  up.st = {.Phase = core::updateui::Phase::Downloaded, .Version = "2.0"};
  press("Restart to Update");
  EXPECT_EQ(restarts, std::vector<bool>{true});
  EXPECT_EQ(l->Err(), "cannot restart");

  // Hidden silences the offer for the new version but not the notice about the one that was rolled
  // back.
  up.st = {.Phase = core::updateui::Phase::Available, .Version = "3", .Hidden = true, .RolledBack = "2.0"};
  auto& hidden = frame();
  EXPECT_TRUE(textAt(hidden, "Vorn 2.0 stopped right after it started, so the previous version was restored"));
  EXPECT_FALSE(textAt(hidden, "Vorn 3 is available"));
}

// ---- remote examples ------------------------------------------------------------------------

class fakeStore final : public RemoteExamples {
 public:
  // The store's methods run on the worker thread, and these fields have no lock. Tests must change
  // them only while no job is running, that is before a press or after settle.
  std::vector<RemoteCopy> copies;
  RemoteCopy copy;
  std::atomic<bool> hold{false};
  std::string opened;  // the source and origin of the last Open
  errs::Result<RemoteUpdate> Check(std::stop_token, const std::string&, const std::string&) override {
    return RemoteUpdate{};
  }
  errs::Result<std::vector<RemoteCopy>> List(std::stop_token) override { return copies; }
  errs::Result<RemoteCopy> Open(std::stop_token, const std::string& source, const std::string& origin, bool) override {
    opened = source + " " + origin;
    return copy;
  }
  // While hold is set, this waits until the job is told to stop, and then still returns a copy.
  // That gives a job which was cancelled and yet finished with a usable reply.
  errs::Result<RemoteCopy> Reopen(std::stop_token stop, const std::string&) override {
    while (hold && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
    return copy;
  }
};

// Adds a launcher with a fake remote store, already on the Examples tab, and helpers to press a
// label and wait for the worker.
class RemoteLauncher : public LauncherTest {
 protected:
  void SetUp() override {
    // Must come first, as options needs the test's folder and recent path.
    LauncherTest::SetUp();
    store = std::make_shared<fakeStore>();
    Options o = options();
    o.Remote = store;
    l = Launcher::New(o);
    l->SetTab(Tab::Examples);
  }
  ui::draw::List& frame() { return drv.Frame([&](ui::core::Context& c) { l->Draw(c, 0, 0, 900, 1400); }); }
  void press(std::string_view label) {
    auto at = textAt(frame(), label);
    ASSERT_TRUE(at) << label;
    drv.Click(at->X + 2, at->Y + 4);
    frame();
  }
  // Frames until the worker's reply was taken.
  void settle() {
    // Drawing is part of the wait: without a frame the reply would stay in its slot and the job
    // would count as running. After 2000 rounds it gives up silently, and the checks that follow
    // have to notice.
    for (int i = 0; i < 2000 && l->RemoteRunning(); ++i) {
      std::this_thread::sleep_for(1ms);
      frame();
    }
  }
  std::shared_ptr<fakeStore> store;
  std::unique_ptr<Launcher> l;
  ui::uitest::Driver drv{900, 1400};
};

TEST_F(RemoteLauncher, ListingAndReopeningNeedNoConfirmationAndACopyOpensWithItsEntry) {
  // The first listing finds an empty store, which must give a status text instead of a blank page.
  press("Show saved remote examples");
  settle();
  EXPECT_EQ(l->RemoteStatus(), "No saved remote examples yet.");
  const std::string dir = project("copy");
  // The capital suffix is deliberate in the check: the scene type is accepted in any letter case,
  // and the name keeps its spelling in the result.
  put(fs::path(dir) / "scenes" / "Main.VNSCENE", "scene {}\n");
  store->copies = {{.ID = "c1", .Name = "Copy", .Version = "1.0", .Directory = dir}};
  store->copy = {.ID = "c1", .Directory = dir, .Entry = dir + "/scenes/Main.VNSCENE"};
  press("Show saved remote examples");
  settle();
  EXPECT_TRUE(textAt(frame(), "Copy · 1.0"));
  // Goes straight to the worker, with no confirmation press in between. The absolute entry comes
  // back relative to the project folder, marked as remote.
  press("Open offline");
  settle();
  EXPECT_EQ(l->Result().value_or(""), dir);
  EXPECT_EQ(l->ResultEntry(), (std::pair<std::string, bool>{"scenes/Main.VNSCENE", true}));
}

// A deep link names only a manifest address; nothing is fetched before its exact origin is
// confirmed, and a link the remote example rules refuse never reaches the store.
TEST_F(RemoteLauncher, ADeepLinkWaitsForItsOriginToBeConfirmed) {
  // Only the slash after "example" differs from the accepted form below, and that is enough to
  // refuse the link.
  auto bad = l->RequestExampleLink("vorn://example/?manifest=https%3A%2F%2Fexamples.test%2Fm.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid example deep link");
  auto http = l->RequestExampleLink("vorn://example?manifest=http%3A%2F%2Fexamples.test%2Fm.json");
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error().Text(), "an absolute HTTPS URL without credentials or fragment is required");

  const std::string dir = project("copy");
  put(fs::path(dir) / "m.vnscene", "scene {}\n");
  store->copy = {.ID = "c1", .Directory = dir, .Entry = dir + "/m.vnscene"};
  // The origin shown is normalized: the host in lower case and the default port 443 left out. The
  // address itself reaches the store decoded but otherwise as written, as the check on opened
  // shows.
  ASSERT_TRUE(l->RequestExampleLink("vorn://example?manifest=https%3A%2F%2FExamples.test%3A443%2Fm.json&mode=scene"));
  EXPECT_TRUE(l->AwaitingExampleConfirmation());
  EXPECT_TRUE(textAt(frame(), "Allow network access to this origin for this operation: https://examples.test"));
  // A frame has been drawn with the request pending, and the store has still not been asked for
  // anything.
  EXPECT_EQ(store->opened, "");
  press("Confirm origin and continue");
  settle();
  EXPECT_EQ(store->opened, "https://Examples.test:443/m.json https://examples.test");
  EXPECT_EQ(l->Result().value_or(""), dir);
}

TEST_F(RemoteLauncher, EntriesOutsideTheCopyOrThroughLinksAreRefused) {
  const std::string dir = project("copy");
  const std::string outside = project("outside");
  put(fs::path(outside) / "s.vnscene", "scene {}\n");
  put(fs::path(dir) / "a.txt", "x");
  fs::create_directory_symlink(outside, fs::path(dir) / "linked");
  fs::create_symlink(fs::path(outside) / "s.vnscene", fs::path(dir) / "link.vnscene");
  // In order: a scene in another project, a file inside that is no scene, a scene behind a linked
  // folder, a linked scene file, and a path that climbs out with "..". All are refused with the
  // same message.
  const std::string entries[] = {outside + "/s.vnscene", dir + "/a.txt", dir + "/linked/s.vnscene",
                                 dir + "/link.vnscene", dir + "/../outside/s.vnscene"};
  store->copies = {{.ID = "c1", .Name = "Copy", .Version = "1", .Directory = dir}};
  press("Show saved remote examples");
  settle();
  for (const std::string& e : entries) {
    store->copy = {.ID = "c1", .Directory = dir, .Entry = e};
    press("Open offline");
    settle();
    EXPECT_EQ(l->Err(), "The remote entry scene is outside its project.") << e;
    EXPECT_FALSE(l->Result()) << e;
  }
  // The project now declares native code while the entry is a proper scene inside the copy, so the
  // native flag alone must cause the refusal.
  put(fs::path(dir) / "project.vorn", "project version=1 {\n  name = \"n\"\n  native = true\n}\n");
  put(fs::path(dir) / "m.vnscene", "scene {}\n");
  store->copy = {.ID = "c1", .Directory = dir, .Entry = dir + "/m.vnscene"};
  press("Open offline");
  settle();
  EXPECT_EQ(l->Err(), "Remote examples cannot start a native C++ project.");
  EXPECT_FALSE(l->Result());
}

TEST_F(RemoteLauncher, ACancelledJobOpensNothingEvenWhenItFinished) {
  const std::string dir = project("copy");
  put(fs::path(dir) / "m.vnscene", "scene {}\n");
  store->copies = {{.ID = "c1", .Name = "Copy", .Version = "1", .Directory = dir}};
  press("Show saved remote examples");
  settle();
  store->copy = {.ID = "c1", .Directory = dir, .Entry = dir + "/m.vnscene"};
  // Set before the press, so the job is certain to be running still when Cancel is clicked.
  store->hold = true;
  press("Open offline");
  ASSERT_TRUE(l->RemoteRunning());
  // Cancelling ends the wait in the store, which returns a copy that would otherwise open. The
  // launcher must discard it and keep only the status text.
  press("Cancel");
  settle();
  EXPECT_EQ(l->RemoteStatus(), "Canceled. A copy already saved locally is kept.");
  EXPECT_FALSE(l->Result());
}

}  // namespace
}  // namespace vorn::editor::shell::launcher

namespace vorn::editor::shell::launcher {
namespace {

// Fills every tab with cards, a missing project, the banner and the settings rows, then requires
// that repeated frames make no heap allocation at all.
TEST_F(LauncherTest, WarmFramesOfEachTabAllocateNothing) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(Touch(recent_, project(name), name, Clock::now()));
  ASSERT_TRUE(Touch(recent_, "/gone", "gone", Clock::time_point{}));
  fakeUpdates up;
  // The fake hands out copies of these strings every frame. They are short enough for the
  // small-string buffer of the usual standard libraries; longer ones could allocate and fail the
  // test by themselves.
  up.st = {.Phase = core::updateui::Phase::Available, .Version = "2.0", .Notes = "n", .Installable = true};
  Options o = options();
  o.Updates = &up;
  o.Templates = {{.ID = "empty", .Name = "Empty", .Files = {"a", "b"}}, {.ID = "2d", .Name = "2D"}};
  o.Workspaces = {{"default", "Default"}, {"art", "Art"}};
  o.Examples = {"platformer", "shooter"};
  o.Theme = [] { return uint8_t(1); };
  o.SetTheme = [](uint8_t) {};
  o.Language = [] { return std::string("en"); };
  o.SetLanguage = [](const std::string&) {};
  auto l = Launcher::New(o);
  ui::uitest::Driver drv(900, 700);
  // Puts the pointer over the page, so that hovering is part of the measured frames.
  drv.Move(300, 200);
  for (Tab t : {Tab::Recent, Tab::New, Tab::Examples}) {
    l->SetTab(t);
    auto frame = [&] { drv.Frame([&](ui::core::Context& c) { l->Draw(c, 0, 0, 900, 700); }); };
    // The first frames may allocate: they fill the kept texts and let buffers grow. Only the
    // twenty after them are measured, as the difference of a running counter.
    for (int i = 0; i < 5; ++i) frame();
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u) << "tab " << int(t);
  }
}

}  // namespace
}  // namespace vorn::editor::shell::launcher
