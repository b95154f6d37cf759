// What the binding layer's tests share: calling a bound host function through the
// machine's boundary, as the interpreter does, and reading error lists.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::bind::bindtest {

// The host function bound under path and name for an import of sig; the test fails when
// there is none.
inline vm::HostFunc Host(const Registry& r, std::string_view path, std::string_view name, const abi::Signature& sig) {
  auto e = r.Resolve(path, name, sig);
  EXPECT_TRUE(e) << path << "." << name << " " << sig.String();
  return e ? e->Fn : vm::HostFunc{};
}

// Calls fn with window w behind the machine's host-call boundary.
inline core::errs::Status Call(vm::Machine& m, const vm::HostFunc& fn, std::span<vm::Value> w) {
  return m.CallHost(fn, w);
}

inline std::vector<std::string> Texts(const std::vector<core::errs::Error>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Text());
  return out;
}

// The fault's code and message, or "" when the error is no fault.
inline std::string FaultOf(const core::errs::Error& e) {
  const auto* f = e.As<vm::Fault>();
  return f ? f->Code + " " + f->Message : std::string();
}

inline vm::HostClosure Nop() {
  return [](vm::Machine&, std::span<vm::Value>) -> core::errs::Status { return {}; };
}

// A scene with one node carrying a component C, a binding registry, and a machine whose
// environment is the context: where component methods are called.
template <class C>
struct ComponentWorld : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  Registry r;
  Ctx ctx;
  vm::Machine m;
  schema::TypeID typ = 0;
  scene::NodeHandle node{};

  // Registers C, makes the node and gives back its component.
  C* makeWorld() {
    auto st = scene::RegisterComponent<C>(*types);
    EXPECT_TRUE(st) << st.error().Text();
    typ = reg->ByNativeType<C>()->ID;
    s = scene::New(types);
    node = s->Create({}, "n");
    ctx.Scene = s.get();
    m.Env = &ctx;
    return scene::Add<C>(*s, node);
  }
};

}  // namespace vorn::script::bind::bindtest
