/*
 * Holds the parts of function binding that need no template: the error for a short register
 * window, and binding a callable without parameters or result.
 */
#include "vorn/script/bind/func.hpp"

#include <fmt/format.h>

namespace vorn::script::bind {

namespace detail {

core::errs::Error windowError(size_t got, uint32_t need) {
  return core::errs::Plain(fmt::format("host function needs a window of {} registers, the call gave {}", need, got));
}

}  // namespace detail

void Proc0(Module& m, const Name& name, std::function<void(Ctx&)> fn, std::span<const Option> opts) {
  detail::bindFunc<void>(m, name, std::move(fn), opts);
}

}  // namespace vorn::script::bind
