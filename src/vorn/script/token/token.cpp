/*
 * Translates token kinds to their spelling and words back to kinds. Both directions rest on one
 * compile-time array indexed by the numeric value of Kind, so the enum's order and the literal
 * indexes used here must change together. Lookup searches buckets built from that array on first
 * use.
 */
#include "vorn/script/token/token.hpp"

#include <array>
#include <cstdlib>

namespace vorn::script::token {

namespace {

constexpr std::array<std::string_view, kNumKinds> kTexts = [] {
  std::array<std::string_view, kNumKinds> t{};
  t[0] = "ILLEGAL";
  t[1] = "EOF";
  t[2] = "IDENT";
  t[3] = "INT";
  t[4] = "FLOAT";
  t[5] = "STRING";
  const std::string_view ops[] = {"+",  "-",  "*",  "/",  "%",  "==", "!=", "<",  "<=", ">",  ">=", "&&", "||", "!",  "=",  ":=", "+=",
                                  "-=", "*=", "/=", "%=", "++", "--", ".",  ",",  ";",  ":",  "(",  ")",  "[",  "]",  "{",  "}",  "@"};
  // The 34 operators fill 6 to 39, the 24 keywords 41 to 64 and the 7 reserved words 67 to 73.
  // Indexes 40, 65 and 66 keep empty texts.
  for (size_t i = 0; i < std::size(ops); ++i) t[6 + i] = ops[i];
  const std::string_view kws[] = {"package", "import", "script", "type",    "struct", "enum",  "var",   "const",
                                  "func",    "return", "if",     "else",    "for",    "switch", "case", "default",
                                  "break",   "continue", "true", "false",   "nil",    "yield", "signal", "coroutine"};
  for (size_t i = 0; i < std::size(kws); ++i) t[41 + i] = kws[i];
  const std::string_view res[] = {"await", "select", "go", "chan", "defer", "interface", "map"};
  for (size_t i = 0; i < std::size(res); ++i) t[67 + i] = res[i];
  return t;
}();

// The keywords and reserved words by length and first letter; filled once on first use
// and only read afterwards.
struct KeywordTable {
  static constexpr size_t kMaxLen = 9;
  std::array<std::array<std::array<Kind, 6>, 26>, kMaxLen + 1> by{};  // at most 5 share a bucket
  KeywordTable() {
    auto add = [&](int k) {
      std::string_view w = kTexts[size_t(k)];
      auto& bucket = by[w.size()][size_t(w[0] - 'a')];
      for (Kind& slot : bucket) {
        if (slot == Kind::Illegal) {
          slot = Kind(k);
          return;
        }
      }
      std::abort();  // a bucket too small for the word table
    };
    for (int k = 41; k <= 64; ++k) add(k);
    for (int k = 67; k <= 73; ++k) add(k);
  }
};

const KeywordTable& keywords() {
  static const KeywordTable t;
  return t;
}

}  // namespace

std::string_view Text(Kind k) {
  auto v = uint8_t(k);
  return v < kNumKinds ? kTexts[v] : std::string_view();
}

// A kind with an empty text prints as its number, for example "token(40)".
std::string String(Kind k) {
  auto t = Text(k);
  if (!t.empty()) return std::string(t);
  return "token(" + std::to_string(unsigned(uint8_t(k))) + ")";
}

Kind Lookup(std::string_view word) {
  // Every keyword is 2 to 9 bytes of lower-case letters.
  if (word.size() < 2 || word.size() > KeywordTable::kMaxLen || word[0] < 'a' || word[0] > 'z') return Kind::Ident;
  // A word such as "select" is compared only with the six-letter words in s, script and struct
  // among them. Slots fill from the front, so the first Illegal one ends the search.
  for (Kind k : keywords().by[word.size()][size_t(word[0] - 'a')]) {
    if (k == Kind::Illegal) break;
    if (kTexts[size_t(k)] == word) return k;
  }
  return Kind::Ident;
}

}  // namespace vorn::script::token
