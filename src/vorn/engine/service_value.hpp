// A type-erased, shared service value: what a world stores under a service identity,
// and the small integer keys that identities get once, so that frame code reaches a
// service without comparing strings.
//
// Rules:
//  1. The contracts a service offers are named when it is stored: by the stored type's
//     `vorn_contracts` alias (`using vorn_contracts = engine::Contracts<signals::Hub>;`) or
//     at the call (`ServiceValue::Of<signals::Hub>(impl)`). The conversions are made then,
//     with static_cast, so a lookup later compares a few tag addresses: no exception, no
//     lock, no dynamic_cast.
//  2. Asking for a type that is neither the stored type nor a named contract finds
//     nothing, even when the object derives from it.
//  3. A value stored as pointer to const is handed out only as const.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vorn/core/typed/typed.hpp"

namespace vorn::engine {

// The identity of a service as a small integer: the first registration of an identity
// gives it the next number, fixed for the life of the process. 0 is no service.
using ServiceKey = uint32_t;

// The key of an identity, registering it when new. Takes a lock: call it while setting
// up (registration, initialisation, attaching a world) and keep the key.
ServiceKey KeyOf(std::string_view id);
// The key of an identity that has one, else 0; registers nothing.
ServiceKey FindKey(std::string_view id);
// The identity of a key; empty for 0 or a key never handed out.
std::string_view KeyName(ServiceKey k);

// The contracts a service type offers, listed as `using vorn_contracts = Contracts<…>;`
// in the type, or given to ServiceValue::Of.
template <class... Cs>
struct Contracts {};

using ServiceTag = core::typed::Tag;
template <class T>
constexpr ServiceTag TagOf() {
  return core::typed::TagOf<T>();
}

class ServiceValue {
 public:
  static constexpr int kMaxContracts = 4;

  ServiceValue() = default;
  ServiceValue(std::nullptr_t) {}
  // Holds p; the contracts are those T lists in `vorn_contracts`, if any.
  template <class T>
  ServiceValue(std::shared_ptr<T> p);  // NOLINT: implicit, so a shared pointer passes as is

  // Holds p offering the contracts Cs (besides those T lists itself).
  template <class... Cs, class T>
  static ServiceValue Of(std::shared_ptr<T> p) {
    static_assert(sizeof...(Cs) + ownContracts<std::remove_cv_t<T>>() <= kMaxContracts,
                  "a service offers at most four contracts");
    ServiceValue v(std::move(p));
    (v.offer<T, Cs>(), ...);
    return v;
  }

  // Whether an object is held.
  explicit operator bool() const { return ptr_ != nullptr; }
  // The held object's static type; typeid(void) when empty.
  const std::type_info& Type() const { return type_ ? *type_ : typeid(void); }
  // The object's address, for identity comparisons; nullptr when empty.
  const void* Get() const { return ptr_; }

  // The object as T: the stored type itself or one of its named contracts. Valid while
  // any copy of this value lives. Null when the value holds no such T.
  template <class T>
  T* Ptr() const {
    if (!ptr_ || (const_ && !std::is_const_v<T>)) return nullptr;
    constexpr ServiceTag want = TagOf<T>();
    if (tag_ == want) return static_cast<T*>(ptr_);
    for (uint8_t i = 0; i < n_; ++i)
      if (casts_[i].tag == want) return static_cast<T*>(casts_[i].ptr);
    return nullptr;
  }
  // The same, sharing ownership.
  template <class T>
  std::shared_ptr<T> As() const {
    T* p = Ptr<T>();
    return p ? std::shared_ptr<T>(owner_, p) : nullptr;
  }

  // Same object seen as the same type.
  friend bool operator==(const ServiceValue& a, const ServiceValue& b) {
    return a.ptr_ == b.ptr_ && a.tag_ == b.tag_;
  }

 private:
  struct cast {
    ServiceTag tag = nullptr;
    void* ptr = nullptr;
  };

  template <class T, class C>
  void offer() {
    static_assert(std::is_convertible_v<T*, C*>, "a service type offers only contracts it derives from");
    using U = std::remove_cv_t<T>;
    constexpr ServiceTag tag = TagOf<C>();
    if (tag == tag_) return;
    for (uint8_t i = 0; i < n_; ++i)
      if (casts_[i].tag == tag) return;
    casts_[n_++] = cast{tag, static_cast<std::remove_cv_t<C>*>(static_cast<U*>(ptr_))};
  }
  template <class... Cs>
  static constexpr int count(Contracts<Cs...>*) {
    return int(sizeof...(Cs));
  }
  template <class U>
  static constexpr int ownContracts() {
    if constexpr (requires { typename U::vorn_contracts; })
      return count(static_cast<typename U::vorn_contracts*>(nullptr));
    else
      return 0;
  }
  template <class T, class... Cs>
  void offerAll(Contracts<Cs...>*) {
    (offer<T, Cs>(), ...);
  }

  std::shared_ptr<void> owner_;
  void* ptr_ = nullptr;
  const std::type_info* type_ = nullptr;
  ServiceTag tag_ = nullptr;
  bool const_ = false;
  uint8_t n_ = 0;
  std::array<cast, kMaxContracts> casts_{};
};

template <class T>
ServiceValue::ServiceValue(std::shared_ptr<T> p) {
  using U = std::remove_cv_t<T>;
  static_assert(ownContracts<U>() <= kMaxContracts, "a service offers at most four contracts");
  if (!p) return;
  ptr_ = const_cast<U*>(p.get());
  type_ = &typeid(U);
  tag_ = TagOf<U>();
  const_ = std::is_const_v<T>;
  owner_ = std::const_pointer_cast<U>(std::move(p));
  if constexpr (requires { typename U::vorn_contracts; })
    offerAll<T>(static_cast<typename U::vorn_contracts*>(nullptr));
}

}  // namespace vorn::engine
