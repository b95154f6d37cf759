// The input module: the project section, the three frame-loop systems, the merge of the
// action sets other modules provide, the player settings and one Service per play world.
#include <algorithm>
#include <memory>
#include <string>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace clk = vorn::core::clock;
namespace ia = vorn::contracts::inputactions;

namespace moduledetail {

// Hands the platform state and a clock to the world's Service once per run. A world without a
// Service, such as one not attached for play, is skipped.
struct frameSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    Service* s = Of(ctx.World);
    if (!s) return;
    Clock c;
    if (clk::Time* t = ctx.World->Time) {
      // Next is the tick about to run, not the last one finished: with the clock at tick 7 it is
      // 8. Injected input is held back until its tick equals this number.
      c.Next = t->Tick() + 1;
      c.Real = t->Span(clk::Real).Elapsed;
      c.Dt = t->Span(clk::Real).Delta;
      c.Game = t->Span(clk::Game).Elapsed;
    } else {
      // With no world clock, just Next and Dt are filled in, the tick from the context and the
      // delta from its unscaled time.
      c.Next = ctx.Tick + 1;
      c.Dt = ctx.Unscaled;
    }
    s->Frame(ctx.Input(), c);
  }
};

// Runs in FixedBegin and pairs with tickEndSystem in FixedEnd, so game systems between the two
// phases see one tick's input.
struct tickSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    if (Service* s = Of(ctx.World)) s->Tick();
  }
};

struct tickEndSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    if (Service* s = Of(ctx.World)) s->EndTick();
  }
};

// The engine's virtual file system as the module's file access.
struct vfsFiles final : Files {
  // Borrowed, not owned: the file system has to outlive this object.
  vfs::VFS* fs;
  explicit vfsFiles(vfs::VFS* f) : fs(f) {}
  errs::Result<std::vector<uint8_t>> ReadFile(std::string_view path) override { return fs->ReadFile(path); }
  errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override {
    return fs->WriteFile(path, data);
  }
};

errs::Error bad(std::string msg) { return errs::New("project.bad_file", "input: " + std::move(msg)); }

// The key is computed once and then reused, since Of looks it up on each run of the systems. The
// name has to stay equal to the one AttachWorld registers, or Of finds nothing.
engine::ServiceKey serviceKey() {
  static const engine::ServiceKey k = engine::KeyOf("input.service");
  return k;
}

}  // namespace moduledetail

void registerDocs(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/messages")) r.Messages(std::move(msgs));
  // The editor part's panels and settings page (Input Devices, Input Focus) take their texts
  // from a catalogue of their own.
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
}

// Returns null for a null world and for a world that has no input service, so callers test the
// result instead of the world.
Service* Of(const engine::World* w) {
  if (!w) return nullptr;
  return w->Get<Service>(moduledetail::serviceKey());
}

// Adds to the configuration what it does not have yet, so whatever came first wins: the project,
// then providers in order. An error can leave the configuration half merged, which is why Init
// works on a local copy.
errs::Status mergeSet(Config& c, const ia::Set& set) {
  using moduledetail::bad;
  for (const auto& pa : set.Actions) {
    // A name already taken is skipped before its type and bindings are looked at, so errors in a
    // losing action go unreported. Because accepted actions join the list at once, this also
    // covers a name repeated within one set.
    if (std::any_of(c.Actions.begin(), c.Actions.end(), [&](const Action& a) { return a.Name == pa.Name; })) continue;
    Action a;
    a.Name = pa.Name;
    bool found = false;
    // Finds the kind by comparing printed names, so KindPointerDelta has to remain the highest
    // kind for the loop to reach them all. An empty type matches none and is refused.
    for (uint8_t k = 0; k <= KindPointerDelta; ++k)
      if (String(Kind(k)) == pa.Type) {
        a.Kind = Kind(k);
        found = true;
      }
    if (!found) return std::unexpected(bad("action " + pa.Name + ": unknown type " + pa.Type));
    a.Buffer = pa.Buffer;
    a.Deadzone = pa.Deadzone;
    // Time is copied together with an interaction. An action with Time 3 and no interaction keeps
    // a time of 0.
    if (!pa.Interaction.empty()) {
      found = false;
      for (uint8_t t = 0; t <= TriggerToggle; ++t)
        if (String(Trigger(t)) == pa.Interaction) {
          a.Interaction.Trigger = Trigger(t);
          found = true;
        }
      if (!found) return std::unexpected(bad("action " + pa.Name + ": unknown interaction " + pa.Interaction));
      a.Interaction.Time = pa.Time;
    }
    for (const auto& text : pa.Bindings) {
      Binding b;
      // The parser's error goes up unchanged; merge adds the name of the providing module.
      if (auto ok = ParseBinding(text, &b); !ok) return ok;
      a.Bindings.push_back(std::move(b));
    }
    c.Actions.push_back(std::move(a));
  }
  for (const auto& pc : set.Contexts) {
    if (std::none_of(c.Contexts.begin(), c.Contexts.end(), [&](const Context& x) { return x.Name == pc.Name; }))
      c.Contexts.push_back({pc.Name, pc.Priority, pc.Consume, pc.Release, pc.Actions});
    // Also reached when the context itself was already there, so a provider can activate a context
    // the project defined. With the stack at [Play], defaults Play and Menu give [Play, Menu].
    if (pc.Default && std::find(c.Stack.begin(), c.Stack.end(), pc.Name) == c.Stack.end()) c.Stack.push_back(pc.Name);
  }
  return {};
}

// Validation waits until all sets are in, so a context may name an action that a later module
// provides. A name that is still unknown then fails the whole merge.
errs::Status merge(Config& c, const std::vector<module::Provision>& provided) {
  for (const auto& p : provided) {
    auto set = p.Value.As<const ia::Set>();
    if (!set)
      return std::unexpected(errs::New("engine.module",
                                       "module " + p.Owner + " provides input actions that are not an inputactions.Set",
                                       errs::F("module", p.Owner)));
    if (auto ok = mergeSet(c, *set); !ok)
      return std::unexpected(
          errs::Wrap("engine.module", "input actions of module " + p.Owner, ok.error(), errs::F("module", p.Owner)));
  }
  return c.Validate();
}

module::Info Module::Info() const {
  return module::Info{.ID = "input",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Input",
                      .DocsOrder = 20,
                      .DocsIcon = "panel.input_devices",
                      .DocsGroup = "",
                      .Codes = {}};
}

// The frame system uses PauseAlways and so keeps reading input during a pause, while the two tick
// systems stop with the game. Script functions are installed when the registry has bindings.
errs::Status Module::Register(module::Registry& r) {
  module::ProjectSection<input::Config>(r, Section());
  r.System(engine::SystemDesc{.ID = "input.frame",
                              .Phase = engine::Phase::Input,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<moduledetail::frameSystem>()});
  r.System(engine::SystemDesc{.ID = "input.tick",
                              .Phase = engine::Phase::FixedBegin,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<moduledetail::tickSystem>()});
  r.System(engine::SystemDesc{.ID = "input.tick_end",
                              .Phase = engine::Phase::FixedEnd,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<moduledetail::tickEndSystem>()});
  if (r.Bindings()) installScript(r.ScriptModule("vorn/input"));
  registerDocs(r);
  return {};
}

// The order matters: the project section replaces the built-in configuration as a whole, provided
// sets are merged into that, and the settings come last because their defaults are read from the
// finished cfg.
errs::Status Module::Init(module::InitContext& ctx) {
  input::Config c = Default();
  if (ctx.Sections)
    if (auto v = ctx.Sections->Get("input"))
      if (auto p = module::SectionAs<input::Config>(*v)) c = *p;
  if (auto ok = merge(c, ctx.Provided("inputactions")); !ok) return ok;
  // Assigned after the merge succeeded, so a failed Init leaves the previous configuration in
  // place.
  cfg = std::move(c);
  if (ctx.Engine && ctx.Engine->VFS()) files = std::make_shared<moduledetail::vfsFiles>(ctx.Engine->VFS());
  if (cfg.Migrated && ctx.Log)
    core::log::ChannelLogger(ctx.Log, "engine")
        .Warn("project.vorn: input axes were converted to input actions; open Project Settings → Input and save to "
              "rewrite the file");
  // Without a settings store the pointer stays null, and services then change bindings in their
  // own configuration.
  keys = UserKeys{.Store = ctx.Settings};
  if (ctx.Settings) {
    if (auto ok = registerSettings(ctx); !ok) return ok;
    // The import has to wait for the load, because it decides by the player's stored values
    // whether there is anything to import. The callback holds this, so the module must live as
    // long as the store may call it.
    ctx.Settings->AfterLoad([this] { migrateUserFile(); });
  }
  return {};
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return {};
  // One Service is published under two names: Of finds it by the first, and other modules read it
  // through the inputactions.reader view.
  auto s = std::make_shared<Service>(keys, cfg);
  s->SetRecorder(ctx.World->Recorder);
  ctx.World->SetService("input.service", engine::ServiceValue(s));
  ctx.World->SetView("inputactions.reader", engine::ServiceValue(s));
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  // Close comes before the removal because Of cannot find the service afterwards. The guard above
  // matches AttachWorld, so worlds that got no service are left alone.
  if (Service* s = Of(ctx.World)) s->Close();
  ctx.World->RemoveService("input.service");
  ctx.World->RemoveService("inputactions.reader");
}

}  // namespace vorn::modules::input
