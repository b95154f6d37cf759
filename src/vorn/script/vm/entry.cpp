// Host entries into the machine, faults and the failure boundary.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

namespace errs = core::errs;

namespace entryDetail {

// A refusal goes straight back to the caller: it never enters fault_, has no script stack and is
// not counted in stats_.Faults.
errs::Error refusal(std::string code, std::string message) {
  return errs::Error(std::make_shared<Fault>(std::move(code), std::move(message)));
}

// Copies args into the window at base and clears the rest of a frame of regs values.
// The arguments may themselves be stack values (results of an earlier entry), so the
// copy is a move of possibly overlapping memory.
void placeArgs(Value* window, std::span<const Value> args, int regs) {
  if (!args.empty()) std::memmove(static_cast<void*>(window), args.data(), args.size() * sizeof(Value));
  for (int i = int(args.size()); i < regs; i++) window[i] = Value{};
}

}  // namespace entryDetail

// Turns whatever the host function throws into an error result, so that the caller handles a throw
// and a returned error the same way.
errs::Status Machine::CallHost(const HostFunc& fn, std::span<Value> window) {
  try {
    return fn.Call(fn.Ctx, *this, window);
  } catch (const HeapFull& h) {
    return std::unexpected(entryDetail::refusal("VNS6001", h.what()));
  } catch (const errs::Panic& p) {
    return std::unexpected(hostPanicFault(p.what(), p.Stack()));
  } catch (...) {
    // The throw site is gone by now: the stack is this boundary's, under the call.
    return std::unexpected(hostPanicFault(errs::DescribeCurrentException(), errs::CurrentStack()));
  }
}

// The first fault wins; later ones are dropped until takeFault empties fault_. It must run before
// unwind, because the stack is read from the frames still in place.
void Machine::raise(std::string_view code, std::string message) {
  if (fault_) return;
  auto f = std::make_shared<Fault>(std::string(code), std::move(message));
  f->Stack.reserve(frames_.size());
  for (size_t i = frames_.size(); i-- > 0;) {
    const frame& fr = frames_[i];
    // The saved position is already past the instruction being run, so one is taken off: position
    // 2 reports the line of word 1. Position 0 stays at 0.
    const int64_t pc = fr.pc();
    f->Stack.push_back(FrameInfo{fr.f->Name, fr.f->File, int64_t(fr.f->src->Line(pc > 0 ? pc - 1 : 0))});
  }
  fault_ = errs::Error(std::move(f));
  stats_.Faults++;
}

// The frame's position is stored first because raise reads it for the line. A Fault in the error,
// even a wrapped one, keeps its code and message, but the stack is built anew from this machine's
// frames.
void Machine::trapErr(size_t fr, const uint32_t* resume, const errs::Error& err) {
  frames_[fr].ip = resume;
  if (const Fault* f = err.As<Fault>())
    raise(f->Code, f->Message);
  else
    raise("VNS6010", err.Text());
}

// Call this only from inside a catch handler: the bare throw rethrows the current exception, and
// without one the program terminates.
void Machine::recoverHost() {
  try {
    throw;
  } catch (const HeapFull& h) {
    raise("VNS6001", h.what());
  } catch (const errs::Panic& p) {
    raise("VNS6002", std::string("native binding panicked: ") + p.what());
    // raise may have kept an earlier fault, so the host stack is added only to a VNS6002 fault
    // that has no Detail yet.
    if (Fault* f = fault_.As<Fault>(); f && f->Code == "VNS6002" && f->Detail.empty()) f->Detail = p.Stack();
  } catch (...) {
    raise("VNS6002", "native binding panicked: " + errs::DescribeCurrentException());
    if (Fault* f = fault_.As<Fault>(); f && f->Code == "VNS6002" && f->Detail.empty()) f->Detail = errs::CurrentStack();
  }
}

void Machine::exec(size_t depth) {
  // A count and not a flag, because Invoke can enter exec again from a host function, and the
  // inner exit must not disarm the heap for the outer call.
  heap_.armed++;
  try {
    run(depth);
  } catch (...) {
    recoverHost();
  }
  heap_.armed--;
}

errs::Error Machine::takeFault() {
  errs::Error f = std::move(fault_);
  fault_ = errs::Error();
  return f;
}

// Pops from the top, so a coroutine ends before the one that started it. Suspended coroutines have
// no frame here and survive.
void Machine::unwind(size_t depth) {
  while (frames_.size() > depth) {
    const uint32_t co = frames_.back().co;
    if (co != 0 && cos_[co - 1].live) endCo(co - 1, CoState::Faulted);
    frames_.pop_back();
  }
}

errs::Error Machine::finish() {
  exec(0);
  // Added once per outermost entry; nested Invoke calls draw on the same left_ and are covered by
  // this difference.
  stats_.Instructions += opt_.Budget - left_;
  errs::Error f;
  if (fault_) {
    f = takeFault();
    unwind(0);
  }
  frames_.clear();
  return f;
}

// The returned span points into stack_, so the next entry overwrites it; copy the values to keep
// them.
errs::Result<std::span<const Value>> Machine::CallAs(const Func* f, std::span<Value> self,
                                                     std::span<const Value> args, InstanceID owner) {
  if (Busy()) return std::unexpected(entryDetail::refusal("VNS6009", "the machine is already running a call"));
  if (!f || f->Coroutine || int(args.size()) != f->Params)
    return std::unexpected(
        entryDetail::refusal("VNS6009", "function is missing, is a coroutine or the argument count does not match"));
  entryDetail::placeArgs(stack_, args, f->Regs);
  left_ = opt_.Budget;
  frames_.push_back(frame{f, f->code, stack_, stack_, self.data(), self.size(), owner, 0});
  stats_.Calls++;
  if (errs::Error e = finish()) return std::unexpected(std::move(e));
  return std::span<const Value>(stack_, size_t(f->Results));
}

errs::Status Machine::Invoke(const Func* f, std::span<Value> self, std::span<const Value> args, InstanceID owner) {
  if (!f || f->Coroutine || int(args.size()) != f->Params)
    return std::unexpected(
        entryDetail::refusal("VNS6009", "handler is missing, is a coroutine or its argument count does not match"));
  // An idle machine gets a full budget through CallAs, while a nested call goes on with what the
  // running one has left.
  if (!Busy()) {
    auto r = CallAs(f, self, args, owner);
    if (!r) return std::unexpected(r.error());
    return {};
  }
  if (int64_t(frames_.size()) >= opt_.MaxCallDepth)
    return std::unexpected(entryDetail::refusal("VNS6003", "call depth exceeds " + std::to_string(opt_.MaxCallDepth)));
  const size_t depth = frames_.size();
  const frame& top = frames_.back();
  // The new window starts just past the running frame's registers, so the handler cannot overwrite
  // them.
  Value* base = top.R + top.f->Regs;
  entryDetail::placeArgs(base, args, f->Regs);
  frames_.push_back(frame{f, f->code, base, base, self.data(), self.size(), owner, 0});
  stats_.Calls++;
  exec(depth);
  if (fault_) {
    errs::Error e = takeFault();
    // Only frames above depth go. The interrupted call stays intact, and with fault_ emptied it
    // can continue if the host function drops the error.
    unwind(depth);
    return std::unexpected(std::move(e));
  }
  return {};
}

}  // namespace vorn::script::vm
