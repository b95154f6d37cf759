// The first stage of the reader: bytes to tokens with source positions. The parser pulls
// tokens one at a time; nothing else needs the lexer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/diag.hpp"

namespace vorn::format::vntext {

enum class TokenKind : uint8_t {
  Eof,
  Ident,
  String,
  Int,
  Float,
  Color,
  Punct,
};

// One token. Text is the identifier, the decoded string, the number literal as written
// (sign included), the colour's hex digits without '#', or the punctuation character.
// Text views the source or a buffer of the lexer: it stays valid while the source lives
// and until the token after next is read (the lexer keeps two decoded strings alive, so a
// token and one token of lookahead never overwrite each other).
struct Token {
  TokenKind Kind = TokenKind::Eof;
  std::string_view Text;
  int64_t Int = 0;
  double Float = 0;
  uint32_t Color = 0;
  vntext::Pos Pos;
};

class Lexer {
 public:
  // The source and the name must outlive the lexer.
  Lexer(std::string_view src, std::string_view name);

  // The next token or the diagnostic of malformed input. After the last token every call
  // returns end of file; after a failure every call returns the same failure.
  core::errs::Result<Token> Next();

  // The allocation-free form the parser uses: fills t and returns true, or returns false
  // and leaves the failure for Failure().
  bool Next(Token& t);
  // Skips the spaces and line ends before the next token and takes that token's first
  // byte when it is c, which must be a punctuation character: the parser's shortcut for
  // the '=' after a name. Reads no further and fails nothing; on false the next Next
  // reads the token as usual.
  bool Take(char c) {
    if (failed_ || p_ == end_) return false;
    if (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r') {
      skipSpace();
      if (p_ == end_) return false;
    }
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  // Whether text lies inside the source (a view the source keeps alive) rather than in
  // a buffer of the lexer.
  bool InSource(std::string_view text) const {
    return text.data() >= begin_ && text.data() + text.size() <= end_;
  }
  // The end of the source: texts viewing it can be read up to there.
  const char* SourceEnd() const { return end_; }
  // The diagnostic of the last failed Next.
  core::errs::Error Failure() const;
  std::string_view Name() const { return name_; }
  // The source offset of the first byte of the token the last Next filled: the lexer
  // reads nothing before it again.
  size_t TokenStart() const { return size_t(tokStart_ - begin_); }

 private:
  [[gnu::cold]] bool fail(vntext::Pos at, std::string msg);
  [[gnu::cold, gnu::noinline]] bool failChar(vntext::Pos at, char c);
  vntext::Pos posAt(const char* q) const { return {line_, int64_t(q - lineStart_) + 1}; }
  // Moves p_ past spaces, tabs, carriage returns and line feeds, counting lines.
  void skipSpace();
  [[gnu::noinline]] bool lexString(Token& t);
  [[gnu::noinline]] bool lexNumber(Token& t);
  [[gnu::noinline]] bool lexColor(Token& t);

  const char* p_;
  const char* begin_;
  const char* tokStart_;
  const char* end_;
  const char* lineStart_;
  int64_t line_ = 1;
  std::string_view name_;
  std::string buf_[2];
  int nextBuf_ = 0;
  bool failed_ = false;
  vntext::Pos errPos_;
  std::string errMsg_;
};

}  // namespace vorn::format::vntext
