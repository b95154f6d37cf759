// Reading a document whose top-level object holds more than should be kept at once: its
// children are handed over one by one as they are read.
#pragma once

#include <cstddef>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::format::vntext {

// What ParseEach hands over while it reads.
class ObjectSink {
 public:
  virtual ~ObjectSink() = default;
  // The top-level object's head, label and attributes, before any of its children.
  virtual core::errs::Status Head(const Node& root) = 0;
  // One child object of the top-level object, complete, in document order. It is
  // destroyed when the call returns unless the sink moves it away.
  virtual core::errs::Status Child(Node& child) = 0;
  // After each child the sink took: the reader reads nothing of the source before the
  // offset again (nor does the child handed over view it), so an owner of the source may
  // give those bytes up.
  virtual void Passed(size_t offset) {}
};

// Parses a document as Parse does, but hands each child of the top-level object to the
// sink as soon as it is read instead of keeping it, so a document of many children is
// read in the memory of one. The result is the top-level object without its children
// (its body fields kept). An error of the sink stops the reading and is returned as it
// is; a failure of the text is a Diag as with Parse, found after the children before it
// were handed over.
core::errs::Result<Node> ParseEach(std::string_view src, std::string_view name, ObjectSink& sink);

}  // namespace vorn::format::vntext
