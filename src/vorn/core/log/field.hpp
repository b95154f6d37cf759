// One key/value pair of a log record or an error. The value keeps its kind, because the
// log line and the error text print the same value differently.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorn/core/errs/node.hpp"

namespace vorn::core::log {

// The text of a field value of a type that has no Value form of its own. Declared here
// and defined by the opt-in formatting header "vorn/core/log/format.hpp" (with {fmt}), so
// that the many files that only log numbers and strings do not parse {fmt}; giving F such
// a value without that header fails to compile.
template <class T>
struct OtherText;

class Value {
 public:
  enum class Kind : uint8_t {
    Nil,      // no value
    String,   // text
    Int,      // signed integer
    Uint,     // unsigned integer
    Float32,
    Float64,
    Bool,
    Error,    // an error; printed by its text
    Text,     // a value with a text form of its own (an identifier, say)
    Other,    // anything else, printed in a default form
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool) { u_.b = b; }
  Value(const char* s) : kind_(s ? Kind::String : Kind::Nil), s_(s ? s : "") {}
  Value(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), s_(s) {}
  Value(float f) : kind_(Kind::Float32) { u_.f32 = f; }
  Value(double f) : kind_(Kind::Float64) { u_.f64 = f; }
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : kind_(Kind::Int) { u_.i = i; }
  template <std::unsigned_integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : kind_(Kind::Uint) { u_.u = i; }
  Value(const errs::Error& e) : kind_(e ? Kind::Error : Kind::Nil), err_(e.node()) {}
  // Values with their own text form: anything with a String() member.
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  Value(const T& t) : kind_(Kind::Text), s_(t.String()) {}
  // Enumerations print as their number.
  template <class E>
    requires std::is_enum_v<E>
  Value(E e) : Value(static_cast<std::underlying_type_t<E>>(e)) {}

  static Value Other(std::string text) {
    Value v;
    v.kind_ = Kind::Other;
    v.s_ = std::move(text);
    return v;
  }

  Kind kind() const { return kind_; }
  const std::string& str() const { return s_; }
  int64_t i() const { return u_.i; }
  uint64_t u() const { return u_.u; }
  float f32() const { return u_.f32; }
  double f64() const { return u_.f64; }
  bool b() const { return u_.b; }
  errs::Error err() const { return errs::Error(err_); }

  // The plain text form used inside an error's text: strings unquoted, floats in their
  // shortest round-trip form.
  void AppendPlain(std::string& out) const;
  // The log-line form: strings and texts quoted when they need it, floats with six
  // significant digits.
  void AppendLog(std::string& out) const;

 private:
  Kind kind_ = Kind::Nil;
  union {
    int64_t i;
    uint64_t u;
    float f32;
    double f64;
    bool b;
  } u_{};
  std::string s_;
  std::shared_ptr<errs::Node> err_;
};

struct Field {
  std::string Key;
  Value Val;
};

// A field from a key and any value.
template <class T>
Field F(std::string key, T&& v) {
  if constexpr (std::is_constructible_v<Value, T&&>) {
    return Field{std::move(key), Value(std::forward<T>(v))};
  } else {
    return Field{std::move(key), Value::Other(OtherText<std::remove_cvref_t<T>>::Of(v))};
  }
}

}  // namespace vorn::core::log
