/*
 * Checks the help tables of script diagnostics through their public lookups: the code list,
 * phases, rule and fix texts, the localized form and the worked examples. Loops over Codes()
 * demand help and an example for each listed code, and exact comparisons then pin chosen entries
 * character by character. Unknown codes must come back as null, empty, none or "Other", depending
 * on the lookup. A change to the tables therefore often needs a matching change to the counts or
 * texts pinned here.
 */
#include "vorn/script/diag/help.hpp"

#include <gtest/gtest.h>

namespace vorn::script::diag {
namespace {

// The cases take codes that share a first digit but not a phase, such as VNS1001 and VNS1105 or
// VNS6003 and VNS6100, so the first digit alone cannot decide the phase.
TEST(Help, CodesAndPhases) {
  auto codes = Codes();
  ASSERT_EQ(codes.size(), 94u);
  EXPECT_EQ(codes.front(), "VNS1001");
  EXPECT_EQ(codes.back(), "VNS6100");
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  struct Case {
    const char* code;
    const char* phase;
  } cases[] = {
      {"VNS1001", "Lexer"},   {"VNS1105", "Parser"}, {"VNS2013", "Types"}, {"VNS2055", "Coroutines, signals and events"},
      {"VNS3004", "Attributes"}, {"VNS4005", "Packages and imports"}, {"VNS5001", "Engine bindings"},
      {"VNS6003", "Runtime faults"}, {"VNS6100", "Compiled code"}, {"VNS7001", "Other"}, {"", "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(Phase(c.code), c.phase) << c.code;
}

TEST(Help, Texts) {
  EXPECT_EQ(HelpText("VNS1006"), "The block comment has no closing */. Fix: Add */ where the comment should end.");
  EXPECT_EQ(HelpText("VNS9999"), "");
  EXPECT_EQ(Explain("VNS9999"), nullptr);
  EXPECT_EQ(Explain("VNS1003")->Fix, "Use \\n, \\t, \\\", \\\\ or \\uXXXX.");
  EXPECT_EQ(Explain("VNS1002")->Fix, "Add \" at the end of the string.");
  // The three escaped bytes are the UTF-8 form of the arrow U+2192.
  EXPECT_EQ(Explain("VNS6100")->Fix, "Reimport the scripts (Assets \xE2\x86\x92 Reimport).");
  for (const auto& code : Codes()) {
    const Help* h = Explain(code);
    // ASSERT ends the test on a null result, because the lines below read through h.
    ASSERT_NE(h, nullptr) << code;
    EXPECT_FALSE(h->What.empty()) << code;
    EXPECT_FALSE(h->Fix.empty()) << code;
    EXPECT_TRUE(h->What.ends_with('.')) << code;
    EXPECT_TRUE(h->Fix.ends_with('.')) << code;
  }
}

// The expected texts are the English defaults, so the test relies on the current language having
// no message of its own for this code.
TEST(Help, LocalizedFallsBackToEnglish) {
  auto l = Localized("VNS2013");
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->What, "The function can reach its end without returning a value.");
  EXPECT_EQ(l->Fix, "Add a return statement on every path.");
  EXPECT_FALSE(Localized("VNS0000").has_value());
}

// An example takes one of two forms: a Why with no source text at all, or a Bad and a Good text
// without a Why.
TEST(Examples, OnePerCode) {
  int why = 0;
  for (const auto& code : Codes()) {
    const Ex* e = Example(code);
    ASSERT_NE(e, nullptr) << code;
    if (!e->Why.empty()) {
      ++why;
      EXPECT_TRUE(e->Bad.empty() && e->Good.empty() && e->Files.empty()) << code;
    } else {
      EXPECT_FALSE(e->Bad.empty()) << code;
      EXPECT_FALSE(e->Good.empty()) << code;
      // Compares the whole file maps and not Bad with Good, because the correction may lie in a
      // further file, as it does for VNS2030.
      EXPECT_NE(e->Sources(false), e->Sources(true)) << code;
    }
  }
  EXPECT_EQ(why, 8);
  EXPECT_EQ(Example("VNS9999"), nullptr);
}

TEST(Examples, FixedTexts) {
  const Ex* e = Example("VNS1001");
  EXPECT_EQ(e->Bad, "package demo\n\nfunc Both(a bool, b bool) bool {\n\treturn a & b\n}\n");
  EXPECT_EQ(e->Good, "package demo\n\nfunc Both(a bool, b bool) bool {\n\treturn a && b\n}\n");
  EXPECT_EQ(e->MainFile(), "demo/main.vns");

  e = Example("VNS2050");
  EXPECT_EQ(e->Bad, "package demo\n\nscript Blink {\n\tfunc Ready() {\n\t\tyield wait(0.5)\n\t\tnode.Destroy()\n\t}\n}\n");
  EXPECT_EQ(e->Good,
            "package demo\n\nscript Blink {\n\tfunc Ready() {\n\t\tstart Later()\n\t}\n\n\tfunc Later() coroutine "
            "{\n\t\tyield wait(0.5)\n\t\tnode.Destroy()\n\t}\n}\n");

  e = Example("VNS2009");
  auto bad = e->Sources(false), good = e->Sources(true);
  // The sizes are asserted first, since operator[] on a map adds an empty entry for a path that is
  // absent.
  ASSERT_EQ(bad.size(), 2u);
  ASSERT_EQ(good.size(), 2u);
  EXPECT_EQ(bad["demo/main.vns"],
            "package demo\n\nimport \"game/rules\"\n\nfunc Lives() int {\n\treturn rules.startLives\n}\n");
  EXPECT_EQ(good["demo/main.vns"],
            "package demo\n\nimport \"game/rules\"\n\nfunc Lives() int {\n\treturn rules.StartLives\n}\n");
  EXPECT_EQ(bad["rules/rules.vns"], "package rules\n\nconst startLives = 3\n");
  EXPECT_EQ(good["rules/rules.vns"], "package rules\n\nconst StartLives = 3\n");

  e = Example("VNS4001");
  // Both texts belong to the same path; the correction changes the package clause, not the file
  // name.
  EXPECT_EQ(e->MainFile(), "level/main.vns");
  EXPECT_TRUE(e->Bad.starts_with("package demo\n"));
  EXPECT_TRUE(e->Good.starts_with("package level\n"));

  // The same further file in all three examples that have one; VNS2030 keeps its main file.
  for (const char* code : {"VNS2009", "VNS2030", "VNS4005"}) {
    ASSERT_EQ(Example(code)->Files.size(), 1u) << code;
    EXPECT_EQ(Example(code)->Files[0].Path, "rules/rules.vns") << code;
  }
  EXPECT_EQ(Example("VNS2030")->Bad, Example("VNS2030")->Good);
  EXPECT_NE(Example("VNS4005")->Files[0].Bad.find("import \"game/demo\""), std::string::npos);

  EXPECT_EQ(Example("VNS6008")->Why, "The compiler reports a missing return as VNS2013 before the code can run.");
  EXPECT_EQ(Example("VNS1002")->Bad.back(), 'o');  // ends inside the string, no line feed
  // A lone E9 byte opens a three-byte UTF-8 sequence, so a quote right after it makes the source
  // malformed UTF-8.
  EXPECT_NE(Example("VNS1007")->Bad.find("\xE9\""), std::string::npos);
}

TEST(Examples, DeepConst) {
  std::string d = deepConst();
  EXPECT_EQ(d, Example("VNS1109")->Bad);
  // The expected text has 520 opening and 520 closing parentheses around 42; the corrected source
  // keeps the value and drops the nesting.
  EXPECT_EQ(d, "package demo\n\nconst Answer = " + std::string(520, '(') + "42" + std::string(520, ')') + "\n");
  EXPECT_EQ(Example("VNS1109")->Good, "package demo\n\nconst Answer = 42\n");
}

}  // namespace
}  // namespace vorn::script::diag
