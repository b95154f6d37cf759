// The error handle and the polymorphic node behind it. Kept apart from errs.hpp so that
// the log field type can hold an error without a header cycle.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorn::core::errs {

class Error;

// One error of any kind. Packages derive their own kinds from it (a text-format
// diagnostic, a joined error); Has and As walk any kind through Unwrap.
class Node {
 public:
  virtual ~Node() = default;
  // The error's text.
  virtual std::string Text() const = 0;
  // The single cause this error wraps, or an absent error.
  virtual Error Unwrap() const;
};

// A cheap shared handle to an error node. A default-constructed Error is "absent".
// Copies share the node: With on one copy is seen through every other, as the error is
// handed around by reference.
class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<Node> n) : n_(std::move(n)) {}

  explicit operator bool() const { return n_ != nullptr; }
  bool IsAbsent() const { return n_ == nullptr; }

  // The error's text; the empty string for an absent error.
  std::string Text() const { return n_ ? n_->Text() : std::string(); }
  // The cause; absent when there is none.
  Error Unwrap() const;

  // The code of a coded error at the head of this handle, or "".
  std::string_view Code() const;
  // The message of a coded error at the head, or "".
  std::string_view Msg() const;

  // Appends fields to a coded error and returns this same error. On any other kind of
  // error the fields are dropped. Defined in errs.hpp.
  template <class... Fs>
  Error& With(Fs&&... fields);

  // The first node of type T along the unwrap chain, or nullptr.
  template <class T>
  T* As() const;

  const std::shared_ptr<Node>& node() const { return n_; }
  friend bool operator==(const Error& a, const Error& b) { return a.n_ == b.n_; }

 private:
  std::shared_ptr<Node> n_;
};

template <class T>
T* Error::As() const {
  for (Error e = *this; e; e = e.Unwrap())
    if (auto* t = dynamic_cast<T*>(e.n_.get())) return t;
  return nullptr;
}

}  // namespace vorn::core::errs
