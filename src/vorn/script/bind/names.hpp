// How the binding layer's messages name host types, the way the host's own type system
// spells them: "int32", "string", "[]float32", "*mathx.Vec2", "mathx.Vec4".
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn::script::bind {

namespace detail {

template <class T>
constexpr std::string_view prettyName() {
  std::string_view p = __PRETTY_FUNCTION__;
  size_t b = p.find("T = ");
  if (b == std::string_view::npos) return "?";
  b += 4;
  size_t e = p.find(';', b);
  if (e == std::string_view::npos) e = p.size() - 1;
  return p.substr(b, e - b);
}

// "vorn::core::mathx::Vec4" as "mathx.Vec4": the declaring namespace's last element, a
// point and the type's own name.
std::string shortTypeName(std::string_view pretty);
// The type's own name alone ("Vec4").
std::string_view bareTypeName(std::string_view pretty);

template <class T>
struct isVector : std::false_type {};
template <class E, class A>
struct isVector<std::vector<E, A>> : std::true_type {
  using elem = E;
};

}  // namespace detail

template <class T>
std::string hostTypeName() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<U, std::string>) {
    return "string";
  } else if constexpr (std::is_integral_v<U>) {
    return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(8 * sizeof(U));
  } else if constexpr (std::is_same_v<U, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<U, double>) {
    return "float64";
  } else if constexpr (std::is_pointer_v<U>) {
    return "*" + hostTypeName<std::remove_pointer_t<U>>();
  } else if constexpr (detail::isVector<U>::value) {
    return "[]" + hostTypeName<typename detail::isVector<U>::elem>();
  } else {
    return detail::shortTypeName(detail::prettyName<U>());
  }
}

}  // namespace vorn::script::bind
