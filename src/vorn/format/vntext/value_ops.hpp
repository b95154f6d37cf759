// The privileged operations on Value that the model's own walks and the reader use.
// Internal to the package.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "vorn/format/vntext/model.hpp"

namespace vorn::format::vntext {

class ValueOps {
 public:
  // In-place setters: v must be of kind none.
  static void putInt(Value& v, int64_t i) {
    v.u_.i = i;
    v.kind_ = KindInt;
  }
  static void putFloat(Value& v, double f, bool single) {
    v.u_.f = f;
    v.single_ = single;
    v.kind_ = KindFloat;
  }
  static void putBool(Value& v, bool b) {
    v.u_.b = b;
    v.kind_ = KindBool;
  }
  static void putColor(Value& v, uint32_t c) {
    v.u_.c = c;
    v.kind_ = KindColor;
  }
  static void putText(Value& v, ValueKind k, std::string_view s) { v.initText(k, s); }
  static void putList(Value& v, ValueList&& items) {
    new (&v.u_.list) ValueList(std::move(items));
    v.kind_ = KindList;
  }
  static void putObj(Value& v, FieldList&& fields) {
    new (&v.u_.obj) FieldList(std::move(fields));
    v.kind_ = KindStruct;
  }

  // Destroys the items of a list or struct (about to be destroyed itself) without
  // recursing more than one level: when a nested container holds containers of its own,
  // everything below is moved onto a stack first and destroyed level by level.
  static void flattenItems(Value& v) noexcept;
  // Deep copy of the list or struct src into the none value dst, level by level.
  static void copyContainer(const Value& src, Value& dst);
  static bool equal(const Value& a, const Value& b);

 private:
  static bool equalFlat(const Value& a, const Value& b);
  // Whether a list or struct holds a list or struct.
  static bool hasContainerItem(const Value& v);
  // Calls fn with every item of a list or struct.
  template <class V, class Fn>
  static void eachItem(V& v, Fn&& fn) {
    if (v.kind_ == KindList) {
      for (auto& x : v.u_.list) fn(x);
    } else if (v.kind_ == KindStruct) {
      for (auto& f : v.u_.obj) fn(f.Value);
    }
  }
};

}  // namespace vorn::format::vntext
