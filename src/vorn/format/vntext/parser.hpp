// The reader of vntext: a whole document to a Node tree, or one value alone.
#pragma once

#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::format::vntext {

// Objects, lists and structs nest at most this deep; a deeper document fails with a
// diagnostic at the token that opens the level too many, so input cannot exhaust the
// stack of the reader.
inline constexpr int kMaxDepth = 512;

// Parses a document: exactly one object and the end of the input. name is used in
// diagnostics (the file path). A failure is an error holding a Diag; no partial tree
// is returned.
core::errs::Result<Node> Parse(std::string_view src, std::string_view name);

// Reads a document as Parse does and builds nothing: the same diagnostic for a text Parse
// refuses, and nothing else.
core::errs::Status CheckSyntax(std::string_view src, std::string_view name);

// Parses one value with only whitespace around it.
core::errs::Result<Value> ParseValue(std::string_view src, std::string_view name);

}  // namespace vorn::format::vntext
