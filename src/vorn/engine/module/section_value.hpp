// The value of a project section: a shared record of the section's own type, held with
// the identity of that type, so reading it back as another type finds nothing.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vorn::engine::module {

namespace sectionvalue_detail {
// One tag per type; its address is the type's identity.
template <class T>
struct tag {
  static constexpr char id = 0;
};
}  // namespace sectionvalue_detail

class SectionValue {
 public:
  SectionValue() = default;
  // Holds p (even a null p, which still carries its type).
  template <class T>
  SectionValue(std::shared_ptr<T> p)  // NOLINT: implicit, so a record's pointer passes as is
      : ptr_(std::const_pointer_cast<std::remove_const_t<T>>(std::move(p))),
        tag_(&sectionvalue_detail::tag<T>::id) {}

  // Whether a pointer was given (possibly null).
  bool has_value() const { return tag_ != nullptr; }
  void reset() { *this = SectionValue(); }

  // The record as T (a value held as a pointer to const is found only as const); null when the value holds another type or nothing.
  template <class T>
  std::shared_ptr<T> As() const {
    if (tag_ != &sectionvalue_detail::tag<T>::id) return nullptr;
    return std::static_pointer_cast<std::remove_const_t<T>>(ptr_);
  }

 private:
  std::shared_ptr<void> ptr_;
  const void* tag_ = nullptr;
};

// The record a section value points at; null when the value holds no T.
template <class T>
std::shared_ptr<T> SectionAs(const SectionValue& v) {
  return v.template As<T>();
}

}  // namespace vorn::engine::module
