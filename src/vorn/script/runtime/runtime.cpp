// Construction, linking, script types, reset and close.
#include "vorn/script/runtime/runtime.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/internal.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;

// ---- slot pool ----

int64_t slotPool::append(std::span<const vm::Value> init) {
  // Adds one block of slots_ values and returns the index of its first slot. The block is written
  // through one pointer, so it must lie inside one chunk, which relies on perChunk() being a
  // multiple of slots_. Adding a chunk does not move the existing ones, so pointers into older
  // blocks stay valid.
  const int64_t per = perChunk();
  if (n_ + slots_ > int64_t(chunks_.size()) * per) chunks_.push_back(std::make_unique<vm::Value[]>(size_t(per)));
  const int64_t base = n_;
  vm::Value* p = at(base);
  const size_t k = std::min(init.size(), size_t(slots_));
  std::copy_n(init.begin(), k, p);
  // Surplus initial values are cut and missing ones zeroed. The zeroing matters because a chunk
  // can still hold old values after assign has lowered n_.
  std::fill(p + k, p + slots_, vm::Value{});
  n_ += slots_;
  return base;
}

void slotPool::assign(std::span<const vm::Value> src) {
  const int64_t per = perChunk();
  // Rounds down to whole blocks: with 3 slots per block, 10 values give 9.
  const int64_t n = int64_t(src.size()) / slots_ * slots_;
  while (int64_t(chunks_.size()) * per < n) chunks_.push_back(std::make_unique<vm::Value[]>(size_t(per)));
  // Copies chunk by chunk, the last piece possibly short: 9 values with 6 per chunk go as 6 and 3.
  // Chunks beyond n are kept for later appends.
  for (int64_t i = 0; i < n; i += per) std::copy_n(src.begin() + i, std::min(per, n - i), chunks_[size_t(i / per)].get());
  n_ = n;
}

// The inverse of assign: flattens the used slots in index order, so that a keyframe can hold them
// in one vector.
void slotPool::copyTo(std::vector<vm::Value>& dst) const {
  dst.resize(size_t(n_));
  const int64_t per = perChunk();
  for (int64_t i = 0; i < n_; i += per) std::copy_n(chunks_[size_t(i / per)].get(), std::min(per, n_ - i), dst.begin() + i);
}

// ---- script types ----

namespace detail {

// Refuses coroutines, the four lifecycle functions and event handlers. The null check must come
// first, because the events table has null entries that a null f would match.
bool scriptType::callable(const vm::Func* f) const {
  if (f == nullptr || f->Coroutine) return false;
  if (f == ready || f == fixed || f == update || f == reloaded) return false;
  return std::find(events.begin(), events.end(), f) == events.end();
}

// Compares against the prefix plus the name without building a string: "Mover." and "Jump" match a
// stored "Mover.Jump" of length 10. The result is an index into methods, not into the module's
// functions.
int scriptType::method(std::string_view name) const {
  for (size_t i = 0; i < methods.size(); ++i) {
    const std::string& n = methods[i]->Name;
    if (n.size() == prefix.size() + name.size() && n.starts_with(prefix) && std::string_view(n).substr(prefix.size()) == name)
      return int(i);
  }
  return -1;
}

}  // namespace detail

Runtime::Runtime(Options opt)
    : opt_(std::move(opt)), log_(opt_.Log ? opt_.Log : core::log::Nop(), "script") {}

Runtime::~Runtime() { Close(); }

std::vector<std::string> Runtime::Linked() const {
  std::vector<std::string> out;
  out.reserve(types_.size());
  for (const auto& t : types_) out.push_back(t->name);
  return out;
}

// The type keeps pointers into the module's source and functions, so the module must outlive it.
// m_ must already be the machine that loaded the module, since string defaults are interned there.
std::shared_ptr<detail::scriptType> Runtime::newType(vm::Module* mod, int k) {
  const bytecode::Module& src = mod->Source();
  const bytecode::ScriptDef& d = src.Scripts[size_t(k)];
  auto t = std::make_shared<scriptType>();
  t->name = d.FullName;
  t->former = d.Former;
  t->prefix = std::string(detail::lastSegment(d.FullName)) + ".";
  t->def = &d;
  // At least one slot, so a script without fields still gets a block of its own and the pool does
  // not divide by zero.
  t->slots = std::max<int>(1, d.Slots);
  t->heap = d.HeapSlots;
  t->pause = d.Pause;
  t->init.assign(size_t(t->slots), vm::Value{});
  t->vals = slotPool(t->slots);
  // A negative or out of range index gives null, which stands for a function the script does not
  // have.
  auto fn = [&](int32_t i) -> const vm::Func* {
    return i >= 0 && size_t(i) < mod->Funcs.size() ? &mod->Funcs[size_t(i)] : nullptr;
  };
  t->ready = fn(d.Ready);
  t->fixed = fn(d.FixedUpdate);
  t->update = fn(d.Update);
  t->reloaded = fn(d.Reloaded);
  for (const auto& f : mod->Funcs)
    if (f.Script == k) t->methods.push_back(&f);
  for (const auto& f : d.Fields) {
    if (f.HasDefault && f.Slot < t->init.size()) {
      // String constants have to be interned to become values; other constants are copied as their
      // two raw words.
      if (f.Default.Kind == bytecode::ConstKind::String)
        t->init[f.Slot] = m_->Intern(f.Default.Str);
      else
        t->init[f.Slot] = vm::Value{f.Default.A, f.Default.B};
    }
    if (f.Export) {
      detail::fieldInit fi{f.Name, f.Slot, abi::Kind::Void, {}};
      if (auto tr = abi::Parse(f.Type)) {
        fi.kind = tr->Kind;
        fi.comp = tr->Name;
      }
      t->fields.push_back(std::move(fi));
    }
  }
  if (!d.Events.empty()) {
    // Sized by the event index, so linkEvents must have run before. Handlers for unknown event
    // names are passed over.
    t->events.assign(evIndex_.size(), nullptr);
    for (const auto& h : d.Events) {
      auto it = evIndex_.find(h.Name);
      if (it != evIndex_.end()) t->events[it->second] = fn(h.Func);
    }
  }
  return t;
}

void Runtime::buildTypes(std::span<vm::Module* const> loaded, detail::typeList& types, detail::typeMap& byName) {
  types.clear();
  byName.clear();
  for (vm::Module* mod : loaded) {
    for (size_t k = 0; k < mod->Source().Scripts.size(); ++k) {
      auto t = newType(mod, int(k));
      byName[t->name] = t.get();
      types.push_back(std::move(t));
    }
  }
  // Former names come in after the current ones and do not replace an entry. If one script was
  // formerly "game.B" and another is now called "game.B", the name finds the current one.
  for (const auto& t : types)
    for (const auto& f : t->former) byName.try_emplace(f, t.get());
}

// Marks an event as listened to when at least one type handles it.
void Runtime::setListen() {
  std::fill(listen_.begin(), listen_.end(), false);
  for (const auto& t : types_)
    for (size_t i = 0; i < t->events.size() && i < listen_.size(); ++i)
      if (t->events[i]) listen_[i] = true;
}

void Runtime::resetTypeStats() {
  stats_.Types.assign(types_.size(), TypeStats{});
}

// Builds the new machine to one side and swaps it in once loading, linking and publishing have
// succeeded. Reset runs first, though, so a failure after it leaves the old types and machine in
// place but without instances or a scene.
errs::Status Runtime::Link(std::span<const std::shared_ptr<const bytecode::Module>> modules) {
  if (!opt_.Bindings) return std::unexpected(errs::Plain("script runtime needs a binding registry"));
  Reset();
  vm::Options o = opt_.VM;
  if (o.MaxCallDepth <= 0) o.MaxCallDepth = 256;
  if (o.Budget == 0) o.Budget = 1'000'000;
  if (o.InitialStack <= 0) o.InitialStack = 4096;
  if (o.GCThreshold <= 0) o.GCThreshold = 1 << 20;
  auto m = std::make_unique<vm::Machine>(o);
  // The machine gets pointers into this object, so the runtime must stay at one address while the
  // machine is in use.
  m->Env = &ctx_;
  m->Comps = this;
  m->Scripts = &bridge_;
  m->Signals = &bridge_;
  const vm::Resolver resolve = opt_.Bindings->Resolver();
  std::vector<vm::Module*> loaded;
  for (const auto& mod : modules) {
    auto l = m->Load(mod, resolve);
    if (!l) return std::unexpected(l.error());
    loaded.push_back(*l);
  }
  if (auto st = m->Link(loaded); !st) return st;
  // Publishing is the last step that can fail, so a load or link error leaves the registry
  // unchanged.
  if (opt_.Schema) {
    if (auto st = Publish(*opt_.Schema, modules, &opt_.Bindings->Surface()); !st) return st;
  }
  // From here nothing fails: the new machine replaces the old one.
  co_.reset();
  sig_.reset();
  // Destroys the old machine, which is why the scheduler built on it was dropped first.
  m_ = std::move(m);
  co_ = std::make_unique<coroutine::Scheduler>(*m_);
  m_->Co = co_.get();
  co_->Self = [this](vm::InstanceID id) { return selfOf(id); };
  co_->OnFault = [this](vm::InstanceID id, const errs::Error& f) { fault(id, f); };
  sig_ = std::make_unique<signal::Registry>();
  deliverFn_ = [this](const signal::Conn& c, std::span<const vm::Value> args) { return deliver(c, args); };
  // The order matters: buildTypes needs the event index for its handler tables and the new m_ for
  // strings, and setListen reads the types just built.
  linkEvents();
  buildTypes(loaded, types_, byName_);
  setListen();
  linkComponents();
  linkHandles();
  scriptType_ = scene::scriptcomp::ScriptTypeID;
  resetTypeStats();
  gen_ = 0;
  return {};
}

// Drops the scene and the instances with their queues, but keeps the linked types and the machine.
void Runtime::Reset() {
  if (unsub_) {
    // Moved out and cleared before the call, so a nested Reset would not unsubscribe twice.
    auto u = std::move(unsub_);
    unsub_ = nullptr;
    u();
  }
  if (co_) co_->CancelAll();
  if (sig_) sig_->Reset();
  scene_ = nullptr;
  ctx_.Scene = nullptr;
  inst_.clear();
  instFree_.clear();
  update_.clear();
  fixed_.clear();
  ready_.clear();
  readyRun_.clear();
  spawn_.clear();
  always_.clear();
  whenPaused_.clear();
  evq_.clear();
  evargs_.clear();
  byNode_.clear();
  for (auto& t : types_) {
    t->vals.clear();
    t->free.clear();
    t->live = 0;
  }
  faults_.clear();
  warned_.clear();
  argTop_ = 0;
  dirty_ = false;
  elapsed_ = 0;
}

// May run more than once, as the destructor calls it again after an explicit Close; the pointers
// are then null and Reset passes over them.
void Runtime::Close() {
  Reset();
  {
    // Reset leaves the deferred work alone, so it is dropped here, under its own mutex.
    std::lock_guard lk(dmu_);
    deferred_.clear();
  }
  sig_.reset();
  co_.reset();
  m_.reset();
}

}  // namespace vorn::script::runtime
