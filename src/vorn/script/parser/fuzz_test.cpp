// Random and mutated sources through the lexer, the parser and on through the checker:
// nothing may crash, hang or recurse without bound, and the results keep their
// invariants.
#include <gtest/gtest.h>

#include <random>

#include "vorn/script/checker/checker.hpp"
#include "vorn/script/lexer/lexer.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::parser {
namespace {

// Each mutated case starts from this text. It mixes imports, types, attributes, signals, loops,
// type arguments and escapes, so that small edits break it deep inside the grammar and not just at
// the first token.
const char* kSeed =
    "package demo\n"
    "\n"
    "import (\n\t\"game/rules\"\n)\n"
    "\n"
    "// Speed in units.\n"
    "const Speed float = 3.5e2\n"
    "type Pair struct { A int; B []string }\n"
    "enum Dir { Up\nDown }\n"
    "@hide\n"
    "script Player {\n"
    "\tsignal Hit(amount int)\n"
    "\t@export(min = 0, max = -1.5, step = \"x\")\n"
    "\tvar health int = 10\n"
    "\tvar refs []AssetRef<Texture>\n"
    "\tfunc Ready() {\n"
    "\t\tx := Vec2{X: 1, Y: 2}\n"
    "\t\tfor i := 0; i < 10; i++ {\n"
    "\t\t\tif x.X > 3 { break } else if i == 2 { continue } else { x.Y += 1 }\n"
    "\t\t}\n"
    "\t\tswitch health {\n\t\tcase 1, 2:\n\t\t\tyield\n\t\tdefault:\n\t\t\tyield wait(0.5)\n\t\t}\n"
    "\t\tstart Later(1, 2,)\n"
    "\t\ts := Get<SpriteRenderer>()\n"
    "\t\thealth = -health * (2 + 3) % len(refs[0:])\n"
    "\t\t/* block\n comment */ y := \"a\\tb\\u00e9\"\n"
    "\t}\n"
    "\tfunc Later(a int, b int) coroutine { yield frames(2) }\n"
    "}\n";

const char* kPieces[] = {
    "package", "import", "script", "type", "struct", "enum", "var", "const", "func", "return", "if", "else",
    "for", "switch", "case", "default", "break", "continue", "true", "false", "nil", "yield", "signal",
    "coroutine", "select", "start", "wait", "(", ")", "[", "]", "{", "}", "<", ">", ",", ";", ":", ":=",
    "=", "+=", "++", "--", "-", "!", "&&", "||", "&", "|", ".", "@", "x", "Get", "1", "1.", "0x", "1_",
    ".5", "\"s\"", "\"", "\\", "'c'", "//c\n", "/*", "*/", "\n", " ", "\t", "\r", "\xC3\xA9", "\xFF",
    "\xEF\xBB\xBF", "\\u", "1e",
};

// Every node's span lies inside the text and is ordered.
void CheckTree(const Result& r, size_t len) {
  ASSERT_NE(r.File, nullptr);
  size_t nodes = 0;
  ast::Inspect(r.File.get(), [&](ast::Node* n) {
    ++nodes;
    // Equality is allowed: a missing name or type gets an empty span at the current token, and an
    // exclusive end may equal the text's length.
    EXPECT_LE(n->Sp.Start, n->Sp.End) << ast::TagName(n->Tag());
    EXPECT_LE(n->Sp.End, len) << ast::TagName(n->Tag());
    EXPECT_EQ(n->Sp.File, r.File->ID);
    return true;
  });
  EXPECT_GT(nodes, 0u);
  // ParseFile sorts lexer and parser diagnostics together. Two may share a start, hence "<=" and
  // not "<".
  for (size_t i = 1; i < r.Diags.size(); ++i) {
    const auto &a = r.Diags[i - 1].Primary, &b = r.Diags[i].Primary;
    EXPECT_TRUE(a.File < b.File || (a.File == b.File && a.Start <= b.Start));
  }
  for (const auto& d : r.Diags) {
    EXPECT_LE(d.Primary.End, len);
    EXPECT_FALSE(d.Code.empty());
  }
}

// The tree goes on through the resolver and the checker, which must finish with sorted
// diagnostics whatever the parser left.
void CheckAnalysis(const source::Manager& m, const Result& r) {
  resolver::PackageFiles files{{"game/fuzz", {r.File}}};
  auto a = checker::Check(m, files, nullptr);
  for (size_t i = 1; i < a->Diagnostics.size(); ++i) {
    const auto &p = a->Diagnostics[i - 1].Primary, &q = a->Diagnostics[i].Primary;
    EXPECT_TRUE(p.File < q.File || (p.File == q.File && p.Start <= q.Start));
  }
}

void CheckTokens(const std::string& src) {
  auto t = lexer::TokenizeAll(1, src);
  ASSERT_FALSE(t.Tokens.empty());
  EXPECT_EQ(t.Tokens.back().Kind, token::Kind::Eof);
  // Leaves out the last token, so together with the check above this proves that EOF occurs once,
  // at the end.
  for (size_t i = 0; i + 1 < t.Tokens.size(); ++i) {
    EXPECT_NE(t.Tokens[i].Kind, token::Kind::Eof);
    EXPECT_LE(t.Tokens[i].Start, t.Tokens[i].End);
    EXPECT_LE(t.Tokens[i].End, src.size());
  }
}

// Applies 1 to 8 edits, each to the result of the one before. Positions run from 0 to the current
// size inclusive, so an edit can append, and erase, insert, substr and resize don't throw for a
// position out of range. pick(0) returns 0 because a modulo by zero is undefined.
std::string Mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    size_t at = pick(s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[pick(s.size())] = char(rng());
        break;
      case 1:  // delete a range
        s.erase(at, pick(40));
        break;
      case 2:  // insert a piece of the language
        s.insert(at, kPieces[pick(std::size(kPieces))]);
        break;
      case 3: {  // duplicate a range
        size_t from = pick(s.size() + 1);
        s.insert(at, s.substr(from, pick(60)));
        break;
      }
      case 4:  // open many brackets
        // Up to 699 copies of one bracket without closers, which strains the nesting guard and the
        // recovery loops.
        s.insert(at, std::string(pick(700), "({[<"[rng() % 4]));
        break;
      default:  // truncate
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(Fuzz, MutatedSources) {
  // The fixed seed makes a failing case number repeatable with the same build. Each case mutates
  // the seed text afresh, so damage doesn't pile up over the 3000 rounds.
  std::mt19937_64 rng(20240611);
  source::Manager m;
  for (int i = 0; i < 3000; ++i) {
    std::string src = Mutate(kSeed, rng);
    SCOPED_TRACE(testing::Message() << "case " << i);
    CheckTokens(src);
    auto r = ParseSource(m, "fuzz.vns", src);
    CheckTree(r, src.size());
    CheckAnalysis(m, r);
    // Stops at the first bad source and prints it escaped, so that it can be turned into a test of
    // its own.
    if (HasFatalFailure() || HasFailure()) {
      ADD_FAILURE() << "source: " << testing::PrintToString(src);
      return;
    }
  }
}

TEST(Fuzz, RandomBytesAndTokenSoup) {
  std::mt19937_64 rng(7);
  source::Manager m;
  for (int i = 0; i < 2000; ++i) {
    std::string src;
    size_t n = rng() % 400;
    // Even rounds use raw bytes, odd rounds string pieces together. A space follows about one
    // piece in three, so neighbours can fuse, such as "=" and "=" into "==".
    if (i % 2 == 0) {
      for (size_t k = 0; k < n; ++k) src += char(rng());
    } else {
      for (size_t k = 0; k < n; ++k) {
        src += kPieces[rng() % std::size(kPieces)];
        if (rng() % 3 == 0) src += ' ';
      }
    }
    SCOPED_TRACE(testing::Message() << "case " << i);
    CheckTokens(src);
    auto r = ParseSource(m, "soup.vns", src);
    CheckTree(r, src.size());
    CheckAnalysis(m, r);
    if (HasFailure()) {
      ADD_FAILURE() << "source: " << testing::PrintToString(src);
      return;
    }
  }
}

TEST(Fuzz, DeepInputOfEveryKind) {
  // Each of these nests far past the guard; none may overflow the stack.
  const std::pair<std::string, std::string> shapes[] = {
      {"(", ")"}, {"[", "]"}, {"{", "}"}, {"-", ""}, {"!", ""}, {"if x {", "}"}, {"x[", "]"},
      {"f(", ")"}, {"T{", "}"}, {"[]", ""}, {"Get<", ">()"}, {"a.b<", ">"}, {"else {", "}"},
  };
  source::Manager m;
  for (const auto& [open, close] : shapes) {
    std::string body;
    // For "(" this builds 3000 openers, x and 3000 closers; shapes with an empty closer become
    // chains of prefixes. The body is used twice, inside a function and as a constant's value.
    for (int i = 0; i < 3000; ++i) body += open;
    body += "x";
    for (int i = 0; i < 3000; ++i) body += close;
    std::string src = "package demo\nfunc F() {\n" + body + "\n}\nconst C = " + body + "\n";
    auto r = ParseSource(m, "deep.vns", src);
    CheckTree(r, src.size());
    CheckAnalysis(m, r);
  }
}

}  // namespace
}  // namespace vorn::script::parser
