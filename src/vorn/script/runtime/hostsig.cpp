// Host signals: component and host-handle signal sources, host handlers, host emits and
// the script intrinsics that connect script methods to host signals.
#include <algorithm>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;
namespace lg = core::log;

namespace detail {

// The tag of a host handle type: FNV-1a 64 of its name, 1 in place of 0.
uint64_t handleTag(std::string_view name) {
  // These are the standard offset basis and prime. The xor comes before the multiply, and the cast
  // to unsigned char keeps bytes above 127 from spreading sign bits over the hash.
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h == 0 ? 1 : h;
}

// Packs the generation into the upper half of A and the index into the lower: Gen 2 and Index 5
// give 0x200000005. Generation 0 stands for no connection and becomes the zero value.
vm::Value connValue(signal::Handle h) {
  if (h.Gen == 0) return {};
  return vm::Value{uint64_t(h.Gen) << 32 | h.Index, 0};
}

// Undoes connValue(): the low 32 bits are the index, the high ones the generation. The zero value
// gives generation 0.
signal::Handle connHandle(vm::Value v) { return signal::Handle{uint32_t(v.A), uint32_t(v.A >> 32)}; }

}  // namespace detail

void Runtime::linkHandles() {
  // Relinking starts from an empty map, so handle types of earlier bindings do not linger. Script
  // values carry the tag in B, which is the key here.
  handles_.clear();
  for (const abi::HandleDef& h : opt_.Bindings->Table().HandleList())  // sorted by name
    handles_[detail::handleTag(h.Name)] = detail::hostHandle{h.Name, opt_.Bindings->Table().HandleSignals(h.Name)};
}

// Checks a source value from a script and finds its signal. For kind 1, A is the node word and B a
// row in comps_; for kind 2, A is the handle and B its type tag. A source that is gone gives the
// fault VNS6004, while a row, tag or index that does not fit the linked bindings gives a plain
// error.
errs::Result<Runtime::hostSrc> Runtime::hostSource(uint8_t kind, vm::Value v, int sig) const {
  if (v.IsZero()) return std::unexpected(vm::NewFault("VNS6004", "signal source is nil or gone"));
  if (kind == 1) {
    if (v.B >= comps_.size()) return std::unexpected(errs::Plain("component reference does not match the linked bindings"));
    const detail::compInfo& c = comps_[v.B];
    if (sig < 0 || size_t(sig) >= c.sigs.size())
      return std::unexpected(errs::Plain("signal is not part of the linked bindings"));
    const scene::NodeHandle node = detail::nodeOfWord(v.A);
    if (!scene_ || !scene_->IsAlive(node))
      return std::unexpected(vm::NewFault("VNS6004", "component reference points to a destroyed node"));
    if (!scene_->GetByType(node, c.typ))
      return std::unexpected(vm::NewFault("VNS6004", "component is no longer on the node"));
    // The component's type goes into the source, not its row, so the words match those onEvent()
    // uses to drop connections when the component is removed.
    return hostSrc{signal::Source{1, v.A, c.typ}, c.sigs[size_t(sig)].Name, c.sigs[size_t(sig)].Params};
  }
  if (kind == 2) {
    auto it = handles_.find(v.B);
    if (it == handles_.end() || sig < 0 || size_t(sig) >= it->second.sigs.size())
      return std::unexpected(errs::Plain("signal is not part of the linked bindings"));
    const abi::SignalDef& s = it->second.sigs[size_t(sig)];
    return hostSrc{signal::Source{2, v.A, v.B}, s.Name, s.Params};
  }
  return std::unexpected(errs::Plain("signal is not part of the linked bindings"));
}

// Starts from source words and not from a script value, so for kind 1 b is a component type and is
// mapped back to its row. Returns null for a dead node, a missing component or an unknown index.
// The pointer leads into comps_ or handles_ and holds only while they are unchanged.
const abi::SignalDef* Runtime::signalDef(uint8_t kind, uint64_t a, uint64_t b, int sig) const {
  if (sig < 0) return nullptr;
  if (kind == 1) {
    auto it = compByType_.find(b);
    if (it == compByType_.end()) return nullptr;
    const detail::compInfo& c = comps_[size_t(it->second)];
    if (size_t(sig) >= c.sigs.size() || !scene_) return nullptr;
    const scene::NodeHandle node = detail::nodeOfWord(a);
    if (!scene_->IsAlive(node) || !scene_->GetByType(node, c.typ)) return nullptr;
    return &c.sigs[size_t(sig)];
  }
  if (kind == 2) {
    auto it = handles_.find(b);
    if (it == handles_.end() || size_t(sig) >= it->second.sigs.size()) return nullptr;
    return &it->second.sigs[size_t(sig)];
  }
  return nullptr;
}

bool Runtime::handleAlive(uint64_t a, uint64_t b) const {
  auto hub = engine::ServiceOf<contracts::signals::Hub>(ctx_.World, "signal.hub");
  // Without a hub there is nobody to ask, and a handle counts as alive. The hub takes the type tag
  // first and the handle second.
  return !hub || hub->HandleAlive(b, a);
}

// Takes its arguments in w: the source, the target as node word and instance id, the signal index
// and the method name. The connection replaces the source in w[0].
errs::Status Runtime::connectScript(uint8_t kind, vm::Machine&, std::span<vm::Value> w) {
  auto src = hostSource(kind, w[0], int(w[2].Int()));
  if (!src) return std::unexpected(src.error());
  if (kind == 2 && !handleAlive(w[0].A, w[0].B)) {
    // A dead handle is not an error: the script gets the zero connection and goes on.
    w[0] = {};
    return {};
  }
  const vm::InstanceID owner = vm::InstanceID(w[1].B);
  // Instance ids are reused, so the node has to match too. A target kept from id 3 on one node is
  // refused after id 3 has gone to an instance on another.
  if (!live(owner) || detail::nodeWord(inst_[owner - 1].node) != w[1].A)
    return std::unexpected(errs::Plain("signal handler owner is nil or its instance is gone"));
  auto [text, ok] = m_->Str(w[3]);
  const scriptType& t = *inst_[owner - 1].typ;
  // A value that is not a string ends in the same error as an unknown method name.
  const int method = ok ? t.method(text) : -1;
  if (method < 0) return std::unexpected(errs::Plain("signal handler is not a method of the target script"));
  signal::Conn c;
  c.Src = src->src;
  c.Sig = int(w[2].Int());
  c.Dst = owner;
  c.Method = method;
  c.Signal = src->name;
  c.Handler = std::string(text);
  c.Sign = abi::Signature{src->params, abi::T(abi::Kind::Void)};
  w[0] = detail::connValue(sig_->Connect(std::move(c)));
  return {};
}

// Hands out n zeroed slots from a stack of chunks, to be given back through releaseArgs(). A
// chunk's start is the value argTop_ had when it was made. With one chunk of 64 slots and argTop_
// at 60, a request for 6 does not fit, so a chunk starts at 60 with room for 128, the largest of
// 6, 2 * 64 and 64.
std::span<vm::Value> Runtime::SignalArgs(int n) {
  if (n < 0) n = 0;
  argChunk* top = argStack_.empty() ? nullptr : &argStack_.back();
  // After releases argTop_ can lie below the start of the last chunk, where the offset would be
  // negative; that case takes a new chunk as well.
  if (!top || argTop_ < top->start || argTop_ + n > top->start + int64_t(top->data.size())) {
    // A new chunk: windows handed out from older chunks stay where they are.
    const int64_t total = top ? top->start + int64_t(top->data.size()) : 0;
    argChunk c;
    c.start = argTop_;
    c.data.resize(size_t(std::max<int64_t>({n, total * 2, 64})));
    argStack_.push_back(std::move(c));
    top = &argStack_.back();
  }
  vm::Value* p = top->data.data() + (argTop_ - top->start);
  // Slots are used again without being cleared on release, so old values have to be wiped here.
  std::fill(p, p + n, vm::Value{});
  argTop_ += n;
  return {p, size_t(n)};
}

// Keeps a count and no list of windows, so windows have to be given back in the reverse order of
// being taken. Releasing too many stops at 0.
void Runtime::releaseArgs(int n) {
  argTop_ = std::max<int64_t>(0, argTop_ - n);
  if (argTop_ == 0 && argStack_.size() > 1) {
    // Nothing is handed out: one chunk of the whole size replaces the pieces.
    const int64_t total = argStack_.back().start + int64_t(argStack_.back().data.size());
    // The total is read first because this frees the chunk it comes from. A last chunk starting at
    // 60 with 128 slots leads to one of 188.
    argStack_.clear();
    argChunk c;
    c.data.resize(size_t(total));
    argStack_.push_back(std::move(c));
  }
}

// Notes an emit in the recorder when there is one. An unknown source or index is skipped without
// an error, so recording does not hold up the emit. A handle signal is recorded with an empty node
// id, as it belongs to no node.
void Runtime::recordHost(const signal::Source& src, int sig) {
  if (!rec_ || !scene_ || sig < 0) return;
  if (src.Kind == 1) {
    auto it = compByType_.find(src.B);
    if (it == compByType_.end()) return;
    const detail::compInfo& c = comps_[size_t(it->second)];
    if (size_t(sig) >= c.sigs.size()) return;
    rec_->Add(engine::recorder::Kind::Signal, scene_->ID(detail::nodeOfWord(src.A)), {}, c.sigs[size_t(sig)].Name,
              detail::lastSegment(c.name));
  } else if (src.Kind == 2) {
    auto it = handles_.find(src.B);
    if (it == handles_.end() || size_t(sig) >= it->second.sigs.size()) return;
    rec_->Add(engine::recorder::Kind::Signal, {}, {}, it->second.sigs[size_t(sig)].Name, detail::lastSegment(it->second.name));
  }
}

void Runtime::EmitHost(uint8_t kind, uint64_t a, uint64_t b, int sig, std::span<const vm::Value> args) {
  if (sig_ && m_) {
    emits_++;
    const signal::Source src{kind, a, b};
    recordHost(src, sig);
    if (auto st = sig_->Emit(src, sig, args, deliverFn_); !st)
      log_.Error("signal re-emits itself without end, the emit is dropped", lg::F("err", st.error().Text()));
  }
  // Runs after the handlers have read the arguments, and also when nothing could be emitted,
  // because the caller took the slots before this call.
  releaseArgs(int(args.size()));
}

bool Runtime::WantsSignal(uint8_t kind, uint64_t a, uint64_t b) const {
  // Asks about the source as a whole, with no signal index, so host code can check before it takes
  // argument slots.
  return sig_ && sig_->Has(signal::Source{kind, a, b});
}

void Runtime::EndSource(uint8_t kind, uint64_t a, uint64_t b) {
  // The words have to be the ones used for connecting, since they identify the source.
  if (sig_) sig_->DropSource(signal::Source{kind, a, b});
}

// Connects a host function to a component or handle signal. Failure is the zero value and not an
// error: no signal table, an empty handler, or a source or index that signalDef() does not find.
vm::Value Runtime::ConnectHost(uint8_t kind, uint64_t a, uint64_t b, int sig, signal::Handler handler) {
  if (!sig_ || !handler) return {};
  const abi::SignalDef* d = signalDef(kind, a, b, sig);
  if (!d) return {};
  signal::Conn c;
  c.Src = signal::Source{kind, a, b};
  c.Sig = sig;
  c.HostFn = std::move(handler);
  c.Signal = d->Name;
  c.Sign = abi::Signature{d->Params, abi::T(abi::Kind::Void)};
  return detail::connValue(sig_->Connect(std::move(c)));
}

vm::Value Runtime::ConnectScriptHost(scene::NodeHandle node, std::string_view script, std::string_view signal,
                                     signal::Handler handler) {
  if (!sig_ || !handler) return {};
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return {};
  for (vm::InstanceID id : it->second) {
    if (!live(id) || inst_[id - 1].typ->name != script) continue;
    const bytecode::ScriptDef& d = *inst_[id - 1].typ->def;
    for (size_t s = 0; s < d.Signals.size(); ++s) {
      if (d.Signals[s].Name != signal) continue;
      signal::Conn c;
      // Source kind 0 is a script's own signal, named by instance id, with the last word unused.
      c.Src = signal::Source{0, id, 0};
      c.Sig = int(s);
      c.HostFn = std::move(handler);
      c.Signal = d.Signals[s].Name;
      c.Sign = abi::Signature{d.Signals[s].Params, abi::T(abi::Kind::Void)};
      return detail::connValue(sig_->Connect(std::move(c)));
    }
    // spawnNode() allows one living instance of a type per node, so there is no second one to
    // search.
    return {};
  }
  return {};
}

void Runtime::DisconnectSignal(vm::Value conn) {
  // Unpacking the zero value gives generation 0, which stands for no connection.
  if (sig_) sig_->Disconnect(detail::connHandle(conn));
}

bool Runtime::SignalConnected(vm::Value conn) const { return sig_ && sig_->Connected(detail::connHandle(conn)); }

// Stops exceptions of host handlers here, so they do not unwind through the emit. Each is logged
// and passed to OnPanic, and false reports the failure to the caller. errs::Panic is caught first
// because it is the one that brings a stack.
bool Runtime::callHost(std::span<const vm::Value> args, const signal::Conn& c) {
  std::string what, stack;
  try {
    c.HostFn(args);
    return true;
  } catch (const errs::Panic& p) {
    what = p.what();
    stack = p.Stack();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  log_.Error("signal handler panicked and is disconnected", lg::F("signal", c.Signal), lg::F("panic", what));
  if (opt_.OnPanic) opt_.OnPanic("signal " + c.Signal, what, stack);
  return false;
}

}  // namespace vorn::script::runtime
