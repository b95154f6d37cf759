#include "vorn/script/token/token.hpp"

#include <array>
#include <unordered_map>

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
  for (size_t i = 0; i < std::size(ops); ++i) t[6 + i] = ops[i];
  const std::string_view kws[] = {"package", "import", "script", "type",    "struct", "enum",  "var",   "const",
                                  "func",    "return", "if",     "else",    "for",    "switch", "case", "default",
                                  "break",   "continue", "true", "false",   "nil",    "yield", "signal", "coroutine"};
  for (size_t i = 0; i < std::size(kws); ++i) t[41 + i] = kws[i];
  const std::string_view res[] = {"await", "select", "go", "chan", "defer", "interface", "map"};
  for (size_t i = 0; i < std::size(res); ++i) t[67 + i] = res[i];
  return t;
}();

// Filled once from the kind table on first use; only read afterwards.
const std::unordered_map<std::string_view, Kind>& keywords() {
  static const std::unordered_map<std::string_view, Kind> m = [] {
    std::unordered_map<std::string_view, Kind> m;
    for (int k = 41; k <= 64; ++k) m.emplace(kTexts[k], Kind(k));
    for (int k = 67; k <= 73; ++k) m.emplace(kTexts[k], Kind(k));
    return m;
  }();
  return m;
}

}  // namespace

std::string_view Text(Kind k) {
  auto v = uint8_t(k);
  return v < kNumKinds ? kTexts[v] : std::string_view();
}

std::string String(Kind k) {
  auto t = Text(k);
  if (!t.empty()) return std::string(t);
  return "token(" + std::to_string(unsigned(uint8_t(k))) + ")";
}

Kind Lookup(std::string_view word) {
  // Every keyword is 2 to 9 bytes of lower-case letters; skip the map for the rest.
  if (word.size() < 2 || word.size() > 9 || word[0] < 'a' || word[0] > 'z') return Kind::Ident;
  const auto& kw = keywords();
  auto it = kw.find(word);
  return it == kw.end() ? Kind::Ident : it->second;
}

}  // namespace vorn::script::token
