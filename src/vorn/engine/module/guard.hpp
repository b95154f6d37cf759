// Where the module system calls a module's own code (registration, finalisers, life
// cycle hooks), an exception becomes an error value naming the module instead of ending
// the process.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {

// The error made of a caught exception. Its text is "panic: " and the exception's
// message; the stack of the throw site is kept when the exception recorded one.
class Panicked final : public core::errs::Node {
 public:
  Panicked(std::string msg, std::string stack) : Msg(std::move(msg)), Stack(std::move(stack)) {}
  std::string Text() const override { return "panic: " + Msg; }

  std::string Msg;
  std::string Stack;  // empty when the throw site was not recorded
};

// The error of the exception being handled; call only inside a catch block.
core::errs::Error caught();

// Runs fn, which returns a Status (or nothing); an exception becomes its error.
template <class Fn>
core::errs::Status guarded(Fn&& fn) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (...) {
    return std::unexpected(caught());
  }
}

}  // namespace vorn::engine::module
