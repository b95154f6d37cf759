// Values handed through a layer that must not know their type: a lower library stores
// what an upper one gives it and gives it back untouched. The type is fixed when the
// value is stored (its tag, one address per type) and checked when it is read, so asking
// for another type finds nothing: no RTTI, no exception, no allocation beyond the value's
// own. Both forms are read only as const when stored as const.
//   Ptr     a pointer the holder does not own (a record whose owner lives longer).
//   Shared  shared ownership of a value; copies share it, so a reader keeps what it was
//           given when the holder lets it go.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vorn::core::typed {

namespace detail {
// One tag per type; its address is the type's identity.
template <class T>
struct tag {
  static constexpr char id = 0;
};
}  // namespace detail

using Tag = const void*;
template <class T>
constexpr Tag TagOf() {
  return &detail::tag<std::remove_cv_t<T>>::id;
}

class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}  // NOLINT: implicit, so "= nullptr" clears
  template <class T>
    requires(!std::is_void_v<T>)
  Ptr(T* p)  // NOLINT: implicit, so a record's pointer passes as is
      : ptr_(const_cast<std::remove_cv_t<T>*>(p)), tag_(p ? TagOf<T>() : nullptr), const_(std::is_const_v<T>) {}

  explicit operator bool() const { return ptr_ != nullptr; }
  // The pointer as T*; null when it points at another type, or at a const value and T is
  // not const.
  template <class T>
  T* As() const {
    if (tag_ != TagOf<T>() || (const_ && !std::is_const_v<T>)) return nullptr;
    return static_cast<T*>(ptr_);
  }

 private:
  void* ptr_ = nullptr;
  Tag tag_ = nullptr;
  bool const_ = false;
};

class Shared {
 public:
  Shared() = default;
  Shared(std::nullptr_t) {}  // NOLINT: implicit, so "= nullptr" clears
  // Holds p; a null p holds nothing.
  template <class T>
    requires(!std::is_void_v<T>)
  Shared(std::shared_ptr<T> p)  // NOLINT: implicit, so a shared pointer passes as is
      : tag_(p ? TagOf<T>() : nullptr), const_(std::is_const_v<T>) {
    ptr_ = std::const_pointer_cast<std::remove_cv_t<T>>(std::move(p));
  }
  // A new shared copy of v, held as const.
  template <class T>
  static Shared Make(T&& v) {
    return Shared(std::make_shared<const std::remove_cvref_t<T>>(std::forward<T>(v)));
  }

  explicit operator bool() const { return ptr_ != nullptr; }
  // The value as T; null when it is another type (or const and T is not).
  template <class T>
  T* Get() const {
    if (tag_ != TagOf<T>() || (const_ && !std::is_const_v<T>)) return nullptr;
    return static_cast<T*>(ptr_.get());
  }
  // The same, sharing ownership.
  template <class T>
  std::shared_ptr<T> As() const {
    T* p = Get<T>();
    return p ? std::shared_ptr<T>(ptr_, p) : nullptr;
  }

 private:
  std::shared_ptr<void> ptr_;
  Tag tag_ = nullptr;
  bool const_ = false;
};

}  // namespace vorn::core::typed
