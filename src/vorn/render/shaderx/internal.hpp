// Private pieces of the shader language: the line lexer, tokens, entry points, reserved
// names and the parser state shared by the files of the package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::render::shaderx::detail {

// One line with its comments blanked: code keeps the line's length and columns; comment
// is the text after a `//`, without the slashes.
struct lexicalLine {
  std::string code;
  std::string comment;
};

// Lexes lines one by one, carrying whether a block comment is open from line to line.
std::vector<lexicalLine> lexicalLines(const std::vector<std::string_view>& lines, bool& blockOpen);

// Splits text at LF (after CR LF became LF); "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text);

struct token {
  std::string_view text;
  size_t start = 0;
  size_t end = 0;
  int line = 1;
};

// Tokens of comment-free code: identifiers, quoted runs (which may span lines) and single
// bytes; spaces, tabs and CR are skipped, LF counts lines.
std::vector<token> tokens(std::string_view code);

bool identifier(std::string_view s);
bool reserved(std::string_view s);
bool unsupportedToken(std::string_view s);

// The byte range of `void name([void]) { … }` at brace depth 0 of a text, located by the
// tokens of its comment-free code; found is false when absent or unclosed.
struct entry {
  size_t begin = 0;
  size_t end = 0;
  bool found = false;
};
entry entryRange(std::string_view text, std::string_view name);

// The comment-free code of a multi-line text (same length and offsets).
std::string codeOf(std::string_view text);

// Go-style unquoting of a text argument: a valid double-quoted, back-quoted or
// single-character single-quoted literal is unquoted; anything else is returned as written.
std::string unquote(std::string_view s);

// The state of one parse.
class parser {
 public:
  parser(Unit& u, Resolver r) : u_(u), resolve_(std::move(r)) {}

  void run(std::string_view source);
  std::vector<shader::Diag> diags;

 private:
  void diag(std::string_view code, int file, int line, std::string msg);
  void readFile(int file, std::string_view src, int depth);
  void directive(int file, int line, std::string_view raw, std::string_view code, int depth, int fileDepth);
  void metadata(int file, int line, const std::vector<std::string_view>& words);
  void include(int file, int line, std::string_view rest, int depth);
  void declarationLine(int file, int line, std::string_view code, std::string_view comment);
  void param(std::string_view decl, int file, int line, std::string_view comment);
  void annotate(shader::Param& p, std::string_view comment);
  void layout();
  void combos();
  void finish();

  Unit& u_;
  Resolver resolve_;
  std::vector<std::string> stack_;
  size_t total_ = 0;
  int cond_ = 0;
  int brace_ = 0;
  bool matOpen_ = false;
  std::string pending_;
  int pendFile_ = 0;
  int pendLine_ = 0;
  core::strs::StringSet seen_;
  bool abi_ = false;
  bool hasVariants_ = false;
  std::string variants_;
  int variantsFile_ = 0;
  int variantsLine_ = 0;
};

}  // namespace vorn::render::shaderx::detail
