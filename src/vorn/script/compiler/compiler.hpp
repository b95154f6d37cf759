// The compiler from a checked script package to a compiled module, and the two digests
// that let a workspace rebuild only what changed: the interface hash of a package (what
// other packages can see of it) and the compile cache key (everything that decides its
// module).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::script::source {
class Manager;
}
namespace vorn::script::checker {
class Analysis;
}

namespace vorn::script::compiler {

struct Options {
  // Carried along; only the cache key reads it.
  bool Debug = false;
  // The language version written into the module; 0 stands for the newest (2).
  uint16_t LangVersion = 0;
  // Lets functions record their source file and line table; may be null.
  const source::Manager* Sources = nullptr;
};

// A compiled module, or none when any diagnostic is an error, and the compilation's own
// diagnostics (all errors).
struct Output {
  std::optional<bytecode::Module> Module;
  std::vector<diag::Diagnostic> Diagnostics;
};

// Compiles the package at path of a, which must have been checked against a frozen host
// table. Reports every problem as a diagnostic, never throws on a package the checker
// accepted. May add types to a's type interner: compilations sharing one analysis run
// one at a time.
Output Compile(checker::Analysis& a, std::string_view path, const Options& opt);

// The SHA-256 digest of what other packages see of the package at path: its exported
// constants, structs, enums, functions and scripts, and every struct they reach. All
// zero for a package that is not in a.
bytecode::Hash InterfaceHash(const checker::Analysis& a, std::string_view path);

// The SHA-256 digest of a package's sources (file name to bytes), the interface hashes
// of the packages it depends on, the options that decide code (Debug, LangVersion) and
// the host table's hash. Independent of map order.
bytecode::Hash CacheKey(const core::strs::StringMap<std::string>& sources,
                        const core::strs::StringMap<bytecode::Hash>& deps, const Options& opt,
                        const bytecode::Hash& abiHash);

}  // namespace vorn::script::compiler
