// Coroutine passes, the host waker, host calls into script methods, and the signal bridge
// between the machine, the signal registry and script handlers.
#include <algorithm>

#include "vorn/engine/context.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;

// ---- coroutines ----

void Runtime::Coroutines(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  // Set before the frame step, since scripts resumed there run with this context.
  ctx_.Dt = float(ctx.Dt);
  co_->Frame(float(ctx.Dt));
  collectCheck();
}

void Runtime::CoroutinesUnscaled(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  // Without a time source in the context, the ordinary step is used in place of the unscaled one.
  co_->Unscaled(float(ctx.Time ? ctx.Unscaled : ctx.Dt));
  collectCheck();
}

// Makes the instance current and returns its window. The previous Node and Self are not restored
// here. Instance IDs start at 1, hence the index id - 1, and an instance that is not running
// leaves the context untouched.
std::pair<std::span<vm::Value>, bool> Runtime::selfOf(vm::InstanceID id) {
  if (!live(id) || inst_[id - 1].state != StateRunning) return {{}, false};
  ctx_.Node = inst_[id - 1].node;
  ctx_.Self = id;
  return {window(id), true};
}

void Runtime::Complete(uint64_t typ, uint64_t id) {
  if (co_) co_->Complete(typ, id);
}

coroutine::Stats Runtime::CoStats() const { return co_ ? co_->Stats() : coroutine::Stats{}; }

int Runtime::CancelChanged(const std::function<bool(std::string_view)>& changed) {
  if (!co_) return 0;
  // Coroutines whose owner is gone are cancelled as well; the liveness test must come first
  // because it guards the index.
  return co_->CancelTypes([&](vm::InstanceID owner) { return !live(owner) || changed(inst_[owner - 1].typ->name); });
}

// ---- signal delivery ----

int Runtime::RebindSignals() {
  if (!sig_) return 0;
  return sig_->Rebind([this](signal::Conn& c) { return rebind(c); });
}

// Looks up signal and handler again by their stored names and refreshes the indexes in the
// connection. False means that the two no longer fit together. Sig may already be updated when a
// later check fails.
bool Runtime::rebind(signal::Conn& c) {
  int slots = 0;
  if (c.Src.Kind != 0) {
    const abi::Table& table = opt_.Bindings->Table();
    // A parameter can take more than one slot, so the handler is matched by the slot total and not
    // by the number of parameters.
    for (const auto& p : c.Sign.Params) slots += table.Slots(p);
  } else {
    const vm::InstanceID src = vm::InstanceID(c.Src.A);
    if (!live(src)) return false;
    const bytecode::ScriptDef& d = *inst_[src - 1].typ->def;
    const int s = d.Signal(c.Signal);
    if (s < 0) return false;
    const auto& params = d.Signals[size_t(s)].Params;
    // The parameter types must match one by one; an equal slot total alone would let a changed
    // signature through.
    if (params.size() != c.Sign.Params.size() || !std::equal(params.begin(), params.end(), c.Sign.Params.begin()) ||
        c.Sign.Result.Kind != abi::Kind::Void)
      return false;
    c.Sig = s;
    slots = d.Signals[size_t(s)].Slots;
  }
  // A host function has no script method to look up, so a valid source is enough.
  if (c.HostFn) return true;
  if (!live(c.Dst)) return false;
  const scriptType& t = *inst_[c.Dst - 1].typ;
  const int m = t.method(c.Handler);
  if (m < 0) return false;
  const vm::Func* f = t.methods[size_t(m)];
  if (!t.callable(f) || f->Results != 0 || f->Params != slots) return false;
  c.Method = m;
  return true;
}

// The first field is false when the target instance or its method no longer exists. The second
// carries an error for the emitter and is mostly empty.
signal::Delivery Runtime::deliver(const signal::Conn& c, std::span<const vm::Value> args) {
  if (c.HostFn) return {callHost(args, c), {}};
  if (!live(c.Dst)) return {false, {}};
  instance& in = inst_[c.Dst - 1];
  // A target that exists but is not running misses the signal, yet still counts as delivered.
  if (in.state != StateRunning) return {true, {}};
  if (c.Method < 0 || size_t(c.Method) >= in.typ->methods.size()) return {false, {}};
  handlers_++;
  // A signal can be emitted from inside another script's call, so the caller's Node and Self are
  // saved and put back, also when the handler fails.
  const scene::NodeHandle node = ctx_.Node;
  const uint32_t self = ctx_.Self;
  ctx_.Node = in.node;
  ctx_.Self = c.Dst;
  auto st = m_->Invoke(in.typ->methods[size_t(c.Method)], window(c.Dst), args, c.Dst);
  ctx_.Node = node;
  ctx_.Self = self;
  if (!st) {
    const vm::Fault* f = st.error().As<vm::Fault>();
    // This one code is passed back to the emitter. Any other failure is charged to the receiving
    // instance, and the emitter sees success.
    if (f && f->Code == "VNS6003") return {true, st.error()};
    fault(c.Dst, st.error());
  }
  return {true, {}};
}

// ---- the machine's Scripts and Signals hooks ----

vm::InstanceID Runtime::resolveRef(vm::Value ref, std::string_view name) const {
  const vm::InstanceID id = vm::InstanceID(ref.B);
  if (!live(id)) return 0;
  const instance& in = inst_[id - 1];
  // The ID alone is not enough: script name and node must match too, or the reference counts as
  // stale.
  if (in.typ->name != name || detail::nodeWord(in.node) != ref.A) return 0;
  return id;
}

errs::Result<vm::Value> bridge::Find(vm::Value node, std::string_view script) {
  const scene::NodeHandle h = detail::nodeOfWord(node.A);
  // A dead node is an error, whereas a living node without the script gives an empty value.
  if (!r.scene_ || !r.scene_->IsAlive(h)) return std::unexpected(errs::Plain("node reference is nil or destroyed"));
  auto it = r.byNode_.find(node.A);
  if (it == r.byNode_.end()) return vm::Value{};
  for (vm::InstanceID id : it->second)
    if (r.live(id) && r.inst_[id - 1].typ->name == script) return vm::Value{node.A, id};
  return vm::Value{};
}

vm::InstanceView bridge::Instance(vm::Value ref, std::string_view script) {
  const vm::InstanceID id = r.resolveRef(ref, script);
  if (id == 0) return {};
  return vm::InstanceView{r.window(id), id, true};
}

errs::Status bridge::Emit(vm::InstanceID owner, int sig, std::span<const vm::Value> args) {
  r.emits_++;
  // Recording is optional and separate from delivery; the emit below happens either way.
  if (r.live(owner) && r.rec_ && r.scene_) {
    const auto& in = r.inst_[owner - 1];
    const auto& sigs = in.typ->def->Signals;
    // An index outside the signal table is recorded with an empty name.
    const std::string_view name = sig >= 0 && size_t(sig) < sigs.size() ? std::string_view(sigs[size_t(sig)].Name) : "";
    r.rec_->Add(engine::recorder::Kind::Signal, r.scene_->ID(in.node), {}, name,
                std::string_view(in.typ->prefix).substr(0, in.typ->prefix.size() - 1));
  }
  return r.sig_->Emit(signal::Source{0, owner, 0}, sig, args, r.deliverFn_);
}

errs::Result<vm::Value> bridge::Connect(vm::Value source, vm::Value target, const vm::Connect& c) {
  const vm::InstanceID src = r.resolveRef(source, c.Source);
  if (src == 0) return std::unexpected(errs::Plain("signal source is nil or its instance is gone"));
  const vm::InstanceID dst = r.resolveRef(target, c.Target);
  if (dst == 0) return std::unexpected(errs::Plain("signal handler owner is nil or its instance is gone"));
  const auto& methods = r.inst_[dst - 1].typ->methods;
  // The handler is matched by function identity, and its position becomes the method index.
  auto it = std::find(methods.begin(), methods.end(), c.Handler);
  if (it == methods.end()) return std::unexpected(errs::Plain("signal handler is not a method of the target script"));
  const auto& sigs = r.inst_[src - 1].typ->def->Signals;
  signal::Conn conn;
  conn.Src = signal::Source{0, src, 0};
  conn.Sig = c.Signal;
  conn.Dst = dst;
  conn.Method = int(it - methods.begin());
  // Both names are stored beside the indexes so that rebind can find signal and handler again.
  conn.Signal = c.SignalName;
  conn.Handler = std::string(detail::lastSegment(c.Handler->Name));
  conn.Sign.Result = abi::T(abi::Kind::Void);
  if (c.Signal >= 0 && size_t(c.Signal) < sigs.size()) conn.Sign.Params = sigs[size_t(c.Signal)].Params;
  return detail::connValue(r.sig_->Connect(std::move(conn)));
}

void bridge::Disconnect(vm::Value conn) { r.sig_->Disconnect(detail::connHandle(conn)); }

bool bridge::Connected(vm::Value conn) { return r.sig_->Connected(detail::connHandle(conn)); }

// ---- host calls into scripts ----

std::optional<MethodRef> Runtime::Method(scene::NodeHandle node, std::string_view name, int count) const {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return std::nullopt;
  for (vm::InstanceID id : it->second) {
    const instance& in = inst_[id - 1];
    if (in.state != StateRunning || in.base < 0) continue;
    const int m = in.typ->method(name);
    if (m < 0) continue;
    const vm::Func* f = in.typ->methods[size_t(m)];
    if (!in.typ->callable(f) || f->Params != count) continue;
    return MethodRef{node, id, m, gen_};
  }
  return std::nullopt;
}

bool Runtime::CallMethod(const MethodRef& ref, std::span<const vm::Value> args) {
  // A reference taken under another generation is refused, since its instance and method indexes
  // may now mean something else.
  if (!m_ || ref.Gen != gen_) return false;
  if (ref.Instance == 0 || ref.Instance > inst_.size()) return false;
  const instance& in = inst_[ref.Instance - 1];
  if (in.state != StateRunning || in.base < 0 || !(in.node == ref.Node)) return false;
  if (!in.typ || ref.Index < 0 || size_t(ref.Index) >= in.typ->methods.size()) return false;
  // No call is started while the machine is already executing.
  if (m_->Busy()) return false;
  call(ref.Instance, in.typ->methods[size_t(ref.Index)], args);
  // The state is read again after the call, so an instance that stopped running during it yields
  // false.
  return inst_[ref.Instance - 1].state == StateRunning;
}

}  // namespace vorn::script::runtime
