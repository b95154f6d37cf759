/*
 * Drives a manifest through initialisation, world attachment, reconfiguration and shutdown, and
 * through the engine adapter, and checks the results. The test modules append a line to a log
 * owned by the test, so comparing the whole log checks which calls ran and in what order. Modules
 * are often handed over with dependents first, which shows that the call order comes from their
 * requirements and not from the list. Where a call fails, the tests compare the error text or code
 * and check what was undone, skipped or still carried out.
 */
#include <gtest/gtest.h>

#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"

namespace errs = vorn::core::errs;
namespace engine = vorn::engine;
namespace mathx = vorn::core::mathx;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
namespace settings = vorn::engine::settings;
using mod::testing::fake;
using mod::testing::sys;
using mod::testing::msgs;

namespace {

// Callbacks return this instead of an empty brace pair, from which a lambda cannot deduce its
// return type.
errs::Status lifecycleOK() { return {}; }
// Gives the same type as lifecycleOK, so a callback may return either. The message shows up in
// error texts behind "test.fault: ".
errs::Status failWith(std::string msg) { return std::unexpected(mod::testing::fault(std::move(msg))); }

// A failed load is recorded without ending the test and gives null, so a test has to stop on null
// before it uses the manifest.
std::shared_ptr<mod::Manifest> build(std::vector<std::shared_ptr<mod::Module>> mods) {
  auto m = mod::Load(mod::testing::newTypes(), nullptr, std::move(mods));
  EXPECT_TRUE(m) << m.error().Text();
  return m ? *m : nullptr;
}

// The tests keep the returned pointer in a local for as long as they use the world taken from it.
std::unique_ptr<engine::Engine> newEngine() {
  auto b = engine::NewBuilder({.Headless = true, .Workers = 1});
  b->WithLogger(vorn::core::log::Nop());
  auto e = b->Build();
  EXPECT_TRUE(e) << e.error().Text();
  return e ? std::move(*e) : nullptr;
}

// A module that is shut down but has nothing to initialise.
class shutOnly final : public mod::Module {
 public:
  // The log is held by reference, so the vector must outlive the module; the tests declare it
  // before the modules and the manifest.
  shutOnly(std::string id, std::vector<std::string>& log) : id(std::move(id)), log(log) {}
  mod::Info Info() const override { return mod::Info{.ID = id}; }
  errs::Status Register(mod::Registry&) override { return {}; }
  void Shutdown() override { log.push_back("shutdown " + id); }
  std::string id;
  std::vector<std::string>& log;
};

// A module whose life-cycle calls are written to a shared log.
std::shared_ptr<mod::testing::Fake> logged(std::string id, std::vector<std::string>& log,
                                           std::vector<std::string> reqs = {}) {
  // The id is copied here and not moved, because the callbacks below still capture it.
  auto m = fake(id, std::move(reqs));
  // The callbacks run after this function has returned, so they copy id and refer to the caller's
  // log. Writing the context's owner as well shows that the manifest set it before the call:
  // module a gives "init a as a".
  m->init = [&log, id](mod::InitContext& c) {
    log.push_back("init " + id + " as " + c.owner);
    return lifecycleOK();
  };
  m->shutdown = [&log, id] { log.push_back("shutdown " + id); };
  m->attach = [&log, id](const mod::AttachContext&) {
    log.push_back("attach " + id);
    return lifecycleOK();
  };
  m->detach = [&log, id](const mod::AttachContext&) { log.push_back("detach " + id); };
  m->reconfigure = [&log, id](const mod::AttachContext&) {
    log.push_back("reconfigure " + id);
    return lifecycleOK();
  };
  return m;
}

// The order worked out is quiet, a, bad, after. When bad fails, only quiet and a are on the list
// of initialised modules, so these two are shut down, newest first; bad itself gets no Shutdown
// and after is never started.
TEST(ModuleLifecycle, AFailedInitShutsDownWhatRanAndWithdrawsTheServices) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  a->reg = [](mod::Registry& r) {
    r.Service("a.clock", engine::ServiceValue(std::make_shared<int>(7)));
    return lifecycleOK();
  };
  // Writes nothing at Init, but still counts as initialised, which its shutdown line in the
  // expected log proves.
  auto quiet = std::make_shared<shutOnly>("quiet", log);
  auto bad = logged("bad", log, {"a"});
  bad->init = [&](mod::InitContext& c) {
    log.push_back("init bad");
    return failWith("no device");
  };
  auto after = logged("after", log, {"bad"});
  auto m = build({after, bad, quiet, a});
  ASSERT_TRUE(m);
  auto eng = newEngine();
  engine::World* world = eng->MainWorld();
  // Set by the test and not declared by a module. The clean-up after a failed Init removes only
  // the ids of declared services, so this one has to survive it.
  world->SetService("other", engine::ServiceValue(std::make_shared<int>(1)));

  mod::InitContext ctx;
  ctx.Engine = eng.get();
  auto st = m->Init(ctx);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "engine.module: module bad failed to initialize module=bad: test.fault: no device");
  // quiet comes first: it is ready before a, which was added after it.
  EXPECT_EQ(log, (std::vector<std::string>{"init a as a", "init bad", "shutdown a", "shutdown quiet"}));
  // The service was published just before a's own Init, which succeeded, and is withdrawn because
  // a later module failed.
  EXPECT_FALSE(world->ServiceAny("a.clock"));
  EXPECT_TRUE(world->ServiceAny("other"));
  // The owner is cleared once the module's Init returns, before the result is looked at, so a
  // failure does not leave it behind.
  EXPECT_TRUE(ctx.owner.empty());

  log.clear();
  // The failed Init has already run Shutdown, which emptied the list of initialised modules, so a
  // host that calls it again repeats nothing.
  m->Shutdown();
  EXPECT_TRUE(log.empty());
}

TEST(ModuleLifecycle, InitPublishesServicesAndShutdownRunsNewestFirstOnce) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  a->reg = [](mod::Registry& r) {
    r.Service("shared", engine::ServiceValue(std::make_shared<int>(1)));
    // Provisions are copied into the context before the first module's Init, so b can count this
    // one from its own Init.
    r.Provide("late.kind", engine::ServiceValue(std::make_shared<int>(2)));
    return lifecycleOK();
  };
  auto b = logged("b", log, {"a"});
  std::vector<size_t> provisions;
  // Replaces the logging callback, so b writes no init line; its count of provisions is checked
  // instead.
  b->init = [&](mod::InitContext& c) {
    provisions.push_back(c.Provided("late.kind").size());
    return lifecycleOK();
  };
  auto quiet = std::make_shared<shutOnly>("quiet", log);
  auto m = build({b, quiet, a});
  ASSERT_TRUE(m);
  auto eng = newEngine();
  engine::World* world = eng->MainWorld();
  // Publishing overwrites a service that already has the same id: the world holds 0 here and 1
  // after Init.
  world->SetService("shared", engine::ServiceValue(std::make_shared<int>(0)));

  mod::InitContext ctx;
  ctx.Engine = eng.get();
  ASSERT_TRUE(m->Init(ctx));
  EXPECT_EQ(*engine::ServiceOf<int>(world, "shared"), 1);
  EXPECT_EQ(provisions, (std::vector<size_t>{1}));
  // This looks in the manifest's declarations and not in the world, and an unknown id gives an
  // empty optional.
  auto reg = m->RegisteredService("shared");
  ASSERT_TRUE(reg);
  EXPECT_EQ(*reg->As<int>(), 1);
  EXPECT_FALSE(m->RegisteredService("missing"));

  log.clear();
  m->Shutdown();
  EXPECT_EQ(log, (std::vector<std::string>{"shutdown b", "shutdown a", "shutdown quiet"}));
  log.clear();
  m->Shutdown();
  EXPECT_TRUE(log.empty());
}

// The host files Shutdown to run when the engine closes, so a module whose own Shutdown
// closes the engine calls it again while it runs: that call finds nothing left to do.
TEST(ModuleLifecycle, AShutdownCalledFromAModulesShutdownDoesNothing) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  auto b = logged("b", log, {"a"});
  auto c = logged("c", log, {"b"});
  // Declared ahead of b's callback, which captures it by reference: it is still null at that point
  // and is filled by build before any Shutdown runs.
  std::shared_ptr<mod::Manifest> m;
  b->shutdown = [&] {
    log.push_back("shutdown b");
    m->Shutdown();
  };
  m = build({c, b, a});
  ASSERT_TRUE(m);
  // With no engine in the context there is no world, so publishing services is skipped and the
  // modules are initialised all the same.
  mod::InitContext ctx;
  ASSERT_TRUE(m->Init(ctx));
  log.clear();
  m->Shutdown();
  // The outer call walks its own copy of the list, so the nested call from b sees an empty one and
  // a is still shut down, exactly once.
  EXPECT_EQ(log, (std::vector<std::string>{"shutdown c", "shutdown b", "shutdown a"}));
}

TEST(ModuleLifecycle, AThrowingShutdownIsNotedAndTheOthersStillShutDown) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  auto b = logged("b", log, {"a"});
  // Shutdown has no error result, so the exception is caught around this one module and its text
  // is kept among the manifest's warnings.
  b->shutdown = []() { throw errs::Panic("stuck"); };
  auto m = build({b, a});
  ASSERT_TRUE(m);
  mod::InitContext ctx;
  ASSERT_TRUE(m->Init(ctx));
  log.clear();
  m->Shutdown();
  EXPECT_EQ(log, (std::vector<std::string>{"shutdown a"}));
  EXPECT_EQ(m->Warnings(), (std::vector<std::string>{"module b: Shutdown failed: panic: stuck"}));
}

TEST(ModuleLifecycle, AThrowingInitBecomesAnErrorNamingTheModule) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  auto b = logged("b", log, {"a"});
  // The return type is spelled out because a body that only throws would be deduced as void. An
  // ordinary standard exception is reported with the same "panic: " prefix as errs::Panic.
  b->init = [](mod::InitContext&) -> errs::Status { throw std::logic_error("bad state"); };
  auto m = build({b, a});
  ASSERT_TRUE(m);
  mod::InitContext ctx;
  auto st = m->Init(ctx);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "engine.module: module b failed to initialize module=b: panic: bad state");
  EXPECT_EQ(log, (std::vector<std::string>{"init a as a", "shutdown a"}));
}

// Unlike a failed Init, a failed attach also calls back the module that failed, because each
// module is noted before its AttachWorld runs. Here b is detached and then a, while c was never
// reached. Attach works without a prior Init, since it walks the full module order.
TEST(ModuleLifecycle, AFailedAttachDetachesEveryAttachedModuleIncludingTheFailingOne) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  auto b = logged("b", log, {"a"});
  b->attach = [&](const mod::AttachContext&) {
    log.push_back("attach b");
    return failWith("no scene");
  };
  auto c = logged("c", log, {"b"});
  auto m = build({c, b, a});
  ASSERT_TRUE(m);
  auto detach = m->Attach(mod::AttachContext{.Play = true});
  ASSERT_FALSE(detach);
  EXPECT_EQ(detach.error().Text(), "engine.module: module b failed to attach module=b: test.fault: no scene");
  EXPECT_EQ(log, (std::vector<std::string>{"attach a", "attach b", "detach b", "detach a"}));
}

TEST(ModuleLifecycle, TheDetachCallableDetachesOnceInReverseOrder) {
  std::vector<std::string> log;
  bool sawPlay = false;
  auto a = logged("a", log);
  auto b = logged("b", log, {"a"});
  b->detach = [&](const mod::AttachContext& c) {
    sawPlay = c.Play;
    log.push_back("detach b");
  };
  auto m = build({b, a, std::make_shared<shutOnly>("quiet", log)});
  ASSERT_TRUE(m);
  // The context is a temporary that is gone when the callable runs. The callable keeps its own
  // copy, and b's detach reads Play from that copy.
  auto detach = m->Attach(mod::AttachContext{.Editor = true, .Play = true});
  ASSERT_TRUE(detach) << detach.error().Text();
  EXPECT_EQ(log, (std::vector<std::string>{"attach a", "attach b"}));
  // The first call below sets a flag shared by all copies of the callable, so the second returns
  // at once and the log holds one pair of lines.
  log.clear();
  (*detach)();
  (*detach)();
  EXPECT_EQ(log, (std::vector<std::string>{"detach b", "detach a"}));
  EXPECT_TRUE(sawPlay);
}

// Reconfigure does not stop at a failure: b and d are still asked after a returns an error and c
// throws. The errors are joined in module order, one to a line.
TEST(ModuleLifecycle, ReconfigureAsksEveryModuleAndJoinsTheFailures) {
  std::vector<std::string> log;
  auto a = logged("a", log);
  a->reconfigure = [&](const mod::AttachContext&) {
    log.push_back("reconfigure a");
    return failWith("a refuses");
  };
  auto b = logged("b", log, {"a"});
  auto c = logged("c", log, {"b"});
  c->reconfigure = [&](const mod::AttachContext&) -> errs::Status {
    log.push_back("reconfigure c");
    throw errs::Panic("c broke");
  };
  auto d = logged("d", log, {"c"});
  auto m = build({d, c, b, a});
  ASSERT_TRUE(m);
  auto st = m->Reconfigure(mod::AttachContext{});
  ASSERT_FALSE(st);
  EXPECT_EQ(log, (std::vector<std::string>{"reconfigure a", "reconfigure b", "reconfigure c", "reconfigure d"}));
  EXPECT_EQ(st.error().Text(),
            "engine.module: module a cannot apply the new settings module=a: test.fault: a refuses\n"
            "engine.module: module c cannot apply the new settings module=c: panic: c broke");
  log.clear();
  // With nothing collected, the joined error is empty and the call succeeds.
  ASSERT_TRUE(build({logged("x", log)})->Reconfigure(mod::AttachContext{}));
}

TEST(ModuleLifecycle, SettingsRegisteredAtInitBelongToTheModuleBeingInitialised) {
  settings::Desc d;
  d.ID = "audio.volume";
  // Wrong on purpose: the context overwrites the owner with the module being initialised, so the
  // store must show "audio" in the end.
  d.Owner = "display";
  d.Kind = schema::Kind::Float64;
  std::vector<settings::Key> keys;
  auto audio = fake("audio");
  audio->init = [&](mod::InitContext& c) {
    auto k = c.Setting(d);
    if (!k) return errs::Status(std::unexpected(k.error()));
    keys.push_back(*k);
    return lifecycleOK();
  };
  auto m = build({audio});
  ASSERT_TRUE(m);

  // Without a settings store, Setting succeeds with key 0 and registers nothing, so a module needs
  // no special case for it.
  mod::InitContext none;
  ASSERT_TRUE(m->Init(none));
  EXPECT_EQ(keys, (std::vector<settings::Key>{0}));
  // Empties the list of initialised modules before the second Init, which would otherwise add
  // audio to it a second time.
  m->Shutdown();

  settings::Store store;
  mod::InitContext with;
  with.Settings = &store;
  ASSERT_TRUE(m->Init(with));
  // The first setting of an empty store gets key 1, which keeps it apart from the 0 returned when
  // there is no store.
  EXPECT_EQ(keys.back(), 1u);
  ASSERT_NE(store.Desc(1), nullptr);
  EXPECT_EQ(store.Desc(1)->Owner, "audio");
}

TEST(ModuleLifecycle, NewSettingsCollectsEveryRefusalAndKeepsTheStore) {
  auto audio = fake("audio");
  audio->reg = [](mod::Registry& r) {
    // Loading accepts both versions and both settings as declared; the refusals come only when
    // NewSettings hands them to a store. Version 0 is refused and 3 is kept, then audio.volume is
    // accepted and audio.gain refused.
    r.SettingsVersion(0, nullptr);
    r.SettingsVersion(3, nullptr);
    settings::Desc vol;
    vol.ID = "audio.volume";
    vol.Kind = schema::Kind::Float64;
    r.Setting(vol);
    settings::Desc bad;
    bad.ID = "audio.gain";
    bad.Kind = schema::Kind::Float32;
    r.Setting(bad);
    return lifecycleOK();
  };
  auto m = build({audio});
  ASSERT_TRUE(m);
  auto res = m->NewSettings();
  ASSERT_NE(res.Store, nullptr);
  // Versions are applied before settings, so the version error comes first.
  EXPECT_EQ(msgs(res.Err), (std::vector<std::string>{
                               "setting audio version must be positive",
                               "setting audio.gain has the unsupported kind float32",
                           }));
  EXPECT_EQ(res.Store->Len(), 1);
  EXPECT_EQ(res.Store->VersionOf("audio"), 3);
  EXPECT_FALSE(res.Store->Frozen());

  auto clean = build({fake("plain")})->NewSettings();
  EXPECT_FALSE(clean.Err);
  EXPECT_EQ(clean.Store->Len(), 0);
}

TEST(ModuleLifecycle, VisualRectIsKnownOnlyWithAPositiveSize) {
  // A rectangle counts as known only if the callback says so and both sides are above zero. Width
  // 0 and height -1 each fail on size, and the last case fails although 3 by 4 is a valid size.
  struct Case {
    mathx::Rect r;
    bool known;
    bool ok;
  } cases[] = {
      {{1, 2, 3, 4}, true, true},
      {{1, 2, 0, 4}, true, false},
      {{1, 2, 3, -1}, true, false},
      {{1, 2, 3, 4}, false, false},
  };
  for (const auto& c : cases) {
    mod::AddContext ctx;
    ctx.Visual = [c] { return mathx::Checked<mathx::Rect>{c.r, c.known}; };
    auto got = ctx.VisualRect();
    EXPECT_EQ(got.Ok, c.ok);
    EXPECT_EQ(got.Value.W, c.r.W);  // the rectangle comes back unchanged
  }
  // With no callback set, the result is an empty rectangle marked as unknown.
  auto none = mod::AddContext{}.VisualRect();
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Value.W, 0);
}

// ---- the engine adapter -------------------------------------------------------------------

class engineMod final : public engine::Module, public engine::ModuleIniter {
 public:
  engineMod(std::string id, std::vector<std::string> systems, std::vector<std::string>& log)
      : id(std::move(id)), systems(std::move(systems)), log(log) {}
  engine::ModuleInfo Info() const override { return {id, "1"}; }
  // Stops at the first system the registry refuses and passes that error on, so systems registered
  // earlier stay in the registry.
  errs::Status Register(engine::Registry& r) override {
    if (failRegister) return failWith("cannot register");
    for (const auto& s : systems)
      if (auto ok = r.Systems()->Register(sys(s)); !ok) return ok;
    return {};
  }
  errs::Status Init(engine::Engine&) override {
    // Logged before the outcome is chosen, so an Init that fails still leaves its line.
    log.push_back("init " + id);
    return failInit ? failWith("cannot init") : errs::Status{};
  }
  std::string id;
  std::vector<std::string> systems;
  std::vector<std::string>& log;
  // Both switches are read when the call runs, so a test can set them after construction.
  bool failRegister = false;
  bool failInit = false;
};

// Systems declared directly on the manifest are registered before those of the engine modules, so
// physics.sync precedes physics.step.
TEST(ModuleEngineAdapter, RegistersTheSystemsThenTheEngineModules) {
  std::vector<std::string> log;
  auto physics = fake("physics");
  auto world = std::make_shared<engineMod>("physics.world", std::vector<std::string>{"physics.step"}, log);
  physics->reg = [&](mod::Registry& r) {
    r.System(sys("physics.sync", engine::Phase::PostPhysics));
    r.Use(world);
    return lifecycleOK();
  };
  auto m = build({physics});
  ASSERT_TRUE(m);
  auto adapter = m->Engine();
  EXPECT_EQ(adapter->Info().ID, "engine.modules");
  EXPECT_EQ(adapter->Info().Version, engine::Version);

  auto b = engine::NewBuilder({.Headless = true, .Workers = 1});
  b->WithLogger(vorn::core::log::Nop());
  b->Use(adapter);
  std::vector<std::string> ours;
  // The ids are read before Build, so Use has already run the adapter's Register. The filter keeps
  // the check independent of systems from elsewhere.
  for (const auto& id : b->Registry()->Systems()->IDs())
    if (id.starts_with("physics.")) ours.push_back(id);
  EXPECT_EQ(ours, (std::vector<std::string>{"physics.sync", "physics.step"}));
  auto eng = b->Build();
  ASSERT_TRUE(eng) << eng.error().Text();
  EXPECT_EQ(log, (std::vector<std::string>{"init physics.world"}));
}

// An engine module's systems must start with the id of the module that brought it, plus a dot. The
// check runs after its Register returns and covers just the ids added by it: physics.ok passes,
// render.step is reported, and other is not reached.
TEST(ModuleEngineAdapter, RefusalsOfTheEngineModules) {
  std::vector<std::string> log;
  struct Case {
    std::vector<std::string> systems;
    bool failRegister;
    std::string text;
  } cases[] = {
      {{}, true,
       "engine.module: engine module physics.world failed to register module=physics: test.fault: cannot register"},
      {{"physics.ok", "render.step", "other"}, false,
       "engine.module: system render.step of engine module physics.world must be named physics.<name> "
       "module=physics"},
  };
  for (const auto& c : cases) {
    auto world = std::make_shared<engineMod>("physics.world", c.systems, log);
    world->failRegister = c.failRegister;
    auto physics = fake("physics");
    physics->reg = [&](mod::Registry& r) {
      r.Use(world);
      return lifecycleOK();
    };
    auto m = build({physics});
    ASSERT_TRUE(m);
    engine::Registry reg;
    auto st = m->Engine()->Register(reg);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.text);
  }

  // A duplicate system is the system registry's refusal, unchanged, and ends the
  // registration.
  auto a = fake("a");
  // Loading lets the repeated id through, and the refusal comes when the adapter registers the
  // systems. The first a.x stays, the second ends the loop, and a.y is never tried.
  a->reg = [](mod::Registry& r) {
    r.System(sys("a.x"));
    r.System(sys("a.x"));
    r.System(sys("a.y"));
    return lifecycleOK();
  };
  auto m = build({a});
  ASSERT_TRUE(m);
  engine::Registry reg;
  auto st = m->Engine()->Register(reg);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), "engine.system.duplicate");
  EXPECT_EQ(reg.Systems()->IDs(), (std::vector<std::string>{"a.x"}));
}

// The adapter hands back the first failure without wrapping it, so the text names the adapter's
// own id, engine.modules, and not game.one. The log shows that game.two was not started.
TEST(ModuleEngineAdapter, InitStopsAtTheFirstFailure) {
  std::vector<std::string> log;
  auto first = std::make_shared<engineMod>("game.one", std::vector<std::string>{}, log);
  first->failInit = true;
  auto second = std::make_shared<engineMod>("game.two", std::vector<std::string>{}, log);
  auto game = fake("game");
  game->reg = [&](mod::Registry& r) {
    r.Use(first);
    r.Use(second);
    return lifecycleOK();
  };
  auto m = build({game});
  ASSERT_TRUE(m);
  auto b = engine::NewBuilder({.Headless = true, .Workers = 1});
  b->WithLogger(vorn::core::log::Nop());
  b->Use(m->Engine());
  auto eng = b->Build();
  ASSERT_FALSE(eng);
  EXPECT_EQ(eng.error().Text(),
            "engine.module: module initialization failed module=engine.modules: test.fault: cannot init");
  EXPECT_EQ(log, (std::vector<std::string>{"init game.one"}));
}

}  // namespace
