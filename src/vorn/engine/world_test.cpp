#include "vorn/engine/world.hpp"

#include <gtest/gtest.h>

#include "vorn/contracts/signals/signals.hpp"

namespace engine = vorn::engine;

namespace {

// A contract and two implementations of it, one reached through a second base so that
// the contract's address differs from the object's.
struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};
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

std::vector<std::string> owners(const engine::World& w) {
  std::vector<std::string> out;
  w.EachOwner([&](const std::string& id, const engine::ServiceValue&) { out.push_back(id); });
  return out;
}

TEST(World, IdentitiesAreConsecutive) {
  auto a = engine::NewWorld("a");
  auto b = engine::NewWorld("b");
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
  EXPECT_FALSE(w->ServiceAny("rend"));
  EXPECT_FALSE(w->ServiceAny("render.x"));
  EXPECT_FALSE(w->ServiceAny("Render"));
  // A stored empty value is found, and is empty.
  auto e = w->ServiceAny("empty");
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
  EXPECT_EQ(engine::ServiceValue(std::make_shared<Twin>()).As<Hello>(), nullptr);
}

TEST(ServiceValue, ContractsByDerivation) {
  auto h = std::make_shared<Hello>();
  engine::ServiceValue v = h;
  for (int i = 0; i < 2; ++i) {  // the second lookup comes from the cache
    auto g = v.As<Greeter>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g.get(), static_cast<Greeter*>(h.get()));
    EXPECT_EQ(g->Greet(), "hello");
  }
  // The handed-out pointer shares ownership with the stored object.
  std::weak_ptr<Hello> weak = h;
  auto g = v.As<Greeter>();
  h.reset();
  v = nullptr;
  EXPECT_FALSE(weak.expired());
  g.reset();
  EXPECT_TRUE(weak.expired());

  engine::ServiceValue p = std::make_shared<Plain>();
  EXPECT_EQ(p.As<Greeter>(), nullptr);
  EXPECT_EQ(p.As<Greeter>(), nullptr);
  EXPECT_EQ(engine::ServiceValue().As<Greeter>(), nullptr);
}

TEST(ServiceValue, ConstStaysConst) {
  engine::ServiceValue v = std::shared_ptr<const Hello>(std::make_shared<Hello>());
  EXPECT_EQ(v.As<Hello>(), nullptr);
  EXPECT_NE(v.As<const Hello>(), nullptr);
  EXPECT_EQ(v.As<Greeter>(), nullptr);
  ASSERT_NE(v.As<const Greeter>(), nullptr);
  EXPECT_EQ(v.As<const Greeter>()->Greet(), "hello");

  engine::ServiceValue m = std::make_shared<Hello>();
  EXPECT_NE(m.As<const Greeter>(), nullptr);
  EXPECT_NE(m.As<const Hello>(), nullptr);
}

TEST(ServiceValue, IdentityAndType) {
  auto h = std::make_shared<Hello>();
  engine::ServiceValue a = h, b = h;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Type(), typeid(Hello));
  EXPECT_EQ(engine::ServiceValue().Type(), typeid(void));
  EXPECT_FALSE(a == engine::ServiceValue(std::make_shared<Hello>()));
}

// The module layer finds the signal hub by its contract, whatever the scripting module's
// concrete hub type is.
TEST(World, SignalHubFoundByContract) {
  namespace signals = vorn::contracts::signals;
  struct ScriptHub final : signals::Hub {
    bool Wants(const signals::Source& s) override { return s.Kind == 1; }
    signals::ArgList& Args(int) override { throw std::logic_error("unused"); }
    void Emit(const signals::Source&, int, signals::ArgList&) override {}
  };
  auto w = engine::NewWorld("w");
  EXPECT_EQ(engine::ServiceOf<signals::Hub>(w.get(), "signal.hub"), nullptr);
  w->SetService("signal.hub", std::make_shared<Plain>());
  EXPECT_EQ(engine::ServiceOf<signals::Hub>(w.get(), "signal.hub"), nullptr);
  w->SetService("signal.hub", std::make_shared<ScriptHub>());
  auto hub = engine::ServiceOf<signals::Hub>(w.get(), "signal.hub");
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(hub->Wants({.Kind = 1}));
}

}  // namespace
