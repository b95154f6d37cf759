/*
 * Both checks pass only Plain types and name the refused one, so outCodec and NewPacker fail while
 * being set up, not when values are read or written.
 */
#include "vorn/script/bind/out.hpp"

#include <fmt/format.h>

namespace vorn::script::bind::detail {

core::errs::Status outElement(const abi::TypeRef& ref) {
  if (!ref.Plain())
    return std::unexpected(
        core::errs::Plain(fmt::format("Out of {}: the element must not live on the VM heap", ref.String())));
  return {};
}

core::errs::Status packable(const abi::TypeRef& ref) {
  if (!ref.Plain())
    return std::unexpected(core::errs::Plain(fmt::format("{} cannot be packed without a VM heap", ref.String())));
  return {};
}

}  // namespace vorn::script::bind::detail
