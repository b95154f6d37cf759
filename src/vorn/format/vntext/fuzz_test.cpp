// Feeds truncated and mutated documents to the reader. Nothing may crash or read out of
// bounds (run this under the sanitizer preset too), every failure must be a Diag with a
// position inside the input, and whatever reads must write and read back to a fixed point.
#include <gtest/gtest.h>

#include <cstdint>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vt = vorn::format::vntext;
namespace strs = vorn::core::strs;
using strs::testing::Rng;

namespace {

const char kSeed[] = R"(scene "Main \"1\"" version=1 gravity={ x=0 y=-9.81 } {
  name="Level \u00e9 one\ttab"
  tags=[player, "two", 3, -4.5e-3, #ff8000ff, true, false, []]
  node "Player" id=node("0123456789abcdef0123456789abcdef") {
    component "engine.Sprite" order=+7 {
      texture=asset("fedcba9876543210fedcba9876543210")
      tint=#FFFFFFFF
      rect={ x=1 y=2.5 w=1e+06 h=0.0001 }
      frames=[{ i=0 t=0.1 }, { i=1 t=-0 }]
      n=-0.0
    }
    empty {}
  }
}
)";

const char kInteresting[] = "{}[]()=,\"#\\ \n\t\r+-.eE0123456789abcdefxyz_;/\x00\x7f\x80\xc3\xff";

std::string mutate(const std::string& s, Rng& r) {
  return strs::testing::Mutate(s, r, std::string_view(kInteresting, sizeof kInteresting - 1));
}

// Checks one input: a failure is a Diag inside the input's lines; a success writes and
// reads back, reaching a fixed point after one more round (negative zero and whole
// floats settle on the second write). The syntax-only read accepts the same inputs and
// refuses the others with the same diagnostic.
void check(const std::string& src) {
  auto r = vt::Parse(src, "fuzz");
  const auto syntax = vt::CheckSyntax(src, "fuzz");
  ASSERT_EQ(bool(syntax), bool(r));
  if (!r) {
    EXPECT_EQ(syntax.error().Text(), r.error().Text());
    auto* d = r.error().As<vt::Diag>();
    ASSERT_NE(d, nullptr) << r.error().Text();
    EXPECT_EQ(d->Name, "fuzz");
    int64_t lines = 1 + std::count(src.begin(), src.end(), '\n');
    EXPECT_GE(d->Pos.Line, 1);
    EXPECT_LE(d->Pos.Line, lines);
    EXPECT_GE(d->Pos.Col, 1);
    return;
  }
  std::string w1 = vt::Write(*r);
  auto r2 = vt::Parse(w1, "w1");
  ASSERT_TRUE(r2) << r2.error().Text() << "\n" << w1;
  std::string w2 = vt::Write(*r2);
  auto r3 = vt::Parse(w2, "w2");
  ASSERT_TRUE(r3) << r3.error().Text();
  EXPECT_EQ(vt::Write(*r3), w2);
  // After the first round every value reads back as itself.
  EXPECT_EQ(*r3, *r2);
}

TEST(Fuzz, SeedReadsAndSettles) {
  auto r = vt::Parse(kSeed, "seed");
  ASSERT_TRUE(r) << r.error().Text();
  check(kSeed);
}

TEST(Fuzz, Truncations) {
  std::string seed = kSeed;
  for (size_t n = 0; n < seed.size(); ++n) {
    check(seed.substr(0, n));
    auto v = vt::ParseValue(seed.substr(n, 40), "v");
    if (v) {
      auto back = vt::ParseValue(vt::FormatValue(*v), "v");
      EXPECT_TRUE(back) << vt::FormatValue(*v);
    }
  }
}

TEST(Fuzz, Mutations) {
  Rng r{0x2545F4914F6CDD1Dull};
  for (int i = 0; i < 20000; ++i) {
    std::string s = mutate(kSeed, r);
    SCOPED_TRACE(s);
    check(s);
    if (HasFailure()) return;
  }
}

}  // namespace
