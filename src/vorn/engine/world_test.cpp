/*
 * Exercises worlds, service values and service keys together, through small local types that
 * differ in how they reach the Greeter contract. Services go in with SetService or SetView and
 * come back by identity text, by key or through EachOwner, so one test often checks both what is
 * stored and where it sits in the list. World identities and keys are shared by the whole process,
 * so tests compare them with each other rather than with fixed numbers. Keys used here have their
 * own test prefix.
 */
#include "vorn/engine/world.hpp"

#include <gtest/gtest.h>

#include "vorn/contracts/signals/signals.hpp"
#include "vorn/core/clock/clock.hpp"

namespace engine = vorn::engine;

namespace {

// A contract and two implementations of it, one reached through a second base so that
// the contract's address differs from the object's.
struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};
// The first base of Hello, so its data comes before the Greeter part. A Greeter pointer to a Hello
// therefore needs an adjustment that a plain reinterpretation of the object's address would miss.
struct Other {
  virtual ~Other() = default;
  int pad = 7;
};
struct Hello final : Other, Greeter {
  std::string Greet() const override { return "hello"; }
};
struct Twin final : Greeter {  // same operations, another type
  std::string Greet() const override { return "twin"; }
};
struct Plain {
  int n = 0;
};
// Lists its contract in vorn_contracts, so storing a plain shared_ptr<Named> is enough for a
// lookup as Greeter. Hello has no such list and must go through ServiceValue::Of.
struct Named final : Greeter {
  using vorn_contracts = engine::Contracts<Greeter>;
  std::string Greet() const override { return "named"; }
};
// A hub that accepts only sources of kind 1. Args throws because the tests here call just Wants
// and Listening, and Listening keeps the answer of the base.
struct ScriptHub final : vorn::contracts::signals::Hub {
  using vorn_contracts = engine::Contracts<vorn::contracts::signals::Hub>;
  bool Wants(const vorn::contracts::signals::Source& s) override { return s.Kind == 1; }
  vorn::contracts::signals::ArgList& Args(int) override { throw std::logic_error("unused"); }
  void Emit(const vorn::contracts::signals::Source&, int, vorn::contracts::signals::ArgList&) override {}
};

// The identities of the owned entries in list order. Views are left out, so comparing the result
// checks ownership and position at once.
std::vector<std::string> owners(const engine::World& w) {
  std::vector<std::string> out;
  w.EachOwner([&](const std::string& id, const engine::ServiceValue&) { out.push_back(id); });
  return out;
}

TEST(World, IdentitiesAreConsecutive) {
  auto a = engine::NewWorld("a");
  auto b = engine::NewWorld("b");
  // Holds only while no other world is made between the two calls, since both identities come from
  // one counter.
  EXPECT_EQ(b->ID(), a->ID() + 1);
  EXPECT_GE(a->ID(), 1u);
  EXPECT_EQ(b->Name(), "b");
}

TEST(World, ServiceAndViewKeepTheirPosition) {
  auto w = engine::NewWorld("w");
  auto x = std::make_shared<Plain>(Plain{1});
  auto y = std::make_shared<Plain>(Plain{2});
  auto z = std::make_shared<Plain>(Plain{3});
  w->SetService("first", std::make_shared<Plain>());
  w->SetService("a", x);
  w->SetService("last", std::make_shared<Plain>());

  // Only the value and the view flag of the existing entry change. It stays at position 1, hidden
  // from owners, and so reappears between first and last once it is owned again.
  w->SetView("a", y);
  EXPECT_EQ(engine::ServiceOf<Plain>(w.get(), "a"), y);
  EXPECT_EQ(owners(*w), (std::vector<std::string>{"first", "last"}));

  w->SetService("a", z);
  EXPECT_EQ(engine::ServiceOf<Plain>(w.get(), "a"), z);
  EXPECT_EQ(owners(*w), (std::vector<std::string>{"first", "a", "last"}));

  w->RemoveService("first");
  EXPECT_EQ(owners(*w), (std::vector<std::string>{"a", "last"}));
  w->RemoveService("missing");
  EXPECT_EQ(owners(*w), (std::vector<std::string>{"a", "last"}));

  // A removed view stops being a view: setting it again as a service owns it.
  w->SetView("v", x);
  w->RemoveService("v");
  w->SetService("v", x);
  EXPECT_EQ(owners(*w), (std::vector<std::string>{"a", "last", "v"}));
}

TEST(World, ServiceAnyMatchesExactly) {
  auto w = engine::NewWorld("w");
  w->SetService("render", std::make_shared<Plain>());
  w->SetService("empty", nullptr);
  EXPECT_TRUE(w->ServiceAny("render"));
  // Identities must be equal in full: a prefix, a longer name and another letter case all miss.
  EXPECT_FALSE(w->ServiceAny("rend"));
  EXPECT_FALSE(w->ServiceAny("render.x"));
  EXPECT_FALSE(w->ServiceAny("Render"));
  // A stored empty value is found, and is empty.
  auto e = w->ServiceAny("empty");
  // Two levels of absence: the optional says whether an entry exists, the ServiceValue inside says
  // whether it holds an object.
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
  EXPECT_EQ(engine::ServiceOf<Plain>(nullptr, "render"), nullptr);
}

TEST(ServiceValue, ConcreteTypesCompareExactly) {
  engine::ServiceValue v = std::make_shared<Hello>();
  EXPECT_NE(v.As<Hello>(), nullptr);
  EXPECT_EQ(v.As<Twin>(), nullptr);
  EXPECT_EQ(v.As<Other>(), nullptr);  // a concrete base is not the stored type
  EXPECT_EQ(v.As<Plain>(), nullptr);
  // Hello and Twin offer the same operations, but the lookup goes by the stored type and not by
  // what the type can do.
  EXPECT_EQ(engine::ServiceValue(std::make_shared<Twin>()).As<Hello>(), nullptr);
}

TEST(ServiceValue, ContractsNamedWhenStored) {
  auto h = std::make_shared<Hello>();
  // Deriving from a contract is not enough: it must be named.
  EXPECT_EQ(engine::ServiceValue(h).As<Greeter>(), nullptr);

  // Of<Greeter> records the contract next to the concrete type, so both Greeter and Hello can be
  // asked for afterwards.
  engine::ServiceValue v = engine::ServiceValue::Of<Greeter>(h);
  auto g = v.As<Greeter>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g.get(), static_cast<Greeter*>(h.get()));  // adjusted past the first base
  EXPECT_EQ(g->Greet(), "hello");
  EXPECT_EQ(v.Ptr<Greeter>(), g.get());
  EXPECT_EQ(v.Ptr<Hello>(), h.get());
  EXPECT_EQ(v.Ptr<Other>(), nullptr);  // a base that was not named

  // The handed-out pointer shares ownership with the stored object.
  std::weak_ptr<Hello> weak = h;
  // With h and v gone, g is the last owner. The object must survive until g is reset, although g
  // points at the Greeter part and not at the start of the object.
  h.reset();
  v = nullptr;
  EXPECT_FALSE(weak.expired());
  g.reset();
  EXPECT_TRUE(weak.expired());

  // A type may name its contracts itself.
  engine::ServiceValue n = std::make_shared<Named>();
  ASSERT_NE(n.Ptr<Greeter>(), nullptr);
  EXPECT_EQ(n.Ptr<Greeter>()->Greet(), "named");

  engine::ServiceValue p = std::make_shared<Plain>();
  EXPECT_EQ(p.As<Greeter>(), nullptr);
  EXPECT_EQ(engine::ServiceValue().As<Greeter>(), nullptr);
}

TEST(ServiceValue, ConstStaysConst) {
  auto h = std::make_shared<Hello>();
  // Stored through a pointer to const, the object can be had only as const, under its own type and
  // under the contract alike.
  engine::ServiceValue v = engine::ServiceValue::Of<const Greeter>(std::shared_ptr<const Hello>(h));
  EXPECT_EQ(v.As<Hello>(), nullptr);
  EXPECT_NE(v.As<const Hello>(), nullptr);
  EXPECT_EQ(v.As<Greeter>(), nullptr);
  ASSERT_NE(v.As<const Greeter>(), nullptr);
  EXPECT_EQ(v.As<const Greeter>()->Greet(), "hello");

  // The other direction is allowed: a service stored as mutable may also be asked for as const.
  engine::ServiceValue m = engine::ServiceValue::Of<Greeter>(h);
  EXPECT_NE(m.As<const Greeter>(), nullptr);
  EXPECT_NE(m.As<const Hello>(), nullptr);
}

TEST(ServiceValue, IdentityAndType) {
  auto h = std::make_shared<Hello>();
  engine::ServiceValue a = h, b = h;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Type(), typeid(Hello));
  EXPECT_EQ(engine::ServiceValue().Type(), typeid(void));
  // Equality follows the stored object, not its type or contents: another Hello compares unequal.
  EXPECT_FALSE(a == engine::ServiceValue(std::make_shared<Hello>()));
}

TEST(ServiceKeys, FixedOnceAndLookupsByKey) {
  engine::ServiceKey k = engine::KeyOf("test.keys.a");
  // Zero means no key, so a registered identity must never receive it. The empty identity and
  // names FindKey does not know give zero.
  EXPECT_NE(k, 0u);
  EXPECT_EQ(engine::KeyOf("test.keys.a"), k);
  EXPECT_EQ(engine::FindKey("test.keys.a"), k);
  EXPECT_EQ(engine::FindKey("test.keys.never"), 0u);
  EXPECT_EQ(engine::KeyName(k), "test.keys.a");
  EXPECT_EQ(engine::KeyName(0), "");
  EXPECT_EQ(engine::KeyOf(""), 0u);

  auto w = engine::NewWorld("w");
  auto h = std::make_shared<Hello>();
  // The key exists but this world has nothing under it yet, so the lookup gives null.
  EXPECT_EQ(w->Get<Greeter>(k), nullptr);
  // Set before test.keys.a on purpose: b takes position 0 and a position 1, so removing b later
  // shifts a down to 0 and its slot must be rewritten.
  w->SetService("test.keys.b", std::make_shared<Plain>());
  w->SetService("test.keys.a", engine::ServiceValue::Of<Greeter>(h));
  Greeter* kept = w->Get<Greeter>(k);
  ASSERT_EQ(kept, static_cast<Greeter*>(h.get()));
  EXPECT_EQ(w->Get<Plain>(k), nullptr);
  EXPECT_EQ(w->Get<Greeter>(0), nullptr);
  // A key far beyond the slot table must be caught by the bounds check instead of being read.
  EXPECT_EQ(w->Get<Greeter>(1u << 30), nullptr);

  // Removing an earlier entry keeps later keys pointing at their own entries.
  w->RemoveService("test.keys.b");
  // The entry moved within the list but the service object did not, so a pointer kept from before
  // the removal is still the right one.
  EXPECT_EQ(w->Get<Greeter>(k), kept);
  EXPECT_EQ(w->Get<Plain>(engine::KeyOf("test.keys.b")), nullptr);
  w->RemoveService("test.keys.a");
  EXPECT_EQ(w->Get<Greeter>(k), nullptr);
}

// The world destroys its services when it ends, the newest first; a replaced value goes
// at once.
TEST(World, ServicesAreDestroyedNewestFirst) {
  // Declared before the world so that it outlives it: the destructors of the services write into
  // it.
  std::vector<std::string> log;
  struct Noisy {
    std::vector<std::string>* log;
    std::string name;
    ~Noisy() { log->push_back(name); }
  };
  // The object is built in place, because a temporary Noisy would add its own name to the log when
  // it died.
  auto make = [&](const char* n) { return std::shared_ptr<Noisy>(new Noisy{&log, n}); };
  auto w = engine::NewWorld("w");
  w->SetService("gpu", make("gpu"));
  w->SetService("render", make("render"));
  w->SetView("borrowed", make("borrowed"));
  w->SetService("audio", make("audio"));
  // Replacing releases the old value at once but keeps position 1. That is why render2 is
  // destroyed after borrowed and audio, though it was stored last.
  w->SetService("render", make("render2"));
  EXPECT_EQ(log, std::vector<std::string>{"render"});
  log.clear();
  w.reset();
  // The view appears here too: the world holds a share of a viewed service, and here it is the
  // last one.
  EXPECT_EQ(log, (std::vector<std::string>{"audio", "borrowed", "render2", "gpu"}));
}

TEST(World, ClockInputAndReplaying) {
  auto w = engine::NewWorld("w");
  ASSERT_NE(w->Time, nullptr);
  // A new world's clock steps 60 times a second unless it is configured otherwise.
  EXPECT_DOUBLE_EQ(w->Time->FixedDelta(), 1.0 / 60);
  EXPECT_EQ(w->Input, nullptr);
  EXPECT_EQ(w->Random, nullptr);
  EXPECT_EQ(w->Recorder, nullptr);
  EXPECT_FALSE(engine::Replaying(nullptr));
  w->SetReplaying(true);
  EXPECT_TRUE(engine::Replaying(w.get()));
}

// The module layer finds the signal hub by its contract, whatever the scripting module's
// concrete hub type is.
TEST(World, SignalHubFoundByContract) {
  namespace signals = vorn::contracts::signals;
  auto w = engine::NewWorld("w");
  EXPECT_EQ(engine::ServiceOf<signals::Hub>(w.get(), "signal.hub"), nullptr);
  w->SetService("signal.hub", std::make_shared<Plain>());
  // A value of the wrong type under the right identity gives an empty pointer, just as a missing
  // entry does.
  EXPECT_EQ(engine::ServiceOf<signals::Hub>(w.get(), "signal.hub"), nullptr);
  // Takes over the entry that held the Plain, so the same lookup now succeeds.
  w->SetService("signal.hub", std::make_shared<ScriptHub>());
  auto hub = engine::ServiceOf<signals::Hub>(w.get(), "signal.hub");
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(hub->Wants({.Kind = 1}));
  EXPECT_FALSE(hub->Listening());
}

}  // namespace
