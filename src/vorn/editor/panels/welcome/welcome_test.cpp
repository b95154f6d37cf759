/*
 * Exercises the sample writer and the checklist panel against real files in a temporary folder.
 * The sample tests lay out a scripts folder, call Example and compare both its answer and what is
 * then on disk. The panel tests drive the state through Tick, Mark, Save and Reset and read the
 * state file back, while the last one draws the panel in a test driver and clicks in it. The
 * fixture supplies the project root and the file helpers, and a small guard lowers the process's
 * file limit for one search.
 */
#include "vorn/editor/panels/welcome/welcome.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "vorn/asset/meta.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::welcome {
namespace {

namespace fs = std::filesystem;

class Welcome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keep test processes running at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("vorn-welcome-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates the missing parent folders and replaces a file already there. The stream is a
  // temporary, so the text is flushed and closed when the statement ends, before the code under
  // test reads it.
  void put(const std::string& rel, std::string_view text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root_;
};

TEST_F(Welcome, TheSampleIsWrittenOnlyWhereNoScriptHasContent) {
  struct exampleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // under scripts/
    // The expected first half of Example's result.
    bool wrote;
  };
  const exampleCase cases[] = {
      {"no scripts folder", {}, true},
      {"empty templates only",
       {{"a.vns", "package game\nscript Player { }\n"}, {"deep/b.vns", "  package x_1\n\n\tscript B {\n}  "}},
       true},
      {"a script with content", {{"a.vns", "package game\nscript Player { }\n"}, {"deep/c.vns", "package g\nscript C { var x int }\n"}}, false},
      {"no space before the brace", {{"a.vns", "package game\nscript Player{}\n"}}, false},
      {"upper-case extension does not count", {{"A.VNS", "package g\nscript C { var x int }\n"}}, true},
      {"other files do not count", {{"notes.txt", "hello"}}, true},
  };
  for (const auto& c : cases) {
    // The sample is itself a script with content, so one left by an earlier case would make the
    // following cases refuse to write.
    fs::remove_all(root_ / "scripts");
    for (const auto& [rel, text] : c.files) put("scripts/" + rel, text);
    auto [wrote, err] = Example((root_ / "scripts").string());
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(wrote, c.wrote) << c.name;
    EXPECT_EQ(fs::exists(root_ / "scripts/hello/spinner.vns"), c.wrote) << c.name;
  }
  // Reads what the last case left behind, so the last entry of the table has to be one that
  // writes.
  EXPECT_EQ(read("scripts/hello/spinner.vns"), SampleScript());
  // Counts bytes, with each tab and newline as one; an edit that changes the sample's length must
  // change this number too.
  EXPECT_EQ(SampleScript().size(), 585u);
  EXPECT_TRUE(SampleScript().starts_with("package hello\n"));
}

// The sample comes with its .meta, so a project is whole before any import; a .meta that
// an empty template at the sample's place already had keeps its id.
TEST_F(Welcome, TheSampleComesWithItsMeta) {
  auto [wrote, err] = Example((root_ / "scripts").string());
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(wrote);
  const std::string text = read("scripts/hello/spinner.vns.meta");
  auto meta = vorn::asset::ParseSourceMeta(text, "spinner.vns.meta");
  ASSERT_TRUE(meta) << meta.error().Text() << "\n" << text;
  EXPECT_EQ(meta->Importer, "script");
  EXPECT_EQ(meta->Version, 1);
  EXPECT_FALSE(meta->ID.IsZero());

  // Puts an empty template back over the sample but leaves the .meta, so the second call finds the
  // script replaceable and the .meta present.
  put("scripts/hello/spinner.vns", "package hello\nscript Spinner { }\n");
  std::tie(wrote, err) = Example((root_ / "scripts").string());
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(read("scripts/hello/spinner.vns"), SampleScript());
  EXPECT_EQ(read("scripts/hello/spinner.vns.meta"), text);
}

// The walk does not enter a linked folder, so a script with content behind one is
// never seen there: the file at the sample's own place is kept all the same.
TEST_F(Welcome, TheSampleDoesNotReplaceAScriptWithContentInALinkedFolder) {
  const std::string mine = "package hello\nscript Spinner { var x int }\n";
  put("shared/hello/spinner.vns", mine);
  fs::create_directories(root_ / "scripts");
  // The walk passes over this link, so only Example's own look at hello/spinner.vns, which follows
  // it, can find the script.
  fs::create_directory_symlink(root_ / "shared/hello", root_ / "scripts/hello");
  auto [wrote, err] = Example((root_ / "scripts").string());
  EXPECT_FALSE(err) << err.Text();
  EXPECT_FALSE(wrote);
  EXPECT_EQ(read("shared/hello/spinner.vns"), mine);
  // An empty template there is still replaced.
  put("shared/hello/spinner.vns", "package hello\nscript Spinner { }\n");
  std::tie(wrote, err) = Example((root_ / "scripts").string());
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(read("scripts/hello/spinner.vns"), SampleScript());
}

// Lets the process open only a few more files while it lives.
class fewFileHandles {
 public:
  // The limit is one above the highest descriptor number allowed, so the loop raises it until
  // enough unused numbers lie below. With 0 to 3 in use and 4 more wanted, 4 to 7 are counted as
  // free and the limit becomes 8. The listing's own descriptor is among those in use and closes
  // afterwards, which leaves one extra.
  explicit fewFileHandles(int more) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    std::set<int> used;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) used.insert(std::stoi(e.path().filename().string()));
    rlim_t limit = 0;
    for (int free = 0; free < more; ++limit)
      if (!used.contains(int(limit))) ++free;
    rlimit r = old_;
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    r.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &r) == 0;
  }
  ~fewFileHandles() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

// A folder the walk cannot open does not end the search: here a deep tree, where a
// walk that holds every folder open on the way down runs out of file handles before
// it reaches the script with content at the bottom.
TEST_F(Welcome, AFolderThatCannotBeOpenedDoesNotEndTheSearch) {
  std::string deep = "scripts";
  // Twelve nested folders below scripts, well beyond the handful of handles left free.
  for (int i = 0; i < 12; ++i) deep += "/d" + std::to_string(i);
  put(deep + "/mine.vns", "package g\nscript C { var x int }\n");
  // Declared outside the block so that the checks run after the guard has restored the limit.
  std::pair<bool, vorn::core::errs::Error> got;
  {
    fewFileHandles few(4);
    ASSERT_TRUE(few.ok());
    got = Example((root_ / "scripts").string());
  }
  EXPECT_FALSE(got.second) << got.second.Text();
  EXPECT_FALSE(got.first);
  EXPECT_FALSE(fs::exists(root_ / "scripts/hello/spinner.vns"));
}

TEST_F(Welcome, TheStateFileLoadsTrimmedKeysAndWritesThemAllBackSorted) {
  EXPECT_TRUE(FirstRun(root_.string()));
  put(std::string(kStateFile), "\n  tweak \n\n\tnode\nhint.errors\n");
  EXPECT_FALSE(FirstRun(root_.string()));
  Panel p(root_.string(), {{.ID = "node"}, {.ID = "attach"}, {.ID = "tweak"}});
  EXPECT_TRUE(p.Done("node"));
  EXPECT_TRUE(p.Done("hint.errors")) << "a key that names no check stays";
  EXPECT_FALSE(p.Done("attach"));
  // Three keys are loaded, but hint.errors names no check, so only node and tweak count.
  EXPECT_EQ(p.Count(), 2);
  EXPECT_FALSE(p.Complete());
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(read(std::string(kStateFile)), "hint.errors\nnode\ntweak\n");
  p.Reset();
  EXPECT_FALSE(p.Done("hint.errors")) << "the shell's one-time hints can show again";
  // Save writes a lone newline for an empty set, and the file stays in place, so a reset project
  // is not taken for a first run.
  EXPECT_EQ(read(std::string(kStateFile)), "\n");
  // Without a state file the list starts empty.
  fs::remove(root_ / kStateFile);
  EXPECT_EQ(Panel(root_.string(), {{.ID = "node"}}).Count(), 0);
  EXPECT_TRUE(Panel(root_.string(), {}).Complete()) << "no checks: every check is done";
}

TEST_F(Welcome, TickAsksOpenChecksOnlyAndWritesOnlyWhenOneFinished) {
  int asked = 0;
  // The predicates count each call and then return the flag, which the test flips from outside.
  bool a = false, b = false;
  Panel p(root_.string(), {{.ID = "a", .Done = [&] { return ++asked, a; }},
                           {.ID = "b", .Done = [&] { return ++asked, b; }},
                           {.ID = "manual"}});
  p.Tick();
  // The manual check has no predicate, so Tick skips it.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(root_ / kStateFile)) << "nothing changed, nothing written";
  a = b = true;
  p.Tick();
  EXPECT_EQ(read(std::string(kStateFile)), "a\nb\n");
  a = b = false;  // done stays done
  asked = 0;
  // With the file gone, a needless save would show by bringing it back.
  fs::remove(root_ / kStateFile);
  p.Tick();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(fs::exists(root_ / kStateFile));
  p.Mark("manual");
  EXPECT_TRUE(p.Complete());
  // Mark writes the whole set held in memory, so a and b return although their file was removed.
  EXPECT_EQ(read(std::string(kStateFile)), "a\nb\nmanual\n");
  p.RefreshLanguage([](std::string_view id) { return std::pair{"T " + std::string(id), "H " + std::string(id)}; });
  EXPECT_EQ(p.Heading, "T welcome");
  EXPECT_EQ(p.Outro, "H welcome/done");
  EXPECT_EQ(p.Checks()[1].Title, "T welcome/b");
  EXPECT_EQ(p.Checks()[1].Hint, "H welcome/b");
}

TEST_F(Welcome, ShowMeRunsTheActionAndGoesOnceTheCheckIsDone) {
  ui::uitest::Driver drv(300, 400);
  int shown = 0;
  bool done = false;
  Panel p(root_.string(), {{.ID = "node", .Title = "Create a node", .Done = [&] { return done; }, .Show = [&] { ++shown; }}});
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      // The panel fills the driver's whole area, so panel and click coordinates are the same.
      p.Draw(f, {0, 0, 300, 400});
    });
  };
  // The first check's row: under the heading, the progress line and the bar.
  const auto& th = drv.Ctx().Theme;
  // Repeats Draw's layout: two label rows, then the bar's 6, another 6 and one spacing. NewProject
  // is unset, so no button pushes the row down. A layout change in Draw must be followed here, or
  // the clicks miss.
  const float rowY = th.Padding + 2 * (th.RowHeight + th.Spacing) + th.Spacing + 12;
  // The button is 84 wide at the row's right end, hence 42 to its centre; it starts 2 below the
  // row's top and is one RowHeight high.
  const float bx = 300 - th.Padding - 42, by = rowY + 2 + (th.RowHeight) / 2;
  auto click = [&] {
    drv.Click(bx, by);
    frame();
    frame();
  };
  frame();
  click();
  EXPECT_EQ(shown, 1);
  done = true;
  // Draw goes by the stored keys and does not ask the predicate, so Tick must run before the
  // button goes.
  p.Tick();
  frame();
  click();
  EXPECT_EQ(shown, 1) << "a done check has no button";
}

}  // namespace
}  // namespace vorn::editor::panels::welcome
