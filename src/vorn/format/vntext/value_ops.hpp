// The privileged operations on Value that the model's own walks and the reader use.
// Internal to the package.
#pragma once

#include <cstring>
#include <new>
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
  // As putText for a text followed by at least kInline readable bytes (the reader's
  // source): a short text is copied as one fixed block, the bytes after it unused.
  static void putTextWide(Value& v, ValueKind k, std::string_view s) {
    if (s.size() > Value::kInline) return v.initText(k, s);
    std::memcpy(v.u_.small, s.data(), Value::kInline);
    v.len_ = uint8_t(s.size());
    v.kind_ = k;
  }
  static void putList(Value& v, ValueList&& items) {
    new (&v.u_.list) ValueList(std::move(items));
    v.kind_ = KindList;
  }
  static void putObj(Value& v, FieldList&& fields) {
    new (&v.u_.obj) FieldList(std::move(fields));
    v.kind_ = KindStruct;
  }

  // Moves o's part into v, which must be of kind none; o becomes none.
  static void move(Value& v, Value& o) noexcept {
    switch (o.kind_) {
      case KindList:
        new (&v.u_.list) ValueList(std::move(o.u_.list));
        o.u_.list.~vector();
        break;
      case KindStruct:
        new (&v.u_.obj) FieldList(std::move(o.u_.obj));
        o.u_.obj.~vector();
        break;
      default:
        // Scalars and texts: the whole part, whichever member is active.
        std::memcpy(static_cast<void*>(&v.u_), static_cast<const void*>(&o.u_), sizeof(v.u_));
        break;
    }
    v.kind_ = o.kind_;
    v.single_ = o.single_;
    v.heap_ = o.heap_;
    v.len_ = o.len_;
    o.clearHeader();
  }

  // As move, for a source that is destroyed right after: it is left of kind none, with
  // its other bytes as they were.
  static void relocate(Value& v, Value& o) noexcept {
    if (o.isContainer()) return move(v, o);
    std::memcpy(static_cast<void*>(&v), static_cast<const void*>(&o), sizeof(Value));
    o.kind_ = KindNone;
    o.heap_ = false;
  }

  // Starts loading the items of a list or struct.
  static void prefetchParts(const Value& v) {
    if (v.kind_ == KindList) __builtin_prefetch(v.u_.list.data());
    if (v.kind_ == KindStruct) __builtin_prefetch(v.u_.obj.data());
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
