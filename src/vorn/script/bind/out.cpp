#include "vorn/script/bind/out.hpp"

#include <fmt/format.h>

namespace vorn::script::bind::detail {

namespace outDetail {

bool onHeap(abi::Kind k) {
  switch (k) {
    case abi::Kind::Void:
    case abi::Kind::String:
    case abi::Kind::Slice:
    case abi::Kind::Coroutine:
    case abi::Kind::Connection:
    case abi::Kind::ScriptRef:
      return true;
    default:
      return false;
  }
}

}  // namespace outDetail

core::errs::Status outElement(const abi::TypeRef& ref) {
  if (outDetail::onHeap(ref.Kind))
    return std::unexpected(
        core::errs::Plain(fmt::format("Out of {}: the element must not live on the VM heap", ref.String())));
  return {};
}

core::errs::Status packable(const abi::TypeRef& ref) {
  if (outDetail::onHeap(ref.Kind))
    return std::unexpected(core::errs::Plain(fmt::format("{} cannot be packed without a VM heap", ref.String())));
  return {};
}

}  // namespace vorn::script::bind::detail
