// The worked examples of the diagnostic help, as far as the front end can judge them:
// every lexer and parser example reports its code in the broken version and nothing in
// the corrected one, and every other example is free of syntax errors in both versions,
// so that the later stage sees exactly the problem the example is about.
#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::parser {
namespace {

namespace strs = vorn::core::strs;

struct Parsed {
  std::vector<diag::Diagnostic> diags;
  std::string text;  // the printed diagnostics
  bool packagesMatchDirs = true;
};

Parsed ParseAll(const std::map<std::string, std::string>& files) {
  source::Manager m;
  Parsed out;
  for (const auto& [path, text] : files) {
    auto r = ParseSource(m, path, text);
    for (auto& d : r.Diags) {
      out.text += diag::Format(&m, d);
      out.diags.push_back(std::move(d));
    }
    if (r.File->Package == nullptr || r.File->Package->Name != strs::Base(strs::Dir(path))) {
      out.packagesMatchDirs = false;
    }
  }
  return out;
}

bool Reports(const Parsed& p, const std::string& code) {
  return std::any_of(p.diags.begin(), p.diags.end(), [&](const diag::Diagnostic& d) { return d.Code == code; });
}

TEST(Examples, SyntaxOfEveryExample) {
  for (const auto& code : diag::Codes()) {
    const diag::Ex* e = diag::Example(code);
    ASSERT_NE(e, nullptr) << code;
    if (!e->Why.empty()) continue;
    Parsed bad = ParseAll(e->Sources(false));
    Parsed good = ParseAll(e->Sources(true));
    EXPECT_EQ(good.text, "") << code << " corrected";
    EXPECT_TRUE(good.packagesMatchDirs) << code;
    if (diag::Phase(code) == "Lexer" || diag::Phase(code) == "Parser") {
      EXPECT_TRUE(Reports(bad, code)) << code << " broken:\n" << bad.text;
    } else {
      EXPECT_EQ(bad.text, "") << code << " broken";
      if (code != "VNS4001") {
        EXPECT_TRUE(bad.packagesMatchDirs) << code;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::script::parser
