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

// What ParseEach hands over while it reads.
class ObjectSink {
 public:
  virtual ~ObjectSink() = default;
  // The top-level object's head, label and attributes, before any of its children.
  virtual core::errs::Status Head(const Node& root) = 0;
  // One child object of the top-level object, complete, in document order. It is
  // destroyed when the call returns unless the sink moves it away.
  virtual core::errs::Status Child(Node& child) = 0;
};

// Parses a document as Parse does, but hands each child of the top-level object to the
// sink as soon as it is read instead of keeping it, so a document of many children is
// read in the memory of one. The result is the top-level object without its children
// (its body fields kept). An error of the sink stops the reading and is returned as it
// is; a failure of the text is a Diag as with Parse, found after the children before it
// were handed over.
core::errs::Result<Node> ParseEach(std::string_view src, std::string_view name, ObjectSink& sink);

// Parses one value with only whitespace around it.
core::errs::Result<Value> ParseValue(std::string_view src, std::string_view name);

}  // namespace vorn::format::vntext
