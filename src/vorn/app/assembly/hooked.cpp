#include "vorn/app/assembly/hooked.hpp"

#include <string>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"

namespace vorn::app::assembly {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace hookeddetail {

class hooked final : public module::Module,
                     public module::Initer,
                     public module::WorldAttacher,
                     public module::Reconfigurer,
                     public module::Shutdowner,
                     public module::Wrapper {
 public:
  hooked(std::shared_ptr<module::Module> inner, std::shared_ptr<const module::EditorHook> hook)
      : inner_(std::move(inner)),
        hook_(std::move(hook)),
        initer_(dynamic_cast<module::Initer*>(inner_.get())),
        attacher_(dynamic_cast<module::WorldAttacher*>(inner_.get())),
        reconf_(dynamic_cast<module::Reconfigurer*>(inner_.get())),
        shut_(dynamic_cast<module::Shutdowner*>(inner_.get())) {}

  errs::Status AttachWorld(const module::AttachContext& ctx) override {
    return attacher_ ? attacher_->AttachWorld(ctx) : errs::Status{};
  }
  void DetachWorld(const module::AttachContext& ctx) override {
    if (attacher_) attacher_->DetachWorld(ctx);
  }
  module::Info Info() const override { return inner_->Info(); }
  errs::Status Init(module::InitContext& ctx) override { return initer_ ? initer_->Init(ctx) : errs::Status{}; }
  errs::Status Reconfigure(const module::AttachContext& ctx) override {
    return reconf_ ? reconf_->Reconfigure(ctx) : errs::Status{};
  }
  errs::Status Register(module::Registry& r) override {
    if (auto ok = inner_->Register(r); !ok) return ok;
    r.Editor(hook_);
    return {};
  }
  void Shutdown() override {
    if (shut_) shut_->Shutdown();
  }
  std::shared_ptr<module::Module> Unwrap() const override { return inner_; }

 private:
  std::shared_ptr<module::Module> inner_;
  std::shared_ptr<const module::EditorHook> hook_;
  module::Initer* initer_;
  module::WorldAttacher* attacher_;
  module::Reconfigurer* reconf_;
  module::Shutdowner* shut_;
};

}  // namespace hookeddetail

std::shared_ptr<module::Module> NewHooked(std::shared_ptr<module::Module> inner,
                                          std::shared_ptr<const module::EditorHook> hook) {
  return std::make_shared<hookeddetail::hooked>(std::move(inner), std::move(hook));
}

}  // namespace vorn::app::assembly
