#include "vorn/format/vntext/lexer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::format::vntext {

namespace errs = core::errs;
namespace strs = core::strs;

namespace {

static_assert(std::endian::native == std::endian::little, "the space skipper reads words little-endian");

enum : uint8_t {
  kIdentStart = 1,  // A-Z a-z _
  kIdentRest = 2,   // A-Z a-z _ 0-9 .
  kDigit = 4,
  kHex = 8,
  kStringStop = 16,  // bytes that end a plain run inside a string: " \ and line feed
  kSpace = 32,       // space, tab, carriage return, line feed
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kIdentStart | kIdentRest;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kIdentStart | kIdentRest;
  t['_'] |= kIdentStart | kIdentRest;
  t['.'] |= kIdentRest;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kIdentRest | kDigit | kHex;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
  t['"'] |= kStringStop;
  t['\\'] |= kStringStop;
  t['\n'] |= kStringStop;
  for (char c : {' ', '\t', '\r', '\n'}) t[uint8_t(c)] |= kSpace;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = makeClasses();

inline bool is(char c, uint8_t cls) { return kClass[uint8_t(c)] & cls; }

inline int hexVal(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The exact conversion of a decimal integer literal (optional sign, digits only).
bool parseInt64(std::string_view lit, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (lit[0] == '+' || lit[0] == '-') {
    neg = lit[0] == '-';
    i = 1;
  }
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t v = 0;
  for (; i < lit.size(); ++i) {
    uint64_t d = uint64_t(lit[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

// The nearest double of a float literal the lexer has checked; false when the literal is
// incomplete (5e, 1e+) or beyond the range of a double.
bool parseFloat64(std::string_view lit, double& out) {
  std::string_view s = lit;
  if (s[0] == '+') s.remove_prefix(1);
  auto res = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return true;
  if (res.ec != std::errc::result_out_of_range) return false;
  // Out of range is also how underflow is reported; that gives a zero, not an error.
  auto v = strs::ParseFloat(lit);
  if (!v) return false;
  out = *v;
  return true;
}

// The first byte from q on that cannot continue an identifier, or end.
const char* identEnd(const char* q, const char* end) {
#ifdef __SSE2__
  // A byte is in [lo, lo + k] when (byte - lo), compared as unsigned, is at most k: adding
  // 128 - lo turns that into a signed comparison.
  auto within = [](__m128i v, char lo, int k) {
    return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(128 - lo))), _mm_set1_epi8(char(-128 + k + 1)));
  };
  while (end - q >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i ok = _mm_or_si128(within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25), within(v, '0', 9));
    ok = _mm_or_si128(ok, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    unsigned stop = ~unsigned(_mm_movemask_epi8(ok)) & 0xffffu;
    if (stop) return q + std::countr_zero(stop);
    q += 16;
  }
#endif
  while (q != end && is(*q, kIdentRest)) ++q;
  return q;
}

}  // namespace

Lexer::Lexer(std::string_view src, std::string_view name)
    : p_(src.data()),
      begin_(src.data()),
      tokStart_(src.data()),
      end_(src.data() + src.size()),
      lineStart_(src.data()),
      name_(name) {}

bool Lexer::fail(vntext::Pos at, std::string msg) {
  failed_ = true;
  errPos_ = at;
  errMsg_ = std::move(msg);
  return false;
}

errs::Error Lexer::Failure() const {
  return NewDiag(std::string(name_), errPos_, errMsg_);
}

errs::Result<Token> Lexer::Next() {
  Token t;
  if (!Next(t)) return std::unexpected(Failure());
  return t;
}

void Lexer::skipSpace() {
  const char* p = p_;
  while (p != end_) {
    char c = *p;
    if (c == ' ') {
      // Indentation comes in runs of spaces: skip them eight at a time.
      ++p;
      while (end_ - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        uint64_t x = w ^ 0x2020202020202020ull;
        if (x) {
          p += std::countr_zero(x) >> 3;  // little-endian: the first byte that is no space
          break;
        }
        p += 8;
      }
    } else if (c == '\n') {
      ++p;
      ++line_;
      lineStart_ = p;
    } else if (c == '\t' || c == '\r') {
      ++p;
    } else {
      break;
    }
  }
  p_ = p;
}

bool Lexer::Next(Token& t) {
  if (failed_) return false;
  const char* p = p_;
  if (p != end_ && is(*p, kSpace)) {
    // Most tokens on a line follow a single space.
    if (*p == ' ' && end_ - p >= 2 && !is(p[1], kSpace)) {
      p_ = ++p;
    } else {
      skipSpace();
      p = p_;
    }
  }
  tokStart_ = p;
  t.Pos = posAt(p);
  if (p == end_) {
    t.Kind = TokenKind::Eof;
    t.Text = {};
    return true;
  }
  char c = *p;
  if (is(c, kIdentStart)) {
    const char* q = identEnd(p + 1, end_);
    t.Kind = TokenKind::Ident;
    t.Text = std::string_view(p, size_t(q - p));
    p_ = q;
    return true;
  }
  switch (c) {
    case '"':
      return lexString(t);
    case '#':
      return lexColor(t);
    case '(': case ')': case ',': case '=': case '[': case ']': case '{': case '}':
      t.Kind = TokenKind::Punct;
      t.Text = std::string_view(p, 1);
      p_ = p + 1;
      return true;
    case '+': case '-':
      return lexNumber(t);
    default:
      break;
  }
  if (is(c, kDigit)) return lexNumber(t);
  return failChar(t.Pos, c);
}

bool Lexer::failChar(vntext::Pos at, char c) {
  // The byte is shown as the character of that code, so a stray UTF-8 lead byte reads
  // as the Latin-1 character it would be.
  return fail(at, "unexpected character " + strs::Quote(strs::EncodeRune(char32_t(uint8_t(c)))));
}

bool Lexer::lexNumber(Token& t) {
  const char* start = p_;
  const char* q = start;
  bool neg = false;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  // The digits before and after the point, read into one integer as they pass: most
  // numbers are converted on the way, the rest by the exact conversions above.
  uint64_t mant = 0;
  const char* first = q;
  while (q != end_ && is(*q, kDigit)) mant = mant * 10 + uint64_t(*q++ - '0');
  size_t digits = size_t(q - first);
  size_t fracDigits = 0;
  bool isFloat = false;
  if (q != end_ && *q == '.') {
    isFloat = true;
    const char* frac = ++q;
    while (q != end_ && is(*q, kDigit)) mant = mant * 10 + uint64_t(*q++ - '0');
    fracDigits = size_t(q - frac);
    digits += fracDigits;
  }
  bool expOk = true;  // no exponent, or one of at most four digits
  int64_t exp = 0;
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    isFloat = true;
    ++q;
    bool expNeg = false;
    if (q != end_ && (*q == '+' || *q == '-')) expNeg = *q++ == '-';
    const char* e = q;
    for (; q != end_ && is(*q, kDigit); ++q)
      if (q - e < 4) exp = exp * 10 + (*q - '0');
    expOk = q != e && q - e <= 4;
    if (expNeg) exp = -exp;
  }
  if (digits == 0) return fail(t.Pos, "malformed number");
  std::string_view lit(start, size_t(q - start));
  t.Text = lit;
  if (isFloat) {
    t.Kind = TokenKind::Float;
    // Both the digits (below 2^53) and the power of ten (up to 10^22) are exact doubles,
    // so one multiplication or division rounds once: the nearest double, as the exact
    // conversion gives.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int64_t e10 = exp - int64_t(fracDigits);
    if (expOk && digits <= 19 && mant <= (uint64_t(1) << 53) && e10 >= -22 && e10 <= 22) {
      double v = double(mant);
      v = e10 < 0 ? v / kPow10[-e10] : v * kPow10[e10];
      t.Float = neg ? -v : v;
    } else if (!parseFloat64(lit, t.Float)) {
      return fail(t.Pos, "malformed float " + strs::Quote(lit));
    }
  } else {
    t.Kind = TokenKind::Int;
    if (digits <= 18) {
      t.Int = neg ? -int64_t(mant) : int64_t(mant);
    } else if (!parseInt64(lit, t.Int)) {
      return fail(t.Pos, "integer out of range " + strs::Quote(lit));
    }
  }
  p_ = q;
  return true;
}

bool Lexer::lexColor(Token& t) {
  const char* q = p_ + 1;
  uint32_t v = 0;
  size_t n = 0;
  while (q != end_ && is(*q, kHex)) {
    v = v << 4 | uint32_t(hexVal(*q));
    ++q, ++n;
  }
  if (n != 8) return fail(t.Pos, fmt::format("color must be 8 hex digits, got {}", n));
  t.Kind = TokenKind::Color;
  t.Text = std::string_view(p_ + 1, 8);
  t.Color = v;
  p_ = q;
  return true;
}

namespace {

// The first byte from q on that is a quote, a backslash or a line feed, or end.
const char* stringStop(const char* q, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), nl = _mm_set1_epi8('\n');
  while (end - q >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                               _mm_cmpeq_epi8(v, nl));
    if (unsigned m = unsigned(_mm_movemask_epi8(hit))) return q + std::countr_zero(m);
    q += 16;
  }
#endif
  while (q != end && !is(*q, kStringStop)) ++q;
  return q;
}

}  // namespace

bool Lexer::lexString(Token& t) {
  const char* open = p_;
  const char* q = stringStop(open + 1, end_);
  if (q != end_ && *q == '"') {
    // The common case: no escapes, the text is a view of the source.
    t.Kind = TokenKind::String;
    t.Text = std::string_view(open + 1, size_t(q - open - 1));
    p_ = q + 1;
    return true;
  }
  std::string& out = buf_[nextBuf_];
  nextBuf_ ^= 1;
  out.assign(open + 1, q);
  for (;;) {
    if (q == end_) return fail(t.Pos, "unterminated string");
    char c = *q;
    if (c == '"') break;
    if (c == '\n') return fail(posAt(q), "newline inside string");
    if (c != '\\') {
      const char* run = q;
      q = stringStop(q, end_);
      out.append(run, q);
      continue;
    }
    vntext::Pos at = posAt(q);
    if (q + 1 == end_) return fail(at, "unterminated escape");
    char e = q[1];
    switch (e) {
      case '"': out += '"'; q += 2; continue;
      case '\\': out += '\\'; q += 2; continue;
      case 'n': out += '\n'; q += 2; continue;
      case 't': out += '\t'; q += 2; continue;
      case 'u': {
        if (end_ - q < 6) return fail(at, "short \\u escape");
        uint32_t code = 0;
        for (int i = 2; i < 6; ++i) {
          if (!is(q[i], kHex)) return fail(at, "malformed \\u escape");
          code = code << 4 | uint32_t(hexVal(q[i]));
        }
        // Surrogate halves cannot stand alone in UTF-8; AppendRune writes U+FFFD for them.
        strs::AppendRune(out, char32_t(code));
        q += 6;
        continue;
      }
      default:
        return fail(at, "unknown escape \\" + strs::EncodeRune(char32_t(uint8_t(e))));
    }
  }
  t.Kind = TokenKind::String;
  t.Text = out;
  p_ = q + 1;
  return true;
}

}  // namespace vorn::format::vntext
