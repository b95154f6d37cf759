/*
 * Checks the layer that lets modules written against the sdk types run in the engine's module
 * registry. Small fake modules are passed through sdk::Adapt, then either called hook by hook or
 * added to a registry whose Build result and provisions are inspected. The fakes write into logs
 * and variables owned by the test body, so those locals have to outlive the calls. The last test
 * follows one signal connection from sdk::Connect1 through a fake hub service to the typed
 * handler.
 */
#include "vorn/sdk/sdk.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/world.hpp"

namespace sdk = vorn::sdk;
namespace mod = vorn::engine::module;
namespace errs = vorn::core::errs;

namespace {

using Log = std::vector<std::string>;

struct bare : sdk::Module {
  explicit bare(std::string id) : id(std::move(id)) {}
  sdk::ModuleInfo Info() const override { return {.ID = id, .Version = "1.0.0"}; }
  sdk::Status Register(sdk::Registry&) override { return {}; }
  std::string id;
};

// Offers five optional hooks and logs each call, so one log shows both which hooks were reached
// and in what order.
struct hooked final : bare, sdk::Initer, sdk::WorldAttacher, sdk::WorldDetacher, sdk::Shutdowner, sdk::Reconfigurer {
  hooked(Log* log) : bare("hooked"), log(log) {}
  sdk::Status Init(sdk::InitContext&) override {
    log->push_back("init");
    // Fails on purpose: the test compares this text with what comes out of the adapter.
    return std::unexpected(errs::Plain("native init failed"));
  }
  sdk::Status AttachWorld(const sdk::AttachContext&) override {
    log->push_back("attach");
    return {};
  }
  void DetachWorld(const sdk::AttachContext&) override { log->push_back("detach"); }
  void Shutdown() override { log->push_back("shutdown"); }
  sdk::Status Reconfigure(const sdk::AttachContext&) override {
    log->push_back("reconfigure");
    return {};
  }
  Log* log;
};

// Offers attaching without detaching. The adapter takes the two as a pair, so the log of this
// module is expected to stay empty.
struct attachOnly final : bare, sdk::WorldAttacher {
  attachOnly(Log* log) : bare("half"), log(log) {}
  sdk::Status AttachWorld(const sdk::AttachContext&) override {
    log->push_back("attach");
    return {};
  }
  Log* log;
};

TEST(SDK, HooksArePassedOnOnlyWhenOffered) {
  Log log;
  // With no optional hook on offer, the adapter itself has to answer: success where a status is
  // due, nothing otherwise.
  auto plain = sdk::Adapt(std::make_shared<bare>("plain"));
  mod::InitContext ictx;
  mod::AttachContext actx;
  EXPECT_EQ(plain->Info().ID, "plain");
  EXPECT_TRUE(plain->Init(ictx));
  EXPECT_TRUE(plain->AttachWorld(actx));
  plain->DetachWorld(actx);
  plain->Shutdown();
  EXPECT_TRUE(plain->Reconfigure(actx));

  auto half = sdk::Adapt(std::make_shared<attachOnly>(&log));
  EXPECT_TRUE(half->AttachWorld(actx));
  EXPECT_TRUE(log.empty());  // attaching without detaching: neither is called

  auto full = sdk::Adapt(std::make_shared<hooked>(&log));
  auto init = full->Init(ictx);
  EXPECT_EQ(init.error().Text(), "native init failed");  // passed through unchanged
  // The other hooks are called although Init failed, and the log expects them all: the adapter
  // passes calls on without remembering the failure.
  EXPECT_TRUE(full->AttachWorld(actx));
  full->DetachWorld(actx);
  full->Shutdown();
  EXPECT_TRUE(full->Reconfigure(actx));
  EXPECT_EQ(log, (Log{"init", "attach", "detach", "shutdown", "reconfigure"}));
}

TEST(SDK, AdaptAll) {
  EXPECT_TRUE(sdk::AdaptAll({}).empty());
  auto out = sdk::AdaptAll({std::make_shared<bare>("a"), std::make_shared<bare>("b"), std::make_shared<bare>("c")});
  // An ASSERT, because the indexing below would read past the end of a shorter result.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->Info().ID, "a");
  EXPECT_EQ(out[2]->Info().ID, "c");
}

// A native module whose Register is a callable of the test.
struct scripted final : bare {
  explicit scripted(std::function<sdk::Status(sdk::Registry&)> fn) : bare("native"), fn(std::move(fn)) {}
  sdk::Status Register(sdk::Registry& r) override { return fn(r); }
  std::function<sdk::Status(sdk::Registry&)> fn;
};

// A type local to the test, handed to ProvidePostEffect and read back below under the same type
// with As.
struct effect {
  std::string ID;
  std::vector<int> Fields;
};

TEST(SDK, ProvisionsAreCopies) {
  sdk::InputActions set;
  set.Actions.push_back({.Name = "Jump", .Type = "button", .Bindings = {"Space"}});
  effect fx{"bloom", {1, 2}};
  sdk::EventID refused = 0;
  // Captures by reference, so set, fx and refused must still be alive when the registry runs
  // Register.
  auto m = std::make_shared<scripted>([&](sdk::Registry& r) -> sdk::Status {
    r.ProvideInputActions(set);
    r.ProvidePostEffect(fx);
    // The originals change right after being provided. A registry that kept references would show
    // "Changed" and "changed" below instead of "Jump" and "bloom".
    set.Actions[0].Name = "Changed";
    fx.ID = "changed";
    // Update is the name of a lifecycle method, so the event is refused: the call returns NoEvent
    // and the reason comes out in the error of Build.
    refused = r.ScriptEvent({.Name = "Update"});
    return {};
  });
  auto reg = mod::testing::newRegistry();
  ASSERT_TRUE(reg->Add(sdk::Adapt(m)));
  auto built = reg->Build();
  ASSERT_FALSE(built);  // the refused event is reported by the build
  EXPECT_NE(built.error().Text().find("script event Update collides with a lifecycle method"), std::string::npos)
      << built.error().Text();
  EXPECT_EQ(refused, sdk::NoEvent);
  // Provisions can be read although the build failed.
  auto actions = reg->Provided("inputactions");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].Value.As<const sdk::InputActions>()->Actions[0].Name, "Jump");
  auto effects = reg->Provided("postfx.effect");
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].Value.As<const effect>()->ID, "bloom");
  // The owner is the ID the module gives in Info, here the one scripted passes to bare.
  EXPECT_EQ(effects[0].Owner, "native");
}

// A native module says why it cannot be rewound in its Info; the manifest's module list
// carries the text to the editor, which turns rewind off with it.
TEST(SDK, ANativeModuleDeclaresItselfNondeterministic) {
  struct clocked final : sdk::Module {
    sdk::ModuleInfo Info() const override {
      return {.ID = "clocked", .Version = "1.0.0", .NonDeterministic = "reads the system clock"};
    }
    sdk::Status Register(sdk::Registry&) override { return {}; }
  };
  auto reg = mod::testing::newRegistry();
  ASSERT_TRUE(reg->Add(sdk::Adapt(std::make_shared<clocked>())));
  ASSERT_TRUE(reg->Add(sdk::Adapt(std::make_shared<bare>("plain"))));
  auto built = reg->Build();
  ASSERT_TRUE(built) << built.error().Text();
  std::map<std::string, std::string> why;
  // Keyed by ID, so the order of the modules in the manifest does not matter; at() below throws if
  // one is absent.
  for (const auto& m : (*built)->Modules) why[m.ID] = m.NonDeterministic;
  EXPECT_EQ(why.at("clocked"), "reads the system clock");
  EXPECT_EQ(why.at("plain"), "");
}

TEST(SDK, SystemOutsideAModuleIsRecorded) {
  auto reg = mod::testing::newRegistry();
  // The facade is made straight over the registry, with no module registering. The mistake is
  // recorded in errors() and the call itself returns normally.
  sdk::Registry facade(*reg);
  facade.System(mod::testing::sys("loose.sys"));
  ASSERT_EQ(reg->errors().size(), 1u);
  EXPECT_EQ(reg->errors()[0].Msg(), "system loose.sys is registered outside a module");
}

TEST(SDK, BuiltinAssets) {
  // The 32 digits are two halves of 16, b190000000000000 and 0000000000000c00, the same form as
  // the Hi and Lo values checked below.
  EXPECT_EQ(sdk::MaterialUnlit.String(), "b1900000000000000000000000000c00");
  EXPECT_EQ(sdk::MaterialPixelSnap.Lo, 0xC05u);
  EXPECT_EQ(sdk::MeshCube.Lo, 0x1u);
  EXPECT_EQ(sdk::MeshCylinder.Lo, 0x4u);
  EXPECT_EQ(sdk::MeshSphere.Hi, 0xb190000000000000ull);
}

}  // namespace

namespace sdkguide {

struct Ticket {
  uint64_t id;
};

// Keeps the handler of the one connection a test makes.
class oneHub final : public vorn::contracts::signals::Hub {
 public:
  using vorn_contracts = vorn::engine::Contracts<vorn::contracts::signals::Hub>;
  vorn::contracts::signals::Source src{};
  int signal = -1;
  vorn::contracts::signals::Handler handler;
  vorn::contracts::signals::ArgList args;

  bool Wants(const vorn::contracts::signals::Source&) override { return true; }
  vorn::contracts::signals::ArgList& Args(int n) override {
    args.resize(size_t(n));
    return args;
  }
  void Emit(const vorn::contracts::signals::Source&, int, vorn::contracts::signals::ArgList&) override {}
  vorn::script::vm::Value Connect(const vorn::contracts::signals::Source& s, int sig,
                                  vorn::contracts::signals::Handler h) override {
    // Each connection overwrites the one before, so a test can follow only the latest.
    src = s;
    signal = sig;
    handler = std::move(h);
    // The test tells this result from a failed connection by its A: 1 here, 0 without a hub.
    return vorn::script::vm::Value{1, 1};
  }
};

}  // namespace sdkguide

namespace {

namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;

TEST(SDK, GuideNamesReachTheirSubsystems) {
  // Both names must be one type, so values pass between sdk and engine code without conversion.
  static_assert(std::is_same_v<sdk::DataRef<int32_t>, vorn::data::Ref<int32_t>>);

  // A script handle type documented with ScriptDoc.
  bind::Registry table;
  // The two lambdas are inverses: one makes a Ticket from its number, the other gives the number
  // back.
  sdk::ScriptHandle<sdkguide::Ticket>(
      table.Module("game/tickets"), "Ticket", false, [](uint64_t id) { return sdkguide::Ticket{id}; },
      [](const sdkguide::Ticket& t) { return t.id; }, sdk::ScriptDoc("A queue ticket."));
  ASSERT_TRUE(table.Errors().empty()) << table.Errors().front().Text();
  ASSERT_NE(table.Table().Handle("game/tickets.Ticket"), nullptr);
  EXPECT_EQ(table.Info("game/tickets", "Ticket").Doc, "A queue ticket.");

  // Connect1 decodes the signal's argument for the handler.
  auto enc = bind::NewEncoder<int32_t>(table);
  // Has to hold before *enc is read on the next line.
  ASSERT_TRUE(enc);
  // The hub sees these two numbers again: 0xABCD as the B of the source and 1 as the signal.
  const vorn::engine::module::Signal1<int32_t> jumped{{0xABCD, 1}, *enc};
  const sdk::NodeHandle node{5, 7};
  std::vector<int32_t> seen;
  auto noHub = vorn::engine::NewWorld("game");
  // A world without a hub service yields a result with A equal to 0, and the handler is not kept.
  EXPECT_EQ(sdk::Connect1(noHub.get(), node, jumped, [&](int32_t v) { seen.push_back(v); }).A, 0u);

  auto world = vorn::engine::NewWorld("game");
  auto hub = std::make_shared<sdkguide::oneHub>();
  // Connect1 looks the hub up under this service name, so the fake takes the connection.
  world->SetService("signal.hub", hub);
  EXPECT_EQ(sdk::Connect1(world.get(), node, jumped, [&](int32_t v) { seen.push_back(v); }).A, 1u);
  EXPECT_EQ(hub->signal, 1);
  EXPECT_EQ(hub->src.B, 0xABCDu);
  ASSERT_TRUE(hub->handler);
  const std::vector<vm::Value> args{vm::Int(3)};
  // The test plays the emitter: Int(3) is decoded to the int32_t 3 before the lambda runs.
  hub->handler(args);
  hub->handler({});  // too few values: not called
  EXPECT_EQ(seen, std::vector<int32_t>{3});
}

}  // namespace
