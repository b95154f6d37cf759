// Out-parameter lists and packers: thin wrappers around a value codec for host code that
// handles script values outside the usual argument-and-result path.
//
// Out<T> is a parameter type: a host function that takes one receives the script caller's
// list and writes its results into the list's elements in place (a query fills the
// caller's list of hits and returns how many it wrote). It is valid only during the host
// call that received it, since it refers to the machine's list storage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "vorn/script/bind/codec.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::bind {

namespace detail {
// Out of element type ref: the element must not live on the machine's heap.
core::errs::Status outElement(const abi::TypeRef& ref);
// A type that could not be carried without a heap.
core::errs::Status packable(const abi::TypeRef& ref);
}  // namespace detail

template <class T>
class Out {
 public:
  Out() = default;

  // Element i decoded, and true; a zero T and false outside 0..Cap()-1.
  std::pair<T, bool> Get(int64_t i) const {
    if (i < 0 || i >= n_) return {T{}, false};
    return {c_->get(m_, elems_.subspan(size_t(i * width_), size_t(width_))), true};
  }
  // Encodes v into element i, which the script then sees in its own list; false (and
  // nothing written) outside the range.
  bool Set(int64_t i, const T& v) const {
    if (i < 0 || i >= n_) return false;
    c_->put(m_, elems_.subspan(size_t(i * width_), size_t(width_)), v);
    return true;
  }
  // The number of elements; 0 for a nil list or one of another element width.
  int64_t Cap() const { return n_; }

  // The codec of Out<T>: a list of T in one slot, read through the machine's list
  // storage; writing it back writes nothing, the elements were written in place.
  static core::errs::Result<codec<Out>> outCodec(const Registry& r) {
    auto e = codecOf<T>(r);
    if (!e) return std::unexpected(e.error());
    if (auto st = detail::outElement(e->ref); !st) return std::unexpected(st.error());
    codec<Out> c;
    c.ref = abi::SliceOf(e->ref);
    c.slots = 1;
    c.getFn = &get;
    c.putFn = &put;
    c.ctx = std::make_shared<const codec<T>>(std::move(*e));
    return c;
  }

 private:
  static Out get(const void* ctx, vm::Machine* m, std::span<const vm::Value> w) {
    const auto* ec = static_cast<const codec<T>*>(ctx);
    Out o;
    if (!m || ec->slots == 0) return o;
    const vm::Machine::SliceView s = m->SliceData(w[0]);
    if (!s.Ok || s.Width != ec->slots) return o;
    o.m_ = m;
    o.elems_ = s.Data;
    o.width_ = ec->slots;
    o.n_ = int64_t(s.Data.size()) / ec->slots;
    o.c_ = ec;
    return o;
  }
  static void put(const void*, vm::Machine*, std::span<vm::Value>, const Out&) {}

  vm::Machine* m_ = nullptr;
  std::span<vm::Value> elems_;
  int64_t width_ = 0;
  int64_t n_ = 0;
  const codec<T>* c_ = nullptr;
};

// Packs and unpacks values of T in value slots without a machine, for the lists a host
// builds for a script: refuses element types that would need the machine's heap.
template <class T>
class Packer {
 public:
  Packer() = default;
  explicit Packer(codec<T> c) : c_(std::move(c)) {}

  const abi::TypeRef& Ref() const { return c_.ref; }
  int64_t Slots() const { return c_.slots; }
  void Put(std::span<vm::Value> w, const T& v) const { c_.put(nullptr, w, v); }
  T Get(std::span<const vm::Value> w) const { return c_.get(nullptr, w); }

 private:
  codec<T> c_;
};

template <class T>
core::errs::Result<Packer<T>> NewPacker(const Registry& r) {
  auto c = codecOf<T>(r);
  if (!c) return std::unexpected(c.error());
  if (auto st = detail::packable(c->ref); !st) return std::unexpected(st.error());
  return Packer<T>(std::move(*c));
}

}  // namespace vorn::script::bind
