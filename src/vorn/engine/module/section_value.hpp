// The value of a project section: a shared record of the section's own type, held with
// the identity of that type, so reading it back as another type finds nothing.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "vorn/core/typed/typed.hpp"

namespace vorn::engine::module {

class SectionValue {
 public:
  SectionValue() = default;
  // Holds p (even a null p, which still carries its type).
  template <class T>
  SectionValue(std::shared_ptr<T> p)  // NOLINT: implicit, so a record's pointer passes as is
      : ptr_(std::const_pointer_cast<std::remove_const_t<T>>(std::move(p))),
        tag_(core::typed::TagOf<T>()),
        const_(std::is_const_v<T>) {}

  // Whether a pointer was given (possibly null).
  bool has_value() const { return tag_ != nullptr; }
  // The record's address for readers that go through its type's field accessors (the
  // documentation reads a section's defaults so); null when there is none.
  const void* Record() const { return ptr_.get(); }
  void reset() { *this = SectionValue(); }

  // The record as T (a value held as a pointer to const is found only as const); null when the value holds another type or nothing.
  template <class T>
  std::shared_ptr<T> As() const {
    if (tag_ != core::typed::TagOf<T>() || (const_ && !std::is_const_v<T>)) return nullptr;
    return std::static_pointer_cast<std::remove_const_t<T>>(ptr_);
  }

 private:
  std::shared_ptr<void> ptr_;
  core::typed::Tag tag_ = nullptr;
  bool const_ = false;
};

// The record a section value points at; null when the value holds no T.
template <class T>
std::shared_ptr<T> SectionAs(const SectionValue& v) {
  return v.template As<T>();
}

}  // namespace vorn::engine::module
