// The camera module: identity, registration, the accessibility reader, the world
// services of play worlds and the per-frame system "camera.update".
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::camera {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace {

// Ties the camera service to the engine. Register sets up types, the frame system and the script
// library; Init fills one settings reader that the services share; AttachWorld gives a play world
// its Service and DetachWorld takes it away. Each frame the system finds that service through Of
// and passes it the time, and worlds without one are skipped.
constexpr std::string_view kCameraService = "camera.service";

struct camUpdateSystem final : engine::System {
  void Run(engine::Context& c) override {
    Service* s = Of(c.World);
    if (!s) return;
    float game = float(c.Dt), real = float(c.Unscaled);
    // With a clock, its game and real spans replace the plain context deltas, so the two times can
    // run apart.
    if (c.Time) {
      game = float(c.Time->Span(core::clock::Game).Delta);
      real = float(c.Time->Span(core::clock::Real).Delta);
    }
    s->Update(game, real);
  }
};

}  // namespace

// The hub's probe and the wakers of waiting coroutines go by this key, so the name must match the
// one script.cpp binds the handle's methods under.
uint64_t BlendTypeKey() {
  static const uint64_t key = contracts::signals::HandleTypeKey("vorn/camera.Blend");
  return key;
}

std::pair<bool, float> access::read() {
  if (!store) return {false, 1.0f};
  // Keys are looked up on first use and kept; while a key is still 0 the lookup is repeated on the
  // next read. Without a key, shake stays at scale 1 and motion is not reduced.
  if (shake == 0 && !shakeID.empty()) shake = store->Key(shakeID);
  if (reduced == 0 && !reducedID.empty()) reduced = store->Key(reducedID);
  const float scale = shake == 0 ? 1.0f : float(store->Float(shake));
  const bool off = reduced != 0 && store->Bool(reduced);
  return {off, scale};
}

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

module::Info Module::Info() const {
  return module::Info{.ID = "camera",
                      .Version = std::string(engine::Version),
                      .Requires = {"script"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Cameras 2D",
                      .DocsOrder = 45,
                      .DocsIcon = "comp.vcam",
                      .DocsGroup = "",
                      .Codes = {"CAM001", "CAM002", "CAM003", "CAM004"}};
}

void registerDocs(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
}

errs::Status Module::Register(module::Registry& r) {
  if (auto ok = registerTypes(r); !ok) return ok;
  // Runs in paused frames too, which lets real-time blends move on while game time stands still.
  r.System(engine::SystemDesc{.ID = "camera.update",
                              .Phase = engine::Phase::PostUpdate,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<camUpdateSystem>()});
  if (r.Bindings()) installScript(r.ScriptModule("vorn/camera"));
  registerDocs(r);
  return {};
}

errs::Status Module::Init(module::InitContext& ctx) {
  // Reset in place: the services of live worlds keep pointing at this reader.
  *acc = access{};
  acc->store = ctx.Settings;
  // Each matching provision overwrites both IDs, so the last one wins.
  for (const module::Provision& p : ctx.Provided(contracts::camera2d::AccessibilityKind)) {
    const auto* a = p.Value.Ptr<const contracts::camera2d::Accessibility>();
    if (!a) continue;
    acc->shakeID = a->ScreenShake;
    acc->reducedID = a->ReducedMotion;
  }
  return {};
}

// Edit worlds get no service, which is why callers of Of must handle null.
errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  auto svc = std::make_shared<Service>(ctx.Scene, ctx.World);
  svc->SetAccess(acc);
  // One object under two names: Of uses the first, users of the contract the second.
  ctx.World->SetService(kCameraService, engine::ServiceValue(svc));
  ctx.World->SetView(contracts::camera2d::ServiceID, engine::ServiceValue(svc));
  if (contracts::signals::Hub* h = svc->Hub()) {
    Service* raw = svc.get();
    // The probe holds a plain pointer and does not keep the service alive, so it must be cleared
    // before the service goes.
    h->Probe(BlendTypeKey(), [raw](uint64_t k) { return raw->blendAlive(k); });
  }
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  // Clear the probe first, while Of can still find the service.
  if (Service* s = Of(ctx.World))
    if (contracts::signals::Hub* h = s->Hub()) h->Probe(BlendTypeKey(), nullptr);
  ctx.World->RemoveService(contracts::camera2d::ServiceID);
  ctx.World->RemoveService(kCameraService);
}

Service* Of(const engine::World* w) {
  if (!w) return nullptr;
  // Looked up by key: the script library and the component methods ask on every call.
  static const engine::ServiceKey key = engine::KeyOf(kCameraService);
  return w->Get<Service>(key);
}

}  // namespace vorn::modules::camera
