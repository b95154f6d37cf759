/*
 * Turns the exception being handled into an error value, rethrowing it so that typed handlers can
 * tell an errs::Panic, which brings a stack, from anything else.
 */
#include "vorn/engine/module/guard.hpp"

#include <exception>
#include <memory>

namespace vorn::engine::module {

namespace errs = vorn::core::errs;

errs::Error caught() {
  try {
    throw;
  } catch (const errs::Panic& p) {
    return errs::Error(std::make_shared<Panicked>(p.what(), p.Stack()));
  } catch (...) {
    return errs::Error(std::make_shared<Panicked>(errs::DescribeCurrentException(), ""));
  }
}

}  // namespace vorn::engine::module
