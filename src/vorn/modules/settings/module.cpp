// The settings module: the language setting, the toggle action, the change broadcast,
// the profile write after a change and the reverting of unconfirmed changes.
#include <algorithm>
#include <memory>
#include <string>

#include "vorn/contracts/inputactions/inputactions.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/script/vm/value.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::settings {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace ia = vorn::contracts::inputactions;
namespace scriptevents = vorn::contracts::scriptevents;

namespace settingsmod {

// Ties the settings store to a running engine. Register declares what the module offers, Init
// subscribes to the store and applies the stored language, and AttachWorld gives each played world
// its own View. A change in the store arrives in changed, which notes the time and sends the
// setting's ID to the attached worlds. The tick system then lets the store revert expired changes
// and saves once things are quiet, while the draw system toggles and draws the View. Much of this
// is skipped when st_ is null.
struct tickSystem final : engine::System {
  explicit tickSystem(Module* m) : m(m) {}
  void Run(engine::Context& ctx) override {
    if (!m->Store()) return;
    platform::Platform* p = ctx.Engine ? ctx.Engine->Platform() : nullptr;
    m->tick(p ? p->Now() : 0);
  }
  // Not owned. Register passes its own this, so the module has to outlive the registered system.
  Module* m;
};

// Toggles the world's screen on ToggleSettings and draws it over the runner's output
// while it is open.
struct drawSystem final : engine::System {
  // The toggle is handled before the Opened check, so the press that opens the screen also draws
  // it in that frame. Without a reader the key does nothing, but a screen opened by a script is
  // still drawn.
  void Run(engine::Context& ctx) override {
    View* v = Of(ctx.World);
    if (!v) return;
    auto r = ctx.World->ServiceAny("inputactions.reader");
    auto* reader = r ? r->Ptr<ia::Reader>() : nullptr;
    if (reader && reader->Pressed("ToggleSettings")) v->Toggle();
    if (!v->Opened()) return;
    if (auto* runner = engine::base::RunnerOf(ctx.World); runner && runner->Renderer())
      v->draw(ctx, *runner);
  }
};

// Looked up once and kept. The name must match the one AttachWorld sets and DetachWorld removes,
// or Of finds nothing.
engine::ServiceKey viewKey() {
  static const engine::ServiceKey k = engine::KeyOf("settings.view");
  return k;
}

}  // namespace settingsmod

View* Of(const engine::World* w) { return w ? w->Get<View>(settingsmod::viewKey()) : nullptr; }

module::Info Module::Info() const {
  return module::Info{.ID = "settings",
                      .Version = std::string(engine::Version),
                      .Requires = {"input"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Settings",
                      .DocsOrder = 110,
                      .DocsIcon = "cat.settings",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  auto set = std::make_shared<const ia::Set>(ia::Set{
      .Actions = {ia::Action{.Name = "ToggleSettings", .Type = "button", .Bindings = {"Key.F10"}}},
      .Contexts = {ia::Context{.Name = "Settings",
                               .Priority = 1000,
                               .Consume = true,
                               .Release = false,
                               .Actions = {"ToggleSettings"},
                               .Default = true}}});
  r.Provide("inputactions", engine::ServiceValue(set));
  // The choice values 0, 1 and 2 are indexes into the names table in applyLanguage, so a new
  // language has to be added in both places and in the same order.
  r.Setting(est::Desc{
      .ID = "settings.language",
      .Kind = schema::Kind::Enum,
      .Default = schema::Value{.Kind = schema::Kind::Enum, .I = 0},
      .Title = "Language",
      .Doc = "Language of the settings and of the game's translated texts. Automatic follows the system.",
      .Category = "Language",
      .Order = 10,
      .Flags = est::FlagUser | est::FlagProject,
      .Choices = {{.Name = "auto", .Label = "Automatic", .Value = schema::Value{.Kind = schema::Kind::Enum, .I = 0}},
                  {.Name = "en", .Label = "English", .Value = schema::Value{.Kind = schema::Kind::Enum, .I = 1}},
                  {.Name = "ru", .Label = "Русский", .Value = schema::Value{.Kind = schema::Kind::Enum, .I = 2}}},
      .Apply = [this](const schema::Value& v) { return applyLanguage(v); }});
  ev_ = r.ScriptEvent({.Name = "OnSettingChanged",
                       .Params = {script::abi::T(script::abi::Kind::String)},
                       .Names = {"id"},
                       .Doc = "OnSettingChanged runs on every script with this method after a setting's effective "
                              "value changed: Apply, Revert, an override or a confirmation timeout."});
  r.System(engine::SystemDesc{.ID = "settings.tick",
                              .Phase = engine::Phase::FrameBegin,
                              .Scope = engine::ScopeEngine,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<settingsmod::tickSystem>(this)});
  r.System(engine::SystemDesc{.ID = "settings.draw",
                              .Phase = engine::Phase::RenderUI,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.overlays"},
                              .After = {"engine.present"},
                              .System = std::make_shared<settingsmod::drawSystem>()});
  if (r.Bindings()) installScript(r.ScriptModule("vorn/settings"), this);
  return {};
}

errs::Status Module::Init(module::InitContext& ctx) {
  st_ = ctx.Settings;
  editor_ = ctx.Editor;
  eng_ = ctx.Engine;
  if (ctx.Engine && ctx.Engine->Window())
    if (auto* l = dynamic_cast<platform::Localer*>(ctx.Engine->Window())) locales_ = l->PreferredLocales();
  if (st_) {
    unsub_ = st_->Subscribe(0, [this](est::Key k) { changed(k); });
    // Applied by hand only after editor_ and locales_ are set, because applyLanguage reads both
    // and "auto" is resolved against the system's locales.
    if (est::Key k = st_->Key("settings.language")) (void)applyLanguage(st_->Value(k));
  }
  return {};
}

void Module::Shutdown() {
  if (st_ && st_->Dirty()) (void)st_->Save();
  // The exchange empties unsub_ before the call, so a second Shutdown does not unsubscribe twice.
  if (auto u = std::exchange(unsub_, nullptr)) u();
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World || !st_) return {};
  ctx.World->SetView("settings.view",
                     engine::ServiceValue(std::make_shared<View>(st_, ctx.World, st_->Key("display.uiScale"))));
  // A plain pointer that changed follows on every broadcast; DetachWorld has to erase it before
  // the world goes away.
  worlds_.push_back(ctx.World);
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  // Closing comes first, while the View still exists, because an open screen holds its world
  // paused and Close gives the clock back.
  if (View* v = Of(ctx.World); v && v->Opened()) v->Close();
  ctx.World->RemoveService("settings.view");
  std::erase(worlds_, ctx.World);
}

errs::Status Module::applyLanguage(const schema::Value& v) {
  if (editor_) return {};
  static constexpr std::string_view names[] = {"auto", "en", "ru"};
  // An index outside the table falls back to "auto": 2 gives "ru", 3 or -1 gives "auto".
  const std::string_view name = v.I >= 0 && v.I < 3 ? names[v.I] : "auto";
  i18n::Bundle& b = i18n::Default();
  const std::vector<std::string> langs = b.Languages();
  b.SetLanguage(i18n::Resolve(name, locales_, langs));
  return {};
}

void Module::changed(est::Key k) {
  // Stamped before the early return, so the save delay also restarts when no world is attached or
  // no event is registered. now_ is the time of the last tick, not a fresh clock reading.
  touched_ = now_;
  if (ev_ == 0xFFFF || worlds_.empty() || !st_ || !st_->Desc(k)) return;
  const std::string id = st_->Desc(k)->ID;
  // Each world has its own script.events service, so the ID is interned again for each. Nothing
  // called here may attach or detach a world, since worlds_ is being walked.
  for (engine::World* w : worlds_) {
    auto v = w->ServiceAny("script.events");
    if (!v) continue;
    auto* b = v->Ptr<scriptevents::Broadcaster>();
    auto* s = v->Ptr<scriptevents::Strings>();
    if (!b || !s) continue;
    const script::vm::Value arg = s->Intern(id);
    b->Broadcast(ev_, std::span(&arg, 1));
  }
}

est::Tx& Module::tx() {
  // An unfinished draft is reused, so values staged by separate calls end up in one transaction; a
  // finished one is replaced on the next call.
  if (!draft_ || draft_->Done()) draft_.emplace(st_->Begin());
  return *draft_;
}

void Module::tick(double now) {
  if (!st_) return;
  // Set before the store's Tick, because a revert there comes back through changed, which copies
  // now_ into touched_.
  now_ = now;
  // The store reverts a change whose confirmation time ran out.
  st_->Tick(now);
  // Every change restarts the wait: one made at 10 is not saved at 10.3 but is at 10.6. A change
  // awaiting confirmation holds the save back.
  if (!st_->Pending().first && st_->Dirty() && now >= touched_ + 0.5) (void)st_->Save();
}

}  // namespace vorn::modules::settings
