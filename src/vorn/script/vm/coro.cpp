// Coroutine records: made by START or Start, saved at each yield, freed when they end.
#include <memory>

#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

namespace errs = core::errs;

// Takes the last freed slot before growing cos_, and steps its generation so that handles to the
// slot's earlier coroutine stop matching.
CoHandle Machine::newCo(const Func* f, InstanceID owner) {
  uint32_t i;
  if (!cofree_.empty()) {
    i = cofree_.back();
    cofree_.pop_back();
  } else {
    i = uint32_t(cos_.size());
    cos_.emplace_back();
  }
  coroutine& c = cos_[i];
  // Zero is skipped because coLookup rejects it: after UINT32_MAX comes 1.
  c.gen = c.gen == UINT32_MAX ? 1 : c.gen + 1;
  c.live = true;
  c.canceled = false;
  c.fn = f;
  c.pc = 0;
  c.owner = owner;
  c.state = CoState::Running;
  c.regs.resize(size_t(f->Regs));
  colive_++;
  return CoHandle{i, c.gen};
}

// Frees the slot before calling Ended, so the hook finds the handle already stale and gets the
// final state as an argument.
void Machine::endCo(uint32_t index, CoState st) {
  coroutine& c = cos_[index];
  const CoHandle h{index, c.gen};
  c.live = false;
  c.fn = nullptr;
  c.state = st;
  c.canceled = false;
  // The resize in newCo keeps old elements, so without this a reused slot would start with the
  // previous coroutine's values.
  std::fill(c.regs.begin(), c.regs.end(), Value{});
  cofree_.push_back(index);
  colive_--;
  if (Co) Co->Ended(h, st);
}

const Machine::coroutine* Machine::coLookup(CoHandle h) const {
  if (h.Gen == 0 || h.Index >= cos_.size()) return nullptr;
  const coroutine& c = cos_[h.Index];
  return c.live && c.gen == h.Gen ? &c : nullptr;
}

// Runs the body at once. A handle comes back whenever no fault occurred, so it may already be
// stale if the body ended without yielding.
errs::Result<CoHandle> Machine::Start(const Func* f, std::span<Value> self, std::span<const Value> args,
                                      InstanceID owner) {
  auto refuse = [](const char* msg) {
    return std::unexpected(errs::Error(std::make_shared<Fault>("VNS6009", msg)));
  };
  if (Busy()) return refuse("the machine is already running a call");
  if (!f || !f->Coroutine || int(args.size()) != f->Params)
    return refuse("function is not a coroutine or the argument count does not match");
  if (!args.empty()) std::memmove(static_cast<void*>(stack_), args.data(), args.size() * sizeof(Value));
  for (int i = int(args.size()); i < f->Regs; i++) stack_[i] = Value{};
  const CoHandle h = newCo(f, owner);
  left_ = opt_.Budget;
  // The last field is the slot index plus one, since 0 marks a plain call: slot 0 is stored as 1,
  // and unwind subtracts the one again.
  frames_.push_back(frame{f, f->code, stack_, nullptr, self.data(), self.size(), owner, h.Index + 1});
  stats_.Calls++;
  if (errs::Error e = finish()) return std::unexpected(std::move(e));
  return h;
}

ResumeResult Machine::Resume(CoHandle h, std::span<Value> self) {
  if (Busy()) return {false, errs::Error(std::make_shared<Fault>("VNS6009", "the machine is already running a call"))};
  const coroutine* c = coLookup(h);
  // A stale handle counts as done without a fault, while a busy machine answers not done and
  // leaves the coroutine as it was.
  if (!c || c->state != CoState::Suspended) return {true, {}};
  coroutine& co = cos_[h.Index];
  std::copy(co.regs.begin(), co.regs.end(), stack_);
  co.state = CoState::Running;
  left_ = opt_.Budget;
  frames_.push_back(frame{co.fn, co.fn->code + co.pc, stack_, nullptr, self.data(), self.size(), co.owner, h.Index + 1});
  stats_.Calls++;
  if (errs::Error e = finish()) return {true, std::move(e)};
  // Looked up afresh, because the run may have ended the coroutine and given its slot to another
  // one.
  const coroutine* after = coLookup(h);
  return {!(after && after->state == CoState::Suspended), {}};
}

void Machine::Cancel(CoHandle h) {
  const coroutine* c = coLookup(h);
  if (!c) return;
  // A running coroutine may still have a frame that refers to its slot, so it is only flagged and
  // not freed here.
  if (c->state != CoState::Running)
    endCo(h.Index, CoState::Canceled);
  else
    cos_[h.Index].canceled = true;
}

std::pair<CoState, bool> Machine::CoStateOf(CoHandle h) const {
  const coroutine* c = coLookup(h);
  // Without a live record the answer is Finished and false, even after a cancel or a fault.
  if (!c) return {CoState::Finished, false};
  if (c->canceled) return {CoState::Canceled, true};
  return {c->state, true};
}

std::pair<InstanceID, bool> Machine::CoOwner(CoHandle h) const {
  const coroutine* c = coLookup(h);
  return c ? std::pair{c->owner, true} : std::pair{InstanceID(0), false};
}

// A suspended coroutine counts as running too.
bool Machine::CoRunning(Value v) const {
  const coroutine* c = coLookup(CoOf(v));
  return c && !c->canceled;
}

}  // namespace vorn::script::vm
