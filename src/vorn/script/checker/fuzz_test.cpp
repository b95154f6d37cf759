// Bad input through the whole front end and the checker: mutated and random sources,
// input as deep or as long as the parser lets through, long chains of constants,
// self-referential types and constants, import cycles and huge constants. Nothing may
// crash, hang or recurse without bound, and the analysis keeps its invariants.
#include <gtest/gtest.h>

#include <random>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/script/checker/harness_test.hpp"

namespace vorn::script::checker {
namespace {

// Every recorded expression has a type (invalid only for a function named without a
// call), every diagnostic a code and a place inside its file, and the diagnostics come
// out sorted.
void CheckInvariants(const testing::Checked& c) {
  const Analysis& a = *c.A;
  for (const auto& [e, tv] : a.Types) ASSERT_NE(tv.Type, nullptr);
  for (size_t i = 0; i < a.Diagnostics.size(); ++i) {
    const auto& d = a.Diagnostics[i];
    EXPECT_FALSE(d.Code.empty());
    if (d.Primary.Valid()) {
      auto src = c.Sources->Source(d.Primary.File);
      ASSERT_NE(src, nullptr);
      EXPECT_LE(d.Primary.Start, d.Primary.End);
      EXPECT_LE(d.Primary.End, src->size());
    }
    if (i > 0) {
      const auto &p = a.Diagnostics[i - 1].Primary, &q = d.Primary;
      EXPECT_TRUE(p.File < q.File || (p.File == q.File && p.Start <= q.Start));
    }
  }
  for (const auto& r : a.References) EXPECT_NE(r.Object, nullptr);
  for (const auto& [call, k] : a.Calls) {
    if (k.Kind == CallFunc || k.Kind == CallSelf || k.Kind == CallScriptMethod) {
      EXPECT_NE(k.Func, nullptr);
    }
  }
}

// Covers every checked construct, so that mutations reach every operation.
std::string Seed() {
  std::string all;
  for (const auto& kind : {"valid", "invalid"}) {
    for (const auto& c : testing::Cases(kind)) {
      for (const auto& [path, text] : c.Files) {
        if (path.starts_with("demo/")) all += text.substr(text.find('\n') + 1) + "\n";
      }
    }
  }
  return "package demo\n\nimport \"vorn/log\"\nimport \"vorn/physics\"\nimport \"vorn/math\"\n" + all;
}

TEST(CheckerFuzz, MutatedSources) {
  // The corpus joined into one package, then cut into pieces of a few declarations, so
  // each mutation runs through a source of a manageable size.
  std::string seed = Seed();
  std::vector<std::string> pieces;
  for (size_t at = 0; at < seed.size();) {
    size_t end = std::min(seed.size(), at + 1500);
    while (end < seed.size() && seed.compare(end, 2, "\n}") != 0) ++end;
    pieces.push_back("package demo\n\nimport \"vorn/log\"\nimport \"vorn/physics\"\n" + seed.substr(at, end - at + 2));
    at = end + 2;
  }
  core::strs::testing::Rng rng{20261217};
  const std::string_view syntax = "(){}[]<>.,:;=+-*/%!&|\"'@_ \n\t0123456789abcxyzXYZ";
  int runs = 0;
  size_t rounds = 1200 / pieces.size() + 1;
  for (size_t round = 0; round < rounds; ++round) {
    for (const auto& piece : pieces) {
      std::string src = core::strs::testing::Mutate(piece, rng, syntax);
      SCOPED_TRACE(::testing::PrintToString(src));
      auto c = testing::CheckSources({{"demo/main.vns", src}, {"rules/rules.vns", piece}}, &testing::SharedCorpusHost());
      CheckInvariants(c);
      ++runs;
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(runs, 1200);
}

TEST(CheckerFuzz, TokenSoup) {
  const char* pieces[] = {"package", "import", "script", "type", "struct", "enum", "var", "const", "func", "return",
                          "if", "else", "for", "switch", "case", "default", "break", "continue", "true", "false",
                          "nil", "yield", "signal", "coroutine", "start", "wait", "(", ")", "[", "]", "{", "}", "<",
                          ">", ",", ";", ":", ":=", "=", "+=", "++", "-", "!", "&&", "||", ".", "@", "x", "node",
                          "Get", "1", "2.5", "\"s\"", "\n", "int", "Vec2", "AssetRef", "len", "append", "Emit",
                          "Connect", "log", "Info", "Ready", "Update", "dt", "float"};
  std::mt19937_64 rng(99);
  for (int i = 0; i < 1500; ++i) {
    std::string src = "package demo\n";
    size_t n = rng() % 300;
    for (size_t k = 0; k < n; ++k) {
      src += pieces[rng() % std::size(pieces)];
      src += ' ';
    }
    SCOPED_TRACE(::testing::PrintToString(src));
    auto c = testing::CheckSources({{"demo/main.vns", src}}, &testing::SharedCorpusHost());
    CheckInvariants(c);
    if (HasFailure()) return;
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool Has(const testing::Checked& c, std::string_view code) {
  for (const auto& d : c.All())
    if (d.Code == code) return true;
  return false;
}

TEST(CheckerFuzz, LongOperatorChainsAreCheckedWithoutNesting) {
  // 200000 operands nest 200000 binary expressions on the left.
  std::string chain = "1" + Repeat(" + 1", 200000);
  auto c = testing::CheckSources({{"demo/main.vns", "package demo\n\nconst C = " + chain +
                                                         "\n\nfunc F(n int) int {\n\treturn n" + Repeat(" * n", 200000) +
                                                         "\n}\n"}},
                                 &testing::SharedCorpusHost());
  EXPECT_EQ(testing::Lines(*c.Sources, c.All()), "");
  auto* o = c.A->Symbols.Packages.at("game/demo")->Scope->LookupLocal("C");
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->Const, nullptr);
  EXPECT_EQ(o->Const->Int, 200001);
}

TEST(CheckerFuzz, DeepInputIsRefusedNotRecursed) {
  // Postfix chains are built by the parser in a loop: x.a.a.a..., f()()()..., x[0][0]...
  const std::pair<std::string, std::string> chains[] = {
      {"v", ".X"}, {"xs", "[0]"}, {"node", ".Parent()"}, {"F", "()"}};
  for (const auto& [head, link] : chains) {
    std::string src = "package demo\n\nfunc F(v Vec2, xs []int) {\n\ty := " + head + Repeat(link, 20000) +
                      "\n\ty = 1\n}\n";
    auto c = testing::CheckSources({{"demo/main.vns", src}}, &testing::SharedCorpusHost());
    EXPECT_TRUE(Has(c, "VNS1109")) << head << link;
    CheckInvariants(c);
  }
  // Nesting up to the parser's limit is checked in full.
  std::string deep = Repeat("f(", 500) + "1" + Repeat(")", 500);
  auto c = testing::CheckSources(
      {{"demo/main.vns", "package demo\n\nfunc f(n int) int {\n\treturn n\n}\n\nfunc G() int {\n\treturn " + deep +
                              "\n}\n\nfunc H() {\n" + Repeat("if true {\n", 200) + Repeat("}\n", 200) + "}\n"}},
      &testing::SharedCorpusHost());
  EXPECT_EQ(testing::Lines(*c.Sources, c.All()), "");
}

TEST(CheckerFuzz, LongChainsOfConstantsSettleWithoutRecursion) {
  // C0 = C1 + 1, C1 = C2 + 1, ... : every constant names the next one, declared later.
  const int n = 20000;
  std::string src = "package demo\n\n";
  for (int i = 0; i < n; ++i) src += "const C" + std::to_string(i) + " = C" + std::to_string(i + 1) + " + 1\n";
  src += "const C" + std::to_string(n) + " = 0\n";
  auto c = testing::CheckSources({{"demo/main.vns", src}}, &testing::SharedCorpusHost());
  EXPECT_EQ(testing::Lines(*c.Sources, c.All()), "");
  const Package& p = *c.A->Packages.at("game/demo");
  ASSERT_EQ(p.Consts.size(), size_t(n + 1));
  EXPECT_EQ(p.Consts.front()->Name, "C" + std::to_string(n));  // settled first
  EXPECT_EQ(p.Consts.back()->Name, "C0");
  EXPECT_EQ(p.Consts.back()->Const->Int, n);

  // The same chain closed into a ring: one cycle report, every constant invalid.
  src.resize(src.rfind("const C"));
  src += "const C" + std::to_string(n) + " = C0\n";
  c = testing::CheckSources({{"demo/main.vns", src}}, &testing::SharedCorpusHost());
  std::string got = testing::Lines(*c.Sources, c.All());
  EXPECT_EQ(got, "demo/main.vns:3:7: error VNS2026: initialization cycle: constant C0 refers to itself\n");
  for (const auto* o : c.A->Packages.at("game/demo")->Consts) EXPECT_EQ(o->Type, types::Invalid);
}

TEST(CheckerFuzz, HugeStringConstantsStopGrowing) {
  // Each constant doubles the one before: 2^64 bytes if nothing stopped it.
  std::string src = "package demo\n\nconst S0 = \"0123456789abcdef\"\n";
  for (int i = 1; i <= 64; ++i)
    src += "const S" + std::to_string(i) + " = S" + std::to_string(i - 1) + " + S" + std::to_string(i - 1) + "\n";
  auto c = testing::CheckSources({{"demo/main.vns", src}}, &testing::SharedCorpusHost());
  auto all = c.All();
  ASSERT_EQ(all.size(), 1u) << testing::Lines(*c.Sources, all);
  EXPECT_EQ(all[0].Code, "VNS2012");
  EXPECT_EQ(all[0].Message, "constant overflows");
}

TEST(CheckerFuzz, SelfReferentialTypesAndImportCycles) {
  auto c = testing::CheckSources(
      {{"a/a.vns", "package a\n\nimport \"game/b\"\n\ntype T struct {\n\tU b.U\n}\n\nfunc F() int {\n\treturn b.G()\n}\n"},
       {"b/b.vns", "package b\n\nimport \"game/a\"\n\ntype U struct {\n\tT a.T\n}\n\nfunc G() int {\n\treturn 1\n}\n"},
       {"c/c.vns", "package c\n\ntype R struct {\n\tS []R\n\tT Q\n}\n\ntype Q struct {\n\tR R\n}\n"}},
      &testing::SharedCorpusHost());
  std::string got = testing::Lines(*c.Sources, c.All());
  EXPECT_NE(got.find("VNS4005"), std::string::npos) << got;
  EXPECT_NE(got.find("VNS2017"), std::string::npos) << got;
  CheckInvariants(c);
}

}  // namespace
}  // namespace vorn::script::checker
