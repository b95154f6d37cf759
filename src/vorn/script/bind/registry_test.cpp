/*
 * Checks the binding registry and the host-call context through their public calls. A registry
 * hands out modules, the modules take functions, and most refused bindings are collected as errors
 * that Freeze later returns joined by newlines, so the tests compare whole error lists as well as
 * single results. Resolve then looks a binding up by path, name and signature and reports the
 * window, the count of slots a call needs. Each test builds its own registry or context, so no
 * state passes between them.
 */
#include "vorn/script/bind/registry.hpp"

#include <gtest/gtest.h>

#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace {

namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;
namespace abi = vorn::script::abi;
using bind::bindtest::Nop;
using bind::bindtest::Texts;

TEST(BindRegistry, ModulesArePerPathAndHashPathsAreReserved) {
  bind::Registry r;
  // A refused path still yields a usable module, so binding code can go on without a check. The
  // second request finds the same module and adds no second error.
  bind::Module& a = r.Module("#odd");
  EXPECT_EQ(&r.Module("#odd"), &a);
  EXPECT_EQ(Texts(r.Errors()), std::vector<std::string>{"module #odd: paths starting with # are reserved for methods"});

  // Methods may create the reserved path itself. Once it exists, asking for it by path returns it
  // without the complaint "#odd" got, which is why the error count stays at 1.
  bind::Module& nodeMethods = r.Methods(abi::Kind::NodeRef);
  EXPECT_EQ(nodeMethods.Path(), "#NodeRef");
  EXPECT_EQ(&r.Module("#NodeRef"), &nodeMethods);
  EXPECT_EQ(r.Errors().size(), 1u);

  EXPECT_EQ(&r.ComponentMethods("engine.Tags"), &r.ComponentMethods("engine.Tags"));
  EXPECT_EQ(r.ComponentMethods("engine.Tags").Path(), "#engine.Tags");
  EXPECT_EQ(r.HandleMethods("tween.Handle").HandleName(), "tween.Handle");
  // Looking in the table does not create a module, but asking the registry for one enters it there
  // even while it has no functions.
  EXPECT_TRUE(r.Table().Module("vorn/other") == false);
  r.Module("vorn/other");
  EXPECT_TRUE(r.Table().Module("vorn/other"));
}

TEST(BindRegistry, FrozenRegistryRefusesNewModulesAndBindings) {
  bind::Registry r;
  ASSERT_TRUE(r.Freeze());
  // Freezing does not make Module fail hard. It still returns a reference, so addFunc runs on it
  // too and each refused step leaves its own error, in call order.
  bind::Module& m = r.Module("vorn/late");
  m.addFunc("F", {}, Nop(), false, abi::T(abi::Kind::Void), {});
  r.Intrinsic("#signal", "Late", Nop(), abi::Sig(abi::T(abi::Kind::Void)));
  EXPECT_EQ(Texts(r.Errors()),
            (std::vector<std::string>{"module vorn/late: abi: table is frozen", "vorn/late.F: abi: table is frozen",
                                      "intrinsic #signal.Late: registry is frozen"}));
  // A refused function leaves nothing behind for a loader to link against.
  EXPECT_FALSE(r.Resolve("vorn/late", "F", abi::Sig(abi::T(abi::Kind::Void))));
  // Errors are not cleared: a second Freeze reports the same ones.
  auto st = r.Freeze();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "module vorn/late: abi: table is frozen\nvorn/late.F: abi: table is frozen\n"
            "intrinsic #signal.Late: registry is frozen");
  EXPECT_EQ(r.Freeze().error().Text(), st.error().Text());
}

TEST(BindRegistry, ABIHashNeedsAFrozenTable) {
  bind::Registry a, b;
  // Asking for the hash too early is a programming error, so it throws a panic instead of
  // returning a result.
  EXPECT_THROW((void)a.ABIHash(), errs::Panic);
  for (bind::Registry* r : {&a, &b})
    r->Module("vorn/math").addFunc("Abs", {abi::T(abi::Kind::Float)}, Nop(), false, abi::T(abi::Kind::Float), {});
  ASSERT_TRUE(a.Freeze());
  ASSERT_TRUE(b.Freeze());
  // The registries are separate objects with equal contents, so the hash must depend on what was
  // bound and not on addresses or identity.
  EXPECT_EQ(a.ABIHash(), b.ABIHash());
}

TEST(BindRegistry, ReceiverRulesOfTheMethodsModules) {
  bind::Registry r;
  const auto v2 = abi::T(abi::Kind::Vec2), v3 = abi::T(abi::Kind::Vec3), voidT = abi::T(abi::Kind::Void);
  // One mistake for each sort of methods module: a Vec3 where the receiver must be Vec2, no
  // receiver at all, and a handle of the right kind but the wrong name.
  r.Methods(abi::Kind::Vec2).addFunc("Len", {v3}, Nop(), false, abi::T(abi::Kind::Float), {});
  r.ComponentMethods("engine.Tags").addFunc("Add", {abi::T(abi::Kind::String)}, Nop(), false, voidT, {});
  r.HandleMethods("tween.Handle").addFunc("Kill", {abi::TypeRef{abi::Kind::Handle, "tween.Other", nullptr}}, Nop(),
                                          false, voidT, {});
  EXPECT_EQ(Texts(r.Errors()),
            (std::vector<std::string>{"#Vec2.Len: method needs a Vec2 receiver as its first parameter",
                                      "#engine.Tags.Add: component method needs the engine.Tags component as its receiver",
                                      "#tween.Handle.Kill: handle method needs a tween.Handle receiver as its first parameter"}));

  // A component method stores the component reference as its receiver and resolves by
  // receiver kind alone.
  r.ComponentMethods("engine.Tags").addRecv("Has", {abi::T(abi::Kind::NodeRef), abi::T(abi::Kind::String)},
                                            bind::closure(Nop()), abi::T(abi::Kind::Bool), {});
  // The stored signature leaves the receiver out: two parameters were registered, yet the table
  // prints only the string.
  ASSERT_NE(r.Table().ComponentMethod("engine.Tags", "Has"), nullptr);
  EXPECT_EQ(r.Table().ComponentMethod("engine.Tags", "Has")->String(), "(string) bool");
  // The importing side names another kind of reference, and the short name "Tags" instead of
  // "engine.Tags"; the lookup must accept both differences.
  const abi::TypeRef imported{abi::Kind::ComponentRef, "Tags", nullptr};
  const auto b = abi::T(abi::Kind::Bool), s = abi::T(abi::Kind::String);
  auto found = r.Resolve("#engine.Tags", "Has", abi::Sig(b, {imported, s}));
  ASSERT_TRUE(found);
  // The window is the larger of arguments and result, not their sum: receiver and string take 2
  // slots, the bool result 1, so 2.
  EXPECT_EQ(found->Window, 2);
  // Past the receiver the match is strict. These three fail on a receiver that is no reference, a
  // missing parameter and a parameter of the wrong type.
  EXPECT_FALSE(r.Resolve("#engine.Tags", "Has", abi::Sig(b, {v2, s})));
  EXPECT_FALSE(r.Resolve("#engine.Tags", "Has", abi::Sig(b, {imported})));
  EXPECT_FALSE(r.Resolve("#engine.Tags", "Has", abi::Sig(b, {imported, v2})));
}

TEST(BindRegistry, LibraryFunctionsResolveExactly) {
  bind::Registry r;
  const abi::TypeRef node{abi::Kind::NodeRef, "", nullptr};
  r.Module("vorn/scene").addFunc("Name", {node}, Nop(), false, abi::T(abi::Kind::String), {});
  EXPECT_TRUE(r.Resolve("vorn/scene", "Name", abi::Sig(abi::T(abi::Kind::String), {node})));
  // Outside "#" modules the first parameter is compared whole, names included.
  EXPECT_FALSE(r.Resolve("vorn/scene", "Name",
                         abi::Sig(abi::T(abi::Kind::String), {abi::TypeRef{abi::Kind::NodeRef, "X", nullptr}})));
  // Failed lookups are only returned to the caller; the check for an empty error list below covers
  // these as well.
  EXPECT_FALSE(r.Resolve("vorn/scene", "Missing", abi::Sig(abi::T(abi::Kind::String), {node})));

  // Keys keep path and name apart even where dots could make them ambiguous.
  r.Module("a.b").addFunc("c", {}, Nop(), false, abi::T(abi::Kind::Int), {});
  // Joined with a dot, both bindings would read "a.b.c". Their result types differ, so a mix-up of
  // the two would show in the lookups below.
  r.Module("a").addFunc("b.c", {}, Nop(), false, abi::T(abi::Kind::Float), {});
  EXPECT_TRUE(r.Errors().empty());
  EXPECT_TRUE(r.Resolve("a.b", "c", abi::Sig(abi::T(abi::Kind::Int))));
  EXPECT_TRUE(r.Resolve("a", "b.c", abi::Sig(abi::T(abi::Kind::Float))));
  // The result type is part of the match: "b.c" in "a" returns a float, so asking for an int finds
  // nothing.
  EXPECT_FALSE(r.Resolve("a", "b.c", abi::Sig(abi::T(abi::Kind::Int))));
}

TEST(BindRegistry, TheWindowCountsStructSlotsAsRegistered) {
  bind::Registry r;
  auto def = std::make_shared<abi::StructDef>();
  def->Module = "vorn/physics";
  def->Name = "Hit";
  def->Fields = {{"A", abi::T(abi::Kind::Int)}, {"B", abi::T(abi::Kind::Int)}, {"C", abi::T(abi::Kind::Int)}};
  // The slot count is filled in by hand to agree with the three one-slot fields, and it must be
  // set before AddStruct receives the definition.
  def->Slots = 3;
  ASSERT_TRUE(r.Table().AddStruct(def));
  const abi::TypeRef hit{abi::Kind::Struct, "vorn/physics.Hit", nullptr};
  const auto t2 = abi::T(abi::Kind::Transform2D), f = abi::T(abi::Kind::Float);
  auto& m = r.Module("vorn/physics");
  m.addFunc("Cast", {f}, Nop(), false, hit, {});
  m.addFunc("Move", {t2, f, f}, Nop(), false, f, {});
  // One float goes in and a three-slot struct comes out. Arguments and result share the window, so
  // it is max(1, 3) = 3.
  EXPECT_EQ(r.Resolve("vorn/physics", "Cast", abi::Sig(hit, {f}))->Window, 3);
  // Here the arguments decide: the transform takes 3 slots and each float 1, so max(3 + 1 + 1, 1)
  // = 5.
  EXPECT_EQ(r.Resolve("vorn/physics", "Move", abi::Sig(f, {t2, f, f}))->Window, 5);
}

TEST(BindRegistry, IntrinsicsBindWithoutATableEntry) {
  bind::Registry r;
  const auto sig = abi::Sig(abi::T(abi::Kind::Bool), {abi::T(abi::Kind::NodeRef)});
  r.Intrinsic("#NodeRef", "Has<engine.Tags>", Nop(), sig);
  // Repeating a name is refused even with an identical signature, and the first binding stays
  // resolvable.
  r.Intrinsic("#NodeRef", "Has<engine.Tags>", Nop(), sig);
  EXPECT_EQ(Texts(r.Errors()), std::vector<std::string>{"intrinsic #NodeRef.Has<engine.Tags> already registered"});
  EXPECT_TRUE(r.Resolve("#NodeRef", "Has<engine.Tags>", sig));
  // An intrinsic can be linked, but the method table knows nothing of it.
  EXPECT_EQ(r.Table().Method(abi::Kind::NodeRef, "Has<engine.Tags>"), nullptr);
}

TEST(BindRegistry, ComponentsGoToTheTable) {
  bind::Registry r;
  abi::Component c;
  c.Name = "engine.Tags";
  r.Component(c);
  // The duplicate is recorded as an error and the table keeps a single entry.
  r.Component(c);
  EXPECT_EQ(Texts(r.Errors()), std::vector<std::string>{"component engine.Tags already registered"});
  EXPECT_EQ(r.Table().AllComponents().size(), 1u);
}

TEST(BindRegistry, DocumentationCountsScriptParameters) {
  bind::Registry r;
  const auto i = abi::T(abi::Kind::Int), f = abi::T(abi::Kind::Float);
  auto& m = r.Module("vorn/maths");
  // The same options go to both functions below. Two names fit Add with its two parameters, but
  // not Neg with one.
  std::vector<bind::Option> two{bind::Doc("adds"), bind::Params("a", "b")};
  m.addFunc("Add", {i, i}, Nop(), false, i, two);
  m.addFunc("Neg", {i}, Nop(), false, i, two);
  m.addFunc("Plain", {}, Nop(), false, i, {});
  // The receiver is the only parameter, so an empty name list is the right count here.
  r.Methods(abi::Kind::Float).addFunc("Abs", {f}, Nop(), false, f, std::vector<bind::Option>{bind::Params()});
  // On a kind method the receiver is not counted.
  r.Methods(abi::Kind::Float).addFunc("Pow", {f, f}, Nop(), false, f, std::vector<bind::Option>{bind::Params("e")});

  EXPECT_EQ(Texts(r.Errors()),
            std::vector<std::string>{"vorn/maths.Neg: Params names 2 parameters, the function has 1"});
  EXPECT_EQ(r.Info("vorn/maths", "Add").Doc, "adds");
  EXPECT_EQ(r.Info("vorn/maths", "Add").Params, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Info("#float", "Pow").Params, (std::vector<std::string>{"e"}));
  // A wrong name count drops the whole description, the "adds" text included, while the function
  // itself remains bound.
  EXPECT_TRUE(r.Info("vorn/maths", "Neg").Empty());
  EXPECT_TRUE(r.Resolve("vorn/maths", "Neg", abi::Sig(i, {i})));  // still bound
  EXPECT_TRUE(r.Info("vorn/maths", "Plain").Empty());
}

TEST(BindRegistry, DescribeAndLocations) {
  bind::Registry r;
  auto& m = r.Module("vorn/maths");
  const auto i = abi::T(abi::Kind::Int);
  m.addFunc("A", {i}, Nop(), false, i, std::vector<bind::Option>{bind::Doc("a"), bind::Example("A(1)")});
  // Describe merges into what is there: the new Doc replaces the old one and the Example, not
  // given again, survives.
  bind::Describe(m, "A", bind::Doc("better"));
  EXPECT_EQ(r.Info("vorn/maths", "A").Doc, "better");
  EXPECT_EQ(r.Info("vorn/maths", "A").Example, "A(1)");
  bind::Describe(m, "Later", bind::Params("x", "y"));  // no count check, made on demand
  EXPECT_EQ(r.Info("vorn/maths", "Later").Params.size(), 2u);

  // Locations are recorded for bindings made after this call.
  r.Locate(true);
  // The addFunc call must stay on the very next line, since its own line number is what the test
  // expects.
  const int line = __LINE__ + 1;
  m.addFunc("B", {}, Nop(), false, i, {});
  EXPECT_EQ(r.Info("vorn/maths", "B").Loc, std::string(__FILE__) + ":" + std::to_string(line));
  // Later options of one kind win.
  m.addFunc("C", {}, Nop(), false, i, std::vector<bind::Option>{bind::Doc("one"), bind::Doc("two")});
  EXPECT_EQ(r.Info("vorn/maths", "C").Doc, "two");
}

TEST(BindRegistry, EventsAreReturnedNotRecorded) {
  bind::Registry r;
  const auto s = abi::T(abi::Kind::String);
  // Unlike addFunc, Event gives its outcome straight back to the caller, and the registry's error
  // list stays empty throughout.
  EXPECT_TRUE(r.Event("Hit", {abi::T(abi::Kind::NodeRef), s}, bind::Doc("on a hit"), bind::Params("other", "tag")));
  EXPECT_EQ(r.Event("lower", {}).error().Text(), "event \"lower\" must have an exported name");
  EXPECT_EQ(r.Event("Hit", {}).error().Text(), "event Hit already registered");
  // Parameters are counted from 0 in this message.
  EXPECT_EQ(r.Event("Many", {abi::SliceOf(s)}).error().Text(), "event Many param 0: []string cannot be an event parameter");
  EXPECT_EQ(r.Event("Named", {s}, bind::Params("a", "b")).error().Text(),
            "Params names 2 parameters, the function has 1");
  EXPECT_TRUE(r.Errors().empty());
  EXPECT_EQ(r.Info("#event", "Hit").Doc, "on a hit");
  // Only one call so far succeeded, yet two events are listed: as with functions, a wrong count of
  // parameter names does not undo the registration.
  ASSERT_EQ(r.Events().size(), 2u);
  EXPECT_EQ(r.Events()[0].Name, "Hit");
  ASSERT_TRUE(r.Freeze());
  EXPECT_EQ(r.Event("Late", {}).error().Text(), "event Late: registry is frozen");
  // The refused late event leaves the list at its earlier length.
  EXPECT_EQ(r.Events().size(), 2u);
}

TEST(BindRegistry, GuardTakesBackWhatItsBlockRecorded) {
  bind::Registry r;
  auto& m = r.Module("vorn/x");
  // Recorded outside a guard, so the guards below must leave it in place.
  r.Fail(errs::Plain("earlier"));
  // A block that records nothing gives an empty error, which tests as false. The function it bound
  // stays.
  EXPECT_FALSE(bind::Guard(m, [&] { m.addFunc("A", {}, Nop(), false, abi::T(abi::Kind::Int), {}); }));
  // "A" exists since the first guard, so both calls in this block fail, and Guard returns the two
  // errors joined by a newline.
  errs::Error e = bind::Guard(m, [&] {
    m.addFunc("A", {}, Nop(), false, abi::T(abi::Kind::Int), {});
    m.addFunc("A", {}, Nop(), false, abi::T(abi::Kind::Int), {});
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "vorn/x.A: func vorn/x.A already registered\nvorn/x.A: func vorn/x.A already registered");
  auto st = r.Freeze();
  ASSERT_FALSE(st);
  // The two guarded errors have left the registry, so Freeze fails on the older one alone.
  EXPECT_EQ(st.error().Text(), "earlier");
}

TEST(BindCtx, FirstFailureWinsAndFinishClears) {
  bind::Ctx c;
  // An empty error counts as no failure, so a caller may pass a result on without testing it
  // first.
  c.FailErr(errs::Error());
  EXPECT_FALSE(c.Failed());
  c.Fail("first");
  c.Failf("second {}", 2);
  EXPECT_TRUE(c.Failed());
  // Finish hands over the stored failure and resets the context, so one context can serve call
  // after call without an old error leaking into the next.
  auto st = c.finish();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "first");
  EXPECT_FALSE(c.Failed());
  EXPECT_TRUE(c.finish());

  // An error among Failf's arguments stays attached as the cause.
  const errs::Error cause = errs::New("asset.missing", "no such asset");
  c.Failf("loading {}: {}", "clip", cause);
  auto again = c.finish();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "loading clip: asset.missing: no such asset");
  // The cause is found by its code, not by searching the formatted text.
  EXPECT_TRUE(errs::Has(again.error(), "asset.missing"));
}

TEST(BindCtx, FoundOnlyThroughAPresentContext) {
  vm::Machine m;
  EXPECT_EQ(bind::ctxOf(m).error().Text(), "host function called without a binding context");
  m.Env = static_cast<bind::Ctx*>(nullptr);
  // A null context pointer is treated like an empty slot, so the caller gets an error and not a
  // null to dereference.
  EXPECT_FALSE(bind::ctxOf(m));
  // Something else in the slot is no context either.
  uint64_t other[16] = {};
  m.Env = other;
  EXPECT_FALSE(bind::ctxOf(m));
  bind::Ctx c;
  m.Env = &c;
  ASSERT_TRUE(bind::ctxOf(m));
  // The same object comes back, not a copy, so a failure set by a host function reaches the owner
  // of the context.
  EXPECT_EQ(*bind::ctxOf(m), &c);
}

}  // namespace
