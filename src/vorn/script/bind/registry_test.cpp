#include "vorn/script/bind/registry.hpp"

#include <gtest/gtest.h>

#include "vorn/script/bind/ctx.hpp"

namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;

namespace {

namespace abi = vorn::script::abi;

vm::HostClosure nop() {
  return [](vm::Machine&, std::span<vm::Value>) -> errs::Status { return {}; };
}

std::vector<std::string> texts(const std::vector<errs::Error>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Text());
  return out;
}

TEST(BindRegistry, ModulesArePerPathAndHashPathsAreReserved) {
  bind::Registry r;
  bind::Module& a = r.Module("#odd");
  EXPECT_EQ(&r.Module("#odd"), &a);
  EXPECT_EQ(texts(r.Errors()), std::vector<std::string>{"module #odd: paths starting with # are reserved for methods"});

  bind::Module& nodeMethods = r.Methods(abi::Kind::NodeRef);
  EXPECT_EQ(nodeMethods.Path(), "#NodeRef");
  EXPECT_EQ(&r.Module("#NodeRef"), &nodeMethods);
  EXPECT_EQ(r.Errors().size(), 1u);

  EXPECT_EQ(&r.ComponentMethods("engine.Tags"), &r.ComponentMethods("engine.Tags"));
  EXPECT_EQ(r.ComponentMethods("engine.Tags").Path(), "#engine.Tags");
}

TEST(BindRegistry, FrozenRegistryRefusesNewModulesAndBindings) {
  bind::Registry r;
  ASSERT_TRUE(r.Freeze());
  bind::Module& m = r.Module("vorn/late");
  m.addFunc("F", {}, nop(), false, abi::T(abi::Kind::Void), {});
  EXPECT_EQ(texts(r.Errors()), (std::vector<std::string>{"module vorn/late: abi: table is frozen",
                                                          "vorn/late.F: abi: table is frozen"}));
  EXPECT_EQ(r.Resolve("vorn/late", "F", abi::Sig(abi::T(abi::Kind::Void))), nullptr);
  auto st = r.Freeze();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "module vorn/late: abi: table is frozen\nvorn/late.F: abi: table is frozen");
}

TEST(BindRegistry, ReceiverRulesOfTheMethodsModules) {
  bind::Registry r;
  const auto v2 = abi::T(abi::Kind::Vec2), v3 = abi::T(abi::Kind::Vec3), voidT = abi::T(abi::Kind::Void);
  r.Methods(abi::Kind::Vec2).addFunc("Len", {v3}, nop(), false, abi::T(abi::Kind::Float), {});
  r.ComponentMethods("engine.Tags").addFunc("Add", {abi::T(abi::Kind::String)}, nop(), false, voidT, {});
  r.HandleMethods("tween.Handle").addFunc("Kill", {abi::TypeRef{abi::Kind::Handle, "tween.Other", nullptr}}, nop(),
                                          false, voidT, {});
  EXPECT_EQ(texts(r.Errors()),
            (std::vector<std::string>{"#Vec2.Len: method needs a Vec2 receiver as its first parameter",
                                      "#engine.Tags.Add: component method needs the engine.Tags component as its receiver",
                                      "#tween.Handle.Kill: handle method needs a tween.Handle receiver as its first parameter"}));

  // A component method stores the component reference as its receiver and resolves by
  // receiver kind alone.
  r.ComponentMethods("engine.Tags").addRecv("Has", {abi::T(abi::Kind::NodeRef), abi::T(abi::Kind::String)}, nop(),
                                            abi::T(abi::Kind::Bool), {});
  ASSERT_NE(r.Table().ComponentMethod("engine.Tags", "Has"), nullptr);
  EXPECT_EQ(r.Table().ComponentMethod("engine.Tags", "Has")->String(), "(string) bool");
  const abi::TypeRef imported{abi::Kind::ComponentRef, "Tags", nullptr};
  EXPECT_NE(r.Resolve("#engine.Tags", "Has", abi::Sig(abi::T(abi::Kind::Bool), {imported, abi::T(abi::Kind::String)})),
            nullptr);
  EXPECT_EQ(r.Resolve("#engine.Tags", "Has", abi::Sig(abi::T(abi::Kind::Bool), {v2, abi::T(abi::Kind::String)})),
            nullptr);
  EXPECT_EQ(r.Resolve("#engine.Tags", "Has", abi::Sig(abi::T(abi::Kind::Bool), {imported})), nullptr);
}

TEST(BindRegistry, LibraryFunctionsResolveExactly) {
  bind::Registry r;
  const abi::TypeRef node{abi::Kind::NodeRef, "", nullptr};
  r.Module("vorn/scene").addFunc("Name", {node}, nop(), false, abi::T(abi::Kind::String), {});
  EXPECT_NE(r.Resolve("vorn/scene", "Name", abi::Sig(abi::T(abi::Kind::String), {node})), nullptr);
  EXPECT_EQ(r.Resolve("vorn/scene", "Name", abi::Sig(abi::T(abi::Kind::String), {abi::TypeRef{abi::Kind::NodeRef, "X", nullptr}})),
            nullptr);
  EXPECT_EQ(r.Resolve("vorn/scene", "Missing", abi::Sig(abi::T(abi::Kind::String), {node})), nullptr);

  // Keys keep path and name apart even where dots could make them ambiguous.
  r.Module("a.b").addFunc("c", {}, nop(), false, abi::T(abi::Kind::Int), {});
  r.Module("a").addFunc("b.c", {}, nop(), false, abi::T(abi::Kind::Int), {});
  EXPECT_TRUE(r.Errors().empty());
  EXPECT_NE(r.Resolve("a.b", "c", abi::Sig(abi::T(abi::Kind::Int))), nullptr);
  EXPECT_NE(r.Resolve("a", "b.c", abi::Sig(abi::T(abi::Kind::Int))), nullptr);
}

TEST(BindRegistry, DocumentationCountsScriptParameters) {
  bind::Registry r;
  const auto i = abi::T(abi::Kind::Int), f = abi::T(abi::Kind::Float);
  auto& m = r.Module("vorn/maths");
  std::vector<bind::Option> two{bind::Doc("adds"), bind::Params("a", "b")};
  m.addFunc("Add", {i, i}, nop(), false, i, two);
  m.addFunc("Neg", {i}, nop(), false, i, two);
  m.addFunc("Plain", {}, nop(), false, i, {});
  r.Methods(abi::Kind::Float).addFunc("Abs", {f}, nop(), false, f, std::vector<bind::Option>{bind::Params()});

  EXPECT_EQ(texts(r.Errors()),
            std::vector<std::string>{"vorn/maths.Neg: Params names 2 parameters, the function has 1"});
  EXPECT_EQ(r.Info("vorn/maths", "Add").Doc, "adds");
  EXPECT_EQ(r.Info("vorn/maths", "Add").Params, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(r.Info("vorn/maths", "Neg").Empty());
  EXPECT_NE(r.Resolve("vorn/maths", "Neg", abi::Sig(i, {i})), nullptr);  // still bound
  EXPECT_TRUE(r.Info("vorn/maths", "Plain").Empty());
}

TEST(BindRegistry, GuardTakesBackWhatItsBlockRecorded) {
  bind::Registry r;
  auto& m = r.Module("vorn/x");
  r.Fail(errs::Plain("earlier"));
  EXPECT_FALSE(bind::Guard(m, [&] { m.addFunc("A", {}, nop(), false, abi::T(abi::Kind::Int), {}); }));
  errs::Error e = bind::Guard(m, [&] {
    m.addFunc("A", {}, nop(), false, abi::T(abi::Kind::Int), {});
    m.addFunc("A", {}, nop(), false, abi::T(abi::Kind::Int), {});
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "vorn/x.A: func vorn/x.A already registered\nvorn/x.A: func vorn/x.A already registered");
  auto st = r.Freeze();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "earlier");
}

TEST(BindCtx, FirstFailureWinsAndFinishClears) {
  bind::Ctx c;
  c.FailErr(errs::Error());
  EXPECT_FALSE(c.Failed());
  c.Fail("first");
  c.Failf("second {}", 2);
  EXPECT_TRUE(c.Failed());
  auto st = c.finish();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "first");
  EXPECT_FALSE(c.Failed());
  EXPECT_TRUE(c.finish());
}

TEST(BindCtx, FoundOnlyThroughAPresentContextPointer) {
  vm::Machine m;
  EXPECT_EQ(bind::ctxOf(m).error().Text(), "host function called without a binding context");
  m.Env = static_cast<bind::Ctx*>(nullptr);
  EXPECT_FALSE(bind::ctxOf(m));
  bind::Ctx c;
  m.Env = &c;
  ASSERT_TRUE(bind::ctxOf(m));
  EXPECT_EQ(*bind::ctxOf(m), &c);
}

}  // namespace
