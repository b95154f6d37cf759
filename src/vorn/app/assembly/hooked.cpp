/*
 * Wraps a module so that its editor part is registered along with it. The wrapper takes the
 * module's place in a module list and passes the calls of the contract on to it; Register alone
 * does more, adding the hook. The wrapper's own state is two shared pointers, set once at
 * construction.
 */
#include "vorn/app/assembly/hooked.hpp"

#include <string>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"

namespace vorn::app::assembly {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace hookeddetail {

// The wrapped module with an editor hook registered after its own declarations; every
// other part of the contract is the wrapped module's.
class hooked final : public module::Module {
 public:
  // The inner module must not be null, because the forwarding methods use it without a check.
  hooked(std::shared_ptr<module::Module> inner, std::shared_ptr<const module::EditorHook> hook)
      : inner_(std::move(inner)), hook_(std::move(hook)) {}

  module::Info Info() const override { return inner_->Info(); }
  // Registers the module first and returns its error at once if that fails, so a module that was
  // refused leaves no editor hook in the registry.
  errs::Status Register(module::Registry& r) override {
    if (auto ok = inner_->Register(r); !ok) return ok;
    r.Editor(hook_);
    return {};
  }
  errs::Status Init(module::InitContext& ctx) override { return inner_->Init(ctx); }
  errs::Status Reconfigure(const module::AttachContext& ctx) override { return inner_->Reconfigure(ctx); }
  void Shutdown() override { inner_->Shutdown(); }
  errs::Status AttachWorld(const module::AttachContext& ctx) override { return inner_->AttachWorld(ctx); }
  void DetachWorld(const module::AttachContext& ctx) override { inner_->DetachWorld(ctx); }
  // Gives callers the real module, which they need when they look for its concrete type: a cast of
  // the wrapper itself would not find it.
  std::shared_ptr<module::Module> Unwrap() const override { return inner_; }
  std::string PackagePath() const override { return inner_->PackagePath(); }
  std::string IconDir() const override { return inner_->IconDir(); }

 private:
  // Shared ownership keeps the module alive for as long as the wrapper is in use.
  std::shared_ptr<module::Module> inner_;
  std::shared_ptr<const module::EditorHook> hook_;
};

}  // namespace hookeddetail

// The concrete class stays private to this source file, so callers hold it through the module
// interface.
std::shared_ptr<module::Module> NewHooked(std::shared_ptr<module::Module> inner,
                                          std::shared_ptr<const module::EditorHook> hook) {
  return std::make_shared<hookeddetail::hooked>(std::move(inner), std::move(hook));
}

}  // namespace vorn::app::assembly
