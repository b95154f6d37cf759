// What the base library's tests share (compiling lives in harness_test.cpp, where the
// test target reaches the language): a frozen registry with the library installed, a
// machine whose environment is a binding context the test fills, and a script package
// compiled from source against the registry's table and loaded through its resolver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/values.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/stdlib/stdlib.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::stdlib::stdtest {

// The diagnostics of compiling src as package "game", one message a line, and the module
// when there were none.
struct Compiled {
  std::optional<bytecode::Module> Module;
  std::string Diagnostics;
};

Compiled CompileGame(const bind::Registry& r, const std::string& src);

// A script package "game" that imports the library, ready to call.
class Lib {
 public:
  // extra binds what a test adds beside the library (before the registry freezes).
  explicit Lib(const std::string& src, bool testing = false, uint64_t seed = 1, vm::Options opt = {},
               const std::function<void(bind::Registry&)>& extra = {})
      : m_(opt) {
    InstallBase(reg_, seed, testing);
    if (testing) InstallTesting(reg_);
    if (extra) extra(reg_);
    auto st = reg_.Freeze();
    EXPECT_TRUE(st) << st.error().Text();
    auto c = CompileGame(reg_, src);
    EXPECT_EQ(c.Diagnostics, "");
    if (!c.Module) return;
    m_.Env = &Ctx;
    auto loaded = m_.Load(std::move(*c.Module), reg_.Resolver());
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().Text());
    if (loaded) mod_ = *loaded;
  }

  bind::Ctx Ctx;

  bind::Registry& Registry() { return reg_; }
  vm::Machine& Machine() { return m_; }

  // Calls the package function name; the results, or the error of the call.
  core::errs::Result<std::vector<vm::Value>> Call(std::string_view name, const std::vector<vm::Value>& args = {}) {
    if (!mod_) return std::unexpected(core::errs::Plain("no module loaded"));
    const vm::Func* f = mod_->Func(name);
    if (!f) return std::unexpected(core::errs::Plain("no function " + std::string(name)));
    auto r = m_.Call(f, args);
    if (!r) return std::unexpected(r.error());
    return std::vector<vm::Value>(r->begin(), r->end());
  }
  // The one result of a call that must succeed (the zero value after a failure).
  vm::Value One(std::string_view name, const std::vector<vm::Value>& args = {}) {
    auto r = Call(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().Text());
    return r && !r->empty() ? (*r)[0] : vm::Value{};
  }
  float F(std::string_view name, const std::vector<vm::Value>& args = {}) { return One(name, args).Float(); }
  int64_t I(std::string_view name, const std::vector<vm::Value>& args = {}) {
    return int64_t(One(name, args).A);
  }

 private:
  bind::Registry reg_;
  vm::Machine m_;
  vm::Module* mod_ = nullptr;
};

// "CODE message" of a call that must fault; "" when it did not.
inline std::string FaultText(const core::errs::Result<std::vector<vm::Value>>& r) {
  if (r) return "";
  const auto* f = r.error().As<vm::Fault>();
  return f ? f->Code + " " + f->Message : "not a fault: " + r.error().Text();
}


}  // namespace vorn::script::stdlib::stdtest
