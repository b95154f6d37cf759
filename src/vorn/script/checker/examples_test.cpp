// The worked examples of the diagnostic help, through the checker: the broken version of
// every example about a rule the resolver or the checker enforces reports its code and
// the corrected version checks clean; the examples of run-time faults are valid scripts
// in both versions.
#include <gtest/gtest.h>

#include "vorn/script/checker/harness_test.hpp"
#include "vorn/script/diag/help.hpp"

namespace vorn::script::checker {
namespace {

bool Reports(const std::vector<diag::Diagnostic>& list, const std::string& code) {
  return std::any_of(list.begin(), list.end(), [&](const diag::Diagnostic& d) { return d.Code == code; });
}

TEST(Examples, CheckerAndResolverCodes) {
  const abi::Table* host = &testing::SharedCorpusHost();
  int checked = 0;
  for (const auto& code : diag::Codes()) {
    const diag::Ex* e = diag::Example(code);
    ASSERT_NE(e, nullptr) << code;
    std::string_view phase = diag::Phase(code);
    if (!e->Why.empty() || phase == "Lexer" || phase == "Parser" || phase == "Compiled code") continue;
    // Limits of compiled code are the compiler's to report.
    if (code == "VNS2029" || code == "VNS2030" || code == "VNS2032") continue;
    auto bad = testing::CheckSources(e->Sources(false), host);
    auto good = testing::CheckSources(e->Sources(true), host);
    EXPECT_EQ(testing::Lines(*good.Sources, good.All()), "") << code << " corrected";
    if (phase == "Runtime faults") {
      EXPECT_EQ(testing::Lines(*bad.Sources, bad.All()), "") << code << " broken";
    } else {
      EXPECT_TRUE(Reports(bad.All(), code)) << code << " broken:\n" << testing::Lines(*bad.Sources, bad.All());
    }
    ++checked;
  }
  EXPECT_GT(checked, 60);
}

}  // namespace
}  // namespace vorn::script::checker
