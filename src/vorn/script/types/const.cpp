/*
 * Builds the checker's compile-time constants, prints them, and fits them to a type. The factories
 * fill in a Const and share it as immutable, so Represent can hand back its argument when nothing
 * has to change and makes a new record when the value is converted.
 */
#include <cmath>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/types/types.hpp"

namespace vorn::script::types {

namespace strs = vorn::core::strs;

namespace {

ConstPtr make(Const c) { return std::make_shared<const Const>(std::move(c)); }

// The largest finite float32.
constexpr double kMaxFloat32 = 3.4028234663852886e38;
// The first double past the int64 range, whose own maximum, 2^63 - 1, has no exact double.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exactly representable

}  // namespace

ConstPtr IntConst(int64_t v) {
  Const c;
  c.Kind = ConstKind::Int;
  c.Int = v;
  return make(std::move(c));
}

ConstPtr FloatConst(double v) {
  Const c;
  c.Kind = ConstKind::Float;
  c.Float = v;
  return make(std::move(c));
}

ConstPtr BoolConst(bool v) {
  Const c;
  c.Kind = ConstKind::Bool;
  c.Bool = v;
  return make(std::move(c));
}

ConstPtr StringConst(std::string v) {
  Const c;
  c.Kind = ConstKind::String;
  c.Str = std::move(v);
  return make(std::move(c));
}

ConstPtr LanesConst(std::array<double, 4> lanes, int n) {
  Const c;
  c.Kind = ConstKind::Lanes;
  c.Lanes = lanes;
  c.N = n;
  return make(std::move(c));
}

// Kinds other than Int and Float give the unset Float, 0, so Represent checks for a numeric kind
// before calling this.
double Const::Float64() const { return Kind == ConstKind::Int ? static_cast<double>(Int) : Float; }

std::string Const::String() const {
  switch (Kind) {
    case ConstKind::Int: return std::to_string(Int);
    case ConstKind::Float: return strs::FormatFloat(Float);
    case ConstKind::Bool: return Bool ? "true" : "false";
    case ConstKind::Lanes: {
      std::string out = "{";
      // Clamped to the array's four lanes, so an N of 7 prints four and a negative N prints "{}".
      int n = N < 0 ? 0 : (N > 4 ? 4 : N);
      for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        strs::AppendFloat32(out, static_cast<float>(Lanes[static_cast<size_t>(i)]));
      }
      return out + "}";
    }
    default: return strs::Quote(Str);
  }
}

// The kind prefix keeps equal texts of different kinds apart: the integer 1 gives "0:1", while a
// float's key starts with "1:".
std::string Const::Key() const { return std::to_string(static_cast<int>(Kind)) + ":" + String(); }

// Lanes constants match no case here, so they end as mismatched whatever the type.
std::expected<ConstPtr, std::string> Represent(const ConstPtr& c, const Type* t) {
  auto mismatch = [] { return std::unexpected(std::string("mismatched types")); };
  bool numeric = c->Kind == ConstKind::Int || c->Kind == ConstKind::Float;
  switch (t->Kind) {
    case Kind::Bool:
      if (c->Kind == ConstKind::Bool) return c;
      return mismatch();
    case Kind::Int:
    case Kind::UntypedInt: {
      if (c->Kind == ConstKind::Int) return c;
      if (c->Kind != ConstKind::Float) return mismatch();
      double f = c->Float;
      if (std::trunc(f) != f) return std::unexpected(std::string("would be truncated"));  // NaN too
      // The bounds are uneven because -2^63 fits in int64 and 2^63 does not. Infinity passes the
      // truncation test and is stopped here, before a cast that would be undefined.
      if (f < -kTwo63 || f >= kTwo63) return std::unexpected(std::string("overflows int"));
      return IntConst(static_cast<int64_t>(f));
    }
    case Kind::Float: {
      if (!numeric) return mismatch();
      double f = c->Float64();
      // NaN compares false and passes through as NaN; infinities are refused.
      if (std::fabs(f) > kMaxFloat32) return std::unexpected(std::string("overflows float"));
      // An integer converts to float32 directly: going through double first rounds
      // twice and can miss the nearest float for values above 2^53.
      float narrow = c->Kind == ConstKind::Int ? static_cast<float>(c->Int) : static_cast<float>(f);
      return FloatConst(static_cast<double>(narrow));
    }
    case Kind::UntypedFloat:
      if (!numeric) return mismatch();
      // Keeps double precision, without the float32 rounding of the Float case, though integers
      // beyond 2^53 may still round.
      return FloatConst(c->Float64());
    case Kind::String:
      if (c->Kind == ConstKind::String) return c;
      return mismatch();
    default:
      return mismatch();
  }
}

}  // namespace vorn::script::types
