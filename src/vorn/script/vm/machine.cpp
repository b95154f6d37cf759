#include "vorn/script/vm/machine.hpp"

#include <exception>
#include <memory>

#include "vorn/script/vm/fault.hpp"

namespace vorn::script::vm {

core::errs::Status Machine::CallHost(const HostFunc& fn, std::span<Value> window) {
  namespace errs = core::errs;
  try {
    return fn(*this, window);
  } catch (const errs::Panic& p) {
    return std::unexpected(hostPanicFault(p.what(), p.Stack()));
  } catch (...) {
    // The throw site is gone by now: the stack is this boundary's, under the call.
    return std::unexpected(hostPanicFault(errs::DescribeCurrentException(), errs::CurrentStack()));
  }
}

namespace {
constexpr uint64_t staticBit = uint64_t(1) << 63;
}

std::pair<std::string_view, bool> Machine::Str(Value v) const {
  if (v.A == 0) return {std::string_view(), true};
  if (v.A & staticBit) {
    const uint64_t i = v.A & ~staticBit;
    if (i < statics_.size()) return {statics_[i], true};
    return {std::string_view(), false};
  }
  // A heap reference: the object's index in the high word, its generation in the low.
  const uint64_t i = v.A >> 32;
  if (i >= objs_.size()) return {std::string_view(), false};
  const object& o = objs_[i];
  if (!o.live || o.gen != static_cast<uint32_t>(v.A)) return {std::string_view(), false};
  return {o.s, true};
}

Value Machine::Intern(std::string_view s) {
  if (s.empty()) return Value{};
  if (auto it = interned_.find(s); it != interned_.end()) return it->second;
  statics_.emplace_back(s);
  const Value v{(statics_.size() - 1) | staticBit, 0};
  interned_.emplace(statics_.back(), v);
  return v;
}

Value Machine::NewString(std::string_view s) {
  if (s.empty()) return Value{};
  uint32_t i;
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
  } else {
    i = static_cast<uint32_t>(objs_.size());
    objs_.emplace_back();
  }
  object& o = objs_[i];
  o.gen = o.gen == UINT32_MAX ? 1 : o.gen + 1;
  o.live = true;
  o.s.assign(s);
  live_++;
  return Value{(uint64_t(i) << 32) | o.gen, 0};
}

}  // namespace vorn::script::vm
