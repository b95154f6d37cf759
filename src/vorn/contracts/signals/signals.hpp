// The signal hub through which component signals reach the script handlers connected to
// them. The scripting module publishes it in a world under "signal.hub".
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/script/vm/value.hpp"

namespace vorn::contracts::signals {

// The key of a signal source. Kind 1 is a component signal: A holds the node handle
// (index in the low 32 bits, generation in the high 32 bits) and B the component's type
// identity.
struct Source {
  uint8_t Kind = 0;
  uint64_t A = 0;
  uint64_t B = 0;

  friend bool operator==(const Source&, const Source&) = default;
};

// The script values of one emission: emitters fill it through the script value codecs
// and hand it back to the hub that gave it out.
using ArgList = std::vector<script::vm::Value>;

// Implementations name this contract when they are stored as a world service
// (`using vorn_contracts = engine::Contracts<signals::Hub>;`) and keep the count of
// connected handlers up to date, so that an emission nobody listens to costs one load and
// a compare.
class Hub {
 public:
  virtual ~Hub() = default;
  // Whether any handler is connected to any source.
  bool Listening() const { return connected_ != 0; }
  // Whether any handler is connected to the source.
  virtual bool Wants(const Source& src) = 0;
  // The hub's reusable list of n script values for one emission.
  virtual ArgList& Args(int n) = 0;
  // Delivers the emission to the handlers connected to that source and signal.
  virtual void Emit(const Source& src, int signal, ArgList& args) = 0;
  // Whether a host handle of the handle type with that tag is still alive; true when
  // nothing can tell.
  virtual bool HandleAlive(uint64_t typ, uint64_t handle) {
    (void)typ;
    (void)handle;
    return true;
  }

 protected:
  // The number of connected handlers, kept by the implementation.
  uint64_t connected_ = 0;
};

}  // namespace vorn::contracts::signals
