/*
 * Connects the 2D physics simulation to the engine. Registration declares the types, script
 * bindings, events, project section, templates, systems and documentation; initialisation then
 * keeps the project sections and the problem list for later. Attaching a play world builds a
 * simulation from the current settings and stores it as a world service, which is where the
 * systems find it on each run. Reconfiguring updates that simulation in place, and detaching takes
 * the services away and closes it.
 */
#include <memory>
#include <utility>

#include "vorn/engine/context.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::physics {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;

systems::Sim* SimOf(engine::World* w) { return stdlib::SimOf(w); }

namespace {

// A system that runs one bridge step on the world's simulation, if it has one.
class physicsSimSystem final : public engine::System {
 public:
  using Fn = void (*)(systems::Sim&, engine::Context&);
  // Takes a plain function pointer, so a lambda passed here cannot capture; what it needs must
  // come from the simulation or the context.
  explicit physicsSimSystem(Fn f) : fn(f) {}
  void Run(engine::Context& ctx) override {
    // Worlds without a simulation also run these systems, and for them this does nothing.
    if (systems::Sim* s = SimOf(ctx.World)) fn(*s, ctx);
  }
  Fn fn;
};

// Registers the module's systems. Sync, step, writeback and events share one phase and are chained
// by their After lists, so a new stage has to be linked into that chain to get a fixed place.
void physicsRegisterSystems(module::Registry& r, std::shared_ptr<engine::System> emitter) {
  auto add = [&](const char* id, engine::Phase ph, engine::PauseMode pause, std::vector<std::string> after,
                 std::shared_ptr<engine::System> sys) {
    r.System(engine::SystemDesc{.ID = id,
                                .Phase = ph,
                                .Scope = engine::ScopeGame,
                                .Pause = pause,
                                .Before = {},
                                .After = std::move(after),
                                .System = std::move(sys)});
  };
  using P = engine::Phase;
  const auto normal = engine::PauseMode::PauseNormal;
  add("physics.sync", P::Physics, normal, {},
      std::make_shared<physicsSimSystem>([](systems::Sim& s, engine::Context&) { s.Sync(); }));
  add("physics.step", P::Physics, normal, {"physics.sync"},
      std::make_shared<physicsSimSystem>([](systems::Sim& s, engine::Context& c) { s.Step(float(c.Dt)); }));
  add("physics.writeback", P::Physics, normal, {"physics.step"},
      std::make_shared<physicsSimSystem>([](systems::Sim& s, engine::Context&) { s.Writeback(); }));
  // Events come after writeback, so handlers that look at the scene see the poses of the step that
  // caused them.
  add("physics.events", P::Physics, normal, {"physics.writeback"}, std::move(emitter));
  add("physics.debug", P::PostPhysics, normal, {}, newDebugSystem());
  // Unlike the others this one also runs while paused. It passes on the frame's Alpha rather than
  // a time step.
  add("physics.present", P::Animation, engine::PauseMode::PauseAlways, {},
      std::make_shared<physicsSimSystem>([](systems::Sim& s, engine::Context& c) { s.Present(float(c.Alpha)); }));
}

// The module's guide, reference and diagnostic pages, and its message catalogues; a
// folder that is not there is skipped.
void physicsRegisterDocs(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
}

// Turns a simulation diagnostic into an entry of the shared problem list. One without a component
// is about the node as a whole. The owner and the Field set here are what the editor's issue
// lookup matches, so both sides must change together.
problems::Diagnostic physicsProblem(const systems::Diag& d, scene::Scene* s) {
  problems::Diagnostic p;
  p.Owner = "physics";
  p.Code = d.Code;
  p.Severity = d.Error ? problems::Error : problems::Warning;
  p.Message = d.Message;
  p.Subject.Kind = d.Component.empty() ? problems::SubjectNode : problems::SubjectComponent;
  p.Subject.Scene = s;
  p.Subject.Node = d.Node;
  p.Subject.Field = d.Component;
  return p;
}

}  // namespace

module::Info Module::Info() const {
  return module::Info{.ID = "physics",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Physics 2D",
                      .DocsOrder = 30,
                      .DocsIcon = "cat.physics",
                      .DocsGroup = "",
                      .Codes = {"PHY001", "PHY002", "PHY003", "PHY004", "PHY005", "PHY006", "PHY007"}};
}

// Declares everything the module offers. Types come first, and a failure there returns before
// anything else is registered.
errs::Status Module::Register(module::Registry& r) {
  if (auto ok = registerTypes(r, this); !ok) return ok;
  // Bindings are optional: without a binding registry lib is left as it was, and the emitter below
  // receives it in that state.
  if (script::bind::Registry* b = r.Bindings()) lib = stdlib::Install(*b);
  events = stdlib::RegisterEvents(r);
  // The ID is the key that Project and the editor's gravity overlay use to fetch these settings,
  // so it cannot change alone.
  module::ProjectSection<settings::Project>(
      r, module::SectionDesc<settings::Project>{
             .ID = "physics",
             .Former = {},
             .Title = "Physics",
             .Order = 300,
             .Version = 1,
             .Default = settings::Default,
             .Decode = [](const format::vntext::Node& n, settings::Project* p) { return settings::Decode(n, p); },
             .Encode = [](settings::Project* p, format::vntext::Node& n) { settings::Encode(*p, n); },
             .Validate = [](settings::Project* p) { return p->Validate(); },
             .Migrate = {},
             .Names = [](settings::Project* p, std::string_view key) { return settings::Names(*p, key); },
         });
  registerTemplates(r);
  // The emitter is given the events and the script library, so both must be set before this line.
  physicsRegisterSystems(r, std::make_shared<stdlib::Emitter>(events, lib));
  physicsRegisterDocs(r);
  return {};
}

// Keeps both for later calls: Project reads the sections, and AttachWorld adds its problem source
// to the list. Either may be null, and both users test for that.
errs::Status Module::Init(module::InitContext& ctx) {
  sections = ctx.Sections;
  problems = ctx.Problems;
  return {};
}

// Returns the project's physics settings, or the defaults when there are no sections, no such
// section or a value of another type. The result is therefore never null, and AttachWorld and
// Reconfigure use it unchecked.
std::shared_ptr<const settings::Project> Module::Project() const {
  if (sections)
    if (auto v = sections->Get("physics"))
      if (auto p = module::SectionAs<settings::Project>(*v)) return p;
  return std::make_shared<settings::Project>(settings::Default());
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (auto ok = attachShapes(ctx); !ok) return ok;
  // Shapes are attached before this test, so edit worlds get them too; the simulation belongs to
  // play worlds.
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  auto p = Project();
  auto made = systems::Sim::New(*ctx.Scene, p->Config(), p->Matrix(), ctx.Log);
  if (!made) {
    // Undoes the shape attachment, so a failed attach does not leave half of its work in the
    // world.
    detachShapes(ctx);
    return std::unexpected(made.error());
  }
  // Shared ownership lets the service and the query view refer to the same object, and allows the
  // weak reference used below.
  std::shared_ptr<systems::Sim> sim(std::move(*made));
  sim->SetLayers(p->Layers());
  ctx.World->SetService("physics.sim", engine::ServiceValue(sim));
  ctx.World->SetView("physics2d.queries", engine::ServiceValue::Of<contracts::physics2d::Queries>(sim));
  if (problems) {
    // The problem list may outlive the world's simulation. A weak reference keeps the source from
    // holding it alive; once it is gone, the revision reads 0 and nothing is appended.
    std::weak_ptr<systems::Sim> weak = sim;
    scene::Scene* sc = ctx.Scene;
    auto remove = problems->Add(problems::Source{
        .Revision = [weak]() -> uint64_t {
          auto s = weak.lock();
          return s ? s->DiagRevision() : 0;
        },
        .Append = [weak, sc](std::vector<problems::Diagnostic> out) {
          if (auto s = weak.lock()) {
            uint64_t rev;
            for (const systems::Diag& d : s->Diagnostics(rev)) out.push_back(physicsProblem(d, sc));
          }
          return out;
        }});
    // Stores the removal function in the world itself, so DetachWorld can find the one that
    // belongs to the world it is given.
    ctx.World->SetView("physics.problems", engine::ServiceValue(std::make_shared<std::function<void()>>(remove)));
  }
  return {};
}

// Applies changed settings to a running simulation without rebuilding it. A rejected configuration
// returns before the layer names and matrix are touched.
errs::Status Module::Reconfigure(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return {};
  systems::Sim* s = SimOf(ctx.World);
  if (!s) return {};
  auto p = Project();
  if (auto ok = s->World().SetConfig(p->Config()); !ok) return ok;
  s->SetLayers(p->Layers());
  return s->World().SetLayerMatrix(p->Matrix());
}

// Reverses AttachWorld. Shapes are detached for any world, the rest for play worlds.
void Module::DetachWorld(const module::AttachContext& ctx) {
  detachShapes(ctx);
  if (!ctx.Play || !ctx.World) return;
  if (auto remove = engine::ServiceOf<std::function<void()>>(ctx.World, "physics.problems")) {
    // The source is removed before the simulation is closed, so the list does not ask a closed one
    // for its diagnostics.
    if (*remove) (*remove)();
    ctx.World->RemoveService("physics.problems");
  }
  // Holds its own reference, because removing the services could otherwise destroy the simulation
  // before Close is called.
  std::shared_ptr<systems::Sim> s = engine::ServiceOf<systems::Sim>(ctx.World, "physics.sim");
  ctx.World->RemoveService("physics2d.queries");
  ctx.World->RemoveService("physics.sim");
  // Closes the simulation only if it was built on the scene being detached.
  if (s && &s->Scene() == ctx.Scene) s->Close();
}

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

}  // namespace vorn::modules::physics
