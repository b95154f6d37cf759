// The signal connections of one script runtime: a slot table of connections with
// generational handles, a free list and an index by source, and the emission that
// delivers a signal to a snapshot of its source's connections.
//
// Rules of this file:
//   1. Each emission delivers to the connections that matched when it started; handlers
//      may connect, disconnect and emit again meanwhile. No slot is freed while an
//      emission runs: disconnected slots are only marked dead, and the outermost
//      emission frees them, in ascending slot order, when it ends.
//   2. Slots live in a deque, so a connection handed to the delivery function stays in
//      place while handlers connect more.
//   3. Every order that can reach the free list (and so later slot numbers and the state
//      hash) is a slot or list order, never a hash-map order: bulk drops free in
//      ascending slot order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::core::rewind {
class Hasher;
}

namespace vorn::script::signal {

using InstanceID = uint32_t;

// A source of signals: kind 0 a script instance (A its id), 1 a component of a node (A
// the node handle word, B the component type), 2 a host handle object.
struct Source {
  uint8_t Kind = 0;
  uint64_t A = 0;
  uint64_t B = 0;

  // The instance of a kind-0 source; 0 for the others.
  InstanceID Instance() const { return Kind == 0 ? InstanceID(A) : 0; }
  friend bool operator==(const Source&, const Source&) = default;
};

// A host function that handles a signal in place of a script method.
using Handler = std::function<void(std::span<const vm::Value> args)>;

struct Conn {
  Source Src;
  int Sig = 0;           // the signal's index among the source's signals
  InstanceID Dst = 0;    // the handling instance; 0 for a host handler
  int Method = 0;        // the handler's index in the handling type's method table
  signal::Handler HostFn;  // absent for script handlers
  std::string Signal;
  std::string Handler;
  abi::Signature Sign;   // the signal's parameter types
};

// A connection handle; generation 0 names none.
struct Handle {
  uint32_t Index = 0;
  uint32_t Gen = 0;
  friend bool operator==(const Handle&, const Handle&) = default;
};

// What a delivery reports: whether to keep the connection, and an error that ends the
// emission.
struct Delivery {
  bool Keep = true;
  core::errs::Error Err;
};
using Deliver = std::function<Delivery(const Conn& c, std::span<const vm::Value> args)>;

namespace detail {
struct entry {
  uint32_t gen = 0;
  bool live = false;
  bool dead = false;
  Conn c;
};
struct sourceHash {
  size_t operator()(const Source& s) const noexcept {
    uint64_t h = s.A * 0x9E3779B97F4A7C15ull ^ (s.B + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full ^ s.Kind;
    return size_t(h ^ (h >> 29));
  }
};
}  // namespace detail

// A keyframe of a registry.
struct State {
  int64_t Size() const;

 private:
  friend class Registry;
  struct srcKey {
    Source src;
    int32_t n = 0;
  };
  std::vector<detail::entry> conns;
  std::vector<uint32_t> free;
  std::vector<srcKey> srcs;
  std::vector<uint32_t> idx;
  int64_t n = 0;
  int64_t hosted = 0;
};

class Registry {
 public:
  Handle Connect(Conn c);
  bool Connected(Handle h) const;
  void Disconnect(Handle h);
  // Whether some connection of the source is not disconnected.
  bool Has(const Source& src) const;
  int64_t Len() const { return n_; }

  // Delivers signal sig of src to its connections (see rule 1); the first delivery
  // error ends the emission and is returned.
  core::errs::Status Emit(const Source& src, int sig, std::span<const vm::Value> args, const Deliver& deliver);

  void DropSource(const Source& src);
  // Every connection whose source is a component of the node (handle word).
  void DropNode(uint64_t node);
  // Every connection from or to the instance.
  void DropInstance(InstanceID id);
  // Lets fn change or refuse each connection in slot order; the number refused (and
  // disconnected).
  int Rebind(const std::function<bool(Conn&)>& fn);
  void Reset();

  void Capture(State& st) const;
  void Restore(const State& st);
  void Hash(core::rewind::Hasher& h) const;

 private:
  bool current(Handle h) const {
    return h.Gen != 0 && h.Index < conns_.size() && conns_[h.Index].live && conns_[h.Index].gen == h.Gen;
  }
  void kill(uint32_t i);
  void remove(uint32_t i);
  void compact();
  void killDrop();

  struct snap {
    uint32_t idx;
    uint32_t gen;
  };

  std::deque<detail::entry> conns_;
  std::vector<uint32_t> free_;
  std::unordered_map<Source, std::vector<uint32_t>, detail::sourceHash> bySrc_;
  std::vector<snap> scratch_;
  std::vector<uint32_t> drop_;
  int depth_ = 0;
  bool pending_ = false;
  int64_t n_ = 0;
  int64_t hosted_ = 0;
};

}  // namespace vorn::script::signal
