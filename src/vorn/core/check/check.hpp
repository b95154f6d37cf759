// Invariant checks. VORN_ASSERT states a condition that must hold; VORN_VALIDATE runs a
// structure's own validator (returning bool or a Status) after a change. Both are on when
// VORN_CHECKS is 1 (Debug builds and the sanitizer build) and compiled out otherwise, where
// their arguments are not evaluated, so a validator may be as thorough as it likes.
// A failed check prints the expression, the place and the message, then aborts: a broken
// invariant is a bug in the engine, not an error a caller could handle.
#pragma once

#include <string_view>
#include <type_traits>

#ifndef VORN_CHECKS
#define VORN_CHECKS 0
#endif

namespace vorn::core::check {

// Whether this build checks invariants.
inline constexpr bool kEnabled = VORN_CHECKS != 0;

// Reports a failed check on standard error and aborts.
[[noreturn]] void Fail(const char* expr, const char* file, int line, std::string_view msg) noexcept;

// A validator's answer: true, a text that is empty when valid (else it says what is
// broken), or a Status-like value (has operator bool and error().Text()).
template <class R>
inline void Validated(const R& r, const char* expr, const char* file, int line) noexcept {
  if constexpr (std::is_same_v<R, bool>) {
    if (!r) Fail(expr, file, line, "validation failed");
  } else if constexpr (std::is_convertible_v<const R&, std::string_view>) {
    if (std::string_view broken(r); !broken.empty()) Fail(expr, file, line, broken);
  } else {
    if (!r) Fail(expr, file, line, r.error().Text());
  }
}

}  // namespace vorn::core::check

#if VORN_CHECKS
#define VORN_ASSERT(cond, ...) \
  ((cond) ? void(0) : ::vorn::core::check::Fail(#cond, __FILE__, __LINE__, std::string_view{__VA_ARGS__}))
#define VORN_VALIDATE(expr) ::vorn::core::check::Validated((expr), #expr, __FILE__, __LINE__)
#else
#define VORN_ASSERT(cond, ...) ((void)0)
#define VORN_VALIDATE(expr) ((void)0)
#endif
