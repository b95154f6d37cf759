/*
 * Turns script text into tokens, with comments and diagnostics collected on the side. Next skips
 * blanks and comments and turns certain line ends into separators, then leaves the rest to scan,
 * which passes numbers and strings on to their own routines. Two pieces of state link the calls:
 * off_, the read position, and pending_, which says whether the last token could end a statement.
 * An error does not stop the lexer; it records a diagnostic, moves on and still returns a token or
 * continues. TokenizeAll runs this to the end of the text, while ParseInt and ParseFloat later
 * turn literal text into values.
 */
#include "vorn/script/lexer/lexer.hpp"

#include <cmath>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::lexer {

namespace strs = vorn::core::strs;
using token::Kind;
using token::Token;

namespace {

// The underscore counts as a letter, so it may start an identifier. Taking uint8_t matters: bytes
// of 0x80 and above would be negative in a signed char.
constexpr bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool isIdentPart(uint8_t c) { return isLetter(c) || isDigit(c); }
constexpr bool isHex(uint8_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Yields -1 for anything that is not a hexadecimal digit, which callers use as their validity
// test.
constexpr int hexVal(uint8_t c) {
  return isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Whether a separator goes after a token of this kind at a line end.
constexpr bool endsStatement(Kind k) {
  // Operators, commas and opening brackets are absent, so "a +" runs on to the next line. A line
  // that begins with a period does not continue the one before it, because the identifier or
  // bracket above has already ended the statement.
  switch (k) {
    case Kind::Ident: case Kind::Int: case Kind::Float: case Kind::String: case Kind::Inc:
    case Kind::Dec: case Kind::RParen: case Kind::RBrack: case Kind::RBrace: case Kind::Return:
    case Kind::Break: case Kind::Continue: case Kind::True: case Kind::False: case Kind::Nil:
    case Kind::Yield:
      return true;
    default:
      return false;
  }
}

// "_" may stand only between two digits, from the first digit on.
bool validUnderscores(std::string_view s, bool hex) {
  // For hexadecimal the check starts after the "0x" prefix, so "0x_1" is refused just like a
  // leading underscore. "1_000" passes, while "1__0", "1_" and "1_.5" fail because a neighbour of
  // the underscore is not a digit.
  size_t i = hex ? 2 : 0;
  auto digit = [&](size_t k) { return hex ? isHex(uint8_t(s[k])) : isDigit(uint8_t(s[k])); };
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] != '_') continue;
    if (k == i || k + 1 >= s.size() || !digit(k - 1) || !digit(k + 1)) return false;
  }
  return true;
}

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

}  // namespace

// The text is not copied, and tokens refer to slices of it, so it must outlive them. Without an
// interner from the caller the lexer makes its own.
Lexer::Lexer(source::FileID file, std::string_view text, std::shared_ptr<source::Interner> interner)
    : file_(file), src_(text), interner_(interner ? std::move(interner) : source::NewInterner()) {
  // Skips a UTF-8 byte order mark by moving the position rather than trimming the text, so offsets
  // still count from the true start of the file.
  if (src_.size() >= 3 && uint8_t(src_[0]) == 0xEF && uint8_t(src_[1]) == 0xBB && uint8_t(src_[2]) == 0xBF) off_ = 3;
}

template <class... A>
void Lexer::errorf(const char* code, uint32_t start, uint32_t end, std::string_view format, A&&... args) {
  diags_.push_back(diag::Errorf(code, source::Span{file_, start, end}, format, std::forward<A>(args)...));
}

// Must be called after off_ has moved past the token, since off_ becomes its end. It also decides
// whether the next line end produces a separator.
Token Lexer::make(Kind k, uint32_t start, std::string_view text) {
  pending_ = endsStatement(k);
  return Token{k, start, off_, text, {}};
}

// Clears pending_, so a line that ends in an illegal token gets no separator at its line end.
Token Lexer::illegal(uint32_t start) {
  pending_ = false;
  return Token{Kind::Illegal, start, off_, src_.substr(start, off_ - start), {}};
}

// The token is empty, starting and ending at the same offset, and its text "\n" distinguishes it
// from a semicolon written in the source. Clearing pending_ keeps blank lines from adding more
// separators.
Token Lexer::separator(uint32_t at) {
  pending_ = false;
  return Token{Kind::Semicolon, at, at, "\n", {}};
}

Token Lexer::Next() {
  const auto n = uint32_t(src_.size());
  for (;;) {
    if (off_ >= n) {
      // A last line without a newline still gets its separator. That clears pending_, so the
      // following call returns Eof, as does each call after it.
      if (pending_) return separator(n);
      return Token{Kind::Eof, n, n, {}, {}};
    }
    uint8_t c = uint8_t(src_[off_]);
    if (c == ' ' || c == '\t' || c == '\r') {
      ++off_;
      continue;
    }
    if (c == '\n') {
      if (pending_) {
        uint32_t at = off_++;
        return separator(at);
      }
      ++off_;
      continue;
    }
    if (c == '/' && off_ + 1 < n && src_[off_ + 1] == '/') {
      uint32_t start = off_;
      auto nl = src_.find('\n', off_);
      // Stops at the newline instead of after it, so the newline branch can still emit the
      // separator for the code before the comment.
      off_ = nl == std::string_view::npos ? n : uint32_t(nl);
      comments_.push_back(Comment{start, off_, true});
      continue;
    }
    if (c == '/' && off_ + 1 < n && src_[off_ + 1] == '*') {
      uint32_t start = off_;
      auto close = src_.find("*/", off_ + 2);
      if (close == std::string_view::npos) {
        errorf("VNS1006", start, start + 2, "block comment is not terminated");
        comments_.push_back(Comment{start, n, false});
        // The rest of the text is taken as the comment, and the next turn of the loop finishes
        // with a pending separator or Eof.
        off_ = n;
        continue;
      }
      off_ = uint32_t(close + 2);
      comments_.push_back(Comment{start, off_, false});
      if (pending_ && src_.substr(start + 2, close - start - 2).find('\n') != std::string_view::npos) {
        return separator(start);
      }
      continue;
    }
    return scan();
  }
}

// Expects off_ on a character that is neither blank nor the start of a comment. Each path moves
// off_ forward by at least one byte, which is what lets the loop in TokenizeAll finish.
Token Lexer::scan() {
  const auto n = uint32_t(src_.size());
  uint32_t start = off_;
  uint8_t c = uint8_t(src_[off_]);

  if (isLetter(c)) {
    while (off_ < n && isIdentPart(uint8_t(src_[off_]))) ++off_;
    std::string_view word = interner_->Intern(src_.substr(start, off_ - start));
    Kind k = token::Lookup(word);
    if (token::IsReserved(k)) {
      errorf("VNS1004", start, off_, "%q is reserved for a future version of Vorn Script", word);
      // Handing a reserved word on as an identifier lets parsing continue after the diagnostic.
      k = Kind::Ident;
    }
    return make(k, start, word);
  }
  // A period starts a number only when a digit follows, so ".5" is a float and "." before a name
  // stays a Period.
  if (isDigit(c) || (c == '.' && off_ + 1 < n && isDigit(uint8_t(src_[off_ + 1])))) return number(start);
  if (c == '"') return string(start);
  if (c == '\'') {
    ++off_;
    // Swallows the text up to the closing quote so that it yields one error rather than one per
    // character. The newline is left alone, so an unclosed quote cannot spoil the next line.
    while (off_ < n && src_[off_] != '\n') {
      if (src_[off_++] == '\'') break;
    }
    errorf("VNS1001", start, off_, "character literals are not supported, use a string");
    return illegal(start);
  }
  if (c >= 0x80) {
    auto r = strs::DecodeRune(src_.substr(off_));
    off_ += uint32_t(r.size);
    // The size tells a decoding failure from a real U+FFFD in the text, which takes three bytes in
    // UTF-8.
    if (r.r == strs::kRuneError && r.size == 1) {
      errorf("VNS1007", start, off_, "invalid UTF-8 encoding");
    } else {
      errorf("VNS1001", start, off_, "identifiers may use ASCII letters only; %q is not allowed", r.r);
    }
    return illegal(start);
  }

  ++off_;
  // Consumes the following character only if it matches, so the longer operator wins: "+++" reads
  // as Inc and then Add.
  auto next = [&](char want) {
    if (off_ < n && src_[off_] == want) {
      ++off_;
      return true;
    }
    return false;
  };
  Kind k = Kind::Illegal;
  switch (c) {
    case '+': k = next('+') ? Kind::Inc : next('=') ? Kind::AddAssign : Kind::Add; break;
    case '-': k = next('-') ? Kind::Dec : next('=') ? Kind::SubAssign : Kind::Sub; break;
    case '*': k = next('=') ? Kind::MulAssign : Kind::Mul; break;
    case '/': k = next('=') ? Kind::QuoAssign : Kind::Quo; break;
    case '%': k = next('=') ? Kind::RemAssign : Kind::Rem; break;
    case '=': k = next('=') ? Kind::Eql : Kind::Assign; break;
    case '!': k = next('=') ? Kind::Neq : Kind::Not; break;
    case '<': k = next('=') ? Kind::Leq : Kind::Lss; break;
    case '>': k = next('=') ? Kind::Geq : Kind::Gtr; break;
    case ':': k = next('=') ? Kind::Define : Kind::Colon; break;
    case '(': k = Kind::LParen; break;
    case ')': k = Kind::RParen; break;
    case '[': k = Kind::LBrack; break;
    case ']': k = Kind::RBrack; break;
    case '{': k = Kind::LBrace; break;
    case '}': k = Kind::RBrace; break;
    case ',': k = Kind::Comma; break;
    case ';': k = Kind::Semicolon; break;
    case '.': k = Kind::Period; break;
    case '@': k = Kind::At; break;
    case '&':
      // A single '&' or '|' leaves the kind Illegal and gets its own message below.
      if (next('&')) k = Kind::LAnd;
      break;
    case '|':
      if (next('|')) k = Kind::LOr;
      break;
    default: break;
  }
  if (k != Kind::Illegal) return make(k, start, token::Text(k));
  std::string_view one = src_.substr(start, 1);
  if (c == '&' || c == '|') {
    errorf("VNS1001", start, off_, "operator %q is not supported, Vorn Script has no bitwise operators", one);
  } else {
    errorf("VNS1001", start, off_, "unexpected character %q", one);
  }
  return illegal(start);
}

// Reads the whole literal even when it is malformed and reports at most one problem for it. The
// token keeps kind Int or Float rather than Illegal, so the parser still sees an operand.
Token Lexer::number(uint32_t start) {
  const auto n = uint32_t(src_.size());
  // Returns 0 past the end of the text, which matches no test below, so looking ahead needs no
  // bounds checks.
  auto at = [&](uint32_t i) -> uint8_t { return i < n ? uint8_t(src_[i]) : 0; };
  Kind k = Kind::Int;
  const char* problem = nullptr;
  bool hex = false;
  if (at(off_) == '0' && (at(off_ + 1) == 'x' || at(off_ + 1) == 'X')) {
    hex = true;
    off_ += 2;
    uint32_t digits = off_;
    while (isHex(at(off_)) || at(off_) == '_') ++off_;
    if (off_ == digits) problem = "hexadecimal literal has no digits";
  } else {
    while (isDigit(at(off_)) || at(off_) == '_') ++off_;
    if (at(off_) == '.') {
      uint8_t after = at(off_ + 1);
      if (isDigit(after)) {
        ++off_;
        while (isDigit(at(off_)) || at(off_) == '_') ++off_;
        k = Kind::Float;
      } else if (!isLetter(after)) {
        ++off_;
        k = Kind::Float;
        problem = "float literal needs digits after the point, write 1.0";
      }
    }
    if (at(off_) == 'e' || at(off_) == 'E') {
      ++off_;
      // The sign belongs to the exponent here; elsewhere it would be an operator token of its own.
      if (at(off_) == '+' || at(off_) == '-') ++off_;
      uint32_t digits = off_;
      while (isDigit(at(off_)) || at(off_) == '_') ++off_;
      k = Kind::Float;
      if (off_ == digits) problem = "exponent has no digits";
    }
  }
  std::string suffixMsg;
  // Trailing letters and digits join the literal, so "12ab" is one bad number and not a number
  // followed by a name. An earlier problem takes precedence over the suffix message.
  if (isIdentPart(at(off_))) {
    uint32_t s = off_;
    while (isIdentPart(at(off_))) ++off_;
    if (problem == nullptr) {
      suffixMsg = diag::Sprintf("invalid suffix %q on number", src_.substr(s, off_ - s));
    }
  }
  std::string_view text = src_.substr(start, off_ - start);
  if (problem == nullptr && suffixMsg.empty() && !validUnderscores(text, hex)) {
    problem = "'_' must separate successive digits";
  }
  if (!suffixMsg.empty()) {
    errorf("VNS1005", start, off_, "%s", suffixMsg);
  } else if (problem != nullptr) {
    errorf("VNS1005", start, off_, "%s", problem);
  }
  // Set directly instead of through make; both number kinds can end a statement.
  pending_ = true;
  return Token{k, start, off_, text, {}};
}

// The token carries both forms: its text is the raw slice with quotes and escapes, its value the
// decoded contents gathered in val_. An unterminated string still returns what was read so far.
Token Lexer::string(uint32_t start) {
  const auto n = uint32_t(src_.size());
  ++off_;
  val_.clear();
  for (;;) {
    if (off_ >= n) {
      errorf("VNS1002", start, n, "string literal is not terminated");
      break;
    }
    uint8_t c = uint8_t(src_[off_]);
    if (c == '"') {
      ++off_;
      break;
    }
    if (c == '\n') {
      errorf("VNS1008", start, off_, "newline in string literal");
      // The newline is not consumed, so Next sees it and, as pending_ is set below, ends the
      // statement there. One missing quote therefore stays confined to its line.
      break;
    }
    if (c == '\\') {
      escape();
      continue;
    }
    if (c >= 0x80) {
      auto r = strs::DecodeRune(src_.substr(off_));
      if (r.r == strs::kRuneError && r.size == 1) {
        errorf("VNS1007", off_, off_ + 1, "invalid UTF-8 encoding in string literal");
      }
      // An invalid byte is reported but kept in the value, and the position moves on by that
      // single byte.
      val_.append(src_.substr(off_, size_t(r.size)));
      off_ += uint32_t(r.size);
      continue;
    }
    val_ += char(c);
    ++off_;
  }
  pending_ = true;
  return Token{Kind::String, start, off_, src_.substr(start, off_ - start), val_};
}

// Called with off_ on the backslash and leaves it after what it consumed. A faulty escape adds
// nothing to val_, and the string goes on from there.
void Lexer::escape() {
  const auto n = uint32_t(src_.size());
  uint32_t b = off_;
  if (b + 1 >= n || src_[b + 1] == '\n') {
    errorf("VNS1003", b, b + 1, "escape sequence is not terminated");
    ++off_;  // the backslash; the string then ends by the usual rules
    return;
  }
  uint8_t c = uint8_t(src_[b + 1]);
  switch (c) {
    case '"': val_ += '"'; off_ += 2; return;
    case '\\': val_ += '\\'; off_ += 2; return;
    case 'n': val_ += '\n'; off_ += 2; return;
    case 't': val_ += '\t'; off_ += 2; return;
    case 'u': {
      off_ += 2;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        int d = off_ < n ? hexVal(uint8_t(src_[off_])) : -1;
        if (d < 0) {
          errorf("VNS1003", b, off_, "\\u needs four hexadecimal digits");
          return;
        }
        v = v * 16 + uint32_t(d);
        ++off_;
      }
      // Surrogate halves are not characters in themselves and have no valid UTF-8 form, so they
      // must be stopped before AppendRune.
      if (v >= 0xD800 && v <= 0xDFFF) {
        errorf("VNS1003", b, off_, "escape \\u%04X is a surrogate half", v);
        return;
      }
      strs::AppendRune(val_, char32_t(v));
      return;
    }
    default: {
      // Decodes a whole character after the backslash, so that a multi-byte one is skipped
      // completely and the string does not resume in its middle.
      auto r = strs::DecodeRune(src_.substr(b + 1));
      off_ = b + 1 + uint32_t(r.size);
      errorf("VNS1003", b, off_, "unknown escape sequence \\%c", r.r);
      return;
    }
  }
}

Tokenized TokenizeAll(source::FileID file, std::string_view text, std::shared_ptr<source::Interner> interner) {
  Lexer lx(file, text, std::move(interner));
  Tokenized out;
  // Sized up front from the text length: scripts run at about one token per three
  // bytes, so a growing array would nearly always have to move its tokens once.
  out.Tokens.reserve(text.size() / 3 + 16);
  for (;;) {
    out.Tokens.push_back(lx.Next());
    // Eof is itself stored, so the token list is never empty and a reader can rely on it as the
    // end mark.
    if (out.Tokens.back().Kind == Kind::Eof) break;
  }
  out.Comments = lx.TakeComments();
  out.Diags = lx.TakeDiagnostics();
  out.Interner = lx.Interner();
  return out;
}

// Takes the literal as written, with underscores and an optional "0x" prefix. "0x1F" gives 1 * 16
// + 15 = 31, while "010" is decimal 10. A bare "0x" fails because the prefix needs a digit after
// it, and its x is no decimal digit.
std::optional<uint64_t> ParseInt(std::string_view literal) {
  std::string s = withoutUnderscores(literal);
  unsigned base = 10;
  std::string_view d = s;
  if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
    base = 16;
    d.remove_prefix(2);
  }
  if (d.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : d) {
    int x = base == 16 ? hexVal(uint8_t(ch)) : isDigit(uint8_t(ch)) ? ch - '0' : -1;
    if (x < 0) return std::nullopt;
    // Tests before multiplying, because unsigned arithmetic would wrap unnoticed. For
    // 18446744073709551615 the last step has v = 1844674407370955161 and x = 5, and the limit
    // equals v, so it passes; with x = 6 the limit drops by one and the literal is refused.
    if (v > (UINT64_MAX - uint64_t(x)) / base) return std::nullopt;
    v = v * base + uint64_t(x);
  }
  return v;
}

std::optional<double> ParseFloat(std::string_view literal) {
  std::string s = withoutUnderscores(literal);
  // A literal has no sign; strs::ParseFloat would take one.
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  auto v = strs::ParseFloat(s);
  // Refuses literals too large for a double, such as 1e999, instead of letting an infinity
  // through.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace vorn::script::lexer
