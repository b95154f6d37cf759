/*
 * Checks Signal0 against a fake hub that records each call it receives. The tests vary the world,
 * the node handle and the hub's state, then compare the recorded calls, source and signal index,
 * so both the order of calls and the absence of calls are covered.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/signals.hpp"
#include "vorn/engine/world.hpp"

namespace engine = vorn::engine;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace signals = vorn::contracts::signals;

namespace {

class FakeHub final : public signals::Hub {
 public:
  using vorn_contracts = engine::Contracts<signals::Hub>;
  // The inherited connected_ decides whether the hub is asked at all: with 0, target returns
  // before Wants.
  void Connect(uint64_t n) { connected_ = n; }

  bool wants = false;
  std::vector<std::string> calls;
  signals::Source asked{}, emitted{};
  int signal = -2;
  signals::ArgList args;

  bool Wants(const signals::Source& src) override {
    calls.push_back("wants");
    asked = src;
    return wants;
  }
  signals::ArgList& Args(int n) override {
    calls.push_back("args " + std::to_string(n));
    args.resize(size_t(n));
    return args;
  }
  void Emit(const signals::Source& src, int sig, signals::ArgList& list) override {
    // Emit has to receive the very list that Args handed out, so the address is compared and not
    // the contents.
    calls.push_back(&list == &args ? "emit" : "emit with a foreign list");
    emitted = src;
    signal = sig;
  }
};

constexpr scene::NodeHandle node{5, 7};
// The middle number packs the node handle above: generation 7 in the high 32 bits, index 5 in the
// low ones.
constexpr signals::Source expected{1, (uint64_t(7) << 32) | 5, 0xABCDull};

TEST(ModuleSignals, EmitReachesAHubThatListens) {
  auto world = engine::NewWorld("game");
  auto hub = std::make_shared<FakeHub>();
  hub->wants = true;
  hub->Connect(1);
  world->SetService("signal.hub", hub);

  mod::Signal0 sig{{0xABCD, 2}};
  EXPECT_EQ(sig.Index(), 2);
  sig.Emit(world.get(), node);
  EXPECT_EQ(hub->calls, (std::vector<std::string>{"wants", "args 0", "emit"}));
  EXPECT_EQ(hub->asked, expected);
  EXPECT_EQ(hub->emitted, expected);
  EXPECT_EQ(hub->signal, 2);
}

TEST(ModuleSignals, WithoutAListenerOnlyWantsIsAsked) {
  auto world = engine::NewWorld("game");
  auto hub = std::make_shared<FakeHub>();
  hub->Connect(1);  // a handler of some other source
  world->SetService("signal.hub", hub);

  mod::Signal0 sig{{0xABCD, 0}};
  mod::signalTarget t = sig.target(world.get(), node);
  EXPECT_EQ(t.hub, hub.get());  // found even though it does not deliver
  EXPECT_EQ(t.src, expected);
  EXPECT_FALSE(t.deliver);

  hub->calls.clear();
  sig.Emit(world.get(), node);
  EXPECT_EQ(hub->calls, std::vector<std::string>{"wants"});

  // With no handler connected at all the hub is not even asked.
  hub->Connect(0);
  // Wants would now say yes, so an empty call list can only come from the earlier check for any
  // connected handler.
  hub->wants = true;
  hub->calls.clear();
  sig.Emit(world.get(), node);
  EXPECT_TRUE(hub->calls.empty());
}

TEST(ModuleSignals, NoTargetMeansNoHubCall) {
  auto hub = std::make_shared<FakeHub>();
  hub->wants = true;
  hub->Connect(1);
  auto withHub = engine::NewWorld("hub");
  withHub->SetService("signal.hub", hub);
  auto bare = engine::NewWorld("bare");
  auto notAHub = engine::NewWorld("other");
  // The service has the right name but the wrong type, so the typed lookup gives null.
  notAHub->SetService("signal.hub", std::make_shared<int>(3));
  auto elsewhere = engine::NewWorld("elsewhere");
  elsewhere->SetService("signals.hub", hub);

  struct Case {
    const char* what;
    mod::Signal0 sig;
    const engine::World* world;
    scene::NodeHandle node;
  } cases[] = {
      {"failed declaration", {{0xABCD, -1}}, withHub.get(), node},
      {"no world", {{0xABCD, 0}}, nullptr, node},
      {"zero generation", {{0xABCD, 0}}, withHub.get(), scene::NodeHandle{5, 0}},
      {"no hub service", {{0xABCD, 0}}, bare.get(), node},
      {"service is not a hub", {{0xABCD, 0}}, notAHub.get(), node},
      {"hub under another name", {{0xABCD, 0}}, elsewhere.get(), node},
  };
  for (const auto& c : cases) {
    mod::signalTarget t = c.sig.target(c.world, c.node);
    EXPECT_EQ(t.hub, nullptr) << c.what;
    EXPECT_FALSE(t.deliver) << c.what;
    c.sig.Emit(c.world, c.node);
    // The hub is shared and its list is not cleared between cases, so a call made in one case
    // would also fail the later ones.
    EXPECT_TRUE(hub->calls.empty()) << c.what;
  }
}

}  // namespace
