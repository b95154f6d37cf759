#include "vorn/sdk/sdk.hpp"

#include <cstdlib>

#include "vorn/asset/builtin.hpp"

namespace vorn::sdk {

namespace mod = vorn::engine::module;

namespace {

// The identifier of a built-in asset of the asset package's table.
core::ids::AssetID sdkBuiltin(std::string_view name) {
  for (const auto& b : asset::Builtins())
    if (b.Name == name) return b.ID;
  std::abort();  // the SDK and the asset table disagree: a build of mismatched parts
}

// A native module seen as a registry module: each hook is passed on when the native
// module offers it, and succeeds or does nothing otherwise. The native hooks are found
// once, here.
class adapted final : public mod::Module {
 public:
  explicit adapted(std::shared_ptr<sdk::Module> m)
      : m_(std::move(m)),
        init_(dynamic_cast<sdk::Initer*>(m_.get())),
        attach_(dynamic_cast<sdk::WorldAttacher*>(m_.get())),
        detach_(dynamic_cast<sdk::WorldDetacher*>(m_.get())),
        shutdown_(dynamic_cast<sdk::Shutdowner*>(m_.get())),
        reconfigure_(dynamic_cast<sdk::Reconfigurer*>(m_.get())) {
    if (!attach_ || !detach_) attach_ = nullptr, detach_ = nullptr;
  }

  mod::Info Info() const override { return m_->Info(); }
  Status Register(mod::Registry& r) override {
    sdk::Registry facade(r);
    return m_->Register(facade);
  }
  Status Init(mod::InitContext& ctx) override { return init_ ? init_->Init(ctx) : Status{}; }
  Status AttachWorld(const mod::AttachContext& ctx) override { return attach_ ? attach_->AttachWorld(ctx) : Status{}; }
  void DetachWorld(const mod::AttachContext& ctx) override {
    if (detach_) detach_->DetachWorld(ctx);
  }
  void Shutdown() override {
    if (shutdown_) shutdown_->Shutdown();
  }
  Status Reconfigure(const mod::AttachContext& ctx) override {
    return reconfigure_ ? reconfigure_->Reconfigure(ctx) : Status{};
  }

 private:
  std::shared_ptr<sdk::Module> m_;
  sdk::Initer* init_;
  sdk::WorldAttacher* attach_;
  sdk::WorldDetacher* detach_;
  sdk::Shutdowner* shutdown_;
  sdk::Reconfigurer* reconfigure_;
};

}  // namespace

const core::ids::AssetID MaterialUnlit = sdkBuiltin("engine/materials/unlit");
const core::ids::AssetID MaterialAdditive = sdkBuiltin("engine/materials/additive");
const core::ids::AssetID MaterialFlash = sdkBuiltin("engine/materials/flash");
const core::ids::AssetID MaterialDissolve = sdkBuiltin("engine/materials/dissolve");
const core::ids::AssetID MaterialOutline = sdkBuiltin("engine/materials/outline");
const core::ids::AssetID MaterialPixelSnap = sdkBuiltin("engine/materials/pixelsnap");
const core::ids::AssetID MeshCube = sdkBuiltin("engine/meshes/cube");
const core::ids::AssetID MeshPlane = sdkBuiltin("engine/meshes/plane");
const core::ids::AssetID MeshSphere = sdkBuiltin("engine/meshes/sphere");
const core::ids::AssetID MeshCylinder = sdkBuiltin("engine/meshes/cylinder");

std::shared_ptr<mod::Module> Adapt(std::shared_ptr<Module> m) { return std::make_shared<adapted>(std::move(m)); }

std::vector<std::shared_ptr<mod::Module>> AdaptAll(const std::vector<std::shared_ptr<Module>>& mods) {
  std::vector<std::shared_ptr<mod::Module>> out;
  out.reserve(mods.size());
  for (const auto& m : mods) out.push_back(Adapt(m));
  return out;
}

}  // namespace vorn::sdk
