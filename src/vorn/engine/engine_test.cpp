#include "vorn/engine/engine.hpp"

#include <gtest/gtest.h>

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
namespace engine = vorn::engine;
using engine::Phase;

namespace {

struct Nop final : engine::System {
  void Run(engine::Context&) override {}
};

// A module that registers the systems it is given and records its calls in a shared log.
struct FakeModule : engine::Module {
  FakeModule(std::string id, std::vector<std::string>* log) : id(std::move(id)), log(log) {}
  engine::ModuleInfo Info() const override { return {id, "1.0"}; }
  errs::Status Register(engine::Registry& reg) override {
    log->push_back("register " + id);
    if (registerErr) return std::unexpected(registerErr);
    for (const auto& s : systems)
      if (auto st = reg.Systems()->Register({.ID = s, .Phase = Phase::Update, .System = std::make_shared<Nop>()}); !st)
        return st;
    return {};
  }
  std::string id;
  std::vector<std::string>* log;
  std::vector<std::string> systems;
  errs::Error registerErr;
};

struct InitModule final : FakeModule, engine::ModuleIniter {
  using FakeModule::FakeModule;
  errs::Status Init(engine::Engine& e) override {
    log->push_back("init " + id);
    if (initErr) return std::unexpected(initErr);
    e.MainWorld()->SetService(id + ".service", std::make_shared<int>(1));
    return {};
  }
  errs::Error initErr;
};

TEST(Builder, AppSystemsAreRegisteredFirst) {
  engine::Builder b;
  auto* sr = b.Registry()->Systems();
  EXPECT_EQ(sr->IDs(), (std::vector<std::string>{"app.fixed", "app.update", "app.render"}));
  for (const char* id : {"app.fixed", "app.update", "app.render"}) EXPECT_EQ(sr->ScopeOf(id), engine::SystemScope(4));
  ASSERT_TRUE(b.Build());
  EXPECT_EQ(sr->Order(Phase::Physics), std::vector<std::string>{"app.fixed"});
  EXPECT_EQ(sr->Order(Phase::Update), std::vector<std::string>{"app.update"});
  EXPECT_EQ(sr->Order(Phase::Render), std::vector<std::string>{"app.render"});
}

TEST(Builder, DefaultsOfAZeroConfig) {
  auto b = engine::NewBuilder({});
  auto e = b->Build();
  ASSERT_TRUE(e);
  engine::Config c = (*e)->Config();
  EXPECT_EQ(c.Title, "vorn");
  EXPECT_EQ(c.Width, 1280);
  EXPECT_EQ(c.Height, 720);
  EXPECT_EQ(c.FixedHz, 60);
  EXPECT_EQ(c.MaxFrameDelta, 0.1);
  EXPECT_EQ(c.MaxFixedSteps, 4);
  EXPECT_EQ(c.ResRoot, "res");
  EXPECT_EQ(c.AppID, "vorn");
  EXPECT_EQ(c.LoopScope, 1);
  EXPECT_EQ(c.LogLevel, vlog::Level::INFO);
  EXPECT_EQ((*e)->MainWorld()->Name(), "main");
  EXPECT_TRUE((*e)->Registry()->Frozen());

  engine::Builder d({.Debug = true});
  EXPECT_EQ((*d.Build())->Config().LogLevel, vlog::Level::DEBUG);
  engine::Builder w({.Width = -5, .LogLevel = vlog::Level::WARN});
  auto we = w.Build();
  EXPECT_EQ((*we)->Config().Width, 1280);
  EXPECT_EQ((*we)->Config().LogLevel, vlog::Level::WARN);
}

TEST(Builder, FixedHzRange) {
  struct Case {
    double hz;
    bool ok;
  };
  for (const Case c : {Case{1000, true}, Case{1000.5, false}, Case{-3, true}, Case{0.001, true},
                       Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
    engine::Builder b;
    b.Configure([&](engine::Config& cfg) { cfg.FixedHz = c.hz; });
    auto e = b.Build();
    EXPECT_EQ(bool(e), c.ok) << c.hz;
    if (!e) {
      EXPECT_EQ(e.error().Text().rfind("engine.config: FixedHz out of range value=", 0), 0u);
    }
  }
  engine::Builder b({.FixedHz = 1000.5});
  EXPECT_EQ(b.Build().error().Text(), "engine.config: FixedHz out of range value=1000.5");
}

TEST(Builder, BuildsOnce) {
  engine::Builder ok;
  ASSERT_TRUE(ok.Build());
  EXPECT_EQ(ok.Build().error().Text(), "engine.config: builder has already produced an engine");

  engine::Builder bad({.FixedHz = 2000});
  ASSERT_FALSE(bad.Build());
  EXPECT_EQ(bad.Build().error().Text(), "engine.config: builder has already produced an engine");
}

TEST(Builder, UseRegistersAtOnceAndInitsInOrder) {
  std::vector<std::string> log;
  engine::Builder b;
  auto a = std::make_shared<InitModule>("a", &log);
  a->systems = {"a.sys"};
  auto plain = std::make_shared<FakeModule>("plain", &log);
  auto c = std::make_shared<InitModule>("c", &log);
  b.Use(a).Use(plain);
  EXPECT_EQ(log, (std::vector<std::string>{"register a", "register plain"}));
  b.Use(c);
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ(log, (std::vector<std::string>{"register a", "register plain", "register c", "init a", "init c"}));
  ASSERT_EQ(b.Registry()->Modules().size(), 3u);
  EXPECT_EQ(b.Registry()->Modules()[1].ID, "plain");
  EXPECT_EQ(b.Registry()->Modules()[1].Version, "1.0");
  EXPECT_TRUE((*e)->MainWorld()->ServiceAny("c.service"));

  // After the build a module is still asked to register, and the frozen registry refuses it.
  auto late = std::make_shared<FakeModule>("late", &log);
  late->systems = {"late.sys"};
  b.Use(late);
  EXPECT_EQ(log.back(), "register late");
  EXPECT_EQ(b.Build().error().Text(),
            "engine.module: module registration failed module=late: engine.registry.frozen: registry is frozen "
            "system=late.sys");
}

TEST(Builder, UseFailuresStopLaterModules) {
  struct Case {
    std::string name;
    std::function<void(engine::Builder&, std::vector<std::string>&)> use;
    std::string want;
  };
  const Case cases[] = {
      {"duplicate module id",
       [](engine::Builder& b, std::vector<std::string>& log) {
         b.Use(std::make_shared<FakeModule>("m", &log)).Use(std::make_shared<FakeModule>("m", &log));
       },
       "engine.module: duplicate module id module=m"},
      {"registration fails",
       [](engine::Builder& b, std::vector<std::string>& log) {
         auto m = std::make_shared<FakeModule>("m", &log);
         m->registerErr = errs::New("x.y", "nope");
         b.Use(m);
       },
       "engine.module: module registration failed module=m: x.y: nope"},
      {"system refused",
       [](engine::Builder& b, std::vector<std::string>& log) {
         auto m = std::make_shared<FakeModule>("m", &log);
         m->systems = {"app.update"};
         b.Use(m);
       },
       "engine.module: module registration failed module=m: engine.system.duplicate: duplicate system id "
       "system=app.update"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    engine::Builder b;
    c.use(b, log);
    auto after = std::make_shared<InitModule>("after", &log);
    b.Use(after);
    EXPECT_EQ(std::count(log.begin(), log.end(), "register after"), 0) << c.name;
    auto e = b.Build();
    ASSERT_FALSE(e) << c.name;
    EXPECT_EQ(e.error().Text(), c.want) << c.name;
    EXPECT_FALSE(b.Registry()->Frozen()) << c.name;
  }
}

TEST(Builder, InitFailureGivesNoEngine) {
  std::vector<std::string> log;
  engine::Builder b;
  auto a = std::make_shared<InitModule>("a", &log);
  auto bad = std::make_shared<InitModule>("bad", &log);
  bad->initErr = errs::New("x.init", "broken");
  auto c = std::make_shared<InitModule>("c", &log);
  b.Use(a).Use(bad).Use(c);
  auto e = b.Build();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Text(), "engine.module: module initialization failed module=bad: x.init: broken");
  EXPECT_TRUE(errs::Has(e.error(), "x.init"));
  EXPECT_EQ(log.back(), "init bad");
}

// The systems a module registers may point back into the module, so the engine keeps
// its modules for as long as it lives, whether or not the builder is still around.
TEST(Builder, EngineKeepsItsModulesAlive) {
  std::vector<std::string> log;
  std::weak_ptr<engine::Module> watch;
  std::unique_ptr<engine::Engine> e;
  {
    auto m = std::make_shared<FakeModule>("m", &log);
    m->systems = {"m.sys"};
    watch = m;
    engine::Builder b;
    b.Use(std::move(m));
    auto built = b.Build();
    ASSERT_TRUE(built);
    e = std::move(*built);
  }
  EXPECT_FALSE(watch.expired());
  e.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(Builder, FreezeFailureIsReturnedAsIs) {
  engine::Builder b;
  ASSERT_TRUE(b.Registry()->Systems()->Register(
      {.ID = "x", .Phase = Phase::Update, .After = {"ghost"}, .System = std::make_shared<Nop>()}));
  auto e = b.Build();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Code(), "engine.system.unknown_dependency");
}

}  // namespace
