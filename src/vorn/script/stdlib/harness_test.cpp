/*
 * Compiles one source string as package "game": parse, check against the registry's table, then
 * compile to bytecode. Messages from the checker end the run before the compiler sees its result,
 * and the module is set only when neither checker nor compiler reported anything.
 */
#include "vorn/script/stdlib/harness_test.hpp"

#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::stdlib::stdtest {

Compiled CompileGame(const bind::Registry& r, const std::string& src) {
  source::Manager sources;
  auto parsed = parser::ParseSource(sources, "game/main.vns", src);
  resolver::PackageFiles files{{"game", {parsed.File}}};
  Compiled out;
  auto a = checker::Check(sources, files, &r.Surface(), "game");
  for (const auto& d : a->Diagnostics) out.Diagnostics += d.Message + "\n";
  if (!out.Diagnostics.empty()) return out;
  compiler::Options opt;
  opt.Sources = &sources;
  auto c = compiler::Compile(*a, "game", opt);
  for (const auto& d : c.Diagnostics) out.Diagnostics += d.Message + "\n";
  if (out.Diagnostics.empty()) out.Module = std::move(c.Module);
  return out;
}

}  // namespace vorn::script::stdlib::stdtest
