#include "vorn/script/bind/ctx.hpp"

namespace vorn::script::bind {

void Ctx::Fail(std::string msg) {
  if (!err) err = core::errs::Plain(std::move(msg));
}

void Ctx::FailErr(core::errs::Error e) {
  if (!err && e) err = std::move(e);
}

core::errs::Status Ctx::finish() {
  if (!err) return {};
  core::errs::Error e = std::move(err);
  err = core::errs::Error();
  return std::unexpected(std::move(e));
}

core::errs::Result<Ctx*> ctxOf(vm::Machine& m) {
  if (auto* p = static_cast<Ctx*>(m.Env)) return p;
  return std::unexpected(core::errs::Plain("host function called without a binding context"));
}

}  // namespace vorn::script::bind
