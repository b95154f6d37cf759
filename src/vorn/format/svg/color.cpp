// Colours and the number scanner shared by colours, path data, point lists and
// transforms.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/svg/internal.hpp"
#include "vorn/format/svg/svg.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::svg {

namespace detail {

namespace {

// A comma counts as plain space, so a run of separators is skipped as one: " ,1,\t2" gives 1 and
// 2.
bool isSep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void scanner::space() {
  while (pos < s.size() && isSep(s[pos])) ++pos;
}

// Skips separators, marks out the longest run that looks like a number, then lets ParseFloat
// convert it. On failure pos returns to its place before the separators and out keeps its old
// value, so the caller can try another reading from the same spot.
bool scanner::number(double& out) {
  const size_t saved = pos;
  space();
  const size_t start = pos;
  size_t i = pos;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool dot = false;
  // A second dot or an inner sign ends the number without an error and starts the next one:
  // "1.5.5" reads as 1.5 and .5, "10-5" as 10 and -5.
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // Covers the end of the text, a lone sign and a lone dot.
  if (digits == 0) {
    pos = saved;
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  // An exponent without digits ("1e") or a value beyond the range does not convert and
  // counts as no number.
  auto v = strs::ParseFloat(s.substr(start, i - start));
  if (!v) {
    pos = saved;
    return false;
  }
  out = *v;
  pos = i;
  return true;
}

// Takes exactly one character, so flags may be packed against what follows: "1120" yields two set
// flags and leaves "20" for number().
bool scanner::flag(bool& out) {
  const size_t saved = pos;
  space();
  if (pos < s.size() && (s[pos] == '0' || s[pos] == '1')) {
    out = s[pos] == '1';
    ++pos;
    return true;
  }
  pos = saved;
  return false;
}

// Drops the verdict of allNumbers and keeps the leading numbers: "3 1e x" gives just 3.
std::vector<double> numbers(std::string_view s) {
  std::vector<double> out;
  allNumbers(s, out);
  return out;
}

// True when nothing but separators follows the last number. Empty text therefore succeeds with no
// values, and callers that need some must check the count. On false, out still holds what was read
// before the stop.
bool allNumbers(std::string_view s, std::vector<double>& out) {
  out.clear();
  scanner sc{s};
  double v;
  while (sc.number(v)) out.push_back(v);
  sc.space();
  return sc.end();
}

}  // namespace detail

namespace {

using image::RGBA;

// Built on first use. std::less<> lets find take a string_view without building a string. Keys
// match exactly, so "Red" is not found.
const std::map<std::string, RGBA, std::less<>>& namedColors() {
  static const std::map<std::string, RGBA, std::less<>> table = {
      {"black", {0x00, 0x00, 0x00, 255}},  {"white", {0xff, 0xff, 0xff, 255}},
      {"red", {0xff, 0x00, 0x00, 255}},    {"green", {0x00, 0x80, 0x00, 255}},
      {"blue", {0x00, 0x00, 0xff, 255}},   {"yellow", {0xff, 0xff, 0x00, 255}},
      {"orange", {0xff, 0xa5, 0x00, 255}}, {"purple", {0x80, 0x00, 0x80, 255}},
      {"gray", {0x80, 0x80, 0x80, 255}},   {"grey", {0x80, 0x80, 0x80, 255}},
      {"brown", {0xa5, 0x2a, 0x2a, 255}},  {"pink", {0xff, 0xc0, 0xcb, 255}},
      {"cyan", {0x00, 0xff, 0xff, 255}},   {"magenta", {0xff, 0x00, 0xff, 255}},
      {"lime", {0x00, 0xff, 0x00, 255}},   {"navy", {0x00, 0x00, 0x80, 255}},
      {"gold", {0xff, 0xd7, 0x00, 255}},   {"silver", {0xc0, 0xc0, 0xc0, 255}},
      {"maroon", {0x80, 0x00, 0x00, 255}}, {"olive", {0x80, 0x80, 0x00, 255}},
      {"teal", {0x00, 0x80, 0x80, 255}},   {"currentColor", {0x00, 0x00, 0x00, 255}},
  };
  return table;
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Brings the short and long forms to eight digits, then decodes pairs: "abc" becomes "aabbcc",
// then "aabbccff". out is written only after all four bytes are good.
bool parseHex(std::string_view h, RGBA& out) {
  std::string digits;
  if (h.size() == 3 || h.size() == 4) {
    for (char c : h) digits.append(2, c);
  } else {
    digits = h;
  }
  // Forms without alpha become opaque. Lengths such as 5 or 7 match no form and fail the next
  // check.
  if (digits.size() == 6) digits += "ff";
  if (digits.size() != 8) return false;
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    int hi = hexVal(digits[size_t(2 * i)]), lo = hexVal(digits[size_t(2 * i + 1)]);
    if (hi < 0 || lo < 0) return false;
    b[i] = uint8_t(hi * 16 + lo);
  }
  out = RGBA{b[0], b[1], b[2], b[3]};
  return true;
}

// Nearest integer, halves away from zero, clamped to a byte.
uint8_t channel(double v) {
  // Clamping comes before the narrowing to a byte, so 300 ends as 255 and not as 44.
  return uint8_t(std::clamp<int64_t>(strs::SatCast<int64_t>(std::round(v)), 0, 255));
}

// The numbers of a functional colour after its opening bracket, with one optional ")".
bool functional(std::string_view rest, size_t want, std::vector<double>& v) {
  // One bracket at most is removed; a second one stays in the text and makes allNumbers fail.
  if (strs::HasSuffix(rest, ")")) rest.remove_suffix(1);
  return detail::allNumbers(rest, v) && v.size() == want;
}

}  // namespace

// Tries names, hex and the two functional forms in turn. A form that matches by prefix but fails
// to parse falls through to the one error at the end, which quotes the trimmed text.
errs::Result<RGBA> ParseColor(std::string_view text) {
  std::string_view t = strs::TrimSpace(text);
  const auto& named = namedColors();
  if (auto it = named.find(t); it != named.end()) return it->second;
  RGBA c;
  if (strs::HasPrefix(t, "#") && parseHex(t.substr(1), c)) return c;
  std::vector<double> v;
  // Alpha is given as 0..1 and scaled to a byte: 0.5 * 255 is 127.5, which rounds to 128.
  if (strs::HasPrefix(t, "rgba(") && functional(t.substr(5), 4, v))
    return RGBA{channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3] * 255)};
  if (strs::HasPrefix(t, "rgb(") && functional(t.substr(4), 3, v))
    return RGBA{channel(v[0]), channel(v[1]), channel(v[2]), 255};
  return std::unexpected(errs::Plain(fmt::format("svg: {} is not a color", strs::Quote(t))));
}

}  // namespace vorn::format::svg
