// Exact-text helpers shared by every package whose output a format or message fixes:
// shortest round-trip floats, %g-style floats, quoted strings, UTF-8 and Unicode classes,
// case folding, number parsing, saturating float-to-integer conversion, slash-separated
// paths, and the HTML and JSON escapes of generated pages and documents.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorn::core::strs {

// ---- floats ---------------------------------------------------------------

// Shortest decimal text that reads back to exactly v. Exponent form when the decimal
// exponent of the first digit is below -4 or at least 6 ("1e+06", "1.234567e+06"),
// otherwise fixed ("123456", "0.0001"). NaN is "NaN", the infinities "+Inf" and "-Inf".
std::string FormatFloat(double v);
// The same for a 32-bit float: the fewest digits that read back to the same float.
std::string FormatFloat32(float v);
void AppendFloat(std::string& out, double v);
void AppendFloat32(std::string& out, float v);

// printf "%.<prec>g" in the C locale, with NaN, +Inf and -Inf spelt as above.
std::string FormatG(double v, int prec = 6);
void AppendG(std::string& out, double v, int prec = 6);

// ---- quoting --------------------------------------------------------------

// Double-quoted form: `"` and `\` escaped; \a \b \f \n \r \t \v; other control bytes,
// 0x7F and bytes that are not valid UTF-8 as \xHH; characters that are not printable
// as \uHHHH or \UHHHHHHHH; printable characters (non-ASCII included) unchanged.
std::string Quote(std::string_view s);
void AppendQuote(std::string& out, std::string_view s);
// Single-quoted rune form of the same escapes ('a', '\n', '\u00a0'); `'` is escaped
// instead of `"`.
std::string QuoteRune(char32_t r);

// ---- UTF-8 ----------------------------------------------------------------

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Rune {
  char32_t r;  // the character, or U+FFFD for an invalid or truncated sequence
  int size;    // bytes consumed: 1 for an invalid byte, 0 only at the end of input
};
// Decodes the first character of s. Invalid bytes, overlong forms and surrogates give
// U+FFFD with size 1.
Rune DecodeRune(std::string_view s);
// Decodes the last character of s (size 1 with U+FFFD when invalid).
Rune DecodeLastRune(std::string_view s);
// Appends the UTF-8 form of r; surrogates and values above U+10FFFF append U+FFFD.
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);
bool ValidUTF8(std::string_view s);
// Characters in s, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

// ---- Unicode classes (general category based) -----------------------------

bool IsPrint(char32_t r);   // letters, marks, numbers, punctuation, symbols and U+0020
bool IsGraphic(char32_t r); // IsPrint plus the other Zs spaces
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);   // decimal digits (Nd)
bool IsNumber(char32_t r);  // any N category
bool IsUpper(char32_t r);
bool IsLower(char32_t r);
bool IsSpace(char32_t r);   // \t \n \v \f \r, space, U+0085, U+00A0 and the Z categories
bool IsPunct(char32_t r);
bool IsControl(char32_t r);
char32_t ToUpper(char32_t r);  // simple case mapping
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

// ---- case -----------------------------------------------------------------

// ASCII letters only: 'A'..'Z' become 'a'..'z', every other byte (UTF-8 included) stays.
// For names, keys, extensions and protocol words, whose case rules are ASCII.
constexpr char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
std::string LowerASCII(std::string_view s);
void AppendLowerASCII(std::string& out, std::string_view s);
// Equal when ASCII letters are compared without case.
bool EqualFoldASCII(std::string_view a, std::string_view b);
// Every character through ToLower (simple case mapping); a byte that is not valid UTF-8
// becomes U+FFFD. For search over text a person typed.
std::string LowerRunes(std::string_view s);
// The same into out, which is cleared first (a buffer kept across calls).
void LowerRunesInto(std::string& out, std::string_view s);

// ---- numbers --------------------------------------------------------------

// Decimal float: optional sign ('+' accepted), digits with an optional point, optional
// exponent. Values beyond the range fail; values below the smallest subnormal give a
// (signed) zero. No spaces, no hex, no "inf"/"nan".
std::optional<double> ParseFloat(std::string_view s);
std::optional<float> ParseFloat32(std::string_view s);
// Decimal integers with an optional sign ('+' accepted); out of range fails.
std::optional<int64_t> ParseInt(std::string_view s);
std::optional<uint64_t> ParseUint(std::string_view s);

// Float to integer without undefined behaviour: NaN gives 0, values beyond the target's
// range give its minimum or maximum, everything else truncates toward zero.
template <std::integral I, std::floating_point F>
constexpr I SatCast(F v) {
  if (v != v) return 0;
  // The bounds are compared in the float type: max() may round up to 2^N there, which is
  // already out of range, hence >=.
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// ---- hex ------------------------------------------------------------------

std::string HexEncode(const void* data, size_t n);  // lower case
// Decodes an even number of hex digits (either case); nullopt on any other byte or an
// odd length.
std::optional<std::vector<uint8_t>> HexDecode(std::string_view s);

// ---- slash-separated paths --------------------------------------------------

// Lexical clean-up: collapses repeated slashes, removes "." elements and resolves ".."
// against the element before it; a rooted path drops ".." at the root. The empty path
// cleans to ".".
std::string Clean(std::string_view p);
// Joins the non-empty elements with "/" and cleans the result; all empty gives "".
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(const std::vector<std::string>& elems);
// Last element after trailing slashes are removed; "" gives ".", all slashes give "/".
std::string Base(std::string_view p);
// Everything but the last element, cleaned.
std::string Dir(std::string_view p);
// The extension of the last element including its dot, or "".
std::string Ext(std::string_view p);
bool IsAbs(std::string_view p);

// ---- misc -------------------------------------------------------------------

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string_view TrimSpace(std::string_view s);  // ASCII whitespace
// Every occurrence of from in s replaced by to, left to right; s as it is when from is empty.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// ---- HTML and JSON ---------------------------------------------------------

// Text for an HTML element or a quoted attribute value: & < > " ' as &amp; &lt; &gt; &#34;
// &#39; (numeric, so the text is also good XML) and NUL as U+FFFD, which a parser would
// put in its place; all other bytes as they are.
std::string EscapeHTML(std::string_view s);
// A JSON string literal, quotes included: `"` and `\` escaped, \n \r \t, other control
// characters as \u00XX; < > & as \u003c \u003e \u0026 and U+2028, U+2029 escaped, so the
// document can sit inside an HTML page or a script; a byte that is not valid UTF-8 becomes
// \ufffd, so the document stays valid.
void AppendJSONString(std::string& out, std::string_view s);
std::string JSONString(std::string_view s);

// Transparent hashing, so that maps and sets keyed by std::string can be probed with a
// string_view or a literal without building a string first.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

}  // namespace vorn::core::strs
