/*
 * Exercises the docs tool on three kinds of input: the registry assembled from the engine's own
 * modules, small registries made of in-memory pages, and hand-built entries given straight to the
 * checks. The engine registry is built on first use and shared, so tests read it and copy an entry
 * before changing it. Reports go to string streams and are often compared word for word, so a
 * change to a message's text needs a change here too. Scene, example and demo tests compile or
 * play through the docs runtime, while the native tests also depend on an SDK and CMake being
 * present.
 */
#include "vorn/app/docstool/docstool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/docstool/proc.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/script/diag/diag.hpp"

namespace docs = vorn::engine::docs;
namespace dt = vorn::app::docstool;
using docs::testing::PagesOnly;
using docs::testing::Page;

namespace {

// The engine's own registry, built once for the tests that read it.
const docs::Registry& engineRegistry() {
  // The static local runs the lambda on the first call, so the cost and any assembly failure land
  // in whichever test asks first. On failure an empty registry stands in, which keeps the
  // dereference below valid.
  static std::shared_ptr<docs::Registry> reg = [] {
    auto r = dt::Registry(nullptr, {});
    // The error is read only when the result failed, since the streamed text is evaluated with the
    // result in either state.
    EXPECT_TRUE(r) << (r ? "" : r.error().Text());
    return r ? *r : std::make_shared<docs::Registry>();
  }();
  return *reg;
}

// One page for each report outcome: a is in order and has a script block, b has two filler words,
// c has no group. The word counts (5, 8 and 3) appear in the expected table, so editing the prose
// changes that test.
docs::Registry reportFixture() {
  return PagesOnly({
      {"a.md", Page("id: a\ngroup: start\norder: 1", "# A\n\nFirst words of a page.\n\n```vns\nx := 1\n```")},
      {"b.md", Page("id: b\ngroup: start\norder: 2", "# B\n\nYou simply do it. You just do it.")},
      {"c.md", Page("id: c\norder: 3", "# C\n\nNo group here.")},
  });
}

}  // namespace

TEST(DocsTool, EngineRegistryAssemblesWithoutErrorProblems) {
  const auto& reg = engineRegistry();
  // A floor rather than an exact count, so adding documentation does not break the test but losing
  // a large part of the registry does.
  EXPECT_GT(reg.Len(), 500);
  // Warnings are let through here; a problem fails the test only when its error flag is set.
  for (const auto& p : reg.Problems()) EXPECT_FALSE(p.Error) << p.ID << ": " << p.Message;
  // The pieces the tools read are there: module guides, script reference, codes, groups.
  for (const char* id : {"audio", "vorn/math", "VNS1001", "diagnostics", "LGT001"})
    EXPECT_NE(reg.Find(id), nullptr) << id;
  EXPECT_FALSE(reg.Search("sprite renderer", 5).empty());
  EXPECT_FALSE(reg.Keywords().empty());
}

// The reference the engine's registries give: components with their fields' formatted
// defaults and ranges under their module's page, project sections with their default
// block, player settings, script modules with signatures, navigation icons, and group
// titles from the Russian catalogue.
TEST(DocsTool, EngineReferenceEntries) {
  const auto& reg = engineRegistry();
  struct Case {
    const char* id;
    docs::Kind kind;
    const char* parent;
    const char* group;
    const char* fieldDefault;  // null: not a field
    const char* fieldType;
  };
  // An empty parent means a top-level entry. The display.renderScale row shows that a parent
  // cannot be worked out from the identifier: the entry starts with "setting/" but hangs under
  // "section/player".
  const Case cases[] = {
      {"engine.SpriteRenderer", docs::Kind::Type, "module/render2d", "components", nullptr, nullptr},
      {"engine.SpriteRenderer.Tint", docs::Kind::Field, "engine.SpriteRenderer", "components", "rgba(1, 1, 1, 1)",
       "Color"},
      {"engine.SpriteRenderer.Origin", docs::Kind::Field, "engine.SpriteRenderer", "components", "(0.5, 0.5)", "Vec2"},
      {"section/render2d", docs::Kind::Page, "", "ref-settings", nullptr, nullptr},
      {"section/render2d.pixelsPerUnit", docs::Kind::Field, "section/render2d", "ref-settings", "64", "int32"},
      {"setting/display.renderScale", docs::Kind::Field, "section/player", "ref-settings", "1", "float64"},
      {"vorn/math", docs::Kind::Module, "", "ref-script", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const docs::Entry* e = reg.Find(c.id);
    // Stops the test on a missing entry, because the lines after it dereference the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, c.kind);
    EXPECT_EQ(e->Parent, c.parent);
    EXPECT_EQ(e->Group, c.group);
    // Rows that are not fields end here: their two last columns are null and must not reach the
    // string comparisons below.
    if (c.fieldDefault == nullptr) continue;
    ASSERT_TRUE(e->Field.has_value());
    EXPECT_EQ(e->Field->Default, c.fieldDefault);
    EXPECT_EQ(e->Field->Type, c.fieldType);
  }
  EXPECT_EQ(reg.Find("setting/display.renderScale")->Field->Range, "0.5 – 2");
  EXPECT_NE(reg.Find("section/render2d")->Body.find("## Default block\n\n```vntext\n"), std::string::npos);
  EXPECT_TRUE(reg.Find("vorn/math.Sqrt")->Signature.starts_with("func Sqrt(")) << reg.Find("vorn/math.Sqrt")->Signature;
  EXPECT_EQ(reg.Find("engine.SpriteRenderer")->Icon, "comp.sprite");
  EXPECT_EQ(reg.NavigationTaskIcon("animation/clips"), "anim.key");
  EXPECT_EQ(reg.NavigationReferenceIcon("vorn/audio"), "cat.audio");
  // Stays false when the group is missing as well as when its title is wrong, so one check covers
  // both. The key is tested before at(), which throws on an absent language.
  bool ru = false;
  for (const auto& g : reg.Groups())
    if (g.ID == "components") ru = g.Titles.contains("ru") && g.Titles.at("ru") == "Компоненты";
  EXPECT_TRUE(ru);
  // Children of equal order come by kind, then by title.
  auto kids = reg.Children("engine.SpriteRenderer");
  // Guards the two index reads below. Blend and Filter are both fields, so with equal order it is
  // their titles that put Blend first.
  ASSERT_GE(kids.size(), 2u);
  EXPECT_EQ(kids[0].ID, "engine.SpriteRenderer.Blend");
  EXPECT_EQ(kids[1].ID, "engine.SpriteRenderer.Filter");
}

TEST(DocsTool, CheckPrintsEachProblemAndTheSummary) {
  // The page breaks two rules of different weight: a missing group is an error even when the check
  // is not strict, while the word "simply" is a DOC010 finding and stays a warning.
  auto reg = PagesOnly({{"c.md", Page("id: c\norder: 3", "# C\n\nYou simply do it.")}});
  std::ostringstream out;
  // The extra problem is passed in with its error flag off, so it is printed as a warning. The
  // result is true because of the missing group alone.
  EXPECT_TRUE(dt::Check(reg, false, out, {docs::Problem{"extra", false, "from elsewhere"}}));
  const std::string text = out.str();
  EXPECT_NE(text.find("error c: root page has no group; add group: one of start,"), std::string::npos) << text;
  EXPECT_NE(text.find("warn  c: DOC010 matches"), std::string::npos) << text;
  EXPECT_NE(text.find("warn  extra: from elsewhere\n"), std::string::npos) << text;
  // One error is the missing group; the two warnings are DOC010 and the extra problem, so problems
  // from outside are counted in the same totals.
  EXPECT_TRUE(text.ends_with("docs: 1 error(s), 2 warning(s)\n")) << text;
  // With strict on and nothing wrong, the summary line is the whole output, which the exact
  // comparison below confirms.
  std::ostringstream clean;
  EXPECT_FALSE(dt::Check(PagesOnly({{"a.md", Page("id: a\ngroup: start\norder: 1", "# A\n\nFine words.")}}), true,
                         clean, {}));
  EXPECT_EQ(clean.str(), "docs: 0 error(s), 0 warning(s)\n");
}

TEST(DocsTool, ExplainPrintsEachCodeOnce) {
  const auto& reg = engineRegistry();
  // Four diagnostics cover a repeated code, an empty code and a code without a page; a single
  // explanation is expected from them.
  std::vector<vorn::script::diag::Diagnostic> list(4);
  list[0].Code = "VNS1001";
  list[1].Code = "VNS1001";
  list[2].Code = "";
  list[3].Code = "VNS9999";  // no page: nothing printed
  std::ostringstream out;
  dt::Explain(out, reg, list);
  const std::string text = out.str();
  ASSERT_NE(text.find("\nVNS1001\n"), std::string::npos) << text;
  // The first and the last match being at the same position proves that the heading occurs once.
  EXPECT_EQ(text.find("\nVNS1001\n"), text.rfind("\nVNS1001\n")) << "once";
  EXPECT_NE(text.find("\n  Fix: "), std::string::npos) << text;
  EXPECT_EQ(text.find("VNS9999"), std::string::npos);
}

TEST(DocsTool, ReportAsTableAndJSON) {
  auto reg = reportFixture();
  std::ostringstream table;
  // The return value is 0 although two rows are red: the report informs, and failing on problems
  // is left to the check.
  EXPECT_EQ(dt::Report(reg, "", table, false), 0);
  // Row b has eight words, and "simply" and "just" give its two patterns. Row c's finding, the
  // missing group, has no DOC code in its message and so is counted as "other". The edited column
  // is empty because no folder is given, which is why the rows end in spaces.
  const std::string t = table.str();
  // Red rows first, then by ID: the report checks strictly, so b's filler words are
  // errors too; DOC010 findings count as patterns, the others by code.
  EXPECT_EQ(t,
            "     page  group  intro  examples  patterns  checks   edited\n"
            "RED  b     start  8      0         2                  \n"
            "RED  c            3      0         0         other×1  \n"
            "     a     start  5      1         0                  \n"
            "docs report: 3 pages, 2 red\n");
  std::ostringstream json;
  EXPECT_EQ(dt::Report(reg, "", json, true), 0);
  const std::string j = json.str();
  EXPECT_TRUE(j.starts_with("[\n  {\n    \"id\": \"b\",\n    \"group\": \"start\",\n    \"introWords\": 8,\n"
                           "    \"examples\": 0,\n    \"patterns\": 2,\n    \"checks\": {},\n    \"edited\": \"\",\n"
                           "    \"red\": true\n  },\n  {\n    \"id\": \"c\",\n"))
      << j;
  // Only c has a finding outside the patterns, so its object is the one with content; b's is
  // written as an empty pair of braces.
  EXPECT_NE(j.find("\"checks\": {\n      \"other\": 1\n    },\n"), std::string::npos) << j;
  EXPECT_NE(j.find("\"examples\": 1,"), std::string::npos) << j;
  EXPECT_TRUE(j.ends_with("  }\n]\n"));
  std::ostringstream none;
  dt::Report(docs::Registry{}, "", none, true);
  // An empty registry is written as null, not as an empty list, so a reader of the JSON must
  // accept both forms.
  EXPECT_EQ(none.str(), "null\n");
}

// Native code blocks must be whole files that build against the SDK: a fragment is named
// as such, a whole file is compiled with the SDK's flags and warnings as errors.
TEST(DocsToolNative, FragmentsAndWholeFilesThroughTheCheck) {
  const std::string fragment = "```cpp\nsdk::Status s = {};\n```\n\n";
  // Three cpp blocks with a script block between the first two. Block numbers in the messages
  // count the cpp blocks alone, so the file with the unused variable is block 3, not 4.
  const std::string body =
      "# N\n\nWhat it is.\n\n" + fragment + "```vns\nx := 1\n```\n\n"
      "```cpp\n// game.cpp\n#include \"vorn/sdk/sdk.hpp\"\n\nvorn::sdk::Status ready() { return {}; }\n```\n\n"
      "```cpp\n#include \"vorn/sdk/sdk.hpp\"\n\nint broken() {\n  int unused = 1;\n  return 2;\n}\n```\n";
  auto reg = PagesOnly({{"n.md", Page("id: n\ngroup: extending\norder: 1", body)}});
  const std::string isFragment =
      "DOC022 n cpp block 1 is a fragment; write it as a whole file so it can be built against sdk";
  auto problems = dt::NativeProblems(reg, "", false);
  ASSERT_FALSE(problems.empty());
  // The fragment is reported whether or not an SDK is found, so it can be checked before the test
  // knows what the machine offers.
  EXPECT_EQ(problems[0].Message, isFragment);
  for (const auto& p : problems) {
    EXPECT_EQ(p.ID, "n");
    EXPECT_FALSE(p.Error) << "not strict: warnings";
  }
  // Repeats the conditions under which whole files are built: an engine root, an SDK made for it
  // and CMake on the path. The root is tested first because the next operand dereferences it.
  auto root = vorn::app::projects::EngineRoot("");
  const bool builds = root && !vorn::app::bootstrap::MadeSDK(*root).empty() && vorn::core::proc::LookPath("cmake").has_value();
  if (builds) {
    // Block 2 builds; block 3 leaves a variable unused, which the SDK's warnings refuse.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[1].Message.starts_with("DOC022 n cpp block 3 does not build: line 4: unused variable "))
        << problems[1].Message;
    // The bracketed flag shows that an ordinary warning stopped the build, so the block was
    // compiled with warnings as errors.
    EXPECT_TRUE(problems[1].Message.ends_with("[-Werror=unused-variable]")) << problems[1].Message;
  } else {
    EXPECT_EQ(problems.size(), 1u) << "whole files are not built without an SDK";
  }
  std::ostringstream lenient;
  // The same problems, passed without the error flag, do not fail a lenient check; they are
  // printed as warnings.
  EXPECT_FALSE(dt::Check(reg, false, lenient, problems)) << lenient.str();
  EXPECT_NE(lenient.str().find("warn  n: " + isFragment + "\n"), std::string::npos) << lenient.str();

  // Strict, the check fails on the fragment, and the report shows it on a red row.
  auto onlyFragment = PagesOnly({{"n.md", Page("id: n\ngroup: extending\norder: 1", "# N\n\nWhat it is.\n\n" + fragment)}});
  // The registry used from here on holds just the fragment, so the strict results are the same
  // with and without an SDK.
  std::ostringstream strict, report;
  EXPECT_TRUE(dt::Check(onlyFragment, true, strict, dt::NativeProblems(onlyFragment, "", true)));
  EXPECT_NE(strict.str().find("error n: " + isFragment + "\n"), std::string::npos) << strict.str();
  // The report is given no list of problems, only the registry, so the DOC022 count expected below
  // comes from its own run of the checks.
  dt::Report(onlyFragment, "", report, false);
  EXPECT_NE(report.str().find("RED  n"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find("DOC022×1"), std::string::npos) << report.str();
  // Placed last so that the fragment checks above still run; the skip keeps a machine without an
  // SDK from showing a full pass.
  if (!builds) GTEST_SKIP() << "no SDK or CMake: whole files were not built";
}

// The engine's own guides show native modules as whole files that build.
TEST(DocsToolNative, TheEngineDocsBlocksAreWholeFilesThatBuild) {
  // Gathers the problems into one string, so a failure prints the whole list at once. Where no SDK
  // or CMake is found, this covers fragments only.
  std::string listed;
  for (const auto& p : dt::NativeProblems(engineRegistry(), "", true)) listed += p.ID + ": " + p.Message + "\n";
  EXPECT_EQ(listed, "");
}

TEST(DocsTool, ChecksCellSortsItsCounts) {
  // The argument is a map, so the order written here is lost and the keys come out sorted.
  // Capitals sort before small letters, which puts "other" after the DOC codes.
  EXPECT_EQ(dt::checks({{"DOC019", 1}, {"DOC013", 3}, {"other", 2}}), "DOC013×3 DOC019×1 other×2");
  EXPECT_EQ(dt::checks({}), "");
}

TEST(DocsTool, WriteExportToAFileOrTheStream) {
  auto reg = reportFixture();
  // The process id in the folder's name keeps test processes that run at the same time out of each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("vorn-docs-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "docs.json").string();
  std::ostringstream unused;
  // Under this mask a file created with 0644 would end up as 0600, so finding 0644 below shows
  // that the export's mode does not depend on the caller's mask. The mask belongs to the whole
  // process and is put back right after the call.
  const mode_t old = ::umask(077);
  auto ok = dt::WriteExport(reg, "T", file, unused);
  ::umask(old);
  ASSERT_TRUE(ok) << ok.error().Text();
  struct stat sb {};
  ASSERT_EQ(::stat(file.c_str(), &sb), 0);
  // Masking with 0777 drops the file type bits that stat returns in the same field.
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  const std::string want = docs::ExportJSON(reg.Export("T"));
  EXPECT_EQ(got.str(), want) << "no newline after the file's document";
  // With a path given, the stream must stay untouched; the two targets are alternatives.
  EXPECT_TRUE(unused.str().empty());
  std::ostringstream out;
  ASSERT_TRUE(dt::WriteExport(reg, "T", "", out));
  EXPECT_EQ(out.str(), want + "\n");
  // The parent folder does not exist, and the export reports an error instead of creating it.
  EXPECT_FALSE(dt::WriteExport(reg, "T", (dir / "missing" / "x.json").string(), out));
  std::filesystem::remove_all(dir);
}

TEST(DocsTool, ToolWordsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  // Each case is a usage mistake: no word, an unknown word, an unknown flag. They all give code 2
  // and write to the error stream; the text is matched as a part of the output.
  const Case cases[] = {
      {{}, 2, "usage: docs export"},
      {{"nonsense"}, 2, "unknown docs command \"nonsense\""},
      {{"check", "--bogus"}, 2, "bogus"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(dt::Tool(nullptr, c.args, out, err, {}), c.code) << err.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

// Every try scene and step scene of the engine's documentation plays 60 frames in the
// docs runtime without faults, warnings or problems.
TEST(DocsToolScenes, EveryTryAndStepScenePlays) {
  // Two streams, so that a failing count prints the lines of its own check.
  std::ostringstream tryOut, stepOut;
  EXPECT_EQ(dt::CheckTry(engineRegistry(), tryOut), 0) << tryOut.str();
  EXPECT_EQ(dt::CheckSteps(engineRegistry(), stepOut), 0) << stepOut.str();
}

// The try check refuses a scene that runs but draws nothing: without a camera, and with a
// camera whose view holds nothing; the same scene with a camera on its sprite passes.
TEST(DocsToolScenes, ATrySceneThatDrawsNothingIsRefused) {
  // A shipped entry is borrowed for its identifier. An invented one would add the message about a
  // module the docs runtime does not include, and the count of one below would be wrong.
  const docs::Entry* shipped = engineRegistry().Find("engine.SpriteRenderer");
  ASSERT_NE(shipped, nullptr);
  // Writes one node as scene text, with the component text placed inside the node's braces; a
  // component passed in must therefore bring its own indentation and final newline.
  auto node = [](const char* id, const char* name, const char* pos, const std::string& comp) {
    return std::string("  node \"") + id + "\" name=\"" + name + "\" enabled=true layers=1 {\n    transform {\n      position=" +
           pos + "\n      rotation=0\n      scale=[1, 1]\n    }\n" + comp + "  }\n";
  };
  const std::string camera = node("d2000000000000000000000000000001", "Camera", "[0, 0]",
                                  "    component \"engine.Camera2D\" version=1 {\n      zoom=64\n    }\n");
  const std::string sprite = "    component \"engine.SpriteRenderer\" version=1 {\n      sprite=asset(\"b1900000000000000000000000000010\")\n"
                             "      size=[1, 1]\n    }\n";
  // The last two cases differ only in the sprite's x position, 500 against 0, with the camera at
  // the origin. This ties the refusal to what the camera sees and not to a missing piece of the
  // scene.
  const struct {
    const char* name;
    std::string body;
    bool draws;
  } cases[] = {
      {"a sprite and no camera", node("d2000000000000000000000000000002", "Box", "[0, 0]", sprite), false},
      {"a camera looking away", camera + node("d2000000000000000000000000000002", "Box", "[500, 0]", sprite), false},
      {"a camera on the sprite", camera + node("d2000000000000000000000000000002", "Box", "[0, 0]", sprite), true},
  };
  for (const auto& c : cases) {
    // Works on a copy, because the registry behind the shipped entry is shared with other tests.
    // The script is cleared below so that only the scene written here is played.
    docs::Entry e = *shipped;
    e.Try = "scene version=1 {\n" + c.body + "}\n";
    e.TryScript.clear();
    std::ostringstream out;
    const int64_t n = dt::checkTry(std::span<const docs::Entry>(&e, 1), out);
    EXPECT_EQ(n, c.draws ? 0 : 1) << c.name << ": " << out.str();
    if (!c.draws)
      EXPECT_EQ(out.str(), "engine.SpriteRenderer: error: try scene draws nothing: the page would show an empty canvas; "
                           "give the scene a camera and something in its view\n")
          << c.name;
  }
}

// The site's runnable examples are the script blocks that compile on their own, marked
// "run" or not; a fragment and a block of another language are not.
TEST(DocsToolSite, EveryScriptBlockThatCompilesAloneIsRunnable) {
  auto rt = dt::NewRuntime();
  ASSERT_TRUE(rt) << rt.error().Text();
  docs::Export doc;
  docs::Entry e;
  e.ID = "guide";
  // In order: a whole script without the mark, a statement with no script around it, a block of
  // another language, and a script already marked, which must keep its mark.
  e.Snippets = {{.Lang = "vns", .Code = "package demo\n\nscript Spin {\n\tfunc Update(dt float) {\n\t\tnode.SetRotation(node.Rotation() + dt)\n\t}\n}\n"},
                {.Lang = "vns", .Code = "node.SetRotation(node.Rotation() + speed*dt)\n"},
                {.Lang = "cpp", .Code = "int main() {}\n"},
                {.Lang = "vns", .Code = "package demo\n\nscript Marked {\n}\n", .Run = true}};
  doc.Entries.push_back(e);
  dt::markRunnable(doc, **rt);
  // The entry was copied into the export, and the marks are set on that copy; the local e keeps
  // its old values.
  const auto& sn = doc.Entries[0].Snippets;
  EXPECT_TRUE(sn[0].Run) << "a whole script runs without its fence saying so";
  EXPECT_FALSE(sn[1].Run) << "a fragment does not compile alone";
  EXPECT_FALSE(sn[2].Run);
  EXPECT_TRUE(sn[3].Run);
}

// Every try of the engine's documentation exports as a source project of its own: no
// reference outside the example and the built-in assets, every script in its package.
TEST(DocsToolScenes, EveryTryExportsAsASourceProject) {
  const auto ex = engineRegistry().Export("t");
  // Faults found while making a source project come out as problems of the export, not as a failed
  // call, so they are looked for by their text.
  for (const auto& p : ex.Problems) EXPECT_EQ(p.Message.find("Try source project"), std::string::npos) << p.ID << ": " << p.Message;
  size_t tries = 0;
  for (const auto& e : ex.Entries) {
    if (e.Try.empty()) continue;
    ++tries;
    // Must stop the test when it fails, since the following lines read through the optional
    // source.
    ASSERT_TRUE(e.TrySource) << e.ID;
    EXPECT_TRUE(e.TrySource->Files.contains(e.TrySource->EntryScene)) << e.ID;
    EXPECT_FALSE(e.TrySource->AssetRefs.empty()) << e.ID;
    // A binary search needs the module list to be sorted, so the check relies on that order as
    // well as on the module being present.
    EXPECT_TRUE(std::ranges::binary_search(e.TrySource->Modules, std::string("engine"))) << e.ID;
  }
  // Keeps the test from passing on nothing: without try scenes the loop above would check no entry
  // at all.
  EXPECT_GT(tries, 20u);
}

namespace {

docs::Snippet dtSnip(std::string lang, std::string code, int64_t line) {
  return docs::Snippet{.Lang = std::move(lang), .Code = std::move(code), .Run = false, .Check = true, .Line = line};
}

// The scene attaches game.demo.Thing, which matches the package and script names that dtScript
// writes; renaming one side alone leaves the component unknown.
constexpr const char* kDtScene =
    "scene version=1 {\n  node \"d0000000000000000000000000000001\" name=\"Thing\" {\n"
    "    component \"engine.Script\" version=1 {\n      script \"game.demo.Thing\" enabled=true {\n      }\n    }\n  }\n}\n";

// The text lands inside Ready and must bring its own tabs and newline. The variable z is left
// without a value, so it is zero, which the division case depends on.
std::string dtScript(const std::string& ready) {
  return "package demo\n\nimport \"vorn/log\"\n\nscript Thing {\n\tvar z int\n\n\tfunc Ready() {\n" + ready + "\t}\n}\n";
}

}  // namespace

TEST(DocsToolScenes, StepScenesReportTheirFirstReason) {
  // The key is also the script's file name without its ending, as the message about demo/Thing.vns
  // below shows. Code without a package and script gets the fallback name.
  EXPECT_EQ(dt::scriptKey("package demo\n\nscript Thing {\n}\n"), "demo/Thing");
  EXPECT_EQ(dt::scriptKey("x := 1\n"), "main");
  struct Case {
    const char* what;
    std::vector<docs::Snippet> snippets;
    std::string want;  // empty: passes
  };
  // Snippets are taken in the order listed, and a scene sees the scripts before it, so swapping
  // two of them changes the outcome. The texts wanted are beginnings, since parse and compile
  // messages go on with details.
  const Case cases[] = {
      {"a clean scene", {dtSnip("vns", dtScript("\t\tlog.Info(\"hi\")\n"), 3), dtSnip("vnscene", kDtScene, 9)}, ""},
      {"a scene that does not parse", {dtSnip("vnscene", "scene {\n", 4)}, "e: error: scene at line 4 does not parse: "},
      {"a fault", {dtSnip("vns", dtScript("\t\tz = 1 / z\n"), 3), dtSnip("vnscene", kDtScene, 9)},
       "e: error: scene at line 9 faults: VNS6006 integer division by zero"},
      {"a warning line", {dtSnip("vns", dtScript("\t\tlog.Warn(\"careful\")\n"), 3), dtSnip("vnscene", kDtScene, 9)},
       "e: error: scene at line 9 logs warn: careful"},
      {"a script written after the scene is not part of it",
       {dtSnip("vnscene", kDtScene, 2), dtSnip("vns", dtScript(""), 9)},
       "e: error: scene at line 2 logs warn: unknown component preserved type=script game.demo.Thing"},
      {"a script that does not compile",
       {dtSnip("vns", dtScript("\t\tnope()\n"), 3), dtSnip("vnscene", kDtScene, 9)},
       "e: error: scene at line 9 has scripts that do not compile: demo/Thing.vns:"},
  };
  for (const auto& c : cases) {
    docs::Entry e;
    e.ID = "e";
    e.Snippets = c.snippets;
    std::ostringstream w;
    const int64_t failed = dt::checkSteps(std::span<const docs::Entry>(&e, 1), w);
    if (c.want.empty()) {
      EXPECT_EQ(failed, 0) << c.what << ": " << w.str();
      continue;
    }
    EXPECT_EQ(failed, 1) << c.what;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and the rest of the message is free.
    EXPECT_EQ(w.str().rfind(c.want, 0), 0u) << c.what << ": " << w.str();
  }
}

TEST(DocsToolScenes, TryScenesReportEveryDistinctMessage) {
  // The first scene has a script attached but no script text, so it brings two play warnings
  // besides the module message: three lines. The second has a broken scene and brings one, which
  // makes four; the result counts messages, not scenes.
  std::vector<docs::Entry> entries(2);
  entries[0].ID = "settings.Unknown";  // no module of the docs runtime has this try
  entries[0].Try = kDtScene;
  entries[1].ID = "game.NoEntry";
  entries[1].Try = "scene {\n";
  std::ostringstream w;
  // The module message comes first; the play's warning lines follow it, and a scene that
  // does not load adds no load message to it.
  EXPECT_EQ(dt::checkTry(entries, w), 4) << w.str();
  EXPECT_EQ(w.str(),
            "settings.Unknown: error: try scene belongs to a module the docs runtime does not include\n"
            "settings.Unknown: error: try scene unknown component preserved type=script game.demo.Thing\n"
            "settings.Unknown: error: try scene script type is not compiled, the attachment does nothing "
            "script=game.demo.Thing node=/Thing\n"
            "game.NoEntry: error: try scene belongs to a module the docs runtime does not include\n");
}

// Every script diagnostic reproduces from its example and every diagnostic page's example
// scene produces its code.
TEST(DocsToolExamples, EveryDiagnosticExampleProducesItsCode) {
  // Two separate checks: this one reproduces the script codes and takes no registry, while
  // CheckExamples below plays the example scenes of the registry's pages.
  auto problems = dt::DiagnosticProblems();
  std::string listed;
  for (const auto& p : problems) listed += p.ID + ": " + p.Message + "\n";
  EXPECT_TRUE(problems.empty()) << listed;
  std::ostringstream w;
  EXPECT_EQ(dt::CheckExamples(engineRegistry(), w), 0) << w.str();
  EXPECT_EQ(w.str(), "");
  // Pages whose example once showed only their module's showcase now show their problem.
  for (const char* code : {"ANM004", "ANM006", "PHY001", "PHY002", "PHY003", "PHY004", "PHY005", "PHY007", "PRT001",
                           "PRT002"}) {
    const auto* e = engineRegistry().Find(code);
    ASSERT_NE(e, nullptr) << code;
    // The optional is tested first because the next line reads through it.
    ASSERT_TRUE(e->Diag) << code;
    EXPECT_FALSE(e->Diag->Example.empty()) << code;
  }
}

TEST(DocsToolExamples, ExamplesThatFailSayWhy) {
  // Builds a code entry by hand; the optional diagnostic part has to be created before its fields
  // can be set.
  auto code = [](std::string id, std::string scene, std::string script) {
    docs::Entry e;
    e.ID = std::move(id);
    e.Kind = docs::Kind::Code;
    e.Diag.emplace();
    e.Diag->Example = std::move(scene);
    e.Diag->ExampleFile = "example.vnscene";
    e.Diag->ExampleScript = std::move(script);
    return e;
  };
  const std::vector<docs::Entry> entries{
      code("TST001", "scene version=1 {\n}\n", "package demo\n\nscript X {\n\tfunc Ready() {\n\t\tnope()\n\t}\n}\n"),
      code("TST002", "scene version=1 {\n}\n", ""),
      code("TST003", "scene {\n", ""),
      code("TST004", "", "never compiled: the entry has no example scene"),
  };
  std::ostringstream w;
  // Three of four entries fail. The last has no example scene, so it is passed over and its script
  // text is never compiled, though it is not valid code.
  EXPECT_EQ(dt::checkExamples(entries, w), 3);
  const std::string out = w.str();
  EXPECT_NE(out.find("TST001: error: example script does not compile: demo/main.vns:5:"), std::string::npos) << out;
  // This scene loads and runs without trouble, which is still a failure, as the page promises a
  // problem that does not appear.
  EXPECT_NE(out.find("TST002: error: example of TST002 does not produce TST002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TST003: error: example example.vnscene does not load: "), std::string::npos) << out;
  EXPECT_EQ(out.find("TST004"), std::string::npos) << out;
}

// The modules' demo contracts are read into their components and were written for the
// try payload the docs tool's registry holds: each try script compiled by the playground.
TEST(DocsToolDemos, ContractsAreReadAndFitTheirTries) {
  // Built with a docs runtime, unlike the shared registry, so that try scripts are present in
  // compiled form when the identities are compared.
  auto compiled = dt::ExportRegistry(nullptr, {});
  ASSERT_TRUE(compiled) << compiled.error().Text();
  const auto& reg = **compiled;
  for (const auto& p : reg.Problems()) EXPECT_EQ(p.Message.find("demo contract"), std::string::npos) << p.Message;
  int64_t contracts = 0;
  for (const auto& d : docs::ComponentDemos(reg)) {
    const auto* e = reg.Find(d.ID);
    ASSERT_NE(e, nullptr);
    // A component may come without a contract; it is passed over here, and the floor after the
    // loop makes sure that enough were compared.
    if (!e->Demo) continue;
    ++contracts;
    // The identity stored in the contract must equal the one computed for the component now. A
    // difference means that the contract was written for another try payload than the one in the
    // registry.
    EXPECT_EQ(e->Demo->Identity, d.Identity) << d.ID << (e->TryCode.empty() ? " (no script)" : " (compiled script)");
    EXPECT_EQ(e->Demo->Scene, d.Scene) << d.ID;
  }
  EXPECT_GE(contracts, 27);
  // Statically, every contract the modules ship is valid: without a runner each of them
  // stops only at the missing probe.
  const auto report = docs::CheckComponentDemos(reg, nullptr);
  for (const auto& r : report.Results) {
    if (r.DemoID.empty()) continue;
    // Compares the whole list, so a second error in a contract fails the test even when the
    // expected one is there.
    EXPECT_EQ(r.Errors, std::vector<std::string>{"runtime probe is absent: NOT RUN"}) << r.ComponentID;
  }
  // A contract whose probe did not run must not count as passed, even with nothing else against
  // it.
  EXPECT_FALSE(vorn::engine::docs::democheck::Passed(report));
}
