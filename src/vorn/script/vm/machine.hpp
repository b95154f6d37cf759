// The parts of the script machine that host code uses around a host call: the
// environment slot through which host functions find their binding context, the static
// string table and the heap strings that host values are written into, and the one
// entry through which the machine calls a host function.
//
// Failure boundary: every call of a host function goes through CallHost. Nothing the
// host code throws passes it; the throw becomes a fault of the calling script and the
// machine carries on.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::vm {

class Machine;

// A function the engine exposes to scripts: it receives the machine and the caller's
// register window (arguments in, results out) and returns an error or nothing.
using HostFunc = std::function<core::errs::Status(Machine& m, std::span<Value> window)>;

class Machine {
 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Host data the owner installs for its host functions (the binding context).
  std::any Env;

  // Calls fn with the register window of the calling script. An error fn returns comes
  // back unchanged. A throw (an errs::Panic, a standard exception or anything else)
  // stops here and comes back as a VNS6002 fault, "native binding panicked: " and the
  // failure's text, with the host stack in its Detail: the panic's own throw site, or
  // for other exceptions the stack at this boundary. The machine's state is untouched by
  // such a failure, so it takes the next call as usual.
  core::errs::Status CallHost(const HostFunc& fn, std::span<Value> window);

  // The text of a string value and whether the value is one: A = 0 is the empty text; a
  // static string or a live heap string gives its text; anything else gives "" and false.
  // The view is good until the next string is made.
  std::pair<std::string_view, bool> Str(Value v) const;
  // The static string of a text, made once; the empty text gives the zero value.
  Value Intern(std::string_view s);
  // A new heap string; the empty text gives the zero value and allocates nothing.
  Value NewString(std::string_view s);

  // Live heap objects.
  int64_t Live() const { return live_; }

 private:
  struct object {
    uint32_t gen = 0;
    bool live = false;
    std::string s;
  };

  std::vector<object> objs_;
  std::vector<uint32_t> free_;
  int64_t live_ = 0;
  std::deque<std::string> statics_;  // a deque keeps the texts in place as it grows
  std::unordered_map<std::string_view, Value> interned_;
};

}  // namespace vorn::script::vm
