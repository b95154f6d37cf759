// A type-erased, shared service value: what a world stores under a service identity.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vorn::engine {

// Holds any object by shared pointer together with its static type. Copies share the
// object. Asking for a concrete type compares the type exactly (a type derived from it,
// or one with the same operations, is not that type); asking for a contract (an
// abstract class) finds it when the stored object derives from it publicly. A value
// stored as pointer to const is handed out only as const.
class ServiceValue {
 public:
  ServiceValue() = default;
  ServiceValue(std::nullptr_t) {}
  template <class T>
  ServiceValue(std::shared_ptr<T> p);  // NOLINT: implicit, so a shared pointer passes as is

  // Whether an object is held.
  explicit operator bool() const { return h != nullptr; }
  // The held object's static type; typeid(void) when empty.
  const std::type_info& Type() const { return h ? *h->type : typeid(void); }
  // The object's address, for identity comparisons; nullptr when empty.
  const void* Get() const { return h ? h->ptr : nullptr; }

  // The object as T, sharing ownership; empty when the value does not hold a T.
  template <class T>
  std::shared_ptr<T> As() const;

  // Same object seen as the same type.
  friend bool operator==(const ServiceValue& a, const ServiceValue& b) {
    return a.Get() == b.Get() && a.Type() == b.Type();
  }

 private:
  struct holder {
    std::shared_ptr<void> owner;
    void* ptr = nullptr;
    const std::type_info* type = nullptr;
    bool isConst = false;
    // Throws ptr as the stored pointer type; a catch clause of a base pointer type
    // performs the derived-to-base conversion that the caller alone can name.
    void (*raise)(void*) = nullptr;
    // Contract conversions already worked out: contract type, adjusted address or null.
    mutable std::mutex mu;
    mutable std::vector<std::pair<const std::type_info*, void*>> casts;
  };

  template <class C>
  static void* upcast(const holder& h);
  // The cached conversion to the contract, computing it once with conv.
  static void* contract(const holder& h, const std::type_info& want, void* (*conv)(const holder&));

  std::shared_ptr<const holder> h;
};

template <class T>
ServiceValue::ServiceValue(std::shared_ptr<T> p) {
  if (!p) return;
  auto nh = std::make_shared<holder>();
  nh->ptr = const_cast<std::remove_cv_t<T>*>(p.get());
  nh->type = &typeid(T);
  nh->isConst = std::is_const_v<T>;
  nh->raise = [](void* q) { throw static_cast<T*>(q); };
  nh->owner = std::const_pointer_cast<std::remove_cv_t<T>>(std::move(p));
  h = std::move(nh);
}

template <class C>
void* ServiceValue::upcast(const holder& h) {
  try {
    h.raise(h.ptr);
  } catch (C* c) {
    return const_cast<std::remove_cv_t<C>*>(c);
  } catch (...) {
  }
  return nullptr;
}

template <class T>
std::shared_ptr<T> ServiceValue::As() const {
  using U = std::remove_cv_t<T>;
  if (!h || (h->isConst && !std::is_const_v<T>)) return nullptr;
  if (*h->type == typeid(U)) return std::shared_ptr<T>(h->owner, static_cast<T*>(h->ptr));
  if constexpr (std::is_abstract_v<U>) {
    if (void* p = contract(*h, typeid(U), &upcast<T>)) return std::shared_ptr<T>(h->owner, static_cast<T*>(p));
  }
  return nullptr;
}

}  // namespace vorn::engine
