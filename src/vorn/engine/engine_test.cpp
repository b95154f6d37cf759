/*
 * Drives the engine builder from configuration to a running engine and checks the order of
 * registration, initialization and closing, the exact error texts and the choice of the user
 * folder. Test modules write their calls into a string log that the test owns, and the fake
 * platform keeps a similar log of what is closed, so order is checked by comparing whole lists.
 * Use registers a module at once, while Build initializes modules and freezes the registry, so
 * many tests look at the state both before and after Build. The user folder tests change
 * process-wide environment variables and files on disk, which two small guard types undo when the
 * test ends.
 */
#include "vorn/engine/engine.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/fakes_test.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/vfs/vfs.hpp"

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
namespace engine = vorn::engine;
using engine::Phase;
using engine::testing::Headless;

namespace {

// Fills the System field of a registration when a test cares only about ids, phases and order.
struct Nop final : engine::System {
  void Run(engine::Context&) override {}
};

// A module that registers the systems it is given and records its calls in a shared log.
struct FakeModule : engine::Module {
  // The log is borrowed, not owned: it must outlive the module, so tests declare it before the
  // builder that holds the module.
  FakeModule(std::string id, std::vector<std::string>* log) : id(std::move(id)), log(log) {}
  engine::ModuleInfo Info() const override { return {id, "1.0"}; }
  errs::Status Register(engine::Registry& reg) override {
    // Logged before the error check, so a registration that goes on to fail still leaves its line.
    log->push_back("register " + id);
    if (registerErr) return std::unexpected(registerErr);
    // Stops at the first refused system and passes its error on; ids accepted before it stay
    // registered.
    for (const auto& s : systems)
      if (auto st = reg.Systems()->Register({.ID = s, .Phase = Phase::Update, .System = std::make_shared<Nop>()}); !st)
        return st;
    return {};
  }
  std::string id;
  std::vector<std::string>* log;
  // Read when Register runs, which is inside Use, so a test must fill this before handing the
  // module over.
  std::vector<std::string> systems;
  // Empty by default, which lets Register succeed.
  errs::Error registerErr;
};

// Adds the optional second interface. A bare FakeModule has no Init, so the build leaves it out of
// the init round.
struct InitModule final : FakeModule, engine::ModuleIniter {
  using FakeModule::FakeModule;
  errs::Status Init(engine::Engine& e) override {
    log->push_back("init " + id);
    // Returns before the service is set, so a failing module logs its init line but publishes
    // nothing.
    if (initErr) return std::unexpected(initErr);
    // The id forms the service name: module "c" publishes "c.service", an int holding 1.
    e.MainWorld()->SetService(id + ".service", std::make_shared<int>(1));
    return {};
  }
  errs::Error initErr;
};

TEST(Builder, AppSystemsAreRegisteredFirst) {
  engine::Builder b(Headless());
  // Taken before the build and used again after it: Build must keep the same system registry, not
  // replace it.
  auto* sr = b.Registry()->Systems();
  EXPECT_EQ(sr->IDs(), (std::vector<std::string>{"app.fixed", "app.update", "app.render"}));
  for (const char* id : {"app.fixed", "app.update", "app.render"}) EXPECT_EQ(sr->ScopeOf(id), engine::SystemScope(4));
  ASSERT_TRUE(b.Build());
  EXPECT_EQ(sr->Order(Phase::Physics), std::vector<std::string>{"app.fixed"});
  EXPECT_EQ(sr->Order(Phase::Update), std::vector<std::string>{"app.update"});
  EXPECT_EQ(sr->Order(Phase::Render), std::vector<std::string>{"app.render"});
}

TEST(Builder, DefaultsOfAZeroConfig) {
  auto b = engine::NewBuilder(Headless());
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

  // With no level given, Debug alone moves the default from INFO to DEBUG.
  engine::Builder d(Headless({.Debug = true}));
  EXPECT_EQ((*d.Build())->Config().LogLevel, vlog::Level::DEBUG);
  // A negative width counts as unset and becomes 1280, while a level that was given is kept.
  engine::Builder w(Headless({.Width = -5, .LogLevel = vlog::Level::WARN}));
  auto we = w.Build();
  EXPECT_EQ((*we)->Config().Width, 1280);
  EXPECT_EQ((*we)->Config().LogLevel, vlog::Level::WARN);
}

// The upper bound is inclusive: 1000 passes and 1000.5 fails. A negative rate such as -3 is
// accepted, but NaN is refused.
TEST(Builder, FixedHzRange) {
  struct Case {
    double hz;
    bool ok;
  };
  for (const Case c : {Case{1000, true}, Case{1000.5, false}, Case{-3, true}, Case{0.001, true},
                       Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
    engine::Builder b(Headless());
    // Sets the rate after the constructor has taken its configuration, so the range check must see
    // what Configure changed. The last builder in this test passes the rate in directly and gets
    // the same error.
    b.Configure([&](engine::Config& cfg) { cfg.FixedHz = c.hz; });
    auto e = b.Build();
    EXPECT_EQ(bool(e), c.ok) << c.hz;
    if (!e) {
      // rfind with position 0 can match only at the start, so this is a prefix test; the value
      // printed after it differs by case.
      EXPECT_EQ(e.error().Text().rfind("engine.config: FixedHz out of range value=", 0), 0u);
    }
  }
  engine::Builder b(Headless({.FixedHz = 1000.5}));
  EXPECT_EQ(b.Build().error().Text(), "engine.config: FixedHz out of range value=1000.5");
}

TEST(Builder, BuildsOnce) {
  engine::Builder ok(Headless());
  ASSERT_TRUE(ok.Build());
  EXPECT_EQ(ok.Build().error().Text(), "engine.config: builder has already produced an engine");

  // A failed build uses up the builder too: the second call reports the reuse, not the bad rate
  // again.
  engine::Builder bad(Headless({.FixedHz = 2000}));
  ASSERT_FALSE(bad.Build());
  EXPECT_EQ(bad.Build().error().Text(), "engine.config: builder has already produced an engine");
}

TEST(Builder, UseRegistersAtOnceAndInitsInOrder) {
  std::vector<std::string> log;
  engine::Builder b(Headless());
  auto a = std::make_shared<InitModule>("a", &log);
  a->systems = {"a.sys"};
  auto plain = std::make_shared<FakeModule>("plain", &log);
  auto c = std::make_shared<InitModule>("c", &log);
  b.Use(a).Use(plain);
  // Both lines are there before Build is called, so registration happens inside Use.
  EXPECT_EQ(log, (std::vector<std::string>{"register a", "register plain"}));
  b.Use(c);
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  // Init waits for Build and follows the order of use; "plain" has no Init and is skipped, though
  // it still counts among the three modules.
  EXPECT_EQ(log, (std::vector<std::string>{"register a", "register plain", "register c", "init a", "init c"}));
  ASSERT_EQ(b.Registry()->Modules().size(), 3u);
  EXPECT_EQ(b.Registry()->Modules()[1].ID, "plain");
  EXPECT_EQ(b.Registry()->Modules()[1].Version, "1.0");
  EXPECT_TRUE((*e)->MainWorld()->ServiceAny("c.service"));
  ASSERT_NE(engine::Service<int>(e->get(), "c.service"), nullptr);
  EXPECT_EQ(*engine::Service<int>(e->get(), "c.service"), 1);
  // Asking for the wrong type gives null instead of a reinterpreted pointer, and so does asking
  // without an engine.
  EXPECT_EQ(engine::Service<double>(e->get(), "c.service"), nullptr);
  EXPECT_EQ(engine::Service<int>(nullptr, "c.service"), nullptr);

  // After the build a module is still asked to register, and the frozen registry refuses it.
  auto late = std::make_shared<FakeModule>("late", &log);
  late->systems = {"late.sys"};
  b.Use(late);
  EXPECT_EQ(log.back(), "register late");
  // The failure recorded by the late Use wins over the message about a builder that has already
  // produced an engine.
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
         // The second module has the same id as the first, so it is refused by id alone; neither
         // lists a system that could clash.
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
         // Clashes because the builder's constructor has already registered "app.update".
         m->systems = {"app.update"};
         b.Use(m);
       },
       "engine.module: module registration failed module=m: engine.system.duplicate: duplicate system id "
       "system=app.update"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    engine::Builder b(Headless());
    c.use(b, log);
    auto after = std::make_shared<InitModule>("after", &log);
    b.Use(after);
    // The first failure makes later Use calls skip Register altogether, so the module leaves no
    // line.
    EXPECT_EQ(std::count(log.begin(), log.end(), "register after"), 0) << c.name;
    auto e = b.Build();
    ASSERT_FALSE(e) << c.name;
    EXPECT_EQ(e.error().Text(), c.want) << c.name;
    // Build returns the stored failure before it reaches the freeze.
    EXPECT_FALSE(b.Registry()->Frozen()) << c.name;
  }
}

TEST(Builder, InitFailureGivesNoEngine) {
  std::vector<std::string> log;
  // The test shares ownership, so the platform's log can still be read after the failed build has
  // shut it down.
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  engine::Builder b(Headless());
  b.WithPlatform(plat);
  auto a = std::make_shared<InitModule>("a", &log);
  auto bad = std::make_shared<InitModule>("bad", &log);
  bad->initErr = errs::New("x.init", "broken");
  auto c = std::make_shared<InitModule>("c", &log);
  b.Use(a).Use(bad).Use(c);
  auto e = b.Build();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Text(), "engine.module: module initialization failed module=bad: x.init: broken");
  // The outer error carries the engine.module code; Has also finds the code of the error wrapped
  // inside it.
  EXPECT_TRUE(errs::Has(e.error(), "x.init"));
  // Module "c" comes after the failing one, so its Init never runs.
  EXPECT_EQ(log.back(), "init bad");
  // The half-built engine was closed: the window and the platform are released.
  EXPECT_EQ(plat->log, (std::vector<std::string>{"window close", "platform shutdown"}));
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
    engine::Builder b(Headless());
    // Moved in, so the test keeps no strong reference and the weak pointer shows who else still
    // holds the module.
    b.Use(std::move(m));
    auto built = b.Build();
    ASSERT_TRUE(built);
    // Takes the engine out before the scope ends and destroys the builder.
    e = std::move(*built);
  }
  EXPECT_FALSE(watch.expired());
  e.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(Builder, FreezeFailureIsReturnedAsIs) {
  engine::Builder b(Headless());
  // An unknown dependency is accepted here and found only when Build orders the systems, so one
  // may be registered before the system it names.
  ASSERT_TRUE(b.Registry()->Systems()->Register(
      {.ID = "x", .Phase = Phase::Update, .After = {"ghost"}, .System = std::make_shared<Nop>()}));
  auto e = b.Build();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Code(), "engine.system.unknown_dependency");
}

TEST(Builder, HeadlessUsesTheNullDevice) {
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  engine::Builder b(Headless({.Title = "t", .Width = 800, .FixedSize = true, .Hidden = true,
                              .VSync = vorn::platform::VSyncMode::Adaptive}));
  b.WithPlatform(plat);
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ((*e)->Caps().Renderer, "null");
  EXPECT_EQ((*e)->Platform(), plat.get());
  EXPECT_EQ(plat->desc.Title, "t");
  EXPECT_EQ(plat->desc.Width, 800);
  // Height was not given, so the window is asked for the default 720.
  EXPECT_EQ(plat->desc.Height, 720);
  EXPECT_FALSE(plat->desc.Resizable);
  EXPECT_TRUE(plat->desc.Hidden);
  EXPECT_TRUE(plat->desc.HighDPI);
  EXPECT_TRUE(plat->desc.SRGB);
  EXPECT_EQ((*e)->VSync(), vorn::platform::VSyncMode::Adaptive);
  // The size comes from the metrics the window reports, 640 in the fake, not from the 800 that was
  // requested.
  EXPECT_EQ((*e)->Metrics().PixelW, 640);
}

// A device given to the builder is the one the engine uses, not one it would choose.
TEST(Builder, UsesTheDeviceItIsGiven) {
  auto dev = std::make_unique<vorn::gpu::null::Device>();
  // Taken before the move empties dev; the test then compares addresses, since another null device
  // would look the same.
  vorn::gpu::Device* given = dev.get();
  engine::Builder b(Headless());
  b.WithDevice(std::move(dev));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ((*e)->GPU(), given);
}

TEST(Builder, WindowWithoutGLFallsBackToTheNullDevice) {
  engine::testing::LogLines logs;
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  // Headless() is left out on purpose so the builder tries a real window, which means the worker
  // count has to be set here.
  engine::Builder b({.Workers = 1});
  b.WithPlatform(plat).WithLogger(logs.logger);
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ((*e)->Caps().Renderer, "null");
  EXPECT_EQ(logs.lines->front(), "WARN  [engine] window has no GPU context, falling back to the null gpu backend");
}

TEST(Builder, BackendFailuresCloseWhatWasOpened) {
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  plat->windowErr = errs::New("platform.window", "no window");
  engine::Builder b(Headless());
  b.WithPlatform(plat);
  auto e = b.Build();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Text(), "platform.window: no window");
  // No window was ever created, so there is no "window close" line before the shutdown.
  EXPECT_EQ(plat->log, std::vector<std::string>{"platform shutdown"});
}

TEST(Builder, StartupLog) {
  engine::testing::LogLines logs;
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  engine::Builder b(Headless({.FixedHz = 50, .Workers = 3}));
  b.WithPlatform(plat).WithLogger(logs.logger);
  ASSERT_TRUE(b.Build());
  ASSERT_EQ(logs.lines->size(), 5u);
  const auto& l = *logs.lines;
  // Only the start is compared, because the toolchain text depends on the compiler.
  EXPECT_EQ(l[0].rfind("INFO  [engine] vorn started version=" + std::string(vorn::engine::Version) + " toolchain=", 0), 0u)
      << l[0];
  EXPECT_NE(l[0].find(" os=linux arch=amd64"), std::string::npos) << l[0];
  EXPECT_EQ(l[1], "INFO  [engine] platform backend=fake version=\"\" video_driver=\"\" workers=3");
  EXPECT_EQ(l[2].rfind("INFO  [engine] gpu vendor=vorn renderer=null version=", 0), 0u) << l[2];
  EXPECT_NE(l[2].find(" debug_output=false"), std::string::npos) << l[2];
  EXPECT_EQ(l[3], "INFO  [engine] window logical_w=640 logical_h=360 pixel_w=640 pixel_h=360 density=1 display_scale=1");
  EXPECT_EQ(l[4], "INFO  [engine] display srgb_framebuffer=true vsync_requested=off vsync_applied=off fixed_hz=50");
}

TEST(Engine, CloseOnceClosersLastFirst) {
  auto plat = std::make_shared<engine::testing::FakePlatform>();
  engine::Builder b(Headless());
  b.WithPlatform(plat);
  auto e = std::move(*b.Build());
  // The closers write into the platform's own log, which puts them and the closing of window and
  // platform in one sequence.
  std::vector<std::string>& log = plat->log;
  e->OnClose([&] { log.push_back("first closer"); });
  // An empty closer is accepted and leaves no trace in the order below.
  e->OnClose(nullptr);
  e->OnClose([&] { log.push_back("second closer"); });
  EXPECT_FALSE(e->Close());
  EXPECT_FALSE(e->Close());
  EXPECT_EQ(log, (std::vector<std::string>{"second closer", "first closer", "window close", "platform shutdown"}));
  e.reset();  // the destructor does not close again
  EXPECT_EQ(log.size(), 4u);
}

TEST(Engine, FrameLimitAndVSync) {
  struct Limited final : engine::testing::FakePlatform, vorn::platform::FrameLimiter {
    void SetFrameLimit(double fps) override { told.push_back(fps); }
    std::vector<double> told;
  };
  auto plat = std::make_shared<Limited>();
  engine::Builder b(Headless());
  b.WithPlatform(plat);
  auto e = std::move(*b.Build());
  e->SetFrameLimit(-5);
  EXPECT_EQ(e->FrameLimit(), 0);
  e->SetFrameLimit(144);
  EXPECT_EQ(e->FrameLimit(), 144);
  // The platform hears the corrected value: -5 arrives as 0, then 144.
  EXPECT_EQ(plat->told, (std::vector<double>{0, 144}));
  // Makes the fake window apply Off whatever it is asked for, so the request for On shows that the
  // engine returns and remembers the applied mode.
  plat->window->applies = int(vorn::platform::VSyncMode::Off);
  EXPECT_EQ(e->SetVSync(vorn::platform::VSyncMode::On), vorn::platform::VSyncMode::Off);
  EXPECT_EQ(e->VSync(), vorn::platform::VSyncMode::Off);
  auto tc = e->TimeConfig();
  EXPECT_DOUBLE_EQ(tc.FixedDelta, 1.0 / 60);
  EXPECT_EQ(tc.MaxFixedSteps, 4);
}

// Sets environment variables for one test and puts the old values back.
struct EnvGuard {
  // An empty optional marks a variable that was not set, which differs from one set to an empty
  // string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Set(const std::string& k, const char* v) {
    // Copied into a string before the change below, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v)
      setenv(k.c_str(), v, 1);
    else
      unsetenv(k.c_str());
  }
  ~EnvGuard() {
    // Goes backwards so a variable set twice ends at its first value: A changed to B, then C,
    // saves A and B, and restores B, then A.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vorn-engine-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(UserRoot, ConfigFolderAndAppID) {
  TempDir dir;
  // Declared after the folder and so destroyed first: the variables stop pointing at the folder
  // before it is removed.
  EnvGuard env;
  env.Set("XDG_CONFIG_HOME", dir.path.c_str());
  auto root = engine::UserRoot(engine::WithDefaults({.AppID = "demo"}));
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, (dir.path / "vorn" / "demo").string());
  // A root that is given comes back unchanged, with no application folder added.
  EXPECT_EQ(*engine::UserRoot({.UserRoot = "/given"}), "/given");

  // The "user" scheme is mounted there.
  engine::Builder b(Headless({.AppID = "demo"}));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  const uint8_t bytes[] = {'o', 'k'};
  ASSERT_TRUE((*e)->VFS()->WriteFile("user://saves/a.txt", bytes));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "vorn" / "demo" / "saves" / "a.txt"));
}

TEST(UserRoot, NamesThatAreNoFolderAreRefused) {
  for (const char* app : {"a/b", "..", ".", "x\\y"}) {
    engine::Builder b(Headless({.AppID = app}));
    auto e = b.Build();
    ASSERT_FALSE(e) << app;
    EXPECT_EQ(e.error().Text(), "engine.config: AppID must be one folder name value=" + std::string(app)) << app;
  }
}

TEST(UserRoot, TemporaryFallbackIsPrivate) {
  TempDir dir;
  EnvGuard env;
  // Without XDG_CONFIG_HOME and HOME there is no configuration folder to use, which leads to the
  // one under TMPDIR.
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("HOME", nullptr);
  env.Set("TMPDIR", dir.path.c_str());
  auto root = engine::UserRoot(engine::WithDefaults({}));
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(*root, (dir.path / "vorn" / "vorn").string());
  struct stat st;
  ASSERT_EQ(stat(root->c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. The parent folder is checked as
  // well, since both levels are created here.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir.path / "vorn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing folder left open to others is made private again.
  chmod(root->c_str(), 0777);
  ASSERT_TRUE(engine::UserRoot(engine::WithDefaults({})));
  ASSERT_EQ(stat(root->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Something else in its place (a link somebody planted) is refused, and the build says so.
  std::filesystem::create_directory(dir.path / "elsewhere");
  // The link leads to a real folder, so a check that followed it would pass; the refusal shows
  // that the link itself is examined.
  std::filesystem::create_directory_symlink(dir.path / "elsewhere", dir.path / "vorn" / "game");
  auto bad = engine::UserRoot(engine::WithDefaults({.AppID = "game"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "engine.config: the user folder is not a folder path=" +
                                    (dir.path / "vorn" / "game").string());
  engine::testing::LogLines logs;
  engine::Builder b(Headless({.AppID = "game"}));
  b.WithLogger(logs.logger);
  ASSERT_FALSE(b.Build());
  // Stops the test here when nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(logs.lines->empty());
  EXPECT_EQ(logs.lines->back().rfind("WARN  [engine] cannot use the user folder err=", 0), 0u) << logs.lines->back();
}

}  // namespace
