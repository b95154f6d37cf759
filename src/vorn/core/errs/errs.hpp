// The engine's error value: a dotted code that programs test, a message for people,
// named fields for context and an optional cause. Operations return Result<T> or Status.
#pragma once

#include <exception>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/node.hpp"
#include "vorn/core/log/field.hpp"

namespace vorn::core::errs {

// A dotted error code such as "vfs.not_found". Codes are static text, a literal or a
// constant with static storage, so an error keeps a view of its code and never copies
// it; the constructor runs at compile time, which refuses text that could go away.
class Code {
 public:
  consteval Code(const char* s) : s_(s) {}
  consteval Code(std::string_view s) : s_(s) {}

  constexpr std::string_view View() const { return s_; }
  constexpr operator std::string_view() const { return s_; }
  friend constexpr bool operator==(Code a, std::string_view b) { return a.s_ == b; }

 private:
  std::string_view s_;
};

using Field = log::Field;
using log::F;

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The coded error record.
class Coded final : public Node {
 public:
  Coded(errs::Code code, std::string msg, Error cause, std::vector<Field> fields)
      : Code(code), Msg(std::move(msg)), Cause(std::move(cause)), Fields(std::move(fields)) {}

  std::string Text() const override;
  Error Unwrap() const override { return Cause; }

  errs::Code Code;
  std::string Msg;
  Error Cause;
  std::vector<Field> Fields;
};

// A plain error of text only, for failures of outside code that carry no code.
Error Plain(std::string text);
// A plain error whose text is given in full (it usually ends with the cause's text) and
// which keeps the cause attached, so Has and As still find it.
Error Plain(std::string text, Error cause);

// A new coded error without a cause.
template <class... Fs>
Error New(Code code, std::string msg, Fs&&... fields) {
  std::vector<Field> fs;
  fs.reserve(sizeof...(Fs));
  (fs.push_back(Field(std::forward<Fs>(fields))), ...);
  return Error(std::make_shared<Coded>(code, std::move(msg), Error(), std::move(fs)));
}

// A new coded error wrapping a cause.
template <class... Fs>
Error Wrap(Code code, std::string msg, Error cause, Fs&&... fields) {
  std::vector<Field> fs;
  fs.reserve(sizeof...(Fs));
  (fs.push_back(Field(std::forward<Fs>(fields))), ...);
  return Error(std::make_shared<Coded>(code, std::move(msg), std::move(cause), std::move(fs)));
}

// Whether the chain starting at err holds a coded error with exactly this code.
bool Has(const Error& err, std::string_view code);

// Several errors as one; the text is their texts one per line. A joined error has no
// single cause, so Has does not look inside it; Errors() lists the parts.
class Joined final : public Node {
 public:
  explicit Joined(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Text() const override;
  const std::vector<Error>& Errors() const { return errs_; }

 private:
  std::vector<Error> errs_;
};
// Joins the present errors; absent when none is present, the error itself when one is.
Error Join(std::vector<Error> errs);

// The exception for faults (a panic): carries a message and the stack where it was
// thrown, since a catch block only sees the catch site. Caught only at the boundaries
// that isolate a fault.
class Panic : public std::exception {
 public:
  explicit Panic(std::string msg);
  const char* what() const noexcept override { return msg_.c_str(); }
  // The symbolised stack of the throw site, one frame a line.
  std::string Stack() const;

 private:
  std::string msg_;
  std::vector<void*> frames_;
};

// The text of a caught exception of any kind: a Panic's message, what() of a standard
// exception, or "unknown exception".
std::string DescribeCurrentException();
// The symbolised stack of the calling thread, one frame a line.
std::string CurrentStack();

template <class... Fs>
Error& Error::With(Fs&&... fields) {
  if (auto* c = dynamic_cast<Coded*>(n_.get())) {
    (c->Fields.push_back(Field(std::forward<Fs>(fields))), ...);
  }
  return *this;
}

}  // namespace vorn::core::errs
