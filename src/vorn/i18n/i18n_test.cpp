#include "vorn/i18n/i18n.hpp"

#include <gtest/gtest.h>

namespace vorn::i18n {
namespace {

TEST(I18n, EnglishTextAndPlaceholders) {
  EXPECT_EQ(Tr("diag.VNS1001", "This character cannot appear here."), "This character cannot appear here.");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"unknown command {name}", "unknown command run"},
      {"{name} and {name}", "run and run"},
      {"{}", "{}"},
      {"{with space}", "{with space}"},
      {"{1st}", "{1st}"},
      {"{n2}", "7"},
      {"{missing}", "{missing}"},
      {"a { b", "a { b"},
      {"{{n2}}", "{7}"},
      {"{{name}", "{run"},
  };
  Arg args[] = {Str("name", "run"), Str("n2", "7"), Str("n2", "second")};
  for (const auto& c : cases) EXPECT_EQ(Tr("k", c.text, args), c.want) << c.text;
  EXPECT_EQ(Tr("k", "no {x} here"), "no {x} here");
  EXPECT_EQ(Tr("k", "{x}", {Str("x", "y")}), "y");
}

}  // namespace
}  // namespace vorn::i18n
