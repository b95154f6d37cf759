// The lexer of Vorn Script: the text of one source file into its tokens, its comments
// and its lexical diagnostics (VNS1001 to VNS1008). It never stops at an error: the
// offending text becomes a token (usually ILLEGAL) and lexing goes on, so the token list
// always ends with exactly one EOF token. Statement separators are inserted at line
// ends after tokens that can end a statement, so scripts need no semicolons.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/token/token.hpp"

namespace vorn::script::lexer {

struct Comment {
  uint32_t Start = 0;  // offset of the first slash
  uint32_t End = 0;    // a line comment: its line feed (or the text's end); a block: past "*/"
  bool Line = false;   // true for "//", false for "/* */"
};

// One pass over one file. Tokens view the text and the interner, which must outlive
// them. Used by one thread; the interner is not locked.
class Lexer {
 public:
  Lexer(source::FileID file, std::string_view text, std::shared_ptr<source::Interner> interner);

  // The next token; after EOF it keeps returning EOF.
  token::Token Next();

  const std::vector<diag::Diagnostic>& Diagnostics() const { return diags_; }
  const std::vector<Comment>& Comments() const { return comments_; }
  std::vector<diag::Diagnostic> TakeDiagnostics() { return std::move(diags_); }
  std::vector<Comment> TakeComments() { return std::move(comments_); }
  const std::shared_ptr<source::Interner>& Interner() const { return interner_; }

 private:
  token::Token scan();
  token::Token number(uint32_t start);
  token::Token string(uint32_t start);
  void escape();
  token::Token make(token::Kind k, uint32_t start, std::string_view text);
  token::Token illegal(uint32_t start);
  token::Token separator(uint32_t at);
  template <class... A>
  void errorf(const char* code, uint32_t start, uint32_t end, std::string_view format, A&&... args);

  source::FileID file_;
  std::string_view src_;
  uint32_t off_ = 0;
  bool pending_ = false;
  std::vector<diag::Diagnostic> diags_;
  std::string val_;
  std::shared_ptr<source::Interner> interner_;
  std::vector<Comment> comments_;
};

// A lexer at the start of text (after a byte-order mark); a new interner when none is
// given.
inline Lexer New(source::FileID file, std::string_view text, std::shared_ptr<source::Interner> interner) {
  return Lexer(file, text, std::move(interner));
}

// What TokenizeAll found. Interner is the one the tokens' words view (the caller's, or
// a new one when none was given).
struct Tokenized {
  std::vector<token::Token> Tokens;
  std::vector<Comment> Comments;
  std::vector<diag::Diagnostic> Diags;  // in reporting order, not sorted
  std::shared_ptr<source::Interner> Interner;
};

// Every token of the text up to and including the first EOF.
Tokenized TokenizeAll(source::FileID file, std::string_view text,
                   std::shared_ptr<source::Interner> interner = nullptr);

// The value of an integer literal's text: "_" removed, hexadecimal after "0x" or "0X",
// decimal otherwise (a leading zero is not octal). None when malformed or beyond 64
// unsigned bits.
std::optional<uint64_t> ParseInt(std::string_view literal);
// The nearest double of a float literal's text ("_" removed). None when malformed or
// beyond the largest finite double.
std::optional<double> ParseFloat(std::string_view literal);

}  // namespace vorn::script::lexer
