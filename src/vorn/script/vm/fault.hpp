// Script run-time faults: a coded failure of a script call with the script's call stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::script::vm {

// One script frame of a fault's stack.
struct FrameInfo {
  std::string Function;
  std::string File;
  int64_t Line = 0;
};

// A fault is an error kind of its own, so that a host function can hand a specific code
// back through an ordinary error (or one wrapping it).
class Fault final : public core::errs::Node {
 public:
  Fault(std::string code, std::string message) : Code(std::move(code)), Message(std::move(message)) {}

  // Code, ": ", Message, then " (function at file:line)" of the innermost frame.
  std::string Text() const override;

  std::string Code;     // VNS6001 to VNS6010
  std::string Message;
  std::string Detail;   // the host stack of a failure inside a host function
  std::vector<FrameInfo> Stack;  // innermost first
};

// A new fault without stack or detail, as an error.
core::errs::Error NewFault(std::string code, std::string message);
// The VNS6002 fault of a host function that failed by throwing: "native binding
// panicked: " and what was thrown, with the host stack as its Detail.
core::errs::Error hostPanicFault(std::string_view what, std::string stack);

}  // namespace vorn::script::vm
