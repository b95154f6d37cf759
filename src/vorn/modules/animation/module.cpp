// The animation module: its identity, registration, event table, world attachment,
// systems, asset validators, controller cache and the script library "vorn/anim".
#include <algorithm>

#include "vorn/anim/clip.hpp"
#if !defined(VORN_NO_DEV_HOOKS)
#include "vorn/asset/importers/animclip/animclip.hpp"
#include "vorn/asset/importers/animctrl/animctrl.hpp"
#include "vorn/asset/importers/dev.hpp"
#endif
#include "vorn/asset/resolver.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/data.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::animation {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace bind = vorn::script::bind;
namespace abi = vorn::script::abi;

namespace {

// SetEvents puts these first, so Footstep has id 0 and Hit id 1 whatever a project declares.
const std::vector<EventDesc>& animBuiltinEvents() {
  static const std::vector<EventDesc> builtins = {{"Footstep", PayloadNone}, {"Hit", PayloadFloat}};
  return builtins;
}

// The error a clip or controller gives when its artifact cannot be had.
errs::Error animNotLoaded() { return errs::New("asset.not_found", "the clip is not loaded"); }

// AttachWorld, Of and DetachWorld meet through this key.
constexpr std::string_view kServiceID = "animation.service";

// Does nothing in a world without the service, such as one attached without Play.
struct animFixedSystem final : engine::System {
  void Run(engine::Context& c) override {
    if (Service* s = Of(c.World)) s->Fixed(float(c.Dt));
  }
};

struct animSampleSystem final : engine::System {
  void Run(engine::Context& c) override {
    // A context without a clock passes a fixed step of 0.
    if (Service* s = Of(c.World)) s->Present(float(c.Alpha), c.Time ? float(c.Time->FixedDelta()) : 0.f, float(c.Unscaled));
  }
};

}  // namespace

// Built-in events can be looked up even before Init has run.
Module::Module() { SetEvents({}); }

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

module::Info Module::Info() const {
  return module::Info{.ID = "animation",
                      .Version = std::string(engine::Version),
                      .Requires = {"script"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Animation",
                      .DocsOrder = 55,
                      .DocsIcon = "play.start",
                      .DocsGroup = "",
                      .Codes = {"ANM001", "ANM002", "ANM003", "ANM004", "ANM005", "ANM006", "ANM007", "ANM008",
                                "ANM009", "ANC001", "ANC002", "ANC003", "ANC004", "ANC005", "ANC006"}};
}

// Rebuilds the table from the start. An id is an index into events, and names maps back to it, so
// both change together. Declaring Jump, Hit, Jump gives Footstep 0, Hit 1, Jump 2. Ids follow the
// order of declaration, so one obtained before a call may mean another event after it.
void Module::SetEvents(const std::vector<EventDesc>& declared) {
  events = animBuiltinEvents();
  names.clear();
  for (size_t i = 0; i < events.size(); ++i) names.emplace(events[i].Name, int32_t(i));
  for (const EventDesc& e : declared) {
    // The first entry of a name wins: a project that declares Hit with another payload still gets
    // the built-in float one.
    if (names.contains(e.Name)) continue;
    names.emplace(e.Name, int32_t(events.size()));
    events.push_back(e);
  }
}

// The flag says whether the name was found; the id is -1 when it was not.
std::pair<int32_t, bool> Module::EventID(std::string_view name) const {
  auto it = names.find(std::string(name));
  return it == names.end() ? std::pair<int32_t, bool>{-1, false} : std::pair<int32_t, bool>{it->second, true};
}

// The inverse of EventID: with the built-in events alone, 1 gives Hit, while 2 and -1 give an
// empty string.
std::string Module::EventName(int64_t id) const {
  // The whole id is checked: one beyond 32 bits is unknown, not cut to a known one.
  if (id < 0 || id >= int64_t(events.size())) return {};
  return events[size_t(id)].Name;
}

// Without an animation section the table falls back to the built-in events; events declared
// earlier are dropped.
errs::Status Module::Init(module::InitContext& ctx) {
  std::vector<EventDesc> declared;
  if (auto s = module::SectionAs<Settings>(ctx.Section("animation"))) declared = s->Events;
  SetEvents(declared);
  return {};
}

// Not an error when the world is not in play or has no scene: there is then no service, and both
// systems skip the world. The scene is required because the service dereferences it without a
// test, for example in Capture and Hash.
errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.Scene || !ctx.World) return {};
  auto svc = std::make_shared<Service>(ctx.Scene, ctx.World, this);
  if (ctx.Log) svc->SetLog(ctx.Log);
  ctx.World->SetService(kServiceID, engine::ServiceValue(svc));
  return {};
}

// The service is closed while the world still holds it, as Of finds it there. Does no harm when
// AttachWorld made none.
void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  if (Service* s = Of(ctx.World)) s->Close();
  ctx.World->RemoveService(kServiceID);
}

// The world keeps ownership: the shared pointer taken here ends with the call, so the result is
// good until the service is removed and should not be kept beyond that.
Service* Of(const engine::World* w) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(kServiceID);
  if (!v) return nullptr;
  auto p = v->As<Service>();
  return p.get();
}

// ---- clips and controllers ---------------------------------------------------------------

std::shared_ptr<const anim::Clip> Module::clip(asset::Resolver* res, const AssetID& id) const {
  // Every failure comes back as null, be it a zero id, no resolver, a missing artifact or one that
  // cannot be read; the reason is not passed on.
  if (id.IsZero() || !res) return nullptr;
  // Casts across to interfaces the resolver may also implement; one that lacks either gives no
  // clips.
  auto* dec = dynamic_cast<asset::Decoder*>(res);
  auto* src = dynamic_cast<asset::AnimSource*>(res);
  if (!dec || !src) return nullptr;
  // The lambda is the maker for a value the decoder does not hold yet. The key keeps clips apart
  // from the controllers stored as "anim.ctrl".
  asset::DecodeResult r = dec->Decoded(id, "anim.clip", [&]() -> asset::DecodeResult {
    asset::Blob b = src->Anim(id);
    if (!b) return {{}, animNotLoaded()};
    auto c = anim::Unmarshal(*b);
    if (!c) return {{}, c.error()};
    return {std::make_shared<const anim::Clip>(std::move(*c)), {}};
  });
  if (r.Err) return nullptr;
  return r.Value.As<const anim::Clip>();
}

// Takes the graph by value because it fills in lengths and loop settings from the clips. In the
// entry, clips[i] belongs to g.States[i], and the two maps turn names into such indices.
std::shared_ptr<const ctrlEntry> Module::newCtrl(asset::Resolver* res, anim::Graph g) const {
  auto e = std::make_shared<ctrlEntry>();
  // Sized up front so that a state whose clip cannot be had keeps a null slot and the later
  // indices still line up.
  e->clips.resize(g.States.size());
  for (size_t i = 0; i < g.States.size(); ++i) {
    anim::State& s = g.States[i];
    e->states.emplace(s.Name, int32_t(i));
    auto c = clip(res, s.Clip);
    if (!c) continue;
    e->clips[i] = c;
    s.Length = c->Length;
    // A loop setting on the state itself wins over that of the clip.
    if (!s.HasLoop) s.Loop = c->Loop;
  }
  for (size_t i = 0; i < g.Params.size(); ++i) e->params.emplace(g.Params[i].Name, int32_t(i));
  // Moved last, since the loops above still read and write g.
  e->g = std::move(g);
  return e;
}

// Looks in ctrls first and asks the decoder on a miss. A hit needs the same resolver and
// generation: an entry made at generation 1 is passed over at 2 and then replaced. Whoever still
// holds the old entry keeps it alive through the shared pointer.
std::shared_ptr<const ctrlEntry> Module::ctrl(asset::Resolver* res, const AssetID& id) {
  if (!res || id.IsZero()) return nullptr;
  // Read before decoding, so if the generation moves meanwhile the entry carries the older number
  // and the next call misses.
  const uint32_t gen = res->Generation();
  if (auto it = ctrls.find(id); it != ctrls.end() && it->second.res == res && it->second.gen == gen) return it->second.e;
  auto* dec = dynamic_cast<asset::Decoder*>(res);
  auto* src = dynamic_cast<asset::CtrlSource*>(res);
  if (!dec || !src) return nullptr;
  asset::DecodeResult r = dec->Decoded(id, "anim.ctrl", [&]() -> asset::DecodeResult {
    asset::Blob b = src->Controller(id);
    if (!b) return {{}, animNotLoaded()};
    auto g = anim::UnmarshalGraph(*b);
    if (!g) return {{}, g.error()};
    std::vector<anim::GraphProblem> problems;
    // A graph that can be read but has problems is refused as a whole, so newCtrl never sees it.
    if (!g->Check(problems).empty()) return {{}, animNotLoaded()};
    // newCtrl fetches the clips through the same resolver, so Decoded is entered again from inside
    // its own maker; a decoder has to allow that.
    return {newCtrl(res, std::move(*g)), {}};
  });
  if (r.Err) return nullptr;
  std::shared_ptr<const ctrlEntry> e = r.Value.As<const ctrlEntry>();
  // Reached on success alone, so a failed controller goes to the decoder again on the next call.
  // There is one slot per id, and two resolvers used in turn replace each other's entry.
  ctrls[id] = ctrlHit{res, e, gen};
  return e;
}

// ---- registration ------------------------------------------------------------------------

namespace {

// An unreadable clip gives one ANM001 and ends the check. Otherwise each use of an undeclared
// event gives its own ANM003, so the same unknown name at two times is reported twice.
std::vector<problems::Diagnostic> animCheckClip(const Module& m, const module::AssetCheck& c) {
  std::vector<problems::Diagnostic> out;
  auto clip = anim::Unmarshal(c.Source);
  if (!clip) {
    out.push_back(problems::Diagnostic{.Code = "ANM001", .Severity = problems::Error, .Message = clip.error().Text()});
    return out;
  }
  for (const anim::Event& e : clip->Events)
    if (!m.EventID(e.Name).second)
      out.push_back(problems::Diagnostic{.Code = "ANM003",
                                         .Severity = problems::Error,
                                         .Message = "event " + e.Name + " is not declared in Project Settings → Animation"});
  return out;
}

// An unreadable graph gives one ANC002 and nothing more.
std::vector<problems::Diagnostic> animCheckCtrl(const module::AssetCheck& c) {
  std::vector<problems::Diagnostic> out;
  auto g = anim::UnmarshalGraph(c.Source);
  if (!g) {
    out.push_back(problems::Diagnostic{.Code = "ANC002", .Severity = problems::Error, .Message = g.error().Text()});
    return out;
  }
  // Exists is optional; without it the clips cannot be looked up and are not reported.
  if (!c.Exists) return out;
  // A state with a zero clip id is passed over, having no clip to look for. A missing clip is a
  // warning, in line with newCtrl, which still builds the entry with a null slot.
  for (const anim::State& s : g->States)
    if (!s.Clip.IsZero() && !c.Exists(s.Clip))
      out.push_back(problems::Diagnostic{.Code = "ANC004",
                                         .Severity = problems::Warning,
                                         .Message = "state " + s.Name + ": the clip " + s.Clip.String() + " is not imported"});
  return out;
}

}  // namespace

void registerDocs(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
}

errs::Status Module::Register(module::Registry& r) {
  registerDocs(r);
  module::ProjectSection<Settings>(r, module::SectionDesc<Settings>{
                                          .ID = "animation",
                                          .Former = {},
                                          .Title = "Animation",
                                          .Order = 450,
                                          .Version = 0,
                                          .Default = {},
                                          .Decode = decodeSettings,
                                          .Encode = encodeSettings,
                                          .Validate = validateSettings,
                                          .Migrate = {},
                                          .Names = settingsNames,
                                      });
  // A registry without bindings skips the reference types here and the script library further
  // down. Both types are tried before returning, so one error can carry both failures.
  if (bind::Registry* b = r.Bindings()) {
    std::vector<errs::Error> failed;
    if (auto ok = bind::AssetRefType<ClipRef>(*b, "anim"); !ok) failed.push_back(ok.error());
    if (auto ok = bind::AssetRefType<ControllerRef>(*b, "animctrl"); !ok) failed.push_back(ok.error());
    if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  }
  {
    // Collects in the same way: registerAnimator runs even when registerTypes has failed.
    std::vector<errs::Error> failed;
    if (auto ok = registerTypes(r); !ok) failed.push_back(ok.error());
    if (auto ok = registerAnimator(r); !ok) failed.push_back(ok.error());
    if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  }
  // The two types line up with the names id and payload, and so with the parameters a script's
  // handler declares.
  ev = r.ScriptEvent({"OnAnimEvent",
                      {abi::T(abi::Kind::Int), abi::T(abi::Kind::Float)},
                      {"id", "payload"},
                      "OnAnimEvent runs on the scripts of a node whose Animation Player reaches an event of its clip; "
                      "anim.EventName(id) gives the name."});
  // The module is captured, not a copy of its table, so a check uses the events as they are when
  // it runs, including those Init sets later. The module must outlive the validator.
  r.Validator("anim", [this](const module::AssetCheck& c) { return animCheckClip(*this, c); });
  r.Validator("animctrl", [](const module::AssetCheck& c) { return animCheckCtrl(c); });
  // Placed after the scripts' fixed step and before engine.motion, so what scripts set in a tick
  // is there for this step, and its results are there for motion in the same tick.
  r.System(engine::SystemDesc{.ID = "animation.fixed",
                              .Phase = engine::Phase::PrePhysics,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {"engine.motion"},
                              .After = {"script.fixed", "engine.intents"},
                              .System = std::make_shared<animFixedSystem>()});
  // Runs during a pause too, unlike animation.fixed, and hands Present the unscaled time.
  r.System(engine::SystemDesc{.ID = "animation.sample",
                              .Phase = engine::Phase::Animation,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<animSampleSystem>()});
  if (r.Bindings()) registerLibrary(r);
#if !defined(VORN_NO_DEV_HOOKS)
  // The first importer that fails to register ends the hook with its error. A build with
  // VORN_NO_DEV_HOOKS leaves out this call together with the importer headers.
  r.Dev(asset::importers::Dev([](asset::importers::ImporterRegistry& reg, const asset::importers::DevEnv&) -> errs::Status {
    std::shared_ptr<asset::pipeline::Importer> clips = std::make_shared<asset::importers::animclip::Importer>();
    if (auto ok = reg.Register(std::move(clips)); !ok) return ok;
    std::shared_ptr<asset::pipeline::Importer> ctrls = std::make_shared<asset::importers::animctrl::Importer>();
    return reg.Register(std::move(ctrls));
  }));
#endif
  return {};
}

// The functions capture the module and read its table when called, so scripts see events set after
// registration.
void Module::registerLibrary(module::Registry& r) {
  bind::Module& lib = r.ScriptModule("vorn/anim");
  bind::Func1<int64_t, std::string>(
      lib, "EventName", [this](bind::Ctx&, int64_t id) { return EventName(id); },
      bind::Doc("EventName returns the name of an animation event, or an empty string for an unknown id."),
      bind::Params("id"),
      bind::Example("func OnAnimEvent(id int, payload float) {\n\tif anim.EventName(id) == \"Hit\" {"));
  // The found flag is dropped, as -1 already tells a script that the name is unknown.
  bind::Func1<std::string, int64_t>(
      lib, "EventID", [this](bind::Ctx&, std::string name) { return int64_t(EventID(name).first); },
      bind::Doc("EventID returns the id of an event declared in Project Settings → Animation, or -1."),
      bind::Params("name"), bind::Example("hit := anim.EventID(\"Hit\")"));
  // Goes through ctrl, so the first call for a controller may decode it. No scene, no controller
  // and an index out of range look the same to a script; with two states, 0 and 1 are valid.
  bind::Func2<ControllerRef, int64_t, std::string>(
      lib, "StateName",
      [this](bind::Ctx& c, ControllerRef ref, int64_t index) -> std::string {
        if (!c.Scene) return {};
        auto e = ctrl(c.Scene->Resolver(), ref.ID);
        if (!e || index < 0 || index >= int64_t(e->g.States.size())) return {};
        return e->g.States[size_t(index)].Name;
      },
      bind::Doc("StateName returns the name of a state of a controller, or an empty string."),
      bind::Params("controller", "index"));
  // The index is that of the graph's own parameter list, looked up through the same cache as
  // StateName; without a scene or a controller it is -1.
  bind::Func2<ControllerRef, std::string, int64_t>(
      lib, "ParamIndex",
      [this](bind::Ctx& c, ControllerRef ref, std::string name) -> int64_t {
        if (!c.Scene) return -1;
        auto e = ctrl(c.Scene->Resolver(), ref.ID);
        return e ? int64_t(e->g.ParamIndex(name)) : -1;
      },
      bind::Doc("ParamIndex returns the index of a parameter of a controller, or -1."),
      bind::Params("controller", "name"));
}

}  // namespace vorn::modules::animation
