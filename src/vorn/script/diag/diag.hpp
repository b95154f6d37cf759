// The one report format of the script tool chain: coded diagnostics with a severity, a
// message, the source span they concern and notes that point elsewhere, their order,
// and their printed form with a source snippet and a marker line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/script/source/source.hpp"

namespace vorn::script::diag {

enum class Severity : uint8_t { Error = 0, Warning = 1, Info = 2 };
// "error", "warning", "info"; any other value prints as "error".
std::string_view String(Severity s);

// One printf argument: a text, a signed or unsigned integer, a float, a character or a
// bool.
class Arg {
 public:
  enum class Type : uint8_t { Str, Int, Uint, Float, Rune, Bool };
  Arg(std::string_view s) : t_(Type::Str), s_(s) {}
  Arg(const std::string& s) : t_(Type::Str), s_(s) {}
  Arg(const char* s) : t_(Type::Str), s_(s) {}
  Arg(char32_t r) : t_(Type::Rune), u_(r) {}
  Arg(char c) : t_(Type::Rune), u_(uint8_t(c)) {}
  Arg(bool b) : t_(Type::Bool), u_(b) {}
  Arg(double f) : t_(Type::Float), f_(f) {}
  Arg(float f) : t_(Type::Float), f_(f) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
             !std::is_same_v<I, char32_t>)
  Arg(I v) {
    if constexpr (std::is_signed_v<I>) {
      t_ = Type::Int, i_ = int64_t(v);
    } else {
      t_ = Type::Uint, u_ = uint64_t(v);
    }
  }

  Type type() const { return t_; }
  std::string_view str() const { return s_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }

 private:
  Type t_ = Type::Str;
  std::string_view s_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
};

// printf with the usual conventions: %s text, %d decimal, %q a double-quoted string with
// escapes (a character argument in single quotes), %c a character, %x/%X hexadecimal,
// %g shortest float (or with a precision), %v the default form, %% a percent sign;
// flags "-", "0", "+", " ", a width and a precision. With no arguments the format is
// returned unchanged, percent signs included.
std::string Sprintf(std::string_view format, std::span<const Arg> args);
template <class... A>
std::string Sprintf(std::string_view format, A&&... args) {
  if constexpr (sizeof...(A) == 0) {
    return std::string(format);
  } else {
    const Arg a[] = {Arg(args)...};
    return Sprintf(format, std::span<const Arg>(a));
  }
}

// A secondary remark; its span may lie in another file or be invalid (no place).
struct Note {
  source::Span Span;
  std::string Message;
};

struct Diagnostic {
  std::string Code;  // "VNS" and four digits; may be empty
  diag::Severity Severity = diag::Severity::Error;
  std::string Message;
  source::Span Primary;     // file 0 when there is no place
  std::vector<Note> Notes;  // in the order they were added

  // A copy with one more note; this value keeps its notes.
  template <class... A>
  Diagnostic WithNote(source::Span span, std::string_view format, A&&... args) const {
    Diagnostic d = *this;
    d.Notes.push_back(Note{span, Sprintf(format, std::forward<A>(args)...)});
    return d;
  }
};

template <class... A>
Diagnostic Errorf(std::string code, source::Span span, std::string_view format, A&&... args) {
  return Diagnostic{std::move(code), Severity::Error, Sprintf(format, std::forward<A>(args)...), span, {}};
}
template <class... A>
Diagnostic Warnf(std::string code, source::Span span, std::string_view format, A&&... args) {
  return Diagnostic{std::move(code), Severity::Warning, Sprintf(format, std::forward<A>(args)...), span, {}};
}

// Stable sort by file, then start offset, then severity (errors first).
void Sort(std::vector<Diagnostic>& list);
// The number of entries with error severity.
int Count(std::span<const Diagnostic> list);
bool HasErrors(std::span<const Diagnostic> list);

// The printed form of one diagnostic: "path:line:col: severity code: message", the
// source line and a marker under the span, then the notes. The manager may be null.
std::string Format(const source::Manager* m, const Diagnostic& d);
// Prints every diagnostic into one buffer and hands it to out in a single write.
void Print(std::ostream& out, const source::Manager* m, std::span<const Diagnostic> list);

}  // namespace vorn::script::diag
