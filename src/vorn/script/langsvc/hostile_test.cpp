// Hostile scripts: a very long line, deep nesting, a huge file and invalid UTF-8 give
// bounded work and empty answers where nothing fits, never a crash or a stack overflow.
#include <gtest/gtest.h>

#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::hostiletest {

using fixture::Project;

// Every query of the service at a few offsets of a file.
void askEverything(Project& p, const std::string& path) {
  auto s = p.snap();
  const source::FileID f = p.id(path);
  const std::string text = *p.ws->Source(path).value();
  for (uint32_t off : {uint32_t(0), uint32_t(text.size() / 2), uint32_t(text.size() - 2), uint32_t(text.size())}) {
    (void)p.svc->complete(s, f, off);
    (void)p.svc->HoverIn(s, f, off);
    (void)p.svc->DefinitionIn(s, f, off);
    (void)p.svc->ReferencesIn(s, f, off);
    (void)p.svc->RangesIn(s, f, off, off);
    (void)p.svc->SignatureAt(s, f, text, off);
  }
  (void)p.svc->SemanticTokens(f);
  (void)p.svc->SymbolsIn(s, f);
  (void)p.svc->HintsIn(s, f);
  (void)p.svc->WorkspaceSymbols();
  (void)p.svc->ScriptDocs(s);
  (void)p.ws->Grep("x", {.Regexp = true}, 100);
}

TEST(LangsvcHostile, DeepLongHugeAndInvalidTexts) {
  Project p;
  struct Case {
    const char* name;
    std::string text;
  };
  std::string chain = "package ai\n\nfunc f(x int) int {\n\treturn x";
  for (int i = 0; i < 100000; ++i) chain += " + x";
  chain += "\n}\n";
  std::string parens = "package ai\n\nfunc g() int {\n\treturn " + std::string(100000, '(') + "1" +
                       std::string(100000, ')') + "\n}\n";
  std::string blocks = "package ai\n\nfunc h() {\n";
  for (int i = 0; i < 20000; ++i) blocks += "{";
  blocks += "\n}\n";
  std::string calls = "package ai\n\nfunc k(a int) int {\n\treturn ";
  for (int i = 0; i < 50000; ++i) calls += "k(";
  calls += "1" + std::string(50000, ')') + "\n}\n";
  std::string huge = "package ai\n\n";
  for (int i = 0; huge.size() < (512u << 10); ++i)
    huge += "// x\nfunc F" + std::to_string(i) + "(a int, b float) int {\n\tv := a + " + std::to_string(i) + "\n\treturn v\n}\n";
  const Case cases[] = {
      {"binary chain", chain},
      {"parentheses", parens},
      {"blocks", blocks},
      {"nested calls", calls},
      {"huge", huge},
      {"invalid utf-8", "package ai\n\nfunc \xff\xfe() {\n\tx := \"\xc3\"\n\t\xe2\x82\n}\n// \xf0\x9f\x98\n"},
      {"only garbage", std::string(100000, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.ws->SetOverlay("scripts/ai/hostile.vns", c.text);
    askEverything(p, "scripts/ai/hostile.vns");
  }
  // The export of a file with tens of thousands of documented symbols runs one hover per
  // symbol: each finds its declaration by bisection, not by a walk of the whole file.
  p.ws->SetOverlay("scripts/ai/hostile.vns", huge);
  EXPECT_GT(p.svc->ScriptDocs(p.snap()).size(), 7000u);
}

}  // namespace vorn::script::langsvc::hostiletest
