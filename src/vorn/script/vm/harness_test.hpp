// Small modules assembled in tests: functions written with the instruction builder, a
// resolver over a table of host functions, and a machine that loads and links them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/script/asm/builder.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm::testing {

namespace bc = bytecode;
using O = bc::Opcode;

inline abi::TypeRef TR(const char* text) {
  auto t = abi::Parse(text);
  if (!t) throw std::invalid_argument(text);
  return *t;
}

struct FnOpts {
  int Script = -1;
  bool Coroutine = false;
  std::string File = "t.vns";
};

// A function whose body the lambda writes. Lines follow the builder's SetLine calls.
inline bc::Function Fn(std::string name, int params, int results, int regs,
                       const std::function<void(vasm::Builder&)>& body, FnOpts o = {}) {
  bc::Function f;
  f.Name = std::move(name);
  f.File = o.File;
  f.Params = uint8_t(params);
  f.Results = uint8_t(results);
  f.Registers = uint8_t(regs);
  f.Script = o.Script;
  f.Coroutine = o.Coroutine;
  vasm::Builder b;
  body(b);
  auto out = b.Finish();
  if (!out) throw std::runtime_error(out.error().Text());
  f.Code = std::move(out->Code);
  f.Consts = std::move(out->Consts);
  f.Lines = std::move(out->Lines);
  return f;
}

// Host functions by "module.name".
class Hosts {
 public:
  void Add(const std::string& key, HostClosure fn, int window = -1) {
    fns_[key] = std::make_unique<HostClosure>(std::move(fn));
    windows_[key] = window;
  }
  Resolver resolver() {
    return [this](std::string_view mod, std::string_view name, const abi::Signature&) -> std::optional<HostEntry> {
      auto it = fns_.find(std::string(mod) + "." + std::string(name));
      if (it == fns_.end()) return std::nullopt;
      return HostEntry{Bind(*it->second), windows_[it->first]};
    };
  }

 private:
  std::map<std::string, std::unique_ptr<HostClosure>> fns_;
  std::map<std::string, int> windows_;
};

// Loads and links the modules into m; fails the test on any error.
inline std::vector<Module*> LoadAll(Machine& m, const std::vector<bc::Module>& mods, Hosts* hosts = nullptr) {
  std::vector<Module*> out;
  for (const auto& src : mods) {
    auto r = m.Load(src, hosts ? hosts->resolver() : Resolver());
    if (!r) {
      ADD_FAILURE() << r.error().Text();
      return out;
    }
    out.push_back(*r);
  }
  if (auto st = m.Link(out); !st) ADD_FAILURE() << st.error().Text();
  return out;
}

// The fault of an error, or a test failure.
inline const Fault& FaultOf(const core::errs::Error& e) {
  static const Fault none("", "");
  const Fault* f = e.As<Fault>();
  EXPECT_NE(f, nullptr) << e.Text();
  return f ? *f : none;
}

}  // namespace vorn::script::vm::testing
