/*
 * Runs the playground end to end: snippet text goes in through Run, TryFiles, Reproduce or
 * Snippets, and the tests look at the diagnostics, log lines, faults and frame counts that come
 * out. All but the snippet runner's test take their playground from shared(), so runs follow one
 * another on the same workspace and engine, and a failed run must leave both fit for the next.
 * Outcomes are checked as fields of the result and again as the lines of Format. The embedded
 * example project is tested as data and then run like any other snippet.
 */
#include "vorn/app/playground/playground.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "vorn/engine/docs/docs.hpp"
#include "vorn/script/diag/help.hpp"

namespace vorn::app::playground {
// The playground's header does not declare this function, so the test does. Each pair is a path
// and the file's bytes.
std::span<const std::pair<std::string_view, std::string_view>> embedded();
}

namespace app_playground_test {

namespace pg = vorn::app::playground;
namespace pga = vorn::app::assembly::playground;

// One playground for the whole binary: making it assembles every playground module.
pg::Playground& shared() {
  // Initialised by the first call and kept until the program ends, so later tests pay nothing for
  // the assembly.
  static std::unique_ptr<pg::Playground> p = [] {
    auto made = pg::New();
    // ADD_FAILURE records the error and goes on; a fatal assertion would return without a value,
    // which a lambda with a result cannot do.
    if (!made) ADD_FAILURE() << made.error().Text();
    return made ? std::move(*made) : nullptr;
  }();
  return *p;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(PlaygroundPlace, NamesStayInsideTheScriptsFolder) {
  struct Case {
    std::string name, text, want;
  };
  // In "../../x" the parent steps are dropped, which leaves a bare "x" that goes to its package's
  // folder, while "lib/util.vns" keeps its own folder although its package is "other". Only ".vns"
  // counts as an extension, so "a.txt" gains one. Without a package clause the folder is "main",
  // and the word "package" inside a comment is no clause.
  const Case cases[] = {
      {"hello", "package demo\n", "scripts/demo/hello.vns"},
      {"lib/util.vns", "package other\n", "scripts/lib/util.vns"},
      {"../../x", "package demo\n", "scripts/demo/x.vns"},
      {"a.txt", "package demo\n", "scripts/demo/a.txt.vns"},
      {"", "", "scripts/main/main.vns"},
      {"//deep/../../../a.vns", "package p\n", "scripts/p/a.vns"},
      {"plain.vns", "// package in a comment\nscript X {}\n", "scripts/main/plain.vns"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::placeName(c.name, c.text), c.want) << c.name;
}

TEST(PlaygroundRun, FrameCountsAreClampedAndNoFilesIsOneError) {
  auto& p = shared();
  auto none = p.Run({}, 10);
  ASSERT_EQ(none.Diagnostics.size(), 1u);
  EXPECT_EQ(none.Diagnostics[0].Severity, "error");
  EXPECT_EQ(none.Diagnostics[0].Message, "no script files");
  EXPECT_EQ(none.Frames, 0);

  // The script has no functions, so it can neither log nor fault and the frame count shows the
  // clamping alone.
  const pg::Files idle{{"main.vns", "package demo\n\nscript Idle {\n}\n"}};
  struct Case {
    int64_t asked, ran;
  };
  // Zero and negative counts become 120, 7 is within the range and stays, and 10000 is cut to
  // 3600.
  for (const Case c : {Case{0, 120}, Case{-5, 120}, Case{7, 7}, Case{10000, 3600}}) {
    auto r = p.Run(idle, c.asked);
    EXPECT_EQ(r.Frames, c.ran) << c.asked << "\n" << joined(pg::Format(r));
  }
}

TEST(PlaygroundRun, LogsAreStampedWithTheirFrame) {
  // Update adds one to n in every frame, so n is 2 in the second of the three frames and the
  // warning must carry [2].
  auto r = shared().Run({{"main.vns",
                          "package demo\n\nimport \"vorn/log\"\n\nscript Counter {\n\tvar n int\n\n"
                          "\tfunc Ready() {\n\t\tlog.Info(\"ready\")\n\t}\n\n"
                          "\tfunc Update(dt float) {\n\t\tn++\n\t\tif n == 2 {\n\t\t\tlog.Warn(\"second\")\n\t\t}\n\t}\n}\n"}},
                        3);
  const auto lines = pg::Format(r);
  // Two log lines and the frame count make three; the assertion also keeps back() from being
  // called on an empty vector.
  ASSERT_GE(lines.size(), 3u) << joined(lines);
  EXPECT_EQ(lines.back(), "3 frames");
  const std::string all = joined(lines);
  EXPECT_NE(all.find("] ready"), std::string::npos) << all;
  EXPECT_NE(all.find("[2] second"), std::string::npos) << all;
  EXPECT_TRUE(r.Faults.empty());
}

TEST(PlaygroundRun, TypeErrorsStopTheRunWithTheirPlace) {
  auto r = shared().Run({{"main.vns", "package demo\n\nscript Bad {\n\tfunc Ready() {\n\t\tvar x int = \"text\"\n\t}\n}\n"}}, 5);
  EXPECT_EQ(r.Frames, 0);
  EXPECT_TRUE(r.Log.empty());
  EXPECT_TRUE(r.Faults.empty());
  auto err = std::find_if(r.Diagnostics.begin(), r.Diagnostics.end(),
                          [](const pg::Diagnostic& d) { return d.Severity == "error"; });
  // Must be fatal, because the iterator is dereferenced next.
  ASSERT_NE(err, r.Diagnostics.end());
  const auto& d = *err;
  EXPECT_EQ(d.Severity, "error");
  EXPECT_EQ(d.File, "demo/main.vns");
  EXPECT_EQ(d.Line, 5);
  EXPECT_GT(d.Col, 0);
  const auto lines = pg::Format(r);
  // A formatted error starts with its line number, without the file. As Format lists only errors
  // when there are any, no log line or frame count may appear here.
  for (const auto& l : lines) EXPECT_TRUE(l.starts_with("5:")) << l;
}

TEST(PlaygroundRun, FaultsEndTheirExampleAndTheNextRuns) {
  auto& p = shared();
  struct Case {
    const char* what;
    std::string body;
    const char* code;
  };
  // The loop never ends, and the string of 16 characters doubled 40 times would reach 2^44
  // characters; both must stop with the same code. In the last case d starts at zero, so the first
  // Update already divides by it.
  const Case cases[] = {
      {"an endless loop", "\tfunc Update(dt float) {\n\t\tn := 0\n\t\tfor {\n\t\t\tn++\n\t\t}\n\t}\n", "VNS6001"},
      {"a huge allocation",
       "\tfunc Update(dt float) {\n\t\ts := \"xxxxxxxxxxxxxxxx\"\n\t\tfor i := 0; i < 40; i++ {\n\t\t\ts = s + s\n\t\t}\n"
       "\t\tlog.Info(s)\n\t}\n",
       "VNS6001"},
      {"a division by zero", "\tvar d int\n\n\tfunc Update(dt float) {\n\t\td = 10 / d\n\t}\n", "VNS6006"},
  };
  for (const auto& c : cases) {
    // Asking for 0 frames gives the default of 120, and the fault does not shorten the run.
    auto r = p.Run({{"main.vns", "package demo\n\nimport \"vorn/log\"\n\nscript Boom {\n" + c.body + "}\n"}}, 0);
    const auto lines = pg::Format(r);
    EXPECT_EQ(r.Frames, 120) << c.what << "\n" << joined(lines);
    // One fault in 120 frames shows that a stopped instance is not updated again; otherwise each
    // frame could add another.
    ASSERT_EQ(r.Faults.size(), 1u) << c.what << "\n" << joined(lines);
    EXPECT_EQ(r.Faults[0].Code, c.code) << c.what << ": " << r.Faults[0].Message;
    EXPECT_EQ(r.Faults[0].Script, "game.demo.Boom");
    EXPECT_EQ(r.Faults[0].File, "demo/main.vns") << c.what;
    EXPECT_GT(r.Faults[0].Line, 5) << c.what;
    ASSERT_GE(lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The fault's line comes just before the frame count.
    EXPECT_EQ(lines[lines.size() - 2].rfind("game.demo.Boom stopped with ", 0), 0u) << joined(lines);
    EXPECT_EQ(lines.back(), "120 frames");
    // The fault is reported through Faults, so the log must not repeat it.
    for (const auto& l : r.Log) EXPECT_EQ(l.Text.find("script stopped"), std::string::npos) << l.Text;
  }
}

TEST(PlaygroundTry, LinksListModulesByNameAndErrorsNameTheirPlace) {
  auto& p = shared();
  auto link = p.TryFiles({{"zeta.vns", "package zeta\n\nscript Z {\n}\n"}, {"alpha.vns", "package alpha\n\nscript A {\n}\n"}});
  ASSERT_TRUE(link) << link.error().Text();
  auto mods = pga::DecodeTry(*link);
  ASSERT_TRUE(mods) << mods.error().Text();
  // The two files have different packages, so each becomes a module of its own, named with "game/"
  // in front.
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_EQ((*mods)[0]->Package, "game/alpha");
  EXPECT_EQ((*mods)[1]->Package, "game/zeta");

  auto bad = p.TryCode("package demo\n\nscript Bad {\n\tfunc Ready() {\n\t\tundefinedThing()\n\t}\n}\n");
  ASSERT_FALSE(bad);
  // A failed build gives the error's text as file, line and column, with the file relative to the
  // scripts folder.
  EXPECT_EQ(bad.error().Text().rfind("demo/main.vns:5:", 0), 0u) << bad.error().Text();
  auto none = p.TryFiles({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "no script files");
}

TEST(PlaygroundExamples, TitlesAndTheEmbeddedProject) {
  EXPECT_EQ(pg::titleOf("boxes"), "Boxes");
  EXPECT_EQ(pg::titleOf("my-level"), "My level");
  EXPECT_EQ(pg::titleOf("big_boss-fight"), "Big boss fight");
  const auto& proj = shared().Project();
  ASSERT_TRUE(proj.doc);
  for (const char* head : {"window", "input", "physics"}) EXPECT_NE(proj.block(head), nullptr) << head;
  EXPECT_EQ(proj.block("nothing"), nullptr);
  // The project starts on the platformer: the asset of its scene's metadata.
  const auto* main = proj.doc->Field("mainScene");
  ASSERT_NE(main, nullptr);
  std::string meta;
  // If the path is not embedded, meta stays empty and the search for the id below fails.
  for (const auto& [path, bytes] : pg::embedded())
    if (path == "examples/scenes/platformer.vnscene.meta") meta = std::string(bytes);
  EXPECT_NE(meta.find("id=\"" + std::string(main->Str()) + "\""), std::string::npos) << meta;
  ASSERT_EQ(proj.scenes.size(), 2u);
  EXPECT_EQ(proj.scenes[0].name, "boxes");
  EXPECT_EQ(proj.scenes[0].main, "boxes/main.vns");
  EXPECT_EQ(proj.scenes[1].name, "platformer");
  EXPECT_EQ(proj.scenes[1].title, "Platformer");
  EXPECT_EQ(proj.scenes[1].main, "platformer/main.vns");
  // A floor and fifteen boxes, each a body with a collider and the Kick script.
  auto count = [](std::string_view text, std::string_view what) {
    size_t n = 0;
    // The quotes inside the searched names keep a longer type name from being counted as a shorter
    // one.
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(proj.scenes[0].scene, "\"physics.Body2D\""), 16u);
  EXPECT_EQ(count(proj.scenes[0].scene, "\"physics.BoxCollider2D\""), 16u);
  // One less than the bodies, since the floor carries no script.
  EXPECT_EQ(count(proj.scenes[0].scene, "\"game.boxes.Kick\""), 15u);
  EXPECT_FALSE(pg::loadScene("missing"));
  // The examples' scripts build and run.
  for (const auto& ex : proj.scenes) {
    auto r = shared().Run(ex.files, 2);
    // A build with errors leaves Frames at 0, so 2 shows that the example built as well as ran.
    EXPECT_EQ(r.Frames, 2) << ex.name << "\n" << joined(pg::Format(r));
  }
}

TEST(PlaygroundExamples, ListsReportsForMessages) {
  EXPECT_EQ(pg::list({}), "nothing");
  const std::vector<pg::Diagnostic> two{{.Code = "VNS1", .Message = " one "}, {.Code = "VNS2", .Message = "two"}};
  EXPECT_EQ(pg::list(two), "VNS1 one; VNS2 two");
}

TEST(PlaygroundReproduce, RefusalsAndARuntimeFault) {
  auto& p = shared();
  pg::Diagnostic d;
  // Filled beforehand to show that Reproduce clears its output even when it refuses the code.
  d.Code = "stale";
  auto none = p.Reproduce("VNS0000", d);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "no example in script/diag/examples");
  EXPECT_TRUE(d.Code.empty());
  // Success with an empty Code means that the entry has no example to run, which differs from the
  // refusal above.
  ASSERT_TRUE(p.Reproduce("VNS6002", d));  // prose only
  EXPECT_TRUE(d.Code.empty());
  ASSERT_TRUE(p.Reproduce("VNS6006", d));
  EXPECT_EQ(d.Code, "VNS6006");
  EXPECT_EQ(d.Severity, "error");
  EXPECT_EQ(d.File, "demo/main.vns");
  EXPECT_EQ(d.Line, 7);
}

// Every script diagnostic with a documented example reproduces from it: the broken
// version reports the code, the fixed one reports neither it nor any error.
TEST(PlaygroundReproduce, EveryDocumentedExampleBehaves) {
  auto& p = shared();
  // Collected over all codes, so one run names every example that misbehaves.
  std::string failures;
  for (const auto& code : vorn::script::diag::Codes()) {
    if (vorn::script::diag::Example(code) == nullptr) continue;
    pg::Diagnostic d;
    if (auto ok = p.Reproduce(code, d); !ok) failures += code + ": " + ok.error().Text() + "\n";
  }
  EXPECT_TRUE(failures.empty()) << failures;
}

}  // namespace app_playground_test

namespace app_playground_test {

TEST(PlaygroundSnippets, TheEditorsRunnerAnswersFormattedLines) {
  auto run = pg::Snippets();
  const auto lines = run("package demo\n\nimport \"vorn/log\"\n\nscript Hello {\n\tfunc Ready() {\n\t\tlog.Info(\"hello\")\n\t}\n}\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[1] hello");
  EXPECT_EQ(lines.back(), "120 frames");
  const auto bad = run("package demo\n\nscript Bad {\n\tfunc Ready() {\n\t\tnope()\n\t}\n}\n");
  ASSERT_FALSE(bad.empty());
  EXPECT_EQ(bad.front().rfind("5:", 0), 0u) << bad.front();
}

}  // namespace app_playground_test
