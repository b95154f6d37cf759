// The parser of Vorn Script: one source file into one syntax tree and its coded
// diagnostics. It never gives up: every problem becomes a diagnostic, the broken piece
// becomes a bad node or is left out, and the parse always reaches the end of the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/script/ast/ast.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::script::parser {

// The deepest nesting of blocks, ifs, unary operands and types the parser accepts.
inline constexpr int kMaxNesting = 512;

struct Result {
  // The tree; the pointer owns the file's arena, so every node (and every text the
  // nodes view) lives as long as some copy of it.
  std::shared_ptr<ast::File> File;
  // The lexer's and the parser's diagnostics of this file, sorted (diag::Sort).
  std::vector<diag::Diagnostic> Diags;
};

// Parses a file registered with the manager. An identifier the manager has not issued
// parses as an empty source.
Result ParseFile(const source::Manager& m, source::FileID id);

// Adds the source under path (replacing an earlier text of that path, keeping its id)
// and parses it.
Result ParseSource(source::Manager& m, std::string path, std::string src);

}  // namespace vorn::script::parser
