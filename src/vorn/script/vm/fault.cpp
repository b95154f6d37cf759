/*
 * Builds the coded errors that report script failures and formats a fault as one line of text.
 */
#include "vorn/script/vm/fault.hpp"

#include <memory>

namespace vorn::script::vm {

std::string Fault::Text() const {
  std::string s = Code + ": " + Message;
  // Refused entries have no stack, so their text ends after the message.
  if (!Stack.empty()) {
    const FrameInfo& f = Stack.front();
    s += " (" + f.Function + " at " + f.File + ":" + std::to_string(f.Line) + ")";
  }
  return s;
}

core::errs::Error NewFault(std::string code, std::string message) {
  return core::errs::Error(std::make_shared<Fault>(std::move(code), std::move(message)));
}

core::errs::Error hostPanicFault(std::string_view what, std::string stack) {
  auto f = std::make_shared<Fault>("VNS6002", "native binding panicked: " + std::string(what));
  f->Detail = std::move(stack);
  return core::errs::Error(std::move(f));
}

}  // namespace vorn::script::vm
