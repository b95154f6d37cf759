/*
 * Keeps at most one failure per bound call and turns it into the call's status. finish empties the
 * slot as well, so the context can serve the next call.
 */
#include "vorn/script/bind/ctx.hpp"

namespace vorn::script::bind {

void Ctx::Fail(std::string msg) {
  if (!err_) err_ = core::errs::Plain(std::move(msg));
}

void Ctx::FailErr(core::errs::Error e) {
  if (!err_ && e) err_ = std::move(e);
}

core::errs::Status Ctx::finish() {
  if (!err_) return {};
  core::errs::Error e = std::move(err_);
  // Reset by hand, so that Failed does not depend on what the move leaves behind.
  err_ = core::errs::Error();
  return std::unexpected(std::move(e));
}

const core::errs::Error& noContext() {
  static const core::errs::Error e = core::errs::Plain("host function called without a binding context");
  return e;
}

core::errs::Result<Ctx*> ctxOf(vm::Machine& m) {
  if (Ctx* c = envCtx(m)) return c;
  return std::unexpected(noContext());
}

}  // namespace vorn::script::bind
