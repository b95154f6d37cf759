// The writer of vntext: a Node tree as a document in the one canonical layout, and a
// single value as the text that follows "=" in a document.
#pragma once

#include <string>

#include "vorn/format/vntext/model.hpp"

namespace vorn::format::vntext {

// The document for n (printed at depth 0), ending with a line feed. Two spaces of
// indent a level, attributes on the head line, fields before children. Heads, names and
// identifiers are printed as they are, without checks.
std::string Write(const Node& n);
// Appends the document for n to out.
void AppendDocument(std::string& out, const Node& n);

// The text of a value as it stands after "=" in a document.
std::string FormatValue(const Value& v);
void AppendValue(std::string& out, const Value& v);

}  // namespace vorn::format::vntext
