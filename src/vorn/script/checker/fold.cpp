// Constant folding with the language's overflow and division rules. Integer arithmetic
// checks for overflow before or without computing an overflowed value, so nothing here
// relies on undefined behaviour.
#include <cfloat>
#include <cmath>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

namespace fold_detail {

// FLT_MAX written as a double, so range checks on doubles can use it without converting first.
constexpr double kMaxF32 = 3.4028234663852886e38;
constexpr double kMaxF64 = 1.7976931348623157e308;
// Worded as a predicate, like "overflows", which ends up in the diagnostic text "constant
// overflows".
constexpr char kInvalidOp[] = "is not a valid constant operation";

std::unexpected<std::string> foldErr(const char* text) { return std::unexpected(std::string(text)); }

}  // namespace fold_detail

// Casting a double outside the float range is undefined in C++, so every such value is answered
// before the final cast is reached.
float toF32(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // Halfway between the largest float and the next power of two, the value rounds to
  // infinity; below it, to the largest float.
  constexpr double kOverflow = 3.4028235677973366e38;  // 2^128 - 2^103
  // The exact halfway value also goes to infinity, as round-half-to-even would have it.
  if (std::fabs(v) >= kOverflow) return std::signbit(v) ? -HUGE_VALF : HUGE_VALF;
  if (std::fabs(v) > double(FLT_MAX)) return std::signbit(v) ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(v);
}

// Takes a three-way result s (negative, zero or positive). Null means that op is not a comparison,
// which callers use to fall through to their arithmetic.
types::ConstPtr compare(token::Kind op, int s) {
  using K = token::Kind;
  switch (op) {
    case K::Eql: return types::BoolConst(s == 0);
    case K::Neq: return types::BoolConst(s != 0);
    case K::Lss: return types::BoolConst(s < 0);
    case K::Leq: return types::BoolConst(s < 1);
    case K::Gtr: return types::BoolConst(s > 0);
    case K::Geq: return types::BoolConst(s >= 0);
    default: return nullptr;
  }
}

Folded foldUnary(token::Kind op, const types::Const& c) {
  using fold_detail::foldErr;
  if (op == token::Kind::Sub && c.Kind == types::ConstKind::Int) {
    // The minimum is -2^63, and +2^63 does not fit in int64_t, so negating it would overflow.
    if (c.Int == std::numeric_limits<int64_t>::min()) return foldErr("overflows");
    return types::IntConst(-c.Int);
  }
  if (op == token::Kind::Sub && c.Kind == types::ConstKind::Float) return types::FloatConst(-c.Float);
  if (op == token::Kind::Not && c.Kind == types::ConstKind::Bool) return types::BoolConst(!c.Bool);
  return foldErr(fold_detail::kInvalidOp);
}

Folded foldInt(token::Kind op, int64_t a, int64_t b) {
  using K = token::Kind;
  using fold_detail::foldErr;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Comparisons are settled here and cannot fail; a null result sends the operator on to the
  // switch.
  if (auto c = compare(op, a < b ? -1 : (b < a ? 1 : 0))) return c;
  int64_t r = 0;
  switch (op) {
    case K::Add:
      if (__builtin_add_overflow(a, b, &r)) return foldErr("overflows");
      return types::IntConst(r);
    case K::Sub:
      if (__builtin_sub_overflow(a, b, &r)) return foldErr("overflows");
      return types::IntConst(r);
    case K::Mul:
      if (a == 0 || b == 0) return types::IntConst(0);
      if (__builtin_mul_overflow(a, b, &r)) return foldErr("overflows");
      return types::IntConst(r);
    case K::Quo:
      if (b == 0) return foldErr("division by zero");
      // The quotient would be 2^63, one past the maximum; it is the one division with a nonzero
      // divisor that overflows.
      if (a == kMin && b == -1) return foldErr("overflows");
      return types::IntConst(a / b);
    case K::Rem:
      if (b == 0) return foldErr("division by zero");
      // The remainder by -1 is zero for every a, but computing kMin % -1 is undefined because its
      // quotient does not fit.
      if (b == -1) return types::IntConst(0);
      return types::IntConst(a % b);
    default:
      return foldErr(fold_detail::kInvalidOp);
  }
}

Folded foldFloat(token::Kind op, bool f32, double a, double b) {
  using K = token::Kind;
  using fold_detail::foldErr;
  // Operands are compared as the doubles they are, before any float32 rounding or range check, so
  // f32 has no influence on the answer.
  if (auto c = compare(op, a < b ? -1 : (b < a ? 1 : 0))) return c;
  double r = 0;
  switch (op) {
    case K::Add: r = a + b; break;
    case K::Sub: r = a - b; break;
    case K::Mul: r = a * b; break;
    case K::Quo:
      // Negative zero compares equal to 0, so it is refused as well.
      if (b == 0) return foldErr("division by zero");
      r = a / b;
      break;
    default:
      return foldErr(fold_detail::kInvalidOp);
  }
  // The negated <= also catches NaN, for which a plain > would be false. The float32 limit is
  // tested on the unrounded result: 3e38 * 10 passes as a double but overflows with f32 set.
  if (!(std::fabs(r) <= fold_detail::kMaxF64) || (f32 && std::fabs(r) > fold_detail::kMaxF32))
    return foldErr("overflows");
  return types::FloatConst(f32 ? double(toF32(r)) : r);
}

Folded foldBinary(token::Kind op, const types::Const& a, const types::Const& b, bool f32) {
  using K = token::Kind;
  using CK = types::ConstKind;
  using fold_detail::foldErr;
  // Both operands are already constants, so && and || have nothing to short-circuit. Ordering and
  // arithmetic on booleans are refused.
  if (a.Kind == CK::Bool && b.Kind == CK::Bool) {
    switch (op) {
      case K::Eql: return types::BoolConst(a.Bool == b.Bool);
      case K::Neq: return types::BoolConst(a.Bool != b.Bool);
      case K::LAnd: return types::BoolConst(a.Bool && b.Bool);
      case K::LOr: return types::BoolConst(a.Bool || b.Bool);
      default: return foldErr(fold_detail::kInvalidOp);
    }
  }
  if (a.Kind == CK::String && b.Kind == CK::String) {
    if (op == K::Add) {
      // Constants that double with every declaration would grow without end.
      if (a.Str.size() + b.Str.size() > kMaxConstString) return foldErr("overflows");
      return types::StringConst(a.Str + b.Str);
    }
    int c = a.Str.compare(b.Str);
    if (auto r = compare(op, c < 0 ? -1 : (c > 0 ? 1 : 0))) return r;
    return foldErr(fold_detail::kInvalidOp);
  }
  // Must come before the mixed numeric case: through doubles, 7 / 2 would become 3.5, % would be
  // refused, and values beyond 2^53 could lose digits.
  if (a.Kind == CK::Int && b.Kind == CK::Int) return foldInt(op, a.Int, b.Int);
  bool an = a.Kind == CK::Int || a.Kind == CK::Float, bn = b.Kind == CK::Int || b.Kind == CK::Float;
  if (an && bn) return foldFloat(op, f32, a.Float64(), b.Float64());
  return foldErr(fold_detail::kInvalidOp);
}

// Returns null when the constant has no conversion to t, either because the kinds do not match or
// because the value is out of range.
types::ConstPtr convertConst(const types::Const& c, const types::Type* t) {
  using CK = types::ConstKind;
  switch (t->Kind) {
    case types::Kind::Int:
    case types::Kind::Enum:
      if (c.Kind == CK::Int) return types::IntConst(c.Int);
      // The lower bound -2^63 is included and the upper bound 2^63 excluded. The largest int64_t
      // has no exact double, so the test is made against the power of two above it. NaN fails both
      // comparisons.
      if (c.Kind == CK::Float && c.Float >= -9.223372036854776e18 && c.Float < 9.223372036854776e18)
        return types::IntConst(static_cast<int64_t>(std::trunc(c.Float)));
      return nullptr;
    case types::Kind::Float:
      // Goes through float so that the constant holds the rounded value: 16777217 becomes
      // 16777216.
      if (c.Kind == CK::Int) return types::FloatConst(double(static_cast<float>(c.Int)));
      if (c.Kind == CK::Float && std::fabs(c.Float) <= fold_detail::kMaxF32)
        return types::FloatConst(double(static_cast<float>(c.Float)));
      return nullptr;
    case types::Kind::String:
      switch (c.Kind) {
        case CK::Int: return types::StringConst(std::to_string(c.Int));
        case CK::Float:
          // Written as a negated <= so that NaN is refused together with values too large for a
          // float32.
          if (!(std::fabs(c.Float) <= fold_detail::kMaxF32)) return nullptr;
          return types::StringConst(core::strs::FormatFloat32(static_cast<float>(c.Float)));
        case CK::Bool: return types::StringConst(c.Bool ? "true" : "false");
        case CK::String: return types::StringConst(c.Str);
        default: return nullptr;
      }
    default:
      return nullptr;
  }
}

}  // namespace vorn::script::checker::detail
