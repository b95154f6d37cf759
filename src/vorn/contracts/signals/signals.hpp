// The signal hub through which component signals reach the script handlers connected to
// them. The scripting module publishes it in a world under "signal.hub".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/contracts/nodes.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::contracts::signals {

// The key of a signal source. Kind 0 is a script signal (A the emitting instance); kind 1
// a component signal: A holds the node handle (index in the low 32 bits, generation in
// the high 32 bits) and B the component's type identity; kind 2 a host handle signal: A
// the handle's value, B the handle type's key (HandleTypeKey).
struct Source {
  uint8_t Kind = 0;
  uint64_t A = 0;
  uint64_t B = 0;

  friend bool operator==(const Source&, const Source&) = default;
};

// The script values of one emission: emitters fill it through the script value codecs
// and hand it back to the hub that gave it out.
using ArgList = std::vector<script::vm::Value>;

// A host handler of a signal: called with the emission's values.
using Handler = std::function<void(std::span<const script::vm::Value> args)>;
// Tells whether a host handle of one type is still alive.
using Liveness = std::function<bool(uint64_t handle)>;

// The key of a host handle type: the 64-bit FNV-1a hash of its name, 0 replaced by 1.
inline uint64_t HandleTypeKey(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= uint8_t(c);
    h *= 0x100000001b3ull;
  }
  return h ? h : 1;
}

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
  // Stores the liveness test of a handle type (none removes it); HandleAlive asks it.
  virtual void Probe(uint64_t typ, Liveness fn) { (void)typ, (void)fn; }
  // Connects a host handler to a signal of a component (kind 1) or host handle (kind 2)
  // source; the connection, or the zero value when there is no such signal.
  virtual script::vm::Value Connect(const Source& src, int signal, Handler h) {
    (void)src, (void)signal, (void)h;
    return {};
  }
  // Connects a host handler to the named signal of a node's script (exact full name).
  virtual script::vm::Value ConnectScript(NodeHandle node, std::string_view script, std::string_view signal, Handler h) {
    (void)node, (void)script, (void)signal, (void)h;
    return {};
  }
  virtual bool Connected(script::vm::Value conn) {
    (void)conn;
    return false;
  }
  virtual void Disconnect(script::vm::Value conn) { (void)conn; }
  // Drops every connection of a source that will not emit again.
  virtual void End(const Source& src) { (void)src; }

 protected:
  // The number of connected handlers, kept by the implementation.
  uint64_t connected_ = 0;
};

}  // namespace vorn::contracts::signals
