/*
 * Checks how a workspace turns a folder of scripts into numbered generations of compiled modules.
 * Each test writes scripts into its own temporary folder, opens a workspace on it and compares
 * what successive builds return. Edits go to disk first, and a Rescan comes before the next Build,
 * while Sync hands over file texts directly. Generation IDs, change lists and module equality show
 * what was compiled again and what was kept.
 */
#include "vorn/script/workspace/workspace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/script/source/source.hpp"

namespace vorn::script::workspace::wstest {

namespace fs = std::filesystem;

// The call to util.Double ties this package to the other one's interface, which the recompile and
// failure tests rely on.
const char* const kMain = "package game\n\nimport \"game/util\"\n\nfunc Use() int {\n\treturn util.Double(2)\n}\n";
const char* const kUtil = "package util\n\nfunc Double(n int) int {\n\treturn n * 2\n}\n";

// A project folder of script files, removed at the end.
struct Folder {
  fs::path root;
  Folder() {
    // mkdtemp replaces the six X characters in place, so the template has to sit in a writable
    // buffer.
    std::string t = (fs::temp_directory_path() / "vorn-ws-XXXXXX").string();
    root = ::mkdtemp(t.data());
  }
  ~Folder() {
    // With an error code, remove_all reports filesystem errors instead of throwing, and an
    // exception leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Write(const std::string& rel, const std::string& text) const {
    // An ofstream creates a file but not its folders, so the parents must exist first.
    fs::create_directories((root / rel).parent_path());
    // The temporary stream is closed at the end of this statement, so a following Rescan reads the
    // complete text.
    std::ofstream(root / rel) << text;
  }
  void Remove(const std::string& rel) const { fs::remove_all(root / rel); }
  std::shared_ptr<Workspace> Open(bool tests = false) const {
    auto w = workspace::Open(Config{.Root = root.string(), .Module = "", .Scripts = "", .Bindings = nullptr,
                                    .Docs = {}, .Debug = false, .Tests = tests});
    // A failed expectation doesn't stop the test, so callers get null and must assert on the
    // result. The error is read only when the check fails.
    EXPECT_TRUE(w) << w.error().Text();
    return w ? *w : nullptr;
  }
  // The two packages game and game/util (which game imports), opened and committed once.
  std::pair<std::shared_ptr<Workspace>, std::shared_ptr<const Generation>> Committed() const {
    Write("scripts/main.vns", kMain);
    Write("scripts/util/util.vns", kUtil);
    auto w = Open();
    if (!w) return {};
    auto built = w->Build();
    EXPECT_TRUE(built.Diagnostics.empty());
    EXPECT_EQ(built.Gen->ID, 1u);
    return {w, built.Gen};
  }
};

std::string messages(const std::vector<diag::Diagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) out += d.Message + "\n";
  return out;
}

TEST(Workspace, OpenScansPackagesOfTheScriptsFolder) {
  Folder f;
  f.Write("scripts/main.vns", kMain);
  f.Write("scripts/util/util.vns", kUtil);
  // None of these three files may yield a package: one lies in a dot folder, one has an upper-case
  // extension and one is no script.
  f.Write("scripts/.hidden/a.vns", "package hidden\n");
  f.Write("scripts/ai/b.VNS", "package ai\n");
  f.Write("scripts/notes.txt", "x");
  auto w = f.Open();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Module(), "game");
  EXPECT_EQ(w->Packages(), (std::vector<std::string>{"game", "game/util"}));
  // The answer comes from the path alone, since no boss folder exists on disk. An absolute path
  // under the root works too, and a path outside the scripts folder gives an empty name.
  EXPECT_EQ(w->PackageOf("scripts/ai/boss/x.vns"), "game/ai/boss");
  EXPECT_EQ(w->PackageOf(w->Root() + "/scripts/x.vns"), "game");
  EXPECT_EQ(w->PackageOf("assets/x.vns"), "");
  EXPECT_EQ(w->Committed()->ID, 0u);
  EXPECT_TRUE(w->Committed()->Modules.empty());

  Folder empty;
  auto none = empty.Open();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Packages().empty());
  // With no packages to compile, a build stays at generation 0.
  EXPECT_EQ(none->Build().Gen->ID, 0u);
}

TEST(Workspace, ScriptsFolderOutsideTheRootIsRefused) {
  Folder f;
  for (std::string scripts : {std::string("../x"), std::string("/elsewhere/scripts")}) {
    auto w = workspace::Open(Config{.Root = f.root.string(), .Module = "", .Scripts = scripts, .Bindings = nullptr,
                                    .Docs = {}, .Debug = false, .Tests = false});
    ASSERT_FALSE(w) << scripts;
    EXPECT_NE(w.error().Text().find("scripts directory " + scripts + " is outside the workspace"), std::string::npos)
        << w.error().Text();
  }
}

TEST(Workspace, CommitsRecompileOnlyWhatChanged) {
  Folder f;
  auto [w, first] = f.Committed();
  ASSERT_TRUE(w);
  // The comparison also fixes the order: game is listed before game/util although it imports it.
  EXPECT_EQ(first->Changed, (std::vector<std::string>{"game", "game/util"}));
  ASSERT_EQ(first->Modules.size(), 2u);
  EXPECT_EQ(w->Committed(), first);

  // Building without edits keeps ID 1 but reports an empty change list, unlike the first result
  // with that ID.
  auto again = w->Build();
  EXPECT_EQ(again.Gen->ID, 1u);
  EXPECT_TRUE(again.Gen->Changed.empty());
  EXPECT_EQ(again.Gen->Modules.at("game"), first->Modules.at("game"));

  // A body edit keeps the interface: the importer keeps its module.
  f.Write("scripts/util/util.vns", "package util\n\nfunc Double(n int) int {\n\treturn n + n\n}\n");
  ASSERT_TRUE(w->Rescan());
  auto body = w->Build();
  EXPECT_EQ(body.Gen->ID, 2u);
  EXPECT_EQ(body.Gen->Changed, (std::vector<std::string>{"game/util"}));
  EXPECT_EQ(body.Gen->Modules.at("game"), first->Modules.at("game"));
  EXPECT_NE(body.Gen->Modules.at("game/util"), first->Modules.at("game/util"));

  // A new exported function changes the interface: the importer is compiled again.
  f.Write("scripts/util/util.vns", std::string(kUtil) + "\nfunc Triple(n int) int {\n\treturn n * 3\n}\n");
  ASSERT_TRUE(w->Rescan());
  auto iface = w->Build();
  EXPECT_EQ(iface.Gen->ID, 3u);
  EXPECT_EQ(iface.Gen->Changed, (std::vector<std::string>{"game", "game/util"}));

  // Deleting a package drops its module and counts as a change.
  f.Remove("scripts/util");
  // The import has to go along with the folder, so that game still compiles without util.
  f.Write("scripts/main.vns", "package game\n\nfunc Use() int {\n\treturn 4\n}\n");
  ASSERT_TRUE(w->Rescan());
  auto removed = w->Build();
  EXPECT_EQ(removed.Gen->ID, 4u);
  // The deleted package is still listed as changed, though its module and hash are gone.
  EXPECT_EQ(removed.Gen->Changed, (std::vector<std::string>{"game", "game/util"}));
  EXPECT_FALSE(removed.Gen->Modules.contains("game/util"));
  EXPECT_FALSE(removed.Gen->Hashes.contains("game/util"));
}

TEST(Workspace, BrokenPackagesKeepTheirLastGoodModule) {
  Folder f;
  auto [w, good] = f.Committed();
  ASSERT_TRUE(w);

  // util breaks; main changes too and so depends on a broken package.
  f.Write("scripts/util/util.vns", "package util\n\nfunc Double(n int) int {\n\treturn \"x\"\n}\n");
  // This text is valid by itself, so game can fail only through its import.
  f.Write("scripts/main.vns", std::string(kMain) + "\nfunc Other() int {\n\treturn 1\n}\n");
  ASSERT_TRUE(w->Rescan());
  auto bad = w->Build();
  EXPECT_FALSE(bad.Diagnostics.empty());
  EXPECT_EQ(bad.Gen->ID, 1u);  // nothing new compiled
  // Asserted before the lookups below, because at() throws on a missing key.
  ASSERT_TRUE(bad.Gen->Failed.contains("game/util"));
  ASSERT_TRUE(bad.Gen->Failed.contains("game"));
  EXPECT_EQ(bad.Gen->Failed.at("game").at(0).Message, "package game depends on broken package game/util");
  EXPECT_EQ(bad.Gen->Modules.at("game/util"), good->Modules.at("game/util"));
  EXPECT_EQ(bad.Gen->Modules.at("game"), good->Modules.at("game"));

  // Fixed again: both compile into a new generation.
  f.Write("scripts/util/util.vns", kUtil);
  ASSERT_TRUE(w->Rescan());
  auto fixed = w->Build();
  EXPECT_TRUE(fixed.Gen->Failed.empty()) << messages(fixed.Diagnostics);
  EXPECT_EQ(fixed.Gen->ID, 2u);
  // util is back to the text generation 1 was built from, so its module still fits. Only game,
  // which gained Other, counts as changed, and the ID moves from 1 to 2.
  EXPECT_EQ(fixed.Gen->Changed, (std::vector<std::string>{"game"}));
}

TEST(Workspace, NewInterfaceIsHeldBackWhileAnImporterFails) {
  Folder f;
  auto [w, good] = f.Committed();
  ASSERT_TRUE(w);

  f.Write("scripts/util/util.vns", std::string(kUtil) + "\nfunc Triple(n int) int {\n\treturn n * 3\n}\n");
  // util is valid and gains Triple, while game now passes a string to an int parameter. The error
  // in the importer is enough to mark both as failed and keep the ID at 1.
  f.Write("scripts/main.vns", "package game\n\nimport \"game/util\"\n\nfunc Use() int {\n\treturn util.Double(\"x\")\n}\n");
  ASSERT_TRUE(w->Rescan());
  auto held = w->Build();
  ASSERT_TRUE(held.Gen->Failed.contains("game/util"));
  EXPECT_EQ(held.Gen->Failed.at("game/util").at(0).Message, "package game/util is held back until game compiles");
  EXPECT_EQ(held.Gen->Modules.at("game/util"), good->Modules.at("game/util"));
  EXPECT_EQ(held.Gen->ID, 1u);
}

TEST(Workspace, TestBuildsLeaveTheCommittedGenerationAlone) {
  Folder f;
  f.Write("scripts/util/util.vns", kUtil);
  // The string argument is a deliberate type error, so diagnostics reveal whether test files were
  // included.
  f.Write("scripts/util/util_test.vns", "package util\n\nfunc TestDouble() {\n\tDouble(\"wrong\")\n}\n");
  auto plain = f.Open(false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Snapshot()->Errors(), 0);  // the test file is left out
  auto committed = plain->Build();
  EXPECT_TRUE(committed.Diagnostics.empty()) << messages(committed.Diagnostics);

  // A build with tests returns a generation with ID 0 and its own diagnostics, and the committed
  // pointer stays the same.
  auto tests = plain->BuildWith(true);
  EXPECT_EQ(tests.Gen->ID, 0u);
  EXPECT_FALSE(tests.Diagnostics.empty());
  EXPECT_EQ(plain->Committed(), committed.Gen);

  auto withTests = f.Open(true);
  ASSERT_TRUE(withTests);
  auto snap = withTests->Snapshot();
  EXPECT_GT(snap->Errors(), 0);
  EXPECT_EQ(withTests->Snapshot(), snap);  // cached while nothing changes
  // The list stands for the complete set of files: the test file is still on disk but missing
  // here, so its error disappears.
  withTests->Sync({{"scripts/util/util.vns", kUtil}});
  EXPECT_NE(withTests->Snapshot(), snap);
  EXPECT_EQ(withTests->Snapshot()->Errors(), 0);  // Sync dropped the test file
}

}  // namespace vorn::script::workspace::wstest
