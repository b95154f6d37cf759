/*
 * Converts numbers, runes, quoted text, hex digits, paths, HTML and JSON strings to and from plain
 * byte strings, sharing nothing between calls but constant tables. DecodeRune underlies the
 * rune-wise functions: it takes at least one byte of a non-empty text, so loops that drop r.size
 * bytes end, and it reports a malformed byte as kRuneError with size 1. The Append functions add
 * to the caller's string, and several returning forms wrap them around an empty one. The number
 * and hex parsers give nullopt unless the whole text fits their grammar and range.
 */
#include "vorn/core/strs/strs.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

namespace vorn::core::strs {

// ---- floats ---------------------------------------------------------------

namespace {

// Writes the values that have no digits to lay out and tells the caller whether it did. Floats
// pass through it widened to double, which keeps NaN and infinities.
bool appendSpecial(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return true;
  }
  return false;
}

// Lays out the digits d (no point) with decimal exponent e of the first digit: exponent
// form when e < -4 or e >= 6, otherwise fixed.
void layoutShortest(std::string& out, bool neg, std::string_view d, int e) {
  if (neg) out += '-';
  // The bounds decide between 123456 (e = 5, fixed) and 1e+06 (e = 6), and between 0.0001 (e = -4,
  // fixed) and 1e-05.
  if (e < -4 || e >= 6) {
    out += d[0];
    if (d.size() > 1) {
      out += '.';
      out.append(d.substr(1));
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    // The exponent has at least two digits, as in C's own output: 1234567 becomes 1.234567e+06.
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  if (e < 0) {
    out += "0.";
    // The first digit stands -e places after the point, so -e - 1 zeros precede it: digits 12 with
    // e = -3 give 0.0012.
    out.append(size_t(-e - 1), '0');
    out.append(d);
    return;
  }
  // The whole part has e + 1 digits. With e = 3, digits 12 are padded to 1200 and digits 12345 are
  // split into 1234.5.
  size_t whole = size_t(e) + 1;
  if (d.size() <= whole) {
    out.append(d);
    out.append(whole - d.size(), '0');
  } else {
    out.append(d.substr(0, whole));
    out += '.';
    out.append(d.substr(whole));
  }
}

// Splits to_chars' shortest scientific text ("-1.2345e+06") into sign, digits and exponent.
template <class F>
void appendShortest(std::string& out, F v) {
  if (appendSpecial(out, double(v))) return;
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same F. Keeping F
  // as float matters here: 0.1f gives 0.1, where the widened double would give a long tail.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, size_t(res.ptr - buf));
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  size_t epos = s.find('e');
  std::string_view mant = s.substr(0, epos);
  // The exponent is a sign and two or three digits.
  int e = 0;
  // Starts two past the 'e' to skip the exponent's sign, which is applied afterwards.
  for (char c : s.substr(epos + 2)) e = e * 10 + (c - '0');
  if (s[epos + 1] == '-') e = -e;
  char digits[40];
  size_t n = 0;
  for (char c : mant)
    if (c != '.') digits[n++] = c;
  // to_chars writes 0 as "0e+00", which lays out as "0".
  layoutShortest(out, neg, std::string_view(digits, n), e);
}

}  // namespace

void AppendFloat(std::string& out, double v) { appendShortest(out, v); }
void AppendFloat32(std::string& out, float v) { appendShortest(out, v); }
std::string FormatFloat(double v) {
  std::string s;
  AppendFloat(s, v);
  return s;
}
std::string FormatFloat32(float v) {
  std::string s;
  AppendFloat32(s, v);
  return s;
}

// Follows printf's %g with prec significant digits, so trailing zeros are dropped. Nothing is
// appended if snprintf reports an error.
void AppendG(std::string& out, double v, int prec) {
  if (appendSpecial(out, v)) return;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*g", prec, v);
  if (n < 0) return;
  // snprintf returns the full length even when it cuts the text. The comparison is strict because
  // the terminating zero takes a byte: a 64-character result has already lost its last character.
  if (size_t(n) < sizeof buf) {
    out.append(buf, size_t(n));
    return;
  }
  // A large precision gives more than the scratch buffer holds: format again in place.
  const size_t at = out.size();
  // One byte more than the text leaves room for snprintf's terminator, and the last resize takes
  // it off again.
  out.resize(at + size_t(n) + 1);
  std::snprintf(out.data() + at, size_t(n) + 1, "%.*g", prec, v);
  out.resize(at + size_t(n));
}
std::string FormatG(double v, int prec) {
  std::string s;
  AppendG(s, v, prec);
  return s;
}

// ---- UTF-8 ----------------------------------------------------------------

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b0 = uint8_t(s[0]);
  if (b0 < 0x80) return {b0, 1};
  // Tests the bound before the byte, so a sequence cut off by the end of the text counts as
  // malformed and is not read past.
  auto cont = [&](size_t i) { return i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. For C3 A9 the
  // result is 3 << 6 | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {char32_t((b0 & 0x1F) << 6 | (uint8_t(s[1]) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    auto b1 = uint8_t(s[1]);
    if (b0 == 0xE0 && b1 < 0xA0) return {kRuneError, 1};  // overlong
    if (b0 == 0xED && b1 > 0x9F) return {kRuneError, 1};  // surrogate
    return {char32_t((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (uint8_t(s[2]) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    auto b1 = uint8_t(s[1]);
    // Below 90 the value would fit in three bytes, and below F4's limit of 8F it stays within
    // U+10FFFF.
    if (b0 == 0xF0 && b1 < 0x90) return {kRuneError, 1};
    if (b0 == 0xF4 && b1 > 0x8F) return {kRuneError, 1};
    return {char32_t((b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (uint8_t(s[2]) & 0x3F) << 6 |
                     (uint8_t(s[3]) & 0x3F)),
            4};
  }
  // Stray continuation bytes and leads that no sequence may start with end here, each taken as one
  // bad byte.
  return {kRuneError, 1};
}

Rune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  size_t start = s.size() - 1;
  // A sequence has at most four bytes, so the search for its lead byte goes back no more than
  // three from the last one.
  size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > lim && (uint8_t(s[start]) & 0xC0) == 0x80) --start;
  Rune r = DecodeRune(s.substr(start));
  // The rune found must end exactly at the end of the text. In 61 80 the search stops at 61, which
  // decodes to one byte and leaves 80 over, so the last byte is reported as malformed.
  if (start + size_t(r.size) != s.size()) return {kRuneError, 1};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so they are replaced before
  // the width is chosen.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    // The lead byte carries the top four bits and the two others six each: U+20AC becomes E2 82
    // AC.
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

std::string EncodeRune(char32_t r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // Both halves are needed: a size of 1 alone is ordinary ASCII, and kRuneError alone may be a
    // character properly encoded in the text.
    if (r.r == kRuneError && r.size == 1) return false;
    s.remove_prefix(size_t(r.size));
  }
  return true;
}

// Each malformed byte counts as one rune, matching the steps DecodeRune takes, so 61 FF counts as
// two.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(size_t(DecodeRune(s).size));
    ++n;
  }
  return n;
}

// ---- Unicode classes --------------------------------------------------------

namespace {
utf8proc_category_t cat(char32_t r) {
  // Values past the range count as unassigned, and the check comes before the cast, which would
  // make very large ones negative.
  if (r > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(utf8proc_int32_t(r));
}
}  // namespace

bool IsPrint(char32_t r) {
  // The ASCII space is the one space accepted; the other separators fall to the default, and
  // IsGraphic adds back those of category Zs.
  if (r == ' ') return true;
  switch (cat(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

bool IsGraphic(char32_t r) { return IsPrint(r) || cat(r) == UTF8PROC_CATEGORY_ZS; }

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds upper case onto lower, so one range test does for both. The neighbours
  // stay out: '@' turns into '`' and '[' into '{'.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  switch (cat(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return cat(r) == UTF8PROC_CATEGORY_ND;
}

// Wider than IsDigit: it also takes letter numbers such as Roman numerals and other numbers such
// as fractions.
bool IsNumber(char32_t r) {
  auto c = cat(r);
  return c == UTF8PROC_CATEGORY_ND || c == UTF8PROC_CATEGORY_NL || c == UTF8PROC_CATEGORY_NO;
}

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return cat(r) == UTF8PROC_CATEGORY_LU;
}

bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return cat(r) == UTF8PROC_CATEGORY_LL;
}

bool IsSpace(char32_t r) {
  switch (r) {
    // The control characters here, 0x85 among them, have category Cc and would be missed by the
    // separator test below.
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
  }
  // The switch has settled the Latin-1 range, so the category lookup is left to higher values.
  if (r < 0x100) return false;
  auto c = cat(r);
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

bool IsPunct(char32_t r) {
  auto c = cat(r);
  // Relies on utf8proc numbering the punctuation categories from PC to PO without a gap. Symbols
  // such as '+' and '$' lie outside the range.
  return c >= UTF8PROC_CATEGORY_PC && c <= UTF8PROC_CATEGORY_PO;
}

bool IsControl(char32_t r) { return cat(r) == UTF8PROC_CATEGORY_CC; }

char32_t ToUpper(char32_t r) {
  if (r > kMaxRune) return r;
  return char32_t(utf8proc_toupper(utf8proc_int32_t(r)));
}
char32_t ToLower(char32_t r) {
  if (r > kMaxRune) return r;
  return char32_t(utf8proc_tolower(utf8proc_int32_t(r)));
}
char32_t ToTitle(char32_t r) {
  if (r > kMaxRune) return r;
  return char32_t(utf8proc_totitle(utf8proc_int32_t(r)));
}

// ---- quoting --------------------------------------------------------------

namespace {

const char kHex[] = "0123456789abcdef";

// Writes one rune as it appears inside a literal delimited by quote. The other kind of quote is
// left alone, so a '"' stays bare in QuoteRune's output.
void appendEscapedRune(std::string& out, char32_t r, char quote) {
  // Has to come before the IsPrint test, since the quote and the backslash are printable and would
  // go out unescaped.
  if (r == char32_t(quote) || r == '\\') {
    out += '\\';
    out += char(r);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 0xF];
  } else {
    out += "\\U";
    for (int sh = 28; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 0xF];
  }
}

}  // namespace

void AppendQuote(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // A malformed byte is written by its value instead of as kRuneError, so the quoted text still
    // shows which byte was there.
    if (r.r == kRuneError && r.size == 1) {
      auto b = uint8_t(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      appendEscapedRune(out, r.r, '"');
    }
    s.remove_prefix(size_t(r.size));
  }
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(s.size() + 2);
  AppendQuote(out, s);
  return out;
}

std::string QuoteRune(char32_t r) {
  // Replaced first, so that the escape never shows a value that is not a character.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string out = "'";
  appendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

// ---- case -----------------------------------------------------------------

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

void AppendLowerASCII(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.append(s);
  // Starts at the old end, so what the caller already had in out keeps its case.
  for (size_t i = at; i < out.size(); ++i) out[i] = LowerASCII(out[i]);
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so texts of different lengths cannot match. Bytes of
  // other letters must be equal as they stand.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  return true;
}

void LowerRunesInto(std::string& out, std::string_view s) {
  // s must not be a view of out, whose contents are dropped before s is read. The capacity is
  // kept, so a caller can reuse one string for many texts.
  out.clear();
  out.reserve(s.size());
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s.front());
    if (b < 0x80) {
      out += LowerASCII(char(b));
      s.remove_prefix(1);
      continue;
    }
    const Rune r = DecodeRune(s);
    // The lower-case form may have another width: U+212A takes three bytes and its lower case 'k'
    // one. The reserve above is therefore an estimate.
    AppendRune(out, ToLower(r.r));
    s.remove_prefix(size_t(r.size));
  }
}

std::string LowerRunes(std::string_view s) {
  std::string out;
  LowerRunesInto(out, s);
  return out;
}

// ---- numbers --------------------------------------------------------------

namespace {

// Checks the decimal float grammar; strips one leading '+'.
bool floatSyntax(std::string_view& s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    // Without this, "+-1" would lose its plus and pass as -1.
    if (!s.empty() && s[0] == '-') return false;
  }
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough, so "1." and ".5" pass while "." and "-" do not.
  // Words such as "inf" and "nan", which from_chars would take, fail here as well.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  }
  return i == s.size();
}

template <class F>
std::optional<F> parseFloat(std::string_view s) {
  // The grammar check covers the whole text, which is why the end pointer from from_chars is not
  // compared below.
  if (!floatSyntax(s)) return std::nullopt;
  F v{};
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ec == std::errc()) return v;
  if (res.ec != std::errc::result_out_of_range) return std::nullopt;
  // from_chars reports underflow as out of range too; strtod tells the two apart (the
  // process never changes the C locale, so its decimal point is '.').
  std::string z(s);
  double d = std::strtod(z.c_str(), nullptr);
  if constexpr (std::is_same_v<F, float>) {
    // A value can fit a double and still be too large for a float: "1e39" is refused here, while
    // "1e-50" is converted and becomes zero.
    if (std::isinf(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(d);
  } else {
    // "1e400" overflows to infinity and is refused; "1e-400" underflows to zero and is returned.
    if (std::isinf(d)) return std::nullopt;
    return d;
  }
}

}  // namespace

std::optional<double> ParseFloat(std::string_view s) { return parseFloat<double>(s); }
std::optional<float> ParseFloat32(std::string_view s) { return parseFloat<float>(s); }

std::optional<int64_t> ParseInt(std::string_view s) {
  // from_chars takes a minus but no plus, so a single plus is removed first, and "+-5" is refused.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // The end must be reached as well, or "12x" would read as 12. Overflow and an empty text come
  // back as errors in ec.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> ParseUint(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '-') return std::nullopt;
  uint64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// ---- hex ------------------------------------------------------------------

std::string HexEncode(const void* data, size_t n) {
  std::string out(n * 2, '0');
  auto p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 0xF];
  }
  return out;
}

// Takes both letter cases. An empty text gives an empty vector, which differs from the nullopt of
// a bad digit or an odd length.
std::optional<std::vector<uint8_t>> HexDecode(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = nib(s[2 * i]), lo = nib(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "4f" gives 4 << 4 | 15 = 79.
    out[i] = uint8_t(hi << 4 | lo);
  }
  return out;
}

// ---- paths ----------------------------------------------------------------

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::string out;
  out.reserve(p.size());
  if (rooted) out += '/';
  size_t dotdot = out.size();  // out[:dotdot] cannot be backtracked over
  size_t i = rooted ? 1 : 0;
  while (i < p.size()) {
    if (p[i] == '/') {
      ++i;
    } else if (p[i] == '.' && (i + 1 == p.size() || p[i + 1] == '/')) {
      ++i;
    } else if (p[i] == '.' && p[i + 1] == '.' && (i + 2 == p.size() || p[i + 2] == '/')) {
      // Reading p[i + 1] in the condition stays within the text, because a '.' at the very end was
      // taken by the branch before.
      i += 2;
      if (out.size() > dotdot) {
        // Cuts back to the slash before the last element, or to dotdot if there is none: "a/b"
        // becomes "a", and "/a" becomes "/".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        // With nothing left to remove, a relative path keeps the "..", and dotdot moves past it so
        // a later one cannot remove it: "a/../../b" gives "../b". A rooted path drops it, as
        // nothing lies above the root.
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      // The root already ends in a slash and an empty result needs none, so neither gets a
      // separator here.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (i < p.size() && p[i] != '/') out += p[i++];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string buf;
  bool any = false;
  for (auto e : elems) {
    // Skipping empty elements keeps {"", "a"} from turning into the rooted "/a".
    if (e.empty()) continue;
    if (any) buf += '/';
    buf.append(e);
    any = true;
  }
  // With no non-empty element the result is "", not the "." that Clean would give.
  return any ? Clean(buf) : std::string();
}

std::string Join(const std::vector<std::string>& elems) {
  std::string buf;
  bool any = false;
  for (const auto& e : elems) {
    if (e.empty()) continue;
    if (any) buf += '/';
    buf.append(e);
    any = true;
  }
  return any ? Clean(buf) : std::string();
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // Checked before the cut at the last slash, which would leave an empty name for the root.
  if (p == "/") return "/";
  size_t i = p.rfind('/');
  if (i != std::string_view::npos) p.remove_prefix(i + 1);
  return std::string(p);
}

std::string Dir(std::string_view p) {
  size_t i = p.rfind('/');
  // The slash stays in what Clean gets, so "/a" gives "/" and not ".". A path without a slash
  // gives ".", and "/a/b/" gives "/a/b".
  return Clean(i == std::string_view::npos ? std::string_view() : p.substr(0, i + 1));
}

std::string Ext(std::string_view p) {
  // Searches from the end and stops at a slash, so "a.tar.gz" gives ".gz" and the dot in "a.b/c"
  // does not count.
  for (size_t i = p.size(); i > 0 && p[i - 1] != '/'; --i)
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  return {};
}

bool IsAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

// ---- HTML and JSON ---------------------------------------------------------

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // A zero byte is written as the UTF-8 form of U+FFFD, the replacement character.
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied: plain text is copied in runs
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // '<', '>' and '&' are escaped although JSON does not ask for it, so the text cannot form
      // markup when placed in an HTML page.
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(run, i - run));
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
      }
      run = ++i;
      continue;
    }
    const Rune r = DecodeRune(s.substr(i));
    const bool bad = r.r == kRuneError && r.size == 1;
    // The line separators U+2028 and U+2029 are escaped too; JSON allows them bare, but older
    // JavaScript does not accept them in string literals.
    if (bad || r.r == 0x2028 || r.r == 0x2029) {
      out.append(s.substr(run, i - run));
      out += bad ? "\\ufffd" : r.r == 0x2028 ? "\\u2028" : "\\u2029";
      run = i + size_t(r.size);
    }
    i += size_t(r.size);
  }
  out.append(s.substr(run));
  out += '"';
}

std::string JSONString(std::string_view s) {
  std::string out;
  AppendJSONString(out, s);
  return out;
}

// ---- misc -------------------------------------------------------------------

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator splits between runes, a malformed byte making a piece of its own. An empty
  // text then gives no pieces, where with a real separator it gives one empty piece.
  if (sep.empty()) {
    while (!s.empty()) {
      size_t n = size_t(DecodeRune(s).size);
      out.emplace_back(s.substr(0, n));
      s.remove_prefix(n);
    }
    return out;
  }
  for (;;) {
    size_t i = s.find(sep);
    if (i == std::string_view::npos) {
      out.emplace_back(s);
      return out;
    }
    // Empty pieces are kept: "a,,b" gives three, and "a," ends with an empty one.
    out.emplace_back(s.substr(0, i));
    s.remove_prefix(i + sep.size());
  }
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would be found at the same place forever, so the text is returned as it is.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  // Goes on after each match and never looks at inserted text: replacing aa by b in aaa gives ba.
  for (size_t hit; (hit = s.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(s.substr(at, hit - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  // Compares bytes with ASCII spaces only. Values such as 85 and A0 can be the tail of a longer
  // UTF-8 sequence, and removing them would cut a character.
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace vorn::core::strs
