#include "vorn/format/vntext/lexer.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <charconv>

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

bool Lexer::Next(Token& t) {
  if (failed_) return false;
  const char* p = p_;
  for (;;) {
    // Indentation comes in runs of spaces: skip them eight at a time.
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
    if (p == end_) break;
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
    } else if (c == '\n') {
      ++p;
      ++line_;
      lineStart_ = p;
    } else {
      break;
    }
  }
  p_ = p;
  tokStart_ = p;
  t.Pos = posAt(p);
  if (p == end_) {
    t.Kind = TokenKind::Eof;
    t.Text = {};
    return true;
  }
  char c = *p;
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
  if (is(c, kIdentStart)) {
    const char* q = p + 1;
    while (q != end_ && is(*q, kIdentRest)) ++q;
    t.Kind = TokenKind::Ident;
    t.Text = std::string_view(p, size_t(q - p));
    p_ = q;
    return true;
  }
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
  if (*q == '+' || *q == '-') ++q;
  size_t digits = 0;
  bool isFloat = false;
  while (q != end_ && is(*q, kDigit)) ++q, ++digits;
  if (q != end_ && *q == '.') {
    isFloat = true;
    ++q;
    while (q != end_ && is(*q, kDigit)) ++q, ++digits;
  }
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    isFloat = true;
    ++q;
    if (q != end_ && (*q == '+' || *q == '-')) ++q;
    while (q != end_ && is(*q, kDigit)) ++q;
  }
  if (digits == 0) return fail(t.Pos, "malformed number");
  std::string_view lit(start, size_t(q - start));
  t.Text = lit;
  if (isFloat) {
    t.Kind = TokenKind::Float;
    if (!parseFloat64(lit, t.Float)) return fail(t.Pos, "malformed float " + strs::Quote(lit));
  } else {
    t.Kind = TokenKind::Int;
    if (!parseInt64(lit, t.Int)) return fail(t.Pos, "integer out of range " + strs::Quote(lit));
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

bool Lexer::lexString(Token& t) {
  const char* open = p_;
  const char* q = open + 1;
  while (q != end_ && !is(*q, kStringStop)) ++q;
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
      while (q != end_ && !is(*q, kStringStop)) ++q;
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
