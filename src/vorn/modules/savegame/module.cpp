// The save-game module: the Persist component, the OnSave and OnLoad events, the step
// system, the script library, the write job and the report of each completed request.
#include <memory>
#include <string>

#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/save/store.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::savegame {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace vntext = vorn::format::vntext;
using errs::F;

void Persist::vorn_fields(schema::FieldList<Persist>& f) {
  VORN_FIELD(NoTransform, "noTransform");
  VORN_FIELD(NoEnabled, "noEnabled");
}

namespace savemod {

struct stepSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    // A world without the service, such as one not attached for play, is passed over.
    if (Service* s = Of(ctx.World)) s->Step(ctx.Dt, ctx.Unscaled);
  }
};

// The key is looked up on the first call and kept, so the step does not repeat the lookup by name
// each frame.
engine::ServiceKey serviceKey() {
  static const engine::ServiceKey k = engine::KeyOf("save.service");
  return k;
}

}  // namespace savemod

// Returns null for a null world, and callers have to expect null for a world this module is not
// attached to.
Service* Of(const engine::World* w) { return w ? w->Get<Service>(savemod::serviceKey()) : nullptr; }

Module::Module() = default;
Module::~Module() = default;

module::Info Module::Info() const {
  return module::Info{.ID = "save",
                      .Version = std::string(engine::Version),
                      .Requires = {"script", "spawn"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Saving",
                      .DocsOrder = 80,
                      .DocsIcon = "comp.persist",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  auto b = module::Component<Persist>(
      r, schema::Name("save.Persist"), schema::Doc("Saves the node's transform and enabled flag in save games."),
      schema::FieldDoc("noTransform",
                       "Leaves the transform out of save games, for nodes whose position comes from elsewhere."),
      schema::FieldDoc("noEnabled", "Leaves the enabled flag out of save games."));
  b.Category("Engine").Display("Persist").Icon("comp.persist");
  if (b.Err()) return std::unexpected(b.Err());
  ev.Save = r.ScriptEvent({.Name = "OnSave",
                           .Params = {},
                           .Names = {},
                           .Doc = "OnSave runs on every script that has it while a game is saved; write values with "
                                  "save.Put*."});
  ev.Load = r.ScriptEvent({.Name = "OnLoad",
                           .Params = {},
                           .Names = {},
                           .Doc = "OnLoad runs after Ready on every script that has it when a saved game is loaded; "
                                  "read values with save.Get*."});
  r.System(engine::SystemDesc{.ID = "save.step",
                              .Phase = engine::Phase::Animation,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<savemod::stepSystem>()});
  if (r.Bindings()) installScript(r.ScriptModule("vorn/save"), this);
  // Sections and the module list are read in the finalize callback, not during Register, because
  // other modules add theirs through the same registry. The list becomes text such as "a@1,b@2";
  // clearing it first keeps a repeated call from appending to the old one.
  r.Finalize([this](module::Registry& reg) -> errs::Status {
    sections = reg.SaveSections();
    game.clear();
    for (const module::Info& i : reg.GameModules()) {
      if (!game.empty()) game += ",";
      game += i.ID + "@" + i.Version;
    }
    return {};
  });
  return {};
}

errs::Status Module::Init(module::InitContext& ctx) {
  eng = ctx.Engine;
  log = (ctx.Log ? ctx.Log : core::log::Nop())->With("save");
  return {};
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  // The play time, global values and kept sections belong to one run of the game: a
  // scene the run switches to in its world carries them on; a new play world (the
  // editor's next Play, or its rebuild for a rewind) starts from nothing, as the run did.
  if (ctx.World->ID() != runWorld) {
    runWorld = ctx.World->ID();
    playtime = 0;
    autosave = 0;
    global.Fields.clear();
    unknown.clear();
  }
  auto svc = std::make_shared<Service>(this, ctx.World, ctx.Scene);
  ctx.World->SetService("save.service", engine::ServiceValue(svc));
  // A pending document is applied to the newly attached scene once its service exists. It is moved
  // out and reset before Apply, so a later attach cannot apply it again, and finish reports the
  // load whether it worked or not.
  if (pending) {
    save::Doc d = std::move(*pending);
    pending.reset();
    auto st = svc->Apply(d);
    finish(d.Meta.Name, true, st ? errs::Error{} : st.error());
  }
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  ctx.World->RemoveService("save.service");
}

// The flag tells a missing name from a stored value that happens to be empty.
std::pair<vntext::Value, bool> Module::Global(std::string_view name) const {
  if (const vntext::Value* v = global.Field(name)) return {*v, true};
  return {vntext::Value{}, false};
}

void Module::SetGlobal(std::string_view name, vntext::Value v) { global.SetField(name, std::move(v)); }

// Both saves and loads end here. The counter goes up for failures too, so a caller can wait for a
// completion by watching it, while last keeps just the newest result.
void Module::finish(std::string_view slot, bool load, errs::Error err) {
  last = Result{.Slot = std::string(slot), .Load = load, .Err = err};
  rev++;
  const char* what = load ? "load" : "save";
  if (err) {
    log.Error(std::string("cannot ") + what + " the game", F("slot", std::string(slot)), F("err", err.Text()));
  } else {
    log.Info(std::string("game ") + (load ? "loaded" : "saved"), F("slot", std::string(slot)));
  }
}

std::shared_ptr<save::Store> Module::store() const { return engine::Service<save::Store>(eng, "save.store"); }

// Hands out rising tickets and remembers the newest for each slot. If saves 1 and 2 both go to
// "a", a write that arrives with ticket 1 finds 2 and is left out, so an older save cannot replace
// a newer one.
uint64_t slotGate::Issue(std::string_view slot) {
  std::lock_guard lk(mu_);
  const uint64_t t = ++next_;
  newest_.insert_or_assign(std::string(slot), t);
  return t;
}

// A result of false means the write was left out because its ticket is no longer the newest; an
// error means the store failed.
errs::Result<bool> slotGate::Write(save::Store& st, std::string_view slot, uint64_t ticket,
                                   std::span<const uint8_t> bytes) {
  // This lock is held through the file write, so writes and deletes take turns. mu_ covers just
  // the lookup, so Issue does not wait for the disk. Write and Delete take the two locks in the
  // same order, which rules out a deadlock between them.
  std::lock_guard w(writeMu_);
  {
    std::lock_guard lk(mu_);
    auto it = newest_.find(slot);
    if (it == newest_.end() || it->second != ticket) return false;
  }
  if (auto ok = st.Write(slot, bytes, {}); !ok) return std::unexpected(ok.error());
  return true;
}

errs::Status slotGate::Delete(save::Store& st, std::string_view slot) {
  std::lock_guard w(writeMu_);
  {
    std::lock_guard lk(mu_);
    // With the entry gone, a write already queued for this slot finds no ticket and is left out,
    // so it cannot bring the deleted slot back.
    if (auto it = newest_.find(slot); it != newest_.end()) newest_.erase(it);
  }
  return st.Delete(slot);
}

// Sends one document to be encoded and written. The ticket is taken here, before the job is
// submitted, so the order of the calls decides which save is newest, not the order in which
// workers run. Without a job queue the write and its report happen before this returns.
void Module::encode(std::shared_ptr<save::Store> st, std::string slot, save::Doc doc) {
  const uint64_t ticket = gate->Issue(slot);
  // Held by a shared pointer, so copying the job does not copy the document.
  auto d = std::make_shared<save::Doc>(std::move(doc));
  engine::Jobs* jobs = eng ? eng->Jobs() : nullptr;
  // The job reports back on the main thread; the module outlives the engine's queues.
  auto job = [this, jobs, st = std::move(st), slot = std::move(slot), d, ticket, g = gate]() {
    const std::string text = save::Encode(*d);
    auto wrote = g->Write(*st, slot, ticket, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    errs::Error err;
    // Three outcomes: a store error is passed on, a write left out while the slot still exists
    // counts as saved because a newer save replaced it, and one left out with no slot present
    // becomes an error.
    if (!wrote) {
      err = wrote.error();
    } else if (!*wrote && !st->Exists(slot)) {
      // Left out because the slot was deleted after this save was sent.
      err = errs::New("vfs.io", "the slot was deleted while the save was written", F("slot", slot));
    }
    // Captures the slot and error by value, because the job's own locals are gone by the time the
    // main thread runs this.
    auto done = [this, slot, err]() { finish(slot, false, err); };
    if (jobs) {
      jobs->OnMain(std::move(done));
    } else {
      done();
    }
  };
  if (jobs) {
    jobs->Submit(std::move(job));
  } else {
    job();
  }
}

errs::Status Module::deleteSlot(save::Store& st, std::string_view slot) { return gate->Delete(st, slot); }

}  // namespace vorn::modules::savegame
