// Script compilation for the runtime's tests.
#include "vorn/script/runtime/harness_test.hpp"

#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::rttest {

// Turns one source string into a bytecode module by parsing it, checking it against the surface of
// the bindings and compiling it, with checker and compiler messages appended to diags.
std::shared_ptr<const script::bytecode::Module> CompileScript(const script::bind::Registry& bindings,
                                                              const std::string& pkg, const std::string& src,
                                                              std::vector<std::string>& diags) {
  // Has to outlive the Compile call, which gets a pointer to it through the options.
  script::source::Manager sources;
  auto parsed = script::parser::ParseSource(sources, pkg + "/main.vns", src);
  script::resolver::PackageFiles files{{pkg, {parsed.File}}};
  auto a = script::checker::Check(sources, files, &bindings.Surface(), pkg);
  for (const auto& d : a->Diagnostics) diags.push_back(d.Message);
  script::compiler::Options opt;
  opt.Sources = &sources;
  auto out = script::compiler::Compile(*a, pkg, opt);
  for (const auto& d : out.Diagnostics) diags.push_back(d.Message);
  // Null means no module was produced. Messages may also accompany a module, so callers look at
  // both.
  if (!out.Module) return nullptr;
  return std::make_shared<const script::bytecode::Module>(std::move(*out.Module));
}

}  // namespace vorn::rttest
