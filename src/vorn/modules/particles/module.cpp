// The particles module: its identity, the registration of the particle types, the
// component's validation hook, signal and script methods, the setting "particles.enabled",
// the two systems and the script library "vorn/particles", and the world service of every
// play world.
#include "vorn/asset/resolver.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace settings = vorn::engine::settings;
namespace bind = vorn::script::bind;

namespace {

// Key under which AttachWorld publishes the service and DetachWorld removes it. Both must use the
// same string, or a closed service would stay registered in the world.
constexpr std::string_view kParticlesServiceID = "particles.service";

// Holds no state of its own: each run looks the service up in the context's world, so the one
// instance handed to the registry can serve several worlds in turn.
struct simulateSystem final : engine::System {
  void Run(engine::Context& c) override {
    Service* s = Of(c.World);
    if (!s) return;
    // The session comes before the step because an emitter with a zero Seed derives its seed from
    // it. Stepping first would let emitters advance against the previous session.
    s->refreshSession(c.Random);
    // Both time steps are passed on because the clock is a choice of each emitter: TimeDomain is
    // either Game or Unscaled, so neither step alone would do for all of them.
    s->step(c.Dt, c.Unscaled);
  }
};

// Appends the service's particles to the views of the frame runner. It is registered for editor
// worlds as well, but AttachWorld publishes a service in play worlds only, so elsewhere the lookup
// gives null and the run ends there.
struct extractSystem final : engine::System {
  void Run(engine::Context& c) override {
    Service* s = Of(c.World);
    scene::frame::Runner* r = engine::base::RunnerOf(c);
    // A runner can be showing another scene than the one the service was built for. Drawing then
    // would put particles of one scene into the views of another, so the pass is skipped.
    if (!s || !r || r->Scene() != s->Scene()) return;
    s->extract(*r);
  }
};

// Checks in two stages, values first and assets second, and returns at most one diagnostic. A
// component with both a bad value and a missing texture reports PRT001 first; the PRT002 appears
// once the value has been corrected.
std::vector<problems::Diagnostic> particlesValidate(const module::ValidateContext& ctx, ParticleSystem2D* c) {
  std::vector<problems::Diagnostic> out;
  if (auto ok = Validate(*c); !ok) {
    out.push_back(problems::Diagnostic{.Code = "PRT001",
                                       .Severity = problems::Error,
                                       .Message = ok.error().Text(),
                                       .Help = "Correct the emitter settings, then restart the effect."});
    // Returning here keeps resources() from being called with settings that already broke a rule.
    return out;
  }
  // Without a scene or a resolver the asset stage is skipped, so an empty result then means only
  // that the values passed, not that the textures and the material were found.
  asset::Resolver* res = ctx.Scene ? ctx.Scene->Resolver() : nullptr;
  if (!res) return out;
  resourcesResult r = resources(*c, res);
  // err is a Status, which is true on success, so !r.err is the failure branch despite how the
  // name reads. Of the three diagnostics here, this is the one that sets BlocksPlay.
  if (!r.err) {
    out.push_back(problems::Diagnostic{
        .Code = "PRT002",
        .Severity = problems::Error,
        .Message = r.err.error().Text() + "; asset references are preserved.",
        .Help = "Restore the missing source or use a prepared sprite-domain material and valid frame or mask.",
        .BlocksPlay = true});
  } else if (c->Shape == Shape::SpriteMask && (!r.mask || r.mask->empty())) {
    // The mask loaded without an error but holds no points, for example when MaskThreshold is
    // above the alpha of every source pixel. It is reported as a warning and does not set
    // BlocksPlay. Shapes other than SpriteMask skip this check, since their births do not come
    // from the mask.
    out.push_back(problems::Diagnostic{.Code = "PRT002",
                                       .Severity = problems::Warning,
                                       .Message = "No source pixels pass the particle mask threshold.",
                                       .Help = "Lower the threshold or choose a nonempty source frame."});
  }
  return out;
}

// The emitter of the receiver through the world's service; nothing without one.
Service* particlesSvc(bind::Ctx& c) { return Of(c.World); }

}  // namespace

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

// Requires names render2d because the extract system is ordered after "render2d.extract". Codes
// lists the codes that particlesValidate emits, so a new diagnostic code there needs an entry here
// too.
module::Info Module::Info() const {
  return module::Info{.ID = "particles",
                      .Version = std::string(engine::Version),
                      .Requires = {"render2d"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Particles",
                      .DocsOrder = 58,
                      .DocsIcon = "cat.particles",
                      .DocsGroup = "",
                      .Codes = {"PRT001", "PRT002"}};
}

// Keeps what later calls need. problems is held by shared ownership, while store is a plain
// pointer that the module does not own. AttachWorld hands store to every new service, so Init has
// to run before the first world is attached.
errs::Status Module::Init(module::InitContext& ctx) {
  problems = ctx.Problems;
  store = ctx.Settings;
  return {};
}

// Registers in order of dependency: the enums and ColorKey, then the component whose fields use
// them, then the presets, docs, setting, systems and script library. Errors are tested at two
// points, after the value types and after the component is fully described.
errs::Status Module::Register(module::Registry& r) {
  {
    // Failures are gathered rather than returned at the first one, so a single run reports every
    // value type that could not be registered.
    std::vector<errs::Error> failed;
    auto add = [&](errs::Status s) {
      if (!s) failed.push_back(s.error());
    };
    // The numbers repeat the enumerator values of the header: {"spriteMask", 4} stands for
    // Shape::SpriteMask = 4. The same holds for the four enums below. Renumbering an enumerator
    // without changing its pair here would make a name select a different case.
    add(module::Enum<Shape>(r, "particles.Shape",
                            {{"point", 0}, {"circle", 1}, {"rect", 2}, {"edge", 3}, {"spriteMask", 4}}));
    add(module::Enum<Space>(r, "particles.Space", {{"local", 0}, {"world", 1}}));
    add(module::Enum<TimeDomain>(r, "particles.TimeDomain", {{"game", 0}, {"unscaled", 1}}));
    add(module::Enum<SortMode>(r, "particles.SortMode", {{"age", 0}, {"youngestFirst", 1}, {"distance", 2}}));
    add(module::Enum<ReducedMotionMode>(r, "particles.ReducedMotionMode", {{"keep", 0}, {"reduce", 1}, {"hide", 2}}));
    // ColorKey is the element type of the component's ColorOverLife list, so it is registered
    // ahead of the component.
    add(module::Struct<ColorKey>(r, schema::Name("particles.ColorKey"),
                                 schema::Doc("A normalized age and its straight linear color."),
                                 schema::FieldDoc("time", "Normalized age from zero to one."),
                                 schema::FieldDoc("color", "Straight linear color, including opacity.")));
    if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  }
  // The builder's errors are not tested here; they surface at the b.Err() check further down,
  // after methods, presets and docs have been added.
  auto b = module::Component<ParticleSystem2D>(
      r, schema::Name("particles.ParticleSystem2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Emits visual sprites from a bounded CPU pool. World-space particles stay at their birth location "
                  "when the emitter moves."),
      schema::FieldDoc("prewarm", "Seconds of bounded preparation for a looping effect, up to two."),
      schema::FieldDoc("edgeA", "First endpoint in emitter coordinates."),
      schema::FieldDoc("edgeB", "Second endpoint in emitter coordinates."),
      schema::FieldDoc("mask", "Source sprite frame. Its prepared alpha mask is independent of atlas packing."),
      schema::FieldDoc("maskThreshold", "Minimum source alpha used by the sprite mask, from zero to one."),
      schema::FieldDoc("frames", "Ordered sprite frame references for a flipbook. Missing frames are diagnosed."),
      schema::FieldDoc("frameFPS", "Flipbook playback speed in frames per second."),
      schema::FieldDoc("frameLoop", "Repeat the flipbook; otherwise hold its last frame."),
      schema::FieldDoc("sortMode", "Oldest first, youngest first or farthest first for each camera."),
      schema::FieldDoc("reducedMotion", "Keep, reduce or hide this effect when Reduce Motion is enabled."),
      schema::FieldDoc("reducedRate", "Fraction of births kept under the Reduce policy."),
      schema::FieldDoc("drag", "Nonnegative damping coefficient per second."),
      schema::FieldDoc("noiseStrength", "Magnitude of deterministic presentation noise."),
      schema::FieldDoc("noiseFrequency", "How fast the noise field changes."),
      schema::FieldDoc("killYEnabled", "Remove particles on the side of increasing Y past Kill Y."),
      schema::FieldDoc("killY", "Threshold in simulation space, in world units."),
      schema::FieldDoc("planeEnabled", "Remove particles past the configured clipping plane."),
      schema::FieldDoc("planeNormal", "Outward normal of the clipping plane in simulation space."),
      schema::FieldDoc("planeDistance", "Plane offset along its normalized normal."),
      schema::FieldDoc("colorOverLife", "Ordered keys for the straight color multiplier at normalized ages."),
      schema::FieldDoc("velocityOverLife", "Speed multiplier by normalized age, applied without compounding."),
      schema::FieldDoc("playOnStart", "Starts the emission schedule when this emitter becomes active."),
      schema::FieldDoc("loop", "Repeats the schedule at the end of each cycle."),
      schema::FieldDoc("duration", "Length of one emission cycle in seconds."),
      schema::FieldDoc("timeDomain", "Game pauses with the world; unscaled uses real presentation time."),
      schema::FieldDoc("seed", "Nonzero locks the seed. Zero derives it from the session, stable node ID and activation."),
      schema::FieldDoc("maxParticles",
                       "Maximum live particles. When full, keep living particles and drop excess births."),
      schema::FieldDoc("rate", "Continuous births per second. Zero allows manual bursts without a continuous stream."),
      schema::FieldDoc("bursts", "Cycle keys as (time in seconds, birth count). Times must be in [0, duration)."),
      schema::FieldDoc("shape",
                       "Birth positions come from a point, disk, rectangle, line segment or sprite alpha mask."),
      schema::FieldDoc("offset", "Local offset of the emitter shape."),
      schema::FieldDoc("rectSize", "Full rectangle dimensions in world units."),
      schema::FieldDoc("radius", "Circle radius in world units."),
      schema::FieldDoc("lifetime", "Minimum and maximum particle lifetime in seconds."),
      schema::FieldDoc("speed", "Minimum and maximum initial speed in units per second."),
      schema::FieldDoc("size", "Minimum and maximum starting side length in world units."),
      schema::FieldDoc("rotation", "Minimum and maximum initial rotation in radians."),
      schema::FieldDoc("direction", "Central angle of launch in radians."),
      schema::FieldDoc("spread", "Full angular width around direction, in radians."),
      schema::FieldDoc("color", "Straight linear tint and opacity at birth."),
      schema::FieldDoc("gravity", "Acceleration in units per second squared."),
      schema::FieldDoc("sizeOverLife", "Size multiplier sampled at normalized particle age."),
      schema::FieldDoc("alphaOverLife", "Opacity multiplier sampled at normalized particle age."),
      schema::FieldDoc("rotationSpeed", "Angular speed in radians per second."),
      schema::FieldDoc("space", "Local particles follow the emitter; world particles keep their birth transform."),
      schema::FieldDoc("sprite", "Texture region to draw. Empty uses the built-in white texture."),
      schema::FieldDoc("material", "Optional unlit sprite-domain material. Its shader controls the blend mode."),
      schema::FieldDoc("layer", "Painter layer shared with SpriteRenderer and Mesh2D."),
      schema::FieldDoc("order", "Painter order within the layer."));
  // The labels are set only when the builder has a descriptor. The calls after this line are made
  // either way, and a failed component is reported by b.Err().
  if (b.Descriptor()) b.Category("Effects").Display("Particle System 2D").Icon("particles.system");
  // Passes the function, not a value made by it.
  b.Default(DefaultParticleSystem2D);
  b.Validate(particlesValidate);
  b.Template("Particle System");
  // The signal handle is kept in the module, and each service receives the module's pointer in
  // AttachWorld, which gives services of all worlds access to the same signal. It carries no
  // arguments.
  completed = b.Signal0("Completed",
                        "A finite emission schedule has ended and its last particle expired. A presentation signal, "
                        "not a gameplay timer.");
  // The component methods: procedures act through the world service's target rule,
  // queries read the stored emitter only.
  b.Proc0(
       "Play",
       [](bind::Ctx& c, ParticleSystem2D*) {
         // The component pointer is left unnamed: the service finds the emitter by the receiver's
         // node handle. In a world without a service, such as an editor world, the call does
         // nothing. The other procedures follow the same pattern.
         if (Service* s = particlesSvc(c)) s->Play(c.Recv);
       },
       bind::Doc("Starts automatic emission. Repeating Play while emitting does nothing."))
      .Proc0(
          "Restart",
          [](bind::Ctx& c, ParticleSystem2D*) {
            if (Service* s = particlesSvc(c)) s->Restart(c.Recv);
          },
          bind::Doc("Clears live particles and starts a new emission schedule."))
      .Proc1<int64_t>(
          "Burst",
          [](bind::Ctx& c, ParticleSystem2D*, int64_t count) {
            // Counts of zero or less are dropped here, so Burst(0) and Burst(-3) never reach the
            // service. There is no upper limit at this point; a large count is passed on as it is.
            if (Service* s = particlesSvc(c); s && count > 0) s->Burst(c.Recv, count);
          },
          bind::Doc("Requests count births at the emitter. Does not start automatic emission."), bind::Params("count"),
          bind::Example("Dust.Get<ParticleSystem2D>().Burst(8)"))
      .Proc0(
          "Stop",
          [](bind::Ctx& c, ParticleSystem2D*) {
            // The flag is the whole difference between Stop and StopAndClear: false leaves the
            // living particles to run out, true removes them at once.
            if (Service* s = particlesSvc(c)) s->Stop(c.Recv, false);
          },
          bind::Doc("Stops new emissions and lets live particles drain."))
      .Proc0(
          "StopAndClear",
          [](bind::Ctx& c, ParticleSystem2D*) {
            if (Service* s = particlesSvc(c)) s->Stop(c.Recv, true);
          },
          bind::Doc("Stops automatic emission and immediately removes living particles."))
      .Proc0(
          "Clear",
          [](bind::Ctx& c, ParticleSystem2D*) {
            if (Service* s = particlesSvc(c)) s->Clear(c.Recv);
          },
          bind::Doc("Removes live particles without changing the emission schedule."))
      .Method0<int64_t>(
          "Count",
          [](bind::Ctx& c, ParticleSystem2D*) -> int64_t {
            Service* s = particlesSvc(c);
            // Zero also stands for a world without a service, so a script cannot tell that case
            // from an emitter with no particles.
            return s ? s->Count(c.Recv) : 0;
          },
          bind::Doc("Returns the current number of living particles on the emitter."))
      .Method0<bool>(
          "Playing",
          [](bind::Ctx& c, ParticleSystem2D*) {
            Service* s = particlesSvc(c);
            // Stays true longer than Emitting. In the pool, Playing is emitting, draining or a
            // nonempty particle list, so after Stop with five particles alive Emitting is false
            // while Playing holds until the last one has expired.
            return s && s->Playing(c.Recv);
          },
          bind::Doc("Reports whether the schedule is running or particles remain."))
      .Method0<bool>(
          "Emitting",
          [](bind::Ctx& c, ParticleSystem2D*) {
            Service* s = particlesSvc(c);
            return s && s->Emitting(c.Recv);
          },
          bind::Doc("Reports whether automatic emission is running."));
  registerPresets(r);
  // Docs are optional: if the embedded folder cannot be opened, registration goes on without them.
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  // A failed component ends registration here, before the setting, the systems and the script
  // library are added. The presets and docs have already been handed to the registry by then.
  if (b.Err()) return std::unexpected(b.Err());

  settings::Desc d;
  d.ID = "particles.enabled";
  d.Kind = schema::Kind::Bool;
  // A Bool value is carried in the integer member I, so 1 means that particles are on by default.
  d.Default = schema::Value{.Kind = schema::Kind::Bool, .I = 1};
  d.Title = "Particle Effects";
  d.Doc = "Show particle effects. Turning this off clears live particles without changing gameplay.";
  d.Category = "Accessibility";
  d.Order = 15;
  d.Flags = settings::FlagUser | settings::FlagProject | settings::FlagAccessibility;
  // The descriptor is moved into the registry; d must not be read after this call.
  r.Setting(std::move(d));
  // Simulation runs in the Animation phase and in game worlds only, ahead of the Render phase in
  // which the extract system draws the result.
  r.System(engine::SystemDesc{.ID = "particles.simulate",
                              .Phase = engine::Phase::Animation,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<simulateSystem>()});
  // The order matters on both sides: the sprites are added after render2d has done its own
  // extraction and before the views are submitted. Added after "engine.views_submit", they would
  // miss the frame.
  r.System(engine::SystemDesc{.ID = "particles.extract",
                              .Phase = engine::Phase::Render,
                              .Scope = engine::ScopeGameAndEditor,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {"engine.views_submit"},
                              .After = {"render2d.extract"},
                              .System = std::make_shared<extractSystem>()});
  // The script library is added only when the registry has bindings. The component methods above
  // do not depend on this test.
  if (r.Bindings()) {
    bind::Module& lib = r.ScriptModule("vorn/particles");
    bind::Proc1<bool>(
        lib, "SetEnabled",
        [](bind::Ctx& c, bool on) {
          // Acts on the service of the calling world and does not write the "particles.enabled"
          // setting, so other worlds and the stored choice stay as they were.
          if (Service* s = Of(c.World)) s->SetEnabled(on);
        },
        bind::Doc("Turns particles on or off in this Play world. Turning them off clears current effects."),
        bind::Params("enabled"), bind::Example("particles.SetEnabled(false)"));
    bind::Func0<bool>(
        lib, "Enabled",
        [](bind::Ctx& c) {
          Service* s = Of(c.World);
          // Gives false in a world without a service, even if the setting is on, because nothing
          // is presented there.
          return s && s->Enabled();
        },
        bind::Doc("Reports whether this world presents particle effects."),
        bind::Example("visible := particles.Enabled()"));
  }
  return {};
}

// Gives a play world its service, at most one at a time. Calling it again with the same scene
// changes nothing; calling it with another scene closes the old service and publishes a new one.
// The service keeps a plain pointer to this module, so the module must outlive it.
errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  // A world that is not for play counts as success and simply gets no service. This is why the
  // systems and script functions test the result of Of for null.
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  if (Service* old = Of(ctx.World)) {
    // Keeping the existing service for the same scene preserves its live emitters; building a new
    // one would cut off running effects.
    if (old->Scene() == ctx.Scene) return {};
    // The old service is closed before its replacement is built, so the two never work in the same
    // world side by side. SetService below then publishes the new one under the same key.
    old->close();
  }
  auto svc = std::make_shared<Service>(ctx.World, ctx.Scene, this);
  // Done at attach as well as in each simulation run, so the session seed is in place before a
  // script can start an effect ahead of the first step.
  svc->refreshSession(ctx.World->Random);
  svc->subscribeSettings(store);
  // A world may have no frame runner yet; material preparation is then skipped and attaching still
  // succeeds.
  if (auto* r = engine::base::RunnerOf(ctx.World)) svc->prepareMaterials(r);
  // Published last, so whoever finds the service through the world gets one that already has its
  // session, settings subscription and prepared materials.
  ctx.World->SetService(kParticlesServiceID, engine::ServiceValue(svc));
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.World) return;
  // close must come before RemoveService, because Of finds the service through the world's entry.
  // Unlike AttachWorld, this does not look at Play or Scene: whatever service the world holds is
  // closed.
  if (Service* s = Of(ctx.World)) s->close();
  ctx.World->RemoveService(kParticlesServiceID);
}

}  // namespace vorn::modules::particles
