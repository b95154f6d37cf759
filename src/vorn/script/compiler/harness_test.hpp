// Test support for the compiler: check and compile script sources in one go, and print a
// function's code one instruction per line in a compact form ("ADDI r2 r0 r1").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/script/checker/harness_test.hpp"
#include "vorn/script/compiler/compiler.hpp"

namespace vorn::script::compiler::testing {

namespace bc = vorn::script::bytecode;

struct Compiled {
  checker::testing::Checked Check;
  std::map<std::string, Output> Packages;  // every checked package by path

  // The module of the package at path; fails the test when there is none.
  const bc::Module& Module(const std::string& path = "game/demo") const {
    static const bc::Module none;
    auto it = Packages.find(path);
    if (it == Packages.end() || !it->second.Module) {
      ADD_FAILURE() << "no module for " << path;
      return none;
    }
    return *it->second.Module;
  }
  // The function of that name in the package's module; fails the test when missing.
  const bc::Function& Func(const std::string& name, const std::string& path = "game/demo") const {
    static const bc::Function none;
    const bc::Module& m = Module(path);
    int i = m.FuncIndex(name);
    if (i < 0) {
      ADD_FAILURE() << "no function " << name;
      return none;
    }
    return m.Functions[size_t(i)];
  }
};

// Checks the files (path -> text, as checker::testing::CheckSources reads them) and
// compiles every checked package with the source manager in the options.
inline Compiled CompileSources(const std::map<std::string, std::string>& files, const abi::Surface* host = nullptr,
                               Options opt = {}) {
  Compiled c{checker::testing::CheckSources(files, host), {}};
  if (opt.Sources == nullptr) opt.Sources = c.Check.Sources.get();
  for (const std::string& path : c.Check.A->Order) c.Packages.emplace(path, Compile(*c.Check.A, path, opt));
  return c;
}

// The corpus host table (testdata/script/host.txt), read once.
inline const abi::Table& CorpusTable() {
  static const std::shared_ptr<abi::Table> host = [] {
    std::string err;
    auto t = checker::testing::CorpusHost(&err);
    if (!t) ADD_FAILURE() << err;
    return t ? t : abi::NewTable();
  }();
  return *host;
}

// One package "game/demo" of one file.
inline Compiled CompileDemo(const std::string& src, const abi::Surface* host = nullptr) {
  return CompileSources({{"demo/main.vns", "package demo\n\n" + src}}, host);
}

// "OP a b c" by the opcode's format: registers as rN, other operands as numbers; jumps
// print their absolute target as "->N".
inline std::string Text(bc::Instr in, size_t pc) {
  const bc::OpInfo& info = bc::Info(in.Op());
  std::string s(info.Name);
  auto field = [&](bc::Operand kind, int64_t v) {
    if (kind == bc::Operand::None) return;
    s += " ";
    if (kind == bc::Operand::Reg)
      s += "r" + std::to_string(v);
    else if (kind == bc::Operand::Jump)
      s += "->" + std::to_string(int64_t(pc) + 1 + v);
    else
      s += std::to_string(v);
  };
  field(info.A, in.A());
  switch (info.Format) {
    case bc::Format::ABC:
      field(info.B, in.B());
      field(info.C, in.C());
      break;
    case bc::Format::ABx: field(info.B, in.Bx()); break;
    case bc::Format::AsBx: field(info.B, in.SBx()); break;
  }
  return s;
}

// The function's code, one instruction a line.
inline std::string Code(const bc::Function& f) {
  std::string out;
  for (size_t pc = 0; pc < f.Code.size(); ++pc) out += Text(f.Code[pc], pc) + "\n";
  return out;
}

// The errors of the check (parser and checker), one line each; warnings left out.
inline std::string CheckErrors(const Compiled& c) {
  std::vector<diag::Diagnostic> errs;
  for (const auto& d : c.Check.All())
    if (d.Severity == diag::Severity::Error) errs.push_back(d);
  return checker::testing::Lines(*c.Check.Sources, errs);
}

// Every diagnostic of every package's compilation, one line each.
inline std::string Diags(const Compiled& c) {
  std::vector<diag::Diagnostic> all;
  for (const auto& [path, out] : c.Packages) all.insert(all.end(), out.Diagnostics.begin(), out.Diagnostics.end());
  return checker::testing::Lines(*c.Check.Sources, all);
}

// A function's expected code: the package-level declarations of package demo, the
// function's name and its code as Code prints it.
struct CodeCase {
  const char* name;
  const char* src;
  const char* func;
  const char* want;
};

// Compiles the case (between prefix and suffix, against host) and compares the
// function's code.
inline void ExpectCode(const CodeCase& c, const abi::Surface* host = nullptr, const std::string& prefix = "",
                       const std::string& suffix = "") {
  SCOPED_TRACE(c.name);
  auto r = CompileDemo(prefix + c.src + suffix, host);
  ASSERT_EQ(CheckErrors(r), "");
  ASSERT_EQ(Diags(r), "");
  EXPECT_EQ(Code(r.Func(c.func)), c.want);
}

}  // namespace vorn::script::compiler::testing
