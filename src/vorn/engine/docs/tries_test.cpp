/*
 * Covers the runnable examples attached to documentation entries. The script scanners and the
 * identity hash are called directly, while the loading of companion files goes through Assemble
 * with memory sources. Those sources mix sound and faulty files, so the tests can check both what
 * an entry keeps and which problem is reported for the rest.
 */
#include <gtest/gtest.h>

#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace engine_docs_tries_test {

namespace docs = vorn::engine::docs;
namespace errs = vorn::core::errs;
using docs::testing::HasProblem;
using docs::testing::Page;

TEST(DocsTries, InputAndExtraKeysOfATryScript) {
  struct Case {
    std::string script;
    bool input;
    std::vector<std::string> keys;
  };
  // The rows cover a repeated key beside a skipped one, a call that only looks like a key, a key
  // without an import, a module name that merely begins the same, and a longer word ending in
  // input.
  const Case cases[] = {
      {"import (\n\t\"vorn/log\"\n\t\"vorn/input\"\n)\nx := input.KeySpace + input.KeyW + input.KeySpace\n", true,
       {"Space"}},
      {"import \"vorn/input\"\ninput.KeyJump()\ninput.KeyQ\n", true, {"Q"}},
      {"// no import\nx := input.KeyX\n", false, {"X"}},
      {"import \"vorn/inputs\"\n", false, {}},
      {"myinput.KeyZ\n", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docs::readsInput(c.script), c.input) << c.script;
    EXPECT_EQ(docs::extraKeys(c.script), c.keys) << c.script;
  }
}

TEST(DocsTries, PageTriesTakeTheirCompanionFilesAndCompile) {
  // The lamp prefab below uses the same digits with capital letters, which the ID scan does not
  // accept, so only the door prefab is kept.
  const std::string meta = "meta version=1 {\n  id=\"0123456789abcdef0123456789abcdef\"\n}\n";
  docs::Sources src;
  src.Docs.push_back(docs::testing::MemorySource(
      "game", {{"a.md", Page("id: a\ntry: scenes/a.vnscene\ntry_select: Hero", "# A\n\nA page with a try.")},
               {"b.md", Page("id: b\ntry: scenes/missing.vnscene", "# B\n\nA try that is not there.")},
               {"c.md", Page("id: c\ntry: scenes/c.vnscene", "# C\n\nA try whose script does not build.")},
               {"scenes/a.vnscene", "scene version=1 {\n}\n"},
               {"scenes/a.vns", "import \"vorn/input\"\nx := input.KeyE\n"},
               {"scenes/a.door.vnprefab", "prefab version=1 {\n}\n"},
               {"scenes/a.door.vnprefab.meta", meta},
               {"scenes/a.lamp.vnprefab", "prefab version=1 {\n}\n"},
               {"scenes/a.lamp.vnprefab.meta", "meta version=1 {\n  id=\"0123456789ABCDEF0123456789ABCDEF\"\n}\n"},
               {"scenes/a.vntry", "VNTB"},
               {"scenes/c.vnscene", "scene version=1 {\n}\n"},
               {"scenes/c.vns", "broken"},
               {"scenes/c.assets/x.png", "png"}}));
  // Stands in for the script compiler: "broken" fails, and other scripts return their first six
  // characters, which is where "code:import" comes from.
  src.CompileTry = [](std::string_view s) -> errs::Result<std::string> {
    if (s == "broken") return std::unexpected(errs::Plain("main.vns:1:1: nope"));
    return "code:" + std::string(s.substr(0, 6));
  };
  auto reg = docs::Assemble(src);
  const auto* a = reg.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Try, "scene version=1 {\n}\n");
  EXPECT_EQ(a->TrySelect, "Hero");
  EXPECT_EQ(a->TryCode, "code:import");
  EXPECT_TRUE(a->Input);
  EXPECT_EQ(a->TryKeys, std::vector<std::string>{"E"});
  ASSERT_EQ(a->TryPrefabs.size(), 1u);
  EXPECT_TRUE(a->TryPrefabs.contains("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(a->TryArtifacts.empty()) << "a bundle that does not decode is not kept";
  // Problems pile up on the entries without stopping the assembly: page a has two and still gets
  // its scene, script and one prefab.
  const auto problems = reg.Problems();
  EXPECT_TRUE(HasProblem(problems, "a", "try artifacts scenes/a.vntry: "));
  EXPECT_TRUE(HasProblem(problems, "a", "try prefab scenes/a.lamp.vnprefab needs a .meta with its id"));
  EXPECT_TRUE(HasProblem(problems, "b", "try scene scenes/missing.vnscene cannot be read: "));
  EXPECT_TRUE(HasProblem(problems, "c", "try script does not compile: main.vns:1:1: nope"));
  // Page c has an assets folder but no bundle, which is reported apart from its script error.
  EXPECT_TRUE(HasProblem(problems, "c", "try source assets need a prepared scenes/c.vntry payload"));
  const auto* c = reg.Find("c");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->Try.empty()) << "the try stays as far as it was filled";
  EXPECT_TRUE(c->TryCode.empty());
}

TEST(DocsTries, FolderTriesGoToTheirComponent) {
  docs::Sources src;
  src.Docs.push_back(docs::testing::MemorySource("game", {{"try/Nothing.vnscene", "scene version=1 {\n}\n"}}));
  auto reg = docs::Assemble(src);
  // With no component to carry the problem, it is filed under the source's owner and the path of
  // the scene.
  EXPECT_TRUE(HasProblem(reg.Problems(), "game:try/Nothing.vnscene", "try scene names no component Nothing"));
}

}  // namespace engine_docs_tries_test

namespace engine_docs_tries_test {

TEST(DocsTries, DemoContractsAreReadBesideTheirComponentsTry) {
  docs::Entry e;
  e.Try = "scene";
  e.TrySelect = "s";
  const std::string none = docs::TryIdentity(e);
  // A SHA-256 digest is 32 bytes, hence 64 hex digits.
  EXPECT_EQ(none.size(), 64u);
  e.TryCode = "x";
  EXPECT_NE(docs::TryIdentity(e), none) << "the compiled code is part of the identity";
  // Cleared so that the next difference can come from the prefab alone.
  e.TryCode.clear();
  e.TryPrefabs["0123456789abcdef0123456789abcdef"] = "p";
  EXPECT_NE(docs::TryIdentity(e), none);
}

}  // namespace engine_docs_tries_test
